#include "support/replyfile.h"

#include "liste/liste.h"
#include "platform/disk.h"
#include "platform/flavour.h"
#include "platform/tempname.h"

namespace testing_support {

std::string write_reply_file(const std::string& directory, const ReplyHeader& header,
                             const std::string& listing) {
  const std::string reply = platform::make_temp_name(directory, "REPL", false);
  if constexpr (flavour::kListingInMemory) {
    Liste<std::string>* lines = AppendRec(NewListe<std::string>(), 1, new std::string(listing));
    CreateReplyPaket(reply, lines, header);
    FreeListe(lines);
  } else {
    const std::string listing_file = platform::make_temp_name(directory, "MSGT", true);
    platform::File file =
        platform::open_file(listing_file, platform::OpenFor::creating_new, 0600);
    file.write(listing);
    file.close();
    CreateReplyPaket(reply, listing_file, header);
    platform::disk().remove(listing_file);
  }
  return reply;
}

}  // namespace testing_support
