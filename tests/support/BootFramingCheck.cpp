// Fails a test run in which the loader broke the simulated boot loader's framing (a request
// payload other than 68 bytes, bytes after the text's first zero, an erase request with
// text), unless the test took those errors itself: no panel ever sends such a request, so
// every test against the board doubles as a check of the requests.

#include "sim/SimBootLoader.h"

#include <gtest/gtest.h>

namespace {

class BootFramingCheck : public testing::Environment {
public:
    void TearDown() override {
        for (const std::string& error : sim::TakeUnclaimedFramingErrors()) {
            ADD_FAILURE() << "a boot loader request broke the framing: " << error;
        }
    }
};

// Registered before main runs the tests; gtest owns it.
[[maybe_unused]] testing::Environment* const g_bootFramingCheck =
    testing::AddGlobalTestEnvironment(new BootFramingCheck);

} // namespace
