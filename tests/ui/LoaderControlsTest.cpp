// The "Bootloader" group through the real window: picking a HEX file through the modal seam,
// switching the loader on and off against the simulated boot loader on loopback, and the
// status line of every tick.

#include "loader/IOBoardTCPBootloader.h"
#include "sim/SimBootLoader.h"
#include "tests/loader/HexFixture.h"
#include "tests/ui/CommandsFixture.h"
#include "ui/LoaderStatus.h"
#include "ui/StringFormat.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace commandstest;
using loadertest::TempFile;

// A transfer of a few hundred lines at one line per millisecond or more, with room for slow
// sanitizer builds.
constexpr std::chrono::milliseconds TRANSFER_DEADLINE{60000};
constexpr std::uint32_t IMAGE_BASE = 0x00010000;
constexpr std::size_t IMAGE_BYTES = 8192;
constexpr std::uint32_t FIRST_SEED = 11;
constexpr std::uint32_t SECOND_SEED = 12;
// The line a board holds back to keep a transfer half-way.
constexpr std::int32_t HELD_LINE = 5;
// The index of the erase request.
constexpr std::int32_t ERASE_INDEX = -1;

constexpr std::uint32_t HEX_DIALOG_FLAGS = 6; // OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT
constexpr const char* RUNNING_PREFIX = "BOOT_STATUS_RUNNING: ";
constexpr const char* STOP_QUESTION =
    "A firmware transfer is running. Stop it? The board will hold incomplete firmware.";

// A firmware image and its HEX file.
struct Firmware {
    explicit Firmware(std::uint32_t seed)
        : image(loadertest::MakeImage(IMAGE_BASE, IMAGE_BYTES, seed)),
          records(loadertest::ImageRecords(image)),
          file(loadertest::HexText(records, loadertest::CR_LF)) {}
    loadertest::FirmwareImage image;
    std::vector<std::string> records;
    TempFile file;
};

// The line index of a "BOOT_STATUS_RUNNING: n" text.
std::optional<unsigned> RunningLine(const std::string& text) {
    const std::string prefix = RUNNING_PREFIX;
    if (text.rfind(prefix, 0) != 0) {
        return std::nullopt;
    }
    return static_cast<unsigned>(std::stoul(text.substr(prefix.size())));
}

class LoaderControls : public CommandsFixture {
public:
    std::string Status() { return Text(IDC_LOADER_STATUS); }
    CIOBoardTCPBootloader* loader() { return dlg().m_pLoader; }
    bool StatusBecomes(const std::string& text,
                       std::chrono::milliseconds deadline = testsupport::DEFAULT_DEADLINE) {
        return TickUntil([&] { return Status() == text; }, deadline);
    }
    // The status line keeps `text` for a while of ticking.
    bool StatusStays(const std::string& text) {
        return !TickUntil([&] { return Status() != text; }, QUIET_WATCH);
    }
    // The loader's "Connect"; never towards the window's default port.
    void SwitchLoader() {
        ASSERT_NE(Text(IDC_PORT), std::to_string(DEFAULT_PORT));
        Click(IDC_LOADER_CONNECT);
    }
    // The path edit as "Load" would have left it.
    void SetPath(const std::string& path) { dlg().SetDlgItemText(IDC_HEX_PATH, path); }
    // "Load" with the file dialog answering `path`.
    void LoadFile(const std::string& path) {
        m_host.fileAnswers.push_back(path);
        Click(IDC_LOAD);
    }
    bool ImageIs(const Firmware& firmware) {
        const sim::SimBootLoader& board = server.BootLoader();
        return board.Complete() && board.ImageBase() == firmware.image.base &&
               board.Image() == firmware.image.bytes;
    }
};

// ---- "Load" --------------------------------------------------------------------------------

