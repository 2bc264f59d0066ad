/*
 * Turns two server packets into fades on tagged scene objects. Each handler reads its fields in
 * wire order, converts the duration to ticks with FadeTicks, then looks up the tag and starts the
 * fade on every object found. Both share one copy of the services, and a tag that matches nothing
 * still completes the packet.
 */
#include "net/tagged_object_packets.h"

#include <cmath>
#include <memory>
#include <utility>

#include "net/wire_fields.h"

namespace kel {

using namespace wire;

// A part tick counts as a whole one: 50 ms over 20 ms ticks is 2.5 and gives 3, while 0 ms gives
// 0.
int32_t FadeTicks(int32_t durationMs) {
    const float ticks = static_cast<float>(durationMs) / static_cast<float>(kTickLengthMs);
    // Floats from 2^23 up are whole already.
    if (ticks >= 8388608.0f) return static_cast<int32_t>(ticks);
    return static_cast<int32_t>(std::ceil(ticks));
}

void InstallTaggedObjectPackets(ServerPacketTable& handlers, TaggedObjectPacketServices services) {
    const auto s = std::make_shared<TaggedObjectPacketServices>(std::move(services));
    auto found = [s](int32_t tag) {
        return s->findTagged ? s->findTagged(tag) : std::vector<SharedRef<TaggedSceneObject>>{};
    };
    handlers.Install(kTaggedObjectFactorFadeOpcode, [found](ByteBuffer& p, int32_t, IsaacCipher*) {
        const uint8_t raw = ReadU8Neg(p);
        // The byte counts hundredths, so 50 becomes 0.5; 255 is a special case meaning 1.0.
        const float target = raw == 255 ? 1.0f : static_cast<float>(raw) * 0.01f;
        const int32_t duration = ReadU16LowAdd(p);
        // Tags are signed 16-bit, so 0xFFFF on the wire is tag -1.
        const int32_t tag = static_cast<int16_t>(ReadU16LeLowAdd(p));
        const int32_t ticks = FadeTicks(duration);
        for (const SharedRef<TaggedSceneObject>& object : found(tag)) object->FadeFactor(target, ticks);
        return PacketResult::Done;
    });
    handlers.Install(kTaggedObjectValueFadeOpcode, [found](ByteBuffer& p, int32_t, IsaacCipher*) {
        const int32_t tag = static_cast<int16_t>(ReadU16LowAdd(p));
        const uint32_t value = ReadU32Inverse(p);
        const int32_t duration = ReadU16LowAdd(p);
        const int32_t ticks = FadeTicks(duration);
        for (const SharedRef<TaggedSceneObject>& object : found(tag))
            object->FadeValue(value, value == 0xFFFFFFFFu, ticks);
        return PacketResult::Done;
    });
}

}  // namespace kel
