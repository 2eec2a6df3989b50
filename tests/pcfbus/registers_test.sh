#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# pcfbus's register commands, get, set and dump, against the simulated
# EEPROM, LM75, SMBus device and expander, in the command-line I2C tools'
# modes (words low byte first, PEC); their usage errors; the same in a
# command file, a session and JSON; scan FIRST LAST, recover, the fill
# suffixes of transfer against the table in the command-line tool's manual,
# and numbers with a leading 0 refused as ambiguous.
# Usage: registers_test.sh PCFBUS
pcfbus=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/script_checks.sh"

# expect NAME STATUS STDOUT STDERR ARGS...: the whole texts, no patterns.
expect() {
    local name=$1 want=$2 out=$3 err=$4
    shift 4
    "$pcfbus" "$@" >"$tmp/out" 2>"$tmp/err" </dev/null
    local got=$? ok=1
    [ "$got" -eq "$want" ] || { fail "$name" "exit $got, wanted $want"; ok=0; }
    [ "$(cat "$tmp/out")" == "$out" ] || { fail "$name" "stdout '$(cat "$tmp/out")', wanted '$out'"; ok=0; }
    [ "$(cat "$tmp/err")" == "$err" ] || { fail "$name" "stderr '$(cat "$tmp/err")', wanted '$err'"; ok=0; }
    [ "$ok" -eq 1 ] && pass
}

usage="Try 'pcfbus --help'."
for n in $(seq 0 255); do printf "\\$(printf %03o "$n")"; done >"$tmp/counting.bin"
# An EEPROM whose byte n holds n, an LM75 at -25.5 C, the SMBus device
# (byte register r holds r, word register r holds r << 8 | r ^ 0xff, block
# register r the bytes r..r+3), the expander with P0 held low.
bus=(--simulate --sim-inputs=0xFE --sim-eeprom=0x50 --sim-eeprom-file="$tmp/counting.bin" --sim-lm75=0x48
     --sim-temperature=-25.5 --sim-smbus=0x05)

# NAME|STATUS|STDOUT|ARGS: a table of command lines on that bus.
while IFS='|' read -r name status out args; do
    # shellcheck disable=SC2086
    expect "$name" "$status" "$(printf '%b' "$out")" "" "${bus[@]}" $args
done <<'EOF'
a byte (mode b, the default)|0|0x19|get 0x50 0x19
a byte, mode named|0|0x19|get 0x50 25 b
a word, low byte first|0|0x1a19|get 0x50 0x19 w
the LM75's temperature as a word: its bytes swapped|0|0x80e6|get 0x48 0 w
the LM75's configuration|0|0x00|get 0x48 1
the register written alone, then read (mode c)|0|0x40|get 0x50 0x40 c
the chip's current register|0|0x30\n0x31|transfer w1@0x50 0x30 get 0x50 get 0x50
an I2C block of a length|0|0x10 0x11 0x12 0x13|get 0x50 0x10 i 4
an I2C block of the default 32|0|0xe0 0xe1 0xe2 0xe3 0xe4 0xe5 0xe6 0xe7 0xe8 0xe9 0xea 0xeb 0xec 0xed 0xee 0xef 0xf0 0xf1 0xf2 0xf3 0xf4 0xf5 0xf6 0xf7 0xf8 0xf9 0xfa 0xfb 0xfc 0xfd 0xfe 0xff|get 0x50 0xe0 i
an SMBus block|0|0xc1 0xc2 0xc3 0xc4|get 0x05 0xc1 s
a word with PEC|0|0x817e|get 0x05 0x81 wp
a byte and a block with PEC|0|0x12\n0xc1 0xc2 0xc3 0xc4|get 0x05 0x12 bp get 0x05 0xc1 sp
the expander's pins, as a byte read|0|0xfe|get 0x20
a byte written and read back|0|0xab|set 0x50 0x10 0xab wait 5 get 0x50 0x10
a word written goes low byte first|0|0x34 0x12|set 0x50 0x20 0x1234 w wait 5 transfer w1@0x50 0x20 r2
a word register written and read|0|0xbeef|set 0x05 0x81 0xbeef w get 0x05 0x81 w
an SMBus block written and read|0|0x07 0x08 0x09|set 0x05 0xc2 7 8 9 s get 0x05 0xc2 s
an I2C block written and read|0|0x01 0x02 0x03|set 0x50 0x30 1 2 3 i wait 5 get 0x50 0x30 i 3
a byte with PEC written and read|0|0x77|set 0x05 0x12 0x77 bp get 0x05 0x12 bp
the register alone: the byte the expander takes|0|0x0e|set 0x20 0x0f read
mode c named: the register alone|0|0x44|set 0x50 0x44 c get 0x50
EOF

