#include "scan/areascan.h"

#include <array>
#include <cstdio>
#include <map>
#include <new>
#include <set>
#include <string_view>
#include <vector>

#include "filebase/display.h"
#include "filebase/keywords.h"
#include "filebase/maxscan.h"
#include "liste/liste.h"
#include "log/log.h"
#include "log/runcounts.h"
#include "mail/journal.h"
#include "mail/pktfunc.h"
#include "platform/ascii.h"
#include "platform/clock.h"
#include "platform/disk.h"
#include "platform/fatal.h"
#include "platform/flavour.h"
#include "platform/paths.h"
#include "platform/runlock.h"
#include "platform/tempname.h"
#include "scan/subject.h"
#include "msgapi/layout.h"

namespace {

constexpr std::string_view kMsgidToken = "MSGID:";

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads one number of the MSGID address. The character at `at` ended the
// previous number (or is the blank after the token) and counts as a blank;
// then white space is skipped and the decimal digits are read, keeping the
// low 16 bits of the value. Without digits the value is 0 and the position
// stays at `at`. Nothing beyond the end of the field is read.
std::size_t read_address_number(std::string_view field, std::size_t at, std::uint16_t& value) {
  value = 0;
  if (at >= field.size()) return at;
  std::size_t position = at + 1;
  while (position < field.size() && is_space(field[position])) ++position;
  const std::size_t first_digit = position;
  std::uint16_t number = 0;
  for (; position < field.size() && is_digit(field[position]); ++position) {
    number = static_cast<std::uint16_t>(number * 10 + (field[position] - '0'));
  }
  if (position == first_digit) return at;
  value = number;
  return position;
}

}  // namespace

NetAddress msgid_address(std::string_view field) {
  NetAddress address;
  std::size_t at = field.find(' ');
  if (at == std::string_view::npos) return address;
  at = read_address_number(field, at, address.zone);
  at = read_address_number(field, at, address.net);
  const std::size_t node_start = at;
  at = read_address_number(field, at, address.node);
  // Without node digits the position still stands on the character that
  // counted as a blank, so no point follows.
  if (at != node_start && at < field.size() && field[at] == '.') {
    read_address_number(field, at, address.point);
  }
  return address;
}

bool HasReadableAddress(const NetAddress& address) {
  return address.zone != 0 || address.net != 0 || address.node != 0;
}

std::string_view MsgidAddressText(std::string_view field) {
  std::size_t start = field.find(' ');
  if (start == std::string_view::npos) return {};
  while (start < field.size() && is_space(field[start])) ++start;
  std::size_t end = start;
  while (end < field.size() && !is_space(field[end])) ++end;
  return field.substr(start, end - start);
}

bool HasWholeAddress(std::string_view field) {
  return ParseWholeAddress(MsgidAddressText(field)).has_value();
}

