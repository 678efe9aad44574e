// The fault soak of the whole panel (see Soak.h). One run of TARVEX_SOAK_SECONDS with the seed
// TARVEX_SOAK_SEED (a fresh one when unset); every failure names the seed that reproduces the
// run's actions and faults.

#include "tests/soak/Soak.h"
#include "platform/ui/Framework.h"
#include "ui/TarvexResources.h"

#include <gtest/gtest.h>

#include <cstdlib>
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
constexpr std::chrono::seconds SELF_CHECK_LENGTH{5};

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

} // namespace
