#include "filebase/display.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <filesystem>
#include <utility>
#include <vector>

#include "filebase/maxcfg.h"
#include "filebase/maxscan.h"
#include "platform/leftovers.h"
#include "support/blackbox.h"
#include "support/fatal_stop.h"
#include "support/scoped_cwd.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

const std::string kSeparator = std::string(76, '-') + "\n";

std::string padded(std::string name) {
  if (name.size() < 12) name.resize(12, ' ');
  return name;
}

// The fourth line of a block: the name in 12 columns, a blank, the size in
// 10 columns and 8 blanks; or the word offline and 12 blanks.
std::string sized(const std::string& name, long size) {
  const std::string number = std::to_string(size);
  return padded(name) + " " + std::string(10 - number.size(), ' ') + number + std::string(8, ' ');
}

std::string offline(const std::string& name) { return padded(name) + " offline" + std::string(12, ' '); }

// As the program under test lists a size: its listing is the piece form in
// kestra16, where a size of 0 is offline, and the file form in kestra.
std::string listed(const std::string& name, long size) {
  return flavour::kListingInMemory && size == 0 ? offline(name) : sized(name, size);
}

std::string block(const std::string& area, const std::string& name_and_size,
                  const std::string& text) {
  return kSeparator + " AREA: " + area + "\n" + kSeparator + name_and_size + text;
}

using Files = std::vector<std::pair<std::string, std::size_t>>;

// A board in a temporary directory: areas with their files and lists, the
// index, and the hits of one request.
struct Board {
  TempDir dir;
  Liste<AreaRec>* areas = nullptr;
  Liste<FidxRec>* index = nullptr;
  Liste<FidxRec>* hits = nullptr;

  ~Board() {
    FreeListeNodes(hits);
    FreeListe(areas);
    FreeListe(index);
  }

  // An area in a directory of its own, with its files.bbs and files of the
  // given sizes; returns the directory.
  fs::path area(std::string_view name, flavour::Int number, std::string_view filesbbs,
                const Files& files = {}) {
    const fs::path directory = dir / ("area" + std::to_string(number));
    testing_support::write_file(directory / "files.bbs", filesbbs);
    for (const auto& [file, size] : files) {
      testing_support::write_file(directory / file, std::string(size, 'x'));
    }
    areas = AppendAreaRec(areas, name, directory.string() + "/", "", number);
    return directory;
  }

  void hit(std::string_view name, flavour::Int area) {
    index = AppendFidxRec(index, name, area, 0);
    hits = AppendSearchRec(hits, index->data);
  }

  std::string file_form(const ListingOptions& options = {}) {
    // The run gives every listing a fresh name; show_liste never opens one
    // that is there.
    const fs::path path = dir / "listing.txt";
    fs::remove(path);
    EXPECT_EQ(show_liste(hits, areas, path.string(), options), 0);
    return testing_support::read_file(path);
  }

  std::vector<std::string> pieces(const ListingOptions& options = {}) {
    Liste<std::string>* listing = nullptr;
    show_liste(hits, areas, listing, options);
    std::vector<std::string> out;
    for (auto* node = FirstRec(listing); node; node = NextRec(node)) out.push_back(*node->data);
    FreeListe(listing);
    return out;
  }

  std::string piece_form(const ListingOptions& options = {}) {
    std::string text;
    for (const std::string& piece : pieces(options)) text += piece;
    return text;
  }

  std::string program_form() {
    if constexpr (flavour::kListingInMemory) return piece_form();
    return file_form();
  }
};

TEST(Listing, OneHitByteForByte) {
  Board board;
  board.area("Util", 0, "ZIPTOOL.ZIP  Zip tools\n", {{"ZIPTOOL.ZIP", 12345}});
  board.hit("ZIPTOOL.ZIP", 0);
  const std::string expected =
      "----------------------------------------------------------------------------\n"
      " AREA: UTIL\n"
      "----------------------------------------------------------------------------\n"
      "ZIPTOOL.ZIP       12345        Zip tools\n";
  EXPECT_EQ(board.file_form(), expected);
  EXPECT_EQ(board.piece_form(), expected);
}

