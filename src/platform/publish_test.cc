#include "platform/publish.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/blackbox.h"
#include "support/faultdisk.h"

namespace {

using platform::PublishFailure;
using platform::TakenName;
using testing_support::FaultDisk;
using testing_support::FaultMode;
using testing_support::names_in;
using testing_support::read_file;
using testing_support::ScopedDisk;
using testing_support::TempDir;
using testing_support::write_file;
namespace fs = std::filesystem;

// Writes `text` under `publication.unfinished_path` and publishes it.
PublishFailure publish_text(const std::string& text, const platform::Publication& publication) {
  platform::File file =
      platform::open_file(publication.unfinished_path, platform::OpenFor::creating_new, 0600);
  EXPECT_TRUE(file);
  platform::FileWriter writer(file);
  EXPECT_TRUE(writer.write(text));
  return platform::publish(writer, file, publication);
}

// Every call failing in turn (the open is call 1): the step that failed is
// named, and the final name holds nothing or every byte, never a part.
TEST(Publish, EachFailingStepIsNamedAndTheFinalNameNeverHoldsAPart) {
  struct Case {
    std::uint64_t failing_call;
    PublishFailure failure;
    bool named;
  };
  const Case cases[] = {
      {2, PublishFailure::flush, false},          {3, PublishFailure::sync_or_close, false},
      {4, PublishFailure::sync_or_close, false},  {5, PublishFailure::name, false},
      {6, PublishFailure::sync_directory, true},  {7, PublishFailure::none, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing_call);
    TempDir dir;
    FaultDisk disk(FaultMode::fail_once, c.failing_call);
    PublishFailure failure = PublishFailure::none;
    {
      const ScopedDisk scoped(disk);
      failure = publish_text("every byte", {.unfinished_path = (dir / "~state").string(),
                                            .final_path = (dir / "state").string(),
                                            .directory = dir.path().string(),
                                            .recorded_as_leftover = false});
    }
    EXPECT_EQ(failure, c.failure);
    EXPECT_EQ(fs::exists(dir / "state"), c.named);
    if (c.named) {
      EXPECT_EQ(read_file(dir / "state"), "every byte");
    }
    EXPECT_EQ(fs::exists(dir / "~state"), !c.named);
  }
}

// A file under the final name stays unless it is to be replaced; the next
// names are tried in turn while there are any.
TEST(Publish, TakenNames) {
  struct Case {
    const char* name;
    TakenName taken;
    int names_after;  // how many names "next_name" offers: state.1, state.2, ...
    PublishFailure failure;
    std::vector<std::string> names;
    const char* published_as;
  };
  const Case cases[] = {
      {"kept", TakenName::kept, 0, PublishFailure::name, {"state", "state.1", "~state"}, nullptr},
      {"replaced", TakenName::replaced, 0, PublishFailure::none, {"state", "state.1"}, "state"},
      {"next free name", TakenName::kept, 2, PublishFailure::none,
       {"state", "state.1", "state.2"}, "state.2"},
      {"every name taken", TakenName::kept, 1, PublishFailure::name,
       {"state", "state.1", "~state"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "state", "old");
    write_file(dir / "state.1", "older");
    const std::string first = (dir / "state").string();
    const auto next = [&](const std::string& name) -> std::optional<std::string> {
      const int number = name == first ? 1 : std::stoi(name.substr(first.size() + 1)) + 1;
      if (number > c.names_after) return std::nullopt;
      return first + "." + std::to_string(number);
    };
    platform::Publication publication{.unfinished_path = (dir / "~state").string(),
                                      .final_path = first,
                                      .taken = c.taken,
                                      .directory = dir.path().string(),
                                      .recorded_as_leftover = false};
    if (c.names_after > 0) publication.next_name = next;
    EXPECT_EQ(publish_text("new", publication), c.failure);
    EXPECT_EQ(names_in(dir.path()), c.names);
    if (c.published_as) {
      EXPECT_EQ(read_file(dir / c.published_as), "new");
    }
    if (c.taken == TakenName::kept) {
      EXPECT_EQ(read_file(dir / "state"), "old");
    }
    EXPECT_EQ(read_file(dir / "state.1"), "older");
  }
}

}  // namespace