namespace {

// A buffer of the reported length; none when it cannot be had, and then the
// message reads as one without control information.
std::vector<char> control_buffer(std::uint32_t length) {
  std::vector<char> buffer;
  if (length == msgapi::kControlLengthFailure) return buffer;
  try {
    buffer.resize(length);
  } catch (const std::bad_alloc&) {
    buffer.clear();
  }
  return buffer;
}

// The first of NAME + `lower` and NAME + `upper` that is there, else the
// first: the name a message of the base is stored under.
std::string stored_name(const std::string& name, std::string_view lower, std::string_view upper) {
  const std::string upper_path = name + std::string(upper);
  if (!platform::disk().may_access(name + std::string(lower), platform::Access::exists) &&
      platform::disk().may_access(upper_path, platform::Access::exists)) {
    return upper_path;
  }
  return name + std::string(lower);
}

// The file of the conference `name` that is missing, or that the run may
// not write when `for_writing`, as "PATH: reason"; message `number` of a
// *.MSG directory when one is given. Empty when each file is there and
// writable, and the kit must have failed otherwise.
std::string conference_cause(const std::string& name, std::uint16_t type, bool for_writing,
                             std::uint32_t number = 0) {
  std::vector<std::string> files;
  if (type == msgapi::kSquishBase) {
    files = {stored_name(name, ".sqd", ".SQD"), stored_name(name, ".sqi", ".SQI")};
  } else {
    files = {name};
    if (number != 0) {
      files.push_back(stored_name(platform::compose_path(name, std::to_string(number), ""), ".msg", ".MSG"));
    }
  }
  for (const std::string& path : files) {
    const bool directory = type != msgapi::kSquishBase && path == name;
    if (!platform::disk().may_access(path, platform::Access::exists) ||
        (for_writing && !platform::disk().may_access(path, directory ? platform::Access::exists
                                                                      : platform::Access::write))) {
      return path + ": " + system_reason(errno);
    }
  }
  return {};
}

// The file of the area on which the kit's last system call failed, and the
// system's reason; empty when the kit named none.
std::string kit_cause(const msgapi::Area& area) {
  if (area.failure.file.empty()) return {};
  return area.failure.file + ": " + system_reason(area.failure.error);
}

// A message-base error ends the run: the file and the system's reason when
// they are known, then the fixed texts, on the console, on standard error
// and in the log.
[[noreturn]] void stop(const char* console_text, const std::string& cause = {}) {
  if (cause.empty()) {
    std::fputs(console_text, stdout);
    throw FatalStop("Program aborted\n");
  }
  std::string_view text(console_text);
  if (text.ends_with('\n')) text.remove_suffix(1);
  printwarning(cause);
  printwarning(text);
  throw FatalStop("Program aborted\n");
}

// A message that cannot be written back: the file and the system's reason,
// then the fixed texts.
[[noreturn]] void stop_on_update(const msgapi::Area& area, std::uint32_t number) {
  std::string cause = kit_cause(area);
  if (cause.empty()) cause = conference_cause(area.name, area.type, true, number);
  stop("ReadEchoMsg: Could not update Message.\n", cause);
}

void close_or_stop(std::unique_ptr<msgapi::Message> message) {
  const msgapi::Area* area = message ? message->area : nullptr;
  if (msgapi::close_message(std::move(message)) != 0) {
    stop("ReadEchoMsg: Could not close Message.\n", area ? kit_cause(*area) : std::string());
  }
}

// A request as read from the conference: the open message, its header with
// the MSGID address as origin, its control information and the origin the
// message holds.
struct OpenRequest {
  std::unique_ptr<msgapi::Message> message;
  std::unique_ptr<msgapi::Header> header;
  std::vector<char> control;
  NetAddress stored_origin;
};

// Opens and reads message `number`; none, with the message closed again,
// when it is not a request (see ReadRequest).
std::optional<OpenRequest> open_request(msgapi::Area& area, std::uint16_t mode,
                                        std::uint32_t number,
                                        const std::optional<std::string>& request_to) {
  std::string damage;
  std::unique_ptr<msgapi::Message> message = msgapi::open_message(area, mode, number, &damage);
  if (!message) {
    // A message the kit cannot read stays as it is, and the scan goes on:
    // one damaged message must not hold up the requests after it.
    if (!damage.empty()) {
      printlog("Message " + std::to_string(number) + " of " + area.name + " cannot be read: " +
                   shown(damage) + ". Left as it is\n",
               1);
    }
    return std::nullopt;
  }
  std::unique_ptr<msgapi::Header> header(new (std::nothrow) msgapi::Header);
  if (!header) error_abort("ReadEchoMsg: Could not allocate Memory for struct.");

  std::vector<char> control = control_buffer(msgapi::control_length(*message));
  if (msgapi::read_message(*message, *header, control) != 0) {
    stop("ReadEchoMsg: Could not read Message.\n");
  }
  const std::optional<std::string> msgid = msgapi::find_control_field(control, kMsgidToken);
  if (!msgid || (request_to && !equals_ignoring_case(header->to, *request_to))) {
    close_or_stop(std::move(message));
    return std::nullopt;
  }
  const NetAddress stored_origin = header->origin;
  header->origin = msgid_address(*msgid);
  return OpenRequest{std::move(message), std::move(header), std::move(control), stored_origin};
}

}  // namespace

