// tarvexctl as a script runs it, against a simulator over loopback: every command's output
// (JSON parsed and compared), what reached the board, and the exit status of each kind of
// failure.

#include "sim/BoardModel.h"
#include "sim/SimBootLoader.h"
#include "sim/SimServer.h"
#include "tests/cli/ProgramRun.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <thread>

namespace {

using clitest::Outcome;
using clitest::RunCtl;
using nlohmann::json;

// Wire values, as the board has them.
constexpr std::uint32_t MSG_SET_OUTPUTS = 3;
constexpr std::uint32_t MSG_CALIBRATE = 8;
constexpr std::uint32_t MSG_RESET = 0x115511FF;
// Bytes ahead of the payload in a frame; the tests below drop them with `bytes.begin() + HEADER`
// before comparing payloads.
constexpr std::size_t HEADER = 12;

// GoogleTest builds a new fixture object for every test, so model values, recorded frames and
// standing faults left behind by one test are gone in the next.
class Tarvexctl : public testing::Test {
protected:
    // A fatal assertion in SetUp keeps the test body from running, so no test goes on against a
    // simulator that has no port.
    void SetUp() override { ASSERT_TRUE(m_sim.Listening()); }

    std::string Board() const { return "127.0.0.1:" + std::to_string(m_sim.Port()); }
    std::vector<std::string> On(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--tcp", Board()});
        return args;
    }
    // A port on which nothing listens: bound, so no other test takes it meanwhile.
    std::string Nowhere() {
        // UsageErrorsConnectNowhere calls this twice in one test, so stopping a second time must
        // do no harm and the port must stay the same.
        m_closed.StopListening();
        return "127.0.0.1:" + std::to_string(m_closed.Port());
    }

    sim::SimServer m_sim;
    sim::SimServer m_closed;
};

// The last argument turns exceptions off: output that is no JSON comes back as a discarded value,
// for which is_object() and is_array() are false. The test then fails and prints the output
// instead of ending in an exception.
json Parsed(const Outcome& o) {
    return json::parse(o.out, nullptr, false);
}

TEST_F(Tarvexctl, StatusPrintsTheBoardsImage) {
    sim::BoardModel& model = m_sim.Model();
    model.FreezeInputs(true);
    model.SetInputBits(0x800005); // IN1, IN3 of G1 and IN8 of G3
    // Ten different values, so a channel reported in the wrong place shows up in the comparison.
    model.SetAnalogValues({1, 2, 3, 4, 5, 6, 7, 8, 9, 1023});
    model.SetDip(0xA5);
    model.SetReportedCommands({2, 1, 51, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2});
    model.SetPwm({1023, 7});
    const Outcome o = RunCtl(On({"--json", "status"}));
    ASSERT_EQ(o.status, 0) << o.err;
    const json s = Parsed(o);
    ASSERT_TRUE(s.is_object()) << o.out;
    EXPECT_EQ(s["connected"], true);
    EXPECT_EQ(s["link"], "tcp");
    std::vector<bool> inputs(24, false);
    // Bit n of the input word is element n: 0x5 sets bits 0 and 2, 0x800000 sets bit 23.
    inputs[0] = inputs[2] = inputs[23] = true;
    EXPECT_EQ(s["inputs"], json(inputs));
    EXPECT_EQ(s["codes"], json({2, 1, 51, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2}));
    // `outputs` is the on/off view of `codes`: code 2 reads as true, code 1 as false. Element 2,
    // with code 51, is left out of the checks.
    EXPECT_EQ(s["outputs"][0], true);
    EXPECT_EQ(s["outputs"][1], false);
    EXPECT_EQ(s["outputs"][15], true);
    EXPECT_EQ(s["pwm"], json({1023, 7}));
    EXPECT_EQ(s["analog"], json({1, 2, 3, 4, 5, 6, 7, 8, 9, 1023}));
    EXPECT_EQ(s["dip"], 0xA5);

    const Outcome text = RunCtl(On({"status"}));
    ASSERT_EQ(text.status, 0) << text.err;
    // The text form prints IN1 first, so 0x800005 reads as 101, twenty zeros and a 1, the reverse
    // of its order as a binary number. The DIP value is decimal here: 0xA5 is 10 * 16 + 5 = 165.
    EXPECT_NE(text.out.find("in 101000000000000000000001"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("dip 165"), std::string::npos) << text.out;
}

// Every command but set makes a monitor-only link: nothing it does drives the outputs.
TEST_F(Tarvexctl, OnlySetDrivesTheOutputs) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"status"}, {"identify"}, {"config", "get"}, {"watch", "--count", "2"}}) {
        const Outcome o = RunCtl(On(args));
        EXPECT_EQ(o.status, 0) << args[0] << ": " << o.err;
    }
    // Frames are not cleared between the runs, so one output frame from any of the four commands
    // is enough to fail here.
    EXPECT_TRUE(m_sim.FramesOfType(MSG_SET_OUTPUTS).empty());
}

