// SPDX-License-Identifier: MIT
// Results as text, as session lines and as JSON Lines; every write is
// flushed at once, so a reader at the other end of a pipe sees each answer
// as it is made, and checked, so a full disk or a gone reader ends the run.
#include "tools/pcfbus/answers.h"

#include <cerrno>
#include <cstring>
#include <ostream>
#include <utility>

namespace pcfbus {

Result Failure(int status, std::string error, std::string more) {
    Result r;
    r.status = status;
    r.error = std::move(error);
    r.errorMore = std::move(more);
    return r;
}

Answers::Answers(std::ostream& out, std::ostream& err, bool json, bool session)
    : out_(out), err_(err), json_(json), session_(session) {}

bool Answers::put(const std::string& line) {
    if (!outputError_.empty()) return false;
    errno = 0;
    out_ << line << '\n';
    out_.flush();
    if (out_) return true;
    outputGone(errno != 0 ? errno : EIO);
    return false;
}

void Answers::outputGone(int errnum) {
    if (!outputError_.empty()) return;
    outputError_ = std::string("standard output: ") + std::strerror(errnum);
    outputErrno_ = errnum;
}

bool Answers::progress(const std::string& name, const std::string& text, Json fields) {
    if (session_) {
        heldText_.push_back(text);
        heldJson_.push_back(std::move(fields));
        return true;
    }
    streamed_ = true;
    if (!json_) return put(text);
    Result r;
    r.fields = std::move(fields);
    return put(object(name, r).dump(-1, ' ', false, Json::error_handler_t::replace));
}

Json Answers::object(const std::string& name, const Result& r) const {
    Json j;
    j["command"] = name;
    j["ok"] = r.status == 0;
    if (r.status != 0) {
        j["error"] = r.error;
        j["status"] = r.status;
    }
    for (const auto& [key, value] : r.fields.items()) j[key] = value;
    return j;
}

bool Answers::answer(const std::string& name, const std::string& label, const Result& r) {
    const std::string named = label.empty() ? "" : label + ": ";
    bool ok = true;
    if (json_) {
        // Outside a session the changes a command streamed were its answer.
        if (!(streamed_ && r.status == 0)) {
            Json j = object(name, r);
            if (sinceUs_) j["time_us"] = sinceUs_();
            if (session_ && !heldJson_.empty()) j["changes"] = heldJson_;
            // Bytes that are no UTF-8 (a command word) come out as U+FFFD, never as a failure.
            ok = put(j.dump(-1, ' ', false, Json::error_handler_t::replace));
        }
    } else if (session_) {
        std::string line;
        if (r.status != 0) {
            line = "error " + std::to_string(r.status) + ": " + named + r.error + r.errorMore;
        } else {
            std::vector<std::string> all = heldText_;
            all.insert(all.end(), r.lines.begin(), r.lines.end());
            for (const std::string& part : all) line += (line.empty() ? "" : "; ") + part;
            if (line.empty()) line = "ok";
        }
        ok = put(line);
    } else {
        for (const std::string& line : r.lines) ok = ok && put(line);
        if (r.status != 0) err_ << "pcfbus: " << named << r.error << r.errorMore << std::endl;
    }
    streamed_ = false;
    heldText_.clear();
    heldJson_ = Json::array();
    return ok;
}

}  // namespace pcfbus
