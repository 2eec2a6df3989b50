// SPDX-License-Identifier: MIT
// A built tool on a pty of its own.
#include "support/pty_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>

namespace platform {

ToolRun RunInPty(std::string tool, const std::vector<std::string>& args, const std::vector<Exchange>& script) {
    ToolRun run;
    int outPipe[2], errPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) return run;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        ::setenv("TERM", "xterm", 1);
        std::vector<char*> argv;
        argv.push_back(tool.data());
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(tool.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (pid < 0) return run;

    size_t next = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    pollfd fds[3] = {{master, POLLIN, 0}, {outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[3] = {&run.screen, &run.out, &run.err};
    while (std::chrono::steady_clock::now() < deadline) {
        if (next < script.size() && run.screen.find(script[next].waitFor) != std::string::npos) {
            run.screen.clear();  // the next wait looks at what comes after these keys
            (void)!::write(master, script[next].keys.data(), script[next].keys.size());
            ++next;
        }
        int status = 0;
        if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (::poll(fds, 3, 50) < 0 && errno != EINTR) break;
        bool open = false;
        for (int i = 0; i < 3; ++i) {
            if (fds[i].fd < 0) continue;
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buffer[4096];
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    sinks[i]->append(buffer, static_cast<size_t>(n));
                } else {
                    ::close(fds[i].fd);
                    fds[i].fd = -1;
                    continue;
                }
            }
            open = true;
        }
        if (ended && !open) break;
    }
    for (const pollfd& f : fds)
        if (f.fd >= 0) ::close(f.fd);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return run;
}

}  // namespace platform
