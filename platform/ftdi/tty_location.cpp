// SPDX-License-Identifier: MIT
// A tty's USB device through sysfs: /sys/dev/char/MAJOR:MINOR leads to the
// tty's device, whose ancestors are its USB interface and the USB device
// (the one with busnum and devnum).
#include "platform/ftdi/tty_location.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

#include "base/named_file.h"

namespace platform::ftdi {

namespace {

// a/b/../c as a/c: the links of /dev lead up and down plain directories.
std::string Normal(const std::string& path) {
    std::vector<std::string> parts;
    size_t from = 0;
    while (from <= path.size()) {
        const size_t slash = path.find('/', from);
        const std::string part = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string::npos) break;
        from = slash + 1;
    }
    std::string normal = path.starts_with('/') ? "" : ".";
    for (const std::string& part : parts) normal += "/" + part;
    return normal.empty() ? "/" : normal;
}

// The node a path of links ends at (base/named_file.h), in a normal form.
std::string Followed(const std::string& node) { return Normal(FollowLinks(node)); }

std::optional<std::string> Attribute(const std::string& dir, const char* name) {
    std::ifstream in(dir + "/" + name);
    std::string value;
    if (!in || !std::getline(in, value)) return std::nullopt;
    return value;
}

std::optional<long> Number(const std::optional<std::string>& text, int base) {
    if (!text || text->empty()) return std::nullopt;
    char* end = nullptr;
    const long v = std::strtol(text->c_str(), &end, base);
    if (end == text->c_str()) return std::nullopt;
    return v;
}

std::string Parent(const std::string& dir) { return dir.substr(0, dir.rfind('/')); }

// The USB device among the ancestors of a device's sysfs directory, and the
// interface below it on the way.
bool FindUsbDevice(const std::string& device, TtyLocation& where) {
    char resolved[PATH_MAX];
    if (::realpath(device.c_str(), resolved) == nullptr) return false;
    std::string child;
    for (std::string dir = resolved; dir.size() > std::strlen("/sys/devices"); child = dir, dir = Parent(dir)) {
        const auto bus = Number(Attribute(dir, "busnum"), 10);
        const auto address = Number(Attribute(dir, "devnum"), 10);
        if (!bus || !address) continue;
        where.bus = static_cast<int>(*bus);
        where.address = static_cast<int>(*address);
        where.interface = static_cast<int>(Number(Attribute(child, "bInterfaceNumber"), 16).value_or(0));
        where.vendor = static_cast<uint16_t>(Number(Attribute(dir, "idVendor"), 16).value_or(0));
        return true;
    }
    return false;
}

}  // namespace

std::variant<TtyLocation, std::string> LocateTty(const std::string& path) {
    TtyLocation where;
    where.node = Followed(path);
    struct stat st {};
    if (::stat(where.node.c_str(), &st) != 0) {
        const int err = errno;
        std::string why = path + ": " + std::strerror(err);
        // A tty goes with its serial driver: another program may have the adapter in bit-bang mode.
        if (err == ENOENT)
            why += " (is the adapter plugged in? see /dev/serial/by-id; while a program has it in bit-bang mode "
                   "its tty is gone)";
        return why;
    }
    if (!S_ISCHR(st.st_mode)) return path + ": not a character device, so not an adapter's tty";
    const std::string byNumber =
        "/sys/dev/char/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    struct stat known {};
    if (::stat(byNumber.c_str(), &known) != 0)
        return path + ": no device " + byNumber.substr(14) + " in /sys: not an adapter's tty";
    if (!FindUsbDevice(byNumber, where)) return path + ": not the tty of a USB adapter";
    return where;
}

std::string TtyOfInterface(int bus, int address, int interface) {
    DIR* ttys = ::opendir("/sys/class/tty");
    if (ttys == nullptr) return "";
    std::string found;
    while (const dirent* entry = ::readdir(ttys)) {
        const std::string name = entry->d_name;
        // The USB serial drivers name their ttys so.
        if (!name.starts_with("ttyUSB")) continue;
        TtyLocation where;
        if (FindUsbDevice("/sys/class/tty/" + name, where) && where.bus == bus && where.address == address &&
            where.interface == interface) {
            found = "/dev/" + name;
            break;
        }
    }
    ::closedir(ttys);
    return found;
}

}  // namespace platform::ftdi
