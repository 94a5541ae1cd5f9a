// Reply mail, in three parts that the run uses together:
//  - mail/reply.h, the reply writer: each answer becomes an FTS-0001 packed
//    message in a reply file of its own (CreateReplyPaket, CreateSplitReply);
//  - mail/packet.h, the packet builder: at the end of the run every reply
//    file is gathered into one Type-2 mail packet in the tosser's inbound
//    directory (PackMsgPackets);
//  - mail/msgidserial.h, the MSGID serials the replies carry, kept between
//    runs.
#pragma once

#include "mail/msgidserial.h"
#include "mail/packet.h"
#include "mail/reply.h"
