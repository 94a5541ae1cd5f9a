#include "log/log.h"

#include <gtest/gtest.h>

TEST(FormatLogLine, TwoDigitFieldsAndFullYear) {
  EXPECT_EQ(FormatLogLine("Starting", 5, 1, 1996, 9, 7, 3),
            "05.01.1996 09:07:03 KESTRA Starting\n");
  EXPECT_EQ(FormatLogLine("clearing fareas\n", 31, 12, 2026, 23, 59, 59),
            "31.12.2026 23:59:59 KESTRA clearing fareas\n\n");
  EXPECT_EQ(FormatLogLine("100% sure", 1, 2, 2000, 0, 0, 0),
            "01.02.2000 00:00:00 KESTRA 100% sure\n");
}
