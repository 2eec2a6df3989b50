// SPDX-License-Identifier: MIT
// Placing the status lines. Beside the screen they are wrapped, first where
// two blanks set groups apart ("DTR 1  RTS 1"), then between words.
#include "platform/console/status_panel.h"

#include <algorithm>

#include "platform/console/screen_model.h"

namespace platform {

namespace {

// The pieces of text between runs of at least minGap blanks.
std::vector<std::string> Split(const std::string& text, size_t minGap) {
    std::vector<std::string> pieces;
    std::string piece;
    for (size_t i = 0; i < text.size();) {
        if (text[i] != ' ') {
            piece += text[i++];
            continue;
        }
        const size_t runEnd = std::min(text.find_first_not_of(' ', i), text.size());
        if (runEnd - i >= minGap || runEnd == text.size()) {
            if (!piece.empty()) pieces.push_back(piece);
            piece.clear();
        } else if (!piece.empty()) {
            piece.append(runEnd - i, ' ');
        }
        i = runEnd;
    }
    if (!piece.empty()) pieces.push_back(piece);
    return pieces;
}

// Words on lines of at most width, filled from the end, so that a short
// label goes first and the rest (the LEDs and their value) stays together.
std::vector<std::string> FillFromEnd(const std::vector<std::string>& words, size_t width) {
    std::vector<std::string> lines;  // the last line first
    for (auto w = words.rbegin(); w != words.rend(); ++w) {
        const std::string word = w->substr(0, width);
        if (!lines.empty() && lines.back().size() + 1 + word.size() <= width)
            lines.back() = word + " " + lines.back();
        else
            lines.push_back(word);
    }
    std::reverse(lines.begin(), lines.end());
    return lines;
}

std::vector<std::string> Wrap(const std::vector<std::string>& lines, size_t width) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        std::string current;
        const auto endLine = [&] {
            if (!current.empty()) out.push_back(current);
            current.clear();
        };
        for (const std::string& group : Split(line, 2)) {
            if (group.size() > width) {
                endLine();
                for (std::string& l : FillFromEnd(Split(group, 1), width)) out.push_back(std::move(l));
            } else if (current.empty()) {
                current = group;
            } else if (current.size() + 2 + group.size() <= width) {
                current += "  " + group;
            } else {
                endLine();
                current = group;
            }
        }
        endLine();
    }
    return out;
}

std::string Title(const std::vector<std::string>& lines) {
    std::string title;
    for (const std::string& l : lines) {
        if (!title.empty()) title += " | ";
        for (char c : l)
            if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) title += c;
    }
    return title;
}

}  // namespace

StatusPanel PlaceStatus(const std::vector<std::string>& lines, int rows, int cols) {
    StatusPanel p;
    if (rows >= ScreenModel::kRows + static_cast<int>(lines.size())) {
        p.place = StatusPanel::Place::Below;
        p.lines = lines;
        return p;
    }
    const int width = cols - StatusPanel::kBesideColumn;
    if (width >= StatusPanel::kMinBesideWidth) {
        std::vector<std::string> wrapped = Wrap(lines, static_cast<size_t>(width));
        if (static_cast<int>(wrapped.size()) <= rows) {
            p.place = StatusPanel::Place::Beside;
            p.lines = std::move(wrapped);
            return p;
        }
    }
    p.title = Title(lines);
    return p;
}

}  // namespace platform
