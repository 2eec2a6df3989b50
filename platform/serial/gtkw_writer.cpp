// SPDX-License-Identifier: MIT
// The save file's format as GTKWave 3.3 writes and reads it: the dump it
// views, the window, then one line per trace, each preceded by its flags
// where they change. The file is made under a free name in its directory
// and renamed over the old one once written and synced.
#include "platform/serial/gtkw_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/named_file.h"
#include "base/program_end.h"

namespace platform {

namespace {

// The wires as trace.cpp names them in the dump's scope "port". The port
// lines follow the bus wires they make: RTS drives SCL, DTR drives SDA and
// CTS reads it back, so a CTS that lags DTR shows right below it.
struct Group {
    const char* name;
    const char* wires[4];
};
constexpr Group kGroups[] = {
    {"I2C bus", {"scl", "sda"}},
    {"serial port", {"rts", "dtr", "cts", "txd"}},
};

// Trace flags: a one-bit wire shown in binary, right-justified, as GTKWave
// adds one; a group's opening and closing rows (blank rows with its name).
constexpr const char* kWireFlags = "@28";
constexpr const char* kGroupBegins = "@800200";
constexpr const char* kGroupEnds = "@1000200";

// The window of [size] below shows this much of a trace at zoom 0, twice
// as much at each step down (measured with GTKWave 3.3.118: a zoom of -20
// shows 0..3009413 us).
constexpr unsigned kWidth = 1000, kHeight = 600;
constexpr double kUsAtZoom0 = 2.87;
// The closing timestamp ends the dump: a little room after it.
constexpr double kRoom = 1.05;

std::string Directory(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// GTKWave finds the dump by this name, or where it lies from the save file
// as it lay from [savefile] when both were moved together.
std::string Absolute(const std::string& path, const std::string& existing) {
    char* real = ::realpath(existing.c_str(), nullptr);
    if (real == nullptr) return path;
    std::string name = real;
    std::free(real);
    if (existing != path) name += "/" + BaseName(path);
    return name.find('\n') == std::string::npos ? name : path;
}

std::string Contents(const std::string& dump, const std::string& save, uint64_t endUs) {
    const double zoom = std::log2(kUsAtZoom0 / (static_cast<double>(endUs > 0 ? endUs : 1) * kRoom));
    char window[64];
    std::snprintf(window, sizeof window, "*%.6f -1\n", zoom);
    std::string text = "[*] GTKWave's view of the trace beside it: gtkwave " + BaseName(save) + "\n";
    text += "[*] cts is the level read at each read of CTS: it changes only there, after SDA.\n";
    text += "[dumpfile] \"" + dump + "\"\n";
    text += "[savefile] \"" + save + "\"\n";
    text += "[timestart] 0\n";
    text += "[size] " + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n";
    text += window;
    for (const Group& group : kGroups) {
        text += std::string(kGroupBegins) + "\n-" + group.name + "\n" + kWireFlags + "\n";
        for (const char* wire : group.wires)
            if (wire != nullptr) text += std::string("port.") + wire + "\n";
        text += std::string(kGroupEnds) + "\n-" + group.name + "\n";
    }
    return text;
}

// A name in the directory that no file has: ".NAME.XXXXXXXX".
std::string FreeName(const std::string& directory, const std::string& base) {
    unsigned char random[8];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
        for (unsigned char& r : random) r = static_cast<unsigned char>(std::rand());
    std::string name = directory + "/." + base + ".";
    for (unsigned char r : random) name += "abcdefghijklmnopqrstuvwxyz0123456789"[r % 36];
    return name;
}

// The new file under a free name, written, synced and renamed over the
// target; 0, or the errno of the step that failed, with nothing left.
int Replace(const std::string& target, const std::string& text) {
    const std::string directory = Directory(target);
    std::string name;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        name = FreeName(directory, BaseName(target));
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return errno;
    }
    if (fd < 0) return EEXIST;
    int err = 0;
    for (size_t done = 0; err == 0 && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) err = n < 0 ? errno : ENOSPC;
        else done += static_cast<size_t>(n);
    }
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
    if (err == 0 && ::rename(name.c_str(), target.c_str()) != 0) err = errno;
    if (err != 0) ::unlink(name.c_str());
    return err;
}

}  // namespace

std::string GtkwSaveFileFor(const std::string& trace) {
    constexpr std::string_view kSuffix = ".vcd";
    if (!trace.ends_with(kSuffix) || trace.find('\n') != std::string::npos) return "";
    return trace.substr(0, trace.size() - kSuffix.size()) + ".gtkw";
}

void WriteGtkwSaveFile(const std::string& path, const std::string& trace, uint64_t endUs) {
    const std::string target = FollowLinks(path);
    const std::string text = Contents(Absolute(trace, trace), Absolute(target, Directory(target)), endUs);
    // The signals that end a tool wait, so that no run leaves the file
    // under its free name (but one killed outright).
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    const int err = Replace(target, text);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (err != 0) throw TraceFailure("cannot write the GTKWave save file " + path + ": " + std::strerror(err));
}

}  // namespace platform
