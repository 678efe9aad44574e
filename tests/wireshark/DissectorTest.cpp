// The Wireshark dissector read by tshark on captures the simulator recorded: a session of the
// real board link and loader, and one with the simulator's faults. Every decoded field is
// compared with what was sent, and no frame may end in a dissector error.

#include "board/BoardConfig.h"
#include "board/IOBoardTCP.h"
#include "loader/IOBoardTCPBootloader.h"
#include "sim/SimCapture.h"
#include "sim/SimServer.h"
#include "tests/support/Tshark.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::FieldNumber;
using testsupport::TsharkRow;
using testsupport::WaitUntil;
using Values = std::vector<std::string>;

const char* const LOOPBACK = "127.0.0.1";

// What the simulated board holds still for the whole session.
constexpr std::uint32_t BOARD_INPUTS = 0x00C3A5;
constexpr std::array<std::uint16_t, 10> BOARD_ANALOG = {11, 222, 3333, 4095, 0,
                                                        1,  513, 1024, 2048, 4000};
constexpr std::uint8_t BOARD_DIP = 0x5A;
// The record the board hands out (the window's defaults) and the one the link writes.
constexpr std::array<std::uint8_t, 28> CONFIG_READ = {
    0x00, 0x08, 0xDC, 0xAB, 0xCD, 0xEF, 0xC0, 0xA8, 0x6E, 0x4D, 0xFF, 0xFF, 0xFF, 0x00,
    0xC0, 0xA8, 0x6E, 0x01, 0x88, 0x13, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x03};
constexpr std::array<std::uint8_t, 28> CONFIG_WRITTEN = {
    0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x0A, 0x00, 0x00, 0x07, 0xFF, 0xFF, 0x00, 0x00,
    0x0A, 0x00, 0x00, 0x01, 0x39, 0x30, 0x81, 0x42, 0xE8, 0x03, 0x00, 0x02, 0x0F, 0x02};
const char* const FIRMWARE = "TVX 2.7";
const char* const HARDWARE = "Rig 7 / rev C";

// Every output mode once: off, on, the six blink periods, the six single blinks, on, off.
const Values ALL_OFF(16, "1");
const Values EVERY_MODE = {"1",   "2",   "50",  "51",  "52",  "53",  "54", "55",
                           "100", "101", "102", "103", "104", "105", "1",  "2"};
// After a single blink went out once the link sends "keep" in its place.
const Values EVERY_MODE_KEPT = {"1",   "2",   "50",  "51",  "52",  "53",  "54", "55",
                                "255", "255", "255", "255", "255", "255", "1",  "2"};
// With the board's clock standing still every blinking output is in its "on" half.
constexpr long long EVERY_MODE_BITS = 0xBFFE;
const Values PWM_SET = {"512", "1023"};

// The firmware file: an extended linear address, three data records (the last with a wrong
// checksum, which the board still answers), end of file.
const std::vector<std::string> HEX_LINES = {
    "020000040800F2", "10000000000102030405060708090A0B0C0D0E0F78", "08001000DEADBEEF01020304A6",
    "040020001122334433", "00000001FF"};

const std::vector<std::string> FIELDS = {"tcp.stream",
                                         "tcp.srcport",
                                         "tcp.segment.count",
                                         "tcp.analysis.flags",
                                         "_ws.malformed",
                                         "_ws.expert.message",
                                         "tarvex.magic",
                                         "tarvex.type",
                                         "tarvex.size",
                                         "tarvex.skipped",
                                         "tarvex.dropped",
                                         "tarvex.unread",
                                         "tarvex.record.tag",
                                         "tarvex.inputs",
                                         "tarvex.do.code",
                                         "tarvex.do.bits",
                                         "tarvex.analog",
                                         "tarvex.dip",
                                         "tarvex.pwm",
                                         "tarvex.config.mac",
                                         "tarvex.config.ip",
                                         "tarvex.config.mask",
                                         "tarvex.config.gateway",
                                         "tarvex.config.port",
                                         "tarvex.config.do_init",
                                         "tarvex.config.pwm_init",
                                         "tarvex.config.ai_enable",
                                         "tarvex.ident.firmware",
                                         "tarvex.ident.hardware",
                                         "tarvex.cal.channel",
                                         "tarvex.cal.command",
                                         "tarvex.boot.line",
                                         "tarvex.boot.text",
                                         "tarvex.boot.hex.type",
                                         "tarvex.boot.hex.address",
                                         "tarvex.boot.hex.length",
                                         "tarvex.boot.hex.checksum.status",
                                         "tarvex.boot.hex.data",
                                         "tarvex.boot.hex.checksum",
                                         "tarvex.input",
                                         "tarvex.do.on",
                                         "tarvex.record.length",
                                         "tarvex.config.do_init.on",
                                         "tarvex.config.ai_enable.on",
                                         "_ws.col.Info"};

