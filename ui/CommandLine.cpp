#include "ui/CommandLine.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <ostream>
#include <string_view>
#include <vector>

namespace {

constexpr const char* PROGRAM_NAME = "tarvex";
constexpr const char* PROGRAM_SUMMARY =
    "Operator panel for the I/O board: watch its inputs live, switch its outputs and PWM, "
    "configure and calibrate it, load its firmware. Without options the window starts with its "
    "own defaults and connects to nothing.";

constexpr int LINK_USB_INDEX = 0;
constexpr int LINK_TCP_INDEX = 1;

constexpr std::size_t ADDRESS_FIELDS = 4;
constexpr std::size_t ADDRESS_FIELD_DIGITS = 3;
constexpr std::uint32_t ADDRESS_FIELD_MAX = 255;
constexpr unsigned BITS_PER_FIELD = 8;
constexpr std::size_t PORT_DIGITS = 5;
constexpr std::uint32_t PORT_MIN = 1;
constexpr std::uint32_t PORT_MAX = 65535;

// A decimal number of 1 to maxDigits digits, nothing else, at most max.
bool ParseNumber(std::string_view text, std::size_t maxDigits, std::uint32_t max,
                 std::uint32_t& value) {
    if (text.empty() || text.size() > maxDigits) {
        return false;
    }
    for (const char ch : text) {
        if (ch < '0' || ch > '9') {
            return false;
        }
    }
    std::uint32_t parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end != text.data() + text.size() || parsed > max) {
        return false;
    }
    value = parsed;
    return true;
}

std::string Version() {
    return std::string(PROGRAM_NAME) + " " + TARVEX_VERSION;
}

} // namespace

bool ParseTcpTarget(const std::string& text, std::uint32_t& address,
                    std::optional<std::uint32_t>& port) {
    std::string_view host = text;
    std::optional<std::uint32_t> parsedPort;
    if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
        std::uint32_t value = 0;
        if (!ParseNumber(host.substr(colon + 1), PORT_DIGITS, PORT_MAX, value) ||
            value < PORT_MIN) {
            return false;
        }
        parsedPort = value;
        host = host.substr(0, colon);
    }
    std::uint32_t parsedAddress = 0;
    for (std::size_t field = 0; field < ADDRESS_FIELDS; ++field) {
        const std::size_t dot = host.find('.');
        const bool last = field + 1 == ADDRESS_FIELDS;
        if (last != (dot == std::string_view::npos)) {
            return false;
        }
        std::uint32_t value = 0;
        if (!ParseNumber(host.substr(0, dot), ADDRESS_FIELD_DIGITS, ADDRESS_FIELD_MAX, value)) {
            return false;
        }
        parsedAddress = (parsedAddress << BITS_PER_FIELD) | value;
        host = last ? std::string_view() : host.substr(dot + 1);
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

    const CLI::Validator tcpTargetCheck(
        [](std::string& text) -> std::string {
            std::uint32_t address = 0;
            std::optional<std::uint32_t> port;
            if (ParseTcpTarget(text, address, port)) {
                return {};
            }
            return "'" + text +
                   "' is not HOST[:PORT] with HOST an IPv4 address like 127.0.0.1 and PORT 1 "
                   "to 65535";
        },
        "", "HOST[:PORT]");

    CLI::Option* tcp =
        app.add_option("--tcp", tcpTarget,
                       "Select TCP and set the address (and port, default 5000) to connect to")
            ->type_name("HOST[:PORT]")
            ->check(tcpTargetCheck);
    CLI::Option* usbFlag = app.add_flag("--usb", usb, "Select USB");
    tcp->excludes(usbFlag);
    app.add_flag("--connect", options.connect,
                 "Connect to the board at once, as checking \"Connect\" does");
    app.add_flag("--monitor-only", options.monitorOnly,
                 "Check \"Only monitoring\": watch the board, switch nothing");
    std::string hexPath;
    CLI::Option* hex = app.add_option("--hex", hexPath,
                                      "The Intel HEX file the firmware loader is to send "
                                      "(nothing starts the loader)")
                           ->type_name("FILE")
                           ->check(CLI::Validator(CLI::ExistingFile).description(""));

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

    if (tcp->count() > 0) {
        std::uint32_t address = 0;
        ParseTcpTarget(tcpTarget, address, options.port);
        options.link = LINK_TCP_INDEX;
        options.address = address;
    } else if (usb) {
        options.link = LINK_USB_INDEX;
    }
    if (hex->count() > 0) {
        options.hexPath = hexPath;
    }
    return result;
}
