// The request scan: walks the request conference, reads and marks each
// request, searches its subject's strings in the file index and answers it
// by netmail. After the scan the run driver packs the run's replies into
// one packet (PackRunReplies).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"
#include "filebase/arealist.h"
#include "liste/liste.h"
#include "msgapi/msgapi.h"

// The address of a MSGID control field "MSGID: zone:net/node.point serial"
// as the request's origin. Any single character ends a number, a point is
// read only after a '.', and parts that are missing are 0.
NetAddress msgid_address(std::string_view field);

// Whether a MSGID address names a system: zone, net and node all 0 (none of
// them could be read) names none: the scan does not answer such a request,
// and marks it with the received bit only, its stored origin as it was.
bool HasReadableAddress(const NetAddress& address);

// The address part of a MSGID control field: the word after the token, up
// to the next white space.
std::string_view MsgidAddressText(std::string_view field);

// Whether the MSGID's address part is a whole address
// (zone:net/node[.point][@domain], see ParseWholeAddress): only such a
// request is answered. A reply to a guess made of a serial ("5f000001") or of
// a gateway's word ("1234@gate.example") would go to a system that never
// asked.
bool HasWholeAddress(std::string_view field);

// Reads message `number` of the request conference, opened with `mode` (the
// scan passes msgapi::kReadWrite): header and control information, never the
// body, and nothing is written. A message with a MSGID control field is a
// request: its header comes back with the MSGID's address as its origin.
// Nothing comes back for a number without a message or a message without a
// MSGID, nor for a message the kit cannot read, which is named in the log at
// level 1. With `request_to` set, only messages addressed to that name (a to
// z in either case) are requests; nothing comes back for the others. A
// message that is there but cannot be read or closed stops the run, with
// texts that begin "ReadEchoMsg:", the request reader's name in the run's
// messages.
std::unique_ptr<msgapi::Header> ReadRequest(msgapi::Area& area, std::uint16_t mode,
                                            std::uint32_t number,
                                            const std::optional<std::string>& request_to = {});

// Reads message `number` as ReadRequest does and, when it is a request,
// writes the MSGID's address as its origin and the received bit to the
// stored message; other messages are not rewritten. The header comes back as
// ReadRequest gives it, with the attribute as it was before, so the caller
// can tell requests handled by an earlier run. The scan marks a request this
// way once its reply is safe on the disk.
std::unique_ptr<msgapi::Header> MarkRequest(msgapi::Area& area, std::uint16_t mode,
                                            std::uint32_t number,
                                            const std::optional<std::string>& request_to = {});

// Starts the message-base kit for the configured address and opens the
// request conference `name` in the configured format, as a run does. No area
// when it cannot be opened; `damage` then says what is wrong with a damaged
// one. The caller closes the area and the kit.
std::unique_ptr<msgapi::Area> OpenRequestConference(const std::string& name, const Config& config,
                                                    std::string& damage);

// True when the directory that holds the conference `name` is there: the
// run's lock and journal lie in it (config/stateplace.h).
bool ConferenceDirectoryExists(const std::string& name, const Config& config);

// Stops the run because the conference `name` is not there, naming the file
// that is missing and the system's reason.
[[noreturn]] void StopForMissingConference(const std::string& name, const Config& config);

// Answers every new request of the conference `scanarea`, each reply in a
// reply file of the temporary directory. With `answer_marked_again` the
// requests that an earlier run marked are answered again.
void ScanFidoMsgArea(const std::string& scanarea, Liste<AreaRec>* fareas, FileIndex& findex,
                     const Config& config, bool answer_marked_again = false);

// Builds the run's packet from the reply files (also when the scan answered
// nothing): under the run's next temporary name "KEST", dated now, from our
// address to our address, in the configured inbound directory.
void PackRunReplies(const Config& config);
