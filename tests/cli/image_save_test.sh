#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A run killed while it saves the simulated EEPROM's image: the image is the
# old one, whole, and no other file is left beside it; the next save works.
# strace holds the run in the save's fsync, so the kill lands there.
# Usage: image_save_test.sh PCFBUS
set -u
pcfbus=$1
if ! command -v strace >/dev/null 2>&1 || ! strace -qq -o /dev/null true 2>/dev/null; then
    echo "SKIP: strace is missing or cannot trace here (package strace)"
    exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL $1"; failures=$((failures + 1)); }

dir=$tmp/images
mkdir "$dir"
printf '\x01\x02\x03' >"$dir/img.bin"
save=(--simulate --sim-eeprom=0x50 --sim-eeprom-file="$dir/img.bin" --sim-eeprom-save transfer w2@0x50 0 0x55)
for round in 1 2 3; do
    rm -f "$tmp/strace.log"
    strace -f -qq -o "$tmp/strace.log" -e trace=fsync -e inject=fsync:delay_enter=10s "$pcfbus" "${save[@]}" \
        </dev/null >/dev/null 2>&1 &
    tracer=$!
    for _ in $(seq 200); do
        grep -q fsync "$tmp/strace.log" 2>/dev/null && break
        sleep 0.05
    done
    grep -q fsync "$tmp/strace.log" 2>/dev/null || fail "round $round: the run never reached the save's fsync"
    tool=$(pgrep -P "$tracer")
    [[ -n $tool ]] && kill -9 "$tool"
    # strace would sit out its delay before it saw the death.
    kill -9 "$tracer"
    wait "$tracer" 2>/dev/null
    left=$(cd "$dir" && ls -A)
    [[ $left == img.bin ]] || fail "round $round: the killed save left: $(echo $left)"
    [[ $(od -An -tx1 "$dir/img.bin" | tr -d ' \n') == 010203 ]] || fail "round $round: the image changed"
done
"$pcfbus" "${save[@]}" </dev/null >/dev/null 2>"$tmp/err" || fail "the save after the killed ones: $(cat "$tmp/err")"
[[ $(head -c 3 "$dir/img.bin" | od -An -tx1 | tr -d ' \n') == 550203 ]] || fail "the save after the killed ones wrote no image"
[[ $(stat -c %s "$dir/img.bin") == 256 && $(cd "$dir" && ls -A) == img.bin ]] || fail "the image is not alone and whole"

[[ $failures -eq 0 ]] && echo "PASS"
[[ $failures -eq 0 ]]
