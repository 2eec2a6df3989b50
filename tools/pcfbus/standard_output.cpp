// SPDX-License-Identifier: MIT
// Standard output written a pipe's atomic size at a time, each when there is room for it.
#include "tools/pcfbus/standard_output.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "lib/script.h"

namespace pcfbus {

StandardOutput::int_type StandardOutput::overflow(int_type c) {
    if (!traits_type::eq_int_type(c, traits_type::eof())) held_ += traits_type::to_char_type(c);
    return traits_type::not_eof(c);
}

std::streamsize StandardOutput::xsputn(const char* s, std::streamsize n) {
    held_.append(s, static_cast<size_t>(n));
    return n;
}

int StandardOutput::sync() {
    size_t done = 0;
    while (done < held_.size()) {
        pollfd room{fd_, POLLOUT, 0};
        if (::poll(&room, 1, 0) == 0) {
            // Full: the wait sees a signal that came before it as well as one during it.
            short revents = 0;
            if (WaitOrEndFd(fd_, POLLOUT, -1, &revents) != 0) {
                held_.clear();
                errno = EINTR;
                return -1;
            }
        }
        // No more than PIPE_BUF: where poll found room in a pipe, that much goes in without blocking.
        const ssize_t n = ::write(fd_, held_.data() + done, std::min(held_.size() - done, size_t{PIPE_BUF}));
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            if (n == 0) errno = EIO;
            held_.clear();
            return -1;
        }
    }
    held_.clear();
    return 0;
}

}  // namespace pcfbus
