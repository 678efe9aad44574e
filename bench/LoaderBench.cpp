// The firmware loader's pace against the simulator's boot loader, and the HEX reader's speed
// next to a plain line loop over the same file.

#include "bench/Figures.h"
#include "bench/HexImage.h"
#include "bench/LoopbackProbe.h"
#include "bench/Pace.h"
#include "bench/Stats.h"
#include "loader/IOBoardTCPBootloader.h"
#include "sim/SimServer.h"
#include "tests/support/Wait.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <thread>

namespace bench {
namespace {

constexpr int ROUNDS = 4;
constexpr std::size_t TRANSFER_LINES = 600;
// Lines sent before the count starts: the connect and the erase are not part of the pace.
constexpr std::int32_t WARM_LINES = 20;
constexpr std::chrono::milliseconds TRANSFER_DEADLINE{10000};
constexpr std::chrono::milliseconds POLL{1};
constexpr std::size_t ROUND_TRIPS = 500;
constexpr std::size_t HEX_FILE_SIZE = 4u * 1024u * 1024u;
constexpr double MICRO = 1e6;
constexpr benchmark::IterationCount HEX_READS = 40;
constexpr double PERCENT_50 = 0.5;

// A request for one data line, as the loader sends it.
std::vector<std::uint8_t> LineRequest(std::int32_t index) {
    std::vector<std::uint8_t> request(BOOT_REQUEST_SIZE);
    EncodeBootRequest(request.data(), index, HexImage::DataRecord(static_cast<std::size_t>(index)));
    return request;
}

void FirmwareLines(benchmark::State& state) {
    sim::SimServer server;
    server.SetFrameLimit(1);
    const HexImage image = HexImage::OfLines(TRANSFER_LINES);
    const auto last = static_cast<std::int32_t>(TRANSFER_LINES - 1);
    double roundTrip = 0.0;
    double lines = 0.0;
    double seconds = 0.0;
    for (auto _ : state) {
        for (int round = 0; round < ROUNDS; ++round) {
            {
                LoopbackProbe probe(server.Port());
                roundTrip += probe.MeanRoundTrip(LineRequest(1), ROUND_TRIPS);
            }
            CIOBoardTCPBootloader loader(server.Port(), true, sim::LOOPBACK_ADDRESS, image.Path());
            if (!testsupport::WaitUntil([&] { return loader.m_nLine.load() >= WARM_LINES; },
                                        TRANSFER_DEADLINE)) {
                state.SkipWithError("the loader did not start its transfer");
                return;
            }
            const std::int32_t l0 = loader.m_nLine;
            const auto t0 = Clock::now();
            while (loader.m_nState.load() != BOOT_STATUS_DONE) {
                if (Clock::now() - t0 > TRANSFER_DEADLINE) {
                    state.SkipWithError("the transfer did not finish");
                    return;
                }
                std::this_thread::sleep_for(POLL);
            }
            seconds += Seconds(Clock::now() - t0);
            // The reply naming the last line is the last step counted.
            lines += static_cast<double>(last - l0 + 1);
        }
    }
    roundTrip /= ROUNDS;
    state.counters[C_ROUND_TRIP] = roundTrip * MICRO;
    state.counters[C_LIMIT] = PaceLimit(roundTrip);
    state.counters[C_LINES] = lines / seconds;
}

// ReadHexFile as the window runs it: a loader built on the file, no worker.
void ReadWithReader(const HexImage& image, benchmark::State& state) {
    CIOBoardTCPBootloader loader(0, false, sim::LOOPBACK_ADDRESS, image.Path());
    if (loader.m_nState != BOOT_STATUS_WAIT_FOR_CONNECTION) {
        state.SkipWithError("the generated file was refused");
    }
    benchmark::DoNotOptimize(loader.m_lines.data());
}

// The same job written the plain way: every line, CR LF or LF, records kept without ":".
void ReadWithLineLoop(const HexImage& image) {
    std::ifstream in(image.Path(), std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty() && line.front() == HEX_RECORD_MARK) {
            lines.emplace_back(line, 1);
        }
    }
    benchmark::DoNotOptimize(lines.data());
}

// Both readers in turn on the same file, each iteration; the medians of their times give the
// two speeds, so a noisy moment of the machine does not decide the ratio.
void HexRead(benchmark::State& state) {
    const HexImage image = HexImage::OfFileSize(HEX_FILE_SIZE);
    std::vector<double> reader;
    std::vector<double> plain;
    for (auto _ : state) {
        auto t0 = Clock::now();
        ReadWithReader(image, state);
        auto t1 = Clock::now();
        ReadWithLineLoop(image);
        auto t2 = Clock::now();
        reader.push_back(Seconds(t1 - t0));
        plain.push_back(Seconds(t2 - t1));
    }
    const auto size = static_cast<double>(image.FileSize());
    state.counters[C_READER_BYTES_PER_S] = size / Percentile(reader, PERCENT_50);
    state.counters[C_PLAIN_BYTES_PER_S] = size / Percentile(plain, PERCENT_50);
}

} // namespace

BENCHMARK(FirmwareLines)->Name(RUN_FIRMWARE)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(HexRead)->Name(RUN_HEX_READ)->Iterations(HEX_READS)->Unit(benchmark::kMillisecond);

} // namespace bench
