/*
 * Checks that version strings become one number and that processor speed is read from cpu MHz
 * lines.
 */
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

TEST(SystemInfo, VersionDigitsAndProcessorSpeed)
{
    using namespace sysinfo;
    EXPECT_EQ(SystemVersionOf(QStringLiteral("12")), 1200);
    EXPECT_EQ(SystemVersionOf(QStringLiteral("10.4.8")), 1048);
    // Parts after the first are capped at 9, so 10*100 + 9*10 + 9 = 1099, and 24.04 gives 2400 +
    // 4*10 = 2440.
    EXPECT_EQ(SystemVersionOf(QStringLiteral("10.15.17")), 1099);
    EXPECT_EQ(SystemVersionOf(QStringLiteral("24.04")), 2440);
    EXPECT_EQ(SystemVersionOf(QStringLiteral("unknown")), 0);

    EXPECT_EQ(ComputerSpeedOf("processor\t: 0\nmodel name\t: X\ncpu MHz\t\t: 2399.996\n\n"
                              "processor\t: 1\ncpu MHz\t\t: 800.000\n"),
              2400);
    EXPECT_EQ(ComputerSpeedOf("processor\t: 0\nBogoMIPS\t: 48.00\n"), 0);
    EXPECT_GE(ComputerSpeed(), 0);
}
