// Panel CPU and memory: tarvex_bench_panel connected to tarvex-sim on loopback for 10 s with
// nobody clicking, next to tarvex_bench_bare (a bare Qt window of the panel's size) and
// tarvex_bench_worker (a TCP link alone, no window) measured the same way. Each in a process of
// its own, so none counts another's load; the windows draw on Xvfb when scripts/bench has it.

#include "bench/ChildProcess.h"
#include "bench/Figures.h"
#include "bench/ProcessLoad.h"
#include "bench/XDisplay.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

namespace bench {
namespace {

constexpr const char* SIM_PROGRAM = TARVEX_SIM_PROGRAM;
constexpr const char* PANEL_PROGRAM = TARVEX_BENCH_PANEL_PROGRAM;
constexpr const char* BARE_PROGRAM = TARVEX_BENCH_BARE_PROGRAM;
constexpr const char* WORKER_PROGRAM = TARVEX_BENCH_WORKER_PROGRAM;
constexpr const char* MEASURED_SECONDS = "10";
constexpr std::chrono::milliseconds START_DEADLINE{5000};
constexpr std::chrono::milliseconds RUN_DEADLINE{30000};
constexpr const char* LISTENING = "listening on ";
constexpr double KIB_PER_MB = 1024.0;

// key=value pairs of a harness line.
std::map<std::string, double> Fields(const std::string& line) {
    std::map<std::string, double> fields;
    std::istringstream in(line);
    std::string pair;
    while (in >> pair) {
        const auto eq = pair.find('=');
        if (eq != std::string::npos) {
            fields[pair.substr(0, eq)] = std::strtod(pair.c_str() + eq + 1, nullptr);
        }
    }
    return fields;
}

// The simulator's port, from its first line "tarvex-sim listening on 127.0.0.1:PORT".
std::string SimPort(ChildProcess& sim) {
    const auto line = sim.NextLine(START_DEADLINE);
    if (!line) {
        return {};
    }
    const auto at = line->find(LISTENING);
    const auto colon = line->rfind(':');
    if (at == std::string::npos || colon == std::string::npos) {
        return {};
    }
    return line->substr(colon + 1, line->find_first_of(", ", colon) - colon - 1);
}

std::optional<std::map<std::string, double>> RunHarness(const std::vector<std::string>& args) {
    ChildProcess harness(args);
    const auto line = harness.NextLine(RUN_DEADLINE);
    if (!harness.Started() || !line || harness.Wait() != 0) {
        return std::nullopt;
    }
    auto fields = Fields(*line);
    if (fields.count(KEY_CPU) == 0 || fields.count(KEY_RSS) == 0) {
        return std::nullopt;
    }
    return fields;
}

void PanelLoad(benchmark::State& state) {
    // The harnesses draw on the benchmarks' X server, else offscreen (never on the caller's
    // own display), with a runtime folder of their own when the caller has none (Qt would warn
    // about it).
    const UseXDisplay x;
    if (!x.OnX()) {
        ::setenv(PLATFORM_VARIABLE, "offscreen", 1);
    }
    std::string runtime = (std::filesystem::temp_directory_path() / "tarvex-bench-XXXXXX").string();
    if (std::getenv("XDG_RUNTIME_DIR") == nullptr && ::mkdtemp(runtime.data()) != nullptr) {
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    } else {
        runtime.clear();
    }
    struct RemoveFolder {
        const std::string& path;
        ~RemoveFolder() {
            if (!path.empty()) {
                std::error_code ignored;
                std::filesystem::remove_all(path, ignored);
            }
        }
    } removeRuntime{runtime};
    for (auto _ : state) {
        ChildProcess sim({SIM_PROGRAM, "--listen", "127.0.0.1:0"});
        const std::string port = SimPort(sim);
        if (port.empty()) {
            state.SkipWithError("tarvex-sim did not start");
            return;
        }
        const auto panel = RunHarness({PANEL_PROGRAM, port, MEASURED_SECONDS});
        if (!panel) {
            state.SkipWithError("tarvex_bench_panel failed");
            return;
        }
        const auto width = std::to_string(static_cast<int>(panel->at(KEY_WIDTH)));
        const auto height = std::to_string(static_cast<int>(panel->at(KEY_HEIGHT)));
        const auto bare = RunHarness({BARE_PROGRAM, width, height, MEASURED_SECONDS});
        if (!bare) {
            state.SkipWithError("tarvex_bench_bare failed");
            return;
        }
        const auto worker = RunHarness({WORKER_PROGRAM, port, MEASURED_SECONDS});
        if (!worker) {
            state.SkipWithError("tarvex_bench_worker failed");
            return;
        }
        state.counters[C_CPU] = panel->at(KEY_CPU);
        state.counters[C_RSS_MB] = panel->at(KEY_RSS) / KIB_PER_MB;
        state.counters[C_BARE_CPU] = bare->at(KEY_CPU);
        state.counters[C_BARE_RSS_MB] = bare->at(KEY_RSS) / KIB_PER_MB;
        state.counters[C_WORKER_ALONE_CPU] = worker->at(KEY_CPU);
        state.counters[C_ON_X] = x.OnX() ? 1.0 : 0.0;
    }
}

} // namespace

BENCHMARK(PanelLoad)->Name(RUN_PANEL)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace bench
