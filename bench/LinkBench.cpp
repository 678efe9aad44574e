// Pace of the two board links against the simulator, and how soon a stored output code is on
// the wire.

#include "bench/Figures.h"
#include "bench/LoopbackProbe.h"
#include "bench/Pace.h"
#include "bench/Stats.h"
#include "board/IOBoardTCP.h"
#include "board/IOBoardUSB.h"
#include "sim/SimHid.h"
#include "sim/SimServer.h"
#include "tests/support/FakeHidapi.h"
#include "tests/support/Wait.h"

#include <benchmark/benchmark.h>
#include <hidapi/hidapi.h>

#include <ctime>
#include <memory>
#include <pthread.h>
#include <random>
#include <thread>

namespace bench {
namespace {

// Measurements alternate in rounds, so that a noisy moment of the machine hits baseline and
// figure alike.
constexpr int ROUNDS = 3;
constexpr std::chrono::milliseconds WINDOW{1000};
// A link settles (connects, first status, a few steps) before its steps are counted.
constexpr std::chrono::milliseconds SETTLE{100};
constexpr std::chrono::milliseconds START_DEADLINE{3000};
constexpr std::size_t ROUND_TRIPS = 500;
constexpr std::size_t HID_ROUND_TRIPS = 5000;
// The simulator keeps few frames: the benchmarks count, they do not look back.
constexpr std::size_t FRAMES_KEPT = 64;
constexpr std::size_t CLICK_SAMPLES = 600;
// Before each click a random wait of up to this, so clicks fall at every phase of a step.
constexpr std::chrono::microseconds CLICK_SPREAD{3000};
constexpr std::chrono::milliseconds WIRE_DEADLINE{1000};
constexpr double PERCENT_50 = 0.50;
constexpr double PERCENT_99 = 0.99;
constexpr double MICRO = 1e6;
constexpr double NANO = 1e9;

bool WaitUpdated(const CIOBoard& board) {
    return testsupport::WaitUntil([&] { return board.m_bUpdated.load(); }, START_DEADLINE);
}

// Steps per second of a running link, counted by `count` over WINDOW.
// CPU time so far of a running thread (0 when it cannot be read).
double ThreadCpuSeconds(std::thread& thread) {
    clockid_t clock{};
    timespec t{};
    if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 ||
        clock_gettime(clock, &t) != 0) {
        return 0.0;
    }
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / NANO;
}

// Steps per second of a running link, counted by `count` over WINDOW; `cpuFraction`, if
// given, receives the CPU time its worker took meanwhile as a fraction of the wall time.
template <class Count>
double CountRate(Count&& count, std::thread* worker = nullptr, double* cpuFraction = nullptr) {
    std::this_thread::sleep_for(SETTLE);
    const auto c0 = count();
    const double cpu0 = worker != nullptr ? ThreadCpuSeconds(*worker) : 0.0;
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(WINDOW);
    const auto c1 = count();
    const auto t1 = Clock::now();
    if (worker != nullptr && cpuFraction != nullptr) {
        *cpuFraction = (ThreadCpuSeconds(*worker) - cpu0) / Seconds(t1 - t0);
    }
    return static_cast<double>(c1 - c0) / Seconds(t1 - t0);
}

void TcpLinkSteps(benchmark::State& state) {
    sim::SimServer server;
    server.SetFrameLimit(FRAMES_KEPT);
    const auto request = SetOutputsFrame();
    double roundTrip = 0.0;
    double naive = 0.0;
    double steps = 0.0;
    double naiveCpu = 0.0;
    double workerCpu = 0.0;
    for (auto _ : state) {
        for (int round = 0; round < ROUNDS; ++round) {
            {
                LoopbackProbe probe(server.Port());
                roundTrip += probe.MeanRoundTrip(request, ROUND_TRIPS);
                double cpu = 0.0;
                naive += probe.NaiveLoopRate(request, WINDOW, &cpu);
                naiveCpu += cpu;
            }
            auto link =
                std::make_unique<CIOBoardTCP>(server.Port(), true, false, sim::LOOPBACK_ADDRESS);
            if (!WaitUpdated(*link)) {
                state.SkipWithError("the TCP link did not reach the simulator");
                return;
            }
            double cpu = 0.0;
            steps += CountRate([&] { return server.Model().OutputBlocksApplied(); },
                               &link->m_thread, &cpu);
            workerCpu += cpu;
        }
    }
    roundTrip /= ROUNDS;
    state.counters[C_ROUND_TRIP] = roundTrip * MICRO;
    state.counters[C_LIMIT] = PaceLimit(roundTrip);
    state.counters[C_NAIVE] = naive / ROUNDS;
    state.counters[C_NAIVE_CPU] = naiveCpu / ROUNDS;
    state.counters[C_WORKER_CPU] = workerCpu / ROUNDS;
    state.counters[C_STEPS] = steps / ROUNDS;
}

// Mean seconds of one hid_write of a read request and one hid_read, on the fake hidapi.
double HidRoundTrip() {
    hid_device* device = hid_open(USB_VENDOR_ID, USB_PRODUCT_ID, nullptr);
    if (device == nullptr) {
        return 0.0;
    }
    hid_set_nonblocking(device, 1);
    HidReport report{};
    const auto start = Clock::now();
    for (std::size_t i = 0; i < HID_ROUND_TRIPS; ++i) {
        report.fill(0);
        report[HID_REQUEST_CMD_OFFSET] = HID_CMD_READ;
        hid_write(device, report.data(), report.size());
        hid_read(device, report.data(), report.size());
    }
    const double mean = Seconds(Clock::now() - start) / static_cast<double>(HID_ROUND_TRIPS);
    hid_close(device);
    return mean;
}

void UsbLinkSteps(benchmark::State& state) {
    sim::SimHid hid;
    fakehid::ScopedInstall install(hid);
    double roundTrip = 0.0;
    double steps = 0.0;
    for (auto _ : state) {
        for (int round = 0; round < ROUNDS; ++round) {
            roundTrip += HidRoundTrip();
            hid.ClearRequests();
            auto link = std::make_unique<CIOBoardUSB>(false);
            if (!WaitUpdated(*link)) {
                state.SkipWithError("the USB link did not reach the simulator");
                return;
            }
            steps += CountRate([] { return fakehid::GetCounters().write; });
            link.reset();
            hid.ClearRequests();
        }
    }
    roundTrip /= ROUNDS;
    state.counters[C_ROUND_TRIP] = roundTrip * MICRO;
    state.counters[C_LIMIT] = PaceLimit(roundTrip);
    state.counters[C_STEPS] = steps / ROUNDS;
}

// From storing a code under m_lock to the simulator holding the frame that carries it, in
// steps of the link measured meanwhile.
void ClickToWire(benchmark::State& state) {
    sim::SimServer server;
    server.SetFrameLimit(FRAMES_KEPT);
    CIOBoardTCP link(server.Port(), true, false, sim::LOOPBACK_ADDRESS);
    if (!WaitUpdated(link)) {
        state.SkipWithError("the TCP link did not reach the simulator");
        return;
    }
    std::mt19937 rng(1);
    std::uniform_int_distribution<long> spread(0, CLICK_SPREAD.count());
    std::vector<double> latencies;
    std::uint8_t code = DO_OFF;
    const auto blocks0 = server.Model().OutputBlocksApplied();
    const auto t0 = Clock::now();
    for (auto _ : state) {
        for (std::size_t i = 0; i < CLICK_SAMPLES; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(spread(rng)));
            code = code == DO_ON ? DO_OFF : DO_ON;
            const auto stored = Clock::now();
            {
                std::lock_guard<std::mutex> guard(link.m_lock);
                link.m_pOutputSet[0] = code;
            }
            const auto frame = server.WaitForFrame(
                [&](const sim::ReceivedFrame& f) {
                    return f.type == MSG_SET_OUTPUTS && f.when >= stored &&
                           f.bytes.size() > FRAME_HEADER_SIZE + OUTPUT_BLOCK_CODES_OFFSET &&
                           f.bytes[FRAME_HEADER_SIZE + OUTPUT_BLOCK_CODES_OFFSET] == code;
                },
                WIRE_DEADLINE);
            if (!frame) {
                state.SkipWithError("a stored code never reached the simulator");
                return;
            }
            latencies.push_back(Seconds(frame->when - stored));
        }
    }
    const double step = Seconds(Clock::now() - t0) /
                        static_cast<double>(server.Model().OutputBlocksApplied() - blocks0);
    for (double& l : latencies) {
        l /= step;
    }
    state.counters[C_STEP_TIME] = step * MICRO;
    state.counters[C_P50] = Percentile(latencies, PERCENT_50);
    state.counters[C_P99] = Percentile(latencies, PERCENT_99);
    state.counters[C_SAMPLES] = static_cast<double>(latencies.size());
}

} // namespace

BENCHMARK(TcpLinkSteps)->Name(RUN_TCP_LINK)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(UsbLinkSteps)->Name(RUN_USB_LINK)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(ClickToWire)->Name(RUN_CLICK)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace bench
