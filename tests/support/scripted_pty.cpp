// SPDX-License-Identifier: MIT
// A program on a pty of its own, with a terminal's answers.
#include "support/scripted_pty.h"

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>

namespace platform {

namespace {
using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}
}  // namespace

ScriptedPty::ScriptedPty(const std::string& program, const std::vector<std::string>& args, const char* term,
                         Answers answers)
    : answers_(answers) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
        ::setenv("TERM", term, 1);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
}

ScriptedPty::~ScriptedPty() {
    if (pid_ > 0 && status_ < 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
}

void ScriptedPty::read(int timeoutMs) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return;
    char buffer[4096];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return;  // the program has closed its side
    output_.append(buffer, static_cast<size_t>(n));
    answer();
}

// Every query in what came since last time gets its answer, in order.
void ScriptedPty::answer() {
    static constexpr std::string_view kProtocolQuery = "\033[?u";
    static constexpr std::string_view kAttributesQuery = "\033[c";
    for (;;) {
        const size_t protocol = output_.find(kProtocolQuery, looked_);
        const size_t attributes = output_.find(kAttributesQuery, looked_);
        const size_t next = std::min(protocol, attributes);
        if (next == std::string::npos) break;
        std::string_view reply;
        if (next == protocol) {
            looked_ = next + kProtocolQuery.size();
            if (answers_.keyboardProtocol) reply = "\033[?0u";
        } else {
            looked_ = next + kAttributesQuery.size();
            if (answers_.deviceAttributes) reply = "\033[?62;22c";
        }
        if (!reply.empty()) type(reply);
    }
    // A query may still be arriving: look at its start again next time.
    const size_t partial = kProtocolQuery.size() - 1;
    if (output_.size() > looked_ + partial) looked_ = output_.size() - partial;
}

bool ScriptedPty::waitFor(std::string_view text, size_t from, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (output_.find(text, from) == std::string::npos) {
        if (Clock::now() >= deadline || status_ >= 0) return output_.find(text, from) != std::string::npos;
        read(std::min(50, MsLeft(deadline)));
    }
    return true;
}

void ScriptedPty::type(std::string_view bytes) { (void)!::write(master_, bytes.data(), bytes.size()); }

void ScriptedPty::signal(int sig) { ::kill(pid_, sig); }

int ScriptedPty::waitExit(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (status_ < 0 && Clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        read(10);
    }
    // What it wrote last is still in the pty.
    if (status_ >= 0)
        for (size_t before = output_.size() + 1; before != output_.size();) {
            before = output_.size();
            read(0);
        }
    return status_;
}

}  // namespace platform
