#include "core/ring_level.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

RingLevel level(double seconds, double peak, double rms)
{
    RingLevel l;
    l.seconds = seconds;
    l.peakDbfs = peak;
    l.rmsDbfs = rms;
    return l;
}

// A programme's tracks add up: seconds and underruns sum, the peak is the larger, the RMS
// is that of all samples (a silent half halves the power: -3 dB), and the first device
// failure is kept with its seconds from the programme's start.
TEST(RingLevel, TracksAddUpToTheProgramme)
{
    RingLevel total;
    total.add(level(10, -6, -9));
    total.add(level(10, RingLevel::kSilenceDbfs, RingLevel::kSilenceDbfs));
    EXPECT_DOUBLE_EQ(total.seconds, 20);
    EXPECT_DOUBLE_EQ(total.peakDbfs, -6);
    EXPECT_NEAR(total.rmsDbfs, -9 - 10 * std::log10(2.0), 1e-9);
    EXPECT_FALSE(total.silent());

    RingLevel failing = level(3, -20, -23);
    failing.deviceError = QStringLiteral("no such device");
    failing.failedAfter = 3;
    failing.underruns = 2;
    total.add(failing);
    RingLevel later = level(5, -1, -4);
    later.deviceError = QStringLiteral("later failure");
    later.failedAfter = 1;
    total.add(later);
    EXPECT_EQ(total.deviceError, QStringLiteral("no such device"));
    EXPECT_DOUBLE_EQ(total.failedAfter, 23);
    EXPECT_EQ(total.underruns, 2);
    EXPECT_DOUBLE_EQ(total.peakDbfs, -1);
}

TEST(RingLevel, SilentBelowSixtyDbfsThroughout)
{
    EXPECT_TRUE(RingLevel().silent());
    EXPECT_TRUE(level(30, -60.5, -70).silent());
    EXPECT_FALSE(level(30, -59.5, -70).silent());
    EXPECT_EQ(level(12.34, -6, -9.04).text(), QStringLiteral("12.3秒，峰值-6.0 dBFS，有效值-9.0 dBFS"));
    EXPECT_EQ(RingLevel().text(), QStringLiteral("0.0秒，峰值无声，有效值无声"));
}

} // namespace