namespace {

// ReadRequest; `msgid`, when given, receives the request's MSGID line.
std::unique_ptr<msgapi::Header> read_request(msgapi::Area& area, std::uint16_t mode,
                                             std::uint32_t number,
                                             const std::optional<std::string>& request_to,
                                             std::string* msgid) {
  std::optional<OpenRequest> request = open_request(area, mode, number, request_to);
  if (!request) return nullptr;
  if (msgid) *msgid = msgapi::find_control_field(request->control, kMsgidToken).value_or("");
  close_or_stop(std::move(request->message));
  return std::move(request->header);
}

}  // namespace

std::unique_ptr<msgapi::Header> ReadRequest(msgapi::Area& area, std::uint16_t mode,
                                            std::uint32_t number,
                                            const std::optional<std::string>& request_to) {
  return read_request(area, mode, number, request_to, nullptr);
}

namespace {

// MarkRequest; with `msgid_as_origin` false the stored origin stays as it
// was and only the received bit is written.
std::unique_ptr<msgapi::Header> mark_request(msgapi::Area& area, std::uint16_t mode,
                                             std::uint32_t number,
                                             const std::optional<std::string>& request_to,
                                             bool msgid_as_origin) {
  std::optional<OpenRequest> request = open_request(area, mode, number, request_to);
  if (!request) return nullptr;
  // The stored message gets the received bit; the caller sees the attribute
  // as it was, so it can tell a request an earlier run handled.
  msgapi::Header& header = *request->header;
  const std::uint32_t attribute = header.attribute;
  const NetAddress msgid_origin = header.origin;
  header.attribute |= msgapi::layout::kAttrReceived;
  if (!msgid_as_origin) header.origin = request->stored_origin;
  if (msgapi::write_message(*request->message, header, request->control) != 0) {
    stop_on_update(area, number);
  }
  header.attribute = attribute;
  header.origin = msgid_origin;
  close_or_stop(std::move(request->message));
  return std::move(request->header);
}

}  // namespace

std::unique_ptr<msgapi::Header> MarkRequest(msgapi::Area& area, std::uint16_t mode,
                                            std::uint32_t number,
                                            const std::optional<std::string>& request_to) {
  return mark_request(area, mode, number, request_to, true);
}

namespace {

// Private and Local, the attribute of every reply.
constexpr std::uint16_t kReplyAttribute = 0x0101;

std::string text_or_empty(const std::optional<std::string>& text) { return text ? *text : std::string(); }

// The run's views of the index, each built at the first search that needs it.
struct SearchViews {
  std::optional<SearchIndex> patterns;
  std::optional<KeywordIndex> keywords;  // only when the sysop switched keywords on
};

// Runs every search string of one request into one hit collection, which
// keeps at most the configured number of hits and counts the rest.
HitCollector SearchRequest(const msgapi::Header& request, Liste<AreaRec>* fareas,
                           FileIndex& findex, const Config& config, SearchViews& views,
                           ListingCache& listing_cache) {
  HitCollector hits{.cap = config.maxhits, .known_areas = &KnownAreas(fareas, listing_cache)};
  // A string repeated within one subject is searched once: the repeat would
  // list the same files again and gives the requester nothing more (a
  // subject of 36 '*' listed the whole file base 36 times). Patterns are
  // compared as they are searched, without regard to case. Distinct strings
  // that find the same file still list it once each.
  std::set<std::pair<bool, std::string>> searched;
  for (SearchString& search : SplitSubject(request.subject)) {
    consolelog("SearchStr = " + shown(search.shown) + "\n");
    const std::string compared = search.keyword ? search.term : upper_cased(search.term);
    if (!searched.emplace(search.keyword, compared).second) continue;
    if (search.keyword) {
      printlog("Keywordsearch: " + shown(search.term) + "\n", 3);
      // Keywords find nothing unless the sysop switched them on.
      if (config.keywordsearch) {
        if (!views.keywords) {
          views.keywords = BuildKeywordIndex(findex, fareas, listing_cache.descriptions);
        }
        KeywordSearch(search.term, *views.keywords, hits);
      }
    } else {
      printlog("Wildcardsearch: " + shown(search.term) + "\n", 3);
      // The index is searched once per pattern; the view built at the first
      // search serves the rest of the run.
      if (!views.patterns) views.patterns = BuildSearchIndex(findex);
      WildcardSearch(search.term, *views.patterns, hits);
    }
  }
  return hits;
}

// Hits of index entries that name an area farea.dat lacks have nothing to
// list; the search left them out, and a request left without hits is not
// answered.
void LogHitsInMissingAreas(const HitCollector& hits) {
  const std::size_t left_out = hits.in_missing_areas;
  if (left_out == 0) return;
  printlog(left_out == 1 ? "1 hit in an area that does not exist left out\n"
                         : std::to_string(left_out) + " hits in areas that do not exist left out\n",
           3);
}


// The bytes of replies each requester's address got in this run, against
// the sysop's budget.
struct ReplyBudget {
  std::uint64_t limit = 0;  // 0: no limit
  std::map<std::array<std::uint16_t, 4>, std::uint64_t> spent = {};

