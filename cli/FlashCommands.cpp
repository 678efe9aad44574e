// check and flash: the HEX pre-flight check, and the loader on one board or on many at once.

#include "cli/BoardCommands.h"
#include "cli/Context.h"
#include "cli/Fleet.h"
#include "cli/Output.h"
#include "cli/Session.h"
#include "loader/HexCheck.h"
#include "loader/IOBoardTCPBootloader.h"

#include <atomic>
#include <cstdio>
#include <deque>
#include <iostream>
#include <optional>
#include <unistd.h>

namespace ctl {

namespace {

// Checks an Intel HEX file and, for flash, sends it to the named boards in parallel. RunFlash
// reads the file once and hands the same reading to the check and to each board's FlashOne, which
// runs on its own thread and watches a loader until it is done or a wait runs out. Each FlashOne
// publishes its state in its own Progress, and a ProgressView on the calling thread turns these
// into terminal or plain lines. The outcomes come back as BoardResults for Report, whose messages
// say whether the board was erased. The parser callbacks only store what to run.
constexpr double DEFAULT_ERASE_TIMEOUT_S = 60.0;
constexpr std::chrono::milliseconds FLASH_POLL{5};
constexpr int PERCENT = 100;
constexpr int PLAIN_STEP_PERCENT = 10; // plain progress: one line per tenth
constexpr int BAR_WIDTH = 24;
constexpr int SECONDS_PER_MINUTE = 60;

struct FlashOptions {
    std::string file;
    bool force = false;
    std::string expectHardware;
    double eraseTimeoutSeconds = DEFAULT_ERASE_TIMEOUT_S;
    bool quiet = false;
};

// What one board's transfer shows while it runs; written by its thread, read by the drawing.
enum class Phase : int { Identifying, Connecting, Erasing, Writing, Verifying, Finished };

// Shared by two threads without a lock. The atomics carry the numbers, and storing the phase
// publishes what was written before it, so a writer sets the phase last and a reader loads it
// first.
struct Progress {
    std::atomic<Phase> phase{Phase::Identifying};
    std::atomic<std::int32_t> line{0}; // lines the board has taken
    std::atomic<std::size_t> total{0};
    std::atomic<std::int64_t> writingSinceMs{-1}; // steady clock, when the first line went out
    std::string result;                           // set once Finished
    int lastPlainStep = -1;                       // drawing thread only
    Phase lastPlainPhase = Phase::Identifying;    // drawing thread only
};

// Steady rather than wall clock, so that a change of the system time cannot upset the rate; the
// value is only good for differences.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

using nlohmann::json;

json NoteJson(const HexNote& n) {
    return {{"line", n.line}, {"entry", n.entry}, {"text", n.text}};
}

// The summary keys are present even for a file without data: an address that is not known becomes
// null. Warnings alone leave "ok" true.
json CheckJson(const std::string& file, const CHexCheck& check) {
    json problems = json::array();
    json warnings = json::array();
    for (const HexNote& n : check.m_problems) {
        problems.push_back(NoteJson(n));
    }
    for (const HexNote& n : check.m_warnings) {
        warnings.push_back(NoteJson(n));
    }
    const HexSummary& s = check.m_summary;
    json summary = {{"records", s.records}, {"data_bytes", s.dataBytes}};
    summary["low_address"] = s.lowAddress ? json(*s.lowAddress) : json(nullptr);
    summary["high_address"] = s.highAddress ? json(*s.highAddress) : json(nullptr);
    summary["start_address"] = s.startAddress ? json(*s.startAddress) : json(nullptr);
    return {{"file", file},
            {"ok", check.m_problems.empty()},
            {"problems", problems},
            {"warnings", warnings},
            {"summary", summary}};
}

void PrintNotes(std::ostream& out, const CHexCheck& check) {
    for (const HexNote& n : check.m_problems) {
        out << "error: " << DescribeHexNote(n) << "\n";
    }
    for (const HexNote& n : check.m_warnings) {
        out << "warning: " << DescribeHexNote(n) << "\n";
    }
}

// Needs no board. The notes go to the standard output here, because they are the result of the
// command; RunFlash sends them to the error stream instead.
int RunCheck(Context& ctx, const std::string& file) {
    CHexCheck check;
    const bool clean = check.Check(file);
    if (ctx.json) {
        std::cout << JsonText(CheckJson(file, check)) << std::endl;
    } else {
        PrintNotes(std::cout, check);
        std::cout << file << ": " << DescribeHexSummary(check.m_summary) << std::endl;
    }
    return clean ? EXIT_OK : EXIT_BAD_HEX;
}

std::string Fraction(std::int64_t done, std::size_t total) {
    return std::to_string(done) + "/" + std::to_string(total);
}

// Runs on the board's own thread in up to three stages: an identification if a hardware text is
// expected, the transfer, and an identification of the new firmware. The loader sends the lines by
// itself; the loop here only polls its line and state, passes them to the drawing and decides when
// a wait has been too long.
BoardResult FlashOne(const Context& ctx, const FlashOptions& o, const HexFileRead& file,
                     const Target& target, Progress& progress) {
    // Each return goes through here. The text is stored before the phase, so a drawing that sees
    // Finished also finds the result complete.
    const auto finish = [&progress](BoardResult r) {
        progress.result = r.result;
        progress.phase = Phase::Finished;
        return r;
    };
    // Done before the loader exists, since a mismatch must be found while the old firmware is
    // still untouched.
    if (!o.expectHardware.empty()) {
        Identification id;
        std::string error;
        if (!IdentifyBoard(ctx, target, id, error)) {
            return finish(Failed(Interrupted() ? "interrupted" : "no identification",
                                 error + "; nothing was erased"));
        }
        // An exact comparison: a difference in case or a trailing blank also counts as the wrong
        // hardware.
        if (id.hardware != o.expectHardware) {
            return finish(Failed("wrong hardware", "the hardware is '" + id.hardware + "', not '" +
                                                       o.expectHardware + "'; nothing was erased"));
        }
    }
    progress.phase = Phase::Connecting;
    BoardResult r;
    // These three outlive the loader's block, because the verdict below is put together after the
    // loader is gone.
    bool erased = false;
    std::size_t total = 0;
    std::int32_t taken = 0;
    {
        // The reading that was checked: a file changed since is not what gets flashed.
        CIOBoardTCPBootloader loader(target.port, true, target.address, file);
        total = loader.m_lines.size();
        progress.total = total;
        if (loader.m_nState == BOOT_STATUS_BAD_FILE) {
            // A file failure, though --force let it past the check: nothing was erased.
            BoardResult bad =
                Failed("bad file", "the loader cannot send the file; nothing was erased");
            // Failed() sets the status of a failed board, but here the file is at fault, so the
            // status becomes that of a bad HEX file.
            bad.status = EXIT_BAD_HEX;
            return finish(bad);
        }
        const auto eraseTimeout =
            std::chrono::milliseconds(static_cast<std::int64_t>(o.eraseTimeoutSeconds * 1000.0));
        const auto start = std::chrono::steady_clock::now();
        auto lastMove = start;
        // Starting from the erase step, the first change seen is the move to the lines, which
        // restarts lastMove. The time spent connecting and erasing is thus not charged to the
        // first line.
        std::int32_t lastLine = BOOT_LINE_ERASE;
        // When the erase request was first seen gone out: its reply is waited for from then,
        // not from the start, which holds the connecting time.
        std::optional<std::chrono::steady_clock::time_point> eraseSentAt;
        while (true) {
            const std::int32_t line = loader.m_nLine;
            const std::int32_t state = loader.m_nState;
            const auto now = std::chrono::steady_clock::now();
            // Tested before the interrupt and the timeouts, so a transfer that has just completed
            // counts as done even if one of them is due in the same pass.
            if (state == BOOT_STATUS_DONE) {
                // The full count is set by hand, as the last line number polled may lag behind the
                // end.
                taken = static_cast<std::int32_t>(total);
                break;
            }
            if (line != lastLine) {
                lastLine = line;
                lastMove = now;
            }
            // The erase step is no line, so a negative position shows as 0 lines taken.
            taken = std::max(line, 0);
            progress.line = taken;
            if (Interrupted()) {
                r = Failed("interrupted", "interrupted");
                break;
            }
            // Only the first sighting is kept; a later pass must not push the erase deadline back.
            if (!eraseSentAt && loader.m_bEraseSent) {
                eraseSentAt = now;
            }
            // While there is no connection only the general timeout applies, counted from the
            // start; the erase and line waits are not looked at.
            if (state == BOOT_STATUS_WAIT_FOR_CONNECTION) {
                if (now - start > ctx.Timeout()) {
                    r = Failed("unreachable", "not reachable within " + Seconds(ctx.Timeout()));
                    break;
                }
            } else if (line == BOOT_LINE_ERASE) {
                progress.phase = Phase::Erasing;
                if (!eraseSentAt && now - start > ctx.Timeout()) {
                    // Connected, yet no erase request went out: connections that drop at once.
                    r = Failed("unreachable",
                               "no erase request could be sent within " + Seconds(ctx.Timeout()));
                    break;
                }
                // The erase has a limit of its own, 60 s by default against 5 s for the other
                // waits, and it runs from the request, not from the start.
                if (eraseSentAt && now - *eraseSentAt > eraseTimeout) {
                    r = Failed("no erase reply",
                               "no reply to the erase request within " + Seconds(eraseTimeout));
                    break;
                }
            } else {
                if (progress.phase != Phase::Writing) {
                    // Set before the phase, because ProgressLine computes the rate from it as soon
                    // as it sees Writing.
                    progress.writingSinceMs = NowMs();
                    progress.phase = Phase::Writing;
                }
                // Measures silence, not the whole transfer: each new line number restarts the
                // wait. With the default of 5 s a flash may take minutes, as long as no single
                // line stays unanswered for more than 5 s.
                if (now - lastMove > ctx.Timeout()) {
                    r = Failed("no line reply", "no reply to line " + std::to_string(line) +
                                                    " within " + Seconds(ctx.Timeout()));
                    break;
                }
            }
            std::this_thread::sleep_for(FLASH_POLL);
        }
        // Judged once the worker has stopped: an erase request it sent after the last look
        // counts too.
        loader.Stop();
        // Read while the loader still exists; it decides below whether the user is told that the
        // firmware is incomplete.
        erased = loader.m_bEraseSent;
    } // the loader is deleted: its connection closed
    // Filled in for failures too, so the summary table shows how far a board got, such as
    // "1200/4000".
    r.lines = Fraction(taken, total);
    if (r.status != EXIT_OK) {
        // An erase request that went out counts as an erased board, even if no reply came: the old
        // firmware can no longer be relied on.
        if (erased) {
            r.error += "; the board holds incomplete firmware (" + Fraction(taken, total) +
                       " lines written)";
        } else {
            r.error += "; nothing was erased";
        }
        return finish(r);
    }
    progress.line = taken;
    progress.phase = Phase::Verifying;
    Identification id;
    std::string error;
    // The loader's connection is closed by now. Without an answer the board counts as failed
    // although all lines were taken, and the line count is kept to show that.
    if (!IdentifyBoard(ctx, target, id, error)) {
        BoardResult f = Failed("no identification", "flashed, but " + error);
        f.lines = r.lines;
        return finish(f);
    }
    r.result = "done";
    r.json = {{"firmware", id.firmware}, {"hardware", id.hardware}, {"lines", total}};
    // The text ends its own line, since Report prints the output of a single board as it stands.
    r.text = "firmware " + id.firmware + "\n";
    return finish(r);
}

std::string ProgressLine(const Target& target, Progress& p, std::size_t nameWidth) {
    // Loaded once and before the other fields: the switch then works on one phase, and what was
    // written ahead of that phase is visible.
    const Phase phase = p.phase;
    const std::size_t total = p.total;
    const std::int32_t line = p.line;
    char text[256];
    std::string what;
    switch (phase) {
    case Phase::Identifying:
        what = "identifying";
        break;
    case Phase::Connecting:
        what = "connecting";
        break;
    case Phase::Erasing:
        what = "erasing";
        break;
    case Phase::Verifying:
        what = "identifying the new firmware";
        break;
    case Phase::Finished:
        what = p.result;
        break;
    case Phase::Writing: {
        // Rounded down: 1000 of 4000 lines give 25 percent, and 25 * 24 / 100 fills 6 of the 24
        // places. A total of 0 counts as complete and avoids the division by zero.
        const int percent =
            total == 0 ? PERCENT
                       : static_cast<int>(line * PERCENT / static_cast<std::int64_t>(total));
        const int filled = percent * BAR_WIDTH / PERCENT;
        const double seconds = static_cast<double>(NowMs() - p.writingSinceMs) / 1000.0;
        // The average since the first line, not the current speed. After 10 s with 1000 of 4000
        // lines it is 100 lines/s, and the remaining 3000 lines give 30 s, shown as "0:30 left". A
        // rate of 0 shows no time left rather than dividing by it.
        const double rate = seconds > 0 ? line / seconds : 0.0;
        const long left =
            rate > 0 ? static_cast<long>((static_cast<double>(total) - line) / rate) : 0;
        std::snprintf(text, sizeof text, "[%s%s] %3d%%  %d/%zu lines  %.0f lines/s  %ld:%02ld left",
                      std::string(static_cast<std::size_t>(filled), '#').c_str(),
                      std::string(static_cast<std::size_t>(BAR_WIDTH - filled), '.').c_str(),
                      percent, line, total, rate, left / SECONDS_PER_MINUTE,
                      left % SECONDS_PER_MINUTE);
        what = text;
        break;
    }
    }
    // The buffer can be used again, since the bar was already copied into what. The name is padded
    // to the longest one, which lines up the states of all boards.
    std::snprintf(text, sizeof text, "%-*s  ", static_cast<int>(nameWidth), target.Name().c_str());
    return text + what;
}

// Draws the progress: one line per board rewritten in place on a terminal, plain lines at
// each phase and tenth otherwise.
class ProgressView {
public:
    // Keeps references to the targets and the progress, so both must outlive the view. The error
    // stream is what gets tested for a terminal, because the drawing goes there and the standard
    // output may be redirected.
    ProgressView(const std::vector<Target>& targets, std::deque<Progress>& progress, bool quiet)
        : m_targets(targets), m_progress(progress), m_quiet(quiet),
          m_terminal(::isatty(STDERR_FILENO) == 1) {
        for (const Target& t : targets) {
            m_nameWidth = std::max(m_nameWidth, t.Name().size());
        }
    }

