// tarvex_bench_bare WIDTH HEIGHT SECONDS: a bare Qt window of that size, shown and left alone
// for SECONDS, measured as the panel is; prints the same line as tarvex_bench_panel.

#include "bench/ProcessLoad.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

constexpr std::chrono::milliseconds SETTLE{1000};
constexpr int ARGUMENTS = 4;
constexpr int MILLISECONDS_PER_SECOND = 1000;

void RunFor(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != ARGUMENTS) {
        std::cerr << "usage: tarvex_bench_bare WIDTH HEIGHT SECONDS\n";
        return EXIT_FAILURE;
    }
    const int width = std::stoi(argv[1]);
    const int height = std::stoi(argv[2]);
    const std::chrono::milliseconds measured{std::stol(argv[3]) * MILLISECONDS_PER_SECOND};
    QApplication application(argc, argv);
    QWidget window;
    window.resize(width, height);
    window.show();
    RunFor(SETTLE);
    std::cout << bench::MeasureLoad([&] { RunFor(measured); }, window.width(), window.height())
              << std::endl;
    return EXIT_SUCCESS;
}
