// Which windows the flashing tick flashes, tick by tick.
#include "ClientFlash.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Stand-ins for windows: only their addresses matter.
const char kClient = 0, kChild = 0, kOther = 0, kDialog = 0, kMain = 0;

struct Tick {
    const void* foreground;
    std::string flashes; // 'M' main, 'C' client, in order
    bool mainRequested;
    bool dontFlash;
};
Tick In(const void* foreground, std::string flashes = {}) {
    return {foreground, std::move(flashes), false, false};
}
// A value window asks for a flash of the main window.
Tick Requested(const void* foreground, std::string flashes) {
    return {foreground, std::move(flashes), true, false};
}
// The client brings a window of its own to the front.
Tick DontFlash(const void* foreground) {
    return {foreground, {}, false, true};
}

struct FlashCase {
    const char* name;
    std::vector<Tick> ticks;
    const void* dialog = nullptr;
};

class FlashRules : public ::testing::TestWithParam<FlashCase> {};

TEST_P(FlashRules, TickByTick) {
    TFlashState state;
    const void* children[3] = {nullptr, &kChild, nullptr};
    bool dont_flash = false;
    for (size_t i = 0; i < GetParam().ticks.size(); ++i) {
        const Tick& t = GetParam().ticks[i];
        TFlashInput in;
        in.Foreground = t.foreground;
        in.ClientWindow = &kClient;
        in.ConnectionDialog = GetParam().dialog;
        in.Children = children;
        in.ChildCount = 3;
        in.MainRequested = t.mainRequested;
        if (t.dontFlash) dont_flash = true;
        const TFlashTick tick = FlashStep(state, in, dont_flash);
        std::string got;
        for (int k = 0; k < tick.Count; ++k)
            got += tick.Flashes[k] == TFlashTarget::Main ? 'M' : 'C';
        EXPECT_EQ(got, t.flashes) << "tick " << i + 1;
        EXPECT_FALSE(dont_flash);
    }
}

const FlashCase kCases[] = {
    {"ClientInFrontFlashesTheMainWindowTwice",
     {In(&kOther), In(&kClient), In(&kClient, "M"), In(&kClient, "M"), In(&kClient), In(&kOther),
      In(&kClient), In(&kClient, "M")}},
    {"ChildInFrontFlashesClientAndMainTwice",
     {In(&kOther), In(&kChild), In(&kChild), In(&kChild, "CM"), In(&kChild, "CM"), In(&kChild),
      In(nullptr)}},
    {"MainRequestFlashesOnThatTickAndTheNext",
     {In(&kOther), Requested(&kOther, "M"), In(&kOther, "M"), In(&kOther)}},
    {"DontFlashDropsWhatIsPending",
     {In(&kOther), In(&kClient), DontFlash(&kClient), In(&kClient), In(&kOther), In(&kClient),
      In(&kClient, "M")}},
    {"ConnectionDialogInFrontDropsWhatIsPending",
     {In(&kOther), In(&kClient), In(&kDialog), In(&kClient), In(&kClient), In(&kClient)},
     &kDialog},
    {"NoWindowInFrontIsNoDialog", {In(nullptr), In(&kClient), In(&kClient, "M")}},
    {"MainWindowInFrontFlashesNothing", {In(&kMain), In(&kMain), In(&kMain)}},
};

INSTANTIATE_TEST_SUITE_P(Client, FlashRules, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
