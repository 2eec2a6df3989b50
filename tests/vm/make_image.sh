#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Prepares the virtual PC of the direct-access tests in OUT: a Debian cloud
# kernel, fetched and unpacked once into OUT/kernel and kept there (never
# installed), and OUT/initramfs.cpio with busybox, the given built tools,
# the libraries they load, a terminfo entry and INIT as /init. Where no
# such guest can be had (not an x86_64 machine, QEMU missing, the kernel
# package not to be fetched) it says why, leaves the reason in
# OUT/skipped for the cases and exits 77.
# Usage: make_image.sh OUT INIT TOOL...
set -euo pipefail
out=$1 init=$2
shift 2
mkdir -p "$out"
rm -rf "$out/initramfs.cpio" "$out/skipped" "$out/root"

skip() {
    echo "$1" >"$out/skipped"
    echo "skipped: $1"
    exit 77
}

machine=$(uname -m)
[ "$machine" = x86_64 ] ||
    skip "the guest is an x86_64 PC running this build's tools, and this machine is $machine"
command -v qemu-system-x86_64 >/dev/null || skip "qemu-system-x86_64 is not installed (package qemu-system-x86)"
busybox=$(command -v busybox) || skip "busybox is not installed (package busybox-static)"
command -v cpio >/dev/null || skip "cpio is not installed (package cpio)"

# The kernel package that linux-image-cloud-amd64 points to today; kept
# once unpacked, so later runs need neither package lists nor network.
kernel_package() { apt-cache depends linux-image-cloud-amd64 2>/dev/null | awk '$1 == "Depends:" { print $2; exit }'; }
download() { [ -n "$1" ] && (cd "$fetch" && apt-get download -q "$1" >download.log 2>&1); }
fetch_kernel() {
    local pkg
    pkg=$(kernel_package)
    if ! download "$pkg" && [ "$(id -u)" -eq 0 ]; then
        # No package lists yet, or older ones than the archive: fetch them once.
        apt-get update -qq >/dev/null 2>&1 || true
        pkg=$(kernel_package)
        download "$pkg" || true
    fi
    [ -n "$pkg" ] || skip "cannot fetch the kernel: apt knows no package linux-image-cloud-amd64"
    local debs=("$fetch"/*.deb)
    [ -f "${debs[0]}" ] ||
        skip "cannot fetch the kernel package $pkg: $(grep -m1 '^E:' "$fetch/download.log" || tail -n1 "$fetch/download.log")"
    dpkg-deb -x "${debs[0]}" "$fetch/unpacked"
    local images=("$fetch"/unpacked/boot/vmlinuz-*)
    [ -f "${images[0]}" ] || skip "the kernel package $pkg holds no boot/vmlinuz"
    mkdir -p "$out/kernel"
    echo "$pkg" >"$out/kernel/package"
    mv "${images[0]}" "$out/kernel/vmlinuz"
}
fetch="$out/fetch"
trap 'rm -rf "$fetch"' EXIT
if [ ! -s "$out/kernel/vmlinuz" ]; then
    rm -rf "$fetch"
    mkdir -p "$fetch"
    fetch_kernel
fi

root="$out/root"
mkdir -p "$root"/{bin,dev,proc,tmp,etc}
cp "$busybox" "$root/bin/busybox"
for applet in $("$busybox" --list); do
    [ "$applet" = busybox ] || ln -s busybox "$root/bin/$applet"
done
for tool in "$@"; do cp "$tool" "$root/bin/"; done
# The libraries each program loads, at the paths its loader looks in (a
# static busybox has none: ldd then fails).
for program in "$busybox" "$@"; do
    { ldd "$program" 2>/dev/null || true; } | awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }' |
        while read -r lib; do cp -L --parents "$lib" "$root"; done
done
for dir in /etc/terminfo /lib/terminfo /usr/share/terminfo; do
    if [ -e "$dir/x/xterm" ]; then cp -L --parents "$dir/x/xterm" "$root"; break; fi
done
printf 'root:x:0:0::/:/bin/sh\nnobody:x:65534:65534::/:/bin/sh\n' >"$root/etc/passwd"
printf 'root:x:0:\nnogroup:x:65534:\n' >"$root/etc/group"
cp "$init" "$root/init"
chmod 755 "$root/init"
(cd "$root" && find . | cpio -o -H newc -R 0:0 --quiet) >"$out/initramfs.cpio.new"
mv "$out/initramfs.cpio.new" "$out/initramfs.cpio"
rm -rf "$root"
echo "guest: $(cat "$out/kernel/package"), initramfs of $(du -h "$out/initramfs.cpio" | cut -f1) with $(for t in "$@"; do basename "$t"; done | tr '\n' ' ')"
