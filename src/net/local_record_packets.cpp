// Each handler reads all of its fields before it stores anything.
#include "net/local_record_packets.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "audio/audio_system.h"
#include "audio/voice_mixer.h"
#include "net/marker_packet.h"
#include "net/wire_fields.h"
#include "world/actors/camera/camera_system.h"
#include "world/actors/player_ref.h"

namespace kel {

using namespace wire;

namespace {

using Services = std::shared_ptr<LocalRecordPacketServices>;

// Looked up anew for each packet, as the player can be absent. The handlers read their bytes
// before asking, so the payload is consumed either way.
PlayerRef* Local(const Services& s) {
    return s->localPlayer ? s->localPlayer() : nullptr;
}

void Note(const Services& s) {
    if (s->noteServerChange) s->noteServerChange();
}

// The category's bus, or the default (master) bus when no category has the id.
void SetCategoryVolume(AudioSystem* audio, int32_t id, float volume) {
    // Any missing part on the way to the mixer drops the change; the volume is not kept for later.
    if (!audio || !audio->Mixer() || !audio->Mixer()->device || !audio->Mixer()->device->Mixer()) return;
    VoiceMixer& mixer = *audio->Mixer()->device->Mixer();
    SharedRef<MixBus> bus = mixer.Bus(id);
    if (!bus) bus = mixer.Bus(0);
    if (bus) bus->volume.store(volume);
}

}  // namespace

void InstallLocalRecordPackets(ServerPacketTable& handlers, LocalRecordPacketServices services) {
    // One copy of the services, shared by the lambdas below and alive as long as any of them is.
    const Services s = std::make_shared<LocalRecordPacketServices>(std::move(services));

    handlers.Install(kLocalPlayerChatStateOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        // The conversion below shifts the 24 bits to the top of the word, which puts their sign
        // bit in place, and the shift back down copies it: 0xFFFFFF becomes -1, 0x7FFFFF stays
        // 8388607.
        const uint32_t raw = ReadU24(p);
        const bool blocked = p.ReadU8() == 1;
        // Two's complement of 24 bits.
        const int32_t value = static_cast<int32_t>(raw << 8) >> 8;
        if (PlayerRef* local = Local(s)) {
            local->chatValue = value;
            local->freeChatBlocked = blocked;
        }
        return PacketResult::Done;
    });
    handlers.Install(kLocalPlayerValueAOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        const uint8_t value = ReadU8Sub(p);
        if (PlayerRef* local = Local(s)) local->byteValueA = value;
        return PacketResult::Done;
    });
    handlers.Install(kLocalPlayerValueBOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        const uint8_t value = ReadU8Add(p);
        if (PlayerRef* local = Local(s)) local->byteValueB = value;
        return PacketResult::Done;
    });
    handlers.Install(kLocalPlayerValueCOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        // The 16 bits are taken as signed, so 65535 turns into -1 before it is stored.
        const auto value = static_cast<int16_t>(ReadU16LowAdd(p));
        if (PlayerRef* local = Local(s)) local->markedEntity = value;
        return PacketResult::Done;
    });
    handlers.Install(kLocalPlayerValueDOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        const uint32_t value = p.ReadU32();
        if (PlayerRef* local = Local(s)) local->valueD = value;
        return PacketResult::Done;
    });
    handlers.Install(kCameraSystemValueOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        const uint8_t value = ReadU8Neg(p);
        if (s->camera) s->camera->serverValue = value;
        // Runs even when no camera is set, and after the value is in place.
        Note(s);
        return PacketResult::Done;
    });
    handlers.Install(kMinimapModeOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        const uint8_t b = p.ReadU8();
        // Bytes 0 to 2 set the mode with the flag true; 3 to 5 give the same modes with it false,
        // so 5 is mode 2 and false.
        if (s->minimap) s->minimap->mode = b % 3;
        if (s->minimapFlag) s->minimapFlag(b <= 2);
        return PacketResult::Done;
    });
    handlers.Install(kGameCameraModifierOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        // The wire order is not AddShake's parameter order: key comes second here and c third, yet
        // they are passed first and last. Separate statements also fix the order of the reads,
        // which the arguments of one call would not.
        const int32_t a = ReadU8Sub(p);
        const int32_t key = ReadU8Neg(p);
        const int32_t c = p.ReadU8();
        const int32_t d = p.ReadU8();
        const int32_t e = ReadU16LowAdd(p);
        if (s->camera) s->camera->gameCamera.AddShake(key, a, d, e, c);
        Note(s);
        return PacketResult::Done;
    });
    handlers.Install(kSoundCategoryVolumeOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        // Signed, so 65535 is category -1; an id without a bus falls back to bus 0.
        const int32_t id = static_cast<int16_t>(p.ReadU16());
        // A fraction of 65536: 32768 is half volume, and 65535 falls just short of 1.
        const float volume = std::min(static_cast<float>(p.ReadU16()) / 65536.0f, 1.0f);
        SetCategoryVolume(s->audio ? s->audio() : nullptr, id, volume);
        return PacketResult::Done;
    });
    handlers.Install(kStopSoundByIdOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        // Unsigned here, unlike the category id above: 65535 stays 65535.
        const int32_t id = p.ReadU16();
        if (AudioSystem* audio = s->audio ? s->audio() : nullptr) audio->StopSoundsById(id);
        return PacketResult::Done;
    });
    handlers.Install(kReleaseSoundByIdOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        const int32_t id = p.ReadU16();
        if (AudioSystem* audio = s->audio ? s->audio() : nullptr) audio->ReleaseSoundsById(id);
        return PacketResult::Done;
    });
}

}  // namespace kel