# Where nothing answers: exit 3 and the byte that went unacknowledged.
expect "get from a silent address" 3 "" "pcfbus: get 0x51 0x00: no answer from 0x51 to its address byte of message 1" \
    "${bus[@]}" get 0x51 0 read
expect "set to a silent address" 3 "" "pcfbus: set 0x51 0x00: no answer from 0x51 to its address byte" \
    "${bus[@]}" set 0x51 0 1
expect "the EEPROM in its write cycle" 3 "" "pcfbus: get 0x50 0x10: no answer from 0x50 to its address byte of message 1" \
    "${bus[@]}" set 0x50 0x10 1 get 0x50 0x10

# dump: the table (tests/pcfbus/i2c_tools_test.sh holds it against the
# command-line tool's), holes where the chip does not answer, exit 3 where nothing does.
expect "dump of a range, bytes" 0 "     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef
30:                                        3d 3e 3f                 =>?
40: 40 41 42                                           @AB             " "" "${bus[@]}" dump 0x50 b 0x3d 0x42
expect "dump of a range, words" 0 "     0,8  1,9  2,a  3,b  4,c  5,d  6,e  7,f
00: 80e6 0000 004b 0050                     " "" "${bus[@]}" dump 0x48 w 0 3
dump_silent="$(printf '     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef\n00:       XX XX                                          XX            ')"
expect "dump where nothing answers" 3 "$dump_silent" "pcfbus: dump 0x51: no answer from 0x51: no register answered" \
    "${bus[@]}" dump 0x51 b 2 3

# Usage errors: exit 2, the reason, nothing run.
while IFS='|' read -r name reason args; do
    # shellcheck disable=SC2086
    expect "usage: $name" 2 "" "pcfbus: $reason"$'\n'"$usage" "${bus[@]}" read $args
done <<'EOF'
get without its address|get needs ADDR: get ADDR [REG [MODE [LENGTH]]]|get
a reserved address|get: 0x78 is reserved by the bus for 10-bit addressing and future use; chips answer on 0x03..0x77|get 0x78 0
the general call|set: 0x00 is reserved by the bus for the general call and other bus formats; chips answer on 0x03..0x77|set 0 0 0
no register|get: REG is a register 0..255 (decimal, 0x or $ hexadecimal), not '256'|get 0x50 256
no mode|get: MODE is b, w, c, s or i, with p after it for PEC (but not after i), not 'x'|get 0x50 0 x
PEC on an I2C block|get: an I2C block (i) has no PEC: 'ip' is no mode|get 0x50 0 ip
a length after a word|get: only an I2C block read (mode i) takes a LENGTH, not '4'|get 0x50 0 w 4
a block too long|get: LENGTH is 1..32 bytes, not '33'|get 0x50 0 i 33
a mode without its register|get: MODE follows REG: get ADDR [REG [MODE [LENGTH]]]|get 0x50 w
set without its register|set: REG is a register 0..255 (decimal, 0x or $ hexadecimal)|set 0x50
two values to a byte|set: mode b writes one VALUE, a byte 0..255; 2 given|set 0x50 0 1 2
a byte too large|set: mode b writes a byte 0..255, not 256|set 0x50 0 0x100
a word too large|set: a VALUE is a byte 0..255 or a word 0..65535 (decimal, 0x or $ hexadecimal), not '0x10000'|set 0x50 0 0x10000 w
a block of none|set: mode s writes a block of 1..32 bytes, not 0|set 0x05 0xc0 s
a value to mode c|set: mode c writes the register alone, no VALUE|set 0x50 0 1 c
a dump in mode s|dump: MODE is b, w or i, with p after it for PEC (but not after i), not 's'|dump 0x05 s
a dump backwards|dump: FIRST LAST are registers 0..255, FIRST no greater than LAST, not '0x20 0x10'|dump 0x50 0x20 0x10
EOF
thirty_three=$(seq -s ' ' 33)
expect "usage: a block of 33" 2 "" "pcfbus: set: mode i writes a block of 1..32 bytes, not 33"$'\n'"$usage" \
    "${bus[@]}" set 0x50 0 $thirty_three i

# A number with a leading 0 and more digits: ten to a person, octal eight to
# the command-line tools; refused wherever a command takes a number.
while IFS='|' read -r name reason args; do
    # shellcheck disable=SC2086
    expect "leading 0: $name" 2 "" "pcfbus: $reason"$'\n'"$usage" "${bus[@]}" $args
