// SPDX-License-Identifier: MIT
// transfer: the messages parsed and checked before anything runs (a count
// that does not match its bytes, a reserved address), then one combined
// transfer after the idle check; each read message is one answer line. A
// written byte may fill the rest of its message as the command-line tool's
// suffixes do: 5= repeats it, 5+ counts up, 5- down, 5p starts a pseudo-random
// sequence; r?@ADDR reads as many bytes as the chip's first byte says.
#include "tools/pcfbus/transfer_command.h"

#include <cctype>
#include <string_view>
#include <utility>

#include "lib/bus_address.h"
#include "tools/pcfbus/bus_results.h"

namespace pcfbus {

namespace {

// A message's byte count: a read beyond this is no test step, and a write
// of more cannot be given on a line.
constexpr unsigned long kMaxCount = 65535;

const char kSyntax[] = "w<N>@ADDR BYTE... (write N bytes) or r<N>[@ADDR] (read N bytes)";
const char kByteForms[] = "0..255, decimal, 0x or $ hexadecimal, or one to fill the rest with = + - or p";

// A word meant as a message: w or r, then its count, a ? or an @ (a count mistyped or left out).
bool IsMessageWord(const std::string& word) {
    return word.size() >= 2 && (word[0] == 'w' || word[0] == 'r') &&
           (std::isdigit(static_cast<unsigned char>(word[1])) != 0 || word[1] == '?' ||
            word.find('@') != std::string::npos);
}

std::string Bytes(size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// A written byte, perhaps with the suffix that fills the rest of its message.
struct Filler {
    uint8_t value = 0;
    char fill = 0;  // 0, '=', '+', '-' or 'p'
};

constexpr std::string_view kFills = "=+-p";

bool Suffixed(const std::string& word) { return word.size() > 1 && kFills.find(word.back()) != std::string_view::npos; }

// The number of a byte word, without its suffix.
std::string Unfilled(const std::string& word) { return Suffixed(word) ? word.substr(0, word.size() - 1) : word; }

std::optional<Filler> ParseFiller(const std::string& word, bool strict) {
    const bool suffixed = Suffixed(word);
    const std::string number = Unfilled(word);
    const auto v = strict ? app::ParseCommandNumber(number, 0, 255) : app::ParseNumber(number, 0, 255);
    if (!v) return std::nullopt;
    return Filler{static_cast<uint8_t>(*v), suffixed ? word.back() : '\0'};
}

// What a byte looks like, a leading 0 and all: after the last byte of a
// message it is one too many, never the next command.
bool LooksLikeByte(const std::string& word) { return ParseFiller(word, false).has_value(); }

// The byte after b in the command-line tool's pseudo-random sequence
// (0p: 0x00, 0x50, 0xb0, ...).
uint8_t NextPseudoRandom(uint8_t b) {
    const auto mixed = static_cast<uint8_t>((b ^ 0x1B) + 0x0D);
    return static_cast<uint8_t>(mixed << 1 | mixed >> 7);
}

// The bytes from data[from] on as filler fills them, its value first.
void Fill(std::vector<uint8_t>& data, size_t from, const Filler& filler) {
    uint8_t b = filler.value;
    for (size_t i = from; i < data.size(); ++i) {
        data[i] = b;
        if (filler.fill == '+') ++b;
        else if (filler.fill == '-') --b;
        else if (filler.fill == 'p') b = NextPseudoRandom(b);
    }
}

// The message as errors name it: its direction, count and address, the address in full.
std::string Named(const BusMessage& m) {
    return (m.read ? "r" : "w") + (m.recvLen ? std::string("?") : std::to_string(m.data.size())) + "@" + Hex(m.address);
}

// One message word; previous: the address of the message before (none for the first).
std::optional<BusMessage> ParseHead(const std::string& word, std::optional<uint8_t> previous, std::string& error) {
    const std::string quoted = "'" + Shown(word) + "'";
    BusMessage m;
    m.read = word[0] == 'r';
    const size_t at = word.find('@');
    const std::string count = word.substr(1, at == std::string::npos ? std::string::npos : at - 1);
    // r?: an SMBus block read, its length the chip's first byte.
    m.recvLen = m.read && count == "?";
    const bool digits = !count.empty() && count.size() <= 5 &&
                        count.find_first_not_of("0123456789") == std::string::npos;
    const unsigned long n = m.recvLen ? 1 : digits ? std::stoul(count) : 0;
    if (!m.recvLen && (!digits || n > kMaxCount || (m.read && n == 0))) {
        error = "transfer: " + quoted + ": a " + (m.read ? "read takes 1.." : "write takes 0..") +
                std::to_string(kMaxCount) + " bytes (" + (m.read ? "r<N>@ADDR, N in decimal, or r?@ADDR" : "w<N>@ADDR, N in decimal") + ")";
        return std::nullopt;
    }
    if (at == std::string::npos) {
        if (!m.read) {
            error = "transfer: " + quoted + ": a write names its address (w" + count + "@ADDR)";
            return std::nullopt;
        }
        if (!previous) {
            error = "transfer: " + quoted + ": the first message names its address (r" + count + "@ADDR)";
            return std::nullopt;
        }
        m.address = *previous;
    } else {
        const std::string text = word.substr(at + 1);
        const auto address = app::ParseCommandNumber(text, 0, 0x7F);
        if (!address) {
            error = "transfer: " + quoted + ": ADDR is a 7-bit address 0x03..0x77 (decimal, 0x or $ hexadecimal)" +
                    app::LeadingZeroNote(text);
            return std::nullopt;
        }
        if (const char* use = ReservedAddressUse(static_cast<unsigned>(*address))) {
            error = "transfer: " + quoted + ": " + Hex(static_cast<unsigned>(*address)) +
                    " is reserved by the bus for " + use + "; chips answer on 0x03..0x77";
            return std::nullopt;
        }
        m.address = static_cast<uint8_t>(*address);
    }
    m.data.resize(n);
    return m;
}

// The bytes of the write word, from words[next]; false and the reason when
// they do not match its count. A byte with a fill suffix is the last given.
bool ParseBytes(const std::vector<std::string>& words, size_t& next, const std::string& word, BusMessage& m,
                std::string& error) {
    const std::string head = "transfer: '" + Shown(word) + "'";
    for (size_t i = 0; i < m.data.size(); ++i, ++next) {
        if (next == words.size()) {
            error = head + " takes " + Bytes(m.data.size()) + ", " + std::to_string(i) + " given";
            return false;
        }
        const auto byte = ParseFiller(words[next], true);
        if (!byte) {
            error = head + " takes " + Bytes(m.data.size()) + " (" + kByteForms + "): byte " +
                    std::to_string(i + 1) + " is '" + Shown(words[next]) + "'" + app::LeadingZeroNote(Unfilled(words[next]));
            return false;
        }
        if (byte->fill != 0) {
            Fill(m.data, i, *byte);
            ++next;
            if (next < words.size() && LooksLikeByte(words[next])) {
                error = head + ": '" + Shown(words[next - 1]) + "' fills the message to its end, so '" +
                        Shown(words[next]) + "' is one too many";
                return false;
            }
            return true;
        }
        m.data[i] = byte->value;
    }
    return true;
}

Result NotAcknowledged(const RunContext& ctx, const std::vector<BusMessage>& messages, const TransferResult& t) {
    const size_t failedMessage = t.stoppedAt.message, failedByte = t.stoppedAt.byte;
    const BusMessage& m = messages[failedMessage];
    const std::string which = "message " + std::to_string(failedMessage + 1) + " (" + Named(m) + ")";
    const bool addressByte = failedByte == 0;
    Result r = addressByte ? Failure(kExitNoAnswer, "no answer", " at " + Hex(m.address) + ": " + which)
                           : Failure(kExitNoAnswer, "byte not acknowledged",
                                     " at " + Hex(m.address) + ": byte " + std::to_string(failedByte) + " (" +
                                         Hex(m.data[failedByte - 1]) + ") of " + which);
    r.fields["address"] = Hex(m.address);
    r.fields["message"] = failedMessage + 1;
    r.fields["byte"] = failedByte;
    // A chip that is there but refuses a byte is no wiring question.
    if (addressByte) AddCheckHint(ctx, r);
    return r;
}

Result RunTransfer(std::vector<BusMessage> messages, RunContext& ctx) {
    const TransferResult t = ctx.bus.transfer(messages);
    if (!t.ok()) return NotAcknowledged(ctx, messages, t);
    Result r;
    Json reads = Json::array();
    for (const BusMessage& m : messages) {
        if (!m.read) continue;
        std::string line;
        Json hex = Json::array();
        for (const uint8_t b : m.data) {
            line += (line.empty() ? "" : " ") + Hex(b);
            hex.push_back(Hex(b));
        }
        r.lines.push_back(line);
        Json read;
        read["address"] = Hex(m.address);
        read["data"] = m.data;
        read["hex"] = hex;
        reads.push_back(read);
    }
    r.fields["reads"] = reads;
    return r;
}

}  // namespace

std::optional<Command> ParseTransfer(const std::vector<std::string>& words, size_t& next, Source,
                                     std::string& error) {
    std::vector<BusMessage> messages;
    while (next < words.size() && IsMessageWord(words[next])) {
        const auto previous = messages.empty() ? std::nullopt : std::optional<uint8_t>(messages.back().address);
        const std::string& word = words[next++];
        auto m = ParseHead(word, previous, error);
        if (!m) return std::nullopt;
        if (!m->read && !ParseBytes(words, next, word, *m, error)) return std::nullopt;
        // A byte after them is one too many (or one given to a read), never the next command.
        if (next < words.size() && LooksLikeByte(words[next])) {
            const std::string extra = "'" + Shown(words[next]) + "'";
            error = "transfer: '" + Shown(word) + "' " +
                    (m->read ? "is a read: no bytes follow it, not " + extra
                             : "takes " + Bytes(m->data.size()) + ": " + extra + " is one too many");
            return std::nullopt;
        }
        messages.push_back(std::move(*m));
    }
    if (messages.empty()) {
        error = std::string("transfer needs its messages: ") + kSyntax;
        return std::nullopt;
    }
    return Command{"transfer", "transfer",
                   [messages = std::move(messages)](RunContext& ctx) { return RunTransfer(messages, ctx); }};
}

}  // namespace pcfbus
