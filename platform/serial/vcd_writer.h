// A Value Change Dump file of one-bit wires: the header, the initial levels,
// the changes in time order and a closing timestamp.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace platform {

class VcdWriter {
public:
    // level: 0, 1, or -1 for unknown. Throws std::runtime_error naming the
    // file when it cannot be created.
    VcdWriter(const std::string& path, const std::string& comment, const std::vector<std::string>& wires,
              const std::vector<int>& initialLevels);

    // A change of one wire at time t (microseconds); t never goes back.
    void change(uint64_t t, size_t wire, int level);
    // The closing timestamp: the last levels stay visible up to end.
    void finish(uint64_t end);
    uint64_t lastTime() const { return last_; }

private:
    std::ofstream out_;
    std::string path_;
    uint64_t last_ = 0;
    bool stamped_ = true;  // the header's #0 stands
};

}  // namespace platform