TEST(Listing, CapListsTheFirstHitsAndCountsTheRest) {
  Board board;
  board.area("Util", 0, "A.ZIP  one\nB.ZIP  two\n more\nC.ZIP  three\n", {});
  for (const char* name : {"C.ZIP", "A.ZIP", "B.ZIP", "A.ZIP"}) board.hit(name, 0);
  const long missing = flavour::kMissingFileSize;
  const std::string c = block("UTIL", sized("C.ZIP", missing), "three\n");
  const std::string a = block("UTIL", sized("A.ZIP", missing), "one\n");
  const std::string b = block("UTIL", sized("B.ZIP", missing), "two\n more\n");
  struct Case {
    std::uint32_t max_hits;
    std::string expected;
  } const cases[] = {
      {0, c + a + b + a},
      {4, c + a + b + a},
      {9, c + a + b + a},
      {3, c + a + b + "1 more file was found. Please narrow your request.\n"},
      {1, c + "3 more files were found. Please narrow your request.\n"},
  };
  for (const Case& want : cases) {
    SCOPED_TRACE(want.max_hits);
    EXPECT_EQ(board.file_form({.max_hits = want.max_hits}), want.expected);
  }
}

TEST(Listing, BothFormsCapAndMarkTheBlocksAlike) {
  Board board;
  board.area("Util", 0, "A.ZIP  one\nB.ZIP  two\n more\n and more\nA.ZIP  again\n",
             {{"A.ZIP", 10}, {"B.ZIP", 20}});
  for (const char* name : {"B.ZIP", "A.ZIP", "B.ZIP", "NONE.ZIP", "A.ZIP"}) board.hit(name, 0);
  std::vector<std::size_t> offsets;
  std::vector<std::size_t> records;
  const std::string text = board.file_form({.max_hits = 4, .block_starts = &offsets});
  const std::vector<std::string> pieces = board.pieces({.max_hits = 4, .block_starts = &records});
  std::string joined;
  std::vector<std::size_t> record_offsets;
  for (const std::string& piece : pieces) {
    record_offsets.push_back(joined.size());
    joined += piece;
  }
  EXPECT_EQ(joined, text);
  EXPECT_NE(text.find("\n1 more file was found. Please narrow your request.\n"), std::string::npos);
  // B, A (two entry lines), B; the hit without a description has no block.
  ASSERT_EQ(offsets.size(), 4u);
  ASSERT_EQ(records.size(), offsets.size());
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    EXPECT_EQ(text.compare(offsets[i], kSeparator.size(), kSeparator), 0) << i;
    ASSERT_LT(records[i], record_offsets.size());
    EXPECT_EQ(record_offsets[records[i]], offsets[i]) << i;
  }
  EXPECT_EQ(offsets.front(), 0u);
}

// The run's form holds the listing in memory and spills it whole to a
// temporary file past its bound: either way the file form's text and block
// offsets, with the hits a search counted past its cap in the last line.
TEST(Listing, MemoryFormIsTheFileFormInMemoryOrSpilled) {
  Board board;
  board.area("Util", 0, "A.ZIP  one\nB.ZIP  two\n more\n and more\nA.ZIP  again\n",
             {{"A.ZIP", 10}, {"B.ZIP", 20}});
  for (const char* name : {"B.ZIP", "A.ZIP", "NONE.ZIP", "B.ZIP"}) board.hit(name, 0);
  std::vector<std::size_t> file_offsets;
  const std::string text = board.file_form({.block_starts = &file_offsets, .more_found = 2});
  EXPECT_TRUE(text.ends_with("\n2 more files were found. Please narrow your request.\n")) << text;
  const testing_support::ScopedCurrentDirectory inside(board.dir.path());  // where a spilled listing goes
  for (const std::size_t bound : {SIZE_MAX, text.size(), text.size() - 1, std::size_t{100}, std::size_t{0}}) {
    SCOPED_TRACE(bound);
    std::vector<std::size_t> offsets;
    Listing listing;
    ListingCache cache;
    show_liste(board.hits, board.areas, listing, cache,
               {.block_starts = &offsets, .more_found = 2, .memory_bound = bound});
    EXPECT_EQ(offsets, file_offsets);
    if (bound >= text.size()) {
      EXPECT_EQ(listing.text, text);
      EXPECT_TRUE(listing.spill_path.empty());
    } else {
      EXPECT_TRUE(listing.text.empty());
      EXPECT_EQ(testing_support::read_file(listing.spill_path), text);
      EXPECT_TRUE(fs::path(listing.spill_path).filename().string().starts_with("MSGT"))
          << listing.spill_path;
      fs::remove(listing.spill_path);
    }
  }
}

