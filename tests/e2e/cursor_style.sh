# SPDX-License-Identifier: MIT
# The PC's normal cursor is an underline: where terminfo offers a cursor
# style (Ss), the shown cursor is the steady underline and the user's own
# style comes back at the end (DECSCUSR 0, the terminal's default, not Se's
# fixed block); where it offers none, no style sequence is sent at all.
# Read from the bytes pcftest writes to the pane.
# Usage: cursor_style.sh PCFTEST
pcftest=$1
source "$(dirname "$0")/tmux_session.sh" || exit 1

# The cursor style sequences (DECSCUSR) in the order they were sent: "4 4 0".
styles() { grep -ao $'\e\\[[0-9] q' "$E2E_TMP/output" | cut -c3 | paste -sd ' '; }
styles_end_with() { [[ "$(styles)" == *"$1" ]]; }

# TERM, the styles expected over a session that shows the cursor (a regular
# expression: the underline at each showing, the reset once at the end)
for case in "tmux-256color|^(4 )+0$" "screen|"; do
    IFS='|' read -r TERM want <<<"$case"
    start_recorded_pane 100 30 "$pcftest" --simulate
    wait_for "the port prompt ($TERM)" screen_has "! ZVOL PORT PRO PRIPRAVEK !"
    tm send-keys -t e2e 1
    wait_for "the value prompt ($TERM)" screen_has "ZADEJ HODNOTU 0 AZ MAX 255 :"
    [[ "$(tm display-message -p -t e2e '#{cursor_flag}')" == 1 ]] || fail "TERM=$TERM: cursor not shown at the value prompt"
    if [[ -n $want ]]; then
        wait_for "the underline cursor ($TERM)" styles_end_with "4"
    fi
    tm send-keys -t e2e 5 Enter
    wait_for "the output ($TERM)" screen_has "Vystupni hodnota je : 5"
    tm send-keys -t e2e Escape
    expect_restored 0
    [[ -s "$E2E_TMP/output" ]] || fail "TERM=$TERM: nothing recorded of the tool's output"
    if [[ -n $want ]]; then
        wait_for "the user's cursor style back ($TERM)" styles_end_with "0"
        [[ "$(styles)" =~ $want ]] || fail "TERM=$TERM: cursor styles sent: '$(styles)', expected $want"
    else
        [[ -z "$(styles)" ]] || fail "TERM=$TERM: cursor styles sent without Ss in terminfo: '$(styles)'"
    fi
done
echo "PASS"