done <<'EOF'
a transfer's byte|transfer: 'w2@0x50' takes 2 bytes (0..255, decimal, 0x or $ hexadecimal, or one to fill the rest with = + - or p): byte 1 is '010'; '010' is ambiguous: 10 in decimal, 8 in octal as the command-line I2C tools read it (write 10 or 0x08)|transfer w2@0x50 010 0x55
a transfer's address|transfer: 'w1@080': ADDR is a 7-bit address 0x03..0x77 (decimal, 0x or $ hexadecimal); '080' is ambiguous: 80 in decimal, no octal number to the command-line I2C tools (write 80)|transfer w1@080 0
a fill's byte|transfer: 'w3@0x50' takes 3 bytes (0..255, decimal, 0x or $ hexadecimal, or one to fill the rest with = + - or p): byte 2 is '017+'; '017' is ambiguous: 17 in decimal, 15 in octal as the command-line I2C tools read it (write 17 or 0x0f)|transfer w3@0x50 0 017+
a register|get: REG is a register 0..255 (decimal, 0x or $ hexadecimal), not '010'; '010' is ambiguous: 10 in decimal, 8 in octal as the command-line I2C tools read it (write 10 or 0x08)|get 0x50 010
a value|write takes a value 0..255 (decimal, 0x or $ hexadecimal), not '0255'; '0255' is ambiguous: 255 in decimal, 173 in octal as the command-line I2C tools read it (write 255 or 0xad)|write 0255
scan's range|scan takes FIRST LAST, addresses 0x03..0x77 with FIRST no greater than LAST, not '010 020'; '010' is ambiguous: 10 in decimal, 8 in octal as the command-line I2C tools read it (write 10 or 0x08)|scan 010 020
a wait|wait takes MS, 1..86400000 milliseconds, not '05'; '05' is ambiguous: 5 in decimal, 5 in octal as the command-line I2C tools read it (write 5 or 0x05)|wait 05
watch's seconds|watch --timeout takes 0.001..86400 seconds, not '01.5'; '01' is ambiguous: 1 in decimal, 1 in octal as the command-line I2C tools read it (write 1 or 0x01)|watch --timeout=01.5
EOF
expect "a lone 0 is no leading 0" 0 $'0x00\n0x00' "" "${bus[@]}" write 0 get 0x48 1 watch --timeout=0.05 --count=1

# transfer's fill suffixes, as the command-line tool's manual tabulates
# them, into the SMBus device's memory (0x40..0x7f) and read back.
while IFS='|' read -r byte out; do
    expect "the fill $byte" 0 "$out" "" "${bus[@]}" transfer w4@0x05 0x40 "$byte" transfer w1@0x05 0x40 r3
done <<'EOF'
0=|0x00 0x00 0x00
0+|0x00 0x01 0x02
0xff-|0xff 0xfe 0xfd
0p|0x00 0x50 0xb0
0xfe+|0xfe 0xff 0x00
1-|0x01 0x00 0xff
$2a=|0x2a 0x2a 0x2a
EOF
expect "the manual's example: 0x42, then 0xff down" 0 \
    "0xff 0xfe 0xfd 0xfc 0xfb 0xfa 0xf9 0xf8 0xf7 0xf6 0xf5 0xf4 0xf3 0xf2 0xf1 0xf0" "" \
    "${bus[@]}" transfer w17@0x05 0x42 0xff- transfer w1@0x05 0x42 r16
expect "a fill that is the message's last byte" 0 "0x01 0x09" "" "${bus[@]}" transfer w3@0x05 0x40 1 9+ transfer w1@0x05 0x40 r2
expect "a fill and a byte after it" 2 "" "pcfbus: transfer: 'w4@0x05': '1=' fills the message to its end, so '2' is one too many"$'\n'"$usage" \
    "${bus[@]}" transfer w4@0x05 0x40 1= 2
expect "a suffix alone" 2 "" "pcfbus: transfer: 'w2@0x05' takes 2 bytes (0..255, decimal, 0x or \$ hexadecimal, or one to fill the rest with = + - or p): byte 2 is '+'"$'\n'"$usage" \
    "${bus[@]}" transfer w2@0x05 0x40 +
expect "two suffixes" 2 "" "pcfbus: transfer: 'w2@0x05' takes 2 bytes (0..255, decimal, 0x or \$ hexadecimal, or one to fill the rest with = + - or p): byte 2 is '1++'"$'\n'"$usage" \
    "${bus[@]}" transfer w2@0x05 0x40 1++
# r?: as many bytes as the chip's first byte says, that count first.
expect "an SMBus block read in a transfer" 0 "0x04 0xc1 0xc2 0xc3 0xc4" "" "${bus[@]}" transfer w1@0x05 0xc1 r?

