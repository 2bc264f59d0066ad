// Client packets: the 124 kinds with their size classes, and the packet object a
// sender fills and queues on a link. The opcode byte is coded with the link's
// outgoing cipher when the packet is made, so packets of one link must be
// queued in the order they were made.
#pragma once

#include <cstdint>

#include "core/crypto/isaac.h"
#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"

namespace kel {

struct ClientPacketKind {
    int32_t opcode;
    int32_t size;  // n >= 0 exactly n bytes; -1 a uint8 length follows the opcode; -2 a uint16 length
    const char* name;
};

inline constexpr int32_t kClientPacketKindCount = 124;
extern const ClientPacketKind kClientPacketKinds[kClientPacketKindCount];

enum class ClientOpcode : int32_t {
    Unsent0 = 0,
    ScriptShort1 = 1,
    NpcOption5 = 2,
    ScriptString3 = 3,
    PlayerOption6 = 4,
    EventNotice5 = 5,
    PlayerOption9 = 6,
    NamedChatText = 7,
    ScriptShortString8 = 8,
    InputEvent9 = 9,
    ScriptInt10 = 10,
    ScriptStringPair11 = 11,
    SceneryOption1 = 12,
    ScriptString13 = 13,
    StartupValue14 = 14,
    Unsent15 = 15,
    GroundItemOption5 = 16,
    ScriptRecord17 = 17,
    MapComponentAction = 18,
    Unsent19 = 19,
    ScriptTextRecord20 = 20,
    UseSelectedOnScenery = 21,
    InterfaceValue22 = 22,
    Unsent23 = 23,
    Unsent24 = 24,
    GroundItemOption2 = 25,
    GroundItemOption3 = 26,
    SceneryOption3 = 27,
    ScriptString28 = 28,
    ComponentOp4 = 29,
    Unsent30 = 30,
    NpcOption4 = 31,
    ScriptByteString32 = 32,
    WalkHere = 33,
    ScriptStringPair34 = 34,
    ScriptString35 = 35,
    NpcOption6 = 36,
    InputEvent37 = 37,
    VariableSync = 38,
    SceneryOption6 = 39,
    Unsent40 = 40,
    UseSelectedOnPlayer = 41,
    ScriptStringPair42 = 42,
    Unsent43 = 43,
    ScriptByte44 = 44,
    EventNotice45 = 45,
    Unsent46 = 46,
    ScriptByteString47 = 47,
    PlayerOption8 = 48,
    PlayerOption5 = 49,
    ComponentOp8 = 50,
    NpcOption1 = 51,
    ScriptShortString52 = 52,
    Unsent53 = 53,
    PlayerOption7 = 54,
    Unsent55 = 55,
    NpcOption2 = 56,
    InterfaceNotice57 = 57,
    UseSelectedOnComponent = 58,
    UseSelectedOnTile = 59,
    ScriptByteString60 = 60,
    SceneryOption4 = 61,
    PlayerOption2 = 62,
    ComponentOp7 = 63,
    ScriptStringFlags64 = 64,
    ScriptString65 = 65,
    ComponentOp9 = 66,
    ComponentOp10 = 67,
    ComponentOp2 = 68,
    ScriptEmpty69 = 69,
    ComponentOp5 = 70,
    AccountServiceRequest = 71,
    EventNotice72 = 72,
    ScriptStringByte73 = 73,
    TickValue74 = 74,
    ScriptStringPair75 = 75,
    PlayerOption3 = 76,
    ScriptInt77 = 77,
    MinimapWalk = 78,
    SceneValue79 = 79,
    Unsent80 = 80,
    GroundItemOption1 = 81,
    ScriptEmpty82 = 82,
    ComponentOp6 = 83,
    ConsoleServerCommand = 84,
    ScriptString85 = 85,
    ComponentOp3 = 86,
    InputEvent87 = 87,
    ScriptBytes88 = 88,
    ScriptShort89 = 89,
    Unsent90 = 90,
    PlayerOption10 = 91,
    ScriptByteString92 = 92,
    InputEvent93 = 93,
    ScriptShortString94 = 94,
    ChatText = 95,
    SceneryOption2 = 96,
    EventNotice97 = 97,
    InterfaceValue98 = 98,
    ScriptShort99 = 99,
    ServerQueryReply = 100,
    ScriptString101 = 101,
    PlayerOption4 = 102,
    KeepAlive = 103,
    ComponentOpText = 104,
    GroundItemOption6 = 105,
    ScriptEmpty106 = 106,
    WalkToTile = 107,
    ScriptShortRecord108 = 108,
    Unsent109 = 109,
    ScriptString110 = 110,
    ComponentOp1 = 111,
    Unsent112 = 112,
    UseSelectedOnNpc = 113,
    UseSelectedOnGroundItem = 114,
    ScriptRecord115 = 115,
    NpcOption3 = 116,
    PlayerOption1 = 117,
    ScriptByte118 = 118,
    SceneryOption5 = 119,
    ScriptTextRecord120 = 120,
    GroundItemOption4 = 121,
    InterfaceValue122 = 122,
    DisplayInfo = 123,
};

inline const ClientPacketKind& GetClientPacketKind(ClientOpcode opcode) {
    return kClientPacketKinds[static_cast<int32_t>(opcode)];
}

// The buffer a packet of this size class gets: room for the opcode, a length
// field and the largest payload its senders write.
uint32_t ClientPacketCapacity(int32_t sizeClass);

// One packet on its way out. Main thread only.
class ClientPacket {
public:
    ClientPacket(const ClientPacketKind& kind, int32_t sizeClass, IsaacCipher* cipher);
    ~ClientPacket();
    ClientPacket(const ClientPacket&) = delete;
    ClientPacket& operator=(const ClientPacket&) = delete;

    int32_t opcode;
    int32_t size;
    ByteBuffer buffer;   // the coded opcode byte, then what the sender writes
    int32_t length = 0;  // bytes to send; set when the packet is queued
    const ClientPacketKind* kind;
};

// A packet of this kind with its opcode byte written, coded with cipher when
// one is given (plain before the login installs the ciphers).
SharedRef<ClientPacket> MakeClientPacket(const ClientPacketKind& kind, int32_t sizeClass, IsaacCipher* cipher);
inline SharedRef<ClientPacket> MakeClientPacket(ClientOpcode opcode, IsaacCipher* cipher) {
    const ClientPacketKind& kind = GetClientPacketKind(opcode);
    return MakeClientPacket(kind, kind.size, cipher);
}

}  // namespace kel