TEST(Listing, BlocksFollowTheHitsAndTheirEntryLines) {
  const Files files = {{"PKZ204G.EXE", 137}, {"ARJ250.EXE", 174}, {"FOO.ZIP", 99},
                       {"A.ZIP", 1},         {"ABCDEFGH.ZIP", 322}};
  const std::string arj = sized("ARJ250.EXE", 174);
  const std::string pkz = sized("PKZ204G.EXE", 137);
  const std::string foo = sized("FOO.ZIP", 99);
  const std::string tiny = sized("A.ZIP", 1);
  const std::string long_text(3000, 'd');
  const struct {
    const char* what;
    std::string filesbbs;
    std::vector<std::string> hits;
    std::string expected;
  } cases[] = {
      {"one hit", "PKZ204G.EXE  PKZIP archiver\nARJ250.EXE   ARJ archiver\n", {"PKZ204G.EXE"},
       block("UTIL", pkz, "PKZIP archiver\n")},
      {"continuation lines, then the next entry line",
       "ARJ250.EXE archiver\n  second line\n | third line\nPKZ204G.EXE zipper\n",
       {"ARJ250.EXE", "PKZ204G.EXE"},
       block("UTIL", arj, "archiver\n  second line\n | third line\n") +
           block("UTIL", pkz, "zipper\n")},
      {"two lines of one name, the second right below the first's description",
       "FOO.ZIP one\n  more\nFOO.ZIP two\n", {"FOO.ZIP"},
       block("UTIL", foo, "one\n  more\n") + block("UTIL", foo, "two\n")},
      {"continuation lines of other entries", "PKZ204G.EXE zipper\nARJ250.EXE arj\n  arj more\n",
       {"PKZ204G.EXE"}, block("UTIL", pkz, "zipper\n")},
      {"only the whole name followed by a blank",
       "FOO.ZIPX Packer\nFOO.ZIP\tPacker\nFOO.ZIP  Packer\n", {"FOO.ZIP"},
       block("UTIL", foo, "Packer\n")},
      {"an entry in lower case", "foo.zip Packer\n", {"FOO.ZIP"}, block("UTIL", foo, "Packer\n")},
      {"names of every length", "A.ZIP tiny\nABCDEFGH.ZIP twelve\n", {"ABCDEFGH.ZIP", "A.ZIP"},
       block("UTIL", sized("ABCDEFGH.ZIP", 322), "twelve\n") + block("UTIL", tiny, "tiny\n")},
      {"hit-list order, duplicates kept", "A.ZIP tiny\nFOO.ZIP foo\n",
       {"FOO.ZIP", "A.ZIP", "FOO.ZIP"},
       block("UTIL", foo, "foo\n") + block("UTIL", tiny, "tiny\n") + block("UTIL", foo, "foo\n")},
      {"a last line without line end", "A.ZIP tiny\nFOO.ZIP last", {"FOO.ZIP"},
       block("UTIL", foo, "last\n")},
      {"CR LF line ends", "FOO.ZIP one\r\n  more\r\nA.ZIP tiny\r\n", {"FOO.ZIP"},
       block("UTIL", foo, "one\n  more\n")},
      {"nothing but blanks after the name", "FOO.ZIP   \n", {"FOO.ZIP"}, block("UTIL", foo, "\n")},
      {"a long line read whole", "FOO.ZIP " + long_text + "\nA.ZIP tiny\n", {"FOO.ZIP", "A.ZIP"},
       block("UTIL", foo, long_text + "\n") + block("UTIL", tiny, "tiny\n")},
      {"an empty list", "", {"FOO.ZIP"}, ""},
      {"an empty name", "FOO.ZIP foo\n  more\n", {""}, ""},
  };
  for (const auto& c : cases) {
    Board board;
    board.area("Util", 3, c.filesbbs, files);
    for (const std::string& name : c.hits) board.hit(name, 3);
    EXPECT_EQ(board.file_form(), c.expected) << c.what;
    EXPECT_EQ(board.piece_form(), c.expected) << c.what;
  }
}

