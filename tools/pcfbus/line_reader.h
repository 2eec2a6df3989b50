// SPDX-License-Identifier: MIT
// Command lines from a descriptor as they arrive: each line at most
// kMaxLine bytes, so a producer that never stops, or a file without a
// newline, costs bounded memory; the waits for input are cut short by the
// signals that end the tool.
#pragma once

#include <cstddef>
#include <string>

namespace pcfbus {

class LineReader {
public:
    static constexpr size_t kMaxLine = 4096;

    enum class Got {
        Line,     // line holds the next line, without its newline
        TooLong,  // the line number() is longer than kMaxLine; the rest of it is skipped
        End,      // no more input
        Signal,   // a signal asked the tool to end: signal()
        Failed,   // reading failed: errnum()
    };

    explicit LineReader(int fd) : fd_(fd) {}

    Got next(std::string& line);
    // The number of the line just returned, from 1.
    int number() const { return number_; }
    int signal() const { return signal_; }
    int errnum() const { return errnum_; }

private:
    bool fill();  // reads what is there, waiting until something is; false at the end or when it cannot

    int fd_;
    std::string buffer_;      // read; from start_ on not yet returned
    size_t start_ = 0;
    bool skipping_ = false;   // inside a line too long, up to its newline
    bool ended_ = false;
    int number_ = 0;
    int signal_ = 0;
    int errnum_ = 0;
};

}  // namespace pcfbus
