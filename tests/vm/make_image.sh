#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Prepares the virtual PC of the direct-access and i2c-dev tests in OUT: a
# Debian cloud kernel and its fuse and cuse modules, fetched and unpacked
# once into OUT/kernel and kept there (never installed), and
# OUT/initramfs.cpio with busybox, the given built tools, the libraries they
# load, a terminfo entry and INIT as /init. For the i2c-dev tests it adds
# Debian's own I2C tools, Python 3 and smbus2, their packages fetched once
# into OUT/packages, unpacked as they are (busybox's i2c applets left out,
# so nothing shadows them), and with --python DIR the built pcfbench module.
# Where no such guest can be had (not an x86_64 machine, QEMU missing, the
# kernel package not to be fetched) it says why, leaves the reason in
# OUT/skipped for the cases and exits 77; where only the packages cannot be
# had, the reason goes to OUT/i2c-dev-skipped for the i2c-dev cases alone.
# With --usb it prepares the USB guest of the FTDI tests instead: Debian's
# generic kernel (the cloud one has no USB) with its xHCI, usbfs and FTDI
# serial driver modules (OUT/kernel/usb.order lists them in the order they
# load), for a QEMU that has qemu-xhci and usb-redir, and no I2C tools.
# Usage: make_image.sh OUT INIT [--usb] [--python DIR] TOOL...
set -euo pipefail
out=$1 init=$2
shift 2
usb=
if [ "${1:-}" = --usb ]; then
    usb=1
    shift
fi
python_dir=
if [ "${1:-}" = --python ]; then
    python_dir=$2
    shift 2
fi
mkdir -p "$out"
rm -rf "$out/initramfs.cpio" "$out/skipped" "$out/i2c-dev-skipped" "$out/root"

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
kernel_meta=linux-image-cloud-amd64
if [ -n "$usb" ]; then
    kernel_meta=linux-image-amd64
    for device in qemu-xhci usb-redir; do
        qemu-system-x86_64 -device help 2>/dev/null | grep -q "name \"$device\"" ||
            skip "qemu-system-x86_64 has no $device device (its -device help does not list it)"
    done
fi