TEST_F(Tarvexctl, SetSendsEveryAssignmentInOneFrameAndWaitsForTheReport) {
    // Two different nonzero values: a frame that names only pwm2 must still carry 11 for pwm1, and
    // a lost or swapped value would be seen.
    m_sim.Model().SetPwm({11, 22});
    const Outcome o = RunCtl(On({"set", "do1=on", "do3=blink:500ms", "do16=once:2s", "pwm2=700"}));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "");
    // Frames before it repeat the board's own values; the first that changes anything
    // carries every assignment.
    const std::vector<std::uint8_t> seeded = {0xA1, 0x10, 1, 1, 1, 1, 1,    1,    1,  1, 1,  1,
                                              1,    1,    1, 1, 1, 1, 0xA5, 0x04, 11, 0, 22, 0};
    // Block 0xA1 holds 16 output codes: on is 2 for do1, blink:500ms is 52 for do3, once:2s is 105
    // for do16, and 1 stands for the outputs left off. Block 0xA5 holds both PWM values, low byte
    // first: pwm1 keeps 11, and 700 = 2 * 256 + 188 gives 0xBC, 0x02.
    const std::vector<std::uint8_t> expected = {0xA1, 0x10, 2,    1,    52, 1, 1,    1,
                                                1,    1,    1,    1,    1,  1, 1,    1,
                                                1,    105,  0xA5, 0x04, 11, 0, 0xBC, 0x02};
    // Stays empty when no frame differed from the board's own values, which is why it is asserted
    // before it is dereferenced. Stopping at the first different frame is what catches assignments
    // spread over several frames: the first would then hold only some of them.
    std::optional<std::vector<std::uint8_t>> first;
    for (const sim::ReceivedFrame& f : m_sim.FramesOfType(MSG_SET_OUTPUTS)) {
        const std::vector<std::uint8_t> payload(f.bytes.begin() + HEADER, f.bytes.end());
        if (payload != seeded) {
            first = payload;
            break;
        }
    }
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, expected);
    // The model counts from 0 where the command line counts from 1: OutputOn(0) is do1, Pwm()[1]
    // is pwm2.
    EXPECT_TRUE(m_sim.Model().OutputOn(0));
    EXPECT_EQ(m_sim.Model().Pwm()[1], 700);
}

TEST_F(Tarvexctl, ConfigGetAndSetReadBack) {
    const Outcome get = RunCtl(On({"--json", "config", "get"}));
    ASSERT_EQ(get.status, 0) << get.err;
    // The whole object is compared, so a missing key fails the test just as an extra one or a
    // wrong value does.
    const json factory = {{"mac", "00:08:dc:00:00:01"},
                          {"ip", "192.168.110.77"},
                          {"mask", "255.255.255.0"},
                          {"gateway", "192.168.110.1"},
                          {"port", 5000},
                          {"do_init", std::vector<bool>(16, false)},
                          {"pwm_init", {0, 0}},
                          {"ai_enable", std::vector<bool>(10, true)}};
    EXPECT_EQ(Parsed(get), factory);

    // Lists are given in both accepted spellings, comma-separated with 1 and 0 for do_init and a
    // JSON array with true and false for ai_enable.
    const Outcome set =
        RunCtl(On({"--json", "config", "set", "mac=02:00:00:00:00:2a", "pwm_init=5,1023",
                   "do_init=1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1",
                   "ai_enable=[false,true,true,true,true,true,true,true,true,false]"}));
    ASSERT_EQ(set.status, 0) << set.err;
    // Starts from the factory values and changes only the four keys named on the command line, so
    // the comparison also proves that the other keys were kept.
    json written = factory;
    written["mac"] = "02:00:00:00:00:2a";
    written["pwm_init"] = {5, 1023};
    written["do_init"][0] = written["do_init"][15] = true;
    written["ai_enable"][0] = written["ai_enable"][9] = false;
    EXPECT_EQ(Parsed(set), written);
    // The 28 bytes are mac (6), ip, mask and gateway (4 each), port (2), do_init (2), pwm_init (2
    // each) and ai_enable (2), numbers low byte first. Port 5000 is 0x1388, stored as 0x88, 0x13.
    // Outputs 1 and 16 are bits 0 and 15, so 0x8001. Analog inputs 2 to 9 are bits 1 to 8, so
    // 0x01FE.
    const sim::ConfigRecord stored = m_sim.Model().Config();
    EXPECT_EQ(std::vector<std::uint8_t>(stored.begin(), stored.end()),
              (std::vector<std::uint8_t>{0x02, 0,    0,   0, 0,    0x2A, 192,  168, 110,  77,
                                         255,  255,  255, 0, 192,  168,  110,  1,   0x88, 0x13,
                                         0x01, 0x80, 5,   0, 0xFF, 0x03, 0xFE, 0x01}));
}

