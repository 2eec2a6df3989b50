# SPDX-License-Identifier: MIT
# Key decoding through a real terminal: tmux types each key, the probe logs
# the PC code the driver delivered. Both a terminfo entry that knows the
# shifted function keys (tmux-256color) and one that does not (screen).
# Alt+key arrives as ESC and the key, a UTF-8 character as several bytes.
# Usage: terminal_keys.sh TERM_PROBE
probe=$1
source "$(dirname "$0")/tmux_session.sh" || exit 1

# tmux key name, then the decoded code as the probe logs it.
keys=(
    "F1" "x 3B"      "F10" "x 44"     "F11" "x 85"     "F12" "x 86"
    "S-F1" "x 54"    "S-F7" "x 5A"    "S-F10" "x 5D"
    "Home" "x 47"    "Up" "x 48"      "PPage" "x 49"   "Left" "x 4B"
    "Right" "x 4D"   "End" "x 4F"     "Down" "x 50"    "NPage" "x 51"
    "IC" "x 52"      "DC" "x 53"
    "BSpace" "c 8"   "C-h" "c 8"      "Tab" "c 9"      "Enter" "c 13"
    "Escape" "c 27"  "C-s" "c 19"     "C-q" "c 17"     "C-a" "c 1"
    "C-z" "c 26"     "C-Space" "x 03" "a" "c 97"       "Z" "c 90"       "C-c" "break"
    "M-x" "x 2D"     "M-X" "x 2D"     "M-q" "x 10"     "M-m" "x 32"     "M-1" "x 78"
    "M-0" "x 81"     "M-=" "x 83"     "M-O" "x 18"     "M-Space" "c 32"
    "é" "c 130"      "€" "c 63"
    # Keys that give nothing, then a: the a alone is logged.
    "M-, a" "c 97"   "M-Enter a" "c 97"   "M-Up a" "c 97"
)

log_lines() { [[ $(wc -l <"$E2E_TMP/keys.log" 2>/dev/null || echo 0) -ge $1 ]]; }

for TERM in tmux-256color screen; do
    start_pane 100 30 "$probe" keys "$E2E_TMP/keys.log"
    wait_for "the probe to start ($TERM)" screen_has "READY"
    # The probe's model shows the cursor at (6, 1), just after READY.
    cursor=$(tm display-message -p -t e2e '#{cursor_flag} #{cursor_x} #{cursor_y}')
    [[ "$cursor" == "1 5 0" ]] || fail "TERM=$TERM: cursor (shown x y) is '$cursor', expected '1 5 0'"
    for ((i = 0; i < ${#keys[@]}; i += 2)); do
        name=${keys[i]} want=${keys[i + 1]} n=$((i / 2 + 1))
        tm send-keys -t e2e $name  # unquoted: "M-, a" is two keys
        wait_for "key $name to be logged ($TERM)" log_lines "$n"
        got=$(sed -n "${n}p" "$E2E_TMP/keys.log")
        [[ "$got" == "$want" ]] || fail "TERM=$TERM: key $name decoded as '$got', expected '$want'"
    done
    tm send-keys -t e2e q
    expect_restored 0
    extra=$(sed -n "$((${#keys[@]} / 2 + 1)),\$p" "$E2E_TMP/keys.log")
    [[ "$extra" == "c 113" ]] || fail "TERM=$TERM: stray keys after the table: $extra"
done
echo "PASS"