TEST(Listing, EachPieceIsARecordOfItsOwn) {
  Board board;
  board.area("Util", 0, "ARJ250.EXE archiver\n  second line\n", {{"ARJ250.EXE", 174}});
  board.hit("ARJ250.EXE", 0);
  Liste<std::string>* listing = AppendRec(NewListe<std::string>(), 7, new std::string("before"));
  Liste<std::string>* const returned = show_liste(board.hits, board.areas, listing);
  EXPECT_EQ(returned, listing);
  EXPECT_EQ(listing, LastRec(listing));
  std::vector<std::string> pieces;
  for (auto* node = FirstRec(listing); node; node = NextRec(node)) {
    pieces.push_back(*node->data);
    EXPECT_EQ(node->size, node->data->size() + 1);
  }
  FreeListe(listing);
  EXPECT_EQ(pieces, (std::vector<std::string>{"before", kSeparator, " AREA: UTIL\n", kSeparator,
                                              sized("ARJ250.EXE", 174), "archiver\n",
                                              "  second line\n"}));
}

TEST(Listing, AreasByNumberAndUnknownAreasSkipped) {
  Board board;
  board.area("Util", 0, "PKZ204G.EXE zipper\n", {{"PKZ204G.EXE", 137}});
  board.area("NewUp", 5, "NEWTOOL.ZIP new\n", {{"NEWTOOL.ZIP", 655}});
  board.hit("NEWTOOL.ZIP", 5);
  board.hit("PKZ204G.EXE", 9);  // no area 9
  board.hit("PKZ204G.EXE", 0);
  EXPECT_EQ(board.program_form(), block("NEWUP", sized("NEWTOOL.ZIP", 655), "new\n") +
                                      block("UTIL", sized("PKZ204G.EXE", 137), "zipper\n"));
  EXPECT_EQ(FirstRec(board.areas)->data->name, "UTIL");
  EXPECT_EQ(board.areas->data->name, "NEWUP");

  Board unknown;
  unknown.hit("PKZ204G.EXE", 1);
  EXPECT_EQ(unknown.file_form(), "");
}

TEST(Listing, MissingAndEmptyFiles) {
  Board board;
  const fs::path directory =
      board.area("Util", 0, "GONE.ZIP gone\nEMPTY.ZIP empty\n", {{"EMPTY.ZIP", 0}});
  board.hit("GONE.ZIP", 0);
  board.hit("EMPTY.ZIP", 0);
  const long missing = flavour::kMissingFileSize;
  EXPECT_EQ(GetFileSize((directory / "GONE.ZIP").string()), missing);
  EXPECT_EQ(GetFileSize((directory / "EMPTY.ZIP").string()), 0);
  EXPECT_EQ(board.program_form(), block("UTIL", listed("GONE.ZIP", missing), "gone\n") +
                                      block("UTIL", listed("EMPTY.ZIP", 0), "empty\n"));
  if constexpr (flavour::kSixteenBit) {
    EXPECT_EQ(listed("GONE.ZIP", missing), offline("GONE.ZIP"));
  } else {
    EXPECT_EQ(listed("GONE.ZIP", missing), sized("GONE.ZIP", -1));
  }
  // Only the piece form knows offline.
  EXPECT_EQ(board.file_form(), block("UTIL", sized("GONE.ZIP", missing), "gone\n") +
                                   block("UTIL", sized("EMPTY.ZIP", 0), "empty\n"));
}