TEST_F(Tarvexctl, ConfigSetThatMovesTheBoardNeedsYes) {
    // Writes are counted rather than records compared: writing the address the board already holds
    // would leave the record unchanged and go unnoticed.
    const std::uint64_t writes = m_sim.Model().ConfigWrites();
    const Outcome refused = RunCtl(On({"config", "set", "ip=10.1.2.3"}));
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--yes"), std::string::npos) << refused.err;
    EXPECT_EQ(m_sim.Model().ConfigWrites(), writes);

    // Refused before connecting, so even the values the board already holds need --yes.
    const Outcome sameAddress = RunCtl(On({"config", "set", "ip=192.168.110.77", "port=5000"}));
    EXPECT_EQ(sameAddress.status, 2) << sameAddress.err;
    EXPECT_EQ(m_sim.Model().ConfigWrites(), writes);

    const Outcome moved =
        RunCtl(On({"--json", "config", "set", "--yes", "ip=10.1.2.3", "port=6000"}));
    ASSERT_EQ(moved.status, 0) << moved.err;
    EXPECT_EQ(Parsed(moved)["new_address"], "10.1.2.3:6000");
    // Byte 6 is the first number of the IP address, right behind the six MAC bytes; it was 192
    // before.
    EXPECT_EQ(m_sim.Model().Config()[6], 10);
}

TEST_F(Tarvexctl, ConfigSetFromAFile) {
    // The process id in the name keeps test processes running side by side from using the same
    // file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("tarvexctl-config-" + std::to_string(::getpid()) + ".json");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the program opens it.
    std::ofstream(path) << R"({"pwm_init": [100, 200], "gateway": "192.168.110.254"})";
    // `--yes` is needed because the file changes the gateway, which counts as moving the board
    // just as ip and port do.
    const Outcome o = RunCtl(On({"config", "set", "--yes", "--file", path.string()}));
    // Removed before the assertion, since a failing ASSERT_EQ returns at once and would leave the
    // file behind.
    std::filesystem::remove(path);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("pwm_init  100 200"), std::string::npos) << o.out;
    // Byte 17 is the last number of the gateway, which occupies bytes 14 to 17.
    EXPECT_EQ(m_sim.Model().Config()[17], 254);
}

// A board whose read-back is not what was written: every configuration reply is led by a
// stale record, which the link takes as the answer (the true reply comes well after it, so
// the link has handed the stale one over before it reads on).
TEST_F(Tarvexctl, ConfigSetReadBackThatDiffersFails) {
    sim::ConfigRecord other = sim::FactoryConfig();
    other[0] = 0x77;
    sim::ReplyFault stale;
    // The stale record is a complete frame of the configuration reply's type, 13, so only its
    // content tells it from the true answer.
    stale.before = sim::MakeFrame(13, std::vector<std::uint8_t>(other.begin(), other.end()));
    stale.lateBy = std::chrono::milliseconds(50);
    // A standing fault applies to each configuration reply, so the read-back meets the stale
    // record however many reads the program makes before it.
    m_sim.SetStandingFault(sim::ReplyKind::Config, stale);
    const Outcome o = RunCtl(On({"config", "set", "pwm_init=1,2"}));
    // Status 1, not 2: the arguments were valid and the failure came from the board.
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("differs"), std::string::npos) << o.err;
}

