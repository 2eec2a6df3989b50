// SPDX-License-Identifier: MIT
// The UUCP lock file of a serial device, as serial terminal and modem
// programs keep them: LCK..NAME in the system's lock directory (/run/lock,
// or /var/lock), NAME the device node's own name (symbolic links resolved),
// holding the owner's PID as ten right-aligned digits and a newline.
//
// A lock that names a live process is honoured; one that names a dead
// process is stale and taken over, by one taker only when several try at
// once. A file that holds no PID in text (empty, or an old program's binary
// PID) is honoured too until it is kUnwrittenLockS old: its writer may be
// between creating it and writing its PID. Where the directory does not let
// the tool create the file, the device goes without one: the tool's other
// locks (flock and TIOCEXCL on the open device) still keep a second program
// off it.
#pragma once

#include <string>

namespace platform {

// How old (by its modification time) a lock file without a PID must be to
// count as stale. A writer puts its PID in right after creating the file,
// seconds later at the very worst on a machine that is swapping; a minute
// leaves room for that and still frees a port whose program died in
// between without making the user wait long.
constexpr long kUnwrittenLockS = 60;

// The lock directory: $PCFBENCH_LOCK_DIR when set (for tests, which must not
// lock the machine's devices), otherwise /run/lock or /var/lock, whichever
// exists; "" when none does.
std::string UucpLockDirectory();

class UucpLock {
public:
    UucpLock() = default;
    // Removes the file, if it was created here and still names this process.
    ~UucpLock();
    UucpLock(UucpLock&& other) noexcept;
    UucpLock& operator=(UucpLock&& other) noexcept;
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;

    // Takes the lock of device in directory ("": no lock files). Returns ""
    // when it is ours, or when the directory lets no file be created;
    // otherwise why the device is not free ("port in use by PID N (lock
    // file PATH)"), or why its lock cannot be had (the directory or the
    // lock file is not what it must be).
    std::string take(const std::string& device, const std::string& directory);

    // The lock file's path ("" before take()).
    const std::string& path() const { return path_; }

private:
    void release();

    std::string path_;
    bool owned_ = false;
};

}  // namespace platform
