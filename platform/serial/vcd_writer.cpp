// SPDX-License-Identifier: MIT
// The Value Change Dump file format, as logic-analyser software reads it,
// and the file under it: held back in memory for at most about a second,
// written out in whole lines, every failure reported.
#include "platform/serial/vcd_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/clock.h"
#include "base/program_end.h"

namespace platform {

namespace {
constexpr uint64_t kSyncEveryNs = 1000000000;  // what a kill or a power cut may take
constexpr size_t kMaxHeld = 64 * 1024;          // written out sooner on a busy bus

// One printable character per wire, as the format names them.
char WireId(size_t wire) { return static_cast<char>('!' + wire); }

// write(2) that reports a closed pipe as EPIPE and a file grown past its
// size limit as EFBIG, instead of the process dying of SIGPIPE or SIGXFSZ
// with the terminal still in raw mode and the lines as they were.
ssize_t WriteWithoutSignals(int fd, const char* data, size_t size) {
    sigset_t raised, old, pending;
    sigemptyset(&raised);
    sigaddset(&raised, SIGPIPE);
    sigaddset(&raised, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &raised, &old);
    sigpending(&pending);
    const bool pipeAlreadyPending = sigismember(&pending, SIGPIPE) == 1;
    const bool sizeAlreadyPending = sigismember(&pending, SIGXFSZ) == 1;
    const ssize_t n = ::write(fd, data, size);
    const int err = errno;
    const timespec none{};
    if (n < 0 && err == EPIPE && !pipeAlreadyPending) {
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, SIGPIPE);
        sigtimedwait(&one, nullptr, &none);  // the one this write raised
    }
    if (n < 0 && err == EFBIG && !sizeAlreadyPending) {
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, SIGXFSZ);
        sigtimedwait(&one, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = err;
    return n;
}
}  // namespace

VcdWriter::VcdWriter(const std::string& path, const std::string& comment, const std::vector<std::string>& wires,
                     const std::vector<int>& initialLevels, std::function<void()> onFailure)
    : path_(path), onFailure_(std::move(onFailure)) {
    // Not blocking: open() of a FIFO would wait for its reader where no
    // signal can end the tool. Writes block again, as they do to a file.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd_ < 0 && errno == ENXIO)
        throw TraceFailure("cannot create the trace file " + path +
                           ": a FIFO that no program reads (start its reader first)");
    if (fd_ < 0) throw TraceFailure("cannot create the trace file " + path + ": " + std::strerror(errno));
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int err = errno;
        ::close(std::exchange(fd_, -1));
        throw TraceFailure("cannot create the trace file " + path + ": " + std::strerror(err));
    }
    pending_ = "$comment " + comment + " $end\n$timescale 1 us $end\n$scope module port $end\n";
    for (size_t w = 0; w < wires.size(); ++w)
        pending_ += std::string("$var wire 1 ") + WireId(w) + ' ' + wires[w] + " $end\n";
    pending_ += "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
    for (size_t w = 0; w < wires.size(); ++w) {
        pending_ += initialLevels[w] < 0 ? 'x' : static_cast<char>('0' + initialLevels[w]);
        pending_ += WireId(w);
        pending_ += '\n';
    }
    pending_ += "$end\n";
    lastSyncNs_ = MonotonicNanos();
    writeOut(false);  // a file that takes nothing fails here, before the run
}

VcdWriter::~VcdWriter() {
    onFailure_ = nullptr;  // the owner is going
    try {
        close(last_ + 1);
    } catch (...) {
        // Quietly, as a destructor must: a failure that mattered was reported by close().
    }
}

void VcdWriter::change(uint64_t t, size_t wire, int level) {
    if (fd_ < 0) return;
    if (t < last_) t = last_;  // a VCD never goes back in time
    if (t != last_ || !stamped_) {
        pending_ += '#';
        pending_ += std::to_string(t);
        pending_ += '\n';
        last_ = t;
        stamped_ = true;
    }
    pending_ += static_cast<char>('0' + level);
    pending_ += WireId(wire);
    pending_ += '\n';
    if (MonotonicNanos() - lastSyncNs_ >= kSyncEveryNs) writeOut(true);
    else if (pending_.size() >= kMaxHeld) writeOut(false);
}

void VcdWriter::flush() {
    if (fd_ >= 0) writeOut(true);
}

void VcdWriter::close(uint64_t end) {
    if (fd_ < 0) return;
    pending_ += '#';
    pending_ += std::to_string(std::max(end, last_ + 1));
    pending_ += '\n';
    writeOut(true);
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) fail(errno, 0);
}

// pending_ always ends on a whole line, so the file does too.
void VcdWriter::writeOut(bool sync) {
    size_t done = 0;
    while (done < pending_.size()) {
        const ssize_t n = WriteWithoutSignals(fd_, pending_.data() + done, pending_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(n < 0 ? errno : ENOSPC, done);
        done += static_cast<size_t>(n);
    }
    if (done > 0) {
        written_ += done;
        pending_.clear();
        unsynced_ = true;
    }
    if (!sync || !unsynced_) return;
    // Pipes and devices cannot be synced, and need not be.
    if (fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) fail(errno, 0);
    unsynced_ = false;
    lastSyncNs_ = MonotonicNanos();
}

void VcdWriter::fail(int err, size_t partlyWritten) {
    const std::string why = std::strerror(err);
    if (fd_ >= 0) {
        // A write cut short may end inside a line: back to the last whole one.
        const size_t lineEnd = pending_.rfind('\n', partlyWritten == 0 ? 0 : partlyWritten - 1);
        const size_t kept = partlyWritten == 0 || lineEnd == std::string::npos ? 0 : lineEnd + 1;
        if (ftruncate(fd_, static_cast<off_t>(written_ + kept)) != 0) {
            // A pipe or a device: nothing to cut back.
        }
        ::close(std::exchange(fd_, -1));
    }
    pending_.clear();
    if (auto hook = std::exchange(onFailure_, nullptr)) hook();
    throw TraceFailure("cannot write the trace file " + path_ + ": " + why);
}

}  // namespace platform