TEST_F(Tarvexctl, IdentifyPrintsBothTexts) {
    m_sim.Model().SetFirmwareText("FW 2.0");
    const Outcome o = RunCtl(On({"--json", "identify"}));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(Parsed(o), json({{"firmware", "FW 2.0"},
                               {"hardware", "Tarvex simulated board 24DI/10AI/16DO"}}));
    const Outcome text = RunCtl(On({"identify"}));
    EXPECT_EQ(text.out, "firmware FW 2.0\nhardware Tarvex simulated board 24DI/10AI/16DO\n");
}

TEST_F(Tarvexctl, CalibrateSendsTheWindowsCodesAndChannels) {
    struct Case {
        const char* channel;
        const char* action;
        std::vector<std::uint8_t> payload;
    };
    // The first payload byte is the channel counted from 0, so channel 3 sends 2 and channel 10
    // sends 9. `save` and `reset` send 0 whatever channel is given, as the cases with 7 and 9
    // show. The second byte is the action, from 0xFA for reset to 0xFF for save.
    const Case cases[] = {
        {"3", "min", {2, 0xFB}},   {"10", "max", {9, 0xFE}}, {"1", "cen", {0, 0xFC}},
        {"5", "cen-a", {4, 0xFD}}, {"7", "save", {0, 0xFF}}, {"9", "reset", {0, 0xFA}},
    };
    for (const Case& c : cases) {
        // Without this the frames of earlier cases would still be recorded and the count of
        // exactly one below would fail from the second case on.
        m_sim.ClearFrames();
        const Outcome o = RunCtl(On({"calibrate", c.channel, c.action}));
        ASSERT_EQ(o.status, 0) << c.action << ": " << o.err;
        const auto frames = m_sim.FramesOfType(MSG_CALIBRATE);
        ASSERT_EQ(frames.size(), 1u) << c.action;
        EXPECT_EQ(
            std::vector<std::uint8_t>(frames[0].bytes.begin() + HEADER, frames[0].bytes.end()),
            c.payload)
            << c.action;
    }
}

TEST_F(Tarvexctl, ResetReachesTheBoard) {
    const std::uint64_t resets = m_sim.Model().ResetCount();
    const Outcome o = RunCtl(On({"reset"}));
    ASSERT_EQ(o.status, 0) << o.err;
    // Exactly one: a reset sent twice would restart the board again, and the model's own count
    // below would show it too.
    EXPECT_EQ(m_sim.FramesOfType(MSG_RESET).size(), 1u);
    EXPECT_EQ(m_sim.Model().ResetCount(), resets + 1);
}

TEST_F(Tarvexctl, WatchWritesJsonLinesAndCsv) {
    const Outcome lines = RunCtl(On({"watch", "--count", "3", "--interval", "20"}));
    ASSERT_EQ(lines.status, 0) << lines.err;
    std::istringstream in(lines.out);
    int records = 0;
    // Lines are counted in the loop header; the newline that ends the last record does not yield
    // another, empty line.
    for (std::string line; std::getline(in, line); ++records) {
        const json r = json::parse(line, nullptr, false);
        ASSERT_TRUE(r.is_object()) << line;
        EXPECT_EQ(r["inputs"].size(), 24u);
        // 2026-12-24T20:15:01.123Z
        EXPECT_EQ(r["time"].get<std::string>().size(), 24u) << r["time"];
    }
    EXPECT_EQ(records, 3);

    m_sim.Model().FreezeInputs(true);
    m_sim.Model().SetInputBits(0x000002);
    m_sim.Model().SetDip(9);
    const Outcome csv = RunCtl(On({"watch", "--count", "2", "--csv"}));
    ASSERT_EQ(csv.status, 0) << csv.err;
    std::istringstream rows(csv.out);
    std::string header;
    std::getline(rows, header);
    // Builds the expected header of 54 columns: time, 24 inputs, 16 outputs, 10 analog values,
    // then pwm1, pwm2 and dip.
    std::string want = "time";
    for (int i = 1; i <= 24; ++i)
        want += ",di" + std::to_string(i);
    for (int i = 1; i <= 16; ++i)
        want += ",do" + std::to_string(i);
    for (int i = 1; i <= 10; ++i)
        want += ",ai" + std::to_string(i);
    EXPECT_EQ(header, want + ",pwm1,pwm2,dip");
    std::string row;
    std::getline(rows, row);
    // The time takes the first 24 characters (10 for the date, T, 12 for the time, Z), so di1 to
    // di3 start at position 24. Input word 0x000002 has only bit 1 set, which is di2.
    EXPECT_EQ(row.substr(24, 6), ",0,1,0") << row;
    EXPECT_EQ(row.substr(row.size() - 2), ",9") << row;
}

