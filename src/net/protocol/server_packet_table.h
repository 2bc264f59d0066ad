// Server packet kinds and their handlers: 195 main kinds (opcodes 0 to 194)
// and 15 zone sub-packet kinds that travel inside the zone batch. The packet
// handler owner installs each handler once at start-up; a kind whose handler
// belongs to a later part of the client stays empty and its packets are read
// whole and dropped.
#pragma once

#include <cstdint>
#include <functional>

#include "core/crypto/isaac.h"
#include "core/diag/kel_exception.h"
#include "core/text/byte_buffer.h"

namespace kel {

struct ServerPacketKind {
    int32_t opcode;
    int32_t size;  // n >= 0 exactly n bytes; -1 a uint8 length precedes the payload; -2 a uint16 length
    const char* name;
};

struct ZonePacketKind {
    int32_t opcode;
    int32_t size;
    const char* name;
    int32_t sharedMain;  // the main kind whose handler it uses, -1 for its own
};

inline constexpr int32_t kServerPacketKindCount = 195;
inline constexpr int32_t kZonePacketKindCount = 15;
extern const ServerPacketKind kServerPacketKinds[kServerPacketKindCount];
extern const ZonePacketKind kZonePacketKinds[kZonePacketKindCount];

// The kind of an opcode, or null when no kind has it.
inline const ServerPacketKind* FindServerPacketKind(int32_t opcode) {
    return opcode >= 0 && opcode < kServerPacketKindCount ? &kServerPacketKinds[opcode] : nullptr;
}

// What a handler tells the step.
enum class PacketResult : int32_t {
    Done = 0,     // consumed; read on
    Retry = 1,    // something it needs is not loaded yet: hand me the same packet next tick
    Invalid = 3,  // malformed: dropped, read on
};

// A server packet whose fields do not fit its payload or name something out
// of range: the link is ended, for the stream can no longer be trusted.
class MalformedPacket : public KelException {
public:
    MalformedPacket(const char* file, int line, const char* text) : KelException(file, line, "%s", text) {}
};

// payload: exactly the packet's bytes, position 0 (a read past them throws);
// length: the payload length; cipher: the link's incoming cipher, may be null.
using ServerPacketHandler = std::function<PacketResult(ByteBuffer& payload, int32_t length, IsaacCipher* cipher)>;

// The handlers of one client. Main thread only.
class ServerPacketTable {
public:
    // Installs a handler into an empty main kind; installing twice is a fault.
    void Install(int32_t opcode, ServerPacketHandler handler);
    void InstallZone(int32_t zoneOpcode, ServerPacketHandler handler);
    // The zone kinds that share a main kind's handler take it now.
    void ShareZoneHandlers();

    const ServerPacketHandler* Handler(int32_t opcode) const {
        return opcode >= 0 && opcode < kServerPacketKindCount && main_[opcode] ? &main_[opcode] : nullptr;
    }
    const ServerPacketHandler* ZoneHandler(int32_t zoneOpcode) const {
        return zoneOpcode >= 0 && zoneOpcode < kZonePacketKindCount && zone_[zoneOpcode] ? &zone_[zoneOpcode]
                                                                                         : nullptr;
    }
    // Main kinds without a handler.
    int32_t CountUninstalled() const;

private:
    ServerPacketHandler main_[kServerPacketKindCount];
    ServerPacketHandler zone_[kZonePacketKindCount];
};

}  // namespace kel