std::string TempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("tarvex-dissector-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

void HoldBoardStill(sim::BoardModel& model) {
    model.UseManualClock(true);
    model.FreezeInputs(true);
    model.SetInputBits(BOARD_INPUTS);
    model.SetAnalogValues(BOARD_ANALOG);
    model.SetDip(BOARD_DIP);
    model.SetConfig(CONFIG_READ);
    model.SetFirmwareText(FIRMWARE);
    model.SetHardwareText(HARDWARE);
}

// The link's first set-outputs frame means its first status has been decoded.
std::unique_ptr<CIOBoardTCP> RunningLink(sim::SimServer& server) {
    auto link = std::make_unique<CIOBoardTCP>(server.Port(), true, false, LOOPBACK);
    EXPECT_TRUE(WaitUntil([&] { return !server.FramesOfType(3).empty(); }));
    return link;
}

// The capture read back, with the board's port decoded as tarvex.
struct Dissected {
    std::vector<TsharkRow> rows;
    int boardPort = 0;

    bool FromBoard(const TsharkRow& row) const {
        return !row["tcp.srcport"].empty() && FieldNumber(row["tcp.srcport"][0]) == boardPort;
    }
    // Every value of `field` in the packets of one direction (and one stream, if >= 0), in
    // order.
    Values All(const std::string& field, bool fromBoard, long long stream = -1) const {
        Values all;
        for (const TsharkRow& row : rows) {
            if (FromBoard(row) != fromBoard ||
                (stream >= 0 &&
                 (row["tcp.stream"].empty() || FieldNumber(row["tcp.stream"][0]) != stream))) {
                continue;
            }
            const Values& values = row[field];
            all.insert(all.end(), values.begin(), values.end());
        }
        return all;
    }
    std::vector<long long> Numbers(const std::string& field, bool fromBoard,
                                   long long stream = -1) const {
        std::vector<long long> numbers;
        for (const std::string& value : All(field, fromBoard, stream)) {
            numbers.push_back(FieldNumber(value));
        }
        return numbers;
    }
    // The expert messages of the dissector (TCP's own about the handshake and close left out).
    Values Experts() const {
        Values experts;
        for (const TsharkRow& row : rows) {
            for (const std::string& message : row["_ws.expert.message"]) {
                if (message.rfind("Connection ", 0) != 0 && message.rfind("This frame ", 0) != 0) {
                    experts.push_back(message);
                }
            }
        }
        return experts;
    }
};

Dissected Dissect(const std::string& capture, int boardPort,
                  const std::vector<std::string>& options = {}) {
    const testsupport::TsharkResult result = testsupport::Tshark(
        TSHARK_PATH, TARVEX_DISSECTOR_PATH, capture, {boardPort}, FIELDS, options);
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
    EXPECT_FALSE(result.rows.empty());
    for (const TsharkRow& row : result.rows) {
        EXPECT_TRUE(row["_ws.malformed"].empty());
        EXPECT_TRUE(row["tcp.analysis.flags"].empty()) << "sequence numbers out of step";
        for (const std::string& message : row["_ws.expert.message"]) {
            EXPECT_EQ(message.find("Lua Error"), std::string::npos) << message;
        }
    }
    return Dissected{result.rows, boardPort};
}

// The lines of the dissector's tree as `tshark -V` shows them, less their indent: the names
// and texts an engineer reads.
std::set<std::string> ShownLines(const std::string& capture, int boardPort) {
    const testsupport::TsharkOutput output = testsupport::RunTshark(
        TSHARK_PATH,
        {"-n", "-X", std::string("lua_script:") + TARVEX_DISSECTOR_PATH, "-r", capture, "-d",
         "tcp.port==" + std::to_string(boardPort) + ",tarvex", "-V", "-O", "tarvex"},
        capture);
    EXPECT_EQ(output.status, 0) << output.errors;
    std::set<std::string> lines;
    for (const std::string& line : testsupport::SplitAt(output.out, '\n')) {
        const std::size_t text = line.find_first_not_of(' ');
        if (text != std::string::npos) {
            lines.insert(line.substr(text));
        }
    }
    return lines;
}

std::size_t Count(const Values& values, const std::string& value) {
    return static_cast<std::size_t>(std::count(values.begin(), values.end(), value));
}

// Splits `values` into pieces of `size`.
std::vector<Values> Chunks(const Values& values, std::size_t size) {
    EXPECT_EQ(values.size() % size, 0u);
    std::vector<Values> chunks;
    for (std::size_t at = 0; at + size <= values.size(); at += size) {
        chunks.emplace_back(values.begin() + static_cast<std::ptrdiff_t>(at),
                            values.begin() + static_cast<std::ptrdiff_t>(at + size));
    }
    return chunks;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t b : bytes) {
        text += DIGITS[b >> 4];
        text += DIGITS[b & 0xF];
    }
    return text;
}

class DissectorTest : public ::testing::Test {
protected:
    // TARVEX_KEEP_CAPTURES=1 keeps the files, to open them in Wireshark.
    void TearDown() override {
        if (std::getenv("TARVEX_KEEP_CAPTURES") != nullptr) {
            return;
        }
        for (const std::string& path : m_paths) {
            std::filesystem::remove(path);
        }
    }
    std::string Path(const std::string& name) {
        m_paths.push_back(TempPath(name));
        return m_paths.back();
    }

private:
    std::vector<std::string> m_paths;
};

TEST(Dissector, RegisteredOnTheBoardPort) {
    const testsupport::TsharkOutput decodes = testsupport::RunTshark(
        TSHARK_PATH, {"-G", "decodes", "-X", std::string("lua_script:") + TARVEX_DISSECTOR_PATH},
        TempPath("decodes"));
    EXPECT_EQ(decodes.status, 0);
    EXPECT_EQ(decodes.errors, "");
    EXPECT_NE(decodes.out.find("tcp.port\t5000\ttarvex\n"), std::string::npos);
}

