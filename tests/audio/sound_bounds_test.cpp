// Small sound files that ask for a lot: an ordinary header asking for more
// than the sound cache holds is refused before its buffer is made, a
// streamed sound larger than the cache is given up and the budget holds, and
// a long segment is decoded as it plays instead of into memory at once.
#include <gtest/gtest.h>

#include <cstdlib>

#include "audio/audio_device.h"
#include "audio/audio_system.h"
#include "audio/voice_mixer.h"
#include "audio/vorbis_worker.h"
#include "audio_test_support.h"
#include "core/allocator_watch.h"
#include "core/diag/kel_exception.h"
#include "core/threads/thread_registry.h"

namespace kel {
namespace {

using audiotest::MemorySoundSource;
using audiotest::RunUntil;

std::vector<uint8_t> OrdinaryHeader(uint32_t frames, uint32_t channels) {
    std::vector<uint8_t> h = {'K', 'E', 'L', 'A', 0, 0, 0, 0};
    for (uint32_t v : {frames, 44100u, channels, 0u})
        for (int shift = 24; shift >= 0; shift -= 8) h.push_back(static_cast<uint8_t>(v >> shift));
    return h;
}

TEST(SoundFileHeaderTest, AnOrdinarySoundAsksForNoMoreThanTheCacheHolds) {
    struct Case {
        uint32_t frames, channels;
        bool accepted;
    };
    // 41,943,040 bytes of 4-byte samples, over one or two channels.
    const Case cases[] = {{5242880, 2, true},   {5242881, 2, false},  {10485760, 1, true},
                          {10485761, 1, false}, {28800000, 2, false}, {1, 2, true}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = OrdinaryHeader(c.frames, c.channels);
        if (c.accepted) {
            const SoundFileHeader h = ReadSoundFileHeader(bytes.data(), bytes.size(), 9, false);
            EXPECT_EQ(h.frames, c.frames);
        } else {
            try {
                ReadSoundFileHeader(bytes.data(), bytes.size(), 9, false);
                ADD_FAILURE() << c.frames << " frames of " << c.channels << " channels were accepted";
            } catch (const KelException& e) {
                EXPECT_EQ(std::string(e.Message()),
                          "sound 9: frame count " + std::to_string(c.frames) +
                              " at offset 8 is out of bounds: " + std::to_string(c.channels) +
                              " channels of it pass the sound cache's 41943040 bytes");
            }
        }
    }
}

class SoundBoundsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* d = getenv("SDL_AUDIODRIVER")) savedDriver = d;
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::array<VolumeSource, 5> volumes;
        for (auto& v : volumes) v = [] { return 1.0f; };
        audio = std::make_unique<AudioSystem>(&source, &threads, volumes, AudioSystem::MusicFinished());
        ASSERT_TRUE(audio->Running());
    }
    void TearDown() override {
        audio.reset();
        threads.StopAllWorkers();
        setenv("SDL_AUDIODRIVER", savedDriver.c_str(), 1);
    }
    void Frame() {
        threads.ServiceMainThread();
        audio->Update(0.005f);
        audio->AgeSoundCache();
    }
    SoundVoice* Play(int32_t id, bool streamed) {
        const float origin[3] = {0, 0, 0};
        SoundVoice* v =
            audio->PlaySound(audio.get(), kEffectType, id, 1, 255, 6, 4, 0, 0, origin, -1, 256, streamed);
        SoundVoice::Release(v);
        return v;
    }

    ThreadRegistry threads;
    MemorySoundSource source;
    std::unique_ptr<AudioSystem> audio;
    std::string savedDriver = "dummy";
};

TEST_F(SoundBoundsTest, SixSmallFilesAskingForMinutesOfStereoAreRefusedWithoutTheirBuffers) {
    const gamedata::SoundSamples tone = audiotest::Tone(1000, 0.2);
    const gamedata::OggPages pages = gamedata::EncodeVorbis(tone);
    for (int32_t id = 30; id < 36; ++id) {
        std::vector<uint8_t> file = gamedata::OrdinarySoundFile(tone, pages);
        // The header asks for ten minutes of 48 kHz stereo.
        const std::vector<uint8_t> header = OrdinaryHeader(600 * 48000, 2);
        std::copy(header.begin() + 8, header.begin() + 20, file.begin() + 8);
        source.files[{kSoundArchive, static_cast<uint32_t>(id)}] = file;
    }
    test::AllocatorWatch watch(test::AllocatorWatch::kCreatorThread);
    watch.refuseAbove = kSoundCacheBytes;
    std::vector<SharedRef<SoundAsset>> assets;
    for (int32_t id = 30; id < 36; ++id) {
        SoundVoice* v = Play(id, false);
        ASSERT_NE(v, nullptr);
        assets.push_back(v->asset);
    }
    ASSERT_TRUE(RunUntil([this] { Frame(); }, [this] { return audio->ActiveCount() == 0; }));
    watch.Stop();
    for (const SharedRef<SoundAsset>& a : assets) EXPECT_EQ(a->Status(), SoundAsset::kBadData);
    EXPECT_EQ(watch.refusedLarge.load(), 0);
    EXPECT_EQ(audio->BudgetBytes(), kSoundCacheBytes);
    EXPECT_EQ(audio->Mixer()->device->BusyDecoderSlots(), 0);
}

