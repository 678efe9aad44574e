/*
 * Turns captured benchmark runs into rows that compare each figure with its goal, and prints them
 * as one aligned table. CaptureReporter files the runs by name while the benchmarks execute;
 * BuildRows must come after that, as it reads what the map holds at the time of the call. The
 * helpers it calls fetch counters by name and work out a figure, its verdict and its basis, or
 * fall back to a row marked as not measured. A benchmark that was filtered out or failed thus
 * still takes its place in the table. PrintTable works on the finished rows alone.
 */
#include "bench/BenchTable.h"

#include "bench/Figures.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

namespace bench {
namespace {

// The goals serve twice: as the bound in the comparison and, through Format, as the text of the
// Goal column, so a new value changes both. The decimals of that text are set in each call; a goal
// with more of them needs a wider format there.
constexpr double TCP_LIMIT_GOAL = 0.95;
constexpr double TCP_NAIVE_GOAL = 1.0;
constexpr double USB_LIMIT_GOAL = 0.95;
constexpr double CLICK_P99_GOAL = 2.0; // steps
constexpr double FIRMWARE_LIMIT_GOAL = 0.95;
constexpr double TICK_MEDIAN_GOAL_MS = 0.5;
constexpr double TICK_EVERY_VALUE_GOAL_MS = 0.25;
constexpr double PANEL_RATIO_GOAL = 1.15;
constexpr double CPU_GOAL = 0.03;
constexpr double RSS_EXTRA_GOAL_MB = 15.0;
constexpr double DELETE_GOAL_MS = 100.0;
// The issue names no number here: within 10 % of the plain way, since the reader adds only
// the text-mode rules and the length checks.
constexpr double HEX_GOAL = 0.9;
constexpr double FLEET_GOAL = 1.2;
constexpr double WATCH_GOAL = 0.99;
constexpr double PERCENT = 100.0;
constexpr double MEGA = 1e6;

// Passes four doubles whatever the format asks for; printf ignores surplus arguments, so a format
// may use fewer. Each conversion has to be a floating-point one, which is why counts are printed
// with %.0f. Text beyond 255 characters is cut off.
std::string Format(const char* format, double a, double b = 0.0, double c = 0.0, double d = 0.0) {
    std::array<char, 256> text{};
    std::snprintf(text.data(), text.size(), format, a, b, c, d);
    return text.data();
}

// The counter of a run that finished, if any.
std::optional<double> Counter(const RunMap& runs, const std::string& run, const char* name) {
    const auto r = runs.find(run);
    // A failed run counts as absent, even if it set some counters before its error.
    if (r == runs.end() || r->second.error_occurred) {
        return std::nullopt;
    }
    const auto c = r->second.counters.find(name);
    if (c == r->second.counters.end()) {
        return std::nullopt;
    }
    return c->second.value;
}

// Builds the placeholder row: both flags are false, so PrintTable shows a dash instead of a
// verdict. The basis tells a run that failed from one that is not in the map or lacks a counter.
BenchRow Missing(const std::string& figure, const std::string& goal, const RunMap& runs,
                 const std::string& run) {
    BenchRow row{figure, "-", goal, false, false, "not measured"};
    const auto r = runs.find(run);
    if (r != runs.end() && r->second.error_occurred) {
        row.basis = "failed: " + r->second.error_message;
    }
    return row;
}

void AddTcp(const RunMap& runs, std::vector<BenchRow>& rows) {
    const auto steps = Counter(runs, RUN_TCP_LINK, C_STEPS);
    const auto limit = Counter(runs, RUN_TCP_LINK, C_LIMIT);
    const auto naive = Counter(runs, RUN_TCP_LINK, C_NAIVE);
    const auto rtt = Counter(runs, RUN_TCP_LINK, C_ROUND_TRIP);
    const std::string f1 = "TCP link steps/s / limit";
    const std::string g1 = Format(">= %.2f", TCP_LIMIT_GOAL);
    const std::string f2 = "TCP link steps/s / naive loop";
    const std::string g2 = Format(">= %.2f", TCP_NAIVE_GOAL);
    // Both rows come from one run and stand or fall together: a single absent counter, even the
    // round trip that only the basis shows, makes both placeholders.
    if (!steps || !limit || !naive || !rtt) {
        rows.push_back(Missing(f1, g1, runs, RUN_TCP_LINK));
        rows.push_back(Missing(f2, g2, runs, RUN_TCP_LINK));
        return;
    }
    const double r1 = *steps / *limit;
    const double r2 = *steps / *naive;
    // The verdict uses the unrounded ratio while the text is rounded: 0.9496 is shown as 0.950 and
    // still misses the 0.95 goal.
    rows.push_back(
        {f1, Format("%.3f", r1), g1, true, r1 >= TCP_LIMIT_GOAL,
         Format("%.0f steps/s; limit %.0f/s (round trip %.1f us)", *steps, *limit, *rtt)});
    rows.push_back({f2, Format("%.3f", r2), g2, true, r2 >= TCP_NAIVE_GOAL,
                    Format("naive loop %.0f steps/s", *naive)});
}

void AddUsb(const RunMap& runs, std::vector<BenchRow>& rows) {
    const auto steps = Counter(runs, RUN_USB_LINK, C_STEPS);
    const auto limit = Counter(runs, RUN_USB_LINK, C_LIMIT);
    const auto rtt = Counter(runs, RUN_USB_LINK, C_ROUND_TRIP);
    const std::string f = "USB link steps/s / limit";
    const std::string g = Format(">= %.2f", USB_LIMIT_GOAL);
    if (!steps || !limit || !rtt) {
        rows.push_back(Missing(f, g, runs, RUN_USB_LINK));
        return;
    }
    const double r = *steps / *limit;
    rows.push_back(
        {f, Format("%.3f", r), g, true, r >= USB_LIMIT_GOAL,
         Format("%.0f steps/s; limit %.0f/s (write+read %.1f us)", *steps, *limit, *rtt)});
}

// The percentiles are compared with the goal as they come, so the benchmark has to report them in
// steps. Only p99 decides; p50 is shown for context.
void AddClick(const RunMap& runs, std::vector<BenchRow>& rows) {
    const auto p50 = Counter(runs, RUN_CLICK, C_P50);
    const auto p99 = Counter(runs, RUN_CLICK, C_P99);
    const auto step = Counter(runs, RUN_CLICK, C_STEP_TIME);
    const auto n = Counter(runs, RUN_CLICK, C_SAMPLES);
    const std::string f = "Click-to-wire p50 / p99 (steps)";
    const std::string g = Format("p99 <= %.0f", CLICK_P99_GOAL);
    if (!p50 || !p99 || !step || !n) {
        rows.push_back(Missing(f, g, runs, RUN_CLICK));
        return;
    }
    rows.push_back({f, Format("%.2f / %.2f", *p50, *p99), g, true, *p99 <= CLICK_P99_GOAL,
                    Format("step %.0f us; %.0f clicks", *step, *n)});
}

// Works as AddUsb does, with lines in place of steps. The limit and the round trip have the same
// counter names there, but the run name keeps them apart.
void AddFirmware(const RunMap& runs, std::vector<BenchRow>& rows) {
    const auto lines = Counter(runs, RUN_FIRMWARE, C_LINES);
    const auto limit = Counter(runs, RUN_FIRMWARE, C_LIMIT);
    const auto rtt = Counter(runs, RUN_FIRMWARE, C_ROUND_TRIP);
    const std::string f = "Firmware lines/s / limit";
    const std::string g = Format(">= %.2f", FIRMWARE_LIMIT_GOAL);
    if (!lines || !limit || !rtt) {
        rows.push_back(Missing(f, g, runs, RUN_FIRMWARE));
        return;
    }
    const double r = *lines / *limit;
    rows.push_back(
        {f, Format("%.3f", r), g, true, r >= FIRMWARE_LIMIT_GOAL,
         Format("%.0f lines/s; limit %.0f/s (round trip %.1f us)", *lines, *limit, *rtt)});
}

void AddWindow(const RunMap& runs, std::vector<BenchRow>& rows) {
    const auto p50 = Counter(runs, RUN_WINDOW_TICK, C_P50);
    const auto p99 = Counter(runs, RUN_WINDOW_TICK, C_P99);
    const auto handler = Counter(runs, RUN_WINDOW_TICK, C_HANDLER_P50);
    const auto wall = Counter(runs, RUN_WINDOW_TICK, C_WALL_P50);
    const auto n = Counter(runs, RUN_WINDOW_TICK, C_SAMPLES);
    const std::string f = "Window tick median / p99 (ms)";
    const std::string g = Format("median <= %.1f", TICK_MEDIAN_GOAL_MS);
    if (!p50 || !p99 || !handler || !wall || !n) {
        rows.push_back(Missing(f, g, runs, RUN_WINDOW_TICK));
        return;
    }
    rows.push_back(
        {f, Format("%.3f / %.3f", *p50, *p99), g, true, *p50 <= TICK_MEDIAN_GOAL_MS,
         Format("CPU of OnTimer + repaint; OnTimer alone median %.3f ms; on the clock median "
                "%.3f ms; %.0f ticks",
                *handler, *wall, *n)});
}

// Where a window figure was drawn.
std::string Where(const RunMap& runs, const std::string& run) {
    // Without the counter the answer is offscreen, just as for zero. The callers have already
    // found other counters of the same run, so a failed run does not get this far.
    const auto onX = Counter(runs, run, C_ON_X);
    return onX && *onX > 0.0 ? "on Xvfb" : "offscreen (no Xvfb installed)";
}

void AddWindowEveryValue(const RunMap& runs, std::vector<BenchRow>& rows) {
    const auto p50 = Counter(runs, RUN_WINDOW_TICK_EVERY_VALUE, C_P50);
    const auto p99 = Counter(runs, RUN_WINDOW_TICK_EVERY_VALUE, C_P99);
    const auto handler = Counter(runs, RUN_WINDOW_TICK_EVERY_VALUE, C_HANDLER_P50);
    const auto wall = Counter(runs, RUN_WINDOW_TICK_EVERY_VALUE, C_WALL_P50);
    const auto n = Counter(runs, RUN_WINDOW_TICK_EVERY_VALUE, C_SAMPLES);
    const std::string f = "Window tick, every value changing (ms)";
    // Two decimals are needed here: with the single decimal of the other tick figure, 0.25 would
    // read 0.2.
    const std::string g = Format("median <= %.2f", TICK_EVERY_VALUE_GOAL_MS);
    if (!p50 || !p99 || !handler || !wall || !n) {
        rows.push_back(Missing(f, g, runs, RUN_WINDOW_TICK_EVERY_VALUE));
        return;
    }
    rows.push_back({f, Format("%.3f / %.3f", *p50, *p99), g, true, *p50 <= TICK_EVERY_VALUE_GOAL_MS,
                    "median / p99 CPU of OnTimer + repaint, " +
                        Where(runs, RUN_WINDOW_TICK_EVERY_VALUE) +
                        Format("; OnTimer alone median %.3f ms; on the clock median %.3f ms; "
                               "%.0f ticks",
                               *handler, *wall, *n)});
}

void AddPanelRatio(const RunMap& runs, std::vector<BenchRow>& rows) {
    const auto cpu = Counter(runs, RUN_PANEL, C_CPU);
    const auto bareCpu = Counter(runs, RUN_PANEL, C_BARE_CPU);
    const auto workerCpu = Counter(runs, RUN_PANEL, C_WORKER_ALONE_CPU);
    const std::string f = "Panel CPU / (worker alone + bare window)";
    const std::string g = Format("<= %.2f", PANEL_RATIO_GOAL);
    // The sum is tested last because || stops at the first true operand, so the optionals are read
    // only once they are known to be set. The test also keeps a zero sum out of the division
    // below; such a run is listed as not measured.
    if (!cpu || !bareCpu || !workerCpu || *workerCpu + *bareCpu <= 0.0) {
        rows.push_back(Missing(f, g, runs, RUN_PANEL));
        return;
    }
    // A panel at 2.2 % with the link and the bare window at 1.0 % each gives 0.022 / 0.020 =
    // 1.100, within the goal of 1.15.
    const double ratio = *cpu / (*workerCpu + *bareCpu);
    rows.push_back({f, Format("%.3f", ratio), g, true, ratio <= PANEL_RATIO_GOAL,
                    Format("panel %.2f %%, a TCP link alone %.2f %%, bare Qt window %.2f %%, ",
                           *cpu * PERCENT, *workerCpu * PERCENT, *bareCpu * PERCENT) +
                        Where(runs, RUN_PANEL) + ", 10 s each, nobody clicking"});
}

void AddPanel(const RunMap& runs, std::vector<BenchRow>& rows) {
    const auto cpu = Counter(runs, RUN_PANEL, C_CPU);
    const auto rss = Counter(runs, RUN_PANEL, C_RSS_MB);
    const auto bareCpu = Counter(runs, RUN_PANEL, C_BARE_CPU);
    const auto bareRss = Counter(runs, RUN_PANEL, C_BARE_RSS_MB);
    const std::string f1 = "Panel CPU, 10 s idle (one core)";
    const std::string g1 = Format("<= %.0f %%", CPU_GOAL * PERCENT);
    const std::string f2 = "Panel RSS - bare Qt window (MB)";
    const std::string g2 = Format("<= %.0f", RSS_EXTRA_GOAL_MB);
    if (!cpu || !rss || !bareCpu || !bareRss) {
        rows.push_back(Missing(f1, g1, runs, RUN_PANEL));
        rows.push_back(Missing(f2, g2, runs, RUN_PANEL));
        return;
    }
    const double extra = *rss - *bareRss;
    // These two come from the TCP run, not the panel run, and are optional: if either is absent,
    // the basis loses its last part while the result and the verdict stand.
    const auto naiveCpu = Counter(runs, RUN_TCP_LINK, C_NAIVE_CPU);
    const auto workerCpu = Counter(runs, RUN_TCP_LINK, C_WORKER_CPU);
    rows.push_back({f1, Format("%.2f %%", *cpu * PERCENT), g1, true, *cpu <= CPU_GOAL,
                    Where(runs, RUN_PANEL) +
                        Format("; bare Qt window %.2f %%", *bareCpu * PERCENT) +
                        (workerCpu && naiveCpu
                             ? Format("; a TCP link's worker alone %.2f %%, the naive loop %.2f %%",
                                      *workerCpu * PERCENT, *naiveCpu * PERCENT)
                             : std::string())});
    rows.push_back({f2, Format("%.1f", extra), g2, true, extra <= RSS_EXTRA_GOAL_MB,
                    Format("panel %.1f MB, bare %.1f MB", *rss, *bareRss)});
}

void AddDelete(const RunMap& runs, std::vector<BenchRow>& rows) {
    for (const char* object : {"link", "loader"}) {
        for (const char* s : {STATE_CONNECTING, STATE_RECEIVING, STATE_PAUSING}) {
            // The key has to match the name under which the delete benchmark is registered, for
            // example Delete/link/connecting. Changing a word on one side only would turn the rows
            // into placeholders.
            const std::string run = std::string(RUN_DELETE) + "/" + object + "/" + s;
            const std::string f = std::string("Delete ") + object + ", " + s + " (max, ms)";
            const std::string g = Format("< %.0f", DELETE_GOAL_MS);
            const auto max = Counter(runs, run, C_MAX_MS);
            const auto n = Counter(runs, run, C_SAMPLES);
            if (!max || !n) {
                rows.push_back(Missing(f, g, runs, run));
                continue;
            }
            // The slowest of the tries decides, and the bound is strict: exactly 100 ms misses it.
            rows.push_back({f, Format("%.2f", *max), g, true, *max < DELETE_GOAL_MS,
                            Format("%.0f tries", *n)});
        }
    }
}

void AddHex(const RunMap& runs, std::vector<BenchRow>& rows) {
    const auto reader = Counter(runs, RUN_HEX_READ, C_READER_BYTES_PER_S);
    const auto plain = Counter(runs, RUN_HEX_READ, C_PLAIN_BYTES_PER_S);
    const std::string f = "HEX read MB/s / plain line loop";
    const std::string g = Format(">= %.1f", HEX_GOAL);
    if (!reader || !plain) {
        rows.push_back(Missing(f, g, runs, RUN_HEX_READ));
        return;
    }
    // Both rates are in bytes per second, so the ratio needs no conversion; MEGA serves only the
    // display, at a million bytes per MB.
    const double r = *reader / *plain;
    rows.push_back({f, Format("%.2f", r), g, true, r >= HEX_GOAL,
                    Format("ReadHexFile %.0f MB/s, line loop %.0f MB/s (4 MiB)", *reader / MEGA,
                           *plain / MEGA)});
}

void AddFleet(const RunMap& runs, std::vector<BenchRow>& rows) {
    const auto one = Counter(runs, RUN_FLEET_FLASH, C_ONE_BOARD_S);
    const auto fleet = Counter(runs, RUN_FLEET_FLASH, C_FLEET_S);
    const std::string f = "tarvexctl flash 20 boards / 1";
    const std::string g = Format("<= %.1f", FLEET_GOAL);
    if (!one || !fleet) {
        rows.push_back(Missing(f, g, runs, RUN_FLEET_FLASH));
        return;
    }
    // Lower is better: 2.2 s for the fleet against 2.0 s for one board gives 1.10, while flashing
    // the boards one after another would come near 20.
    const double r = *fleet / *one;
    rows.push_back({f, Format("%.2f", r), g, true, r <= FLEET_GOAL,
                    Format("20 boards %.2f s, one board %.2f s (1000 lines each)", *fleet, *one)});
}

void AddWatch(const RunMap& runs, std::vector<BenchRow>& rows) {
    const auto records = Counter(runs, RUN_WATCH, C_RECORDS);
    const auto expected = Counter(runs, RUN_WATCH, C_EXPECTED);
    const std::string f = "tarvexctl watch 10 ms / expected";
    const std::string g = Format(">= %.2f", WATCH_GOAL);
    if (!records || !expected) {
        rows.push_back(Missing(f, g, runs, RUN_WATCH));
        return;
    }
    // With 1000 records expected, 990 give 0.990 and still meet the goal.
    const double r = *records / *expected;
    rows.push_back({f, Format("%.3f", r), g, true, r >= WATCH_GOAL,
                    Format("%.0f records in 10 s, %.0f expected", *records, *expected)});
}

} // namespace

void CaptureReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        // The key is the name given at registration, without suffixes such as /iterations:1 that
        // the library adds to the full name, so Counter can find a run by its constant. A later
        // run under the same name replaces the earlier one, so repeated runs leave only the one
        // reported last.
        m_runs.insert_or_assign(run.run_name.function_name, run);
    }
}

