// SPDX-License-Identifier: MIT
// A tool's start as a program: descriptors, options, --help and --version.
#include "app/tool_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace app {

namespace {

// Text for standard output; a failure (a full disk, a closed pipe) is one
// line on standard error and exit 1.
int PrintOut(const ToolInfo& tool, const std::string& text) {
    errno = 0;
    if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return 0;
    const int err = errno != 0 ? errno : EIO;
    std::clearerr(stdout);
    std::fprintf(stderr, "%s: cannot write to standard output: %s\n", tool.name, std::strerror(err));
    return kExitFailure;
}

// A descriptor 0, 1 or 2 that is closed at start would be taken by the next
// file opened (the trace, the port), and what was meant for standard output
// would land in it. Each is opened on /dev/null the wrong way round for its
// use (the output ones for reading), so using it still fails as using the
// closed descriptor would: a result that cannot be written is an error.
void KeepStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (opened < 0) ::_exit(kExitFailure);  // nothing could be trusted to go where it should
        if (opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

}  // namespace

std::variant<Options, int> StartFromCommandLine(const ToolInfo& tool, int argc, char** argv) {
    KeepStandardDescriptors();
    // A reader that goes away is a failed write the tool reports, not its
    // death with the trace unwritten and the lines as they were.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv + 1, argv + argc);
    ParseResult parsed = ParseOptions(tool, args);
    if (!parsed.options) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", tool.name, parsed.error.c_str(), tool.name);
        return kExitUsage;
    }
    const Options& opt = *parsed.options;
    if (opt.help) return PrintOut(tool, UsageText(tool));
    if (opt.version) return PrintOut(tool, std::string(tool.name) + " " + PCFBENCH_VERSION + "\n");
    return std::move(*parsed.options);
}

}  // namespace app
