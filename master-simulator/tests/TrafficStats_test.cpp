#include "TrafficStats.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <vector>

namespace {

// The default locale belongs to the whole process, so it is saved and put back around each test.
// The two names below are aliases of this fixture that only give the tests their own groups.
class CLocale : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = QLocale();
        QLocale::setDefault(QLocale::c());
    }
    void TearDown() override { QLocale::setDefault(saved_); }
    QLocale saved_;
};

using ByteSizeTextTest = CLocale;
using TrafficStatisticsTest = CLocale;

} // namespace

TEST_F(ByteSizeTextTest, UnitsAndTheirBlanks) {
    struct Case {
        uint32_t n;
        const char* sent;
        const char* received;
    };
    const Case cases[] = {
        {0, "0 B ", "0 B "},
        {1023, "1023 B ", "1023 B "},
        {1024, "1.00 KB ", "1.00 KB "},
        {2048, "2.00 KB ", "2.00 KB "},
        {1536, "1.50 KB ", "1.50 KB "},
        {1048575, "1024.00 KB ", "1024.00 KB "}, // 1023.999 rounds up
        {1048576, "1.00 MB ", "1.00 MB"},
        {2097152, "2.00 MB ", "2.00 MB"},
        {1073741823, "1024.00 MB ", "1024.00 MB"},
        {1073741824, "1.00 GB ", "1.00 GB"},
        {4294967295u, "4.00 GB ", "4.00 GB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ByteSizeText(c.n, false), QString::fromLatin1(c.sent)) << c.n;
        EXPECT_EQ(ByteSizeText(c.n, true), QString::fromLatin1(c.received)) << c.n;
    }
}

TEST_F(TrafficStatisticsTest, AtRestEveryPanelReadsZero) {
    TrafficStatistics s;
    const TrafficPanelTexts t = s.Tick({}, 200);
    EXPECT_EQ(t.Tx, "Tx : 0 B    0.000 KB/s");
    EXPECT_EQ(t.Rx, "Rx : 0 B    0.000 KB/s");
    EXPECT_EQ(t.Requests, "Requests : 0   0.00/s");
    EXPECT_EQ(t.Responses, "Responses : 0   0.00/s");
    EXPECT_FLOAT_EQ(s.TickSeconds, 0.2f);
}

TEST_F(TrafficStatisticsTest, RatesComeFromTheDifferenceSinceThePreviousTick) {
    TrafficStatistics s;
    // Each step: the counters at the tick, then the four panels.
    struct Step {
        TrafficCounters c;
        const char* tx;
        const char* rx;
        const char* requests;
        const char* responses;
    };
    const std::vector<Step> steps = {
        {{1, 1, 100, 2097152},
         "Tx : 100 B    0.488 KB/s",
         "Rx : 2.00 MB   10240.000 KB/s",
         "Requests : 1   5.00/s",
         "Responses : 1   5.00/s"},
        {{1, 1, 100, 2097152},
         "Tx : 100 B    0.000 KB/s",
         "Rx : 2.00 MB   0.000 KB/s",
         "Requests : 1   0.00/s",
         "Responses : 1   0.00/s"},
        {{101, 51, 2148, 2097152},
         "Tx : 2.10 KB    10.000 KB/s",
         "Rx : 2.00 MB   0.000 KB/s",
         "Requests : 101   500.00/s",
         "Responses : 51   250.00/s"},
    };
    for (const Step& st : steps) {
        const TrafficPanelTexts t = s.Tick(st.c, 200);
        EXPECT_EQ(t.Tx, QString::fromLatin1(st.tx));
        EXPECT_EQ(t.Rx, QString::fromLatin1(st.rx));
        EXPECT_EQ(t.Requests, QString::fromLatin1(st.requests));
        EXPECT_EQ(t.Responses, QString::fromLatin1(st.responses));
    }
    EXPECT_EQ(s.PrevTxBytes, 2148u);
    EXPECT_EQ(s.PrevTxFrames, 101u);
}

TEST_F(TrafficStatisticsTest, CountersWrapAtTwoToTheThirtyTwo) {
    TrafficStatistics s;
    s.Tick({4294967290u, 4294967295u, 4294967000u, 4294967295u}, 200);
    // 10 frames and 1320 bytes later the counters have wrapped.
    const TrafficPanelTexts t = s.Tick({4u, 9u, 1024u, 1023u}, 200);
    EXPECT_EQ(t.Tx, "Tx : 1.00 KB    6.445 KB/s"); // 1320 / 1024 / 0.2
    EXPECT_EQ(t.Rx, "Rx : 1023 B    5.000 KB/s");  // 1024 / 1024 / 0.2
    EXPECT_EQ(t.Requests, "Requests : 4   50.00/s");
    EXPECT_EQ(t.Responses, "Responses : 9   50.00/s");
}

TEST_F(TrafficStatisticsTest, OtherIntervalsAndTheLocaleSeparator) {
    TrafficStatistics s;
    EXPECT_EQ(s.Tick({3, 0, 0, 0}, 1000).Requests, "Requests : 3   3.00/s");
    // Switched between two ticks of one object: the separator is looked up at each formatting.
    // TearDown undoes it.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(s.Tick({3, 0, 1536, 0}, 1000).Tx, "Tx : 1,50 KB    1,500 KB/s");
}

TEST(LogLine, BytesInUpperCaseHexWithTagsAndCrLf) {
    const uint8_t request[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD};
    EXPECT_EQ(LogLine(true, request, sizeof request),
              QByteArray("<tx>0x01 0x03 0x00 0x00 0x00 0x0A 0xC5 0xCD </tx>\r\n"));
    const uint8_t reply[] = {0xAB, 0xff, 0x10};
    EXPECT_EQ(LogLine(false, reply, sizeof reply), QByteArray("<rx>0xAB 0xFF 0x10 </rx>\r\n"));
    // A length of zero or less gives an empty frame, and no data is needed for it.
    EXPECT_EQ(LogLine(false, nullptr, 0), QByteArray("<rx></rx>\r\n"));
    EXPECT_EQ(LogLine(true, nullptr, -3), QByteArray("<tx></tx>\r\n"));
}
