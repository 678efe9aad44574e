// The fault soak of the whole panel (see Soak.h). One run of TARVEX_SOAK_SECONDS with the seed
// TARVEX_SOAK_SEED (a fresh one when unset); every failure names the seed that reproduces the
// run's actions and faults.

#include "tests/soak/Soak.h"
#include "board/IOBoard.h"
#include "platform/ui/Framework.h"
#include "tests/support/Wait.h"
#include "ui/TarvexResources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

// One Qt application for the whole program (offscreen, as the test is registered).
class QtEnvironment : public testing::Environment {
public:
    void SetUp() override {
#if TARVEX_SOAK_THREAD_SANITIZER
        // Qt's glib event loop keeps per-thread state in glib's own allocator, which
        // ThreadSanitizer cannot see synchronised (glib is not instrumented): its reports lie
        // wholly inside glib. Qt's own loop does the same work here without glib.
        setenv("QT_NO_GLIB", "1", 0);
#endif
        static int argc = 1;
        static char name[] = "tarvex-soak";
        static char* argv[] = {name, nullptr};
        AfxWinInit(argc, argv);
        RegisterTarvexResources();
    }
    void TearDown() override {
        AfxWinTerm();
    }
};

testing::Environment* const g_qtEnvironment = testing::AddGlobalTestEnvironment(new QtEnvironment);

// Runs the soak; its failures are returned, not reported.
std::vector<std::string> RunAndCollect(const soak::RunSettings& settings, std::string& report) {
    soak::Soak run(settings);
    if (!run.Ready()) {
        report = run.Report();
        return run.Results().Failures();
    }
    run.Run();
    report = run.Report();
    return run.Results().Failures();
}

void RunSoak(const soak::RunSettings& settings) {
    std::cout << "soak: seed " << settings.seed << ", " << settings.duration.count() / 1000
              << " s (TARVEX_SOAK_SEED=" << settings.seed
              << " TARVEX_SOAK_SECONDS=" << settings.duration.count() / 1000 << " repeats it)"
              << std::endl;
    soak::Soak run(settings);
    ASSERT_TRUE(run.Ready()) << run.Report();
    run.Run();
    std::cout << run.Report() << std::flush;
    for (const std::string& failure : run.Results().Failures()) {
        ADD_FAILURE() << "seed " << settings.seed << ": " << failure;
    }
    EXPECT_EQ(run.Results().CommandsLost(), 0u) << "seed " << settings.seed;
    EXPECT_GT(run.Results().Total(soak::Group::Fault), 0u) << "a soak without faults";
}

TEST(Soak, RandomOperatorUnderRandomFaults) {
    RunSoak(soak::SettingsFromEnvironment());
}

// The soak's checks notice what they are there for: each case plants one fault in the soak's
// own view of things and must see the run fail with it.
struct SelfCheck {
    const char* name;
    soak::Sabotage sabotage;
    const char* noticed; // part of the failure the soak must report
    friend void PrintTo(const SelfCheck& c, std::ostream* os) { *os << c.name; }
};

class SoakSelfCheck : public testing::TestWithParam<SelfCheck> {};

constexpr std::uint64_t SELF_CHECK_SEED = 1;
// Long enough that the planted fault surely meets the action it hides in (a box that opens).
constexpr std::chrono::seconds SELF_CHECK_LENGTH{10};

TEST_P(SoakSelfCheck, NoticesThePlantedFault) {
    soak::RunSettings settings;
    settings.seed = SELF_CHECK_SEED;
    settings.seedGiven = true;
    settings.duration = SELF_CHECK_LENGTH;
    settings.sabotage = GetParam().sabotage;
    std::string report;
    const std::vector<std::string> failures = RunAndCollect(settings, report);
    bool noticed = false;
    for (const std::string& failure : failures) {
        if (!noticed && failure.find(GetParam().noticed) != std::string::npos) {
            std::cout << "noticed: " << failure << std::endl;
            noticed = true;
        }
    }
    EXPECT_TRUE(noticed) << "no failure mentions \"" << GetParam().noticed << "\"\n" << report;
}

