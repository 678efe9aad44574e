#pragma once
// One job per board, all at once: each board gets its own link or loader on a thread of its
// own; then the outputs in the order the boards were named, and for several boards a summary
// table (board, result, lines, time).

#include "cli/Context.h"

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace ctl {

struct BoardResult {
    int status = EXIT_OK;
    std::string result = "ok"; // a word or two for the summary table
    nlohmann::json json;       // printed with --json (null: nothing)
    std::string text;          // printed without --json (empty: nothing)
    std::string lines;         // "4000/4000" for a flash, else empty
    std::string error;         // why the board failed, for the error stream
    std::chrono::milliseconds time{};
};

using BoardJob = std::function<BoardResult(const Target& target, std::size_t index)>;

// Runs `job` for every target at once and waits for all; `whileRunning` (if any) is called on
// this thread about every 100 ms until they are done, and once more at the end.
std::vector<BoardResult> RunOnEach(const std::vector<Target>& targets, const BoardJob& job,
                                   const std::function<void()>& whileRunning = {});

// Prints the outputs (one board: as they are; several: a JSON array whose objects carry
// "board", or text lines led by the board) and, for several boards, the summary table on the
// error stream. Returns the worst status.
int Report(const Context& ctx, const std::vector<BoardResult>& results);

// A failed result with its reason.
BoardResult Failed(const std::string& result, const std::string& error);
// The boards of the command: the TCP targets, or the one USB board.
std::vector<Target> Boards(const Context& ctx);

// The summary table alone.
std::string SummaryTable(const std::vector<Target>& targets,
                         const std::vector<BoardResult>& results);

} // namespace ctl
