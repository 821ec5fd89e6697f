// Resident memory of this process, from Linux's /proc, for the benchmarks' peak figures.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace bench {

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when unavailable.
inline long statusKiB(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

// Starts a new high-water mark of the resident set at the current size (Linux 4.0 and later);
// false when the kernel refuses, and then "VmHWM" still holds the older peak.
inline bool resetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return bool(out);
}

}  // namespace bench
