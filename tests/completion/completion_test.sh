#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion of the four tools: the candidates (COMPREPLY) that its
# function gives for a command line, in a bash without bash-completion and,
# where that package is installed, in one with it. Given the installed
# completions directory (the install test), each tool has its file there and
# bash-completion's loader finds it in PREFIX/share/bash-completion/completions
# with PREFIX/share among the XDG_DATA_DIRS (as /usr/share and /usr/local/share
# are by default, and ~/.local/share is the user's); given the source file
# (the suite), it is sourced.
# Usage: completion_test.sh BIN_DIR COMPLETIONS_DIR|COMPLETION_FILE
if [ $# -ne 2 ]; then
    echo "usage: $0 BIN_DIR COMPLETIONS_DIR|COMPLETION_FILE" >&2
    exit 2
fi
bin=$(cd "$1" && pwd) || exit 2
source "$(dirname "$0")/../support/script_checks.sh"
tools=(linetest pcftest pcfctl pcfbus)
if [ -d "$2" ]; then
    installed=$(cd "$2" && pwd) || exit 2
    for tool in "${tools[@]}"; do
        [ -f "$installed/$tool" ] && pass || fail "$tool's completion" "no $installed/$tool"
    done
    completion=$installed/pcfbus
else
    installed="" completion=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
fi

# The files a --trace= or -f completes.
mkdir "$tmp/files" && touch "$tmp/files/session.vcd" "$tmp/files/commands.txt"
# pcfbus's own list of its commands, in its refusal of an unknown one:
# "unknown command 'x' (write VALUE, read, ..., i2c-dev N)".
commands=$("$bin/pcfbus" --simulate nonesuch 2>&1 | sed -n "s/.*unknown command 'nonesuch' (\(.*\))/\1/p" |
    tr ',' '\n' | sed 's/^ *\([^ ]*\).*/\1/' | LC_ALL=C sort | paste -sd ' ')
[ -n "$commands" ] && pass || fail "pcfbus's commands" "not found in its refusal of an unknown command"
# The serial ports' names, whatever this machine has (none is opened).
ports=$(ls -d /dev/ttyS* /dev/ttyUSB* /dev/ttyACM* /dev/serial/by-id/* 2>/dev/null | LC_ALL=C sort | paste -sd ' ')

# LINE | WANTED | UNWANTED: the candidates after LINE, sorted and joined by
# blanks, match the pattern WANTED and not UNWANTED. Each is as bash replaces
# its word, which bash ends at = @ and its other word breaks. Patterns
# leave room for options a later version adds (extended: @(A|B) is A or B).
shopt -s extglob
ports_or_files=${ports:-commands.txt session.vcd}
cases=(
    "pcfbus --|--address= --device= --direct *--help --interval= --json --keep-lines --port= *--simulate --trace= --version*|@(* -[!-]*|*--grid*|*--until=*|*--owned=*)"
    "pcfbus --simulate |$commands|"
    "pcfbus --ft|--ftdi --ftdi-ttl --ftdi=|"
    "pcfbus --ftdi |$commands|"
    "pcfbus --sim-f|--sim-fault=|"
    "pcfbus -|--address= *--version* -V -f -h|"
    "pcfbus --device=|$ports_or_files|"
    "pcfbus --trace=$tmp/files/s|$tmp/files/session.vcd|"
    "pcfbus --simulate -f $tmp/files/c|$tmp/files/commands.txt|"
    "pcfbus -f $tmp/files/commands.txt |$commands|"
    "pcfbus --simulate scan |all $commands|"
    "pcfbus --simulate scan --|--grid|"
    "pcfbus --simulate watch --|--count= --timeout= --until=|"
    "pcfbus --simulate settle a|auto|"
    "pcfbus --simulate write 0xff r|read recover|"
    "pcfbus --simulate transfer w1@||"
    "pcfbus --simulate transfer w1@0x48 0 r2 w|wait watch write|"
    "pcfbus --address=||"
    "pcftest --|--address= --device= --direct *--help --settle= --sim-absent --sim-address= --sim-cts-delay= --sim-fault= --sim-inputs= --simulate --trace= --version*|*--json*"
    "pcfctl --sim-i|--sim-inputs=|"
    "linetest |--device= --direct *--help --simulate --trace= --version* -V -h|*--address*"
)

# The shell's part: sources or loads the completion, then prints each line's
# candidates. bash-completion is asked to load it as it does at a first TAB.
# shellcheck disable=SC2016
driver='
PATH=$1:$PATH
cd "$5" || exit
if [ -n "$3" ]; then
    source /usr/share/bash-completion/bash_completion
    if [ -n "$4" ]; then
        BASH_COMPLETION_USER_DIR=$5/none XDG_DATA_DIRS=${4%/bash-completion/completions}
        __load_completion pcfbus || echo "bash-completion found no completion for pcfbus"
    fi
fi
[ -z "$4" ] && source "$2"
for tool in linetest pcftest pcfctl pcfbus; do
    complete -p "$tool" 2>/dev/null | grep -q -- "-F _pcfbench $tool\$" || echo "no completion function for $tool"
done
while IFS= read -r COMP_LINE; do
    COMP_POINT=${#COMP_LINE} COMPREPLY=()
    read -ra COMP_WORDS <<<"$COMP_LINE"
    _pcfbench "${COMP_WORDS[0]}"
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd " "
done'
# check_cases SHELL WITH [WRAPPER...]: the cases (the array "cases") in one
# shell, with bash-completion when WITH is set, run under WRAPPER.
check_cases() {
    local shell=$1 with=$2 row line got wanted unwanted i=0
    for row in "${cases[@]}"; do echo "${row%%|*}"; done |
        "${@:3}" bash --norc --noprofile -c "$driver" driver "$bin" "$completion" "$with" "${with:+$installed}" \
            "$tmp/files" >"$tmp/got" 2>"$tmp/err"
    silent "$shell: errors" "$tmp/err"
    grep -v '^no completion\|^bash-completion found' "$tmp/got" >"$tmp/candidates"
    grep '^no completion\|^bash-completion found' "$tmp/got" >"$tmp/unregistered"
    silent "$shell: each tool's completion" "$tmp/unregistered"
    while IFS= read -r got; do
        IFS='|' read -r line wanted unwanted <<<"${cases[i]}"
        i=$((i + 1))
        # shellcheck disable=SC2053
        [[ $got == $wanted && ( -z $unwanted || $got != $unwanted ) ]] && pass ||
            fail "$shell: '$line'" "candidates '$got', wanted '$wanted'${unwanted:+ and not '$unwanted'}"
    done <"$tmp/candidates"
    [ "$i" -eq "${#cases[@]}" ] && pass || fail "$shell" "answered $i of ${#cases[@]} lines"
}
check_cases "without bash-completion" ""
[ -f /usr/share/bash-completion/bash_completion ] && check_cases "with bash-completion" 1

# --ftdi= offers the FTDI adapters' serial numbers, as the kernel lists them
# in sysfs: here umockdev's, with an FTDI adapter and a Prolific one.
if command -v umockdev-run >/dev/null; then
    cat >"$tmp/usb.umockdev" <<'EOF'
P: /devices/pci0000:00/0000:00:14.0/usb1/1-3
E: SUBSYSTEM=usb
E: DEVTYPE=usb_device
A: idVendor=0403
A: idProduct=6001
A: serial=A50285BI

P: /devices/pci0000:00/0000:00:14.0/usb1/1-4
E: SUBSYSTEM=usb
E: DEVTYPE=usb_device
A: idVendor=067b
A: idProduct=2303
A: serial=PL2303SER

EOF
    cases=("pcfbus --ftdi=|*A50285BI*|*PL2303SER*" "pcfbus --ftdi=A5|A50285BI|")
    check_cases "FTDI adapters" "" umockdev-run -d "$tmp/usb.umockdev" --
else
    echo "umockdev-run is not installed (umockdev): --ftdi='s serial numbers not checked"
fi

checks_done
