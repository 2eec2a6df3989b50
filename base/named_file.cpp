// SPDX-License-Identifier: MIT
// Opening by name: the kind asked of the name first, so nothing else is
// opened, then of the open file, which is what is read.
#include "base/named_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {
bool IsKind(const struct stat& st, FileKind kind) {
    return S_ISREG(st.st_mode) || (kind == FileKind::RegularOrFifo && S_ISFIFO(st.st_mode));
}

int WrongKind(const struct stat& st, std::string& why) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : 0;
    why = errno != 0 ? std::strerror(errno) : "not a regular file";
    return -1;
}
}  // namespace

int OpenToRead(const std::string& path, FileKind kind, std::string& why) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        why = std::strerror(errno);
        return -1;
    }
    if (!IsKind(st, kind)) return WrongKind(st, why);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    // Another file may have taken the name since it was looked at.
    if (::fstat(fd, &st) != 0 || !IsKind(st, kind)) {
        ::close(fd);
        return WrongKind(st, why);
    }
    return fd;
}

std::string FollowLinks(const std::string& path) {
    std::string node = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(node.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(node.c_str(), target, sizeof target - 1);
        if (n <= 0) break;
        target[n] = '\0';
        const size_t slash = node.rfind('/');
        node = target[0] == '/' || slash == std::string::npos ? std::string(target)
                                                               : node.substr(0, slash + 1) + target;
    }
    return node;
}

}  // namespace platform
