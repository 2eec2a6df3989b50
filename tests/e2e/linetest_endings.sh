# SPDX-License-Identifier: MIT
# Every way linetest ends other than ESC leaves the terminal as it was:
# a typed Ctrl-C (in the key loop and during the delay after the port
# choice), SIGINT from outside (both Ctrl-Break, 255, with its ^C left on
# the user's screen above the prompt), SIGTERM, SIGHUP and SIGQUIT (128 +
# the signal).
# Usage: linetest_endings.sh LINETEST
linetest=$1
source "$(dirname "$0")/tmux_session.sh" || exit 1

in_key_loop() { screen_has "UKONCENI PROGRAMU STISKNI {ESC}"; }

# when, how, expected exit status
cases=(
    "loop key:C-c 255"
    "delay key:C-c 255"
    "loop signal:INT 255"
    "loop signal:TERM 143"
    "delay signal:TERM 143"
    "loop signal:HUP 129"
    "loop signal:QUIT 131"
    "delay signal:QUIT 131"
)
for case in "${cases[@]}"; do
    read -r when how want <<<"$case"
    start_pane 100 30 "$linetest" --simulate
    wait_for "the port prompt ($case)" screen_has "ZVOL PORT"
    tm send-keys -t e2e 1
    [[ $when == loop ]] && wait_for "the key loop ($case)" in_key_loop
    case $how in
        key:*) tm send-keys -t e2e "${how#key:}" ;;
        signal:*)
            pid=$(tool_pid)
            [[ -n "$pid" ]] || fail "no tool process ($case)"
            kill -s "${how#signal:}" "$pid"
            ;;
    esac
    expect_restored "$want"
    above=$(screen | grep -B1 -x PROMPT-BACK | head -n 1)
    if [[ $want == 255 ]]; then
        [[ "$above" == "^C" ]] || fail "($case) the line above the prompt is '$above', expected '^C'"
    else
        ! screen_has "^C" || fail "($case) a ^C without a Ctrl-Break"
    fi
done
echo "PASS"
