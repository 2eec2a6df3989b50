// SPDX-License-Identifier: MIT
// The answers' way to standard output when its reader may stop reading (a
// pipe, a socket, a terminal held by Ctrl-S): what fits is written at once,
// and where nothing fits the tool waits for room or for a signal, which
// ends the run as 128 + the signal instead of being swallowed by a write
// that blocks. Used only while the tool's session is current.
#pragma once

#include <streambuf>
#include <string>

namespace pcfbus {

class StandardOutput final : public std::streambuf {
public:
    explicit StandardOutput(int fd) : fd_(fd) {}

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    // Writes out what is held: -1 with errno set when it cannot (EINTR:
    // a signal asked the tool to end while it waited for room).
    int sync() override;

private:
    int fd_;
    std::string held_;
};

}  // namespace pcfbus