TEST_F(DissectorTest, RealLinkSessionDecodesAsSent) {
    const std::string capturePath = Path("link.pcapng");
    const std::string hexPath = Path("firmware.hex");
    {
        std::ofstream hex(hexPath);
        for (const std::string& line : HEX_LINES) {
            hex << ':' << line << "\r\n";
        }
    }
    std::map<std::uint32_t, std::size_t> sentToBoard;
    std::uint64_t statusReplies = 0;
    std::uint64_t configReplies = 0;
    std::uint64_t identifyReplies = 0;
    int port = 0;
    {
        auto capture = std::make_shared<sim::SimCapture>(capturePath);
        ASSERT_TRUE(capture->Good());
        sim::SimServer server;
        ASSERT_TRUE(server.Listening());
        port = server.Port();
        server.SetCapture(capture);
        sim::BoardModel& model = server.Model();
        HoldBoardStill(model);

        auto link = RunningLink(server);
        {
            std::lock_guard lock(link->m_lock);
            for (std::size_t i = 0; i < EVERY_MODE.size(); ++i) {
                link->m_pOutputSet[i] = static_cast<std::uint8_t>(std::stoi(EVERY_MODE[i]));
            }
            link->m_pPwmSet[0] = 512;
            link->m_pPwmSet[1] = 1023;
        }
        const std::size_t before = server.FramesOfType(3).size();
        // The board took the modes, and reported them back at least once.
        ASSERT_TRUE(WaitUntil([&] {
            return model.Pwm() == sim::PwmValues{512, 1023} &&
                   server.FramesOfType(3).size() >= before + 3;
        }));

        std::uint8_t config[28] = {};
        ASSERT_TRUE(WaitUntil([&] { return link->ReadConfig(config); }));
        EXPECT_TRUE(std::equal(CONFIG_READ.begin(), CONFIG_READ.end(), config));
        link->WriteConfig(BoardConfig::Decode(CONFIG_WRITTEN.data()));
        ASSERT_TRUE(WaitUntil([&] { return model.ConfigWrites() == 1; }));
        std::string firmware;
        std::string hardware;
        ASSERT_TRUE(WaitUntil([&] { return link->Identify(firmware, hardware); }));
        // MIN, CEN, CEN A on AI3, MAX on AI10, SAVE and RESET.
        link->SendCalibration(2, 0xFB);
        link->SendCalibration(2, 0xFC);
        link->SendCalibration(2, 0xFD);
        link->SendCalibration(9, 0xFE);
        link->SendCalibration(0, 0xFF);
        link->SendCalibration(0, 0xFA);
        ASSERT_TRUE(WaitUntil([&] { return model.CalibrationLog().size() == 6; }));
        link->SendReset();
        ASSERT_TRUE(WaitUntil([&] { return model.ResetCount() == 1; }));
        link.reset();

        auto loader = std::make_unique<CIOBoardTCPBootloader>(port, true, LOOPBACK, hexPath);
        ASSERT_TRUE(WaitUntil([&] { return loader->m_nState == BOOT_STATUS_DONE; }));
        loader.reset();

        for (const sim::ReceivedFrame& frame : server.Frames()) {
            ++sentToBoard[frame.type];
        }
        statusReplies = server.RepliesSent(sim::ReplyKind::Status);
        configReplies = server.RepliesSent(sim::ReplyKind::Config);
        identifyReplies = server.RepliesSent(sim::ReplyKind::Identify);
    }

    const Dissected d = Dissect(capturePath, port);

    // Every frame in both directions, as many of each type as went.
    std::map<std::uint32_t, std::size_t> decodedToBoard;
    for (const long long type : d.Numbers("tarvex.type", false)) {
        ++decodedToBoard[static_cast<std::uint32_t>(type)];
    }
    EXPECT_EQ(decodedToBoard, sentToBoard);
    const Values fromBoard = d.All("tarvex.type", true);
    EXPECT_EQ(Count(fromBoard, "0x00000002"), statusReplies);
    EXPECT_EQ(Count(fromBoard, "0x0000000d"), configReplies);
    EXPECT_EQ(Count(fromBoard, "0x0000000e"), identifyReplies);
    EXPECT_EQ(Count(fromBoard, "0x11552233"), HEX_LINES.size() + 1);
    EXPECT_EQ(fromBoard.size(),
              statusReplies + configReplies + identifyReplies + HEX_LINES.size() + 1);

    // The link's first connection: statuses and output blocks.
    const Values inputs = d.All("tarvex.inputs", true, 0);
    ASSERT_FALSE(inputs.empty());
    EXPECT_EQ(Count(inputs, "0x00c3a5"), inputs.size());
    EXPECT_EQ(Count(d.All("tarvex.dip", true, 0), "0x5a"), inputs.size());
    const std::vector<Values> analog = Chunks(d.All("tarvex.analog", true, 0), 10);
    EXPECT_EQ(analog.size(), inputs.size());
    for (const Values& values : analog) {
        EXPECT_EQ(values,
                  (Values{"11", "222", "3333", "4095", "0", "1", "513", "1024", "2048", "4000"}));
    }
    // Inputs 0x00C3A5 one by one, G1 IN1 first.
    for (const Values& each : Chunks(d.All("tarvex.input", true, 0), 24)) {
        EXPECT_EQ(each, (Values{"1", "0", "1", "0", "0", "1", "0", "1", "1", "1", "0", "0",
                                "0", "0", "1", "1", "0", "0", "0", "0", "0", "0", "0", "0"}));
    }
    for (const Values& lengths : Chunks(d.All("tarvex.record.length", true, 0), 6)) {
        EXPECT_EQ(lengths, (Values{"3", "16", "2", "20", "1", "4"}));
    }
    const std::vector<Values> outputsOn = Chunks(d.All("tarvex.do.on", true, 0), 16);
    const std::vector<Values> reported = Chunks(d.All("tarvex.do.code", true, 0), 16);
    const std::vector<Values> reportedPwm = Chunks(d.All("tarvex.pwm", true, 0), 2);
    const std::vector<long long> bits = d.Numbers("tarvex.do.bits", true, 0);
    ASSERT_EQ(reported.size(), inputs.size());
    ASSERT_EQ(reportedPwm.size(), inputs.size());
    ASSERT_EQ(bits.size(), inputs.size());
    EXPECT_EQ(reported.front(), ALL_OFF);
    EXPECT_EQ(reported.back(), EVERY_MODE);
    for (std::size_t i = 0; i < reported.size(); ++i) {
        const bool modes = reported[i] == EVERY_MODE;
        EXPECT_TRUE(modes || reported[i] == ALL_OFF) << i;
        EXPECT_EQ(reportedPwm[i], modes ? PWM_SET : (Values{"0", "0"})) << i;
        EXPECT_EQ(bits[i], modes ? EVERY_MODE_BITS : 0) << i;
        EXPECT_EQ(outputsOn.at(i), modes ? (Values{"0", "1", "1", "1", "1", "1", "1", "1", "1", "1",
                                                   "1", "1", "1", "1", "0", "1"})
                                         : Values(16, "0"))
            << i;
    }
    const std::vector<Values> wanted = Chunks(d.All("tarvex.do.code", false, 0), 16);
    const std::vector<Values> wantedPwm = Chunks(d.All("tarvex.pwm", false, 0), 2);
    ASSERT_EQ(wanted.size(), wantedPwm.size());
    ASSERT_FALSE(wanted.empty());
    // Off until the modes were set, the modes in exactly one block, then "keep" for the
    // single blinks.
    std::size_t stage = 0;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (stage == 0 && wanted[i] == EVERY_MODE) {
            stage = 1;
        } else if (stage >= 1 && wanted[i] == EVERY_MODE_KEPT) {
            stage = 2;
        } else {
            EXPECT_TRUE(stage == 0 && wanted[i] == ALL_OFF) << "output block " << i;
        }
        EXPECT_EQ(wantedPwm[i], stage == 0 ? (Values{"0", "0"}) : PWM_SET) << i;
    }
    EXPECT_EQ(stage, 2u);

    // The configuration as the board gave it, and as the link wrote it.
    EXPECT_EQ(d.All("tarvex.config.mac", true), Values(configReplies, "00:08:dc:ab:cd:ef"));
    EXPECT_EQ(d.All("tarvex.config.ip", true), Values(configReplies, "192.168.110.77"));
    EXPECT_EQ(d.All("tarvex.config.mask", true), Values(configReplies, "255.255.255.0"));
    EXPECT_EQ(d.All("tarvex.config.gateway", true), Values(configReplies, "192.168.110.1"));
    EXPECT_EQ(d.All("tarvex.config.port", true), Values(configReplies, "5000"));
    EXPECT_EQ(d.Numbers("tarvex.config.do_init", true), std::vector<long long>(configReplies, 0));
    EXPECT_EQ(d.All("tarvex.config.pwm_init", true), Values(2 * configReplies, "0"));
    EXPECT_EQ(d.Numbers("tarvex.config.ai_enable", true),
              std::vector<long long>(configReplies, 0x03FF));
    EXPECT_EQ(d.All("tarvex.config.mac", false), Values{"02:11:22:33:44:55"});
    EXPECT_EQ(d.All("tarvex.config.ip", false), Values{"10.0.0.7"});
    EXPECT_EQ(d.All("tarvex.config.mask", false), Values{"255.255.0.0"});
    EXPECT_EQ(d.All("tarvex.config.gateway", false), Values{"10.0.0.1"});
    EXPECT_EQ(d.All("tarvex.config.port", false), Values{"12345"});
    EXPECT_EQ(d.Numbers("tarvex.config.do_init", false), std::vector<long long>{0x4281});
    EXPECT_EQ(d.All("tarvex.config.pwm_init", false), (Values{"1000", "512"}));
    EXPECT_EQ(d.Numbers("tarvex.config.ai_enable", false), std::vector<long long>{0x020F});
    EXPECT_EQ(d.All("tarvex.config.do_init.on", true), Values(16 * configReplies, "0"));
    EXPECT_EQ(d.All("tarvex.config.ai_enable.on", true), Values(10 * configReplies, "1"));
    EXPECT_EQ(
        d.All("tarvex.config.do_init.on", false),
        (Values{"1", "0", "0", "0", "0", "0", "0", "1", "0", "1", "0", "0", "0", "0", "1", "0"}));
    EXPECT_EQ(d.All("tarvex.config.ai_enable.on", false),
              (Values{"1", "1", "1", "1", "0", "0", "0", "0", "0", "1"}));

    EXPECT_EQ(d.All("tarvex.ident.firmware", true), Values(identifyReplies, FIRMWARE));
    EXPECT_EQ(d.All("tarvex.ident.hardware", true), Values(identifyReplies, HARDWARE));

    EXPECT_EQ(d.Numbers("tarvex.cal.channel", false), (std::vector<long long>{2, 2, 2, 9, 0, 0}));
    EXPECT_EQ(d.Numbers("tarvex.cal.command", false),
              (std::vector<long long>{0xFB, 0xFC, 0xFD, 0xFE, 0xFF, 0xFA}));

    // The firmware transfer: the erase, every line once, each answered.
    const std::vector<long long> lines = {-1, 0, 1, 2, 3, 4};
    EXPECT_EQ(d.Numbers("tarvex.boot.line", false), lines);
    EXPECT_EQ(d.Numbers("tarvex.boot.line", true), lines);
    Values texts = d.All("tarvex.boot.text", false);
    texts.erase(std::remove(texts.begin(), texts.end(), ""), texts.end());
    EXPECT_EQ(texts, Values(HEX_LINES.begin(), HEX_LINES.end()));
    EXPECT_EQ(d.Numbers("tarvex.boot.hex.type", false), (std::vector<long long>{4, 0, 0, 0, 1}));
    EXPECT_EQ(d.Numbers("tarvex.boot.hex.address", false),
              (std::vector<long long>{0x0000, 0x0000, 0x0010, 0x0020, 0x0000}));
    EXPECT_EQ(d.Numbers("tarvex.boot.hex.length", false), (std::vector<long long>{2, 16, 8, 4, 0}));
    EXPECT_EQ(d.All("tarvex.boot.hex.data", false),
              (Values{"0800", "000102030405060708090a0b0c0d0e0f", "deadbeef01020304", "11223344"}));
    EXPECT_EQ(d.Numbers("tarvex.boot.hex.checksum", false),
              (std::vector<long long>{0xF2, 0x78, 0xA6, 0x33, 0xFF}));
    EXPECT_EQ(d.Numbers("tarvex.boot.hex.checksum.status", false),
              (std::vector<long long>{1, 1, 1, 0, 1}));

    // Nothing else is remarked on.
    EXPECT_EQ(d.Experts(), Values{"Bad HEX checksum"});
    EXPECT_TRUE(d.All("tarvex.skipped", true).empty());

    // The names as the tree shows them, and the Info column of each kind of frame.
    const std::set<std::string> shown = ShownLines(capturePath, port);
    for (const char* const line :
         {"Type: MSG_RESET (0x115511ff)", "Type: MSG_STATUS (0x00000002)", "Tag: TAG_DIP (0xa4)",
          "Tag: TAG_PWM (0xa5)", "DO3: blink 100 ms (50)", "DO9: once 100 ms (100)",
          "DO9: keep (255)", "DO15: off (1)", "DO16: on (2)", "Channel: AI3 (2)",
          "Command: CAL_CEN_A (0xfd)", "Command: CAL_RESET (0xfa)",
          "Record type: Extended Linear Address (0x04)", "Record type: End Of File (0x01)",
          "Line index: -1 (erase)", "Line index: 0", "Line index: 4"}) {
        EXPECT_EQ(shown.count(line), 1u) << line;
    }
    const Values toBoardInfo = d.All("_ws.col.Info", false);
    const Values fromBoardInfo = d.All("_ws.col.Info", true);
    for (const char* const info :
         {"MSG_SET_CONFIG", "MSG_CALIBRATE CAL_CEN_A channel 2", "MSG_CALIBRATE CAL_MAX channel 9",
          "MSG_RESET", "MSG_BOOT erase", "MSG_BOOT line 0", "MSG_BOOT line 3 (bad checksum)"}) {
        EXPECT_EQ(Count(toBoardInfo, info), 1u) << info;
    }
    EXPECT_EQ(Count(toBoardInfo, "MSG_STATUS_REQUEST"), sentToBoard[1]);
    EXPECT_EQ(Count(toBoardInfo, "MSG_GET_CONFIG request"), configReplies);
    EXPECT_EQ(Count(toBoardInfo, "MSG_IDENTIFY request"), identifyReplies);
    EXPECT_EQ(Count(fromBoardInfo, "MSG_GET_CONFIG reply"), configReplies);
    EXPECT_EQ(Count(fromBoardInfo, "MSG_IDENTIFY reply FW: TVX 2.7  ,  HW: Rig 7 / rev C"),
              identifyReplies);
    for (const char* const info :
         {"MSG_BOOT reply: erased, start with line 0", "MSG_BOOT reply: line 4 taken"}) {
        EXPECT_EQ(Count(fromBoardInfo, info), 1u) << info;
    }
    EXPECT_EQ(Count(fromBoardInfo, "MSG_STATUS inputs 00C3A5 outputs 1 1 1 1 1 1 1 1 1 1 1 1 1 1 "
                                   "1 1 DIP 5A PWM 0 0"),
              static_cast<std::size_t>(std::count(reported.begin(), reported.end(), ALL_OFF)));
}

