// SPDX-License-Identifier: MIT
// The commands pcfbus knows, in one table: each parses its words into a
// Command (all of them are parsed before the first runs), which then runs
// on the session in progress and gives a Result for Answers to show.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/bus_service.h"
#include "app/options.h"
#include "tools/pcfbus/answers.h"

namespace pcfbus {

// What a running command may reach besides the bus.
struct RunContext {
    app::BusService& bus;
    const app::Options& options;
    Answers& answers;
    int watchedOutput = -1;  // standard output when it is a pipe or socket, whose reader may go away; -1 otherwise
};

struct Command {
    std::string name;   // its word: "write"
    std::string label;  // how its errors name it: "write 0x05"
    std::function<Result(RunContext&)> run;
};

// Where commands come from: a session answers one line per command, so
// there watch must have an end of its own.
enum class Source { CommandLine, File, Session };

// The command that starts at words[next]; next moves past its words.
// nullopt and the reason in error when they are none.
std::optional<Command> ParseCommand(const std::vector<std::string>& words, size_t& next, Source source,
                                    std::string& error);

// Exactly one command in the words of a line (of a file or a session).
std::optional<Command> ParseLine(const std::vector<std::string>& words, Source source, std::string& error);

// A word meant as a number (a digit or $ first), so a command's numbers end
// at the first word that is none.
bool LooksLikeNumber(const std::string& word);

// The words of a line, without its # comment.
std::vector<std::string> SplitWords(const std::string& line);

// The commands as errors list them: "write VALUE, read, ...".
std::string CommandList();

// The commands with their arguments and what they do, for --help (no newline at the end).
std::string CommandHelp();

// A word from the input as errors show it: control characters escaped as
// option errors have them, cut to fit a terminal line.
std::string Shown(const std::string& word);

// The same word cut, unescaped, for a JSON string (which escapes by itself).
std::string Cut(const std::string& word);

}  // namespace pcfbus
