// status and watch: the board's reported image, once or one record per interval.

#include "cli/Context.h"
#include "cli/Fleet.h"
#include "cli/Output.h"
#include "cli/Session.h"

#include <iostream>
#include <limits>

namespace ctl {

namespace {

constexpr std::uint32_t DEFAULT_INTERVAL_MS = 100;
constexpr std::uint32_t INTERVAL_MAX_MS = 3600 * 1000;
// The longest sleep between two looks at Ctrl-C.
constexpr std::chrono::milliseconds SLEEP_SLICE{20};

struct WatchOptions {
    std::uint32_t intervalMs = DEFAULT_INTERVAL_MS;
    std::uint64_t count = 0; // 0: until Ctrl-C
    bool csv = false;
};

BoardResult StatusOf(const Context& ctx, const Target& target) {
    const auto link = OpenLink(ctx, &target, true);
    std::string error;
    if (!WaitForStatus(*link, ctx, error)) {
        // WaitForStatus returns just a bool, so the flag is asked again to tell Ctrl-C from a
        // time-out.
        return Failed(Interrupted() ? "interrupted" : "no status", error);
    }
    const Snapshot snapshot = TakeSnapshot(*link);
    BoardResult r;
    r.json = StatusJson(snapshot);
    r.text = StatusText(snapshot) + "\n";
    return r;
}

int RunStatus(Context& ctx) {
    return Report(ctx, RunOnEach(Boards(ctx), [&ctx](const Target& target, std::size_t) {
                      return StatusOf(ctx, target);
                  }));
}

// Sleeps until `when` unless Ctrl-C comes first or `going` turns false; false then.
template <class Going> bool SleepUntil(std::chrono::steady_clock::time_point when, Going&& going) {
    while (true) {
        // Both are checked before the time, so a stop wins over a record that is already due, and
        // `going` runs on each pass, not just once per record.
        if (Interrupted() || !going()) {
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= when) {
            return true;
        }
        std::this_thread::sleep_until(std::min(when, now + SLEEP_SLICE));
    }
}

// Keeps one link for the whole run and prints a record at start, start + interval and so on. It
// ends with EXIT_OK after the count, on Ctrl-C or when the output fails, and with
// EXIT_BOARD_FAILED when statuses stay away.
int RunWatch(Context& ctx, const WatchOptions& options) {
    const std::vector<Target> boards = Boards(ctx);
    const auto link = OpenLink(ctx, &boards.front(), true);
    std::string error;
    if (!WaitForStatus(*link, ctx, error)) {
        if (Interrupted()) {
            return EXIT_OK;
        }
        Complain(boards.front().Name() + ": " + error);
        return EXIT_BOARD_FAILED;
    }
    // The header waits for the first status, so a failed start leaves standard output empty.
    if (options.csv) {
        std::cout << CsvHeader() << "\n" << std::flush;
    }
    const auto interval = std::chrono::milliseconds(options.intervalMs);
    const auto start = std::chrono::steady_clock::now();
    // A record shows the board only while statuses keep coming: one is due within --timeout,
    // also while watch sleeps towards a record further away than that.
    link->m_bUpdated = false;
    auto lastStatus = start;
    bool silent = false;
    const auto statusesComing = [&] {
        const auto now = std::chrono::steady_clock::now();
        // exchange reads and clears in one step; a status arriving between a separate read and
        // clear would be lost.
        if (link->m_bUpdated.exchange(false)) {
            lastStatus = now;
        }
        silent = now - lastStatus > ctx.Timeout();
        return !silent;
    };
    for (std::uint64_t n = 0; options.count == 0 || n < options.count; ++n) {
        // Record times count from `start`, not from the last record, so delays do not add up: at
        // 100 ms they are due at 0, 100, 200. Records that fell behind are printed without a sleep
        // until the schedule is caught up.
        if (!SleepUntil(start + n * interval, statusesComing)) {
            // `silent` is set by statusesComing alone, and its first true value ends the loop, so
            // false here means the interrupt flag stopped the sleep.
            if (!silent) {
                break; // Ctrl-C
            }
            Complain(boards.front().Name() + ": no status within " + Seconds(ctx.Timeout()) +
                     (link->m_bConnected ? "" : " (not connected)"));
            return EXIT_BOARD_FAILED;
        }
        const Snapshot snapshot = TakeSnapshot(*link);
        const std::string time = IsoTime(std::chrono::system_clock::now());
        if (options.csv) {
            std::cout << CsvRow(time, snapshot) << "\n";
        } else {
            nlohmann::json record = StatusJson(snapshot);
            record["time"] = time;
            std::cout << JsonText(record) << "\n";
        }
        // Flushing per record hands it to a pipe's reader at once and makes a failed write show in
        // the stream's state below.
        std::cout << std::flush;
        if (!std::cout) {
            break; // the reader went away
        }
    }
    return EXIT_OK;
}

} // namespace

void AddStatusCommands(CLI::App& app, Context& ctx) {
    CLI::App* status = app.add_subcommand("status", "wait for the first status and print it");
    status->callback([&ctx] {
        ctx.reach = Reach::FleetOrUsb;
        ctx.run = RunStatus;
    });

    // Shared because the parser writes into it after this function has returned; the callback and
    // then ctx.run keep it alive.
    auto options = std::make_shared<WatchOptions>();
    CLI::App* watch = app.add_subcommand(
        "watch", "one record per interval, JSON lines or CSV, until Ctrl-C or --count records");
    watch->add_option("--interval", options->intervalMs, "milliseconds between records (100)")
        ->transform(DecimalDigits())
        ->check(CLI::Range(std::uint32_t{1}, INTERVAL_MAX_MS))
        ->type_name("MS");
    // The range starts at 1, so 0 stays reserved for the default, no limit.
    watch->add_option("--count", options->count, "stop after N records")
        ->transform(DecimalDigits())
        ->check(CLI::Range(std::uint64_t{1}, std::numeric_limits<std::uint64_t>::max()))
        ->type_name("N");
    watch->add_flag("--csv", options->csv, "CSV with a header line instead of JSON lines");
    watch->callback([&ctx, options] {
        ctx.reach = Reach::OneBoard;
        ctx.run = [options](Context& c) { return RunWatch(c, *options); };
    });
}

} // namespace ctl
