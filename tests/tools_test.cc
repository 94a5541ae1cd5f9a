// The companion tools as black boxes: boards laid out by mkboard and read
// back with our own readers, and ftndump's view of packets and bases.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "common/basewrite.h"
#include "common/pktread.h"
#include "filebase/maxcfg.h"
#include "msgapi/msgapi.h"
#include "platform/binary.h"
#include "support/blackbox.h"
#include "support/msgbases.h"

namespace {

using namespace testing_support;

using AreaSeen = std::tuple<std::string, std::string, std::string, int>;  // name, download, list, number
using EntrySeen = std::tuple<std::string, int, int>;                      // name, area, position

RunResult run_tool(std::string_view tool, const fs::path& working_directory,
                   std::vector<std::string> args) {
  return run_program(tool_path(tool), {.working_directory = working_directory, .args = std::move(args)});
}

std::vector<AreaSeen> areas_of(const fs::path& farea) {
  Liste<AreaRec>* list = ReadMaxFileAreas(farea.string());
  std::vector<AreaSeen> areas;
  for (auto* node = FirstRec(list); node; node = NextRec(node)) {
    areas.emplace_back(node->data->name, node->data->download, node->data->filesbbs,
                       node->data->areanumber);
  }
  FreeListe(list);
  return areas;
}

std::vector<EntrySeen> index_of(const fs::path& maxfiles) {
  const FileIndex index = ReadMaxfilesIDX(maxfiles.string());
  std::vector<EntrySeen> entries;
  for (const FidxRec& entry : index.entries) {
    entries.emplace_back(entry.name, entry.areanumber, entry.second);
  }
  return entries;
}

struct MessageSeen {
  msgapi::Header header;
  std::string control;  // without its terminator
};

// Every message of a conference as the request reader's kit sees it, by
// number; a number without a message gives none.
std::vector<std::optional<MessageSeen>> conference_of(const std::string& name, std::uint16_t type) {
  msgapi::InitRecord init{.default_zone = 2};
  msgapi::open_api(init);
  auto area = msgapi::open_area(name, msgapi::kOpenExisting, type);
  std::vector<std::optional<MessageSeen>> messages;
  for (std::uint32_t n = 1; area && n <= area->highest; ++n) {
    auto message = msgapi::open_message(*area, 0, n);
    if (!message) {
      messages.emplace_back();
      continue;
    }
    std::vector<char> control(msgapi::control_length(*message));
    MessageSeen seen;
    msgapi::read_message(*message, seen.header, control);
    seen.control = std::string(control.begin(), std::find(control.begin(), control.end(), '\0'));
    msgapi::close_message(std::move(message));
    messages.push_back(seen);
  }
  if (area) msgapi::close_area(std::move(area));
  msgapi::close_api();
  return messages;
}

bool has_line(const std::string& output, const std::string& line) {
  return ("\n" + output).find("\n" + line + "\n") != std::string::npos;
}

fs::path sample_board_description() {
  return fs::path(KESTRA_SOURCE_DIR) / "examples/sampleboard/board.txt";
}

const char kDescription[] =
    "; a board with every kind of record\n"
    "maximus max\n"
    "filler z\n"
    "copy hello.tpl greeting.tpl\n"
    "directory inbound\n"
    "area Util\n"
    "download files/util/\n"
    "file PKZ204G.EXE 300 PKZIP archiver\n"
    "more  | continued\n"
    "more second; without a blank\n"
    "file lha255.exe 5\n"
    "raw -- a list comment --\n"
    "file GONE.ZIP missing Not here\n"
    "division GAMES\n"
    "area GAMES.ARCADE\n"
    "download files/arcade\n"
    "file README.TXT 0 Read me\n"
    "enddivision\n"
    "   ; areas flagged not indexed keep their files out of the index\n"
    "area DOCS\n"
    "download files/docs/\n"
    "filesbbs lists/docs.bbs\n"
    "attributes 0x0400\n"
    "file README.TXT 7 Docs read me\n"
    "conference squish msgbase/REQUESTS\n"
    "message\n"
    "from Joe User\n"
    "to All\n"
    "subject *.ZIP \"disk tools\"\n"
    "origin 2:246/10.3\n"
    "msgid 2:246/10 1a2b3c4d\n"
    "kludge PID: TestEd 1.0\n"
    "body Hello\n"
    "message\n"
    "from Alice\n"
    "subject    \n"
    "attribute 0x0004\n";

TEST(Mkboard, LaysOutTheDescribedBoard) {
  TempDir dir;
  write_file(dir / "src/board.txt", kDescription);
  write_file(dir / "src/hello.tpl", "Hello!\n");
  const RunResult run = run_tool("mkboard", dir.path(), {"src/board.txt", "board"});
  ASSERT_EQ(run.status, 0) << run.err;
  const fs::path board = dir / "board";

  // Division records count in the numbering; an explicit list is kept.
  EXPECT_EQ(areas_of(board / "max/farea.dat"),
            (std::vector<AreaSeen>{{"Util", "files/util/", "files/util/files.bbs", 0},
                                   {"GAMES.ARCADE", "files/arcade", "files/arcade/files.bbs", 2},
                                   {"DOCS", "files/docs/", "lists/docs.bbs", 4}}));
  EXPECT_EQ(index_of(board / "max/maxfiles.idx"),
            (std::vector<EntrySeen>{{"GONE.ZIP", 0, 2},
                                    {"LHA255.EXE", 0, 1},
                                    {"PKZ204G.EXE", 0, 0},
                                    {"README.TXT", 2, 0}}));
  EXPECT_EQ(read_file(board / "files/util/files.bbs"),
            "PKZ204G.EXE  PKZIP archiver\n"
            " | continued\n"
            " second; without a blank\n"
            "lha255.exe   \n"
            "-- a list comment --\n"
            "GONE.ZIP     Not here\n");
  EXPECT_EQ(read_file(board / "lists/docs.bbs"), "README.TXT   Docs read me\n");

  EXPECT_EQ(read_file(board / "files/util/PKZ204G.EXE"), std::string(300, 'z'));
  EXPECT_EQ(fs::file_size(board / "files/util/LHA255.EXE"), 5u);
  EXPECT_EQ(fs::file_size(board / "files/arcade/README.TXT"), 0u);
  EXPECT_FALSE(fs::exists(board / "files/util/GONE.ZIP"));
  EXPECT_EQ(read_file(board / "greeting.tpl"), "Hello!\n");
  EXPECT_TRUE(fs::is_directory(board / "inbound"));

  const auto messages = conference_of((board / "msgbase/REQUESTS").string(), msgapi::kSquishBase);
  ASSERT_EQ(messages.size(), 2u);
  const msgapi::Header& first = messages[0]->header;
  EXPECT_EQ(first.from, "Joe User");
  EXPECT_EQ(first.subject, "*.ZIP \"disk tools\"");
  EXPECT_EQ(first.origin, (NetAddress{2, 246, 10, 3}));
  EXPECT_EQ(first.attribute & 0xFFFF, 0u);
  EXPECT_EQ(messages[0]->control, "\x01MSGID: 2:246/10 1a2b3c4d\x01PID: TestEd 1.0");
  // Values are kept to the byte: a subject of three blanks stays one.
  EXPECT_EQ(messages[1]->header.subject, "   ");
  EXPECT_EQ(messages[1]->header.attribute & 0xFFFF, 0x0004u);
  EXPECT_EQ(messages[1]->control, "");
}

TEST(Mkboard, KeepsMessageNumbersOfAMsgDirectory) {
  TempDir dir;
  write_file(dir / "board.txt",
             "conference msg requests\n"
             "message\nfrom First\nmsgid 2:246/10 1\nbody one\nbody\n"
             "message 4\nfrom Fourth\nmsgid 2:246/11 4\n");
  const RunResult run = run_tool("mkboard", dir.path(), {"board.txt", "out"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(fs::exists(dir / "out/requests/2.msg"));
  const std::string first = read_file(dir / "out/requests/1.msg");
  EXPECT_EQ(first.substr(190), std::string("\x01MSGID: 2:246/10 1\rone\r\r") + '\0');

  const auto messages = conference_of((dir / "out/requests").string(), msgapi::kMsgDirectory);
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_FALSE(messages[1] || messages[2]);
  EXPECT_EQ(messages[3]->header.from, "Fourth");
}

TEST(Mkboard, NamesTheLineOfAMistake) {
  const struct {
    const char* description;
    const char* message;
  } cases[] = {
      {"area A\nbogus 1\n", "board.txt:2: unknown keyword \"bogus\""},
      {"file A.ZIP 10 x\n", "board.txt:1: file belongs to an area"},
      {"area A\nfile A.ZIP lots\n", "board.txt:2: \"lots\" is not a number"},
      {"division D\nfile A.ZIP 1\n", "board.txt:2: a division record holds no files"},
      {"area A\nmore  | orphan\n", "board.txt:2: more continues a file line"},
      {"conference hudson base\n", "board.txt:1: conference type must be squish, msg or jam"},
      {"conference jam base\nmessage 3\n", "board.txt:2: a JAM base numbers its messages 1, 2, ... by itself"},
      {"conference squish b\nmessage 3\n", "board.txt:2: a Squish base numbers its messages"},
      {"conference msg m\nmessage 3\nmessage 2\n", "board.txt:3: message numbers must rise"},
      {"conference msg m\nmessage\norigin 2:246\n", "board.txt:3: \"2:246\" is not an address"},
      {"conference msg m\narea A\n", "board.txt:2: areas must come before the conference"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir / "board.txt", c.description);
    const RunResult run = run_tool("mkboard", dir.path(), {"board.txt", "out"});
    EXPECT_EQ(run.status, 1) << c.description;
    EXPECT_NE(run.err.find(std::string("mkboard: ") + c.message), std::string::npos)
        << c.description << run.err;
    EXPECT_FALSE(fs::exists(dir / "out")) << c.description;
  }
}

TEST(Mkboard, TakesKeywordsInAnyLetterCase) {
  TempDir dir;
  write_file(dir / "board.txt",
             "Maximus max\nAREA Util\nDownload files/util\nFILE A.ZIP Missing gone\n"
             "Conference MSG requests\nMessage\nFROM Joe\nMsgId 2:246/10 1\n");
  const RunResult run = run_tool("mkboard", dir.path(), {"board.txt", "out"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(areas_of(dir / "out/max/farea.dat"),
            (std::vector<AreaSeen>{{"Util", "files/util", "files/util/files.bbs", 0}}));
  EXPECT_EQ(read_file(dir / "out/files/util/files.bbs"), "A.ZIP        gone\n");
  const auto messages = conference_of((dir / "out/requests").string(), msgapi::kMsgDirectory);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]->header.from, "Joe");
}

TEST(Mkboard, SampleBoardIsReadyForARun) {
  TempDir dir;
  const RunResult run = run_tool("mkboard", dir.path(), {sample_board_description().string(), "board"});
  ASSERT_EQ(run.status, 0) << run.err;
  const fs::path board = dir / "board";
  EXPECT_EQ(areas_of(board / "max/farea.dat").size(), 3u);
  EXPECT_EQ(index_of(board / "max/maxfiles.idx").size(), 12u);
  EXPECT_EQ(conference_of((board / "msgbase/REQUESTS").string(), msgapi::kSquishBase).size(), 6u);
  for (const char* file : {"kestra.cfg", "replyhdr.tpl", "replyftr.tpl"}) {
    EXPECT_TRUE(fs::is_regular_file(board / file)) << file;
  }
  EXPECT_TRUE(fs::is_directory(board / "inbound"));
  EXPECT_TRUE(fs::is_directory(board / "temp"));

  const RunResult kestra = run_program(install_program(board), {.working_directory = board});
  EXPECT_EQ(kestra.status, 0) << kestra.out;
  EXPECT_NE(kestra.out.find("Reading max/maxfiles.idx"), std::string::npos) << kestra.out;
  // Two of the six requests find files: the one with patterns and a keyword,
  // and the point's; the others are keyword only, without MSGID, fruitless,
  // or marked by an earlier run.
  std::vector<fs::path> packets;
  for (const auto& entry : fs::directory_iterator(board / "inbound")) packets.push_back(entry.path());
  ASSERT_EQ(packets.size(), 1u);
  std::vector<std::string> answered;
  for (const auto& message : pktread::read_packet_file(packets.front()).messages) {
    answered.push_back(message.to_name);
  }
  std::sort(answered.begin(), answered.end());
  EXPECT_EQ(answered, (std::vector<std::string>{"Joe User", "Peter Point"}));
}

TEST(Mkboard, SyntheticBoardsAreWholeAndRepeatable) {
  TempDir dir;
  const std::vector<std::string> options = {"--synthetic", "--areas", "3", "--files", "100",
                                            "--requests", "20", "--seed", "7"};
  auto args = options;
  args.push_back("one");
  ASSERT_EQ(run_tool("mkboard", dir.path(), args).status, 0);
  args.back() = "two";
  ASSERT_EQ(run_tool("mkboard", dir.path(), args).status, 0);
  const fs::path board = dir / "one";

  // A division record around the areas, which are numbered from 1.
  const auto areas = areas_of(board / "max/farea.dat");
  ASSERT_EQ(areas.size(), 3u);
  EXPECT_EQ(areas[0], (AreaSeen{"AREA0001", "files/area0001/", "files/area0001/files.bbs", 1}));
  const auto entries = index_of(board / "max/maxfiles.idx");
  EXPECT_EQ(entries.size(), 100u);
  EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end()));
  // Only the first file of each area is on disk.
  std::size_t download_files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(board / "files")) {
    download_files += entry.is_regular_file() && entry.path().filename() != "files.bbs";
  }
  EXPECT_EQ(download_files, 3u);
  EXPECT_EQ(conference_of((board / "msgbase/REQUESTS").string(), msgapi::kSquishBase).size(), 20u);
  EXPECT_TRUE(fs::is_regular_file(board / "kestra.cfg"));

