#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a user gets: the tree that cmake --install lays down (the tools, their
# manual pages, the documents, the example rig scripts, which it runs, and
# the bash completion, which it asks for candidates) and the Debian package that cpack builds (its
# files, its dependencies, lintian, an install and removal in a scratch dpkg
# database). Both come from a build tree of the test's own, BUILD_DIR/install-test,
# configured as the README's install build: cpack builds the tree it packs,
# and the binaries of BUILD_DIR are in use by the other tests, so they must
# stay as they are. Besides that tree, nothing outside a temporary directory
# is changed.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
if [ $# -ne 2 ]; then
    echo "usage: $0 BUILD_DIR SOURCE_DIR" >&2
    exit 2
fi
main=$(cd "$1" && pwd) || exit 2
src=$(cd "$2" && pwd) || exit 2

for cmd in cmake cpack dpkg dpkg-deb dpkg-shlibdeps file gzip groff man; do
    if ! command -v "$cmd" >/dev/null; then
        echo "SKIP: $cmd is not installed"
        exit 77
    fi
done
source "$src/tests/support/script_checks.sh"

# The binaries of the main tree, to see that nothing here rebuilt them.
binaries() { find "$main" -maxdepth 1 -type f -perm -u+x -printf '%f inode %i modified %T@\n' | sort; }
binaries >"$tmp/binaries-before"

build=$main/install-test
if ! { cmake -S "$src" -B "$build" -DBUILD_TESTING=OFF &&
        cmake --build "$build" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-2}"; } >"$tmp/build.log" 2>&1; then
    fail "the install build" "$(tail -20 "$tmp/build.log")"
    checks_done
fi

version=$(sed -n 's/^project(pcfbench VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
tools=(linetest pcftest pcfctl)
[ -x "$build/pcfbus" ] && tools+=(pcfbus)
# The Python module, when this build made it; for Debian's own python3.
python_module=""
compgen -G "$build/python/pcfbench/_core.*.so" >/dev/null && python_module=lib/python3/dist-packages/pcfbench

[ -n "$version" ] || { fail "version" "no project() version in $src/CMakeLists.txt"; version=unknown; }

# --- cmake --install -------------------------------------------------------
prefix=$tmp/prefix
if ! cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1; then
    fail "cmake --install" "$(tail -5 "$tmp/install.log")"
fi
doc=$prefix/share/doc/pcfbench

for tool in "${tools[@]}"; do
    bin=$prefix/bin/$tool
    if [ ! -x "$bin" ]; then
        fail "$tool installed" "no executable $bin"
        continue
    fi
    out=$("$bin" --version 2>&1 </dev/null)
    [ "$out" = "$tool $version" ] && pass || fail "$tool --version" "printed '$out', wanted '$tool $version'"

    page=$prefix/share/man/man1/$tool.1.gz
    if [ ! -f "$page" ]; then
        fail "$tool manual page" "no $page"
        continue
    fi
    check "$tool manual page is gzip" gzip -t "$page"
    # gzip -n: no name and no time stamp, so the package builds the same twice.
    mtime=$(od -An -tu4 -j4 -N4 "$page" | tr -d ' ')
    [ "$mtime" = 0 ] && pass || fail "$tool manual page" "gzip header carries a time stamp ($mtime): compress with gzip -9n"

    gzip -dc "$page" >"$tmp/$tool.1"
    MANWIDTH=80 man --warnings -l "$page" >"$tmp/man.out" 2>"$tmp/man.err"
    silent "$tool: man -l warnings" "$tmp/man.err"
    grep -q "^NAME" "$tmp/man.out" && pass || fail "$tool: man -l" "rendered no NAME section"
    groff -ww -man -Tutf8 "$tmp/$tool.1" >/dev/null 2>"$tmp/groff.err"
    silent "$tool: groff -ww warnings" "$tmp/groff.err"

    th=$(grep -m1 '^\.TH' "$tmp/$tool.1")
    case "$th" in *"pcfbench $version"*) pass ;; *) fail "$tool manual page version" "'$th' does not name pcfbench $version" ;; esac
    missing=""
    for section in NAME SYNOPSIS DESCRIPTION KEYS OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES WIRING "SEE ALSO"; do
        grep -q "^\.SH \"\?$section\"\?\$" "$tmp/$tool.1" || missing+=" '$section'"
    done
    [ -z "$missing" ] && pass || fail "$tool manual page" "has no section$missing"
    # Every option the tool's --help names has its entry in the page.
    groff -man -Tascii -P-cbou "$tmp/$tool.1" 2>/dev/null >"$tmp/$tool.txt"
    missing=""
    for opt in $("$bin" --help 2>/dev/null | grep -o -- '--[a-z][a-z-]*' | sort -u); do
        grep -q -- "$opt" "$tmp/$tool.txt" || missing+=" $opt"
    done
    [ -z "$missing" ] && pass || fail "$tool manual page" "does not document$missing"