TEST_F(DissectorTest, FaultsAreSkippedAsThePanelSkipsThem) {
    const std::string capturePath = Path("faults.pcapng");
    // Four statuses in one segment: the panel's walk over a short run, the analog length 21,
    // a DIP record of length 2, an unknown record, a wrong length, a run that ends in an
    // unknown tag, and a value that runs past the run.
    const std::vector<std::uint8_t> fourStatuses = {
        // bytes that begin like a magic and are none, skipped up to the real one
        0x56, 0x34, 0x22, 0xEE,
        // inputs 1 and 24, DIP 5
        0x56, 0x34, 0x22, 0x11, 0x02, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, //
        0xA0, 0x03, 0x01, 0x00, 0x80, 0xA4, 0x01, 0x05,
        // analog of length 21 (its 21st byte 2A read as a tag), DIP 07 with length 2 (09
        // read as a tag), unknown record B0 02 11 22, PWM 16 and 32, the end, one byte after it
        0x56, 0x34, 0x22, 0x11, 0x02, 0x00, 0x00, 0x00, 0x27, 0x00, 0x00, 0x00, //
        0xA3, 0x15, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05, 0x00, 0x06, 0x00, 0x07,
        0x00, 0x08, 0x00, 0x09, 0x00, 0x0A, 0x00, 0x2A, 0xA4, 0x02, 0x07, 0x09, 0xB0, 0x02, 0x11,
        0x22, 0xA5, 0x04, 0x10, 0x00, 0x20, 0x00, 0x00, 0xFF,
        // outputs of length 8 (skipped whole), output bits 000F, unknown tag C7 at the end
        0x56, 0x34, 0x22, 0x11, 0x02, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00, //
        0xA1, 0x08, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0xA2, 0x02, 0x0F, 0x00, 0xC7,
        // inputs whose value runs past a run of 3 bytes: the panel reads 01 00 00
        0x56, 0x34, 0x22, 0x11, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, //
        0xA0, 0x03, 0x01};
    // Replies the panel takes as far as they reach (zeros after), or drops: a configuration of
    // 7 bytes, an identification of 3, a loader reply of 2, a frame of unknown type, a status of
    // size 0.
    const std::vector<std::uint8_t> oddFrames = {
        0x56, 0x34, 0x22, 0x11, 0x0D, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, //
        0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x0A,                               //
        0x56, 0x34, 0x22, 0x11, 0x0E, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, //
        0x46, 0x57, 0x31,                                                       //
        0x56, 0x34, 0x22, 0x11, 0x33, 0x22, 0x55, 0x11, 0x02, 0x00, 0x00, 0x00, //
        0xFF, 0xFF,                                                             //
        0x56, 0x34, 0x22, 0x11, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, //
        0x00,                                                                   //
        0x56, 0x34, 0x22, 0x11, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    // A status announcing 128 KiB: the panel closes the connection.
    const std::vector<std::uint8_t> overLimit = {0x56, 0x34, 0x22, 0x11, 0x02, 0x00,
                                                 0x00, 0x00, 0x00, 0x00, 0x02, 0x00};
    // Stray bytes whose end could begin a magic, in a segment of their own before the reply.
    const std::vector<std::uint8_t> stray = {0x01, 0x02, 0x56, 0x34, 0x22};
    const std::vector<std::uint8_t> wrongHeader = {0x57, 0x34, 0x22, 0x11, 0x02, 0x00,
                                                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    std::uint64_t statusReplies = 0;
    int port = 0;
    {
        auto capture = std::make_shared<sim::SimCapture>(capturePath);
        sim::SimServer server;
        ASSERT_TRUE(server.Listening());
        port = server.Port();
        server.SetCapture(capture);
        HoldBoardStill(server.Model());
        auto link = RunningLink(server);

        const std::uint64_t before = server.RepliesSent(sim::ReplyKind::Status);
        sim::ReplyFault split;
        split.splitChunk = 5;
        split.splitPause = 1ms;
        server.QueueFault(sim::ReplyKind::Status, split);
        sim::ReplyFault strayFirst;
        strayFirst.before = stray;
        server.QueueFault(sim::ReplyKind::Status, strayFirst);
        sim::ReplyFault wrongHeaderFirst;
        wrongHeaderFirst.before = wrongHeader;
        server.QueueFault(sim::ReplyKind::Status, wrongHeaderFirst);
        sim::ReplyFault oversize;
        oversize.padTo = 200;
        server.QueueFault(sim::ReplyKind::Status, oversize);
        // Last: the panel then waits for a magic, and the four statuses bring it.
        sim::ReplyFault wrongMagic;
        wrongMagic.wrongMagic = true;
        server.QueueFault(sim::ReplyKind::Status, wrongMagic);
        ASSERT_TRUE(
            WaitUntil([&] { return server.RepliesSent(sim::ReplyKind::Status) >= before + 5; }));
        ASSERT_TRUE(server.SendRaw(1, fourStatuses));
        const std::size_t blocks = server.FramesOfType(3).size();
        ASSERT_TRUE(WaitUntil([&] { return server.FramesOfType(3).size() >= blocks + 6; }));
        ASSERT_TRUE(server.SendRaw(1, oddFrames));
        const std::size_t afterOdd = server.FramesOfType(3).size();
        ASSERT_TRUE(WaitUntil([&] { return server.FramesOfType(3).size() >= afterOdd + 6; }));
        ASSERT_TRUE(server.SendRaw(1, overLimit));
        ASSERT_TRUE(WaitUntil([&] { return server.AcceptedCount() >= 2; }));
        link.reset();
        statusReplies = server.RepliesSent(sim::ReplyKind::Status);
    }

    const Dissected d = Dissect(capturePath, port);

    // The stray bytes, taken up with the reply after them (the reader slides on over the next
    // segment), and the lone wrong header. Then the whole reply under a wrong magic and the
    // false start in front of the four statuses: one run of stray bytes when nothing came
    // between them, two when a reply did (one already on its way when the faults were queued
    // can make the count of replies look complete one reply early).
    Values skipped = d.All("tarvex.skipped", true);
    ASSERT_GE(skipped.size(), 3u);
    ASSERT_LE(skipped.size(), 4u);
    EXPECT_EQ(skipped[0], "0102563422");
    EXPECT_EQ(skipped[1], Hex(wrongHeader));
    const std::size_t wrongReplySize = 12 + 58;
    if (skipped.size() == 3) {
        EXPECT_EQ(skipped[2].size(), 2u * (wrongReplySize + 4));
        EXPECT_EQ(skipped[2].substr(2 * wrongReplySize), "563422ee");
    } else {
        if (skipped[2] == "563422ee") {
            std::swap(skipped[2], skipped[3]);
        }
        EXPECT_EQ(skipped[2].size(), 2u * wrongReplySize);
        EXPECT_EQ(skipped[3], "563422ee");
    }
    EXPECT_EQ(skipped[2].substr(0, 24), "57342211020000003a000000");
    Values magics = d.All("tarvex.magic", true);
    magics.erase(std::remove(magics.begin(), magics.end(), "0x11223456"), magics.end());
    std::sort(magics.begin(), magics.end());
    Values wrongMagics = {"0x11223457", "0x11223457", "0x34560201"};
    if (skipped.size() == 4) {
        wrongMagics.push_back("0xee223456");
    }
    EXPECT_EQ(magics, wrongMagics);

    // The panel reads the board's stream in order: at the header over the limit it closes the
    // connection, and the replies the board sent after it (the panel was still reading the
    // frames sent ahead) are never read.
    std::size_t afterClose = 0;
    bool closed = false;
    for (const TsharkRow& row : d.rows) {
        if (!d.FromBoard(row) || row["tcp.stream"].empty() ||
            FieldNumber(row["tcp.stream"][0]) != 0) {
            continue;
        }
        if (closed && !row["tarvex.unread"].empty()) {
            ++afterClose;
            EXPECT_TRUE(row["tarvex.type"].empty());
            EXPECT_EQ(row["_ws.expert.message"], Values{"After the panel closed the connection"});
            EXPECT_EQ(row["tarvex.unread"].at(0).size(), 2u * (12 + 58)); // a whole reply
        }
        closed = closed || Count(row["tarvex.size"], "131072") > 0;
    }
    EXPECT_TRUE(closed);

    // Every status but the one under the wrong magic and those after the close, the four in
    // one segment and the header over the limit.
    const Values types = d.All("tarvex.type", true);
    EXPECT_EQ(Count(types, "0x00000002"), statusReplies - 1 + 4 + 1 + 1 - afterClose);
    EXPECT_EQ(types.size(), statusReplies - 1 + 4 + 1 + 5 - afterClose);

    std::vector<long long> reassembled; // segments per reassembled packet
    for (const TsharkRow& row : d.rows) {
        if (!d.FromBoard(row)) {
            continue;
        }
        for (const std::string& count : row["tcp.segment.count"]) {
            reassembled.push_back(FieldNumber(count));
        }
        if (row["tarvex.type"].size() == 4) {
            // The four statuses in one segment, walked as the panel walks them.
            EXPECT_EQ(row["tarvex.inputs"], (Values{"0x800001", "0x000001"}));
            EXPECT_EQ(row["tarvex.dip"], (Values{"0x05", "0x07"}));
            EXPECT_EQ(row["tarvex.analog"],
                      (Values{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
            EXPECT_EQ(row["tarvex.pwm"], (Values{"16", "32"}));
            EXPECT_EQ(row["tarvex.do.bits"], Values{"0x000f"});
            EXPECT_TRUE(row["tarvex.do.code"].empty());
            EXPECT_EQ(row["tarvex.record.tag"],
                      (Values{"0xa0", "0xa4", "0xa3", "0x2a", "0xa4", "0x09", "0xb0", "0x02",
                              "0x11", "0x22", "0xa5", "0xa1", "0xa2", "0xc7", "0xa0"}));
            EXPECT_EQ(row["tarvex.unread"], Values{"00ff"});
        } else if (row["tarvex.type"].size() == 5) {
            EXPECT_EQ(row["tarvex.type"], (Values{"0x0000000d", "0x0000000e", "0x11552233",
                                                  "0x00000063", "0x00000002"}));
            EXPECT_EQ(row["tarvex.config.mac"], Values{"02:03:04:05:06:07"});
            EXPECT_EQ(row["tarvex.config.ip"], Values{"10.0.0.0"});
            EXPECT_EQ(row["tarvex.config.port"], Values{"0"});
            EXPECT_EQ(row["tarvex.ident.firmware"], Values{"FW1"});
            EXPECT_TRUE(row["tarvex.ident.hardware"].empty()); // an empty text prints nothing
            EXPECT_TRUE(row["tarvex.boot.line"].empty());
        } else if (!row["tarvex.type"].empty() && row["tarvex.type"].size() != 1) {
            ADD_FAILURE() << "a packet with " << row["tarvex.type"].size() << " frames";
        }
    }
    // The reply split into pieces of 5 bytes, and each run of stray bytes taken up with the
    // segment after it.
    std::sort(reassembled.begin(), reassembled.end());
    EXPECT_EQ(reassembled, (std::vector<long long>{2, 2, 2, 14}));
    EXPECT_EQ(Count(d.All("tarvex.size", true), "200"), 1u);
    EXPECT_EQ(Count(d.All("tarvex.size", true), "131072"), 1u);
    EXPECT_EQ(d.All("tarvex.dropped", true), Values{std::string(2 * (200 - 128), '0')});

    // Every status of the board itself decodes to what it holds.
    const Values inputs = d.All("tarvex.inputs", true);
    EXPECT_EQ(Count(inputs, "0x00c3a5"), statusReplies - 1 - afterClose);
    EXPECT_EQ(inputs.size(), statusReplies - 1 + 2 - afterClose);

    std::map<std::string, std::size_t> experts;
    for (const std::string& message : d.Experts()) {
        ++experts[message];
    }
    std::map<std::string, std::size_t> expected = {
        {"Wrong magic: the panel slides on to the next header it takes", skipped.size()},
        {"Frame above the payload buffer: the panel keeps its first 128 bytes", 1},
        {"Frame above the size limit: the panel closes the connection", 1},
        {"Unknown tag: skipped alone", 7},
        {"DIP length byte other than 1: the panel takes one byte and moves "
         "three on",
         1},
        {"Length byte not the expected one: the panel skips the record", 1},
        {"The run ends in an unknown tag", 1},
        {"Value runs past the run: the panel reads zeros there", 1},
        {"Payload shorter than its record: the rest reads as zeros", 1},
        {"Configuration shorter than its record: the panel does not take it", 1},
        {"The panel reads this frame whole and drops it", 2},
        {"Size 0: the panel takes the header and nothing else", 1}};
    if (afterClose > 0) {
        expected["After the panel closed the connection"] = afterClose;
    }
    EXPECT_EQ(experts, expected);
}

// A frame header as it goes on the wire: magic 0x11223456, type, size, little-endian.
std::vector<std::uint8_t> Header(std::uint32_t type, std::uint32_t size) {
    std::vector<std::uint8_t> bytes = {0x56, 0x34, 0x22, 0x11};
    for (const std::uint32_t word : {type, size}) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<std::uint8_t>(word >> shift));
        }
    }
    return bytes;
}

std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> all;
    for (const std::vector<std::uint8_t>& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

std::vector<std::uint8_t> Repeated(std::size_t count, std::uint8_t byte) {
    return std::vector<std::uint8_t>(count, byte);
}

// A capture written here segment by segment, literal bytes both ways, on a link connection, a
// loader connection, and one whose frames are cut across segments.
TEST_F(DissectorTest, CraftedSegmentsReadAsThePanelReadsThem) {
    const std::string capturePath = Path("crafted.pcapng");
    constexpr std::uint32_t LOCALHOST = 0x7F000001;
    constexpr int BOARD_PORT = 5000;
    const sim::CaptureEndpoint board{LOCALHOST, BOARD_PORT};
    // Each entry: (to the board?, bytes), one segment each.
    using Segments = std::vector<std::pair<bool, std::vector<std::uint8_t>>>;
    const std::vector<std::uint8_t> status5 = Join({Header(2, 5), {0xA0, 0x03, 0x01, 0x02, 0x03}});
    const Segments link = {
        {true, Header(1, 0)},
        // A header found by sliding counts only with a type the link acts on and a size
        // within the limit: a foreign type, MSG_BOOT and a size of 128 KiB are slid over.
        {false, Join({{0x01}, Header(0x63, 17), Header(2, 5), {0xA0, 0x03, 0x01, 0x02, 0x03}})},
        {false,
         Join({{0x01}, Header(0x11552233, 4), Header(2, 5), {0xA0, 0x03, 0x04, 0x05, 0x06}})},
        {false, Join({{0x01}, Header(2, 0x20000), Header(2, 5), {0xA0, 0x03, 0x07, 0x08, 0x09}})},
        // A leading 0 is an unknown tag, skipped alone: DIP 5.
        {false, Join({Header(2, 4), {0x00, 0xA4, 0x01, 0x05}})},
        // Analog at 120 of a full buffer would run past it: the run ends there.
        {false,
         Join(
             {Header(2, 128), {0xA0, 0x76}, Repeated(118, 0x11), {0xA3, 0x14}, Repeated(6, 0x22)})},
        // A tag at 127: its length byte lies past the buffer.
        {false, Join({Header(2, 128), {0xA0, 0x7D}, Repeated(125, 0x11), {0xA0}})},
        // MSG_BOOT on the link: read whole and dropped.
        {false, Join({Header(0x11552233, 4), {0x00, 0x00, 0x00, 0x00}})},
        // A configuration of 140 bytes: 28 taken, 100 not read, 12 past the buffer.
        {false,
         Join({Header(13, 140), Repeated(28, 0x01), Repeated(100, 0x02), Repeated(12, 0x03)})},
        // Over the limit at the start of a frame: the panel closes the connection and reads
        // nothing after it, in this segment or later.
        {false, Join({Header(2, 0x20000), status5})},
        {false, status5},
    };
    const Segments loader = {
        {true, Join({Header(0x11552233, 68), {0xFF, 0xFF, 0xFF, 0xFF}, Repeated(64, 0)})},
        // The loader slides over a status header: stray bytes up to its reply.
        {false, Join({{0x01},
                      Header(2, 5),
                      {0xA4, 0x01, 0x05, 0x00, 0x00},
                      Header(0x11552233, 4),
                      {0xFF, 0xFF, 0xFF, 0xFF}})},
        {true, Join({Header(0x11552233, 68),
                     {0x03, 0x00, 0x00, 0x00, '0', '0', '0', '0', '0', '0', '0', '1', 'F', 'F'},
                     Repeated(54, 0)})},
        // A status at the start of a frame: the loader reads it whole and drops it.
        {false, Join({status5, Header(0x11552233, 4), {0x03, 0x00, 0x00, 0x00}})},
    };
    // Frames cut across two segments: whole with reassembly, cut short without.
    const Segments cut = {
        {true, Join({Header(1, 0)})},
        {true, Join({Header(8, 2), {0x02}})},
        {true, {0xFD}},
        {true, Join({Header(3, 36), {0xA1, 0x10, 0x01, 0x01}})},
        {true, Join({Repeated(14, 0x01), {0xA5, 0x04, 0x00, 0x02, 0xFF, 0x03}, Repeated(12, 0)})},
        {false, Join({Header(13, 40), Repeated(20, 0x01)})},
        {false, Repeated(20, 0x02)},
        {false, Join({Header(2, 200), {0xA0, 0x03, 0x01, 0x02, 0x03, 0xA4}})},
        {false, Join({{0x01, 0x05}, Repeated(192, 0)})},
    };
    const Segments cutLoader = {
        {true, Join({Header(0x11552233, 68), {0x00, 0x00}})},
        {true,
         Join({{0x00, 0x00, '0', '0', '0', '0', '0', '0', '0', '1', 'F', 'F'}, Repeated(54, 0)})},
        {false, Join({Header(0x11552233, 4), {0x00, 0x00}})},
        {false, {0x00, 0x00}},
    };
    {
        sim::SimCapture capture(capturePath);
        ASSERT_TRUE(capture.Good());
        std::uint64_t connection = 0;
        for (const Segments* segments : {&link, &loader, &cut, &cutLoader}) {
            ++connection;
            const sim::CaptureEndpoint panel{LOCALHOST,
                                             static_cast<std::uint16_t>(40000 + connection)};
            capture.Opened(connection, panel, board);
            for (const auto& [toBoard, bytes] : *segments) {
                capture.Segment(connection, !toBoard, bytes.data(), bytes.size());
            }
            capture.Closed(connection);
        }
        ASSERT_TRUE(capture.Good());
    }

    const Dissected d = Dissect(capturePath, BOARD_PORT);
    // Data packets of one stream, in order.
    auto data = [&](long long stream) {
        std::vector<TsharkRow> rows;
        for (const TsharkRow& row : d.rows) {
            if (!row["tcp.stream"].empty() && FieldNumber(row["tcp.stream"][0]) == stream &&
                !row["tarvex.magic"].empty() + !row["tarvex.skipped"].empty() +
                        !row["tarvex.unread"].empty() >
                    0) {
                rows.push_back(row);
            }
        }
        return rows;
    };
    const std::vector<TsharkRow> l = data(0);
    ASSERT_EQ(l.size(), link.size());
    // The three headers slid over, each with the stray byte in front: the status after each.
    const Values slidOver = {"01563422116300000011000000", "01563422113322551104000000",
                             "01563422110200000000000200"};
    const Values slidInputs = {"0x030201", "0x060504", "0x090807"};
    for (std::size_t i = 0; i < slidOver.size(); ++i) {
        EXPECT_EQ(l[1 + i]["tarvex.skipped"], Values{slidOver[i]}) << i;
        EXPECT_EQ(l[1 + i]["tarvex.type"], Values{"0x00000002"}) << i;
        EXPECT_EQ(l[1 + i]["tarvex.inputs"], Values{slidInputs[i]}) << i;
        EXPECT_EQ(l[1 + i]["_ws.expert.message"],
                  Values{"Wrong magic: the panel slides on to the next header it takes"})
            << i;
    }
    EXPECT_EQ(l[1]["_ws.col.Info"], Values{"13 stray bytes skipped, MSG_STATUS inputs 030201"});
    EXPECT_EQ(l[4]["tarvex.record.tag"], (Values{"0x00", "0xa4"}));
    EXPECT_EQ(l[4]["tarvex.dip"], Values{"0x05"});
    EXPECT_EQ(l[4]["_ws.col.Info"], Values{"MSG_STATUS DIP 05"});
    EXPECT_EQ(l[5]["tarvex.record.tag"], (Values{"0xa0", "0xa3"}));
    EXPECT_EQ(l[5]["tarvex.record.length"], (Values{"118", "20"}));
    EXPECT_TRUE(l[5]["tarvex.analog"].empty());
    EXPECT_EQ(l[5]["_ws.expert.message"],
              (Values{"Length byte not the expected one: the panel skips the record",
                      "Record runs past the payload buffer: the run ends"}));
    EXPECT_EQ(l[6]["tarvex.record.tag"], (Values{"0xa0", "0xa0"}));
    EXPECT_EQ(l[6]["tarvex.record.length"], Values{"125"});
    EXPECT_TRUE(l[6]["tarvex.inputs"].empty());
    EXPECT_EQ(l[6]["_ws.expert.message"],
              (Values{"Length byte not the expected one: the panel skips the record",
                      "Record runs past the payload buffer: the run ends"}));
    EXPECT_TRUE(l[7]["tarvex.boot.line"].empty());
    EXPECT_EQ(l[7]["_ws.expert.message"], Values{"The panel reads this frame whole and drops it"});
    EXPECT_EQ(l[8]["tarvex.unread"], Values{Hex(Repeated(100, 0x02))});
    EXPECT_EQ(l[8]["tarvex.dropped"], Values{Hex(Repeated(12, 0x03))});
    EXPECT_EQ(l[9]["tarvex.type"], Values{"0x00000002"});
    EXPECT_EQ(l[9]["tarvex.unread"], Values{Hex(status5)});
    EXPECT_TRUE(l[9]["tarvex.inputs"].empty());
    EXPECT_EQ(l[9]["_ws.expert.message"],
              (Values{"Frame above the size limit: the panel closes the connection",
                      "After the panel closed the connection"}));
    EXPECT_TRUE(l[10]["tarvex.type"].empty());
    EXPECT_EQ(l[10]["tarvex.unread"], Values{Hex(status5)});
    EXPECT_EQ(l[10]["_ws.col.Info"], Values{"17 bytes after the close"});

    const std::vector<TsharkRow> b = data(1);
    ASSERT_EQ(b.size(), loader.size());
    EXPECT_EQ(b[0]["tarvex.boot.line"], Values{"-1"});
    EXPECT_EQ(b[0]["_ws.col.Info"], Values{"MSG_BOOT erase"});
    EXPECT_EQ(b[1]["tarvex.skipped"], Values{"01563422110200000005000000a401050000"});
    EXPECT_TRUE(b[1]["tarvex.dip"].empty());
    EXPECT_EQ(b[1]["tarvex.boot.line"], Values{"-1"});
    EXPECT_EQ(b[1]["_ws.col.Info"],
              Values{"18 stray bytes skipped, MSG_BOOT reply: erased, start with line 0"});
    EXPECT_EQ(b[2]["_ws.col.Info"], Values{"MSG_BOOT line 3"});
    EXPECT_TRUE(b[3]["tarvex.inputs"].empty());
    EXPECT_EQ(b[3]["tarvex.boot.line"], Values{"3"});
    EXPECT_EQ(b[3]["_ws.col.Info"], Values{"MSG_STATUS, MSG_BOOT reply: line 3 taken"});

    // Reassembled, the cut frames read whole.
    EXPECT_EQ(d.All("tarvex.cal.command", false, 2), Values{"0xfd"});
    EXPECT_EQ(d.All("tarvex.cal.channel", false, 2), Values{"2"});
    EXPECT_EQ(d.All("tarvex.pwm", false, 2), (Values{"512", "1023"}));
    EXPECT_EQ(d.All("tarvex.config.port", true, 2), Values{"257"});
    EXPECT_EQ(d.All("tarvex.dip", true, 2), Values{"0x05"});
    EXPECT_EQ(d.All("tarvex.boot.line", false, 3), Values{"0"});
    EXPECT_EQ(d.All("tarvex.boot.line", true, 3), Values{"0"});

    // The same, read twice: the second pass shows what the first did.
    const Dissected twice = Dissect(capturePath, BOARD_PORT, {"-2"});
    ASSERT_EQ(twice.rows.size(), d.rows.size());
    for (std::size_t i = 0; i < d.rows.size(); ++i) {
        EXPECT_EQ(twice.rows[i].fields, d.rows[i].fields) << "packet " << i + 1;
    }

    // Without reassembly the cut frames end short: marked, and no dissector error.
    const Dissected unjoined =
        Dissect(capturePath, BOARD_PORT, {"-o", "tcp.desegment_tcp_streams:FALSE"});
    EXPECT_EQ(Count(unjoined.Experts(), "Frame not complete in the capture"), 6u);
}

} // namespace
