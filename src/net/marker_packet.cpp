// The marker packet: slot and kind in the first byte, then the fields of the
// kind at fixed offsets. The slot's objects go before anything else, so a
// packet that waits for the sprite set has already emptied its slot.
#include "net/marker_packet.h"

#include <memory>
#include <utility>

#include "core/diag/log_limiter.h"
#include "core/diag/logger.h"
#include "net/wire_fields.h"

namespace kel {

using namespace wire;

namespace {

// Where a tile marker points within its tile, by kind 2 to 6.
constexpr int32_t kAnchorX[] = {256, 0, 512, 256, 256};
constexpr int32_t kAnchorZ[] = {256, 256, 256, 0, 512};

}  // namespace

void InstallMarkerPacket(ServerPacketTable& handlers, MarkerPacketServices services) {
    const auto s = std::make_shared<MarkerPacketServices>(std::move(services));
    handlers.Install(kSetMarkerOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        const uint8_t first = p.ReadU8();
        const size_t slot = first >> 5;
        const int32_t kind = first & 0x1F;
        MarkerStore* store = s->markers;
        if (store && store->shown[slot]) {
            store->shown[slot] = false;
            ++store->generation;
        }
        if (s->removeMarker) s->removeMarker(static_cast<int32_t>(slot));
        if (kind == 0) return PacketResult::Done;
        const int32_t frames = s->markerFrames ? s->markerFrames() : 0;
        if (frames < 0) {
            Refusals().Log("Server packet 78: no marker sprite set is configured; marker dropped");
            SkipTo(p, p.Length());
            return PacketResult::Done;
        }
        if (frames == 0) return PacketResult::Retry;
        const int32_t frame = p.ReadU8();
        if (frame >= frames) {
            SkipTo(p, p.Length());
            return PacketResult::Done;
        }
        MarkerSlot record;
        record.slot = static_cast<int32_t>(slot);
        record.kind = kind;
        record.frame = frame;
        if (kind == 1 || kind == 10) {
            record.entityIndex = p.ReadU16();
            record.entityExtra = p.ReadU16();
            SkipTo(p, 10);
        } else if (kind >= 2 && kind <= 6) {
            record.kind = 2;
            record.level = p.ReadU8();
            const int32_t tileX = p.ReadU16();
            const int32_t tileZ = p.ReadU16();
            record.height = static_cast<float>(p.ReadU8() * 8);
            record.tileExtra = p.ReadU16();
            record.x = static_cast<float>(tileX * 512 + kAnchorX[kind - 2]);
            record.z = static_cast<float>(tileZ * 512 + kAnchorZ[kind - 2]);
        }
        record.value = static_cast<int32_t>(p.ReadU32());
        // The rest of the other kinds is not read; the step checks nothing past it.
        SkipTo(p, p.Length());
        if (store) {
            store->records[slot] = record;
            store->shown[slot] = true;
            ++store->generation;
        }
        if (s->requestMarker) s->requestMarker(record);
        return PacketResult::Done;
    });
}

}  // namespace kel
