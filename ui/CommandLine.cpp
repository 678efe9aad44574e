/*
 * Turns the program's arguments into start options for the window, or into an exit status when the
 * program is to end at once. CLI11 does the parsing, and validators refuse a bad address or file
 * during it. The address parser runs twice: first as a validator that throws its result away, then
 * to fill the options once parsing has succeeded. Link, address, port and file stay empty unless
 * their option was given, which leaves the window's own defaults in force.
 */
#include "ui/CommandLine.h"

#include "platform/net/DottedDecimal.h"
#include "platform/ui/Application.h"
#include "ui/LinkDefaults.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* PROGRAM_NAME = "tarvex";
constexpr const char* PROGRAM_SUMMARY =
    "Operator panel for the I/O board: watch its inputs live, switch its outputs and PWM, "
    "configure and calibrate it, load its firmware. Without options the window starts with its "
    "own defaults and connects to nothing.";

// A file that exists can still be one the loader could never read: say so now, not when the
// operator starts the loader.
std::string ReadableFile(std::string& path) {
    // Without blocking: a named pipe would wait here for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Opening is the test itself, and the descriptor is closed at once. The returned text is what
    // CLI11 reports as the reason for refusing the path; an empty string accepts it.
    if (fd < 0) {
        return "cannot read '" + path + "': " + std::strerror(errno);
    }
    ::close(fd);
    return {};
}

std::string Version() {
    return std::string(PROGRAM_NAME) + " " + TARVEX_VERSION;
}

} // namespace

// Splits at the first colon, so any later colon stays in the port text. The port is parsed before
// the address, and a failure in either returns false.
bool ParseTcpTarget(const std::string& text, std::uint32_t& address,
                    std::optional<std::uint32_t>& port) {
    std::string_view host = text;
    std::optional<std::uint32_t> parsedPort;
    if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
        std::uint32_t value = 0;
        if (!net::ParseTcpPort(host.substr(colon + 1), value)) {
            return false;
        }
        parsedPort = value;
        host = host.substr(0, colon);
    }
    std::uint32_t parsedAddress = 0;
    if (!net::ParseDottedDecimal(host, parsedAddress)) {
        return false;
    }
    address = parsedAddress;
    port = parsedPort;
    return true;
}

CommandLineResult ParseCommandLine(int argc, const char* const* argv, std::ostream& out,
                                   std::ostream& err) {
    CLI::App app{PROGRAM_SUMMARY, PROGRAM_NAME};
    app.set_version_flag("--version", Version(), "Print the program's version and exit");

    std::string tcpTarget;
    bool usb = false;
    CommandLineResult result;
    StartOptions& options = result.options;

    // CLI11 takes an empty string as accepted and anything else as the error message. The parsed
    // values are dropped here because a validator only judges the text.
    const CLI::Validator tcpTargetCheck(
        [](std::string& text) -> std::string {
            std::uint32_t address = 0;
            std::optional<std::uint32_t> port;
            if (ParseTcpTarget(text, address, port)) {
                return {};
            }
            return "'" + text +
                   "' is not ADDRESS[:PORT] with ADDRESS four decimal numbers 0 to 255 like "
                   "127.0.0.1 and PORT " +
                   std::to_string(net::TCP_PORT_MIN) + " to " + std::to_string(net::TCP_PORT_MAX);
        },
        "", "ADDRESS[:PORT]");

    CLI::Option* tcp =
        app.add_option("--tcp", tcpTarget,
                       "Select TCP and set the address (and port, default " +
                           std::to_string(DEFAULT_PORT) +
                           ") to connect to. ADDRESS is four decimal numbers 0 to 255, as the "
                           "window's address control takes them (leading zeros are decimal "
                           "digits); no host names")
            ->type_name("ADDRESS[:PORT]")
            ->check(tcpTargetCheck);
    CLI::Option* usbFlag = app.add_flag("--usb", usb, "Select USB");
    // Giving both --tcp and --usb becomes a parse error, so the code after parsing never has to
    // choose between them.
    tcp->excludes(usbFlag);
    // The two plain flags are bound straight to the result's options, so they need no copying
    // after the parse.
    app.add_flag("--connect", options.connect,
                 "Connect to the board at once, as checking \"Connect\" does");
    app.add_flag("--monitor-only", options.monitorOnly,
                 "Check \"Only monitoring\": watch the board, switch nothing");
    std::string hexPath;
    // ExistingFile runs first and refuses directories, which open() would accept for reading;
    // ReadableFile then tries the permissions. The empty descriptions keep the validators' own
    // wording out of the help text.
    CLI::Option* hex = app.add_option("--hex", hexPath,
                                      "The Intel HEX file the firmware loader is to send "
                                      "(nothing starts the loader)")
                           ->type_name("FILE")
                           ->check(CLI::Validator(CLI::ExistingFile).description(""))
                           ->check(CLI::Validator(ReadableFile, "", ""));
    app.footer("Exit status: 0 when the window closes, or after --help or --version; " +
               std::to_string(NO_DISPLAY_EXIT_STATUS) + " when the display cannot be opened; " +
               std::to_string(COMMAND_LINE_USAGE_ERROR) + " when the command line is wrong.\n");

    // CLI11 reports help and version requests as exceptions derived from ParseError. Their
    // handlers must come before the general one, or --help would end with status 2 and text on
    // err.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        result.exitCode = 0;
        return result;
    } catch (const CLI::CallForVersion&) {
        out << Version() << "\n";
        result.exitCode = 0;
        return result;
    } catch (const CLI::ParseError& error) {
        err << PROGRAM_NAME << ": " << error.what() << "\n"
            << "Run '" << PROGRAM_NAME << " --help' for the options.\n";
        result.exitCode = COMMAND_LINE_USAGE_ERROR;
        return result;
    }

    // count() tells whether the option was given at all. The return value can be ignored because
    // the validator has already accepted the same text. Without ":PORT" options.port stays empty.
    if (tcp->count() > 0) {
        std::uint32_t address = 0;
        ParseTcpTarget(tcpTarget, address, options.port);
        options.link = LINK_TCP;
        options.address = address;
    } else if (usb) {
        options.link = LINK_USB;
    }
    if (hex->count() > 0) {
        options.hexPath = hexPath;
    }
    return result;
}
