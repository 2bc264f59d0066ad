// The audio packets, from bytes typed by hand, against a running audio
// system whose sound files never arrive: what each packet starts, with which
// fields, and what it refuses.
#include "net/audio_packets.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "audio/audio_system.h"
#include "core/threads/thread_registry.h"

namespace kel {
namespace {

// Answers each request with kNotYet, so no voice gets its data and the fields a packet set can be
// read before any mixing touches them.
class NeverArrives final : public SoundFileSource {
public:
    LoadStatus RequestFile(uint32_t, uint32_t, SharedRef<ByteBuffer>&) override { return LoadStatus::kNotYet; }
};

class AudioPacketsTest : public ::testing::Test {
protected:
    // The dummy driver has to be chosen before the audio system is built, so that SDL opens no
    // real device. Each of the five volume sources gives 0.375, the factor the category test
    // multiplies by.
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::array<VolumeSource, 5> volumes;
        for (auto& v : volumes) v = [] { return 0.375f; };
        audio = std::make_unique<AudioSystem>(&files, &threads, volumes, [this](int32_t id) { finished.push_back(id); });
        ASSERT_TRUE(audio->Running());
        // The handlers get a callback that looks the audio system up instead of a fixed pointer,
        // which lets another test hand them a null one.
        InstallAudioPackets(table, {[this] { return audio.get(); }, nullptr, nullptr, nullptr});
    }
    // The audio system goes first because it was given pointers to both the file source and the
    // thread registry. Stopping the workers before it is gone would take them away while it still
    // runs.
    void TearDown() override {
        audio.reset();
        threads.StopAllWorkers();
    }
    // Hands the bytes straight to the opcode's handler, with no connection involved. An empty
    // vector may have a null data pointer, so the copy is skipped for packets without a body such
    // as 190 and 114.
    PacketResult Send(int32_t opcode, std::vector<uint8_t> bytes) {
        ByteBuffer payload(bytes.size());
        if (!bytes.empty()) std::memcpy(payload.Data(), bytes.data(), bytes.size());
        return (*table.Handler(opcode))(payload, static_cast<int32_t>(bytes.size()), nullptr);
    }
    // The newest voice, taken from the end of the active list; null when nothing plays.
    SoundVoice* Last() { return audio->ActiveCount() ? audio->ActiveVoice(audio->ActiveCount() - 1) : nullptr; }