// The order of these calls is the order of the table; the map's own order, sorted by name, has no
// influence.
std::vector<BenchRow> BuildRows(const RunMap& runs) {
    std::vector<BenchRow> rows;
    AddTcp(runs, rows);
    AddUsb(runs, rows);
    AddClick(runs, rows);
    AddFirmware(runs, rows);
    AddWindow(runs, rows);
    AddWindowEveryValue(runs, rows);
    AddPanel(runs, rows);
    AddPanelRatio(runs, rows);
    AddDelete(runs, rows);
    AddHex(runs, rows);
    AddFleet(runs, rows);
    AddWatch(runs, rows);
    return rows;
}

// Collects all cells as strings first, because a column's width is known only once its longest
// cell has been seen. The header goes in as the first line, so it counts towards the widths and is
// printed even when there are no rows.
void PrintTable(std::ostream& out, const std::vector<BenchRow>& rows) {
    const std::array<std::string, 5> head{"Figure", "Result", "Goal", "Met", "Basis"};
    std::array<std::size_t, 5> width{};
    std::vector<std::array<std::string, 5>> cells;
    cells.push_back(head);
    for (const BenchRow& r : rows) {
        cells.push_back({r.figure, r.result, r.goal,
                         !r.measured ? "-"
                         : r.met     ? "yes"
                                     : "NO",
                         r.basis});
    }
    for (const auto& line : cells) {
        for (std::size_t i = 0; i < width.size(); ++i) {
            width[i] = std::max(width[i], line[i].size());
        }
    }
    // The two extra dashes cover the spaces around a cell: a column six characters wide gets
    // eight.
    const auto rule = [&] {
        out << '|';
        for (std::size_t w : width) {
            out << std::string(w + 2, '-') << '|';
        }
        out << '\n';
    };
    for (std::size_t l = 0; l < cells.size(); ++l) {
        out << '|';
        for (std::size_t i = 0; i < width.size(); ++i) {
            // The unsigned subtraction cannot wrap, since width[i] is the maximum over these same
            // cells.
            out << ' ' << cells[l][i] << std::string(width[i] - cells[l][i].size(), ' ') << " |";
        }
        out << '\n';
        if (l == 0) {
            rule();
        }
    }
}

} // namespace bench
