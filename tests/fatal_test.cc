// A fatal stop of the program's code is a value its caller can take: the
// run driver reports it and ends the run, a test checks its text.
#include <gtest/gtest.h>

#include "filebase/maxcfg.h"
#include "liste/liste.h"
#include "support/blackbox.h"
#include "support/fatal_stop.h"

namespace {

TEST(FatalStopTest, EndsOnlyTheCallAndCarriesTheText) {
  testing_support::TempDir dir;
  const std::string text =
      testing_support::fatal_text([&] { ReadMaxFileAreas((dir / "farea.dat").string()); });
  EXPECT_EQ(text, "error: file could not be opened for reading!");
}

// A file that a system call could not open or read is named with the
// system's reason; a file that exists but is no file base keeps to the
// fixed text, as no call failed.
TEST(FatalStopTest, CauseNamesTheFileOnlyWhenASystemCallFailed) {
  struct Case {
    const char* name;
    bool present;      // an empty file (damaged farea.dat) rather than none
    bool areas;        // farea.dat rather than maxfiles.idx
    const char* text;
    const char* reason;  // after "PATH: "; empty for no cause
  } const cases[] = {
      {"farea.dat", false, true, "error: file could not be opened for reading!",
       "No such file or directory"},
      // Missing, not of a wrong format.
      {"maxfiles.idx", false, false, "error: file could not be opened for reading!",
       "No such file or directory"},
      {"farea.dat", true, true, "This is not a Maximus 3.0 configfile!", ""},
      {"sub", true, true, "error: file could not be opened for reading!", "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    const std::string path = (dir / c.name).string();
    if (c.present && std::string(c.name) == "sub") {
      std::filesystem::create_directory(path);
    } else if (c.present) {
      testing_support::write_file(path, "");
    }
    const testing_support::StopSeen stop = testing_support::fatal_stop([&] {
      if (c.areas) {
        FreeListe(ReadMaxFileAreas(path));
      } else {
        ReadMaxfilesIDX(path);
      }
    });
    EXPECT_EQ(stop.message, c.text);
    EXPECT_EQ(stop.cause, *c.reason ? path + ": " + c.reason : "");
  }
}

}  // namespace