TEST_F(SoundBoundsTest, AStreamedSoundLargerThanTheCacheIsGivenUpAndTheBudgetHolds) {
    constexpr int32_t kId = 40;
    // Noise fills a page after a page, a segment each.
    gamedata::SoundSamples noise = audiotest::Tone(440, 0);
    gamedata::AppendNoise(noise, 1.0, 0.3, 7);
    source.AddStreamed(kId, noise, 1);
    ASSERT_EQ(source.files.count({kStreamArchive, gamedata::SegmentGroup(kId, 2)}), 1u) << "three segments";
    // Its later segments are far larger than the first: three of them pass
    // the whole cache.
    for (uint32_t i = 1; i <= 2; ++i)
        source.files[{kStreamArchive, gamedata::SegmentGroup(kId, i)}].resize(21000000);
    SoundVoice* v = Play(kId, true);
    ASSERT_NE(v, nullptr);
    const SharedRef<SoundAsset> asset = v->asset;
    int64_t lowest = audio->BudgetBytes();
    ASSERT_TRUE(RunUntil(
        [&] {
            Frame();
            lowest = std::min(lowest, audio->BudgetBytes());
        },
        [&] { return audio->ActiveCount() == 0; }));
    EXPECT_EQ(asset->Status(), SoundAsset::kBadData);
    EXPECT_GE(lowest, 0);
    EXPECT_EQ(audio->CachedCount(), 0u);
    EXPECT_EQ(audio->BudgetBytes(), kSoundCacheBytes);
}

TEST_F(SoundBoundsTest, ALongSegmentIsDecodedAsItPlays) {
    constexpr int32_t kId = 41;
    gamedata::SoundSamples silence = audiotest::Tone(500, 0);
    gamedata::AppendSilence(silence, 120.0);
    // Two minutes of silence in one segment: a few kilobytes.
    source.AddStreamed(kId, silence, 100000);
    ASSERT_EQ(source.files.count({kStreamArchive, gamedata::SegmentGroup(kId, 1)}), 0u);
    SoundVoice* v = Play(kId, true);
    ASSERT_NE(v, nullptr);
    VoiceMixer& mixer = *audio->Mixer()->device->Mixer();
    size_t most = 0;
    bool started = false;
    RunUntil(
        [&] {
            Frame();
            for (MixerVoice& m : mixer.voices) {
                std::lock_guard<std::mutex> lock(m.chunkLock);
                most = std::max(most, m.chunkQueue.size());
            }
            started = started || v->state == SoundVoice::kStarted;
        },
        [] { return false; }, 1500);
    EXPECT_TRUE(started);
    EXPECT_GT(most, 0u) << "the stream was decoded";
    EXPECT_LE(most, static_cast<size_t>(VorbisWorker::kLookAhead)) << "chunks queued ahead of play";
    for (int i = 0; i < AudioDevice::kSlots; ++i)
        EXPECT_LE(audio->Mixer()->device->Slot(i)->Worker().ResultsOut(), VorbisWorker::kLookAhead);
}

// A streamed sound names as many segments as its first file's table holds:
// here one stream cut into 5,000 segment files, far past any count a header
// alone could be trusted with, loads whole and plays.
TEST_F(SoundBoundsTest, AStreamedSoundOfThousandsOfSegmentsLoadsWhole) {
    constexpr int32_t kId = 42;
    constexpr uint32_t kSegments = 5000;
    gamedata::SoundSamples noise = audiotest::Tone(440, 0);
    gamedata::AppendNoise(noise, 2.0, 0.3, 11);
    // Cut as the writer cuts, a page a segment; segment 0 keeps the headers
    // and its first pages, the rest of the stream is cut again into bytes.
    const auto parts = gamedata::StreamedSoundFiles(kId, gamedata::EncodeVorbis(noise), 1);
    const std::vector<uint8_t> head(parts[0].begin() + static_cast<std::ptrdiff_t>(24 + 8 * parts.size()),
                                    parts[0].end());
    std::vector<uint8_t> rest;
    for (size_t i = 1; i < parts.size(); ++i) rest.insert(rest.end(), parts[i].begin(), parts[i].end());
    ASSERT_GE(rest.size(), kSegments - 1) << "a byte or more a segment";
    std::vector<uint8_t> first = {'K', 'E', 'L', 'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    auto put = [&first](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) first.push_back(static_cast<uint8_t>(v >> shift));
    };
    put(kSegments);
    for (uint32_t i = 0; i < kSegments; ++i) {
        put(0);
        put(100000 + i);
    }
    first.insert(first.end(), head.begin(), head.end());
    const size_t piece = rest.size() / (kSegments - 1);
    for (uint32_t i = 1; i < kSegments; ++i) {
        const auto from = rest.begin() + static_cast<std::ptrdiff_t>((i - 1) * piece);
        const auto to = i + 1 == kSegments ? rest.end() : from + static_cast<std::ptrdiff_t>(piece);
        source.files[{kStreamArchive, 100000 + i}] = std::vector<uint8_t>(from, to);
    }
    source.files[{kStreamArchive, static_cast<uint32_t>(kId)}] = first;
    SoundVoice* v = Play(kId, true);
    ASSERT_NE(v, nullptr);
    const SharedRef<SoundAsset> asset = v->asset;
    bool started = false;
    ASSERT_TRUE(RunUntil(
        [&] {
            Frame();
            started = started || v->state == SoundVoice::kStarted;
        },
        [&] { return asset->Status() != SoundAsset::kLoading; }));
    ASSERT_EQ(asset->Status(), SoundAsset::kComplete);
    EXPECT_EQ(asset->SegmentCount(), static_cast<int32_t>(kSegments));
    EXPECT_EQ(asset->Data()->Count(), kSegments) << "a buffer a segment";
    RunUntil([&] { Frame(); }, [&] { return started = started || v->state == SoundVoice::kStarted; }, 200);
    EXPECT_TRUE(started);
}

}  // namespace
}  // namespace kel