# scan FIRST LAST: the addresses between, both ends included.
expect "scan FIRST LAST" 0 $'0x48\n0x50' "" "${bus[@]}" scan 0x48 0x50
expect "scan FIRST LAST reaches 0x03..0x07" 0 "0x07" "" --simulate --sim-absent --sim-lm75=0x07 scan 3 7
expect "scan FIRST LAST where nothing answers" 3 "" "pcfbus: scan 0x51 0x57: nothing answered at 0x51..0x57" \
    "${bus[@]}" scan 0x51 0x57
expect "scan FIRST without LAST" 2 "" "pcfbus: scan takes FIRST LAST, addresses 0x03..0x77 with FIRST no greater than LAST, not '0x20'"$'\n'"$usage" \
    "${bus[@]}" scan 0x20
expect "scan beyond the chips' addresses" 2 "" "pcfbus: scan takes FIRST LAST, addresses 0x03..0x77 with FIRST no greater than LAST, not '0x02 0x10'"$'\n'"$usage" \
    "${bus[@]}" scan 0x02 0x10
expect "scan all and a range" 2 "" "pcfbus: scan takes all or FIRST LAST, and --grid, once each, not '0x20'"$'\n'"$usage" \
    "${bus[@]}" scan all 0x20 0x27

# recover: nothing held on an idle bus, so ok; a bus stuck low stays so, and says it.
expect "recover on an idle bus" 0 "0xfe" "" "${bus[@]}" recover read
expect "recover on a bus stuck low" 1 "" \
    "pcfbus: recover: the bus is still not idle: bus not idle: SDA reads low: stuck low, or CTS not connected; run 'pcfbus check'" \
    --simulate --sim-fault=sda-low recover

# JSON: the values as numbers and as the text the tools print.
while IFS='|' read -r name out args; do
    # shellcheck disable=SC2086
    expect "JSON: $name" 0 "$out" "" "${bus[@]}" --json $args
done <<'EOF'
get a word|{"command":"get","ok":true,"address":"0x48","register":"0x00","mode":"w","value":32998,"hex":"0x80e6"}|get 0x48 0 w
get the current register|{"command":"get","ok":true,"address":"0x20","register":null,"mode":"b","value":254,"hex":"0xfe"}|get 0x20
get a block|{"command":"get","ok":true,"address":"0x05","register":"0xc1","mode":"s","data":[193,194,195,196],"hex":["0xc1","0xc2","0xc3","0xc4"]}|get 5 0xc1 s
set|{"command":"set","ok":true,"address":"0x05","register":"0x81","mode":"wp","values":[48879]}|set 5 0x81 0xbeef wp
dump|{"command":"dump","ok":true,"address":"0x48","mode":"b","first":"0x02","last":"0x04","data":[75,80,230],"hex":["0x4b","0x50","0xe6"]}|dump 0x48 b 2 4
recover|{"command":"recover","ok":true,"idle":true}|recover
EOF
expect "JSON: no answer" 3 '{"command":"get","ok":false,"error":"no answer","status":3,"address":"0x51"}' "" \
    "${bus[@]}" --json get 0x51 0
expect "JSON: a dump where nothing answers" 3 \
    '{"command":"dump","ok":false,"error":"no answer","status":3,"address":"0x51","mode":"w","first":"0x02","last":"0x03","data":[null,null],"hex":[null,null]}' \
    "" "${bus[@]}" --json dump 0x51 w 2 3

# A command file and a session: one command a line; in a session a dump
# answers its values on one line, XX where the chip did not answer.
cat >"$tmp/registers.txt" <<'EOF'
set 0x05 0x10 0x5a     # a byte register
get 0x05 0x10
dump 0x05 b 0x10 0x12
EOF
expect "-f: set, get, dump" 0 "0x5a
     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f    0123456789abcdef
10: 5a 11 12                                           Z??             " "" "${bus[@]}" -f "$tmp/registers.txt"
printf 'set 0x05 0x10 0x5a\nget 0x05 0x81 w\ndump 0x05 b 0x10 0x12\ndump 0x48 w 2 5\nget 0x51\nrecover\n' |
    "$pcfbus" "${bus[@]}" serve >"$tmp/out" 2>"$tmp/err"
rc=$?
want="ok
0x817e
0x5a 0x11 0x12
0x004b 0x0050 0x80e6 0x0000
error 3: get 0x51: no answer from 0x51 to its address byte
ok"
[ "$rc" -eq 0 ] && [ "$(cat "$tmp/out")" == "$want" ] && [ ! -s "$tmp/err" ] && pass ||
    fail "a session" "status $rc, answers:"$'\n'"$(diff <(echo "$want") "$tmp/out")"

checks_done
