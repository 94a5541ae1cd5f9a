// A fatal stop of the program's code is a value its caller can take: the
// run driver reports it and ends the run, a test checks its text.
#include <gtest/gtest.h>

#include "filebase/maxcfg.h"
#include "support/blackbox.h"
#include "support/fatal_stop.h"

namespace {

TEST(FatalStopTest, EndsOnlyTheCallAndCarriesTheText) {
  testing_support::TempDir dir;
  const std::string text =
      testing_support::fatal_text([&] { ReadMaxFileAreas((dir / "farea.dat").string()); });
  EXPECT_EQ(text, "error: file could not be opened for reading!");
}

}  // namespace
