// tarvex_bench_worker PORT SECONDS: a TCP link alone (its worker, no window, no Qt) connected to
// the simulator on 127.0.0.1:PORT, left alone for SECONDS; then prints the same line as
// tarvex_bench_panel. The panel's own cost is what it needs beyond this and a bare window.

#include "bench/ProcessLoad.h"
#include "board/IOBoardTCP.h"
#include "platform/net/Socket.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

namespace {

constexpr std::chrono::milliseconds DATA_DEADLINE{5000};
constexpr std::chrono::milliseconds POLL{10};
// As the panel: start-up is not part of the load.
constexpr std::chrono::milliseconds SETTLE{1000};
constexpr int ARGUMENTS = 3;
constexpr int MILLISECONDS_PER_SECOND = 1000;
constexpr const char* LOOPBACK = "127.0.0.1";
// Nothing is drawn: the line names no window size.
constexpr int NO_WINDOW = 0;

} // namespace

int main(int argc, char** argv) {
    if (argc != ARGUMENTS) {
        std::cerr << "usage: tarvex_bench_worker PORT SECONDS\n";
        return EXIT_FAILURE;
    }
    const auto port = static_cast<std::int32_t>(std::stol(argv[1]));
    const std::chrono::milliseconds measured{std::stol(argv[2]) * MILLISECONDS_PER_SECOND};
    if (!net::SocketStartup()) {
        return EXIT_FAILURE;
    }
    CIOBoardTCP link(port, true, false, LOOPBACK);
    const auto deadline = std::chrono::steady_clock::now() + DATA_DEADLINE;
    while (!link.m_bUpdated && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(POLL);
    }
    if (!link.m_bUpdated) {
        std::cerr << "tarvex_bench_worker: no data from the simulator\n";
        return EXIT_FAILURE;
    }
    std::this_thread::sleep_for(SETTLE);
    std::cout << bench::MeasureLoad([&] { std::this_thread::sleep_for(measured); }, NO_WINDOW,
                                    NO_WINDOW)
              << std::endl;
    return EXIT_SUCCESS;
}
