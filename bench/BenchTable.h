#pragma once
// The one table scripts/bench prints: every figure, its goal, and whether it was met.

#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace bench {

struct BenchRow {
    std::string figure;
    std::string result;
    std::string goal;
    bool measured = true; // false: the benchmark did not run or failed
    bool met = false;
    std::string basis; // the baselines and raw values behind the result
};

using RunMap = std::map<std::string, benchmark::BenchmarkReporter::Run>;

// Keeps every run, prints nothing: the table is the output.
class CaptureReporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override;
    const RunMap& Runs() const { return m_runs; }

private:
    RunMap m_runs;
};

std::vector<BenchRow> BuildRows(const RunMap& runs);
void PrintTable(std::ostream& out, const std::vector<BenchRow>& rows);

} // namespace bench