done

for f in README.md LICENSE CHANGELOG.md copyright changelog.gz; do
    [ -s "$doc/$f" ] && pass || fail "documents" "no $doc/$f"
done
grep -q "^## $version " "$doc/CHANGELOG.md" 2>/dev/null && pass ||
    fail "CHANGELOG.md" "has no section for $version"
gzip -dc "$doc/changelog.gz" 2>/dev/null | head -1 >"$tmp/deb-changelog-top"
grep -q "^pcfbench ($version) " "$tmp/deb-changelog-top" && pass ||
    fail "changelog.gz" "starts with '$(cat "$tmp/deb-changelog-top")', not version $version"
grep -q "^License: Expat" "$doc/copyright" 2>/dev/null && grep -q "Permission is hereby granted" "$doc/copyright" && pass ||
    fail "copyright" "not a machine-readable copyright file with the licence text"

# Nothing but the tools, their pages and the documents: no libraries, test
# programs or headers.
rule=lib/udev/rules.d/60-pcfbench-ftdi.rules
[ -s "$prefix/$rule" ] && pass || fail "udev rule" "no $prefix/$rule"
stray=$(cd "$prefix" 2>/dev/null && find . -type f | grep -v -e '^\./share/man/man1/[a-z]*\.1\.gz$' -e '^\./share/doc/pcfbench/' \
    -e '^\./lib/udev/rules\.d/60-pcfbench-i2c-dev\.rules$' \
    -e "^\./$rule\$" \
    ${python_module:+-e "^\./$python_module/[a-z_]*\(\.py\|\.pyi\|\.cpython-[0-9]*-.*\.so\|\.typed\)\$"} |
    grep -v -x -F "$(printf './bin/%s\n' "${tools[@]}"; printf './share/bash-completion/completions/%s\n' "${tools[@]}")")
[ -z "$stray" ] && pass || fail "installed tree" "unexpected files: $(echo $stray)"
if [ -n "$python_module" ]; then
    check "import pcfbench from the installed tree" env PYTHONPATH="$prefix/lib/python3/dist-packages" \
        /usr/bin/python3 -B -c 'import pcfbench'
fi

# The example rig scripts and the bash completion, run as installed: the
# examples with the installed pcfbus and module, the completion as
# bash-completion loads it from beside the tools.
examples=(serve_rig.sh board_test.sh ${python_module:+fixture_rig.py})
for example in "${examples[@]}"; do
    [ -x "$doc/examples/$example" ] && pass || fail "examples" "no executable $doc/examples/$example"
done
[ -s "$doc/examples/README.md" ] && pass || fail "examples" "no $doc/examples/README.md"
check "the examples from the installed tree" bash "$src/tests/examples/examples_test.sh" "$doc/examples" "$prefix/bin" \
    ${python_module:+"$prefix/lib/python3/dist-packages"}
check "the completion from the installed tree" bash "$src/tests/completion/completion_test.sh" "$prefix/bin" \
    "$prefix/share/bash-completion/completions"

# --- the Debian package ----------------------------------------------------
if ! (cd "$build" && cpack -G DEB -B "$tmp/deb") >"$tmp/cpack.log" 2>&1; then
    fail "cpack -G DEB" "$(tail -5 "$tmp/cpack.log")"
    checks_done
