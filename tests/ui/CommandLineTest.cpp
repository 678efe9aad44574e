// The program's command line: what each option puts into the start options, the usage errors
// (a clear message and exit 2), --help and --version.

#include "tests/loader/HexFixture.h"
#include "tests/ui/CommandLineRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using commandlinetest::Outcome;
using commandlinetest::Parse;

StartOptions Tcp(std::uint32_t address, std::optional<std::uint32_t> port) {
    StartOptions options;
    options.link = 1;
    options.address = address;
    options.port = port;
    return options;
}

// One accepted command line. The args leave out the program's name, because Parse puts it in
// front.
struct GoodCase {
    const char* name;
    std::vector<std::string> args;
    StartOptions expected;
};

// GoogleTest picks this up to print the parameter, so a failure shows the row's name instead of
// raw bytes.
std::ostream& operator<<(std::ostream& os, const GoodCase& c) {
    return os << c.name;
}

// Sets only the link: address and port keep their defaults, so a USB row expects neither to be
// filled in.
StartOptions Usb() {
    StartOptions options;
    options.link = 0;
    return options;
}

// Works on its own copy and overwrites both flags. The two bools are easy to swap at a call:
// connect comes first, then monitorOnly.
StartOptions With(StartOptions options, bool connect, bool monitorOnly) {
    options.connect = connect;
    options.monitorOnly = monitorOnly;
    return options;
}

class CommandLineGood : public testing::TestWithParam<GoodCase> {};

// An empty exit code is how the parser says the program should go on to open its window. Both
// streams must stay silent as well, so a stray warning on an accepted line fails here.
TEST_P(CommandLineGood, FillsTheStartOptions) {
    const Outcome run = Parse(GetParam().args);
    EXPECT_FALSE(run.result.exitCode.has_value()) << run.err;
    EXPECT_EQ(run.result.options, GetParam().expected);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores. The leading-zeros row pins decimal reading: 05000 must give 5000, where
// octal would give 2560. The highest-port row takes every address field and the port to their
// upper limits.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineGood,
    testing::Values(
        GoodCase{"nothing", {}, StartOptions{}},
        GoodCase{"tcp_with_port", {"--tcp", "127.0.0.1:5000"}, Tcp(0x7F000001, 5000)},
        GoodCase{"tcp_without_port", {"--tcp", "10.1.2.3"}, Tcp(0x0A010203, std::nullopt)},
        GoodCase{"tcp_equals_form", {"--tcp=192.168.0.254:1"}, Tcp(0xC0A800FE, 1)},
        GoodCase{"tcp_highest_port", {"--tcp", "255.255.255.255:65535"}, Tcp(0xFFFFFFFF, 65535)},
        GoodCase{"tcp_leading_zeros", {"--tcp", "127.000.000.001:05000"}, Tcp(0x7F000001, 5000)},
        GoodCase{"usb", {"--usb"}, Usb()},
        GoodCase{"connect_alone", {"--connect"}, With(StartOptions{}, true, false)},
        GoodCase{"monitor_only", {"--monitor-only"}, With(StartOptions{}, false, true)},
        GoodCase{"everything_tcp",
                 {"--monitor-only", "--connect", "--tcp", "127.0.0.1:5001"},
                 With(Tcp(0x7F000001, 5001), true, true)},
        GoodCase{"usb_connect", {"--usb", "--connect"}, With(Usb(), true, false)}),
    [](const testing::TestParamInfo<GoodCase>& info) { return std::string(info.param.name); });

// The file has to exist, since a missing one is a usage error. Its single line is the Intel HEX
// end record. The option must carry the path exactly as typed.
TEST(CommandLine, HexFileIsTakenAsGiven) {
    const loadertest::TempFile file(":00000001FF\n");
    const Outcome run = Parse({"--hex", file.Path(), "--tcp", "127.0.0.1"});
    ASSERT_FALSE(run.result.exitCode.has_value()) << run.err;
    // Stops the test before the next line would dereference an empty optional.
    ASSERT_TRUE(run.result.options.hexPath.has_value());
    EXPECT_EQ(*run.result.options.hexPath, file.Path());
    EXPECT_EQ(run.result.options.link, 1);
    // The loader is never started by the command line: there is no option for it.
    EXPECT_FALSE(run.result.options.connect);
}

struct BadCase {
    const char* name;
    std::vector<std::string> args;
    // What the message must name so the user sees what was wrong.
    const char* mentions;
};

std::ostream& operator<<(std::ostream& os, const BadCase& c) {
    return os << c.name;
}

class CommandLineBad : public testing::TestWithParam<BadCase> {};

