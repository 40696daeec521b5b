#include "termination.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

int requests = 0;

TEST(TerminationTest, EachSignalBecomesOneCallOnTheEventLoop) {
    OnTerminationRequest([] { ++requests; });
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        const int before = requests;
        ASSERT_EQ(raise(signal), 0);
        // Not from within the signal, but when the loop gets to it.
        EXPECT_EQ(requests, before);
        EXPECT_TRUE(WaitUntil([&] { return requests == before + 1; }));
    }
}

} // namespace
