// SPDX-License-Identifier: MIT
// Bounded, signal-aware line reading: poll for input (with the signals'
// wake-up), read what is there, hand out whole lines.
#include "tools/pcfbus/line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "lib/script.h"

namespace pcfbus {

namespace {
constexpr size_t kChunk = 65536;
}

bool LineReader::fill() {
    for (;;) {
        short revents = 0;
        if (const int sig = WaitOrEndFd(fd_, POLLIN, -1, &revents)) {
            signal_ = sig;
            return false;
        }
        if (revents == 0) continue;
        char chunk[kChunk];
        const ssize_t n = read(fd_, chunk, sizeof chunk);
        if (n > 0) {
            buffer_.append(chunk, static_cast<size_t>(n));
            return true;
        }
        if (n == 0) {
            ended_ = true;
            return false;
        }
        if (errno == EINTR || errno == EAGAIN) continue;  // a signal's turn comes in the wait
        errnum_ = errno;
        return false;
    }
}

LineReader::Got LineReader::next(std::string& line) {
    for (;;) {
        const size_t newline = buffer_.find('\n', start_);
        const size_t held = buffer_.size() - start_;
        if (skipping_) {
            if (newline == std::string::npos) {
                start_ = buffer_.size();
            } else {
                start_ = newline + 1;
                skipping_ = false;
                continue;
            }
        } else if (newline != std::string::npos && newline - start_ <= kMaxLine) {
            line.assign(buffer_, start_, newline - start_);
            start_ = newline + 1;
            ++number_;
            return Got::Line;
        } else if (held > kMaxLine) {
            ++number_;
            skipping_ = true;
            return Got::TooLong;
        } else if (ended_) {
            if (held == 0) return Got::End;
            line.assign(buffer_, start_, held);  // the last line has no newline
            start_ = buffer_.size();
            ++number_;
            return Got::Line;
        }
        if (ended_) return Got::End;
        buffer_.erase(0, start_);  // what is left is at most one line
        start_ = 0;
        if (!fill()) {
            if (signal_ != 0) return Got::Signal;
            if (errnum_ != 0) return Got::Failed;
        }
    }
}

}  // namespace pcfbus
