#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A run that does not go ahead leaves every file as it was: whatever ends it
# before it starts (its command line, a command, the terminal, the port),
# an existing trace and the script of -f keep every byte, and the trace's
# GTKWave save file is not written. A trace, or its save file, that names
# another file of the run is a usage error. (Ports refused by a lock are in
# tests/umockdev/tty_refused_run_test.cpp.)
# Usage: files_last_test.sh BUILD_DIR
set -u
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Lock files of the runs on /dev/null and ptys go here, never to the machine's.
export PCFBENCH_LOCK_DIR=$tmp/locks
mkdir -p "$PCFBENCH_LOCK_DIR"
failures=0
passed=0
fail() { echo "FAIL $1"; failures=$((failures + 1)); }

trace=$tmp/earlier.vcd
script=$tmp/commands.txt
printf 'write 0x55\nread\n' >"$tmp/script.before"
printf '$comment an earlier run, to keep $end\n#0\n' >"$tmp/trace.before"

# check NAME WANT_STATUS WANT_STDERR COMMAND...: runs COMMAND with $trace and
# $script holding known bytes and standard output appended to ${out:-$tmp/out};
# WANT_STDERR is a pattern for the whole standard error.
check() {
    local name=$1 want=$2 err=$3
    shift 3
    cp "$tmp/trace.before" "$trace"
    cp "$tmp/script.before" "$script"
    : >"$tmp/out"
    # Appended: a shell's > would truncate a trace that is standard output before the run.
    "$@" >>"${out:-$tmp/out}" 2>"$tmp/err" </dev/null
    local got=$? stderr
    stderr=$(cat "$tmp/err")
    # shellcheck disable=SC2053
    if [[ $got -ne $want || "$stderr" != $err ]]; then
        fail "$name: exit $got (wanted $want), stderr '$stderr' (wanted '$err')"
    elif ! cmp -s "$trace" "$tmp/trace.before"; then
        fail "$name: the trace file changed: $(head -c 200 "$trace" | od -c | head -3)"
    elif ! cmp -s "$script" "$tmp/script.before"; then
        fail "$name: the command file changed"
    elif [[ -e ${trace%.vcd}.gtkw ]]; then
        fail "$name: the trace's save file was written"
    else
        passed=$((passed + 1))
    fi
}

pcfbus=$build/pcfbus
check "pcfbus: an unknown command" 2 "*unknown command 'bogus'*" \
    "$pcfbus" --simulate --trace="$trace" write 1 bogus
printf 'read\nbogus\n' >"$tmp/bad.txt"
check "pcfbus: a bad line in the script" 2 "*bad.txt line 2: unknown command 'bogus'*" \
    "$pcfbus" --simulate --trace="$trace" -f "$tmp/bad.txt"
check "pcfbus: a script that is not there" 1 "pcfbus: cannot read the command file $tmp/missing.txt: No such file or directory" \
    "$pcfbus" --simulate --trace="$trace" -f "$tmp/missing.txt"
check "pcfbus: the trace is the script" 2 \
    "pcfbus: the trace file '$script' is the command file of -f"$'\n'"Try 'pcfbus --help'." \
    "$pcfbus" --simulate -f "$script" --trace="$script"
ln -s "$script" "$tmp/link-to-script"
check "pcfbus: the trace is the script under another name" 2 "*is the command file of -f*" \
    "$pcfbus" --simulate -f "$script" --trace="$tmp/link-to-script"
# The image is loaded at the start and, with --sim-eeprom-save, written at the end.
for save in "" --sim-eeprom-save; do
    check "pcfbus: the trace is the EEPROM image ${save:-(read only)}" 2 \
        "pcfbus: the trace file '$trace' is the EEPROM image of --sim-eeprom-file"$'\n'"Try 'pcfbus --help'." \
        "$pcfbus" --simulate --sim-eeprom=0x50 --sim-eeprom-file="$trace" $save --trace="$trace" read
done
# The command file, the trace and the image are three files, whether the
# image is there yet or a save would create it.
check "pcfbus: the EEPROM image is the script" 2 \
    "pcfbus: the EEPROM image '$script' of --sim-eeprom-file is the command file of -f"$'\n'"Try 'pcfbus --help'." \
    "$pcfbus" --simulate --sim-eeprom=0x50 --sim-eeprom-file="$script" --sim-eeprom-save -f "$script"
check "pcfbus: the trace is an image a save would create" 2 "*the trace file '$tmp/new.bin' is the EEPROM image*" \
    "$pcfbus" --simulate --sim-eeprom=0x50 --sim-eeprom-file="$tmp/new.bin" --sim-eeprom-save --trace="$tmp/new.bin" read
[[ ! -e $tmp/new.bin ]] || fail "pcfbus: the refused run created $tmp/new.bin"
# An image that could not be saved at the end is refused before the run.
check "pcfbus: an image in a directory that is not there" 1 \
    "pcfbus: simulated EEPROM: $tmp/gone/img.bin: cannot be saved in $tmp/gone: No such file or directory" \
    "$pcfbus" --simulate --sim-eeprom=0x50 --sim-eeprom-file="$tmp/gone/img.bin" --sim-eeprom-save --trace="$trace" \
    transfer w2@0x50 0 0x55