// Searching backwards from position 0 can match only at the very start, so the message must begin
// with the program's name. It must also name the offending word and point to the help.
TEST_P(CommandLineBad, EndsWithAClearMessageAndExitTwo) {
    const Outcome run = Parse(GetParam().args);
    ASSERT_TRUE(run.result.exitCode.has_value());
    EXPECT_EQ(*run.result.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("tarvex: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(GetParam().mentions), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("tarvex --help"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineBad,
    testing::Values(BadCase{"unknown_option", {"--bogus"}, "--bogus"},
                    BadCase{"stray_argument", {"board.hex"}, "board.hex"},
                    BadCase{"tcp_without_value", {"--tcp"}, "--tcp"},
                    BadCase{"tcp_host_name", {"--tcp", "localhost:5000"}, "localhost:5000"},
                    BadCase{"tcp_three_fields", {"--tcp", "127.0.1"}, "127.0.1"},
                    BadCase{"tcp_five_fields", {"--tcp", "127.0.0.1.1"}, "127.0.0.1.1"},
                    BadCase{"tcp_field_over_255", {"--tcp", "127.0.0.256"}, "127.0.0.256"},
                    BadCase{"tcp_four_digit_field", {"--tcp", "0127.0.0.1"}, "0127.0.0.1"},
                    BadCase{"tcp_empty_field", {"--tcp", "127..0.1"}, "127..0.1"},
                    BadCase{"tcp_signed_field", {"--tcp", "127.0.0.+1"}, "127.0.0.+1"},
                    BadCase{"tcp_port_zero", {"--tcp", "127.0.0.1:0"}, "127.0.0.1:0"},
                    BadCase{"tcp_port_over_65535", {"--tcp", "127.0.0.1:65536"}, "127.0.0.1:65536"},
                    BadCase{"tcp_port_empty", {"--tcp", "127.0.0.1:"}, "127.0.0.1:"},
                    BadCase{"tcp_port_text", {"--tcp", "127.0.0.1:http"}, "127.0.0.1:http"},
                    BadCase{"tcp_two_colons", {"--tcp", "127.0.0.1:50:00"}, "127.0.0.1:50:00"},
                    BadCase{"tcp_and_usb", {"--tcp", "127.0.0.1", "--usb"}, "--usb"},
                    BadCase{"tcp_twice", {"--tcp", "127.0.0.1", "--tcp", "127.0.0.2"}, "--tcp"},
                    BadCase{"hex_missing_file",
                            {"--hex", "/nonexistent/tarvex/fw.hex"},
                            "/nonexistent/tarvex/fw.hex"},
                    BadCase{"hex_without_value", {"--hex"}, "--hex"}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

// Help that was asked for is a success: it goes to the output stream, with exit 0 and nothing on
// the error stream.
TEST(CommandLine, HelpListsEveryOptionAndEndsTheProgram) {
    const Outcome run = Parse({"--help"});
    ASSERT_TRUE(run.result.exitCode.has_value());
    EXPECT_EQ(*run.result.exitCode, 0);
    EXPECT_EQ(run.err, "");
    for (const char* option : {"--tcp", "ADDRESS[:PORT]", "--usb", "--connect", "--monitor-only",
                               "--hex", "FILE", "--help", "--version"}) {
        EXPECT_NE(run.out.find(option), std::string::npos) << option << "\n" << run.out;
    }
    // What ADDRESS takes, the default port, and every exit status.
    for (const char* says : {"four decimal numbers 0 to 255", "no host names", "default 5000",
                             "0 when the window closes", "1 when the display cannot be opened",
                             "2 when the command line is wrong"}) {
        // The phrases are searched as plain substrings, so a line break placed inside one of them
        // in the help text fails the test.
        EXPECT_NE(run.out.find(says), std::string::npos) << says << "\n" << run.out;
    }
}

// A HEX file that exists but that the loader could never read is refused at once. As root
// every plain file can be read: a kernel setting that only takes writes serves there.
TEST(CommandLine, AHexFileThatCannotBeReadEndsWithExitTwo) {
    std::string path = "/proc/sys/vm/compact_memory";
    // The process id keeps test runs going on at the same time from sharing one file.
    const std::filesystem::path own = std::filesystem::temp_directory_path() /
                                      ("tarvex-unreadable-" + std::to_string(::getpid()));
    if (::geteuid() != 0) {
        // The temporary stream closes at the end of this statement, so the record is written
        // before the permissions go.
        std::ofstream(own) << ":00000001FF\n";
        std::filesystem::permissions(own, std::filesystem::perms::none);
        path = own.string();
    }
    // These two checks establish the case itself: a regular file that cannot be opened. Without
    // them, exit 2 could come from a missing path instead.
    ASSERT_TRUE(std::filesystem::is_regular_file(path)) << path;
    ASSERT_FALSE(std::ifstream(path).is_open()) << path << " can be read here";
    const Outcome run = Parse({"--hex", path});
    // Runs before the outcome is checked, so a failed check there leaves no file behind. For root
    // the file was never created, and removing a missing path is not an error.
    std::filesystem::remove(own);
    ASSERT_TRUE(run.result.exitCode.has_value());
    EXPECT_EQ(*run.result.exitCode, 2);
    EXPECT_EQ(run.err.rfind("tarvex: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("cannot read '" + path + "': Permission denied"), std::string::npos)
        << run.err;
}

// The output is compared whole, newline included, so a new version number has to be changed here
// too.
TEST(CommandLine, VersionPrintsTheProgramsVersionAndEndsTheProgram) {
    const Outcome run = Parse({"--version"});
    ASSERT_TRUE(run.result.exitCode.has_value());
    EXPECT_EQ(*run.result.exitCode, 0);
    EXPECT_EQ(run.out, "tarvex 1.1\n");
    EXPECT_EQ(run.err, "");
}

} // namespace
