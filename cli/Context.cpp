// The parser of tarvexctl and the run of one command line.

#include "cli/Context.h"

#include "cli/Interrupt.h"
#include "cli/Targets.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <iostream>

namespace ctl {

namespace {

// Turns one command line into a call of the chosen subcommand. The global options are bound
// straight to a Context, and the subcommand's callback stores its reach and its run function there
// during the parse. The boards can therefore be judged against that reach only once parsing is
// over, and the run function comes last, when the targets are already collected. A refusal on the
// way ends with the usage status and nothing is run.
constexpr const char* PROGRAM_NAME = "tarvexctl";
constexpr double TIMEOUT_MIN_S = 0.001;
constexpr double TIMEOUT_MAX_S = 3600.0;

const char* const DESCRIPTION =
    "The Tarvex I/O board from scripts: read its status, switch its outputs, read and write its "
    "configuration, identify, calibrate and reset it, check and flash Intel HEX firmware, on "
    "one board or on many at once. Every command but 'set' only watches the board.";

const char* const FOOTER =
    "Exit status: 0 all succeeded, 1 a board failed (unreachable, no reply in time, read-back "
    "differs, not done in time), 2 usage error, 3 the HEX file failed its check (nothing was "
    "erased).";

// Which boards the global options name, checked against what the command reaches.
int ResolveBoards(Context& ctx) {
    const bool tcp = !ctx.tcp.empty() || !ctx.boardsFile.empty();
    // Handled first, because the demand for a board further down would refuse check and list.
    if (ctx.reach == Reach::None) {
        if (tcp) {
            Complain("check and list reach no board over TCP: drop --tcp and --boards");
            return EXIT_USAGE;
        }
        return EXIT_OK;
    }
    if (ctx.usb && tcp) {
        Complain("--usb and --tcp/--boards exclude each other");
        return EXIT_USAGE;
    }
    if (!ctx.usb && !tcp) {
        Complain("name a board: --tcp HOST[:PORT], --boards FILE or --usb");
        return EXIT_USAGE;
    }
    // ctx.targets stays empty over USB; Boards() supplies the one entry that Report needs for its
    // messages.
    if (ctx.usb) {
        if (ctx.reach != Reach::OneBoard && ctx.reach != Reach::FleetOrUsb) {
            Complain("this command needs TCP (--tcp HOST[:PORT]); over USB only status, watch, "
                     "set and list work");
            return EXIT_USAGE;
        }
        return EXIT_OK;
    }
    // RunCommandLine has already turned a lone --usb-path into --usb, so a path still seen here
    // stands beside --tcp or --boards.
    if (!ctx.usbPath.empty()) {
        Complain("--usb-path goes with --usb");
        return EXIT_USAGE;
    }
    std::string error;
    if (!CollectTargets(ctx.tcp, ctx.boardsFile, ctx.targets, error)) {
        Complain(error);
        return EXIT_USAGE;
    }
    const bool fleet = ctx.reach == Reach::Fleet || ctx.reach == Reach::FleetOrUsb;
    // Counted after the collection, since a single --boards file can name several boards.
    if (ctx.targets.size() > 1 && !fleet) {
        Complain("this command works on one board; only flash, status, identify and config get "
                 "take several");
        return EXIT_USAGE;
    }
    return EXIT_OK;
}

} // namespace

CLI::Validator WaitSeconds() {
    // A range alone lets NaN through (every comparison with it is false).
    const CLI::Validator finite(
        [](std::string& text) {
            double value = 0;
            // Text that is no number at all passes here and is refused by the range instead.
            if (CLI::detail::lexical_cast(text, value) && !std::isfinite(value)) {
                return "Value " + text + " is not a finite number";
            }
            // CLI11 reads an empty string as "valid" and any other text as the error message.
            return std::string();
        },
        "FINITE");
    return finite & CLI::Range(TIMEOUT_MIN_S, TIMEOUT_MAX_S);
}

CLI::Validator DecimalDigits() {
    return CLI::Validator(
        [](std::string& text) {
            std::uint64_t value = 0;
            const char* end = text.data() + text.size();
            // For an unsigned value from_chars accepts no sign, blank or prefix: "0x10" gives 0
            // and stops at the 'x', so stop != end refuses it. A number beyond 64 bits sets the
            // error.
            const auto [stop, error] = std::from_chars(text.data(), end, value);
            if (text.empty() || error != std::errc() || stop != end) {
                return "Value " + text + " is not a whole number in decimal digits";
            }
            // Leading zeros are decimal too, as in the boards' addresses.
            text = std::to_string(value);
            return std::string();
        },
        "DECIMAL");
}

// Kept off the standard output, so that a script reading the JSON there never meets a message.
void Complain(const std::string& message) {
    std::cerr << PROGRAM_NAME << ": " << message << std::endl;
}

// CLI11 keeps references to the fields of ctx, so ctx must stay alive and in place until the parse
// is over.
void BuildParser(CLI::App& app, Context& ctx) {
    app.name(PROGRAM_NAME);
    app.description(DESCRIPTION);
    app.footer(FOOTER);
    app.set_version_flag("--version", std::string(PROGRAM_NAME) + " " + TARVEX_VERSION);
    app.require_subcommand(1);
    // Lets a global option follow the subcommand, as in "status --tcp HOST". Subcommands inherit
    // this setting when they are created, so it has to precede the Add calls.
    app.fallthrough();
    app.add_option("--tcp", ctx.tcp,
                   "a board over TCP, HOST[:PORT] (port 5000 by default); several for many "
                   "boards at once")
        ->type_name("HOST[:PORT]");
    app.add_option("--boards", ctx.boardsFile,
                   "a file of boards, one HOST[:PORT] a line, '#' starts a comment")
        ->type_name("FILE");
    app.add_flag("--usb", ctx.usb, "the board on USB (the first one, or --usb-path)");
    app.add_option("--usb-path", ctx.usbPath, "the USB board at PATH (see 'list')")
        ->type_name("PATH");
    app.add_option("--timeout", ctx.timeoutSeconds,
                   "seconds for connecting and for every wait for the board (default 5)")
        ->check(WaitSeconds())
        ->type_name("SECONDS");
    app.add_flag("--json", ctx.json, "JSON output");
    AddStatusCommands(app, ctx);
    AddSetCommand(app, ctx);
    AddConfigCommands(app, ctx);
    AddBoardCommands(app, ctx);
    AddFlashCommands(app, ctx);
    AddListCommand(app, ctx);
}

int RunCommandLine(int argc, char** argv) {
    CLI::App app;
    Context ctx;
    BuildParser(app, ctx);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        // CLI::Success, thrown for --help and --version, derives from ParseError: its handler must
        // come first, or asking for help would end as a usage error.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Called for the message it prints; CLI11's own error number is dropped in favour of the
        // documented status 2.
        app.exit(e);
        return EXIT_USAGE;
    }
    if (!ctx.usbPath.empty() && !ctx.usb) {
        ctx.usb = ctx.tcp.empty() && ctx.boardsFile.empty();
    }
    if (const int status = ResolveBoards(ctx); status != EXIT_OK) {
        return status;
    }
    // In place before the command starts, as loops such as the one in FlashOne poll Interrupted()
    // to stop in order.
    InstallInterruptHandler();
    return ctx.run(ctx);
}

} // namespace ctl