// A peer that answers every connection with bytes that are no frame.
class GarbageBoard {
public:
    GarbageBoard() {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0, so bind() picks a free one; getsockname() then tells which, and m_port
        // keeps it for Address().
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 8);
        socklen_t size = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &size);
        m_port = ntohs(a.sin_port);
        // Started last, when the socket listens and m_port is set, so the thread works on finished
        // members.
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd p{m_listen, POLLIN, 0};
                // Waits at most 20 ms at a time so that the loop looks at m_stop again; a blocking
                // accept() with no client would hold up the join in the destructor.
                if (::poll(&p, 1, 20) > 0) {
                    const int c = ::accept(m_listen, nullptr, nullptr);
                    // A frame starts with 0x56, 0x34, 0x22, 0x11, so no stretch of 0x5A bytes can
                    // be taken for the start of one.
                    const std::string junk(4096, '\x5A');
                    // Sends until the program closes the connection or the test ends. MSG_NOSIGNAL
                    // makes a send to a closed peer return an error instead of raising SIGPIPE,
                    // which would end the test process.
                    while (!m_stop && ::send(c, junk.data(), junk.size(), MSG_NOSIGNAL) > 0) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                    ::close(c);
                }
            }
        });
    }
    // The listening socket is closed only after the join, because the thread polls and accepts on
    // it until then.
    ~GarbageBoard() {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    int m_listen = -1;
    std::uint16_t m_port = 0;
    // Atomic because the destructor sets it while the serving thread reads it.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST_F(Tarvexctl, EachFailureHasItsExitStatus) {
    GarbageBoard garbage;
    // Kept in a variable because two cases use it: one as it is, the other with only its ":PORT"
    // part behind a different loopback address.
    const std::string nowhere = Nowhere();
    // 28 data bytes: 67 characters, more than one loader request carries.
    const auto tooLong =
        std::filesystem::temp_directory_path() / ("tarvexctl-long-" + std::to_string(::getpid()));
    // The checksum is right, so it is no reason to refuse the file: 28 plus the data bytes 0 to 27
    // (378) is 406, or 0x196, and 0x96 + 0x6A = 0x100.
    std::ofstream(tooLong)
        << ":1C000000000102030405060708090A0B0C0D0E0F101112131415161718191A1B6A\r\n"
        << ":00000001FF\r\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // Empty for cases that need no fault. Calling an empty std::function throws, hence the
        // test in the loop before the call.
        std::function<void()> arrange;
        int status;
        const char* says;
    };
    // The first status comes, then none.
    const std::function<void()> oneStatusThenSilence = [this] {
        sim::ReplyFault f;
        f.withhold = true;
        // The queued entry is used for the next status and the standing one after that, so an
        // empty fault here lets exactly one status through.
        m_sim.QueueFault(sim::ReplyKind::Status, {});
        m_sim.SetStandingFault(sim::ReplyKind::Status, f);
    };
    // Status 1 stands for a board that cannot be reached or does not answer as needed, 3 for a
    // file the loader cannot send.
    const Case cases[] = {
        {"Unreachable", {"--tcp", nowhere, "--timeout", "0.3", "status"}, {}, 1, "not connected"},
        // Leading zeros are decimal digits, as in the panel: 127.0.0.10, not the octal 127.0.0.8.
        {"LeadingZerosAreDecimal",
         {"--tcp", "127.0.0.010" + nowhere.substr(nowhere.find(':')), "--timeout", "0.3", "status"},
         {},
         1,
         "127.0.0.10:"},
        {"NoUsbBoardThere",
         {"--usb-path", "/nonexistent/hidraw", "--timeout", "0.3", "status"},
         {},
         1,
         "usb /nonexistent/hidraw: no status within 0.3 s (not connected)"},
        {"GarbageBoard",
         {"--tcp", garbage.Address(), "--timeout", "0.5", "identify"},
         {},
         1,
         "no status within 0.5 s"},
        {"NoStatus", On({"--timeout", "0.3", "status"}), [this] { m_sim.WithholdReplies(true); }, 1,
         "no status"},
        {"NoIdentification", On({"--timeout", "0.3", "identify"}),
         [this] {
             // Only identifications are held back. Statuses still come, so the program gets past
             // connecting and must name the reply that is missing.
             sim::ReplyFault f;
             f.withhold = true;
             m_sim.SetStandingFault(sim::ReplyKind::Identify, f);
         },
         1, "no identification reply"},
        {"NoConfiguration", On({"--timeout", "0.3", "config", "get"}),
         [this] {
             sim::ReplyFault f;
             f.withhold = true;
             m_sim.SetStandingFault(sim::ReplyKind::Config, f);
         },
         1, "no configuration reply"},
        {"SetNeverReported", On({"--timeout", "0.3", "set", "do2=on"}), oneStatusThenSilence, 1,
         "no report of the values set"},
        {"WatchedBoardFallsSilent",
         On({"--timeout", "0.3", "watch", "--count", "40", "--interval", "50"}),
         oneStatusThenSilence, 1, "no status within 0.3 s"},
        {"ForcedFileTheLoaderRefuses",
         On({"flash", "--force", "--quiet", tooLong.string()}),
         {},
         3,
         "the loader cannot send the file; nothing was erased"},
    };
    for (const Case& c : cases) {
        // Standing faults last until cleared: NoIdentification, which follows NoStatus, needs
        // statuses to arrive again to get as far as its own failure.
        m_sim.ClearFaults();
        if (c.arrange) {
            c.arrange();
        }
        // Far above the timeouts of 0.3 and 0.5 s in the table, so a program that hangs shows as
        // not ended instead of blocking the test.
        const Outcome o = RunCtl(c.args, std::chrono::milliseconds(10000));
        EXPECT_TRUE(o.ended) << c.name;
        EXPECT_EQ(o.status, c.status) << c.name << ": " << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << c.name << ": " << o.err;
    }
    m_sim.ClearFaults();
    std::filesystem::remove(tooLong);
    // Backs the last case's message with the loader's own count: nothing was erased.
    EXPECT_EQ(m_sim.BootLoader().EraseCount(), 0u);
}