  EXPECT_EQ(difference_from(dir / "two", snapshot(board)), "");

  // With every download: the same board, every indexed file on disk.
  args.back() = "three";
  args.insert(args.end() - 1, "--every-download");
  ASSERT_EQ(run_tool("mkboard", dir.path(), args).status, 0);
  EXPECT_EQ(index_of(dir / "three/max/maxfiles.idx"), entries);
  EXPECT_EQ(read_file(dir / "three/files/area0002/files.bbs"),
            read_file(board / "files/area0002/files.bbs"));
  for (const auto& [name, area, position] : entries) {
    char directory[32];
    std::snprintf(directory, sizeof directory, "three/files/area%04u", static_cast<unsigned>(area));
    EXPECT_GT(fs::file_size(dir / directory / name), 0u) << name;
  }
}

// A JAM conference from a description and from --synthetic --jam: the kit
// reads what was described, ftndump shows it with its text, and a run
// answers and marks the synthetic one.
TEST(Mkboard, WritesAJamConferenceThatFtndumpShowsAndARunAnswers) {
  TempDir dir;
  write_file(dir / "board.txt",
             "conference jam msgbase/REQUESTS\n"
             "message\nfrom Joe User\nto Kestra\nsubject *.ZIP \"disk tools\"\n"
             "origin 2:246/10.3\nmsgid 2:246/10 1a2b3c4d\nkludge PID: TestEd 1.0\n"
             "kludge CHRS: LATIN-1 2\nbody Hello\nbody there\n"
             "message\nfrom Alice\nattribute 0x0005\n");
  ASSERT_EQ(run_tool("mkboard", dir.path(), {"board.txt", "out"}).status, 0);
  const fs::path base = dir / "out/msgbase/REQUESTS";
  for (const char* extension : {".jhr", ".jdt", ".jdx", ".jlr"}) {
    EXPECT_TRUE(fs::is_regular_file(base.string() + extension)) << extension;
  }
  EXPECT_EQ(fs::file_size(base.string() + ".jlr"), 0u);
  const auto messages = conference_of(base.string(), msgapi::kJamBase);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]->header.from, "Joe User");
  EXPECT_EQ(messages[0]->header.to, "Kestra");
  EXPECT_EQ(messages[0]->header.origin, (NetAddress{2, 246, 10, 3}));
  EXPECT_EQ(messages[0]->control,
            "\x01MSGID: 2:246/10 1a2b3c4d\x01PID: TestEd 1.0\x01" "CHRS: LATIN-1 2");
  EXPECT_EQ(messages[1]->header.attribute, 0x0005u);
  EXPECT_EQ(messages[1]->control, "");
  ASSERT_EQ(run_tool("mkboard", dir.path(), {"board.txt", "again"}).status, 0);
  EXPECT_EQ(difference_from(dir / "again/msgbase", snapshot(dir / "out/msgbase")), "");

  const Snapshot before = snapshot(dir / "out/msgbase");
  const RunResult all = run_tool("ftndump", dir.path(), {"out/msgbase/REQUESTS.jhr"});
  ASSERT_EQ(all.status, 0) << all.err;
  for (const char* line : {"JAM base out/msgbase/REQUESTS: highest message 2", "Message 1",
                           "  Subject:     *.ZIP \"disk tools\"", "    ^AMSGID: 2:246/10 1a2b3c4d",
                           "  Attribute:   0x0005 (Private Received)"}) {
    EXPECT_TRUE(has_line(all.out, line)) << line << "\n" << all.out;
  }
  const RunResult one = run_tool("ftndump", dir.path(), {"--text", "1", "--jam", "out/msgbase/REQUESTS"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_TRUE(has_line(one.out, "    Hello")) << one.out;
  EXPECT_TRUE(has_line(one.out, "    there")) << one.out;
  EXPECT_EQ(difference_from(dir / "out/msgbase", before), "") << "ftndump wrote";

  ASSERT_EQ(run_tool("mkboard", dir.path(),
                     {"--synthetic", "--areas", "2", "--files", "60", "--requests", "12", "--jam",
                      "synthetic"})
                .status,
            0);
  const fs::path board = dir / "synthetic";
  EXPECT_NE(read_file(board / "kestra.cfg").find("SCANAREA      msgbase/REQUESTS -J\n"),
            std::string::npos);
  EXPECT_EQ(conference_of((board / "msgbase/REQUESTS").string(), msgapi::kJamBase).size(), 12u);
  install_program(board);
  const RunResult run = run_program(board / program_under_test().filename(), {.working_directory = board});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::size_t marked = 0;
  for (const auto& message : conference_of((board / "msgbase/REQUESTS").string(), msgapi::kJamBase)) {
    marked += message && (message->header.attribute & 0x0004) != 0;
  }
  std::size_t with_msgid = 0;
  for (const auto& message : conference_of((board / "msgbase/REQUESTS").string(), msgapi::kJamBase)) {
    with_msgid += message && message->control.find("MSGID:") != std::string::npos;
  }
  EXPECT_EQ(marked, with_msgid);
  EXPECT_GT(marked, 0u);
}

// A packet of one message, built by hand: from 2:246/1 to 2:246/1, made on
// 5 March 1996 at 14:07:09.
binary::Bytes known_packet() {
  binary::Bytes packet;
  for (std::uint16_t word : {1, 1, 1996, 2, 5, 14, 7, 9, 9600, 2, 246, 246}) {
    binary::append_u16(packet, word);
  }
  binary::append_zeros(packet, 10);  // product, serial, password
  binary::append_u16(packet, 2);
  binary::append_u16(packet, 2);
  binary::append_zeros(packet, 20);
  for (std::uint16_t word : {2, 1, 10, 246, 246, 0x0101, 0}) binary::append_u16(packet, word);
  binary::append_text(packet, std::string_view(" 5 Mar 96  14:07:09\0", 20));
  binary::append_text(packet, std::string_view("Joe User\0Sam Sysop\0*.ZIP\0", 25));
  binary::append_text(packet, "\x01MSGID: 2:246/1 0000abcd\rHello\r\rCaf\x82\rno end");
  binary::append_zeros(packet, 3);  // the text's NUL and the end of the packet
  return packet;
}

TEST(Ftndump, PrintsAPacket) {
  TempDir dir;
  write_file(dir / "KEST0001.PKT", known_packet());
  const RunResult run = run_tool("ftndump", dir.path(), {"KEST0001.PKT"});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* line : {
           "  From:        2:246/1",
           "  Date:        1996-03-05 14:07:09 (month field 2)",
           "  Password:    (none)",
           "Message 1 at offset 58",
           "  From:        Sam Sysop (246/1)",
           "  To:          Joe User (246/10)",
           "  Subject:     *.ZIP",
           "  Date:         5 Mar 96  14:07:09",
           "  Attribute:   0x0101 (Private Local)",
           "    ^AMSGID: 2:246/1 0000abcd\n    Hello\n\n    Caf\\x82\n    no end\n"
           "    (no line end after the last line)",
           "End of packet at offset 161: 1 message",
       }) {
    EXPECT_TRUE(has_line(run.out, line)) << line << "\n" << run.out;
  }
}

