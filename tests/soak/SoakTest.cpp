// The fault soak of the whole panel (see Soak.h). One run of TARVEX_SOAK_SECONDS with the seed
// TARVEX_SOAK_SEED (a fresh one when unset); every failure names the seed that reproduces the
// run's actions and faults.

#include "tests/soak/Soak.h"
#include "platform/ui/Framework.h"
#include "ui/TarvexResources.h"

#include <gtest/gtest.h>

#include <iostream>

namespace {

// One Qt application for the whole program (offscreen, as the test is registered).
class QtEnvironment : public testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "tarvex-soak";
        static char* argv[] = {name, nullptr};
        AfxWinInit(argc, argv);
        RegisterTarvexResources();
    }
    void TearDown() override { AfxWinTerm(); }
};

testing::Environment* const g_qtEnvironment = testing::AddGlobalTestEnvironment(new QtEnvironment);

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

} // namespace