fi
debs=("$tmp"/deb/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    fail "cpack -G DEB" "wanted one .deb in $tmp/deb, found: ${debs[*]}"
    checks_done
fi
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "pcfbench_${version}_$arch.deb" ] && pass || fail "package file name" "$(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = pcfbench ] && pass || fail "Package" "$(field Package)"
[ "$(field Version)" = "$version" ] && pass || fail "Version" "$(field Version), wanted $version"
[ "$(field Section)" = electronics ] && pass || fail "Section" "$(field Section)"
case "$(field Maintainer)" in *?"<"*@*">") pass ;; *) fail "Maintainer" "'$(field Maintainer)' is no name and address" ;; esac
[ -n "$(field Description)" ] && pass || fail "Description" "empty"
for tool in "${tools[@]}" ${python_module:+"Python module pcfbench"} example completion; do
    field Description | grep -qi "$tool" && pass || fail "Description" "does not name $tool"
done
depends=$(field Depends)
for lib in 'libc6' 'lib\(ncurses\|tinfo\)[0-9]' 'libfuse3-[0-9]' 'libftdi1-[0-9]'; do
    echo "$depends" | grep -q "\(^\|, \)$lib" && pass || fail "Depends" "'$depends' lacks $lib"
done
if [ -n "$python_module" ]; then
    # The module's ABI is one version's of /usr/bin/python3.
    abi=$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')
    interpreter=python3  # its Debian package, as the dependency names it
    for bound in "$interpreter (>= $abi)" "$interpreter (<< ${abi%.*}.$((${abi#*.} + 1)))"; do
        case ", $depends," in *", $bound,"*) pass ;; *) fail "Depends" "'$depends' lacks $bound" ;; esac
    done
fi

dpkg-deb -c "$deb" >"$tmp/contents"
awk '$2 != "root/root" { print }' "$tmp/contents" >"$tmp/not-root"
silent "package files owned by root" "$tmp/not-root"
for tool in "${tools[@]}"; do
    grep -q "^-rwxr-xr-x .* \./usr/bin/$tool\$" "$tmp/contents" && pass || fail "package" "no executable usr/bin/$tool"
    grep -q " \./usr/share/man/man1/$tool\.1\.gz\$" "$tmp/contents" && pass || fail "package" "no usr/share/man/man1/$tool.1.gz"
done
grep -E ' \./usr/share/man/.*\.[0-9]$' "$tmp/contents" >"$tmp/plain-pages"
silent "package manual pages all gzipped" "$tmp/plain-pages"
for f in copyright changelog.gz examples/pcfbus-i2c@.service examples/README.md; do
    grep -q " \./usr/share/doc/pcfbench/$f\$" "$tmp/contents" && pass || fail "package" "no usr/share/doc/pcfbench/$f"
done
for example in "${examples[@]}"; do
    grep -q "^-rwxr-xr-x .* \./usr/share/doc/pcfbench/examples/$example\$" "$tmp/contents" && pass ||
        fail "package" "no executable usr/share/doc/pcfbench/examples/$example"
done
for tool in "${tools[@]}"; do
    grep -q "^-rw-r--r-- .* \./usr/share/bash-completion/completions/$tool\$" "$tmp/contents" && pass ||
        fail "package" "no usr/share/bash-completion/completions/$tool"
done
grep -q " \./usr/lib/udev/rules\.d/60-pcfbench-i2c-dev\.rules\$" "$tmp/contents" && pass ||
    fail "package" "no usr/lib/udev/rules.d/60-pcfbench-i2c-dev.rules"
[ "$(field Recommends)" = i2c-tools ] && pass || fail "Recommends" "'$(field Recommends)', wanted i2c-tools (its i2c group)"
grep -q " \./usr/$rule\$" "$tmp/contents" && pass || fail "package" "no usr/$rule"
dpkg-deb -x "$deb" "$tmp/unpacked"
for tool in "${tools[@]}"; do
    info=$(file -b "$tmp/unpacked/usr/bin/$tool" 2>&1)
    case "$info" in *", stripped"*) pass ;; *) fail "package $tool stripped" "$info" ;; esac
done

