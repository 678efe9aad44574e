// tarvex_bench_panel PORT SECONDS: the panel as the program runs it (the main window, its
// 50 ms timer, a TCP link) connected to the simulator on 127.0.0.1:PORT, left alone for
// SECONDS; then prints one line: cpu_fraction=... rss_kib=... width=... height=...

#include "bench/PanelDlg.h"
#include "bench/ProcessLoad.h"
#include "ui/TarvexResources.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

constexpr std::chrono::milliseconds DATA_DEADLINE{5000};
constexpr std::chrono::milliseconds POLL{10};
// Start-up is not part of the idle load: the window first runs this long.
constexpr std::chrono::milliseconds SETTLE{1000};
constexpr int ARGUMENTS = 3;
constexpr int MILLISECONDS_PER_SECOND = 1000;

// Runs the event loop for `duration`.
void RunFor(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != ARGUMENTS) {
        std::cerr << "usage: tarvex_bench_panel PORT SECONDS\n";
        return EXIT_FAILURE;
    }
    const auto port = static_cast<std::uint16_t>(std::stoul(argv[1]));
    const std::chrono::milliseconds measured{std::stol(argv[2]) * MILLISECONDS_PER_SECOND};
    AfxWinInit(argc, argv);
    RegisterTarvexResources();
    int status = EXIT_FAILURE;
    {
        bench::PanelDlg dlg;
        if (dlg.Create() && dlg.ConnectToLoopback(port)) {
            const auto deadline = std::chrono::steady_clock::now() + DATA_DEADLINE;
            while (!dlg.HasData() && std::chrono::steady_clock::now() < deadline) {
                RunFor(POLL);
            }
            if (dlg.HasData()) {
                RunFor(SETTLE);
                const QWidget* window = dlg.GetSafeHwnd();
                std::cout << bench::MeasureLoad([&] { RunFor(measured); }, window->width(),
                                                window->height())
                          << std::endl;
                status = EXIT_SUCCESS;
            } else {
                std::cerr << "tarvex_bench_panel: no data from the simulator\n";
            }
        } else {
            std::cerr << "tarvex_bench_panel: the window did not connect\n";
        }
        dlg.DestroyWindow();
    }
    AfxWinTerm();
    return status;
}
