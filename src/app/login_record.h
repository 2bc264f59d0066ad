// What the last login told the client: the account facts and flags of the
// final reply (each final reply replaces them) and the display name a game
// login names. Other parts read the rights, the player index, flag40, the
// time offset and whether the client came back through a reconnection.
#pragma once

#include <cstdint>
#include <string>

#include "web/login_replies.h"

namespace kel {

// Main thread only.
struct ClientLoginRecord {
    LoginInfo info;
    LoginFlags flags;
    std::string displayName;  // UTF-8; empty before a game login
    // The client tick at which the last final reply was applied.
    uint32_t loginTick = 0;
    // False until the first final reply.
    bool received = false;
    // The server's game timer, in client ticks: 0 at every login, set by a
    // server packet and counted down by the client tick.
    int32_t gameTimerTicks = 0;

    // The reply's flag of the free-chat switch: its alternative-content
    // byte, which a lobby reply does not carry.
    bool ReplyFlag() const { return received && flags.alternativeContent; }
    // The free-chat flag the game reply gives beside the blocked one.
    bool FreeChatAllowed() const { return received && info.flag26; }
};

}  // namespace kel
