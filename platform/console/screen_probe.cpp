// SPDX-License-Identifier: MIT
// The alternate screen probe's sequences and its reading of the answers:
// cursor position reports (CSI row ; col R) and the device attributes
// (CSI ? ... c).
#include "platform/console/screen_probe.h"

#include <cstdlib>

namespace platform {

namespace {
constexpr const char* kReportCursor = "\033[6n";
constexpr const char* kDeviceAttributes = "\033[c";
constexpr char kEsc = '\033';
}  // namespace

std::string ScreenProbe::query() const {
    // Two places, so that one of them is not where the cursor was.
    return std::string(kReportCursor) + smcup_ + "\033[2;3H" + rmcup_ + kReportCursor + smcup_ + "\033[3;2H" + rmcup_ +
           kReportCursor + kDeviceAttributes;
}

bool ScreenProbe::feed(std::string_view bytes) {
    for (char c : bytes) {
        if (ended_) break;
        if (c == kEsc) {
            state_ = 1;
            params_.clear();
        } else if (state_ == 1) {
            state_ = c == '[' ? 2 : 0;
        } else if (state_ == 2) {
            if ((c >= '0' && c <= '9') || c == ';' || c == '?') {
                params_ += c;
            } else {
                state_ = 0;
                sequenceEnded(c);
            }
        }
    }
    return ended_;
}

void ScreenProbe::sequenceEnded(char final) {
    if (final == 'c' && !params_.empty() && params_[0] == '?') {
        ended_ = true;
        return;
    }
    if (final != 'R' || reported_ == 3) return;
    char* end = nullptr;
    const long row = std::strtol(params_.c_str(), &end, 10);
    if (*end != ';') return;
    const long col = std::strtol(end + 1, &end, 10);
    if (*end != '\0') return;
    reports_[reported_++] = {row, col};
}

std::optional<bool> ScreenProbe::alternateInUse() const {
    if (reported_ < 3) return std::nullopt;
    return reports_[1] == reports_[0] && reports_[2] == reports_[0];
}

std::string ScreenProbe::cursorBack() const {
    if (reported_ < 1) return {};
    return "\033[" + std::to_string(reports_[0].row) + ";" + std::to_string(reports_[0].col) + "H";
}

}  // namespace platform
