// The Value Change Dump file format, as logic-analyser software reads it.
#include "platform/serial/vcd_writer.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace platform {

namespace {
// One printable character per wire, as the format names them.
char WireId(size_t wire) { return static_cast<char>('!' + wire); }
}  // namespace

VcdWriter::VcdWriter(const std::string& path, const std::string& comment, const std::vector<std::string>& wires,
                     const std::vector<int>& initialLevels)
    : path_(path) {
    out_.open(path, std::ios::out | std::ios::trunc);
    if (!out_) throw std::runtime_error("cannot create the trace file " + path + ": " + std::strerror(errno));
    out_ << "$comment " << comment << " $end\n"
         << "$timescale 1 us $end\n"
         << "$scope module port $end\n";
    for (size_t w = 0; w < wires.size(); ++w) out_ << "$var wire 1 " << WireId(w) << ' ' << wires[w] << " $end\n";
    out_ << "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
    for (size_t w = 0; w < wires.size(); ++w)
        out_ << (initialLevels[w] < 0 ? 'x' : static_cast<char>('0' + initialLevels[w])) << WireId(w) << '\n';
    out_ << "$end\n";
}

void VcdWriter::change(uint64_t t, size_t wire, int level) {
    if (t < last_) t = last_;  // a VCD never goes back in time
    if (t != last_ || !stamped_) {
        out_ << '#' << t << '\n';
        last_ = t;
        stamped_ = true;
    }
    out_ << static_cast<char>('0' + level) << WireId(wire) << '\n';
}

void VcdWriter::finish(uint64_t end) {
    out_ << '#' << std::max(end, last_ + 1) << '\n';
    out_.flush();
}

}  // namespace platform