# --- hardening --------------------------------------------------------------
# The installed and the packaged tools are hardened as Debian's own binaries
# (dpkg-buildflags): PIE, stack protector, fortified calls, read-only
# relocations bound at start (control-flow protection is not among what
# dpkg-buildflags gives). hardening-check comes with devscripts. Only the
# release builds are hardened: not a sanitizer, fuzz or Debug build tree.
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt" 2>/dev/null; }
is_true() { case "$1" in ON | on | TRUE | true | YES | yes | Y | 1) return 0 ;; *) return 1 ;; esac; }
is_false() { case "$1" in OFF | off | FALSE | false | NO | no | N | 0) return 0 ;; *) return 1 ;; esac; }
if is_false "$(cached PCFBENCH_HARDEN)" || is_true "$(cached PCFBENCH_SANITIZE)" || is_true "$(cached PCFBENCH_FUZZ)" ||
    ! [[ $(cached CMAKE_BUILD_TYPE) =~ ^(|RelWithDebInfo|Release)$ ]]; then  # none given: RelWithDebInfo
    echo "$build is no hardened release build: the binaries' hardening is not checked"
elif command -v hardening-check >/dev/null; then
    for tool in "${tools[@]}"; do
        for bin in "$prefix/bin/$tool" "$tmp/unpacked/usr/bin/$tool"; do
            check "$tool hardened (${bin#"$tmp"/})" hardening-check --nocfprotection "$bin"
        done
    done
else
    echo "hardening-check is not installed (package devscripts): the binaries' hardening is not checked"
fi

# Install and remove in a scratch dpkg database: all of the package's files
# arrive, and removing it leaves none of them behind.
root=$tmp/root
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
: >"$root/var/lib/dpkg/status"
dpkgr=(dpkg --root="$root" --force-not-root --force-depends --log=/dev/null)
if "${dpkgr[@]}" -i "$deb" >"$tmp/dpkg.log" 2>&1; then
    pass
    [ -x "$root/usr/bin/pcftest" ] && pass || fail "dpkg -i" "no usr/bin/pcftest in the scratch root"
    if [ -n "$python_module" ]; then
        # Where /usr/bin/python3 finds it once installed (-B: no byte code left behind).
        check "import pcfbench from the package" env PYTHONPATH="$root/usr/lib/python3/dist-packages" \
            /usr/bin/python3 -B -c 'import pcfbench; pcfbench.Fixture(simulate=True).close()'
    fi
    check "the examples from the package" bash "$src/tests/examples/examples_test.sh" \
        "$root/usr/share/doc/pcfbench/examples" "$root/usr/bin" ${python_module:+"$root/usr/lib/python3/dist-packages"}
    check "the completion from the package" bash "$src/tests/completion/completion_test.sh" "$root/usr/bin" \
        "$root/usr/share/bash-completion/completions"
    "${dpkgr[@]}" -r pcfbench >>"$tmp/dpkg.log" 2>&1 && pass || fail "dpkg -r" "$(tail -5 "$tmp/dpkg.log")"
    left=$(cd "$root" && find . -mindepth 1 ! -path ./var ! -path ./var/lib ! -path './var/lib/dpkg*' | sort)
    [ -z "$left" ] && pass || fail "dpkg -r" "left behind: $(echo $left)"
    status=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' pcfbench 2>/dev/null)
    [ -z "$status" ] && pass || fail "dpkg -r" "package state after removal: $status"
else
    fail "dpkg -i" "$(tail -5 "$tmp/dpkg.log")"
fi

if command -v lintian >/dev/null; then
    lintian --no-tag-display-limit "$deb" >"$tmp/lintian" 2>&1
    grep -E '^[EW]: ' "$tmp/lintian" | sed 's/^/  lintian: /'
    grep '^E: ' "$tmp/lintian" >"$tmp/lintian-errors"
    silent "lintian errors" "$tmp/lintian-errors"
else
    echo "lintian is not installed: package not linted"
fi

binaries | diff "$tmp/binaries-before" - >"$tmp/binaries-changed"
silent "the main tree's binaries untouched" "$tmp/binaries-changed"

checks_done