    ThreadRegistry threads;
    NeverArrives files;
    std::unique_ptr<AudioSystem> audio;
    ServerPacketTable table;
    // Ids the audio system reported through its callback, in the order they came.
    std::vector<int32_t> finished;
};

TEST_F(AudioPacketsTest, EffectsStartWithTheirFields) {
    struct Case {
        const char* what;
        int32_t opcode;
        std::vector<uint8_t> bytes;
        int32_t id, repeatCount, category, rate, delay;
        bool hold, released;
        float volume;
    };
    // In the first row 0x01, 0x02 is id 258, three plays become repeatCount 2, and 0x012C is rate
    // 300. In the second row 51 / 255 gives volume 0.2, and a rate of 0 is replaced by 256. Zero
    // plays also give repeatCount 0, not -1. The speech packet carries no rate and its voice gets
    // 255. A voice is released at once here when it has neither a delay nor a hold.
    const Case cases[] = {
        {"37 at once", 37, {0x01, 0x02, 3, 0, 0, 255, 0x01, 0x2C}, 0x102, 2, 6, 300, 0, false, true, 1.0f},
        {"37 with a lifetime", 37, {0, 9, 1, 0, 30, 51, 0, 0}, 9, 0, 6, 256, 30, false, false, 0.2f},
        {"182 as 37", 182, {0, 9, 0, 0, 0, 255, 1, 0}, 9, 0, 6, 256, 0, false, true, 1.0f},
        {"42 held", 42, {0, 7, 2, 0, 40, 255, 0, 0, 0x12, 0x34}, 7, 1, 6, 256, 40, true, false, 1.0f},
        {"143 speech", 143, {0, 8, 1, 0, 0, 255}, 8, 0, 8, 255, 0, false, true, 1.0f},
    };
    for (const Case& c : cases) {
        // The voices of earlier rows stay active because their files do not arrive, so each row is
        // checked against the count just before it.
        const int before = audio->ActiveCount();
        EXPECT_EQ(Send(c.opcode, c.bytes), PacketResult::Done) << c.what;
        ASSERT_EQ(audio->ActiveCount(), before + 1) << c.what;
        SoundVoice* v = Last();
        EXPECT_EQ(v->asset->Id(), c.id) << c.what;
        EXPECT_EQ(v->soundType, kEffectType) << c.what;
        EXPECT_EQ(v->repeatCount, c.repeatCount) << c.what;
        EXPECT_EQ(v->category, c.category) << c.what;
        EXPECT_EQ(v->rateFactor, c.rate) << c.what;
        EXPECT_EQ(v->startDelay, c.delay) << c.what;
        EXPECT_EQ(v->hold, c.hold) << c.what;
        EXPECT_EQ(v->startRequested, c.released) << c.what;
        EXPECT_NEAR(v->volume, c.volume, 1e-3) << c.what;
        EXPECT_EQ(v->positionMode, 4) << c.what;
    }
    EXPECT_EQ(Last()->extra, 0);
    // The rows start one voice each in order, so index 3 is the fourth row, the held sound, whose
    // last two bytes are 0x12, 0x34.
    EXPECT_EQ(audio->ActiveVoice(3)->extra, 0x1234) << "42 keeps its extra value";
}

TEST_F(AudioPacketsTest, MusicStartsOnceCrossFadesAndStops) {
    // Track 0x0105: high byte first, low byte + 128; volume as 128 - v.
    EXPECT_EQ(Send(17, {0x01, 0x05 + 128, 0x81}), PacketResult::Done);
    ASSERT_EQ(audio->musicId, 0x105);
    SoundVoice* first = audio->musicVoice;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->category, 7);
    EXPECT_NEAR(first->volume, 1.0f, 1e-3);
    EXPECT_TRUE(first->startRequested) << "no track was playing: at once";
    // The volume byte differs from the first packet (128 - 0 instead of 128 - 0x81), yet the track
    // id alone decides that there is nothing to do.
    Send(17, {0x01, 0x05 + 128, 0x00});
    EXPECT_EQ(audio->ActiveCount(), 1) << "the same track again changes nothing";
    Send(17, {0x00, 0x07 + 128, 0x81});
    SoundVoice* second = audio->musicVoice;
    ASSERT_NE(second, first);
    EXPECT_EQ(first->state, SoundVoice::kStopRequested) << "the old track, not yet mixing, stops";
    EXPECT_EQ(first->soundType, kNoType);
    // A track that replaces another waits 25 and starts at a third of its volume, then rises to
    // full over 1.5. The very first track got none of this and was released at once.
    EXPECT_EQ(second->startDelay, 25);
    EXPECT_NEAR(second->fadeVolume, 0.333f, 1e-3);
    EXPECT_NEAR(second->fadeTo, 1.0f, 1e-3);
    EXPECT_NEAR(second->fadeDuration, 1.5f, 1e-3);
    Send(190, {});
    EXPECT_EQ(audio->musicId, -1);
    // The list holds just 7: replacing track 0x105 by a cross-fade was not reported, while the
    // stop packet is.
    EXPECT_EQ(finished, std::vector<int32_t>{7}) << "MusicStop tells of the track";
    Send(17, {0x00, 0x07 + 128, 0x81});
    // The low byte 0xFF + 128 wraps to 0x7F. The - 256 does that by hand, because a constant over
    // 255 in a braced list of uint8_t is a narrowing error.
    Send(17, {0xFF, 0xFF + 128 - 256, 0x81});
    EXPECT_EQ(audio->musicId, -1) << "0xFFFF stops";
}