  // Whether a reply of `bytes` to `requester` may go out in this run, and
  // if so counts it. The first reply to an address always goes: the hit cap
  // bounds it.
  bool take(const NetAddress& requester, std::uint64_t bytes) {
    std::uint64_t& so_far = spent[{requester.zone, requester.net, requester.node, requester.point}];
    if (limit != 0 && so_far != 0 && so_far + bytes > limit) return false;
    so_far += bytes;
    return true;
  }
};

// The request a reply answers, as the run's journal names it.
struct RequestId {
  std::uint32_t number = 0;
  std::string msgid;
};

// Answers the request; false when its reply would take its requester past
// the budget: nothing of it is kept, and the request waits for a later run.
bool AnswerRequest(const msgapi::Header& request, const RequestId& id, const HitCollector& hits,
                   Liste<AreaRec>* fareas, const Config& config, ListingCache& listing_cache,
                   ReplyBudget& budget) {
  const NetAddress& requester = request.origin;
  char line[512];
  std::snprintf(line, sizeof line, "Creating netreply to %s, %d:%d/%d.%d\n", shown(request.from).c_str(),
                requester.zone, requester.net, requester.node, requester.point);
  printlog(line, 2);

  // From our address in the requester's zone and net, where we have one.
  const ReplyHeader header{.ours = ReplyAddress(config, requester),
                           .requester = requester,
                           .from_name = text_or_empty(config.sysop),
                           .to_name = request.from,
                           .subject = request.subject,
                           .attribute = kReplyAttribute,
                           .origin_text = text_or_empty(config.originline)};
  // A reply too large for the sysop's message size goes out in parts, cut
  // where the listing's blocks begin. The search kept no more hits than the
  // cap; the listing counts those it found beyond.
  ReplySplit split;
  split.max_text = config.maxmsgsize;
  const ListingOptions options{.block_starts = split.max_text ? &split.block_starts : nullptr,
                               .more_found = hits.beyond_cap};
  // The listing is made before the reply's name, so that a listing that
  // spills to a file takes its temporary name first (MSGT0001, REPL0002).
  RunTiming& timing = run_counts().timing;
  const RunPhaseScope listing_phase(timing, RunPhase::listing);
  Listing listing;
  show_liste(hits.kept, fareas, listing, listing_cache, options);
  const auto next_reply_path = [&] {
    return platform::make_temp_name(text_or_empty(config.tempdir), "REPL", false);
  };
  if (SpoolJournalKept()) {
    // With the run's journal, the reply's netmails go into it, in order; the
    // reply file names are still counted off, so that the run's other
    // temporary names (and the packet's) stay as they were.
    const std::vector<std::string> parts = ComposeReply(std::move(listing), split, header);
    std::uint64_t bytes = 0;
    for (const std::string& part : parts) bytes += part.size();
    if (!budget.take(requester, bytes)) return false;
    if constexpr (flavour::kCountedTempNames) {
      for (std::size_t part = 0; part < parts.size(); ++part) next_reply_path();
    }
    const RunPhaseScope journal_phase(timing, RunPhase::journal);
    for (const std::string& part : parts) timing.journal_bytes += part.size();
    JournalReply(id.number, id.msgid, parts);
  } else if (split.max_text != 0) {
    split.next_reply_path = next_reply_path;
    CreateSplitReply(next_reply_path(), std::move(listing), split, header);
  } else {
    CreateReplyPaket(next_reply_path(), std::move(listing), header);
  }
  return true;
}

}  // namespace

