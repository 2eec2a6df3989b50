// SPDX-License-Identifier: MIT
// A Value Change Dump file of one-bit wires: the header, the initial levels,
// the changes in time order and a closing timestamp. What is on disk always
// ends on a whole line, and at most about a second of changes is held back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

class VcdWriter {
public:
    // level: 0, 1, or -1 for unknown. The header goes out at once. Every
    // failure of the file throws TraceFailure naming the file and the
    // reason; onFailure runs just before the first one is thrown, so that
    // the owner can put its lines in a safe state.
    VcdWriter(const std::string& path, const std::string& comment, const std::vector<std::string>& wires,
              const std::vector<int>& initialLevels, std::function<void()> onFailure = {});
    // Completes the dump quietly when close() was not called (a run ending by an exception).
    ~VcdWriter();
    VcdWriter(const VcdWriter&) = delete;
    VcdWriter& operator=(const VcdWriter&) = delete;

    // A change of one wire at time t (microseconds); t never goes back.
    // Written out once a second has passed on the monotonic clock since the
    // last write-out, or when much is held back.
    void change(uint64_t t, size_t wire, int level);
    // The tool is about to wait: everything held back goes to disk.
    void flush();
    // The closing timestamp (the last levels stay visible up to end), then
    // the file is flushed and closed.
    void close(uint64_t end);
    uint64_t lastTime() const { return last_; }
    // Neither failed nor closed yet.
    bool isOpen() const { return fd_ >= 0; }

private:
    void writeOut(bool sync);
    // partlyWritten: bytes of pending_ that did reach the file.
    [[noreturn]] void fail(int err, size_t partlyWritten);

    std::string path_;
    std::function<void()> onFailure_;
    int fd_ = -1;
    std::string pending_;       // whole lines not yet written
    uint64_t written_ = 0;      // bytes on disk, all whole lines
    uint64_t lastSyncNs_ = 0;   // monotonic time of the last write-out to disk
    bool unsynced_ = false;     // written since the last sync
    uint64_t last_ = 0;
    bool stamped_ = true;  // the header's #0 stands
};

}  // namespace platform
