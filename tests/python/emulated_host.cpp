// SPDX-License-Identifier: MIT
// Runs a command (the Python tests) beside an emulated serial device that
// carries the simulated fixture, so the module's tty path runs on the
// ioctls the tty backend really makes. Under umockdev-wrapper:
//   python_emulated_host COMMAND [ARG]...
// The command finds the device's path in $PCFBENCH_EMULATED_TTY and two
// descriptors in $PCFBENCH_EMULATED_CONTROL ("WRITE,READ"): one line per
// request, one line back:
//   reset [inputs=BYTE] [cts=follows|low|high] [delay=US] [lag=US]  -> ok
//       a fresh fixture (expander at 0x20) with CTS following SDA (lag: US
//       microseconds late, in real time) or stuck, every ioctl answered
//       after US microseconds
//   lines                                                   -> dtr=D rts=R latch=0xNN
//   calls                                                   -> the number of ioctls since the reset
// Beside it an emulated FTDI adapter (serial number in $PCFBENCH_EMULATED_FTDI),
// an expander of its own behind its pins:
//   ftdi-inputs BYTE                                        -> ok
//       the levels the outside world holds on the expander's pins
//   ftdi                                                    -> bound=B claimed=C latch=0xNN
//       B: the serial driver has it; C: a program has claimed it
// Without the umockdev preload the command runs without them (and its
// tests of the device skip). The exit status is the command's.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "sim/sim_fixture.h"
#include "tests/ftdi/emulated_ftdi.h"
#include "tests/umockdev/emulated_tty.h"

namespace {

constexpr uint16_t kCom1 = 0x3F8;  // the tty backend's port for a device without a port number

class Host {
public:
    Host() : ftdi_(std::make_unique<ftdi_test::EmulatedFtdi>(tty_.testbed())) { reset(platform::SimFixture::Config{}); }

    const std::string& path() const { return tty_.path(); }
    const std::string& ftdiSerial() const { return ftdi_->serial(); }

    // The answer to one request line.
    std::string answer(const std::string& line) {
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        if (verb == "lines") {
            char text[64];
            std::snprintf(text, sizeof text, "dtr=%d rts=%d latch=0x%02X", sim_->dtr(), sim_->rts(), sim_->latch());
            return text;
        }
        if (verb == "calls") return std::to_string(tty_.calls().size());
        if (verb == "ftdi") {
            char text[64];
            std::snprintf(text, sizeof text, "bound=%d claimed=%d latch=0x%02X", ftdi_->driverBound(), ftdi_->claimed(),
                          ftdi_->expander().latch());
            return text;
        }
        if (verb == "ftdi-inputs") {
            std::string levels;
            words >> levels;
            ftdi_->setInputs(static_cast<uint8_t>(std::stoul(levels, nullptr, 0)));
            return "ok";
        }
        if (verb != "reset") return "error: unknown request '" + verb + "'";
        platform::SimFixture::Config config;
        unsigned delayUs = 0;
        for (std::string setting; words >> setting;) {
            const size_t eq = setting.find('=');
            const std::string key = setting.substr(0, eq), value = eq == std::string::npos ? "" : setting.substr(eq + 1);
            if (key == "inputs") {
                config.inputs = static_cast<uint8_t>(std::stoul(value, nullptr, 0));
            } else if (key == "cts" && (value == "follows" || value == "low" || value == "high")) {
                if (value != "follows") config.ctsStuck = value == "high";
            } else if (key == "delay") {
                delayUs = static_cast<unsigned>(std::stoul(value));
            } else if (key == "lag") {
                config.ctsDelayUs = std::stoul(value);
            } else {
                return "error: unknown setting '" + setting + "'";
            }
        }
        reset(config);
        tty_.setCallDelayUs(delayUs);
        return "ok";
    }

private:
    void reset(const platform::SimFixture::Config& config) {
        auto fresh = std::make_unique<platform::SimFixture>(config);
        // The old one is no longer driven once this returns.
        tty_.driveFixture(*fresh, kCom1, config.ctsDelayUs > 0);
        sim_ = std::move(fresh);
        tty_.clearCalls();
    }

    tty_test::EmulatedTty tty_;
    std::unique_ptr<platform::SimFixture> sim_;
    std::unique_ptr<ftdi_test::EmulatedFtdi> ftdi_;
};

int StatusOf(int wstatus) { return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s COMMAND [ARG]...\n", argv[0]);
        return 2;
    }
    std::optional<Host> host;
    int requests[2] = {-1, -1}, answers[2] = {-1, -1};
    if (const auto why = tty_test::SkipReason()) {
        std::fprintf(stderr, "python_emulated_host: no emulated device: %s\n", why->c_str());
    } else {
        host.emplace();
        // The command's ends stay open across exec, the host's do not.
        if (::pipe2(requests, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0 ||
            ::fcntl(requests[1], F_SETFD, 0) != 0 || ::fcntl(answers[0], F_SETFD, 0) != 0) {
            std::perror("python_emulated_host: pipe");
            return 1;
        }
        ::setenv("PCFBENCH_EMULATED_TTY", host->path().c_str(), 1);
        ::setenv("PCFBENCH_EMULATED_FTDI", host->ftdiSerial().c_str(), 1);
        const std::string control = std::to_string(requests[1]) + "," + std::to_string(answers[0]);
        ::setenv("PCFBENCH_EMULATED_CONTROL", control.c_str(), 1);
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("python_emulated_host: fork");
        return 1;
    }
    if (child == 0) {
        ::execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        ::_exit(127);
    }
    if (host) {
        ::close(requests[1]);
        ::close(answers[0]);
        // Served until the command and everything it started have let go of the pipe.
        FILE* in = ::fdopen(requests[0], "r");
        FILE* out = ::fdopen(answers[1], "w");
        char* line = nullptr;
        size_t size = 0;
        for (ssize_t n; (n = ::getline(&line, &size, in)) > 0;) {
            std::string request(line, static_cast<size_t>(n));
            if (!request.empty() && request.back() == '\n') request.pop_back();
            std::string answer;
            try {
                answer = host->answer(request);
            } catch (const std::exception& e) {
                answer = std::string("error: ") + e.what();
            }
            std::fprintf(out, "%s\n", answer.c_str());
            std::fflush(out);
        }
        std::free(line);
        std::fclose(in);
        std::fclose(out);
    }
    int wstatus = 0;
    while (::waitpid(child, &wstatus, 0) < 0) {
        if (errno != EINTR) {
            std::perror("python_emulated_host: waitpid");
            return 1;
        }
    }
    return StatusOf(wstatus);
}