TEST_F(LoaderControls, LoadPicksAHexFileThroughTheFileDialog) {
    const Firmware firmware(FIRST_SEED);
    LoadFile(firmware.file.Path());

    ASSERT_EQ(m_host.fileDialogs.size(), 1u);
    const FileDialogRequest& request = m_host.fileDialogs[0];
    EXPECT_TRUE(request.bOpenFileDialog);
    EXPECT_EQ(request.defaultExt, "hex");
    EXPECT_EQ(request.fileName, "");
    EXPECT_EQ(request.flags, HEX_DIALOG_FLAGS);
    EXPECT_EQ(request.filterIndex, 1);
    ASSERT_EQ(request.filters.size(), 2u);
    EXPECT_EQ(request.filters[0].description, "Config files *.hex");
    EXPECT_EQ(request.filters[0].patterns, "*.HEX");
    EXPECT_EQ(request.filters[1].description, "All files *.*");
    EXPECT_EQ(request.filters[1].patterns, "*.*");

    EXPECT_EQ(Text(IDC_HEX_PATH), firmware.file.Path());
    EXPECT_EQ(dlg().m_strHexPath, firmware.file.Path());
    EXPECT_EQ(loader(), nullptr);
    EXPECT_EQ(server.AcceptedCount(), 0u);
}

TEST_F(LoaderControls, CancelledLoadChangesNothing) {
    const Firmware firmware(FIRST_SEED);
    LoadFile(firmware.file.Path());
    m_host.fileAnswers.push_back(std::nullopt);
    Click(IDC_LOAD);
    EXPECT_EQ(m_host.fileDialogs.size(), 2u);
    EXPECT_EQ(Text(IDC_HEX_PATH), firmware.file.Path());
    EXPECT_EQ(dlg().m_strHexPath, firmware.file.Path());
    EXPECT_EQ(loader(), nullptr);
}

// ---- Switching on with a short or missing path ---------------------------------------------

struct PathCase {
    const char* name;
    const char* path;
    bool opensDialog;
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name;
}

class ConnectWithPath : public LoaderControls, public testing::WithParamInterface<PathCase> {};

TEST_P(ConnectWithPath, MakesALoaderEvenWithoutAFile) {
    ASSERT_FALSE(std::filesystem::exists(GetParam().path)) << "the case needs a missing file";
    SetPath(GetParam().path);
    SwitchLoader(); // the dialog, if it opens, is cancelled

    EXPECT_EQ(m_host.fileDialogs.size(), GetParam().opensDialog ? 1u : 0u);
    ASSERT_NE(loader(), nullptr);
    EXPECT_TRUE(Checked(IDC_LOADER_CONNECT));
    EXPECT_TRUE(StatusBecomes("BOOT_STATUS_BAD_FILE"));
    EXPECT_EQ(loader()->m_strAddress, "127.0.0.1");
    EXPECT_EQ(loader()->m_nPort, server.Port());
    // Nothing can be sent: no connection is even tried.
    EXPECT_FALSE(TickUntil([&] { return server.AcceptedCount() != 0; }, QUIET_WATCH));
}

