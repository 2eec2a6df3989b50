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
# once unpacked, so later runs need no package lists nor network.
fetch_kernel() {
    local meta=linux-image-cloud-amd64 pkg tmp
    pkg=$(apt-cache depends "$meta" 2>/dev/null | awk '$1 == "Depends:" { print $2; exit }')
    if [ -z "$pkg" ] && [ "$(id -u)" -eq 0 ]; then
        apt-get update -qq >/dev/null 2>&1 || true
        pkg=$(apt-cache depends "$meta" 2>/dev/null | awk '$1 == "Depends:" { print $2; exit }')
    fi
    [ -n "$pkg" ] || skip "cannot fetch the kernel: apt knows no package $meta"
    tmp=$(mktemp -d "$out/fetch.XXXXXX")
    # A package list older than the archive names a file no longer there.
    if ! (cd "$tmp" && apt-get download -q "$pkg" >download.log 2>&1); then
        if [ "$(id -u)" -eq 0 ]; then
            apt-get update -qq >/dev/null 2>&1 || true
            pkg=$(apt-cache depends "$meta" 2>/dev/null | awk '$1 == "Depends:" { print $2; exit }')
        fi
        (cd "$tmp" && apt-get download -q "$pkg" >download.log 2>&1) || {
            local why
            why=$(grep -m1 '^E:' "$tmp/download.log" || tail -n1 "$tmp/download.log")
            rm -rf "$tmp"
            skip "cannot fetch the kernel package $pkg: $why"
        }
    fi
    dpkg-deb -x "$tmp"/*.deb "$tmp/unpacked"
    local image
    image=$(ls "$tmp"/unpacked/boot/vmlinuz-* 2>/dev/null | head -n1)
    [ -n "$image" ] || { rm -rf "$tmp"; skip "the kernel package $pkg holds no boot/vmlinuz"; }
    mkdir -p "$out/kernel"
    mv "$image" "$out/kernel/vmlinuz.new"
    echo "$pkg" >"$out/kernel/package"
    mv "$out/kernel/vmlinuz.new" "$out/kernel/vmlinuz"
    rm -rf "$tmp"
}
[ -s "$out/kernel/vmlinuz" ] || fetch_kernel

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