INSTANTIATE_TEST_SUITE_P(
    Soak, SoakSelfCheck,
    testing::Values(SelfCheck{"LostClick", soak::Sabotage::LostClick, "command lost"},
                    SelfCheck{"AlteredFirmware", soak::Sabotage::AlteredFirmware,
                              "no HEX file holds"},
                    SelfCheck{"SlowHandler", soak::Sabotage::SlowHandler, " took "}),
    [](const testing::TestParamInfo<SelfCheck>& info) { return std::string(info.param.name); });

// Findings of the soak, kept as fixed cases once mended. A seed replays a storm's actions and
// faults but not its threads' timing, so each finding is scripted here step by step with the
// soak's own operator and checks.

// Seed 12 (ASan, 30 s): a rejected "PWM1: Init value" is corrected in its edit only, while a
// new link waits for its first data; the exchange had already stored the rejected number, and
// the first data pushed it back into the edit (that push now leaves the entries alone). The
// next DO click in ON/OFF then stopped at that edit with a box; the timer ticked under the box
// and the live view put the old pressed state back, so releasing DO 7 stored "on".
TEST(SoakRegression, Seed12ClickUnderAValidationBoxKeepsItsState) {
    using namespace std::chrono_literals;
    constexpr std::uint64_t FINDING_SEED = 12;
    constexpr std::uint32_t DO_7 = 6;
    // Long enough for the 50 ms timer to tick while the box is open.
    constexpr int READING_MS = 3 * static_cast<int>(REFRESH_PERIOD_MS);
    // The new link's first data comes after the operator has corrected the entry.
    constexpr std::chrono::milliseconds FIRST_DATA_LATE{400};
    soak::RunSettings settings;
    settings.seed = FINDING_SEED;
    settings.seedGiven = true;
    soak::Soak run(settings);
    ASSERT_TRUE(run.Ready()) << run.Report();
    soak::Operator& op = run.Op();
    soak::SoakWindow& dlg = run.Window();
    const auto hasData = [&] {
        op.PumpFor(std::chrono::milliseconds(REFRESH_PERIOD_MS));
        return dlg.m_pBoard != nullptr && dlg.m_pBoard->m_bUpdated;
    };

    ASSERT_TRUE(op.Connect(true, false));
    ASSERT_TRUE(testsupport::WaitUntil(hasData));
    op.ChooseMode(DO_MODE_ON_OFF);
    if (dlg.IsDlgButtonChecked(CTarvexDlg::DoControlId(DO_7)) != BST_CHECKED) {
        op.ClickDo(DO_7);
    }
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return run.Server().Model().ReportedCommands()[DO_7] == DO_ON; }));
    op.Disconnect();
    op.Tick(); // a tick without a link: the next link's first data pushes every member
    run.Server().DelayReplies(FIRST_DATA_LATE);
    ASSERT_TRUE(op.Connect(true, false));
    op.Type(IDC_PWM1_INIT, "5000");
    op.TimedClick(IDC_SET, "handler: Set", soak::HANDLER_BOUND);
    op.Type(IDC_PWM1_INIT, "0");
    run.Server().DelayReplies(0ms);
    ASSERT_TRUE(testsupport::WaitUntil(hasData));
    op.Tick();
    // The first data shows the link's outputs only: the operator's correction stays.
    EXPECT_EQ(dlg.GetDlgItemText(IDC_PWM1_INIT), "0");
    op.Type(IDC_PWM1_INIT, "5000"); // the rejected entry the click meets
    ASSERT_EQ(dlg.IsDlgButtonChecked(CTarvexDlg::DoControlId(DO_7)), BST_CHECKED);

    op.SetReadingTime(READING_MS, READING_MS);
    op.ClickDo(DO_7); // the soak's own check: the click stores the code of its state
    EXPECT_EQ(dlg.IsDlgButtonChecked(CTarvexDlg::DoControlId(DO_7)), BST_UNCHECKED);
    {
        const std::lock_guard<std::mutex> lock(dlg.m_pBoard->m_lock);
        EXPECT_EQ(dlg.m_pBoard->m_pOutputSet[DO_7], DO_OFF);
    }
    for (const std::string& failure : run.Results().Failures()) {
        ADD_FAILURE() << failure;
    }
}