TEST(Listing, FilesAreFoundWhateverTheirCaseOnDisk) {
  Board board;
  const fs::path directory = board.area("Util", 0, "LHA255.EXE lha\nMIXED.ZIP mixed\n",
                                        {{"lha255.exe", 211}, {"Mixed.Zip", 5}});
  // Without its trailing separator the download path names no file at all.
  board.areas = AppendAreaRec(board.areas, "Bare", directory.string(),
                              (directory / "files.bbs").string(), 1);
  board.hit("LHA255.EXE", 0);
  board.hit("MIXED.ZIP", 0);
  board.hit("MIXED.ZIP", 1);
  EXPECT_EQ(board.program_form(),
            block("UTIL", sized("LHA255.EXE", 211), "lha\n") +
                block("UTIL", sized("MIXED.ZIP", 5), "mixed\n") +
                block("BARE", listed("MIXED.ZIP", flavour::kMissingFileSize), "mixed\n"));
}

// A run's listings share one cache: each files.bbs read once and each
// download directory listed once; what they list is what a listing of its
// own lists, whichever request first met a file or a missing one.
TEST(Listing, ListingsOfARunShareOneCache) {
  Board board;
  board.area("Util", 0, "GONE.ZIP gone\nLHA255.EXE lha\nFOO.ZIP foo\n",
             {{"lha255.exe", 211}, {"FOO.ZIP", 3}});
  board.hit("GONE.ZIP", 0);
  board.hit("FOO.ZIP", 0);
  board.hit("LHA255.EXE", 0);
  const std::string alone = board.program_form();

  ListingCache cache;
  for (int request = 0; request < 2; ++request) {
    const fs::path path = board.dir / ("request" + std::to_string(request) + ".txt");
    if constexpr (flavour::kListingInMemory) {
      Liste<std::string>* listing = nullptr;
      show_liste(board.hits, board.areas, listing, cache);
      std::string text;
      for (auto* node = FirstRec(listing); node; node = NextRec(node)) text += *node->data;
      FreeListe(listing);
      EXPECT_EQ(text, alone);
    } else {
      EXPECT_EQ(show_liste(board.hits, board.areas, path.string(), cache), 0);
      EXPECT_EQ(testing_support::read_file(path), alone);
    }
    // Read once: the later listing does not see the list change.
    testing_support::write_file(board.dir / "area0" / "files.bbs", "");
  }
  EXPECT_EQ(cache.descriptions.by_path.size(), 1u);
  EXPECT_EQ(cache.directories.size(), 1u);
}

TEST(Listing, FatalErrors) {
  Board board;
  const fs::path directory = board.area("Util", 0, "");
  fs::remove(directory / "files.bbs");
  board.hit("FOO.ZIP", 0);
  // An area whose list cannot be read is warned of and lists nothing; the
  // listing goes on.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(board.file_form(), "");
  testing::internal::GetCapturedStderr();
  EXPECT_NE(testing::internal::GetCapturedStdout().find(
                (directory / "files.bbs").string() + ": No such file or directory"),
            std::string::npos);
  EXPECT_TRUE(testing_support::mentions(testing_support::fatal_text([&] {
                                          show_liste(nullptr, nullptr,
                                                     (board.dir / "no" / "listing.txt").string());
                                        }),
                                        "show_liste: Could not open outputfile."));
  // A name that is taken, by a link to elsewhere or a file, is never opened.
  testing_support::write_file(board.dir / "target", "keep");
  fs::create_symlink(board.dir / "target", board.dir / "MSGT0001.tmp");
  EXPECT_TRUE(testing_support::mentions(testing_support::fatal_text([&] {
                                          show_liste(nullptr, nullptr,
                                                     (board.dir / "MSGT0001.tmp").string());
                                        }),
                                        "show_liste: Could not open outputfile."));
  EXPECT_EQ(testing_support::read_file(board.dir / "target"), "keep");
}

