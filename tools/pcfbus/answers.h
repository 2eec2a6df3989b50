// SPDX-License-Identifier: MIT
// What a pcfbus command gives back, and the one place where that becomes
// output: text lines with one-line errors on standard error, one line per
// command in a session, or JSON Lines. A command fills a Result and never
// writes itself, so a new command has every form of output at once.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace pcfbus {

// Fields in the order they are set: "command" and "ok" come first.
using Json = nlohmann::ordered_json;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoAnswer = 3;
constexpr int kExitTimeout = 4;

struct Result {
    int status = 0;                  // the exit status it stands for; above 128: ended by signal status - 128
    std::vector<std::string> lines;  // the text answer, a line each
    Json fields = Json::object();    // the JSON answer's own fields
    std::string error;               // status != 0: the reason, JSON's "error"
    std::string errorMore;           // what the text line says after error ("" when nothing)
    bool endsRun = false;            // it succeeded, but nothing after it runs (watch ended by Ctrl-C)
    bool outputFailed = false;       // standard output failed under it (Answers::outputError says how)
};

Result Failure(int status, std::string error, std::string more = {});

class Answers {
public:
    // json: JSON Lines. session: one line per command on out, errors included.
    Answers(std::ostream& out, std::ostream& err, bool json, bool session);

    // A record of command name still running (a change watch sees): written
    // at once, or in a session kept for the command's one answer. False when
    // standard output failed.
    bool progress(const std::string& name, const std::string& text, Json fields);
    // The command's answer: name is its word ("write"), label how its
    // errors name it ("write 0x05"; "" for none). False when standard output failed.
    bool answer(const std::string& name, const std::string& label, const Result& r);

    // Why standard output failed; set by a failed write, or by outputGone.
    const std::string& outputError() const { return outputError_; }
    // Its errno (EPIPE: the reader went away, which the shell's tools end on quietly).
    int outputErrno() const { return outputErrno_; }
    // JSON answers carry time_us, what sinceUs gives when each is made.
    void stampTimes(std::function<uint64_t()> sinceUs) { sinceUs_ = std::move(sinceUs); }
    // Standard output will fail with errnum (its reader went away) before anything is written.
    void outputGone(int errnum);
    // Errors are answered on standard output (JSON or a session), not on standard error.
    bool errorsOnOutput() const { return json_ || session_; }

private:
    bool put(const std::string& line);
    Json object(const std::string& name, const Result& r) const;

    std::ostream& out_;
    std::ostream& err_;
    bool json_;
    bool session_;
    // The running command's progress: how much was written, or what a session holds for its answer.
    bool streamed_ = false;
    std::vector<std::string> heldText_;
    Json heldJson_ = Json::array();
    std::string outputError_;
    int outputErrno_ = 0;
    std::function<uint64_t()> sinceUs_;
};

}  // namespace pcfbus
