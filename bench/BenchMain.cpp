// tarvex_bench: runs the benchmarks and prints one table of every figure with its goal.
// Google Benchmark's flags work as usual (e.g. --benchmark_filter=TcpLink).

#include "bench/BenchTable.h"

#include <benchmark/benchmark.h>

#include <iostream>

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    bench::CaptureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::PrintTable(std::cout, bench::BuildRows(reporter.Runs()));
    benchmark::Shutdown();
    return 0;
}
