# SPDX-License-Identifier: MIT
# The terminal driver's colours, read back from tmux: every PC text colour on
# every background, blink, and the start-up attribute in the terminal's own
# colours; with 16 colours bright text is a bright colour, with 8 it is bold.
# Usage: terminal_colours.sh TERM_PROBE
probe=$1
source "$(dirname "$0")/tmux_session.sh" || exit 1

pc_to_sgr=(0 4 2 6 1 5 3 7)  # PC order (blue first) to the terminal's (red first)

# expected_cells COLOURS BACKGROUNDS: the chart's cells as cell_colours.awk prints them.
expected_cells() {
    local colours=$1 backgrounds=$2 bg fg f flags
    for ((bg = 0; bg < backgrounds; bg++)); do
        for ((fg = 0; fg < 16; fg++)); do
            if ((bg == 0 && fg == 7)); then
                echo "$((bg + 1)) $((1 + 3 * fg)) X 39 49 -"  # the start-up attribute
                continue
            fi
            flags=-
            if ((fg < 8)); then
                f=$((30 + pc_to_sgr[fg]))
            elif ((colours == 16)); then
                f=$((90 + pc_to_sgr[fg - 8]))
            else
                f=$((30 + pc_to_sgr[fg - 8])) flags=b
            fi
            echo "$((bg + 1)) $((1 + 3 * fg)) X $f $((40 + pc_to_sgr[bg])) $flags"
        done
    done
    if ((colours == 16)); then echo "10 1 B 97 40 k"; else echo "10 1 B 37 40 bk"; fi
}

# term, colours, backgrounds checked (8 colours leave too few colour pairs
# for all 64 combinations, and two rows show the mapping).
for case in "tmux-256color 16 8" "screen 8 2"; do
    read -r TERM colours backgrounds <<<"$case"
    start_pane 100 30 "$probe" colours
    wait_for "the colour chart ($TERM)" screen_has "B"
    actual=$(tm capture-pane -p -e -t e2e | awk -f "$E2E_DIR/cell_colours.awk" |
        awk -v rows="$backgrounds" '$1 <= rows || $1 == 10')
    expected=$(expected_cells "$colours" "$backgrounds")
    if [[ "$actual" != "$expected" ]]; then
        echo "TERM=$TERM: cells differ (row col char fg bg flags), < expected > shown:"
        diff <(echo "$expected") <(echo "$actual")
        fail "colours wrong with TERM=$TERM"
    fi
    tm send-keys -t e2e q
    expect_restored 0
done
echo "PASS"
