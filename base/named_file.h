// SPDX-License-Identifier: MIT
// Files the tools read by name (the EEPROM image, the command file of -f),
// looked at before they are opened and opened without waiting: a FIFO or a
// device where a file was meant would otherwise hold the tool in open(), or
// move a serial port's lines just by being opened. And where a name leads.
#pragma once

#include <string>

namespace platform {

enum class FileKind {
    Regular,        // a regular file only
    RegularOrFifo,  // or a FIFO (a pipe by name: /dev/fd/N, a shell's <(...)), read as a stream
};

// A descriptor open for reading (O_NONBLOCK stays set: a FIFO is waited on
// with poll(), where signals are seen), or -1 with why the file cannot be
// read: the system's reason (errno stays set), "Is a directory" (EISDIR),
// or "not a regular file" (errno 0).
int OpenToRead(const std::string& path, FileKind kind, std::string& why);

// path with the symbolic links of its last part followed one by one, as
// lstat sees them, up to 40 of them: a link to a name that has no file
// leads to that name (the file a save creates). The name itself when it is
// no link or cannot be read.
std::string FollowLinks(const std::string& path);

}  // namespace platform
