// SPDX-License-Identifier: MIT
// The virtual PC: QEMU on a pty, its console read and typed into, the
// guest's report taken apart.
#include "tests/vm/guest.h"

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vm_test {

namespace {

// A TCG guest boots in a few seconds; a loaded machine running sanitized
// tools takes many times that.
constexpr auto kGuestLimit = std::chrono::seconds(150);

// The part of the report after "@@vm NAME\n" up to the line break that the
// guest adds before the next marker.
std::string Part(const std::string& console, const std::string& name) {
    const std::string marker = "\n@@vm " + name + "\n";
    const size_t from = console.rfind(marker);
    if (from == std::string::npos) return {};
    const size_t begin = from + marker.size();
    const size_t end = console.find("\n@@vm ", begin);
    return console.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// The number on the guest's first "@@vm status N" line, if it reported one.
std::optional<int> ReportedStatus(const std::string& console) {
    const std::string marker = "\n@@vm status ";
    for (size_t at = console.find(marker); at != std::string::npos; at = console.find(marker, at + 1)) {
        const size_t begin = at + marker.size();
        size_t end = begin;
        while (end < console.size() && std::isdigit(static_cast<unsigned char>(console[end]))) ++end;
        if (end > begin && end < console.size() && console[end] == '\n')
            return std::stoi(console.substr(begin, end - begin));
    }
    return std::nullopt;
}

// One entry of a cpio archive in the kernel's "newc" format: the header's
// fields as eight hex digits, the name and the data each padded to 4 bytes.
void PutEntry(std::string& archive, const std::string& name, unsigned mode, const std::string& data) {
    char header[111];
    std::snprintf(header, sizeof header, "070701%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X", 0u, mode, 0u,
                  0u, 1u, 0u, static_cast<unsigned>(data.size()), 0u, 0u, 0u, 0u,
                  static_cast<unsigned>(name.size() + 1), 0u);
    archive += header;
    archive += name;
    archive += '\0';
    archive.append((4 - archive.size() % 4) % 4, '\0');
    archive += data;
    archive.append((4 - archive.size() % 4) % 4, '\0');
}

// The image's archive with files after it, in a file of this test's own.
std::string ImageWith(const std::string& imageDir, const std::vector<GuestFile>& files) {
    const char* scratch = std::getenv("TEST_TMPDIR");
    const std::string path = std::string(scratch != nullptr ? scratch : "/tmp") + "/guest-" +
                             std::to_string(::getpid()) + ".cpio";
    std::ifstream image(imageDir + "/initramfs.cpio", std::ios::binary);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << image.rdbuf();
    std::string archive;
    for (const GuestFile& f : files) PutEntry(archive, f.path.substr(1), 0100755, f.text);
    PutEntry(archive, "TRAILER!!!", 0, "");
    out << archive;
    return path;
}

}  // namespace

namespace {

// The reason the set-up left in file, or nullopt.
std::optional<std::string> Reason(const std::string& file) {
    std::ifstream skipped(file);
    if (!skipped) return std::nullopt;
    std::stringstream why;
    why << skipped.rdbuf();
    std::string text = why.str();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace

std::optional<std::string> SkipReason(const std::string& imageDir) {
    const auto why = Reason(imageDir + "/skipped");
    if (!why) return std::nullopt;
    return "no virtual PC: " + *why;
}

std::optional<std::string> PackagesSkipReason(const std::string& imageDir) {
    const auto why = Reason(imageDir + "/i2c-dev-skipped");
    if (!why) return std::nullopt;
    return "no I2C tools in the virtual PC: " + *why;
}

GuestRun RunGuest(const std::string& imageDir, const std::string& com1Device,
                  const std::vector<std::string>& initArgs, const std::vector<platform::Exchange>& script,
                  const std::vector<GuestFile>& files, const std::vector<std::string>& qemuArgs) {
    GuestRun run;
    const std::string initrd = files.empty() ? imageDir + "/initramfs.cpio" : ImageWith(imageDir, files);
    // Kernel messages stay off the report; an init that dies ends the
    // machine (panic, then no reboot) rather than leaving it hanging.
    std::string append = "console=ttyS1,115200 loglevel=1 panic=-1 --";
    for (const std::string& a : initArgs) append += " " + a;
    // Plain emulation (TCG): no KVM is needed nor assumed. COM1 comes first, COM2 second.
    std::vector<std::string> args = {
        "qemu-system-x86_64", "-machine", "pc,accel=tcg", "-m", "512", "-nodefaults", "-no-user-config",
        "-display", "none", "-no-reboot",
        "-kernel", imageDir + "/kernel/vmlinuz", "-initrd", initrd, "-append", append,
        "-chardev", com1Device.empty() ? "null,id=com1" : "serial,id=com1,path=" + com1Device,
        "-serial", "chardev:com1", "-chardev", "stdio,id=console,signal=off", "-serial", "chardev:console"};
    args.insert(args.end(), qemuArgs.begin(), qemuArgs.end());

    int errPipe[2];
    if (::pipe(errPipe) != 0) return run;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        ::dup2(errPipe[1], 2);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        std::fprintf(stderr, "cannot run %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    ::close(errPipe[1]);
    if (pid < 0) {
        ::close(errPipe[0]);
        return run;
    }

    size_t next = 0, sinceKeys = 0;
    const auto deadline = std::chrono::steady_clock::now() + kGuestLimit;
    // The console's pty reads EOF (EIO) once QEMU has gone and all it wrote is read.
    pollfd fds[2] = {{master, POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    while ((fds[0].fd >= 0 || fds[1].fd >= 0) && std::chrono::steady_clock::now() < deadline) {
        if (next < script.size() && run.console.find(script[next].waitFor, sinceKeys) != std::string::npos) {
            sinceKeys = run.console.size();
            (void)!::write(master, script[next].keys.data(), script[next].keys.size());
            ++next;
        }
        if (::poll(fds, 2, 50) < 0 && errno != EINTR) break;
        for (pollfd& f : fds) {
            if (f.fd < 0 || !(f.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t n = ::read(f.fd, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(f.fd);
                f.fd = -1;
                continue;
            }
            std::string& sink = &f == &fds[0] ? run.console : run.qemuErr;
            for (ssize_t i = 0; i < n; ++i)
                if (buffer[i] != '\r') sink += buffer[i];
        }
    }
    // A guest still talking (out of time) is stopped; otherwise QEMU is on its way out.
    const bool gone = fds[0].fd < 0 && fds[1].fd < 0;
    for (const pollfd& f : fds)
        if (f.fd >= 0) ::close(f.fd);
    if (!gone) ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    if (!files.empty()) std::remove(initrd.c_str());
    if (const std::optional<int> status = ReportedStatus(run.console)) {
        run.reported = true;
        run.status = *status;
        run.out = Part(run.console, "stdout");
        run.err = Part(run.console, "stderr");
    }
    return run;
}

}  // namespace vm_test