// Every argument is checked before anything connects: a clear message and status 2.
TEST_F(Tarvexctl, UsageErrorsConnectNowhere) {
    const std::string b = Board();
    const auto boards =
        std::filesystem::temp_directory_path() / ("tarvexctl-boards-" + std::to_string(::getpid()));
    // Both entries name the same address, so the file must give "named twice". That also needs the
    // comment line and the comment behind the second entry to be skipped.
    std::ofstream(boards) << "# the bench\n" << b << "\n127.0.0.1:" << m_sim.Port() << " # again\n";
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"status"}, "name a board"},
        {{"--tcp", "127.0.0.1:0", "status"}, "port must be a number from 1 to 65535"},
        {{"--tcp", "127.0.0.1:65536", "status"}, "port must be a number"},
        {{"--tcp", "127.0.0.1:50x", "status"}, "port must be a number"},
        {{"--tcp", ":5000", "status"}, "no host"},
        {{"--tcp", "no-such-host.invalid", "status"}, "resolves to none"},
        {{"--tcp", "127.1", "status"}, "'127.1' is not four decimal numbers 0 to 255"},
        {{"--tcp", "127.0.0.0010", "status"}, "is not four decimal numbers"},
        {{"--tcp", b, "--tcp", b, "flash", "x.hex"}, "named twice"},
        {{"--boards", boards.string(), "identify"}, "named twice"},
        {{"--boards", "/nonexistent/boards", "status"}, "cannot read the boards file"},
        {{"--tcp", b, "--usb", "status"}, "exclude each other"},
        {{"--usb", "identify"}, "needs TCP"},
        {{"--usb", "config", "get"}, "needs TCP"},
        {{"--usb", "flash", "x.hex"}, "needs TCP"},
        {{"--tcp", b, "--tcp", Nowhere(), "set", "do1=on"}, "works on one board"},
        {{"--tcp", b, "--timeout", "0", "status"}, "--timeout"},
        {{"--tcp", b, "--timeout", "soon", "status"}, "--timeout"},
        {{"--tcp", b, "set"}, "assignments"},
        {{"--tcp", b, "set", "do17=on"}, "do1 to do16"},
        {{"--tcp", b, "set", "do0=on"}, "do1 to do16"},
        {{"--tcp", b, "set", "do1=blink:3s"}, "blink:P"},
        {{"--tcp", b, "set", "do1=on", "do1=off"}, "set twice"},
        {{"--tcp", b, "set", "pwm1=1024"}, "0 to 1023"},
        {{"--tcp", b, "set", "pwm3=1"}, "pwm1 and pwm2"},
        {{"--tcp", b, "config", "set", "speed=9"}, "no key of the record"},
        {{"--tcp", b, "config", "set", "ip=300.1.1.1"}, "does not fit"},
        {{"--tcp", b, "config", "set", "pwm_init=1"}, "does not fit"},
        {{"--tcp", b, "config", "set"}, "KEY=VALUE changes or --file"},
        {{"--tcp", b, "config", "set", "ip=10.1.2.3"}, "add --yes"},
        {{"--tcp", b, "config", "set", "gateway=10.1.2.1", "pwm_init=1,2"}, "add --yes"},
        {{"--tcp", Nowhere(), "config", "set", "port=6000"}, "add --yes"},
        {{"--tcp", b, "config", "set", "--yes", "port=0"}, "does not fit"},
        {{"--tcp", b, "--timeout", "nan", "status"}, "--timeout"},
        {{"--tcp", b, "--timeout", "-nan", "status"}, "--timeout"},
        {{"--tcp", b, "--timeout", "inf", "status"}, "--timeout"},
        {{"--tcp", b, "flash", "x.hex", "--erase-timeout", "nan"}, "--erase-timeout"},
        {{"--tcp", b, "flash", "x.hex", "--erase-timeout", "inf"}, "--erase-timeout"},
        {{"--tcp", "nonsense:99999", "check", "x.hex"}, "drop --tcp"},
        {{"--tcp", "1.2.3.4:0", "list"}, "drop --tcp"},
        {{"--tcp", b, "watch", "--count", "0"}, "not in range 1 to 18446744073709551615"},
        {{"--tcp", b, "calibrate", "11", "min"}, "channel"},
        {{"--tcp", b, "calibrate", "1", "middle"}, "action"},
        {{"--tcp", b, "watch", "--interval", "0"}, "--interval"},
        {{"--tcp", b, "bogus"}, "subcommand"},
    };
    for (const Case& c : cases) {
        const Outcome o = RunCtl(c.args);
        std::string joined;
        for (const std::string& a : c.args)
            joined += a + " ";
        EXPECT_EQ(o.status, 2) << joined << ": " << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << joined << ": " << o.err;
    }
    std::filesystem::remove(boards);
    // Many cases name this live simulator, so a program that connected before checking its
    // arguments would be counted here.
    EXPECT_EQ(m_sim.AcceptedCount(), 0u);
}

