// A fatal stop inside an in-process test fails that test with the fatal text;
// in a death test's child it still ends the process as the program does.
#include <gtest/gtest.h>

#include "filebase/maxcfg.h"
#include "liste/fatal.h"
#include "support/blackbox.h"
#include "support/fatal_stop.h"

namespace {

using testing_support::FatalStop;

TEST(FatalStopTest, EndsOnlyTheCallAndCarriesTheText) {
  testing_support::TempDir dir;
  try {
    ReadMaxFileAreas((dir / "farea.dat").string());
    ADD_FAILURE() << "a missing farea.dat went unnoticed";
  } catch (const FatalStop& stop) {
    EXPECT_EQ(stop.message(), "error: file could not be opened for reading!");
    EXPECT_NE(std::string(stop.what()).find(stop.message()), std::string::npos);
  }
}

TEST(FatalStopDeathTest, DeathTestsStillSeeTheExit) {
  // The forked child of the default style, and a fresh run of the binary.
  for (const char* style : {"fast", "threadsafe"}) {
    SCOPED_TRACE(style);
    const std::string previous = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, style);
    EXPECT_EXIT(error_abort("Halted here"), ::testing::ExitedWithCode(255), "Halted here");
    GTEST_FLAG_SET(death_test_style, previous);
  }
}

}  // namespace
