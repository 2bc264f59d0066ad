// Client packet objects and their spare buffers. Capacities come in five
// classes so that a released buffer fits the next packet of its class exactly.
#include "net/protocol/client_packet.h"

#include <cstring>
#include <utility>

#include "core/memory/shared_block.h"

namespace kel {

namespace {

constexpr uint32_t kMaxSpareBuffers = 50;

// Packets are made and released on the main thread; a test thread gets its own list.
struct SpareBuffers {
    ByteBuffer buffers[kMaxSpareBuffers];
    uint32_t count = 0;
};

SpareBuffers& Spares() {
    thread_local SpareBuffers spares;
    return spares;
}

ByteBuffer TakeBuffer(uint32_t capacity) {
    SpareBuffers& spares = Spares();
    for (uint32_t i = 0; i < spares.count; ++i) {
        if (spares.buffers[i].Length() != capacity) continue;
        ByteBuffer taken = std::move(spares.buffers[i]);
        // The others keep their order.
        for (uint32_t j = i + 1; j < spares.count; ++j) spares.buffers[j - 1] = std::move(spares.buffers[j]);
        --spares.count;
        taken.SetPosition(0);
        return taken;
    }
    ByteBuffer fresh(capacity);
    std::memset(fresh.Data(), 0, capacity);
    return fresh;
}

}  // namespace

uint32_t ClientPacketCapacity(int32_t sizeClass) {
    if (sizeClass == -1) return 260;
    if (sizeClass == -2) return 10000;
    if (sizeClass <= 18) return 20;
    if (sizeClass <= 98) return 98;
    return 260;
}

ClientPacket::ClientPacket(const ClientPacketKind& packetKind, int32_t sizeClass, IsaacCipher* cipher)
    : opcode(packetKind.opcode), size(sizeClass), buffer(TakeBuffer(ClientPacketCapacity(sizeClass))),
      kind(&packetKind) {
    uint32_t key = cipher ? cipher->Next() : 0;
    buffer.WriteU8(static_cast<uint8_t>(opcode + key));
}

ClientPacket::~ClientPacket() {
    SpareBuffers& spares = Spares();
    if (spares.count < kMaxSpareBuffers && buffer.Length() != 0) spares.buffers[spares.count++] = std::move(buffer);
}

SharedRef<ClientPacket> MakeClientPacket(const ClientPacketKind& kind, int32_t sizeClass, IsaacCipher* cipher) {
    return MakeShared<ClientPacket>(kind, sizeClass, cipher);
}

uint32_t SpareClientPacketBuffers() { return Spares().count; }

void DropSpareClientPacketBuffers() {
    SpareBuffers& spares = Spares();
    for (uint32_t i = 0; i < spares.count; ++i) spares.buffers[i] = ByteBuffer();
    spares.count = 0;
}

}  // namespace kel
