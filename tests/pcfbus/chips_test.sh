#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# pcfbus with other chips on the simulated bus: transfer command lines
# against the 24C02 EEPROM and the LM75 (pages, the word address a read goes
# on from, acknowledge polling through the write cycle, 9-bit temperatures,
# absent chips, bad syntax), wait, scan all and its grid, the same in a
# command file, a session and JSON; the traces of those runs decoded by
# sigrok-cli's own eeprom24xx and lm75 decoders against golden files.
# Usage: chips_test.sh PCFBUS
pcfbus=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/script_checks.sh"

# The text as a pattern that matches only itself: JSON and the message
# syntax are full of brackets.
literal() {
    local s=$1
    s=${s//\\/\\\\}
    s=${s//\[/\\[}
    s=${s//\]/\\]}
    s=${s//\*/\\*}
    s=${s//\?/\\?}
    printf '%s' "$s"
}

# expect NAME STATUS STDOUT STDERR ARGS...: pcfbus with ARGS, as expect_run
# runs it, in a session of its own, so no terminal can be reached; STDOUT
# and STDERR are the whole texts, not patterns.
expect() {
    local name=$1 want=$2 out=$3 err=$4
    shift 4
    expect_run "$name" "$want" "$(literal "$out")" "$(literal "$err")" setsid -w "$pcfbus" "$@"
}

# decoded NAME GOLDEN VCD [DECODER ANNOTATIONS]: the trace as
# tests/support/i2c_decode.sh reads it, against golden/GOLDEN.
decoded() {
    local text
    text=$(bash "$here/../support/i2c_decode.sh" "${@:3}")
    case $? in
        0) [ "$text" == "$(cat "$here/golden/$2")" ] && pass ||
            fail "$1" "decoded trace differs from golden/$2:"$'\n'"$(diff "$here/golden/$2" <(echo "$text"))" ;;
        77) echo "$text: $1 not decoded" ;;
        *) fail "$1" "the trace could not be decoded: $text" ;;
    esac
}

usage="Try 'pcfbus --help'."
# An EEPROM whose byte n holds n, and an LM75 below freezing.
for n in $(seq 0 255); do printf "\\$(printf %03o "$n")"; done >"$tmp/counting.bin"
eeprom=(--simulate --sim-eeprom=0x50 --sim-eeprom-file="$tmp/counting.bin")
lm75=(--simulate --sim-lm75=0x48 --sim-temperature=-25.5)
both=(--simulate --sim-eeprom=0x50 --sim-lm75=0x48 --sim-temperature=-25.5)

expect "a page written and read back across both of its ends" 0 \
    "0x06 0x07 0x11 0x22 0x33 0x44 0x55 0x66 0x77 0x88 0x10 0x11" "" \
    "${eeprom[@]}" transfer w9@0x50 0x08 0x11 0x22 0x33 0x44 0x55 0x66 0x77 0x88 wait 6 transfer w1@0x50 0x06 r12
expect "a page write wraps inside its page" 0 "0xa3 0xa4 0x0a 0x0b 0x0c 0x0d 0xa1 0xa2" "" \
    "${eeprom[@]}" transfer w5@0x50 0x0E 0xA1 0xA2 0xA3 0xA4 wait 6 transfer w1@0x50 8 r8
expect "a read goes on from the word address, in the transfer and after it" 0 $'0x40 0x41\n0x42 0x43 0x44' "" \
    "${eeprom[@]}" transfer w1@0x50 0x40 r2 transfer r3@0x50
expect "during its write cycle the EEPROM answers nothing, and nothing after runs" 3 "" \
    "pcfbus: transfer: no answer at 0x50: message 1 (w1@0x50)" \
    "${eeprom[@]}" transfer w2@0x50 0x10 0xAB transfer w1@0x50 0x10 r1 scan
expect "after wait 5 it answers with the byte written" 0 "0xab" "" \
    "${eeprom[@]}" transfer w2@0x50 0x10 0xAB wait 5 transfer w1@0x50 '$10' r1
expect "-25.5 C as 9 bits in two bytes" 0 "0xe6 0x80" "" "${lm75[@]}" transfer r2@0x48
expect "-0.5 C" 0 "0xff 0x80" "" --simulate --sim-lm75=0x48 --sim-temperature=-0.5 transfer r2@72
expect "the LM75's registers through its pointer, -10 C written as the overshoot" 0 $'0x00\n0x4b 0x00\n0xf6 0x80' "" \
    "${lm75[@]}" transfer w1@0x48 1 r1 w1@0x48 2 r2 w3@0x48 3 0xF6 0x80 w1@0x48 3 r2
expect "two chips in one transfer" 0 $'0xfe 0xff\n0xe6 0x80' "" "${both[@]}" --sim-eeprom-file="$tmp/counting.bin" transfer w1@0x50 0xFE r2 w1@0x48 0 r2
expect "a message to an absent address, named" 3 "" "pcfbus: transfer: no answer at 0x51: message 1 (w1@0x51)" \
    "${both[@]}" transfer w1@0x51 0 r1 read
expect "the second message to an absent address" 3 "" "pcfbus: transfer: no answer at 0x52: message 2 (r1@0x52)" \
    "${both[@]}" transfer w1@0x50 0 r1@0x52
expect "an address-only write (acknowledge polling)" 0 "" "" "${eeprom[@]}" transfer w0@0x50

# Bad syntax: exit 2 with the reason, nothing run.
while IFS='|' read -r name reason args; do
    # shellcheck disable=SC2086
    expect "bad syntax: $name" 2 "" "pcfbus: $reason"$'\n'"$usage" "${both[@]}" read $args
done <<'EOF'
no messages|transfer needs its messages: w<N>@ADDR BYTE... (write N bytes) or r<N>[@ADDR] (read N bytes)|transfer read
fewer bytes than N|transfer: 'w2@0x50' takes 2 bytes, 1 given|transfer w2@0x50 0x01
more bytes than N|transfer: 'w1@0x50' takes 1 byte: '2' is one too many|transfer w1@0x50 1 2
a byte after a read|transfer: 'r2@0x48' is a read: no bytes follow it, not '0'|transfer r2@0x48 0
a byte out of range|transfer: 'w2@0x50' takes 2 bytes (0..255, decimal, 0x or $ hexadecimal, or one to fill the rest with = + - or p): byte 2 is '0x100'|transfer w2@0x50 1 0x100
a command where a byte belongs|transfer: 'w2@0x50' takes 2 bytes (0..255, decimal, 0x or $ hexadecimal, or one to fill the rest with = + - or p): byte 2 is 'read'|transfer w2@0x50 1 read
the general call|transfer: 'w1@0x00': 0x00 is reserved by the bus for the general call and other bus formats; chips answer on 0x03..0x77|transfer w1@0x00 6
0x02|transfer: 'r1@2': 0x02 is reserved by the bus for the general call and other bus formats; chips answer on 0x03..0x77|transfer r1@2
10-bit addressing|transfer: 'w0@0x78': 0x78 is reserved by the bus for 10-bit addressing and future use; chips answer on 0x03..0x77|transfer w0@0x78
0x7F|transfer: 'r1@$7F': 0x7f is reserved by the bus for 10-bit addressing and future use; chips answer on 0x03..0x77|transfer r1@$7F
no 7-bit address|transfer: 'r1@0x80': ADDR is a 7-bit address 0x03..0x77 (decimal, 0x or $ hexadecimal)|transfer r1@0x80
a first read without its address|transfer: 'r2': the first message names its address (r2@ADDR)|transfer r2
a write without its address|transfer: 'w1': a write names its address (w1@ADDR)|transfer w1 5
a read of no bytes|transfer: 'r0@0x50': a read takes 1..65535 bytes (r<N>@ADDR, N in decimal, or r?@ADDR)|transfer r0@0x50
no count|transfer: 'w@0x50': a write takes 0..65535 bytes (w<N>@ADDR, N in decimal)|transfer w@0x50 1
wait without its time|wait takes MS, 1..86400000 milliseconds|wait
wait 0|wait takes MS, 1..86400000 milliseconds, not '0'|wait 0
scan with a word of its own|scan takes all or FIRST LAST, and --grid, once each, not '--all'|scan --all
EOF

# wait: the simulated fixture's time passes with it (the outside levels change at 100 ms).
expect "the fixture's time passes with wait" 0 $'0xff\n0x0f' "" --simulate --sim-input-changes=100:0x0F read wait 150 read
# A signal cuts it short and ends the run, as between commands; the trace is completed.
for case in "TERM 143" "INT 130"; do
    read -r sig want <<<"$case"
    # The last run's output would show before this run has its handlers.
    rm -f "$tmp/wait"
    setsid "$pcfbus" --simulate --trace="$tmp/wait.vcd" read wait 60000 read >"$tmp/wait" 2>&1 </dev/null &
    pid=$!
    for _ in $(seq 100); do [ -s "$tmp/wait" ] && break; sleep 0.05; done
    started=$(date +%s%N)
    kill -s "$sig" "$pid"
    wait "$pid"
    rc=$?
    ms=$((($(date +%s%N) - started) / 1000000))
    [ "$rc" -eq "$want" ] && [ "$ms" -lt 1000 ] && [ "$(cat "$tmp/wait")" == "0xff" ] &&
        [[ "$(tail -n 1 "$tmp/wait.vcd")" == '#'* ]] && pass ||
        fail "wait cut short by SIG$sig" "status $rc (wanted $want) after $ms ms, output '$(cat "$tmp/wait")'"
done

# scan all: every address 0x08..0x77, a line each; scan alone the expander's ranges.
expect "scan all finds the expander, the EEPROM and the LM75" 0 $'0x20\n0x48\n0x50' "" "${both[@]}" scan all
expect "scan stays the expander's ranges" 0 "0x20" "" "${both[@]}" scan
expect "scan all reaches both ends of its range" 0 $'0x08\n0x3f\n0x77' "" \
    --simulate --sim-address=0x3F --sim-eeprom=0x77 --sim-lm75=0x08 scan all
expect "scan all leaves 0x03..0x07 alone" 3 "" "pcfbus: scan all: nothing answered at 0x08..0x77" \
    --simulate --sim-absent --sim-lm75=0x07 scan all
expect "where transfer reaches" 0 "0x19 0x00" "" --simulate --sim-absent --sim-lm75=0x07 transfer r2@0x07
expect "scan all in JSON, as scan" 0 '{"command":"scan","ok":true,"addresses":["0x20","0x48","0x50"]}' "" \
    "${both[@]}" --json scan all
expect "the grid" 0 "$(cat "$here/golden/scan_all_grid.golden")" "" "${both[@]}" scan all --grid
expect "the grid of scan: only the expander's ranges probed" 0 "$(cat "$here/golden/scan_grid.golden")" "" \
    --simulate --sim-address=0x3A --sim-lm75=0x48 scan --grid

# Each probe of scan all is an address byte and a STOP: 112 of them, nothing written.
"$pcfbus" "${both[@]}" --trace="$tmp/scan.vcd" scan all >/dev/null 2>&1 </dev/null
text=$(bash "$here/../support/i2c_decode.sh" "$tmp/scan.vcd")
case $? in
    0) counts="$(grep -c 'Address write' <<<"$text") $(grep -c 'Data' <<<"$text") $(grep -c 'ACK$' <<<"$text")"
        counts="$counts $(grep -c ': ACK$' <<<"$text") $(grep -c Stop <<<"$text")"
        [ "$counts" == "112 0 112 3 112" ] && pass ||
            fail "scan all's probes" "address bytes, data bytes, acknowledge bits, acknowledged, stops: $counts" ;;
    77) echo "$text: scan all's probes not decoded" ;;
    *) fail "scan all's probes" "the trace could not be decoded: $text" ;;
