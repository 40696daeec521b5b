// Windows that tests create listen on an ephemeral port unless the test
// chooses one: test programs run side by side, and only one could hold 502.
#include "MainForm.h"

#include <gtest/gtest.h>

namespace {
class EphemeralServerPort : public ::testing::Environment {
public:
    void SetUp() override {
        StartupDone = true;
        ServerPort = 0;
    }
};
const auto* const registered = ::testing::AddGlobalTestEnvironment(new EphemeralServerPort);
} // namespace