INSTANTIATE_TEST_SUITE_P(Cases, ConnectWithPath,
                         testing::Values(PathCase{"Empty", "", true},
                                         PathCase{"TwoCharacters", "ab", true},
                                         // Characters, not bytes: two of two bytes each.
                                         PathCase{"TwoCharactersOfUtf8", "\xC3\xA9\xC3\xA9", true},
                                         PathCase{"ThreeCharactersNamingNoFile", "abc", false}),
                         [](const testing::TestParamInfo<PathCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(LoaderControls, EmptyAddressFieldsGiveAllZeros) {
    // The address control reads 127.0.0.1 (fixture) before it is cleared; the file is missing,
    // so the loader runs no worker and dials nothing.
    dlg().m_ipConnect.ClearAddress();
    SetPath("abc");
    ASSERT_FALSE(std::filesystem::exists("abc"));
    SwitchLoader();
    ASSERT_NE(loader(), nullptr);
    EXPECT_EQ(loader()->m_strAddress, "0.0.0.0");
    EXPECT_EQ(loader()->m_nState, BOOT_STATUS_BAD_FILE);
}

// ---- The status line -----------------------------------------------------------------------

struct StateCase {
    const char* name;
    std::int32_t state;
    std::int32_t line;
    const char* shown;
};

void PrintTo(const StateCase& c, std::ostream* os) {
    *os << c.name;
}

class StatusLine : public LoaderControls, public testing::WithParamInterface<StateCase> {};

// A loader whose file is missing runs no worker: the test alone sets its state and line.
TEST_P(StatusLine, ShowsTheStateOfEveryTick) {
    SetPath("abc");
    SwitchLoader();
    ASSERT_NE(loader(), nullptr);
    ASSERT_TRUE(StatusBecomes("BOOT_STATUS_BAD_FILE"));

    loader()->m_nLine = GetParam().line;
    loader()->m_nState = GetParam().state;
    dlg().Tick();
    EXPECT_EQ(Status(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    States, StatusLine,
    testing::Values(StateCase{"WaitForConnection", BOOT_STATUS_WAIT_FOR_CONNECTION, BOOT_LINE_ERASE,
                              "BOOT_STATUS_WAIT_FOR_CONNECTION"},
                    StateCase{"Erase", BOOT_STATUS_ERASE, BOOT_LINE_ERASE, "BOOT_STATUS_ERASE"},
                    StateCase{"RunningFirstLine", BOOT_STATUS_RUNNING, 0, "BOOT_STATUS_RUNNING: 0"},
                    StateCase{"RunningLaterLine", BOOT_STATUS_RUNNING, 4321,
                              "BOOT_STATUS_RUNNING: 4321"},
                    StateCase{"Done", BOOT_STATUS_DONE, 17, "BOOT_STATUS_DONE"},
                    // States without a text leave the line as it was.
                    StateCase{"Three", 3, 0, "BOOT_STATUS_BAD_FILE"},
                    StateCase{"Zero", 0, 0, "BOOT_STATUS_BAD_FILE"},
                    StateCase{"Seven", 7, 0, "BOOT_STATUS_BAD_FILE"}),
    [](const testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

// A loader whose worker takes the erase reply and sends line 0 (line 0, then
// BOOT_STATUS_RUNNING) right after the window's first read of either value: the pair the window
// shows is the one from before or the one from after, never BOOT_STATUS_RUNNING with -1.
struct SteppingLoader {
    // One of the loader's two values; its first read lets the worker step.
    struct Value {
        SteppingLoader* loader;
        std::int32_t value;
        operator std::int32_t() const { // NOLINT: stands for std::atomic's implicit load
            const std::int32_t read = value;
            loader->Step();
            return read;
        }
    };
    void Step() {
        if (!stepped) {
            stepped = true;
            m_nLine.value = 0;
            m_nState.value = BOOT_STATUS_RUNNING;
        }
    }
    Value m_nLine{this, BOOT_LINE_ERASE};
    Value m_nState{this, BOOT_STATUS_ERASE};
    bool stepped = false;
};

TEST(LoaderStatusRead, StateAndLineBelongTogether) {
    SteppingLoader loader;
    const LoaderStatus first = ReadLoaderStatus(loader);
    ASSERT_TRUE(loader.stepped);
    EXPECT_EQ(first.state, BOOT_STATUS_ERASE);
    const LoaderStatus second = ReadLoaderStatus(loader);
    EXPECT_EQ(second.state, BOOT_STATUS_RUNNING);
    EXPECT_EQ(second.line, 0);
}

// ---- Transfers -----------------------------------------------------------------------------

TEST_F(LoaderControls, FullTransferOfAFilePickedOnSwitchOn) {
    const Firmware firmware(FIRST_SEED);
    m_host.fileAnswers.push_back(firmware.file.Path());
    SwitchLoader(); // the path is empty: the dialog comes first
    ASSERT_EQ(m_host.fileDialogs.size(), 1u);
    EXPECT_EQ(Text(IDC_HEX_PATH), firmware.file.Path());
    ASSERT_NE(loader(), nullptr);

    std::vector<std::string> shown;
    ASSERT_TRUE(TickUntil(
        [&] {
            const std::string text = Status();
            if (shown.empty() || shown.back() != text) {
                shown.push_back(text);
            }
            return text == "BOOT_STATUS_DONE";
        },
        TRANSFER_DEADLINE));
    EXPECT_TRUE(ImageIs(firmware));

    // On the way: the running line, with the index of the line in transfer, never backwards.
    std::vector<unsigned> lines;
    for (const std::string& text : shown) {
        if (const auto line = RunningLine(text)) {
            lines.push_back(*line);
        } else {
            EXPECT_TRUE(text == "" || text == "BOOT_STATUS_WAIT_FOR_CONNECTION" ||
                        text == "BOOT_STATUS_ERASE" || text == "BOOT_STATUS_DONE")
                << text;
        }
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
    EXPECT_LT(lines.back(), firmware.records.size());

    // Switched off: the loader and its connection go, the last text stays.
    SwitchLoader();
    EXPECT_EQ(loader(), nullptr);
    EXPECT_FALSE(Checked(IDC_LOADER_CONNECT));
    EXPECT_TRUE(TickUntil([&] { return server.ConnectionCount() == 0; }, HANG_BOUND));
    EXPECT_TRUE(StatusStays("BOOT_STATUS_DONE"));
}

TEST_F(LoaderControls, SwitchingOffMidTransferKeepsTheRunningLineMarkedStopped) {
    const Firmware firmware(FIRST_SEED);
    server.BootLoader().AddFault(HELD_LINE, sim::BootFault::Of(sim::BootFaultKind::Withhold));
    LoadFile(firmware.file.Path());
    SwitchLoader();
    const std::string running = RUNNING_PREFIX + std::to_string(HELD_LINE);
    ASSERT_TRUE(StatusBecomes(running));

    // The loader waits for a reply that never comes; switching off, once the operator has
    // said to stop, must not wait for it.
    m_host.messageBoxAnswers = {IDYES};
    const auto took = testsupport::TimeOf([&] { SwitchLoader(); });
    EXPECT_LT(took, HANG_BOUND);
    ASSERT_EQ(m_host.messageBoxes.size(), 1u);
    EXPECT_EQ(m_host.messageBoxes[0].text, STOP_QUESTION);
    EXPECT_EQ(loader(), nullptr);
    EXPECT_TRUE(TickUntil([&] { return server.ConnectionCount() == 0; }, HANG_BOUND));
    EXPECT_TRUE(StatusStays(running + " (stopped)"));
}

TEST_F(LoaderControls, LoadDuringATransferChangesOnlyThePathShown) {
    const Firmware first(FIRST_SEED);
    const Firmware second(SECOND_SEED);
    ASSERT_NE(first.image.bytes, second.image.bytes);
    server.BootLoader().AddFault(HELD_LINE, sim::BootFault::Of(sim::BootFaultKind::Withhold));
    LoadFile(first.file.Path());
    SwitchLoader();
    const std::string running = RUNNING_PREFIX + std::to_string(HELD_LINE);
    ASSERT_TRUE(StatusBecomes(running));
    CIOBoardTCPBootloader* const running1 = loader();
    const std::vector<std::string> lines = running1->m_lines;

    LoadFile(second.file.Path());
    EXPECT_EQ(Text(IDC_HEX_PATH), second.file.Path());
    EXPECT_EQ(loader(), running1);
    EXPECT_EQ(loader()->m_lines, lines);
    EXPECT_TRUE(Checked(IDC_LOADER_CONNECT));
    EXPECT_EQ(Status(), running);

    // The board lets go: the transfer goes on with the lines it had.
    server.BootLoader().ClearFaults();
    server.DropConnections();
    ASSERT_TRUE(StatusBecomes("BOOT_STATUS_DONE", TRANSFER_DEADLINE));
    EXPECT_TRUE(ImageIs(first));
    const std::size_t erases = server.BootLoader().EraseCount();

    // The new file counts from the next switch-on, which needs no dialog: the path is set.
    SwitchLoader();
    SwitchLoader();
    EXPECT_EQ(m_host.fileDialogs.size(), 2u);
    ASSERT_NE(loader(), nullptr);
    ASSERT_TRUE(TickUntil([&] { return server.BootLoader().EraseCount() > erases; }));
    ASSERT_TRUE(StatusBecomes("BOOT_STATUS_DONE", TRANSFER_DEADLINE));
    EXPECT_TRUE(ImageIs(second));
}

TEST_F(LoaderControls, LoaderAndBoardLinkUseTwoConnectionsAtOnce) {
    CIOBoardTCP* link = ConnectTcp();
    ASSERT_NE(link, nullptr);
    const Firmware firmware(FIRST_SEED);
    LoadFile(firmware.file.Path());
    SwitchLoader();
    ASSERT_TRUE(StatusBecomes("BOOT_STATUS_DONE", TRANSFER_DEADLINE));
    EXPECT_TRUE(ImageIs(firmware));

    EXPECT_TRUE(link->m_bConnected);
    EXPECT_EQ(server.ConnectionCount(), 2u);
    const auto boot = server.FramesOfType(wiretest::BOOT_TYPE);
    ASSERT_FALSE(boot.empty());
    const std::uint64_t loaderConnection = boot.front().connection;
    for (const auto& frame : boot) {
        EXPECT_EQ(frame.connection, loaderConnection);
    }
    // The board link went on polling beside the transfer, on its own connection.
    const std::uint64_t statuses = server.RepliesSent(sim::ReplyKind::Status);
    EXPECT_TRUE(TickUntil([&] { return server.RepliesSent(sim::ReplyKind::Status) > statuses; }));
    for (const auto& frame : server.Frames()) {
        if (frame.type != wiretest::BOOT_TYPE) {
            EXPECT_NE(frame.connection, loaderConnection) << frame.type;
        }
    }
}

TEST_F(LoaderControls, ExchangeStoppedEarlyFollowsTheCheckBox) {
    const Firmware firmware(FIRST_SEED);
    server.BootLoader().AddFault(0, sim::BootFault::Of(sim::BootFaultKind::Withhold));
    LoadFile(firmware.file.Path());
    // An entry the exchange rejects before it reaches the loader's check box.
    Type(IDC_MAC1, "x");

    SwitchLoader();
    ASSERT_EQ(m_host.messageBoxes.size(), 1u);
    EXPECT_EQ(m_host.messageBoxes[0].text, DDX_MSG_UNSIGNED);
    ASSERT_NE(loader(), nullptr);
    EXPECT_TRUE(StatusBecomes("BOOT_STATUS_RUNNING: 0"));
    EXPECT_EQ(server.ConnectionCount(), 1u);

    // The exchange's box, then the question whether to stop the running transfer.
    m_host.messageBoxAnswers = {IDOK, IDYES};
    SwitchLoader();
    ASSERT_EQ(m_host.messageBoxes.size(), 3u);
    EXPECT_EQ(m_host.messageBoxes[2].text, STOP_QUESTION);
    EXPECT_EQ(loader(), nullptr);
    EXPECT_FALSE(Checked(IDC_LOADER_CONNECT));
    // No loader is left running behind the window's back.
    EXPECT_TRUE(TickUntil([&] { return server.ConnectionCount() == 0; }, HANG_BOUND));
    EXPECT_EQ(server.AcceptedCount(), 1u);

    // With the entry mended, one switch-on makes exactly one new loader.
    Type(IDC_MAC1, "0");
    server.BootLoader().ClearFaults();
    SwitchLoader();
    ASSERT_TRUE(StatusBecomes("BOOT_STATUS_DONE", TRANSFER_DEADLINE));
    EXPECT_EQ(server.AcceptedCount(), 2u);
    EXPECT_EQ(m_host.messageBoxes.size(), 3u);
}

// A loader switched off before its transfer was done leaves a status line that says so.
enum class StopAt { Waiting, Erasing, Running, Done, BadFile };

struct StoppedCase {
    const char* name;
    StopAt at;
    std::string before; // the line before the switch-off
    std::string after;
};

void PrintTo(const StoppedCase& c, std::ostream* os) {
    *os << c.name;
}

class StoppedLine : public LoaderControls, public testing::WithParamInterface<StoppedCase> {};

TEST_P(StoppedLine, SaysStoppedUnlessTheTransferWasDoneOrNeverBegan) {
    const StoppedCase& c = GetParam();
    const Firmware firmware(FIRST_SEED);
    sim::SimServer dead;
    const std::uint16_t deadPort = dead.Port();
    dead.StopListening();
    switch (c.at) {
    case StopAt::Waiting:
        PointAt(deadPort);
        break;
    case StopAt::Erasing:
        server.BootLoader().AddFault(ERASE_INDEX, sim::BootFault::Of(sim::BootFaultKind::Withhold));
        break;
    case StopAt::Running:
        server.BootLoader().AddFault(HELD_LINE, sim::BootFault::Of(sim::BootFaultKind::Withhold));
        break;
    case StopAt::Done:
    case StopAt::BadFile:
        break;
    }
    SetPath(c.at == StopAt::BadFile ? firmware.file.Path() + ".missing" : firmware.file.Path());
    SwitchLoader();
    ASSERT_TRUE(StatusBecomes(c.before, TRANSFER_DEADLINE));
    m_host.messageBoxAnswers = {IDYES};
    SwitchLoader();
    EXPECT_EQ(loader(), nullptr);
    EXPECT_TRUE(StatusStays(c.after));
}

INSTANTIATE_TEST_SUITE_P(
    States, StoppedLine,
    testing::Values(
        StoppedCase{"Waiting", StopAt::Waiting, "BOOT_STATUS_WAIT_FOR_CONNECTION",
                    "BOOT_STATUS_WAIT_FOR_CONNECTION (stopped)"},
        StoppedCase{"Erasing", StopAt::Erasing, "BOOT_STATUS_ERASE", "BOOT_STATUS_ERASE (stopped)"},
        StoppedCase{"Running", StopAt::Running, "BOOT_STATUS_RUNNING: 5",
                    "BOOT_STATUS_RUNNING: 5 (stopped)"},
        StoppedCase{"Done", StopAt::Done, "BOOT_STATUS_DONE", "BOOT_STATUS_DONE"},
        StoppedCase{"BadFile", StopAt::BadFile, "BOOT_STATUS_BAD_FILE", "BOOT_STATUS_BAD_FILE"}),
    [](const testing::TestParamInfo<StoppedCase>& info) { return std::string(info.param.name); });

// ---- Bad input -----------------------------------------------------------------------------

struct BadFileCase {
    const char* name;
    std::string content;
};

void PrintTo(const BadFileCase& c, std::ostream* os) {
    *os << c.name;
}

// A record of `bytes` data bytes, as a HEX line.
std::string DataLine(std::size_t bytes) {
    return ":" + loadertest::RecordText(sim::HEX_DATA, 0, std::vector<std::uint8_t>(bytes, 0x5A)) +
           loadertest::CR_LF;
}
const std::string END_LINE = ":" + loadertest::RecordText(sim::HEX_END_OF_FILE, 0, {}) + "\r\n";

class BadFile : public LoaderControls, public testing::WithParamInterface<BadFileCase> {};

TEST_P(BadFile, ShowsBadFileAndSendsNothing) {
    const TempFile file(GetParam().content);
    LoadFile(file.Path());
    // The check asks first; "flash anyway" gives the loader the file, which it refuses.
    m_host.messageBoxAnswers.push_back(IDYES);
    SwitchLoader();
    ASSERT_EQ(m_host.messageBoxes.size(), 1u);
    ASSERT_NE(loader(), nullptr);
    EXPECT_TRUE(StatusBecomes("BOOT_STATUS_BAD_FILE"));
    EXPECT_FALSE(TickUntil([&] { return server.AcceptedCount() != 0; }, QUIET_WATCH));
    EXPECT_EQ(server.BootLoader().RequestCount(), 0u);
    SwitchLoader();
    EXPECT_EQ(loader(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadFile,
    testing::Values(
        // 28 data bytes: 66 characters after the ":", more than a request carries.
        BadFileCase{"EntryLongerThanARequest", DataLine(16) + DataLine(28) + END_LINE},
        BadFileCase{"LineLongerThanTheReaderTakes",
                    DataLine(16) + ":" + std::string(600, '0') + "\r\n" + END_LINE},
        BadFileCase{"NoRecordAtAll", "not a hex file\r\n\r\n"}, BadFileCase{"Empty", ""}),
    [](const testing::TestParamInfo<BadFileCase>& info) { return std::string(info.param.name); });

// ---- The pre-flight check ----------------------------------------------------------------

// MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2, as the framework has them.
constexpr std::uint32_t CHECK_BOX_TYPE = 0x4 | 0x30 | 0x100;
constexpr int ANSWER_YES = 6;

// A file with a problem asks before anything is erased, naming the first problem; No, the
// default (the scripted host answers it when nothing is queued), makes no loader.
TEST_F(LoaderControls, FileWithAProblemAsksAndNoMakesNoLoader) {
    const std::string good = DataLine(4);
    std::string bad = good;
    bad[bad.size() - 3] = bad[bad.size() - 3] == '0' ? '1' : '0'; // the checksum's last digit
    const TempFile file("; firmware\r\n" + good + bad + END_LINE);
    LoadFile(file.Path());
    SwitchLoader();
    ASSERT_EQ(m_host.messageBoxes.size(), 1u);
    const auto& box = m_host.messageBoxes[0];
    EXPECT_EQ(box.nType, CHECK_BOX_TYPE);
    EXPECT_NE(box.text.find("line 3, entry 1: the checksum is"), std::string::npos) << box.text;
    EXPECT_NE(box.text.find(file.Path()), std::string::npos) << box.text;
    EXPECT_EQ(loader(), nullptr);
    EXPECT_FALSE(Checked(IDC_LOADER_CONNECT));
    EXPECT_EQ(Status(), "BOOT_STATUS_BAD_FILE");
    EXPECT_FALSE(TickUntil([&] { return server.AcceptedCount() != 0; }, QUIET_WATCH));

    // Yes flashes it anyway: the board takes what it can.
    m_host.messageBoxAnswers.push_back(ANSWER_YES);
    SwitchLoader();
    ASSERT_NE(loader(), nullptr);
    EXPECT_TRUE(Checked(IDC_LOADER_CONNECT));
    EXPECT_TRUE(StatusBecomes("BOOT_STATUS_DONE", TRANSFER_DEADLINE));
    EXPECT_EQ(server.BootLoader().EraseCount(), 1u);
}

// Clean files and files with warnings only (overlapping data) ask nothing.
TEST_F(LoaderControls, CleanFileOrWarningsAloneAskNothing) {
    for (const std::string& content :
         {DataLine(8) + END_LINE, DataLine(8) + DataLine(4) + END_LINE}) {
        const TempFile file(content);
        LoadFile(file.Path());
        SwitchLoader();
        EXPECT_NE(loader(), nullptr);
        EXPECT_TRUE(StatusBecomes("BOOT_STATUS_DONE", TRANSFER_DEADLINE));
        SwitchLoader();
    }
    EXPECT_TRUE(m_host.messageBoxes.empty());
}

TEST_F(LoaderControls, DeadBoardShowsWaitForConnection) {
    const Firmware firmware(FIRST_SEED);
    sim::SimServer dead;
    const std::uint16_t port = dead.Port();
    dead.StopListening();
    PointAt(port);
    LoadFile(firmware.file.Path());
    SwitchLoader();
    ASSERT_NE(loader(), nullptr);
    EXPECT_EQ(loader()->m_nPort, port);
    EXPECT_TRUE(StatusBecomes("BOOT_STATUS_WAIT_FOR_CONNECTION"));
    EXPECT_TRUE(StatusStays("BOOT_STATUS_WAIT_FOR_CONNECTION"));
    const auto took = testsupport::TimeOf([&] { SwitchLoader(); });
    EXPECT_LT(took, HANG_BOUND);
    EXPECT_EQ(loader(), nullptr);
}

struct GarbageCase {
    const char* name;
    sim::BootFaultKind kind;
};

void PrintTo(const GarbageCase& c, std::ostream* os) {
    *os << c.name;
}

class GarbageBoard : public LoaderControls, public testing::WithParamInterface<GarbageCase> {};

// Every reply unusable: the erase request goes out again and again, the window stays with it.
TEST_P(GarbageBoard, KeepsShowingEraseAndLetsGo) {
    const Firmware firmware(FIRST_SEED);
    server.BootLoader().AddFault(sim::EVERY_REQUEST, sim::BootFault::Of(GetParam().kind),
                                 sim::FAULT_FOREVER);
    LoadFile(firmware.file.Path());
    SwitchLoader();
    EXPECT_TRUE(TickUntil([&] { return server.BootLoader().RequestCount() > 1; }));
    EXPECT_EQ(Status(), "BOOT_STATUS_ERASE");
    EXPECT_TRUE(StatusStays("BOOT_STATUS_ERASE"));
    m_host.messageBoxAnswers = {IDYES}; // asked, the operator stops the erase
    const auto took = testsupport::TimeOf([&] { SwitchLoader(); });
    EXPECT_LT(took, HANG_BOUND);
    EXPECT_EQ(loader(), nullptr);
    EXPECT_TRUE(TickUntil([&] { return server.ConnectionCount() == 0; }, HANG_BOUND));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, GarbageBoard,
    testing::Values(GarbageCase{"WrongMagic", sim::BootFaultKind::WrongMagic},
                    GarbageCase{"ZeroSize", sim::BootFaultKind::ZeroSize},
                    GarbageCase{"ForeignType", sim::BootFaultKind::ForeignType}),
    [](const testing::TestParamInfo<GarbageCase>& info) { return std::string(info.param.name); });

} // namespace
