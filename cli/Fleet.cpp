/*
 * Runs one job per board in parallel and turns the results into output and an exit status.
 * RunOnEach gives each target a thread and a result slot of the same index, while the calling
 * thread waits and may redraw. Report then relies on that shared order to match names with
 * results: errors first, then the outputs, then the table for several boards. Boards supplies the
 * name when the one board is on USB and there are no targets.
 */
#include "cli/Fleet.h"
#include "cli/Output.h"

#include "cli/Session.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <thread>

namespace ctl {

namespace {

constexpr std::chrono::milliseconds REDRAW_PERIOD{100};

} // namespace

std::vector<BoardResult> RunOnEach(const std::vector<Target>& targets, const BoardJob& job,
                                   const std::function<void()>& whileRunning) {
    // Sized before the threads start and never resized, so each thread can write its own element
    // without a lock.
    std::vector<BoardResult> results(targets.size());
    std::atomic<std::size_t> running{targets.size()};
    std::vector<std::thread> threads;
    threads.reserve(targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
        // The index is copied, as the loop moves on while the thread starts; the rest is captured
        // by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, i] {
            const auto start = std::chrono::steady_clock::now();
            results[i] = job(targets[i], i);
            results[i].time = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start);
            // Counted down only after the result and its time are stored.
            --running;
        });
    }
    while (running != 0) {
        if (whileRunning) {
            whileRunning();
        }
        const auto next = std::chrono::steady_clock::now() + REDRAW_PERIOD;
        // Sleeps in short slices, so the end of the last job is noticed without waiting out the
        // rest of the redraw period.
        while (running != 0 && std::chrono::steady_clock::now() < next) {
            std::this_thread::sleep_for(POLL_PERIOD);
        }
    }
    for (std::thread& t : threads) {
        t.join();
    }
    // One last call after the join, so the drawing shows the final state of each board.
    if (whileRunning) {
        whileRunning();
    }
    return results;
}

std::string SummaryTable(const std::vector<Target>& targets,
                         const std::vector<BoardResult>& results) {
    // Each column starts at the width of its heading and grows to its longest entry, so short
    // names such as "usb" still leave room for "board".
    std::size_t boardWidth = std::string("board").size();
    std::size_t resultWidth = std::string("result").size();
    std::size_t linesWidth = std::string("lines").size();
    for (std::size_t i = 0; i < targets.size(); ++i) {
        boardWidth = std::max(boardWidth, targets[i].Name().size());
        resultWidth = std::max(resultWidth, results[i].result.size());
        linesWidth = std::max(linesWidth, results[i].lines.size());
    }
    std::ostringstream out;
    const auto row = [&](const std::string& board, const std::string& result,
                         const std::string& lines, const std::string& time) {
        char text[512];
        std::snprintf(text, sizeof text, "%-*s  %-*s  %-*s  %s\n", static_cast<int>(boardWidth),
                      board.c_str(), static_cast<int>(resultWidth), result.c_str(),
                      static_cast<int>(linesWidth), lines.c_str(), time.c_str());
        out << text;
    };
    row("board", "result", "lines", "time");
    for (std::size_t i = 0; i < targets.size(); ++i) {
        char time[32];
        std::snprintf(time, sizeof time, "%.1f s",
                      static_cast<double>(results[i].time.count()) / 1000.0);
        row(targets[i].Name(), results[i].result, results[i].lines.empty() ? "-" : results[i].lines,
            time);
    }
    return out.str();
}

BoardResult Failed(const std::string& result, const std::string& error) {
    BoardResult r;
    r.status = EXIT_BOARD_FAILED;
    r.result = result;
    r.error = error;
    return r;
}

std::vector<Target> Boards(const Context& ctx) {
    if (ctx.OverUsb()) {
        // Port 0 makes Name() leave out the colon and the port.
        return {Target{ctx.usbPath.empty() ? "usb" : "usb " + ctx.usbPath, 0}};
    }
    return ctx.targets;
}

int Report(const Context& ctx, const std::vector<BoardResult>& results) {
    // Over USB ctx.targets is empty, so this is false and the uses of ctx.targets[i] below are not
    // reached.
    const bool several = ctx.targets.size() > 1;
    const std::vector<Target> boards = Boards(ctx);
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (!results[i].error.empty()) {
            Complain(boards[i].Name() + ": " + results[i].error);
        }
    }
    if (ctx.json) {
        if (!several) {
            // A single failed board has null here and prints no JSON; its reason is already on the
            // error stream.
            if (!results.empty() && !results[0].json.is_null()) {
                std::cout << JsonText(results[0].json) << std::endl;
            }
        } else {
            nlohmann::json all = nlohmann::json::array();
            for (std::size_t i = 0; i < results.size(); ++i) {
                // A failed board still gets an object, so the array has one entry per board, with
                // "ok" telling them apart.
                nlohmann::json one =
                    results[i].json.is_object() ? results[i].json : nlohmann::json::object();
                one["board"] = ctx.targets[i].Name();
                one["ok"] = results[i].status == EXIT_OK;
                all.push_back(one);
            }
            std::cout << JsonText(all) << std::endl;
        }
    } else {
        for (std::size_t i = 0; i < results.size(); ++i) {
            if (results[i].text.empty()) {
                continue;
            }
            if (!several) {
                std::cout << results[i].text << std::flush;
                continue;
            }
            // Split into lines, so that each one carries its board's name and not just the first.
            std::istringstream lines(results[i].text);
            for (std::string line; std::getline(lines, line);) {
                std::cout << ctx.targets[i].Name() << ": " << line << "\n";
            }
            std::cout << std::flush;
        }
    }
    if (several) {
        std::cerr << SummaryTable(ctx.targets, results) << std::flush;
    }
    int worst = EXIT_OK;
    for (const BoardResult& r : results) {
        // The highest number wins: with 0, 1 and 3 among the boards the command ends with 3.
        // Without results it stays at success.
        worst = std::max(worst, r.status);
    }
    return worst;
}

} // namespace ctl
