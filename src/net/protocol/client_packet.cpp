// Client packet objects and their spare buffers. Capacities come in five
// classes so that a released buffer fits the next packet of its class exactly.
#include "net/protocol/client_packet.h"

#include <cstring>
#include <utility>

#include "core/containers/spare_buffer_list.h"
#include "core/memory/shared_block.h"

namespace kel {

namespace {

// Builds outgoing packets and recycles their buffers. MakeClientPacket runs the constructor, which
// has ClientPacketCapacity turn the size class into a capacity, gets a buffer of it here, from the
// spares if possible, and writes the coded opcode as the first byte. The sender appends the rest,
// and the destructor hands the buffer back when the last reference to the packet goes.
ByteBuffer TakeBuffer(uint32_t capacity) {
    ByteBuffer taken;
    if (TakeSparePacketBuffer(capacity, taken)) return taken;
    ByteBuffer fresh(capacity);
    // Only a new buffer is cleared here; a spare is passed on as it was handed over, so senders
    // should count on nothing they did not write.
    std::memset(fresh.Data(), 0, capacity);
    return fresh;
}

}  // namespace

uint32_t ClientPacketCapacity(int32_t sizeClass) {
    // Room for the opcode, the length byte and the 255 payload bytes that byte can express, 257 in
    // all. Both negative classes must be tested before the comparisons below, which would give
    // them 20.
    if (sizeClass == -1) return 260;
    // After the opcode and the two length bytes, 9997 bytes remain for the payload, far fewer than
    // a uint16 length can express.
    if (sizeClass == -2) return 10000;
    // The largest fixed size in the kind table is 18, so its fixed kinds all end here; with the
    // opcode that one fills 19 of the 20 bytes.
    if (sizeClass <= 18) return 20;
    if (sizeClass <= 98) return 98;
    return 260;
}

ClientPacket::ClientPacket(const ClientPacketKind& packetKind, int32_t sizeClass, IsaacCipher* cipher)
    : opcode(packetKind.opcode), size(sizeClass), buffer(TakeBuffer(ClientPacketCapacity(sizeClass))),
      kind(&packetKind) {
    // Without a cipher the key is 0 and the opcode goes out plain. With one, each packet made uses
    // up a number even if it is never sent, which would put later opcodes out of step with the
    // receiver.
    uint32_t key = cipher ? cipher->Next() : 0;
    // The sum wraps at 256: opcode 103 with key 200 gives 303, sent as 47. The write position is
    // now 1, and QueuePacket later takes that position as the packet's length, so senders must
    // leave it at the end.
    buffer.WriteU8(static_cast<uint8_t>(opcode + key));
}

ClientPacket::~ClientPacket() {
    // The class cannot be copied, so each buffer is given back once.
    ReleasePacketBuffer(buffer);
}

// The packet keeps the address of kind, which must outlive it. The size class is separate from
// kind.size and alone decides the capacity; the overload taking a ClientOpcode passes kind.size.
SharedRef<ClientPacket> MakeClientPacket(const ClientPacketKind& kind, int32_t sizeClass, IsaacCipher* cipher) {
    return MakeShared<ClientPacket>(kind, sizeClass, cipher);
}

// The kinds in opcode order, as the protocol lists them.

const ClientPacketKind kClientPacketKinds[kClientPacketKindCount] = {
    {0, 15, "Unsent0"},
    {1, 2, "ScriptShort1"},
    {2, 3, "NpcOption5"},
    {3, -1, "ScriptString3"},
    {4, 3, "PlayerOption6"},
    {5, -1, "EventNotice5"},
    {6, 3, "PlayerOption9"},
    {7, -2, "NamedChatText"},
    {8, -1, "ScriptShortString8"},
    {9, -1, "InputEvent9"},
    {10, 4, "ScriptInt10"},
    {11, -1, "ScriptStringPair11"},
    {12, 9, "SceneryOption1"},
    {13, -1, "ScriptString13"},
    {14, 4, "StartupValue14"},
    {15, 9, "Unsent15"},
    {16, 7, "GroundItemOption5"},
    {17, -1, "ScriptRecord17"},
    {18, 4, "MapComponentAction"},
    {19, 1, "Unsent19"},
    {20, -2, "ScriptTextRecord20"},
    {21, 17, "UseSelectedOnScenery"},
    {22, 4, "InterfaceValue22"},
    {23, -1, "Unsent23"},
    {24, -1, "Unsent24"},
    {25, 7, "GroundItemOption2"},
    {26, 7, "GroundItemOption3"},
    {27, 9, "SceneryOption3"},
    {28, -2, "ScriptString28"},
    {29, 8, "ComponentOp4"},
    {30, 4, "Unsent30"},
    {31, 3, "NpcOption4"},
    {32, -1, "ScriptByteString32"},
    {33, 5, "WalkHere"},
    {34, -2, "ScriptStringPair34"},
    {35, -1, "ScriptString35"},
    {36, 3, "NpcOption6"},
    {37, 4, "InputEvent37"},
    {38, -2, "VariableSync"},
    {39, 9, "SceneryOption6"},
    {40, 1, "Unsent40"},
    {41, 11, "UseSelectedOnPlayer"},
    {42, -1, "ScriptStringPair42"},
    {43, 1, "Unsent43"},
    {44, 1, "ScriptByte44"},
    {45, 6, "EventNotice45"},
    {46, -2, "Unsent46"},
    {47, -1, "ScriptByteString47"},
    {48, 3, "PlayerOption8"},
    {49, 3, "PlayerOption5"},
    {50, 8, "ComponentOp8"},
    {51, 3, "NpcOption1"},
    {52, -1, "ScriptShortString52"},
    {53, 1, "Unsent53"},
    {54, 3, "PlayerOption7"},
    {55, 2, "Unsent55"},
    {56, 3, "NpcOption2"},
    {57, 0, "InterfaceNotice57"},
    {58, 16, "UseSelectedOnComponent"},
    {59, 12, "UseSelectedOnTile"},
    {60, -1, "ScriptByteString60"},
    {61, 9, "SceneryOption4"},
    {62, 3, "PlayerOption2"},
    {63, 8, "ComponentOp7"},
    {64, -2, "ScriptStringFlags64"},
    {65, -1, "ScriptString65"},
    {66, 8, "ComponentOp9"},
    {67, 8, "ComponentOp10"},
    {68, 8, "ComponentOp2"},
    {69, 0, "ScriptEmpty69"},
    {70, 8, "ComponentOp5"},
    {71, -2, "AccountServiceRequest"},
    {72, 7, "EventNotice72"},
    {73, -1, "ScriptStringByte73"},
    {74, 4, "TickValue74"},
    {75, -1, "ScriptStringPair75"},
    {76, 3, "PlayerOption3"},
    {77, 4, "ScriptInt77"},
    {78, 18, "MinimapWalk"},
    {79, 4, "SceneValue79"},
    {80, 0, "Unsent80"},
    {81, 7, "GroundItemOption1"},
    {82, 0, "ScriptEmpty82"},
    {83, 8, "ComponentOp6"},
    {84, -1, "ConsoleServerCommand"},
    {85, -1, "ScriptString85"},
    {86, 8, "ComponentOp3"},
    {87, -2, "InputEvent87"},
    {88, 3, "ScriptBytes88"},
    {89, 5, "ScriptShort89"},
    {90, 4, "Unsent90"},
    {91, 3, "PlayerOption10"},
    {92, -1, "ScriptByteString92"},
    {93, 1, "InputEvent93"},
    {94, -1, "ScriptShortString94"},
    {95, -1, "ChatText"},
    {96, 9, "SceneryOption2"},
    {97, -1, "EventNotice97"},
    {98, 6, "InterfaceValue98"},
    {99, 2, "ScriptShort99"},
    {100, 9, "ServerQueryReply"},
    {101, -1, "ScriptString101"},
    {102, 3, "PlayerOption4"},
    {103, 0, "KeepAlive"},
    {104, -1, "ComponentOpText"},
    {105, 7, "GroundItemOption6"},
    {106, 0, "ScriptEmpty106"},
    {107, 4, "WalkToTile"},
    {108, -2, "ScriptShortRecord108"},
    {109, -2, "Unsent109"},
    {110, -1, "ScriptString110"},
    {111, 8, "ComponentOp1"},
    {112, 18, "Unsent112"},
    {113, 11, "UseSelectedOnNpc"},
    {114, 15, "UseSelectedOnGroundItem"},
    {115, -1, "ScriptRecord115"},
    {116, 3, "NpcOption3"},
    {117, 3, "PlayerOption1"},
    {118, 1, "ScriptByte118"},
    {119, 9, "SceneryOption5"},
    {120, -2, "ScriptTextRecord120"},
    {121, 7, "GroundItemOption4"},
    {122, 16, "InterfaceValue122"},
    {123, 6, "DisplayInfo"},
};

}  // namespace kel
