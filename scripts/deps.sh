# SPDX-License-Identifier: MIT
# Installs the Debian packages named in "$@" that are missing: as root with
# apt-get, otherwise it prints the command to run and fails. A first
# argument --no-install-recommends goes to apt-get.
# Sourced by start.sh and test.sh.
ensure_packages() {
    local missing=() options=()
    local p
    if [ "${1:-}" = --no-install-recommends ]; then
        options+=("$1")
        shift
    fi
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}" >&2
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq >/dev/null && apt-get install -y -qq "${options[@]}" "${missing[@]}" >/dev/null || {
            echo "apt-get install failed for: ${missing[*]}" >&2
            return 1
        }
    else
        echo "Missing packages. Run as root:" >&2
        echo "  apt-get install -y ${options[*]}${options[*]:+ }${missing[*]}" >&2
        return 1
    fi
}

BUILD_PACKAGES=(g++ cmake make pkg-config libncurses-dev nlohmann-json3-dev)
# pcfbus i2c-dev: the node through CUSE.
BUILD_PACKAGES+=(libfuse3-dev)
# FTDI adapters in bit-bang mode (--ftdi): libftdi1 finds and sets them up, libusb carries the streams.
BUILD_PACKAGES+=(libftdi1-dev libusb-1.0-0-dev)
# The Python module, for Debian's own python3.
BUILD_PACKAGES+=(python3-dev pybind11-dev)
TEST_PACKAGES=(googletest libgtest-dev libbenchmark-dev tmux umockdev libumockdev-dev sigrok-cli groff man-db dpkg-dev file lintian python3)
# The Python module's tests; smbus2 for the interface it follows.
TEST_PACKAGES+=(python3-pytest python3-smbus2)
# The command-line I2C tools, whose output pcfbus's register and scan commands are held against.
TEST_PACKAGES+=(i2c-tools)
# strace, to hold a run in its EEPROM save while the test kills it.
TEST_PACKAGES+=(strace)
# hardening-check, for the install test's look at the built binaries.
TEST_PACKAGES+=(devscripts)
# GTKWave on a virtual X display, to open a trace with its save file.
TEST_PACKAGES+=(gtkwave xvfb xauth)
# bash-completion, to load the tools' completion as an interactive shell does.
TEST_PACKAGES+=(bash-completion)
# The fuzz targets: clang and the libFuzzer/sanitizer runtime of the installed clang.
FUZZ_PACKAGES=(clang libclang-rt-dev)
# The virtual PC of the direct-access tests; without recommends, which would
# bring QEMU's graphical front ends. Its kernel is fetched by the tests'
# set-up, never installed.
VM_PACKAGES=(qemu-system-x86 busybox-static cpio)
# The FTDI adapter's model on the USB guest's port: the usbredir protocol.
VM_PACKAGES+=(libusbredirparser-dev)
