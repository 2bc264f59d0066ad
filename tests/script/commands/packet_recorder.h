// The packets the commands send, recorded in place of a link: a command
// host whose sink keeps each payload while "connected" and refuses all
// while not, as the game link's sink does.
#pragma once

#include <cstdint>
#include <vector>

#include "../engine/command_fixture.h"

namespace kel::commands_test {

struct SentPacket {
    uint16_t opcode;
    std::vector<uint8_t> bytes;
    bool operator==(const SentPacket&) const = default;
};

struct RecordingSink final : ScriptPacketSink {
    bool Send(uint16_t opcode, const uint8_t* payload, size_t length) override {
        if (!connected) return false;
        sent.push_back({opcode, std::vector<uint8_t>(payload, payload + length)});
        return true;
    }
    bool connected = true;
    std::vector<SentPacket> sent;
};

// Made after the bench's own host, so the commands reach this one.
struct PacketWorld final : script_test::CommandWorld {
    ScriptPacketSink* Packets() override { return &sink; }
    RecordingSink sink;
};

}  // namespace kel::commands_test
