// The script commands' client packets on the game connection: the payload a
// command built, framed by its kind's size class and queued on the link
// that is connected (the game link, else the lobby link), or on the game
// link alone for the few commands that name it.
#pragma once

#include "script/instructions/script_command_host.h"

namespace kel {

class PacketHandlerOwner;

// Main thread only, like the links.
class ConnectionScriptPacketSink final : public ScriptPacketSink {
public:
    explicit ConnectionScriptPacketSink(PacketHandlerOwner* owner) : owner_(owner) {}
    void SetOwner(PacketHandlerOwner* owner) { owner_ = owner; }
    // False without a connected link; a payload that does not fit its kind
    // is dropped with a log line.
    bool Send(uint16_t opcode, const uint8_t* payload, size_t length) override;
    // The game link when it is connected; nothing while it is down.
    bool SendOnGameLink(uint16_t opcode, const uint8_t* payload, size_t length) override;

private:
    PacketHandlerOwner* owner_;
};

}  // namespace kel