TEST_F(AudioPacketsTest, AreaMusicReadsItsTileAndRadii) {
    // One tile is 512 units, so the listener stands on the packet's own tile, (5120, 10240), at
    // level 1.
    audio->SetListener(10 * 512.0f, 20 * 512.0f, 1);
    // Tile: level 1, x 10, z 20 = 0x10028014; bytes b1 b0 b3 b2.
    const uint32_t tile = 1u << 28 | 10u << 14 | 20u;
    // Behind the tile come 200, the track id 9 and two radii in different codings: 0x80 stands for
    // 0, and 0xF6 is -10 as a signed byte and stands for 10. Ten tiles of 512 units give the outer
    // radius 5120.
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(tile >> 8), static_cast<uint8_t>(tile),
                                  static_cast<uint8_t>(tile >> 24), static_cast<uint8_t>(tile >> 16), 200,
                                  0, 0, 0, 9, 0x80, 0xF6};
    EXPECT_EQ(Send(127, bytes), PacketResult::Done);
    ASSERT_NE(audio->musicVoice, nullptr);
    SoundVoice* v = audio->musicVoice;
    EXPECT_EQ(audio->musicId, 9);
    EXPECT_EQ(v->innerRadius, 0.0f);
    EXPECT_EQ(v->outerRadius, 5120.0f);
    EXPECT_EQ(v->x, 5120.0f);
    EXPECT_EQ(v->z, 10240.0f);
    EXPECT_EQ(v->area, 1);
    EXPECT_EQ(v->positionMode, 2);
}

TEST_F(AudioPacketsTest, CategoriesAreAddedOnceAndOnlyInsideTheTable) {
    // Half of its parent's: bus 6 under the main effects (0.375).
    Send(123, {0, 40, 0, 6, 0x80, 0x00});
    // 0x8000 is one half, and the parent bus stands at 0.375, so category 40 ends at 0.1875.
    EXPECT_NEAR(audio->Mixer()->CategoryVolume(40), 0.5f * 0.375f, 1e-4);
    // Had the second packet replaced the first, 0x2000 would be one eighth and the volume about
    // 0.047.
    Send(123, {0, 40, 0, 6, 0x20, 0x00});
    EXPECT_NEAR(audio->Mixer()->CategoryVolume(40), 0.5f * 0.375f, 1e-4) << "an existing id is kept";
    Send(123, {0, 0, 0, 6, 0x20, 0x00});
    EXPECT_NEAR(audio->Mixer()->CategoryVolume(0), 1.0f, 1e-4) << "the master bus is not replaced";
    Send(123, {0xFF, 0xF0, 0, 6, 0x20, 0x00});
    EXPECT_EQ(audio->Mixer()->CategoryVolume(0xFFF0), 0.0f) << "past the table: refused";
}

TEST_F(AudioPacketsTest, JinglePreloadAndFade) {
    // The jingle id travels low byte first with 128 added to it, the reverse of the preload below.
    Send(55, {0x04 + 128, 0x00, 255});
    EXPECT_TRUE(audio->jingleActive);
    EXPECT_EQ(audio->jingleId, 4);
    Send(55, {0xFF + 128 - 256, 0xFF, 255});
    EXPECT_FALSE(audio->jingleActive) << "-1 stops the jingle";
    // Requests are counted from here, so whatever the jingles above asked for does not matter.
    const size_t pending = audio->PendingCount();
    Send(29, {0x00, 0x0B + 128});
    EXPECT_EQ(audio->PendingCount(), pending + 1) << "the streamed form is asked for";
    Send(29, {0xFF, 0xFF + 128 - 256});
    EXPECT_EQ(audio->PendingCount(), pending + 1) << "0xFFFF preloads nothing";
    Send(143, {0, 8, 1, 0, 0, 255});
    SoundVoice* speech = Last();
    Send(114, {});
    EXPECT_EQ(speech->state, SoundVoice::kStopRequested) << "without a mixer voice it stops at once";
}

// Opcode 37 takes eight bytes. With three the read throws, and because the voice is started after
// the fields are read, nothing is left playing.
TEST_F(AudioPacketsTest, AShortPacketIsReadPastNever) {
    ByteBuffer payload(3);
    EXPECT_THROW((*table.Handler(37))(payload, 3, nullptr), KelException);
    EXPECT_EQ(audio->ActiveCount(), 0);
}

// With no audio system the handler must still answer Done, so that the packet counts as handled
// and is not tried again.
TEST(AudioPacketsWithoutAudio, AreReadAndDropped) {
    ServerPacketTable table;
    InstallAudioPackets(table, {[] { return static_cast<AudioSystem*>(nullptr); }, nullptr, nullptr, nullptr});
    ByteBuffer payload(8);
    EXPECT_EQ((*table.Handler(37))(payload, 8, nullptr), PacketResult::Done);
}

}  // namespace
}  // namespace kel
