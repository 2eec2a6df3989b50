# SPDX-License-Identifier: MIT
# The extended keys that act in linetest's key loop, through tmux: each
# reads as 0 and then its scan code, and the scan code is tested like a
# typed key, so those whose scan code is the code of Z, z, V, v or ESC
# switch the outputs or end the tool, as linetest(1) lists them. tmux 3.3
# sends Alt and a key as ESC and the key whatever extended-keys says, so the
# Alt keys are sent as a terminal that reports Alt exactly sends them
# (modifyOtherKeys: CSI 27 ; modifiers ; character ~).
# Usage: linetest_switch_keys.sh LINETEST
linetest=$1
source "$(dirname "$0")/tmux_session.sh" || exit 1

status_has() { screen | sed -n '26,$p' | grep -qF -- "$1"; }
on="DTR 1  RTS 1  TXD space"
off="DTR 0  RTS 0  TXD mark"

# send KEY: a tmux key name, or "csi:PARAMS" for the bytes ESC [ PARAMS.
send() {
    case $1 in
        csi:*) tm send-keys -t e2e -H $(printf '\033[%s' "${1#csi:}" | od -An -tx1) ;;
        *) tm send-keys -t e2e "$1" ;;
    esac
}

# What each key is, how it is sent, the outputs after it. Each comes with
# the outputs the other way, so that it has something to switch.
keys=(
    "Shift+F7 (0x5A, Z)" "S-F7" "$on"
    "Shift+F3 (0x56, V)" "S-F3" "$off"
    "Alt+3 (0x7A, z)" "csi:27;3;51~" "$on"
    "Ctrl+PgDn (0x76, v)" "C-NPage" "$off"
    "Alt+Shift+3, Alt+# (0x7A, z)" "csi:27;4;35~" "$on"
    "Ctrl+Shift+PgDn (0x76, v)" "C-S-NPage" "$off"
    "Ctrl+Alt+3 (0x7A, z)" "csi:27;7;51~" "$on"
)

start_pane 100 30 "$linetest" --simulate
wait_for "the port prompt" screen_has "! ZVOL PORT PRO PRIPRAVEK !"
tm send-keys -t e2e 1
wait_for "the key loop" screen_has "<Z>APNUTI <V>YPNUTI VYSTUPU"
wait_for "the fixture's lines off at the start" status_has "$off"
for ((i = 0; i < ${#keys[@]}; i += 3)); do
    name=${keys[i]} how=${keys[i + 1]} want=${keys[i + 2]}
    if [[ "$want" == "$on" ]]; then tm send-keys -t e2e v; before=$off; else tm send-keys -t e2e z; before=$on; fi
    wait_for "the outputs set up for $name" status_has "$before"
    send "$how"
    wait_for "$name to switch the outputs to '$want'" status_has "$want"
done

# Alt+] (0x1B, ESC): lines off and end, as ESC.
start_pane 100 30 "$linetest" --simulate --trace="$E2E_TMP/lines.vcd"
wait_for "the port prompt" screen_has "! ZVOL PORT PRO PRIPRAVEK !"
tm send-keys -t e2e 1 z
wait_for "the outputs on" status_has "$on"
send "csi:27;3;93~"
expect_restored 0
# DTR's last value in the trace is 0: the lines were switched off.
id=$(awk '$1 == "$var" && $5 == "dtr" { print $4 }' "$E2E_TMP/lines.vcd")
last=$(grep -xF -e "0$id" -e "1$id" "$E2E_TMP/lines.vcd" | tail -n 1)
[[ -n "$id" && "$last" == "0$id" ]] || fail "Alt+] ended the tool with DTR at '$last' (wire '$id'), not off"
echo "PASS"