std::unique_ptr<msgapi::Area> OpenRequestConference(const std::string& name, const Config& config,
                                                    std::string& damage) {
  msgapi::InitRecord init;
  init.default_zone = config.address.zone;
  msgapi::open_api(init);
  return msgapi::open_area(name, msgapi::kOpenExisting, static_cast<std::uint16_t>(config.areatype),
                           &damage);
}

namespace {

// What one scan of the conference carries from request to request.
struct Scan {
  msgapi::Area& area;
  Liste<AreaRec>* fareas;
  FileIndex& findex;
  const Config& config;
  bool answer_marked_again;
  // What the searches and listings learn about the file base serves the
  // whole run.
  SearchViews views = {};
  ListingCache listing_cache = {};
  // The requests answered in the journal's batch, marked once it is on the
  // device.
  std::vector<std::uint32_t> batch = {};
  // Messages whose replies an earlier run left in the journal and that the
  // scan could not read: their requests could not be marked.
  std::vector<std::uint32_t> unconfirmed = {};
  ReplyBudget budget = {.limit = config.replybudget};
};

// Marks a request whose reply is in the journal. One that cannot be opened
// again stops the run before the packet: the journal keeps the reply, and
// the next run sends it and marks the request instead of answering again.
void mark_answered(Scan& scan, std::uint32_t number) {
  if (!MarkRequest(scan.area, msgapi::kReadWrite, number, scan.config.requestto)) {
    stop_on_update(scan.area, number);
  }
}

// Commits the journal's batch, then marks its requests.
void commit_batch(Scan& scan) {
  {
    const RunPhaseScope journal_phase(run_counts().timing, RunPhase::journal);
    CommitJournalBatch();
  }
  for (const std::uint32_t answered : scan.batch) mark_answered(scan, answered);
  scan.batch.clear();
}

void scan_request(Scan& scan, std::uint32_t number) {
  msgapi::Area& area = scan.area;
  const Config& config = scan.config;
  RequestId id{.number = number, .msgid = {}};
  const std::unique_ptr<msgapi::Header> request =
      read_request(area, msgapi::kReadWrite, number, config.requestto, &id.msgid);
  if (!request) {
    if (CarriedOver(number)) scan.unconfirmed.push_back(number);
    return;
  }
  ++run_counts().requests_read;
  const bool marked = request->attribute & msgapi::layout::kAttrReceived;
  if (marked && !scan.answer_marked_again) return;
  ++run_counts().requests_new;
  if (AnsweredBefore(number, id.msgid)) {
    // An earlier run's reply to it waits in the journal for this run's
    // packet: it is marked, never answered again.
    if (marked) return;
    printlog("Message " + std::to_string(number) + " of " + area.name +
                 " was answered by an earlier run; marked\n",
             2);
    mark_answered(scan, number);
    return;
  }
  if (!HasReadableAddress(request->origin) || !HasWholeAddress(id.msgid)) {
    // A reply to 0:0/0 reaches nobody and sits in the sysop's outbound; one
    // to an address pieced together from a part of one reaches a stranger.
    printlog("Message " + std::to_string(number) + " of " + area.name +
                 (HasReadableAddress(request->origin)
                      ? ": MSGID address " + shown(MsgidAddressText(id.msgid)) +
                            " is not a whole address, not answered\n"
                      : std::string(": MSGID without an address, not answered\n")),
             2);
    mark_request(area, msgapi::kReadWrite, number, config.requestto, false);
    return;
  }
  const HitCollector found = [&] {
    const RunPhaseScope search_phase(run_counts().timing, RunPhase::search);
    return SearchRequest(*request, scan.fareas, scan.findex, config, scan.views, scan.listing_cache);
  }();
  const ScopedListe<FidxRec> hits{found.kept, false};
  LogHitsInMissingAreas(found);
  if (found.kept) {
    if (!AnswerRequest(*request, id, found, scan.fareas, config, scan.listing_cache, scan.budget)) {
      // Left unmarked, with no reply kept: a later run answers it.
      const NetAddress& from = request->origin;
      printlog("Message " + std::to_string(number) + " of " + area.name + ": a reply to " +
                   std::to_string(from.zone) + ":" + std::to_string(from.net) + "/" +
                   std::to_string(from.node) + "." + std::to_string(from.point) + " would pass " +
                   std::string(ConfigKeywordFor(Setting::replybudget).name) + " " +
                   std::to_string(config.replybudget) + " in this run; left for a later run\n",
               2);
      return;
    }
    ++run_counts().requests_answered;
  }
  // Marked only once the reply is safe on the device: a run that stops
  // before leaves the request for the next run to answer. Replies in the
  // journal are safe when their batch is committed.
  if (found.kept && SpoolJournalKept()) {
    scan.batch.push_back(number);
    if (JournalBatchFull()) commit_batch(scan);
  } else {
    MarkRequest(area, msgapi::kReadWrite, number, config.requestto);
  }
}

// The messages that exist, in rising order (the numbers of a *.MSG area's
// files, not every number up to the highest).
void scan_requests(Scan& scan) {
  try {
    for (auto number = msgapi::next_message_number(scan.area, 0); number;
         number = msgapi::next_message_number(scan.area, *number)) {
      platform::keep_run_lock();
      scan_request(scan, *number);
    }
    commit_batch(scan);
    // A reply packed while its request stays unmarked would be sent again
    // by the next run: the journal keeps it until the request can be read.
    if (!scan.unconfirmed.empty()) {
      error_abort("Message " + std::to_string(scan.unconfirmed.front()) + " of " + scan.area.name +
                  " was answered by an earlier run but cannot be read to be marked; its reply "
                  "stays in the journal. Program halted");
    }
  } catch (const FatalStop&) {
    // The replies written before the stop are kept: committed, they go into
    // the next run's packet, and that run marks their requests.
    try {
      CommitJournalBatch();
    } catch (const FatalStop&) {
    }
    throw;
  }
}

}  // namespace

