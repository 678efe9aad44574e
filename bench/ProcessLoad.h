#pragma once
// What a whole-process harness reports about itself: CPU time of all its threads over a stretch
// of wall time, and its resident memory. The panel and the bare Qt window are measured alike.

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>

namespace bench {

// The line a harness prints, and the keys tarvex_bench reads back.
inline constexpr const char* KEY_CPU = "cpu_fraction";
inline constexpr const char* KEY_RSS = "rss_kib";
inline constexpr const char* KEY_WIDTH = "width";
inline constexpr const char* KEY_HEIGHT = "height";

// User and system time of every thread of this process so far.
inline double ProcessCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// VmRSS of this process, in KiB; 0 when the kernel does not say.
inline std::size_t ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        std::istringstream fields(line);
        std::string key;
        std::size_t value = 0;
        if (fields >> key >> value && key == "VmRSS:") {
            return value;
        }
    }
    return 0;
}

// Measures `run` (which lets the process do its usual work for a while).
template <class Run> std::string MeasureLoad(Run&& run, int width, int height) {
    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = ProcessCpuSeconds();
    run();
    const double cpu = ProcessCpuSeconds() - cpu0;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    std::ostringstream out;
    out << KEY_CPU << '=' << cpu / wall << ' ' << KEY_RSS << '=' << ResidentKiB() << ' '
        << KEY_WIDTH << '=' << width << ' ' << KEY_HEIGHT << '=' << height;
    return out.str();
}

} // namespace bench