TEST(Ftndump, ReportsDamagedInputCleanly) {
  const binary::Bytes packet = known_packet();
  const struct {
    const char* file;
    binary::Bytes bytes;
    int status;
    const char* message;
  } cases[] = {
      {"short.pkt", binary::Bytes(packet.begin(), packet.begin() + 10), 1,
       "short.pkt: packet header is short: 10 bytes"},
      {"cut.pkt", binary::Bytes(packet.begin(), packet.begin() + 120), 1,
       "cut.pkt: message text at offset 117 runs past the end of the packet"},
      {"open.pkt", binary::Bytes(packet.begin(), packet.end() - 2), 1,
       "without its closing zero bytes"},
      // A damaged base is damaged input like a damaged packet.
      {"REQUESTS.sqd", binary::Bytes(10, 0), 1,
       "REQUESTS: REQUESTS.sqd is shorter than its base header"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir / c.file, c.bytes);
    write_file(dir / "REQUESTS.sqi", "");
    const RunResult run = run_tool("ftndump", dir.path(), {c.file});
    EXPECT_EQ(run.status, c.status) << c.file;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.file << ": " << run.err;
  }
}

TEST(Ftndump, PrintsRealConferencesWithoutTouchingThem) {
  const struct {
    const char* fixture;
    std::vector<std::string> args;
    std::vector<const char*> lines;
  } cases[] = {
      {"realbases/squish/before",
       {"REQUESTS.sqd"},
       {"Squish base REQUESTS: highest message 12", "Message 1",
        "  Attribute:   0x00020000 (UidValid)", "  Subject:     *.ZIP FOO?.TXT",
        "  Control:\n    ^AMSGID: 2:246/10.3 1a2b3c4d\n    ^APID: TestEd 1.0\n    ^ATZUTC: 0100",
        "  Attribute:   0x00020004 (Received UidValid)", "  From:        Rita Received"}},
      {"realbases/msg/before",
       {"--zone", "2", "."},
       {"*.MSG directory .: highest message 13", "Message 3: none",
        "  Origin:      2:246/10.0", "  Attribute:   0x0000"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    copy_fixture(c.fixture, dir / "base");
    const Snapshot before = snapshot(dir / "base");
    const RunResult run = run_tool("ftndump", dir / "base", c.args);
    ASSERT_EQ(run.status, 0) << c.fixture << run.err;
    for (const char* line : c.lines) EXPECT_TRUE(has_line(run.out, line)) << line << "\n" << run.out;
    EXPECT_EQ(difference_from(dir / "base", before), "") << c.fixture;
  }
}

// --text N shows one message with its text: of a packet, a Squish base and
// a *.MSG directory, whose bodies are not shown otherwise.
TEST(Ftndump, ShowsOneMessageWithItsText) {
  TempDir dir;
  write_file(dir / "KEST0001.PKT", known_packet());
  basewrite::PlainMessage first{.from = "First", .control_lines = {"MSGID: 2:246/10 1"},
                                .body = "one\r"};
  basewrite::PlainMessage second{.from = "Second", .body = "line 1\rline 2\r"};
  basewrite::write_squish_base(dir / "REQ", {first, second});
  fs::create_directories(dir / "msg");
  basewrite::write_stored_message(dir / "msg", 1, first);
  basewrite::write_stored_message(dir / "msg", 2, second);

  const struct {
    std::vector<std::string> args;
    std::vector<const char*> lines;
    const char* absent;
  } cases[] = {
      {{"--text", "1", "KEST0001.PKT"},
       {"Message 1 at offset 58", "    Hello", "    Caf\\x82"},
       "Packet"},
      {{"--text", "2", "REQ.sqd"},
       {"Message 2", "  From:        Second", "  Text:", "    line 1", "    line 2"},
       "First"},
      {{"--text", "1", "msg"},
       {"Message 1", "  From:        First", "  Text:", "    ^AMSGID: 2:246/10 1", "    one"},
       "Second"},
  };
  for (const auto& c : cases) {
    const RunResult run = run_tool("ftndump", dir.path(), c.args);
    ASSERT_EQ(run.status, 0) << c.args.back() << run.err;
    for (const char* line : c.lines) EXPECT_TRUE(has_line(run.out, line)) << line << "\n" << run.out;
    EXPECT_EQ(run.out.find(c.absent), std::string::npos) << run.out;
  }
  for (const char* path : {"KEST0001.PKT", "REQ.sqd", "msg"}) {
    const RunResult run = run_tool("ftndump", dir.path(), {"--text", "3", path});
    EXPECT_EQ(run.status, 1) << path;
    EXPECT_NE(run.err.find("no message 3"), std::string::npos) << path << run.err;
  }
}

// A *.MSG header holds no zone: INTL gives it, and without INTL the MSGID
// names the origin's; --zone serves a message with neither.
TEST(Ftndump, TakesStoredMessageZonesFromControlLines) {
  TempDir dir;
  const basewrite::PlainMessage messages[] = {
      {.origin = {0, 246, 10, 0}, .control_lines = {"MSGID: 3:246/10 1"}},
      {.origin = {0, 246, 10, 0}, .control_lines = {"INTL 2:246/1 4:246/10", "MSGID: 3:246/10 2"}},
      {.origin = {0, 246, 10, 0}, .control_lines = {"MSGID: 246/10 3"}},
  };
  for (std::uint32_t n = 1; n <= 3; ++n) basewrite::write_stored_message(dir.path(), n, messages[n - 1]);
  const RunResult run = run_tool("ftndump", dir.path(), {"--zone", "5", "."});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::size_t second = run.out.find("Message 2");
  const std::size_t third = run.out.find("Message 3");
  ASSERT_TRUE(second != std::string::npos && third != std::string::npos) << run.out;
  EXPECT_TRUE(has_line(run.out.substr(0, second), "  Origin:      3:246/10.0")) << run.out;
  EXPECT_TRUE(has_line(run.out.substr(second, third - second), "  Origin:      4:246/10.0"))
      << run.out;
  EXPECT_TRUE(has_line(run.out.substr(third), "  Origin:      5:246/10.0")) << run.out;
}

}  // namespace