bool ConferenceDirectoryExists(const std::string& name, const Config& config) {
  const std::string directory = config.areatype == msgapi::kMsgDirectory
                                    ? name
                                    : std::string(platform::directory_of(name));
  return directory.empty() || platform::disk().path_kind(directory) != platform::PathKind::missing;
}

void StopForMissingConference(const std::string& name, const Config& config) {
  // Which file is missing, and why, before the fixed text.
  throw FatalStop("Area " + name + " does not exist.\n",
                  conference_cause(name, static_cast<std::uint16_t>(config.areatype), false));
}

void ScanFidoMsgArea(const std::string& scanarea, Liste<AreaRec>* fareas, FileIndex& findex,
                     const Config& config, bool answer_marked_again) {
  std::string damage;
  std::unique_ptr<msgapi::Area> area = OpenRequestConference(scanarea, config, damage);
  if (!damage.empty()) {
    error_abort("Message base " + scanarea + " is damaged: " + damage + ". Program halted");
  }
  if (!area) {
    StopForMissingConference(scanarea, config);
  }
  Scan scan{.area = *area,
            .fareas = fareas,
            .findex = findex,
            .config = config,
            .answer_marked_again = answer_marked_again};
  scan_requests(scan);
  // The marks are on the device before the packet takes the replies out of
  // the journal: a mark lost to a power failure after that would have its
  // request answered again. One sync for the whole run's marks.
  if (msgapi::sync_area(*area) != 0) {
    error_abort_about(scanarea, "Could not put the marks of " + scanarea +
                                    " on the device. Program halted");
  }
  msgapi::close_area(std::move(area));
  msgapi::close_api();
}

void PackRunReplies(const Config& config) {
  const std::string packet_name = platform::make_temp_name(text_or_empty(config.tempdir), "KEST", true);
  if (packet_name.empty()) error_abort("PackMsgPakets: Could not open temporary file for writing.");
  // The packet is addressed from our own address to our own: our tosser
  // imports it and routes the replies as netmail.
  PackMsgPackets({.temp_name = packet_name,
                  .tempdir = text_or_empty(config.tempdir),
                  .inbound = text_or_empty(config.inbound),
                  .time = platform::local_time(),
                  .origin = config.address,
                  .destination = config.address});
}