// The seam of the modal boxes, scripted step by step with the soak's own operator and checks:
// a bar held down longer than Qt's repeat delay while its box is read, a link's first data
// landing under a box, "Only monitoring" checked under an invalid entry. Each runs once with
// the window as it is (no failure) and once with the window's old fault planted (the soak's
// checks must name it).
struct SeamCase {
    const char* name;
    soak::Plant plant;
    std::function<void(soak::Soak&)> script;
    const char* noticed; // part of the failure the soak reports with the fault planted
    // Its own seed: runs side by side draw different ports for their simulators.
    std::uint64_t seed;
    friend void PrintTo(const SeamCase& c, std::ostream* os) { *os << c.name; }
};

// Longer than Qt's delay before a held arrow repeats (500 ms).
constexpr int HELD_READING_MS = 700;
// The simulator's first reply comes this late; the operator reads the box longer.
constexpr std::chrono::milliseconds SEAM_FIRST_DATA_LATE{600};
constexpr int FIRST_DATA_READING_MS = 1200;

void HeldBarUnderABox(soak::Soak& run) {
    soak::Operator& op = run.Op();
    op.Type(IDC_PWM1_INIT, "1024");
    op.SetReadingTime(HELD_READING_MS, HELD_READING_MS);
    op.HoldOnBar(0);
}

void FirstDataUnderABox(soak::Soak& run) {
    soak::Operator& op = run.Op();
    run.Server().DelayReplies(SEAM_FIRST_DATA_LATE);
    ASSERT_TRUE(op.Connect(true, false));
    op.Type(IDC_PORT, "");
    op.SetReadingTime(FIRST_DATA_READING_MS, FIRST_DATA_READING_MS);
    op.Disconnect(); // the soak checks that the link is gone
}

void MonitoringUnderAnInvalidEntry(soak::Soak& run) {
    soak::Operator& op = run.Op();
    op.Type(IDC_MAC1, "x");
    ASSERT_TRUE(op.Connect(true, true)); // the soak checks the link it made
    op.ClickDo(0);
    op.PumpFor(std::chrono::milliseconds(FIRST_DATA_READING_MS));
    op.Disconnect(); // the soak checks that a monitoring link sent no outputs
}

class SoakSeam : public testing::TestWithParam<SeamCase> {};

TEST_P(SoakSeam, TheSoakPassesTheWindowAndCatchesTheOldFault) {
    for (const bool planted : {false, true}) {
        SCOPED_TRACE(planted ? "fault planted" : "the window as it is");
        soak::RunSettings settings;
        settings.seed = GetParam().seed;
        settings.seedGiven = true;
        settings.plant = planted ? GetParam().plant : soak::Plant::None;
        soak::Soak run(settings);
        ASSERT_TRUE(run.Ready()) << run.Report();
        GetParam().script(run);
        const std::vector<std::string> failures = run.Results().Failures();
        if (!planted) {
            for (const std::string& failure : failures) {
                ADD_FAILURE() << failure;
            }
            continue;
        }
        bool noticed = false;
        for (const std::string& failure : failures) {
            if (!noticed && failure.find(GetParam().noticed) != std::string::npos) {
                std::cout << "noticed: " << failure << std::endl;
                noticed = true;
            }
        }
        EXPECT_TRUE(noticed) << "no failure mentions \"" << GetParam().noticed << "\"";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Soak, SoakSeam,
    testing::Values(SeamCase{"HeldBarUnderABox", soak::Plant::RepeatUnderBox, HeldBarUnderABox,
                             "a scroll handler ran under a box", 101},
                    SeamCase{"FirstDataUnderABox", soak::Plant::ConnectFollowsTheBox,
                             FirstDataUnderABox, "still there after it was released", 102},
                    SeamCase{"MonitoringUnderAnInvalidEntry", soak::Plant::MonitoringIgnored,
                             MonitoringUnderAnInvalidEntry, "monitoring link", 103}),
    [](const testing::TestParamInfo<SeamCase>& info) { return std::string(info.param.name); });

} // namespace
