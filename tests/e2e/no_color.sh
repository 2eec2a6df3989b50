# SPDX-License-Identifier: MIT
# NO_COLOR set and not empty: no colour sequence reaches the terminal, and
# the attributes show as reverse video (a background), bold (bright text)
# and blink in the terminal's own colours; the tool screens keep their
# layout. NO_COLOR set but empty changes nothing.
# Usage: no_color.sh TERM_PROBE LINETEST
probe=$1
linetest=$2
source "$(dirname "$0")/tmux_session.sh" || exit 1

# SGR parameters that set a colour, one per line, in what was sent.
colour_params() {
    grep -ao $'\e\\[[0-9;]*m' "$E2E_TMP/output" | tr -d $'\e[m' | tr ';' '\n' |
        awk '($1 >= 30 && $1 <= 49) || ($1 >= 90 && $1 <= 107)'
}
cells() { tm capture-pane -p -e -t e2e | awk -f "$E2E_DIR/cell_colours.awk"; }

# The probe's chart (row 1+bg, column 1+3*fg, attribute bg*16+fg; row 10 a
# blinking bright white on black) as cell_colours.awk prints it.
expected_chart() {
    local bg fg flags
    for ((bg = 0; bg < 8; bg++)); do
        for ((fg = 0; fg < 16; fg++)); do
            flags=$( ((fg >= 8)) && echo b)$( ((bg != 0)) && echo r)
            ((bg == 0 && fg == 7)) && flags=  # the start-up attribute
            echo "$((bg + 1)) $((1 + 3 * fg)) X 39 49 ${flags:--}"
        done
    done
    echo "10 1 B 39 49 bk"
}

export TERM=tmux-256color
NO_COLOR=1 start_recorded_pane 100 30 "$probe" colours
wait_for "the chart (NO_COLOR=1)" screen_has "B"
actual=$(cells | awk '$1 <= 10')
if [[ "$actual" != "$(expected_chart)" ]]; then
    echo "NO_COLOR=1: cells differ (row col char fg bg flags), < expected > shown:"
    diff <(expected_chart) <(echo "$actual")
    fail "attributes wrong with NO_COLOR=1"
fi
tm send-keys -t e2e q
expect_restored 0
[[ -s "$E2E_TMP/output" ]] || fail "nothing recorded of the probe's output"
[[ -z "$(colour_params)" ]] || fail "NO_COLOR=1: colour sequences sent: $(colour_params | sort -u | paste -sd ' ')"

NO_COLOR= start_recorded_pane 100 30 "$probe" colours
wait_for "the chart (NO_COLOR empty)" screen_has "B"
tm send-keys -t e2e q
expect_restored 0
[[ -n "$(colour_params)" ]] || fail "NO_COLOR set but empty: no colours sent"

# linetest's port prompt: where it always is, all in reverse video; the
# fixture's line below in plain video.
NO_COLOR=1 start_recorded_pane 100 30 "$linetest" --simulate
wait_for "the port prompt (NO_COLOR=1)" eval 'screen_row 4 | grep -qx "                         ! ZVOL PORT PRO PRIPRAVEK !"'
off=$(cells | awk '$1 <= 25 && ($4 != 39 || $5 != 49 || $6 != "r")')
[[ -z "$off" ]] || fail "NO_COLOR=1: linetest cells not in reverse video:"$'\n'"$off"
wait_for "the fixture's line" eval 'screen_row 26 | grep -qF "DTR 0  RTS 0"'
off=$(cells | awk '$1 > 25 && ($4 != 39 || $5 != 49 || $6 != "-")')
[[ -z "$off" ]] || fail "NO_COLOR=1: fixture line not in plain video:"$'\n'"$off"
tm send-keys -t e2e 1
wait_for "the key screen" screen_has "UKONCENI PROGRAMU STISKNI {ESC}"
tm send-keys -t e2e Escape
expect_restored 0
[[ -z "$(colour_params)" ]] || fail "NO_COLOR=1: linetest sent colours: $(colour_params | sort -u | paste -sd ' ')"
echo "PASS"