// A listing that cannot grow (a file-size limit, as a full disk) stops the
// run with the file's name and the system's reason, in both forms that
// write a file.
TEST(Listing, WriteFailingMidwayNamesTheFile) {
  Board board;
  std::string list;
  for (int i = 0; i < 40; ++i) list += "F" + std::to_string(i) + ".ZIP  a file of the board\n";
  board.area("Util", 0, list, {});
  for (int i = 0; i < 40; ++i) board.hit("F" + std::to_string(i) + ".ZIP", 0);
  const testing_support::ScopedCurrentDirectory inside(board.dir.path());
  const auto stop_past = [&](auto body) {
    return testing_support::stop_with_file_size_limit(500, body);
  };
  const std::string file = (board.dir / "listing.txt").string();
  const testing_support::StopSeen to_file =
      stop_past([&] { show_liste(board.hits, board.areas, file); });
  EXPECT_EQ(to_file.message, "show_liste: Could not write to outputfile.");
  EXPECT_EQ(to_file.cause, file + ": File too large");
  Listing listing;
  ListingCache cache;
  const testing_support::StopSeen spilled =
      stop_past([&] { show_liste(board.hits, board.areas, listing, cache, {.memory_bound = 0}); });
  EXPECT_EQ(spilled.message, "show_liste: Could not write to outputfile.");
  EXPECT_TRUE(testing_support::mentions(spilled.cause, "MSGT[0-9]+\\.[A-Za-z$]+: File too large$"))
      << spilled.cause;
}

// Paths of the real board are relative to its directory.
struct WorkingDirectory {
  explicit WorkingDirectory(const fs::path& directory) { fs::current_path(directory); }
  ~WorkingDirectory() { fs::current_path(saved); }
  fs::path saved = fs::current_path();
};

TEST(Listing, RealBoard) {
  Board board;
  testing_support::copy_fixture("maxreal", board.dir / "maxreal");
  WorkingDirectory inside(board.dir / "maxreal");
  board.areas = ReadMaxFileAreas("farea.dat");
  FileIndex index = ReadMaxfilesIDX("maxfiles.idx");
  std::string everything = "*";
  board.hits = WildcardSearch(nullptr, everything, index);

  const long missing = flavour::kMissingFileSize;
  const std::string expected =
      block("UTIL", sized("ABCDEFGH.ZIP", 322), "Name of exactly twelve characters\n") +
      block("UTIL", sized("ARJ250.EXE", 174),
            "ARJ 2.50 archiver\n             Indented line without a continuation mark\n") +
      block("NEWUP", listed("DISKTOOL.ZIP", 0), "Disk tools, newer version\n") +
      block("UTIL", sized("DISKTOOL.ZIP", 285), "Disk tools collection\n") +
      block("DOCS", sized("FAQ.TXT", 544), "Frequently asked questions\n") +
      block("DOCS", sized("FIDONET.DOC", 581),
            "FidoNet technical standards\n +  FTS-0001 and FTS-0004\n +  collected by the sysop\n") +
      block("GAMES.ARCADE", sized("INVADERS.ZIP", 470),
            "Space invaders (name written in lower case)\n") +
      block("UTIL", sized("LHA255.EXE", 211),
            "LHA 2.55 archiver (name written in lower case)\n"
            " | Japanese archiver by H. Yoshizaki\n | Supports -lh5- compression\n") +
      // LONGFILENAME: its list line goes on with ".ZIP", so no line describes it.
      block("DOCS", listed("MISSING.TXT", missing), "Listed here, but not on disk\n") +
      block("NEWUP", sized("NEWTOOL.ZIP", 655), "A brand new tool\n") +
      // "+ Needs a VGA card" begins with '+', not a blank: no continuation.
      block("GAMES.ARCADE", sized("PACMAN.ZIP", 396), "Pac-Man clone for DOS\n") +
      block("UTIL", sized("PKZ204G.EXE", 137), "PKZIP 2.04g archiver, self-extracting\n") +
      block("DOCS", sized("README.TXT", 618), "Read me for the documents area\n") +
      block("GAMES.ARCADE", sized("README.TXT", 507), "About the arcade area\n") +
      block("UTIL", sized("README.TXT", 248), "Read me first (utilities)\n") +
      block("GAMES.ARCADE", sized("TETRIS.ZIP", 433), "Falling blocks game\n");
  EXPECT_EQ(board.program_form(), expected);
}

}  // namespace
