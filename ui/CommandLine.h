#pragma once
// The program's command line:
//   tarvex [--tcp HOST[:PORT] | --usb] [--connect] [--monitor-only] [--hex FILE]
// plus --help and --version. Parsing never touches the window system, so --help and --version
// work where no display is.

#include "ui/StartOptions.h"

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

// Exit status of a command line that could not be understood.
inline constexpr int COMMAND_LINE_USAGE_ERROR = 2;

struct CommandLineResult {
    StartOptions options;
    // Set when the program ends here: 0 after --help or --version, COMMAND_LINE_USAGE_ERROR
    // after a message on the error stream.
    std::optional<int> exitCode;
};

// Help and version text go to out, messages about a bad command line to err.
CommandLineResult ParseCommandLine(int argc, const char* const* argv, std::ostream& out,
                                   std::ostream& err);

// HOST[:PORT] with HOST a dotted IPv4 address (four numbers 0..255) and PORT 1..65535; false
// for anything else. address gets the first field in its high byte; port stays empty without
// ":PORT".
bool ParseTcpTarget(const std::string& text, std::uint32_t& address,
                    std::optional<std::uint32_t>& port);