TEST_F(Tarvexctl, HelpAndVersion) {
    // Neither option needs a board, whereas `status` without one is a usage error with status 2.
    const Outcome help = RunCtl({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: tarvexctl"), std::string::npos) << help.out;
    const Outcome version = RunCtl({"--version"});
    EXPECT_EQ(version.status, 0);
    // rfind() from position 0 can match only at the start, so this tests that the output begins
    // with the program's name.
    EXPECT_EQ(version.out.rfind("tarvexctl ", 0), 0u) << version.out;
}

TEST_F(Tarvexctl, SeveralBoardsAtOnce) {
    sim::SimServer second;
    second.Model().SetFirmwareText("OTHER");
    const std::string two = "127.0.0.1:" + std::to_string(second.Port());
    const Outcome o = RunCtl({"--tcp", Board(), "--tcp", two, "--json", "identify"});
    ASSERT_EQ(o.status, 0) << o.err;
    const json all = Parsed(o);
    // Several boards give an array in the order of the command line, each entry with its `board`
    // address; a single board gives a plain object, as IdentifyPrintsBothTexts expects.
    ASSERT_TRUE(all.is_array()) << o.out;
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["board"], Board());
    EXPECT_EQ(all[0]["firmware"], "TVX-SIM 1.1");
    EXPECT_EQ(all[1]["board"], two);
    EXPECT_EQ(all[1]["firmware"], "OTHER");
    // The table goes to stderr, so stdout stays pure JSON that a script can parse.
    EXPECT_NE(o.err.find("board"), std::string::npos) << "a summary table";

    // One board that fails makes the run fail; the others still answer.
    const Outcome partly =
        RunCtl({"--tcp", Board(), "--tcp", Nowhere(), "--timeout", "0.3", "status"});
    EXPECT_EQ(partly.status, 1);
    EXPECT_NE(partly.out.find(Board() + ": connected tcp"), std::string::npos) << partly.out;
}

} // namespace
