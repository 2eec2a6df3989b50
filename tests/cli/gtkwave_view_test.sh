#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The trace opens ready: GTKWave, on a virtual X display, opens the save
# file written beside a trace and shows the wires in their groups and the
# whole run in its window; it still finds the trace when both files were
# moved together. GTKWave's own script interface lists what it shows.
# Usage: gtkwave_view_test.sh PCFBUS
set -u
pcfbus=$1
for program in gtkwave xvfb-run xauth; do
    if ! command -v "$program" >/dev/null 2>&1; then
        echo "SKIP: $program is missing (packages gtkwave, xvfb, xauth)"
        exit 77
    fi
done
source "$(dirname "$0")/../support/script_checks.sh"

# What GTKWave shows once the save file is loaded, a line each: the dump,
# the window (first and last time shown) and the end of the dump, then
# each row of the wave pane: a group's opening, a wire, a group's end.
cat >"$tmp/shown.tcl" <<'EOF'
puts "dump [gtkwave::getDumpFileName]"
puts "window [gtkwave::getWindowStartTime] [gtkwave::getWindowEndTime] end [gtkwave::getMaxTime]"
for {set i 0} {$i < [gtkwave::getTotalNumTraces]} {incr i} {
    set flags [gtkwave::getTraceFlagsFromIndex $i]
    set mark [expr {$flags & 0x800000 ? "group" : $flags & 0x1000000 ? "end" : "wire"}]
    puts "row $mark [gtkwave::getTraceNameFromIndex $i]"
}
gtkwave::/File/Quit
EOF

# shown SAVE_FILE: GTKWave's lines about it in $tmp/shown, from another
# directory than the files', bounded in time.
shown() {
    (cd / && timeout 60 xvfb-run -a gtkwave -S "$tmp/shown.tcl" "$1") >"$tmp/gtkwave.out" 2>&1
    grep -E '^(dump|window|row) ' "$tmp/gtkwave.out" >"$tmp/shown"
}

rows="row group I2C bus
row wire scl
row wire sda
row end I2C bus
row group serial port
row wire rts
row wire dtr
row wire cts
row wire txd
row end serial port"

# check_view NAME SAVE_FILE TRACE: GTKWave shows TRACE with the rows above,
# the run from 0 to its end in the window, with little room to spare.
check_view() {
    local name=$1 save=$2 trace=$3
    if ! shown "$save"; then
        fail "$name" "GTKWave showed nothing: $(head -c 2000 "$tmp/gtkwave.out")"
        return
    fi
    local dump window
    dump=$(sed -n 's/^dump //p' "$tmp/shown")
    [[ $dump == "$(realpath "$trace")" ]] || fail "$name" "GTKWave opened '$dump', not $trace"
    read -r _ from to _ end < <(grep '^window ' "$tmp/shown")
    if ! [[ ${end:-0} -gt 0 && $from -eq 0 && $to -ge $end && $to -le $((end * 3 / 2)) ]]; then
        fail "$name" "window $from..$to for a trace that ends at ${end:-?} us"
    fi
    local got
    got=$(grep '^row ' "$tmp/shown")
    [[ $got == "$rows" ]] || fail "$name" "rows shown:"$'\n'"$got"$'\n'"wanted:"$'\n'"$rows"
    pass
}

# A run of a few transactions and one of seconds (simulated time): each
# fits the window.
runs=("a write and a read|write 0x55 read"
      "a run of seconds|read wait 3000 read")
for run in "${runs[@]}"; do
    name=${run%%|*}
    read -ra commands <<<"${run#*|}"
    rm -f "$tmp/run.vcd" "$tmp/run.gtkw"
    if ! "$pcfbus" --simulate --trace="$tmp/run.vcd" "${commands[@]}" >/dev/null 2>"$tmp/err" </dev/null; then
        fail "$name" "pcfbus failed: $(cat "$tmp/err")"
        continue
    fi
    check_view "$name" "$tmp/run.gtkw" "$tmp/run.vcd"
done

# Both files moved elsewhere together: the save file finds the trace beside it.
mkdir "$tmp/moved"
mv "$tmp/run.vcd" "$tmp/run.gtkw" "$tmp/moved/"
check_view "moved with its trace" "$tmp/moved/run.gtkw" "$tmp/moved/run.vcd"

checks_done
