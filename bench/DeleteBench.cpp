// How long `delete` of a link or a loader takes in each state its worker can be in: inside a
// connection attempt that gets no answer, blocked in a receive the board never answers, and
// pausing between steps.

#include "bench/Figures.h"
#include "bench/HexImage.h"
#include "bench/Stats.h"
#include "board/IOBoardTCP.h"
#include "loader/IOBoardTCPBootloader.h"
#include "sim/SimBootLoader.h"
#include "sim/SimServer.h"
#include "tests/board/LoopbackPeer.h"
#include "tests/support/Wait.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <thread>

namespace bench {
namespace {

constexpr std::size_t TRIES = 100;
// After the object is created, a random wait of up to this before the delete, so that the
// delete meets the worker at any point of its state.
constexpr std::chrono::microseconds SPREAD{2000};
// A connection attempt is under way this long after the worker starts.
constexpr std::chrono::milliseconds CONNECTING_AFTER{1};
constexpr std::chrono::milliseconds STATE_DEADLINE{3000};
constexpr std::size_t FRAMES_KEPT = 16;
constexpr std::size_t LOADER_LINES = 2000;
constexpr double MILLI = 1e3;

enum class Object { Link, Loader };
enum class WorkerState { Connecting, Receiving, Pausing };

// One link or loader; deleting the holder deletes it.
struct Owned {
    virtual ~Owned() = default;
};
template <class T> struct Holder : Owned {
    explicit Holder(T* object) : p(object) {}
    std::unique_ptr<T> p;
};

class Target {
public:
    Target(Object object, WorkerState state) : m_object(object), m_state(state) {
        m_server.SetFrameLimit(FRAMES_KEPT);
        if (state == WorkerState::Receiving) {
            m_server.WithholdReplies(true);
            m_server.BootLoader().AddFault(sim::EVERY_REQUEST,
                                           sim::BootFault::Of(sim::BootFaultKind::Withhold),
                                           sim::FAULT_FOREVER);
        }
    }

    // Creates the object and returns once its worker is in the state; null on a time-out.
    std::unique_ptr<Owned> Create() {
        const std::uint16_t port =
            m_state == WorkerState::Connecting ? m_stalled.Port() : m_server.Port();
        const std::size_t requests = m_server.BootLoader().RequestCount();
        m_server.ClearFrames();
        if (m_object == Object::Link) {
            auto owned = std::make_unique<Holder<CIOBoardTCP>>(
                new CIOBoardTCP(port, true, false, sim::LOOPBACK_ADDRESS));
            const CIOBoardTCP& link = *owned->p;
            const bool reached = Reached([&] { return link.m_bConnected.load(); },
                                         [&] { return m_server.FrameCount() > 0; },
                                         [&] { return link.m_bUpdated.load(); });
            return reached ? std::move(owned) : nullptr;
        }
        auto owned = std::make_unique<Holder<CIOBoardTCPBootloader>>(
            new CIOBoardTCPBootloader(port, true, sim::LOOPBACK_ADDRESS, m_image.Path()));
        const CIOBoardTCPBootloader& loader = *owned->p;
        const bool reached =
            Reached([&] { return loader.m_bConnected.load(); },
                    [&] { return m_server.BootLoader().RequestCount() > requests; },
                    [&] { return loader.m_nState.load() == BOOT_STATUS_RUNNING; });
        return reached ? std::move(owned) : nullptr;
    }

private:
    // A connection attempt to the stalled listener starts as soon as the worker runs and
    // never completes; the other two states are seen from outside.
    template <class Connected, class Receiving, class Pausing>
    bool Reached(Connected&& connected, Receiving&& receiving, Pausing&& pausing) {
        switch (m_state) {
        case WorkerState::Connecting:
            std::this_thread::sleep_for(CONNECTING_AFTER);
            return !connected();
        case WorkerState::Receiving:
            return testsupport::WaitUntil(receiving, STATE_DEADLINE);
        case WorkerState::Pausing:
            return testsupport::WaitUntil(pausing, STATE_DEADLINE);
        }
        return false;
    }

    Object m_object;
    WorkerState m_state;
    sim::SimServer m_server;
    boardtest::StalledListener m_stalled;
    HexImage m_image = HexImage::OfLines(LOADER_LINES);
};

void DeleteTimes(benchmark::State& state, Object object, WorkerState workerState) {
    Target target(object, workerState);
    std::mt19937 rng(static_cast<unsigned>(object) * 3 + static_cast<unsigned>(workerState));
    std::uniform_int_distribution<long> spread(0, SPREAD.count());
    std::vector<double> times;
    for (auto _ : state) {
        for (std::size_t i = 0; i < TRIES; ++i) {
            auto created = target.Create();
            if (!created) {
                state.SkipWithError("the worker never reached its state");
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(spread(rng)));
            const auto start = Clock::now();
            created.reset();
            times.push_back(Seconds(Clock::now() - start) * MILLI);
        }
    }
    state.counters[C_MAX_MS] = Max(times);
    state.counters[C_SAMPLES] = static_cast<double>(times.size());
}

void Register(Object object, WorkerState workerState, const char* objectName,
              const char* stateName) {
    benchmark::RegisterBenchmark(
        (std::string(RUN_DELETE) + "/" + objectName + "/" + stateName).c_str(),
        [object, workerState](benchmark::State& s) { DeleteTimes(s, object, workerState); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

const bool registered = [] {
    for (const auto& [object, name] :
         {std::pair{Object::Link, "link"}, std::pair{Object::Loader, "loader"}}) {
        Register(object, WorkerState::Connecting, name, STATE_CONNECTING);
        Register(object, WorkerState::Receiving, name, STATE_RECEIVING);
        Register(object, WorkerState::Pausing, name, STATE_PAUSING);
    }
    return true;
}();

} // namespace
} // namespace bench