# The kernel package that the meta package points to today; kept once
# unpacked, so later runs need neither package lists nor network.
kernel_package() { apt-cache depends "$kernel_meta" 2>/dev/null | awk '$1 == "Depends:" { print $2; exit }'; }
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
    [ -n "$pkg" ] || skip "cannot fetch the kernel: apt knows no package $kernel_meta"
    local debs=("$fetch"/*.deb)
    [ -f "${debs[0]}" ] ||
        skip "cannot fetch the kernel package $pkg: $(grep -m1 '^E:' "$fetch/download.log" || tail -n1 "$fetch/download.log")"
    dpkg-deb -x "${debs[0]}" "$fetch/unpacked"
    local images=("$fetch"/unpacked/boot/vmlinuz-*)
    [ -f "${images[0]}" ] || skip "the kernel package $pkg holds no boot/vmlinuz"
    mkdir -p "$out/kernel"
    echo "$pkg" >"$out/kernel/package"
    mv "${images[0]}" "$out/kernel/vmlinuz"
    # CUSE for the i2c-dev node: fuse.ko, then cuse.ko, which depends on it alone.
    local module
    for module in fuse cuse; do
        find "$fetch/unpacked/lib/modules" -name "$module.ko" -exec cp {} "$out/kernel/" \;
    done
    if [ -n "$usb" ]; then
        : >"$out/kernel/usb.order.new"
        add_module xhci-pci
        add_module ftdi_sio
        mv "$out/kernel/usb.order.new" "$out/kernel/usb.order"
    fi
}
# A module of the unpacked kernel into OUT/kernel, after the modules it
# depends on (the depends= of its .modinfo), each named once in usb.order.
add_module() {
    local name=$1 file dep
    grep -qx "$name" "$out/kernel/usb.order.new" && return 0
    file=$(find "$fetch/unpacked/lib/modules" -name "$name.ko" | head -n1)
    [ -n "$file" ] || skip "the kernel package $(cat "$out/kernel/package") has no module $name.ko"
    for dep in $(tr '\0' '\n' <"$file" | sed -n 's/^depends=//p' | tr ',' ' '); do add_module "$dep"; done
    cp "$file" "$out/kernel/"
    echo "$name" >>"$out/kernel/usb.order.new"
}
fetch="$out/fetch"
trap 'rm -rf "$fetch"' EXIT
if [ ! -s "$out/kernel/vmlinuz" ] || [ ! -s "$out/kernel/cuse.ko" ] || { [ -n "$usb" ] && [ ! -s "$out/kernel/usb.order" ]; }; then
    rm -rf "$fetch"
    mkdir -p "$fetch"
    fetch_kernel
fi

# Debian's I2C tools and smbus2 as the archive has them; kept once fetched.
guest_packages=(i2c-tools libi2c0 python3-minimal python3.11-minimal libpython3.11-minimal libpython3.11-stdlib
                python3-smbus2)
fetch_packages() {
    rm -rf "$out/packages.new"
    mkdir -p "$out/packages.new"
    (cd "$out/packages.new" && apt-get download -q "${guest_packages[@]}" >download.log 2>&1) || {
        [ "$(id -u)" -eq 0 ] && apt-get update -qq >/dev/null 2>&1 &&
            (cd "$out/packages.new" && apt-get download -q "${guest_packages[@]}" >download.log 2>&1)
    } || return 1
    rm "$out/packages.new/download.log"
    mv "$out/packages.new" "$out/packages"
}
if [ -z "$usb" ] && [ ! -d "$out/packages" ] && ! fetch_packages; then
    why="cannot fetch ${guest_packages[*]}: $(grep -m1 '^E:' "$out/packages.new/download.log" || echo 'apt-get download failed')"
    echo "$why" >"$out/i2c-dev-skipped"
    echo "i2c-dev cases skipped: $why"
fi

root="$out/root"
mkdir -p "$root"/{bin,dev,proc,sys,tmp,etc,lib/modules}
cp "$busybox" "$root/bin/busybox"
for applet in $("$busybox" --list); do
    case $applet in busybox | i2c*) ;; *) ln -s busybox "$root/bin/$applet" ;; esac
done
for tool in "$@"; do cp "$tool" "$root/bin/"; done
cp "$out"/kernel/*.ko "$root/lib/modules/" 2>/dev/null || true
[ -z "$usb" ] || cp "$out/kernel/usb.order" "$root/lib/modules/"
programs=("$busybox" "$@")
if [ -d "$out/packages" ]; then
    for deb in "$out"/packages/*.deb; do dpkg-deb -x "$deb" "$root"; done
    rm -rf "$root/usr/share/doc" "$root/usr/share/man"
    while IFS= read -r -d '' program; do programs+=("$program"); done < <(
        find "$root/usr/sbin" "$root/usr/bin" "$root/usr/lib" -type f \( -perm -u+x -o -name '*.so*' \) -print0)
fi
if [ -n "$python_dir" ]; then
    cp -r "$python_dir/pcfbench" "$root/usr/lib/python3/dist-packages/"
    while IFS= read -r -d '' program; do programs+=("$program"); done < <(find "$python_dir" -name '*.so' -print0)
fi
# The libraries each program loads, at the paths its loader looks in (a
# static busybox and the scripts have none: ldd then fails), unless the
# packages brought them.
for program in "${programs[@]}"; do
    { LD_LIBRARY_PATH="$root/usr/lib/x86_64-linux-gnu:$root/lib/x86_64-linux-gnu" ldd "$program" 2>/dev/null || true; } |
        awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }' |
        while read -r lib; do
            case $lib in "$root"/*) ;; *) [ -e "$root$lib" ] || cp -L --parents "$lib" "$root" ;; esac
        done
done
for dir in /etc/terminfo /lib/terminfo /usr/share/terminfo; do
    if [ -e "$dir/x/xterm" ]; then cp -L --parents "$dir/x/xterm" "$root"; break; fi
done
printf 'root:x:0:0::/:/bin/sh\nnobody:x:65534:65534::/:/bin/sh\n' >"$root/etc/passwd"
printf 'root:x:0:\ni2c:x:110:\nnogroup:x:65534:\n' >"$root/etc/group"
cp "$init" "$root/init"
chmod 755 "$root/init"
(cd "$root" && find . | cpio -o -H newc -R 0:0 --quiet) >"$out/initramfs.cpio.new"
mv "$out/initramfs.cpio.new" "$out/initramfs.cpio"
rm -rf "$root"
echo "guest: $(cat "$out/kernel/package"), initramfs of $(du -h "$out/initramfs.cpio" | cut -f1) with $(for t in "$@"; do basename "$t"; done | tr '\n' ' ')"