esac

# JSON: reads as numbers and as text, a message not acknowledged named by its number and byte.
expect "transfer in JSON" 0 \
    '{"command":"transfer","ok":true,"reads":[{"address":"0x50","data":[0,1],"hex":["0x00","0x01"]},{"address":"0x48","data":[230,128],"hex":["0xe6","0x80"]}]}' \
    "" "${both[@]}" --sim-eeprom-file="$tmp/counting.bin" --json transfer w1@0x50 0 r2 w1@0x48 0 r2@0x48
expect "a write-only transfer in JSON" 0 '{"command":"transfer","ok":true,"reads":[]}' "" \
    "${both[@]}" --json transfer w2@0x50 0 0
expect "no answer in JSON" 3 \
    '{"command":"transfer","ok":false,"error":"no answer","status":3,"address":"0x52","message":2,"byte":0}' "" \
    "${both[@]}" --json transfer w1@0x50 0 r1@0x52
expect "wait in JSON" 0 '{"command":"wait","ok":true,"ms":2}' "" --simulate --json wait 2

# A command file: one transfer per line with its messages.
cat >"$tmp/page.txt" <<'EOF'
# a page, its write cycle, the page read back
transfer w9@0x50 0x20 1 2 3 4 5 6 7 8
wait 5
transfer w1@0x50 0x20 r8   # from the page's start
EOF
expect "-f: a page written and read" 0 "0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08" "" "${eeprom[@]}" -f "$tmp/page.txt"
printf 'transfer w1@0x50 0 r1 read\n' >"$tmp/two.txt"
expect "-f: a transfer takes its line" 2 "" "pcfbus: $tmp/two.txt line 1: one command per line, 'read' follows transfer"$'\n'"$usage" \
    "${eeprom[@]}" -f "$tmp/two.txt"

