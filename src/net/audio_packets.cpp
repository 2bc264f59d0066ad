// The audio packets' handlers over the audio system.
#include "net/audio_packets.h"

#include <memory>

#include "audio/audio_system.h"

namespace kel {

namespace {

// A uint16 whose low byte arrives + 128, high byte first.
int32_t ReadU16HighAdd(ByteBuffer& p) {
    const uint8_t hi = p.ReadU8();
    // The cast wraps the difference back into a byte: 0x85 gives 5, and 0x05 gives 0x85. The bytes
    // 0x01 0x85 therefore read as 0x0105, or 261.
    const uint8_t lo = static_cast<uint8_t>(p.ReadU8() - 128);
    return hi << 8 | lo;
}

// A uint16 whose low byte arrives + 128, low byte first.
int32_t ReadU16LowAdd(ByteBuffer& p) {
    const uint8_t lo = static_cast<uint8_t>(p.ReadU8() - 128);
    const uint8_t hi = p.ReadU8();
    return hi << 8 | lo;
}

// Bits 8-15, 0-7, 24-31, 16-23 in that order.
uint32_t ReadU32Mixed(ByteBuffer& p) {
    // Declarators are evaluated from left to right, so their order here is the order on the wire.
    // The bytes 02 01 04 03 give 0x04030201.
    const uint32_t b1 = p.ReadU8(), b0 = p.ReadU8(), b3 = p.ReadU8(), b2 = p.ReadU8();
    return b3 << 24 | b2 << 16 | b1 << 8 | b0;
}

int32_t IdOrNone(int32_t v) {
    return v == 0xFFFF ? -1 : v;
}

const float kOrigin[3] = {0.0f, 0.0f, 0.0f};

struct EffectFields {
    int32_t id, plays, lifetime, volume, rate, extra;
};

// Released at once unless it waits out a lifetime or is held.
void ReleaseUnlessWaiting(SoundVoice* v) {
    if (v->startDelay <= 0 && !v->hold) SoundVoice::Release(v);
}

// Callers read every field before coming here, so a missing audio system costs only the sound. A
// held voice is never released here, even with a lifetime of zero. One that is not held is
// released at once only when its lifetime is zero; otherwise the lifetime goes into startDelay.
void PlayEffect(AudioSystem* audio, const EffectFields& f, int32_t category, bool held) {
    if (audio == nullptr) return;
    SoundVoice* v = audio->PlaySound(audio, kEffectType, f.id, f.plays, f.volume, category, 4, 0, 0, kOrigin,
                                     -1, f.rate, false);
    if (v == nullptr) return;
    if (held) {
        v->startDelay = f.lifetime;
        v->hold = true;
        v->extra = f.extra;
    } else if (f.lifetime != 0) {
        v->startDelay = f.lifetime;
        v->hold = false;
    } else {
        ReleaseUnlessWaiting(v);
    }
}

// A new track takes over: cross-faded over a playing one, else at once.
void StartTrack(AudioSystem& audio, SoundVoice* v, int32_t track) {
    if (audio.musicId >= 0) {
        // StopMusic is not told which voice to stop, so it runs before musicId and musicVoice are
        // replaced below. The new voice starts at a third of its volume and rises to full.
        audio.StopMusic(false, 1.2f);
        v->fadeVolume = 0.333f;
        v->fadeFrom = 0.333f;
        v->fadeTo = 1.0f;
        v->fadeDuration = 1.5f;
        v->fadeTimeLeft = 1.5f;
        v->startDelay = 25;
        v->hold = false;
    } else {
        ReleaseUnlessWaiting(v);
    }
    audio.musicId = track;
    audio.musicVoice = v;
    // Comes after the assignment so that the pause reaches the new voice: a track that arrives
    // during a jingle does not play over it.
    if (audio.jingleActive) audio.PauseMusicVoice();
}

}  // namespace

void PlayMusicTrack(AudioSystem& audio, int32_t track, int32_t volume, int32_t category) {
    // Asking for the current track neither restarts it nor applies the new volume.
    if (track == audio.musicId) return;
    SoundVoice* v = audio.PlaySound(&audio, kMusicType, track, 0, volume, category, 4, 0, 0, kOrigin,
                                    -1, 256, true);
    if (v == nullptr) {
        audio.StopMusic(false, 1.2f);
        return;
    }
    StartTrack(audio, v, track);
}

void InstallAudioPackets(ServerPacketTable& handlers, AudioPacketServices services) {
    // The handlers share one copy of the services. The audio system is looked up again for every
    // packet, so it may be absent for one packet and there for the next.
    auto s = std::make_shared<AudioPacketServices>(std::move(services));
    auto audioOf = [s]() -> AudioSystem* { return s->audio ? s->audio() : nullptr; };

    handlers.Install(kPreloadSoundOpcode, [audioOf](ByteBuffer& p, int32_t, IsaacCipher*) {
        const int32_t id = ReadU16HighAdd(p);
        AudioSystem* audio = audioOf();
        if (id != 0xFFFF && audio && audio->Running()) audio->GetSound(id, true);
        return PacketResult::Done;
    });
    handlers.Install(kStartJingleOpcode, [audioOf](ByteBuffer& p, int32_t, IsaacCipher*) {
        const int32_t id = IdOrNone(ReadU16LowAdd(p));
        const int32_t volume = p.ReadU8();
        if (AudioSystem* audio = audioOf()) audio->PlayJingle(id, volume);
        return PacketResult::Done;
    });
    // Builds the handlers for four opcodes that share their first six bytes. The rate adds two
    // bytes and the held sound's extra value two more, so the payloads are 6, 8 or 10 bytes long.
    // The flags must match the opcode, or the fields are read from the wrong places.
    auto effect = [audioOf](int32_t category, bool held, bool withRate) {
        return [audioOf, category, held, withRate](ByteBuffer& p, int32_t, IsaacCipher*) {
            EffectFields f{};
            f.id = IdOrNone(p.ReadU16());
            f.plays = p.ReadU8();
            f.lifetime = p.ReadU16();
            f.volume = p.ReadU8();
            f.rate = withRate ? p.ReadU16() : 255;
            f.extra = held ? p.ReadU16() : 0;
            PlayEffect(audioOf(), f, category, held);
            return PacketResult::Done;
        };
    };
    handlers.Install(kPlayHeldSoundOpcode, effect(6, true, true));
    handlers.Install(kPlaySoundEffectOpcode, effect(6, false, true));
    handlers.Install(kPlaySoundEffect2Opcode, effect(6, false, true));
    handlers.Install(kPlayGroup8SoundOpcode, effect(8, false, false));
    handlers.Install(kFadeGroup8SoundsOpcode, [audioOf](ByteBuffer&, int32_t, IsaacCipher*) {
        if (AudioSystem* audio = audioOf()) audio->StopCategory(8);
        return PacketResult::Done;
    });
    handlers.Install(kPlayMusicOpcode, [audioOf](ByteBuffer& p, int32_t, IsaacCipher*) {
        const int32_t track = ReadU16HighAdd(p);
        // The volume arrives subtracted from 128 and wraps within a byte: 1 gives 127, 0 gives 128
        // and 200 gives 184.
        const int32_t volume = static_cast<uint8_t>(128 - p.ReadU8());
        AudioSystem* audio = audioOf();
        if (audio == nullptr) return PacketResult::Done;
        if (track == 0xFFFF) {
            audio->StopMusic(false, 1.2f);
            return PacketResult::Done;
        }
        PlayMusicTrack(*audio, track, volume);
        return PacketResult::Done;
    });
    handlers.Install(kPlayAreaMusicOpcode, [audioOf](ByteBuffer& p, int32_t, IsaacCipher*) {
        const uint32_t tile = ReadU32Mixed(p);
        const int32_t volume = p.ReadU8();
        const int32_t track = static_cast<int32_t>(p.ReadU32());
        const int32_t inner = static_cast<uint8_t>(p.ReadU8() - 128);
        // This radius arrives negated, unlike the one before it: a byte of 246 gives 10.
        const int32_t outer = static_cast<uint8_t>(-p.ReadU8());
        AudioSystem* audio = audioOf();
        if (audio == nullptr) return PacketResult::Done;
        float position[3] = {0.0f, 0.0f, 0.0f};
        int32_t level = -1;
        // The level sits above bit 28, x in bits 14 to 27 and z in the low 14 bits. 320867457 is
        // level 1, x 3200, z 3201, and x becomes 3200 * 512 = 1638400. All bits set means no tile,
        // which leaves the origin and level -1, as for music heard everywhere.
        if (tile != 0xFFFFFFFFu) {
            level = static_cast<int32_t>(tile >> 28);
            position[0] = static_cast<float>((tile >> 14 & 0x3FFF) * 512);
            position[2] = static_cast<float>((tile & 0x3FFF) * 512);
        }
        SoundVoice* v = audio->PlaySound(audio, kMusicType, track, 0, volume, 7, 2, inner * 512, outer * 512,
                                         position, level, 256, false);
        if (v != nullptr && track != audio->musicId) StartTrack(*audio, v, track);
        return PacketResult::Done;
    });
    handlers.Install(kMusicStopOpcode, [audioOf](ByteBuffer&, int32_t, IsaacCipher*) {
        if (AudioSystem* audio = audioOf()) audio->StopMusic(true, 1.2f);
        return PacketResult::Done;
    });
    handlers.Install(kAddSoundCategoryOpcode, [audioOf](ByteBuffer& p, int32_t, IsaacCipher*) {
        const int32_t id = p.ReadU16();
        const int32_t parent = p.ReadU16();
        // A fraction of 65536: 32768 is 0.5, and the highest value stays just under 1.
        const float volume = static_cast<float>(p.ReadU16()) / 65536.0f;
        AudioSystem* audio = audioOf();
        // The master bus is not the server's to add; an id past the table is refused.
        if (audio && audio->Mixer() && id > 0 && id <= kMaxSoundCategoryId && parent <= kMaxSoundCategoryId)
            audio->Mixer()->AddCategory(id, parent, volume);
        return PacketResult::Done;
    });
    // Serves both tile sound packets. The plain form is six bytes; the zone form adds a rate and a
    // category byte, where 1 picks category 8 and anything else 6.
    auto tileSound = [s, audioOf](bool zoneKind) {
        return [s, audioOf, zoneKind](ByteBuffer& p, int32_t, IsaacCipher*) {
            const uint8_t at = p.ReadU8();
            const int32_t id = p.ReadU16();
            const uint8_t packed = p.ReadU8();
            const int32_t lifetime = p.ReadU8();
            const int32_t volume = p.ReadU8();
            int32_t rate = 256;
            int32_t category = 6;
            if (zoneKind) {
                rate = p.ReadU16();
                category = p.ReadU8() == 1 ? 8 : 6;
            }
            AudioSystem* audio = audioOf();
            int32_t baseX = 0, baseZ = 0, level = 0;
            if (audio == nullptr || !s->zoneBase || !s->zoneBase(baseX, baseZ, level))
                return PacketResult::Done;
            // Bits 4 to 6 are the x offset in the zone and bits 0 to 2 the z offset: 0x35 is three
            // tiles along x and five along z.
            const int32_t x = baseX + (at >> 4 & 7), z = baseZ + (at & 7);
            if (s->tileInWorld && !s->tileInWorld(x, z)) return PacketResult::Done;
            float height = 0.0f;
            // The height is set back to zero on failure, in case the callback wrote to it before
            // returning false.
            if (!s->groundHeight || !s->groundHeight(x * 512, z * 512, level, height)) height = 0.0f;
            const float position[3] = {static_cast<float>(x * 512), height, static_cast<float>(z * 512)};
            // One byte carries two values: 0x52 passes 2 from its low three bits and a range of 5
            // * 512 = 2560 from its high four.
            SoundVoice* v = audio->PlaySoundDelayed(kEffectType, id, packed & 7, volume, category, 0,
                                                    (packed >> 4) * 512, position, level, rate, lifetime);
            (void)v;
            return PacketResult::Done;
        };
    };
    handlers.Install(kTileSoundOpcode, tileSound(false));
    handlers.InstallZone(kZoneTileSoundOpcode, tileSound(true));
}

}  // namespace kel