# A FIFO is no image: refused at once, not waited on for a writer.
mkfifo "$tmp/image.fifo"
for save in "" --sim-eeprom-save; do
    check "pcfbus: a FIFO as the EEPROM image ${save:-(read only)}" 1 \
        "pcfbus: simulated EEPROM: $tmp/image.fifo: not a regular file" \
        timeout 10 "$pcfbus" --simulate --sim-eeprom=0x50 --sim-eeprom-file="$tmp/image.fifo" $save --trace="$trace" read
done
# A FIFO as the trace is opened without waiting for its reader, where no
# signal could end the tool: refused while no program reads it.
mkfifo "$tmp/trace.fifo"
check "pcfbus: a FIFO as the trace that no program reads" 1 \
    "pcfbus: cannot create the trace file $tmp/trace.fifo: a FIFO that no program reads (start its reader first)" \
    timeout 10 "$pcfbus" --simulate --trace="$tmp/trace.fifo" read
exec 8<>"$tmp/trace.fifo"  # a reader
check "pcfbus: a FIFO as the trace, with its reader" 0 "" timeout 10 "$pcfbus" --simulate --trace="$tmp/trace.fifo" read
dd <&8 iflag=nonblock status=none >"$tmp/fifo.vcd" 2>/dev/null
exec 8<&-
[[ "$(head -c 9 "$tmp/fifo.vcd")" == '$comment ' && "$(tail -n 1 "$tmp/fifo.vcd")" == '#'* ]] ||
    fail "pcfbus: a FIFO as the trace, with its reader: it got '$(head -c 200 "$tmp/fifo.vcd")'"
out=$trace check "pcfbus: the trace is standard output" 2 "*the trace file '$trace' is standard output*" \
    "$pcfbus" --simulate --trace="$trace" read
check "pcfbus: the trace is the device" 2 "*the trace file '$tmp/dev-link' is the serial device /dev/null*" \
    bash -c 'ln -sf /dev/null "$1/dev-link" && exec "$2" --device=/dev/null --trace="$1/dev-link" read' - "$tmp" "$pcfbus"
check "pcfbus: a device that is not there" 1 "pcfbus: /dev/ttyUSB9: No such file or directory*" \
    "$pcfbus" --device=/dev/ttyUSB9 --trace="$trace" read
check "pcfbus: a device that is no tty" 1 "pcfbus: /dev/null is not a serial port: it is not a terminal device" \
    "$pcfbus" --device=/dev/null --trace="$trace" read
# A pty has no modem lines: the tool's own terminal, made by script(1).
check "pcfbus: a pty as the device" 1 "" \
    script -qec "'$pcfbus' --device=/dev/tty --trace='$trace' read" "$tmp/typescript"
grep -q "pcfbus: /dev/tty is not a serial port: it has no modem-control lines" "$tmp/out" ||
    fail "pcfbus: a pty as the device: no message on its terminal: $(cat "$tmp/out")"
[[ ! -e "$PCFBENCH_LOCK_DIR/LCK..null" && ! -e "$PCFBENCH_LOCK_DIR/LCK..tty" ]] || fail "a lock file was left behind"
for tool in linetest pcftest pcfctl; do
    check "$tool: a usage error" 2 "*unknown option*" "$build/$tool" --simulate --trace="$trace" --bogus
    check "$tool: no terminal" 1 "$tool: no terminal: *" setsid -w "$build/$tool" --simulate --trace="$trace"
    check "$tool: the trace is the device" 2 "*is the serial device /dev/null*" \
        "$build/$tool" --device=/dev/null --trace=/dev/null
done

# The save file beside a trace (F.vcd: F.gtkw) is checked as the trace is:
# the run's other files, and one that cannot be created, refuse the run
# before the trace is made.
printf 'read\n' >"$tmp/commands.gtkw"
check "pcfbus: the save file is the script" 2 \
    "pcfbus: the GTKWave save file '$tmp/commands.gtkw' is the command file of -f"$'\n'"Try 'pcfbus --help'." \
    "$pcfbus" --simulate -f "$tmp/commands.gtkw" --trace="$tmp/commands.vcd"
check "pcfbus: the save file is the EEPROM image" 2 "*the GTKWave save file '$tmp/image.gtkw' is the EEPROM image*" \
    "$pcfbus" --simulate --sim-eeprom=0x50 --sim-eeprom-file="$tmp/image.gtkw" --sim-eeprom-save --trace="$tmp/image.vcd" read
ln -s view.vcd "$tmp/view.gtkw"
check "pcfbus: the save file is the trace" 2 "*the GTKWave save file '$tmp/view.gtkw' is the trace file*" \
    "$pcfbus" --simulate --trace="$tmp/view.vcd" read
mkdir "$tmp/dir.gtkw"
check "pcfbus: the save file is a directory" 1 "pcfbus: cannot create the GTKWave save file $tmp/dir.gtkw: Is a directory" \
    "$pcfbus" --simulate --trace="$tmp/dir.vcd" read
for made in commands.vcd image.vcd image.gtkw view.vcd dir.vcd; do
    [[ ! -e $tmp/$made ]] || fail "a refused run created $tmp/$made"
done
[[ "$(cat "$tmp/commands.gtkw")" == read ]] || fail "the command file named as the save file changed"

# A trace that takes not even its header fails as soon as the run goes ahead.
check "pcfbus: a trace on a full disk" 1 "pcfbus: cannot write the trace file /dev/full: No space left on device" \
    "$pcfbus" --simulate --trace=/dev/full write 1
# /dev/null as the trace, while standard output is /dev/null too, is no conflict.
out=/dev/null check "pcfbus: both to /dev/null" 0 "" "$pcfbus" --simulate --trace=/dev/null read

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