# The fixture's time in a command file is the bus's own: forty expander
# reads (about 11 ms of line changes) outlast the 5 ms write cycle on every
# run, ten (about 3 ms) never do, however fast or slow the machine runs them.
reads() { printf 'transfer w9@0x50 0x20 1 2 3 4 5 6 7 8\n'; for _ in $(seq "$1"); do echo read; done
          printf 'transfer w1@0x50 0x20 r8\n'; }
for run in 1 2 3; do
    reads 40 >"$tmp/forty.txt"
    expect "-f: the page read back after forty reads (run $run)" 0 \
        "$(printf '0xff\n%.0s' $(seq 40); echo 0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08)" "" "${eeprom[@]}" -f "$tmp/forty.txt"
    reads 10 >"$tmp/ten.txt"
    expect "-f: ten reads are inside the write cycle (run $run)" 3 "$(printf '0xff\n%.0s' $(seq 10))" \
        "pcfbus: transfer: no answer at 0x50: message 1 (w1@0x50)" "${eeprom[@]}" -f "$tmp/ten.txt"
done

# A session polls the EEPROM through its write cycle: the probe that fails
# is answered and the session goes on.
cat >"$tmp/poll.txt" <<'EOF'
transfer w9@0x50 0x08 0x11 0x22 0x33 0x44 0x55 0x66 0x77 0x88
transfer w0@0x50
wait 5
transfer w0@0x50
transfer w1@0x50 0x04 r12
transfer r1@0x50
scan all
scan all --grid
EOF
"$pcfbus" "${eeprom[@]}" serve <"$tmp/poll.txt" >"$tmp/out" 2>"$tmp/err"
rc=$?
want="ok
error 3: transfer: no answer at 0x50: message 1 (w0@0x50)
ok
ok
0x04 0x05 0x06 0x07 0x11 0x22 0x33 0x44 0x55 0x66 0x77 0x88
0x10
0x20; 0x50
error 2: line 8: scan --grid draws a table of lines; in a session scan answers on one line"
[ "$rc" -eq 0 ] && [ "$(cat "$tmp/out")" == "$want" ] && [ ! -s "$tmp/err" ] && pass ||
    fail "serve: polling the write cycle" "status $rc, answers:"$'\n'"$(diff <(echo "$want") "$tmp/out")"
# The scans of the session are not the EEPROM's: the decoder sees its transfers up to them.
sed -i '/^scan/d' "$tmp/poll.txt"
"$pcfbus" "${eeprom[@]}" --trace="$tmp/poll.vcd" serve <"$tmp/poll.txt" >/dev/null 2>&1
decoded "the session's transfers, as the 24xx decoder reads them" eeprom_transfer.golden "$tmp/poll.vcd" \
    eeprom24xx eeprom24xx=ops:warnings

# sigrok's LM75 decoder reads the temperature register only (no pointer, no
# repeated START) and takes its upper byte unsigned: -25.5 C shows as 230.5 C.
"$pcfbus" "${lm75[@]}" --trace="$tmp/lm75.vcd" transfer r2@0x48 >/dev/null 2>&1 </dev/null
decoded "the temperature, as the LM75 decoder reads it" lm75_transfer.golden "$tmp/lm75.vcd" \
    lm75 i2c=addr-data,lm75=celsius

checks_done
