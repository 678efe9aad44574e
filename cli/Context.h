#pragma once
// What every command of tarvexctl shares: the global options, the boards they name, the exit
// statuses, and how a command group joins the parser.

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ctl {

// Exit statuses.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_BOARD_FAILED = 1; // unreachable, no reply in time, read-back differs
inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_BAD_HEX = 3; // the HEX file failed its check; nothing was erased

inline constexpr std::uint16_t DEFAULT_PORT = 5000;
inline constexpr double DEFAULT_TIMEOUT_S = 5.0;

// One board over TCP: the address resolved to dotted IPv4, and the port.
struct Target {
    std::string address;
    std::uint16_t port = DEFAULT_PORT;
    // The USB board has no port: its name alone.
    std::string Name() const { return port == 0 ? address : address + ":" + std::to_string(port); }
};

// How a command reaches its boards.
enum class Reach {
    None,       // no board (check, list)
    OneBoard,   // one board, TCP or USB
    OneTcp,     // one board over TCP
    Fleet,      // one or more boards over TCP
    FleetOrUsb, // one or more boards over TCP, or one over USB
};

struct Context {
    std::vector<std::string> tcp;
    std::string boardsFile;
    bool usb = false;
    std::string usbPath;
    double timeoutSeconds = DEFAULT_TIMEOUT_S;
    bool json = false;
    bool quiet = false;

    // Filled before the command runs.
    std::vector<Target> targets;
    // Set by the chosen subcommand's parse: what it reaches and what it does.
    Reach reach = Reach::None;
    std::function<int(Context&)> run;

    std::chrono::milliseconds Timeout() const {
        return std::chrono::milliseconds(static_cast<std::int64_t>(timeoutSeconds * 1000.0));
    }
    bool OverUsb() const { return usb; }
};

// Seconds of a wait: a finite number from 1 ms to an hour.
CLI::Validator WaitSeconds();
// A whole number in decimal digits alone, put in front of a range: CLI11 reads integers in
// base 0 with strtoull, so "-1" would wrap to the largest count, "010" be octal and "0x10" hex.
CLI::Validator DecimalDigits();

// Each command group adds its subcommands to the parser; a subcommand's callback sets
// ctx.reach and ctx.run.
void AddStatusCommands(CLI::App& app, Context& ctx);
void AddSetCommand(CLI::App& app, Context& ctx);
void AddConfigCommands(CLI::App& app, Context& ctx);
void AddBoardCommands(CLI::App& app, Context& ctx);
void AddFlashCommands(CLI::App& app, Context& ctx);
void AddListCommand(CLI::App& app, Context& ctx);

// Builds the whole parser over ctx.
void BuildParser(CLI::App& app, Context& ctx);
// Parses, checks every argument and runs the command; the exit status.
int RunCommandLine(int argc, char** argv);

// A message on the error stream, "tarvexctl: " first.
void Complain(const std::string& message);

} // namespace ctl