    void Draw() {
        if (m_quiet) {
            return;
        }
        if (m_terminal) {
            // Moves the cursor up by one line per board to overwrite the previous drawing. The
            // first time there is none, and moving up would overwrite earlier output.
            if (m_drawn) {
                std::cerr << "\033[" << m_targets.size() << "F";
            }
            for (std::size_t i = 0; i < m_targets.size(); ++i) {
                // Clears the line first, or a shorter text would leave the tail of a longer one
                // behind it.
                std::cerr << "\033[K" << ProgressLine(m_targets[i], m_progress[i], m_nameWidth)
                          << "\n";
            }
            m_drawn = true;
            std::cerr << std::flush;
            return;
        }
        for (std::size_t i = 0; i < m_targets.size(); ++i) {
            Progress& p = m_progress[i];
            const Phase phase = p.phase;
            // Outside Writing the step stays at -1, so there only a change of phase prints a line.
            int step = -1;
            if (phase == Phase::Writing && p.total > 0) {
                step = static_cast<int>(p.line * PERCENT / static_cast<std::int64_t>(p.total)) /
                       PLAIN_STEP_PERCENT;
            }
            // The stored values begin as Identifying and -1, so nothing is printed until a board
            // leaves that first phase.
            if (phase != p.lastPlainPhase || step != p.lastPlainStep) {
                p.lastPlainPhase = phase;
                p.lastPlainStep = step;
                std::cerr << ProgressLine(m_targets[i], p, m_nameWidth) << "\n" << std::flush;
            }
        }
    }

private:
    const std::vector<Target>& m_targets;
    std::deque<Progress>& m_progress;
    const bool m_quiet;
    const bool m_terminal;
    std::size_t m_nameWidth = 0;
    bool m_drawn = false;
};

int RunFlash(Context& ctx, const FlashOptions& o) {
    // Read once: every board gets the lines the check saw.
    const HexFileRead file = ReadHexRecords(o.file);
    CHexCheck check;
    // The problems of a failed file are printed even with --quiet, which holds back only the
    // progress and the warnings of a file that passed.
    if (!check.Check(file)) {
        PrintNotes(std::cerr, check);
        if (!o.force) {
            Complain(o.file + " failed its check; nothing was erased (--force flashes it "
                              "anyway)");
            return EXIT_BAD_HEX;
        }
        Complain(o.file + " failed its check; flashing it anyway (--force)");
    } else if (!o.quiet) {
        PrintNotes(std::cerr, check);
    }
    // One entry per board, sized once: a Progress holds atomics and can be neither copied nor
    // moved, and the threads and the view keep references into it.
    std::deque<Progress> progress(ctx.targets.size());
    ProgressView view(ctx.targets, progress, o.quiet);
    // Thread i writes only progress[i], while Draw runs on this thread. The captured references
    // stay valid because RunOnEach returns only after joining its threads.
    const auto results = RunOnEach(
        ctx.targets,
        [&](const Target& target, std::size_t i) {
            return FlashOne(ctx, o, file, target, progress[i]);
        },
        [&view] { view.Draw(); });
    return Report(ctx, results);
}

} // namespace

void AddFlashCommands(CLI::App& app, Context& ctx) {
    // Shared ownership, because the parser fills in the name and the command reads it long after
    // this function has returned.
    auto checkFile = std::make_shared<std::string>();
    CLI::App* check =
        app.add_subcommand("check", "check a HEX file before flashing: every problem with its "
                                    "line, then a summary");
    check->add_option("file", *checkFile, "the Intel HEX file")->required()->type_name("FILE");
    check->callback([&ctx, checkFile] {
        // The callback runs during the parse and only records the choice; RunCommandLine checks
        // the boards against the reach before it calls run.
        ctx.reach = Reach::None;
        ctx.run = [checkFile](Context& c) { return RunCheck(c, *checkFile); };
    });

    // Held by both the callback and the stored run function, so the options live as long as the
    // command may need them.
    auto options = std::make_shared<FlashOptions>();
    CLI::App* flash = app.add_subcommand(
        "flash", "check a HEX file, then stream it to the board's boot loader until it is done");
    flash->add_option("file", options->file, "the Intel HEX file")->required()->type_name("FILE");
    flash->add_flag("--force", options->force, "flash a file that failed its check");
    flash
        ->add_option("--expect-hardware", options->expectHardware,
                     "erase only a board whose hardware text is TEXT")
        ->type_name("TEXT");
    flash
        ->add_option("--erase-timeout", options->eraseTimeoutSeconds,
                     "seconds to wait for the erase reply (default 60)")
        ->check(WaitSeconds())
        ->type_name("SECONDS");
    flash->add_flag("--quiet", options->quiet, "no progress");
    flash->callback([&ctx, options] {
        // Fleet allows several boards but no USB, so FlashOne can count on targets with an address
        // and a port.
        ctx.reach = Reach::Fleet;
        ctx.run = [options](Context& c) { return RunFlash(c, *options); };
    });
}

} // namespace ctl
