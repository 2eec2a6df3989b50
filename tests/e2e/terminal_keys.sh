# SPDX-License-Identifier: MIT
# Key decoding through a real terminal: tmux types each key, the probe logs
# the PC codes the driver delivered. The driver reads the bytes itself, so
# the terminfo entry does not matter for them: one that knows the shifted
# function keys (tmux-256color) and one that does not (screen) give the same.
# Alt+key arrives as ESC and the key, and reads as ESC and the key; the
# cursor and function keys with modifiers, which tmux sends as xterm does,
# read as the PC's keys.
# Usage: terminal_keys.sh TERM_PROBE
probe=$1
source "$(dirname "$0")/tmux_session.sh" || exit 1

# tmux key names, then the codes as the probe logs them ("|" between lines).
keys=(
    "F1" "x 3B"      "F10" "x 44"     "F11" "x 85"     "F12" "x 86"
    "S-F1" "x 54"    "S-F7" "x 5A"    "S-F10" "x 5D"   "S-F12" "x 88"
    "C-F1" "x 5E"    "C-F12" "x 8A"   "M-F1" "x 68"    "M-F12" "x 8C"
    "Home" "x 47"    "Up" "x 48"      "PPage" "x 49"   "Left" "x 4B"
    "Right" "x 4D"   "End" "x 4F"     "Down" "x 50"    "NPage" "x 51"
    "IC" "x 52"      "DC" "x 53"
    "C-Left" "x 73"  "C-Right" "x 74" "C-Up" "x 8D"    "C-Down" "x 91"
    "C-S-Left" "x 73" "C-Home" "x 77" "C-End" "x 75"   "C-PPage" "x 84"
    "C-NPage" "x 76" "C-IC" "x 92"
    "M-Up" "x 98"    "M-Left" "x 9B"  "M-Home" "x 97"  "M-DC" "x A3"
    "BTab" "x 0F"    "C-Tab" "x 94"   "C-Enter" "c 10" "C-S-a" "c 1"
    "BSpace" "c 8"   "C-h" "c 8"      "Tab" "c 9"      "Enter" "c 13"
    "Escape" "c 27"  "C-s" "c 19"     "C-q" "c 17"     "C-a" "c 1"
    "C-z" "c 26"     "C-Space" "x 03" "a" "c 97"       "Z" "c 90"       "C-c" "break"
    "M-x" "c 27|c 120"  "M-X" "c 27|c 88"  "M-1" "c 27|c 49"  "M-Space" "c 27|c 32"
    "M-Enter" "c 27|c 13"  "M-C-x" "c 27|c 24"  "M-Escape" "c 27|c 27"
    "é" "c 130"      "€" "c 63"
    # Keys that give nothing on the PC, then a: the a alone is logged.
    "C-1 a" "c 97"
)

log_lines() { [[ $(wc -l <"$E2E_TMP/keys.log" 2>/dev/null || echo 0) -ge $1 ]]; }

for TERM in tmux-256color screen; do
    start_pane 100 30 "$probe" keys "$E2E_TMP/keys.log"
    wait_for "the probe to start ($TERM)" screen_has "READY"
    # The probe's model shows the cursor at (6, 1), just after READY.
    cursor=$(tm display-message -p -t e2e '#{cursor_flag} #{cursor_x} #{cursor_y}')
    [[ "$cursor" == "1 5 0" ]] || fail "TERM=$TERM: cursor (shown x y) is '$cursor', expected '1 5 0'"
    n=0
    for ((i = 0; i < ${#keys[@]}; i += 2)); do
        name=${keys[i]} want=${keys[i + 1]}
        from=$((n + 1))
        n=$((n + $(tr '|' '\n' <<<"$want" | wc -l)))
        tm send-keys -t e2e $name  # unquoted: "C-1 a" is two keys
        wait_for "key $name to be logged ($TERM)" log_lines "$n"
        got=$(sed -n "${from},${n}p" "$E2E_TMP/keys.log" | paste -sd '|')
        [[ "$got" == "$want" ]] || fail "TERM=$TERM: key $name decoded as '$got', expected '$want'"
    done
    tm send-keys -t e2e q
    expect_restored 0
    extra=$(sed -n "$((n + 1)),\$p" "$E2E_TMP/keys.log")
    [[ "$extra" == "c 113" ]] || fail "TERM=$TERM: stray keys after the table: $extra"
done
echo "PASS"
