// The village's ambient sound through the application: the default data's
// houses chime (sound 8, 600 Hz, 0.3 s) within 24 tiles, at the house, again
// 100 ticks after each start, and SDL's disk driver captures what reaches
// the sound card. A house merged into its block's model chimes through the
// batch, which keeps an entry of its sounds at its footprint's centre.
#include <gtest/gtest.h>
#include <unistd.h>
#include <algorithm>

#include <cstdlib>
#include <filesystem>

#include "app/client_session.h"
#include "app/world_loopback_fixture.h"
#include "audio/audio_system.h"
#include "audio/audio_test_support.h"
#include "audio/sound_asset.h"
#include "scene_draw/scene_node.h"
#include "world/scene/scenery_batch_entity.h"
#include "world/scene/scenery_chunk.h"
#include "world/scene/scenery_entity.h"

namespace kel {
namespace {

constexpr int32_t kChime = 8;
constexpr int32_t kHouse = 4;

class ScenerySoundApp : public test::WorldLoopback {
protected:
    void SetUp() override {
        if (const char* d = getenv("SDL_AUDIODRIVER")) savedDriver_ = d;
        capture_ = (std::filesystem::temp_directory_path() /
                    ("myr-scenery-sound-" + std::to_string(getpid()) + ".raw"))
                       .string();
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", capture_.c_str(), 1);
        test::WorldLoopback::SetUp();
    }
    void TearDown() override {
        test::WorldLoopback::TearDown();
        unsetenv("SDL_DISKAUDIOFILE");
        setenv("SDL_AUDIODRIVER", savedDriver_.c_str(), 1);
        std::filesystem::remove(capture_);
    }
    std::vector<SceneryObjectEntity*> Objects() const {
        std::vector<SceneryObjectEntity*> out;
        WorldScene* scene = Scene();
        MapSquare* s =
            scene ? scene->GetSquareCell(test::kMiddleSquare, test::kMiddleSquare).square.Get() : nullptr;
        if (s == nullptr) return out;
        for (auto& row : s->sceneryChunks)
            for (SceneryChunk* c : row)
                if (c != nullptr)
                    for (auto& e : c->sceneryObjects) out.push_back(e.Get());
        return out;
    }
    // What plays a house's sounds, and where: the house itself, or its
    // batch once it is merged.
    struct Source {
        SoundEmitter* emitter = nullptr;
        float x = 0.0f, z = 0.0f;
    };
    Source SourceOf(SceneryObjectEntity* house) const {
        if (!house->merged) {
            const float* at = house->node->GetWorldPosition();
            return {house, at[0], at[2]};
        }
        const float x = static_cast<float>(house->tileX * 512 + house->GetSizeX() * 256);
        const float z = static_cast<float>(house->tileZ * 512 + house->GetSizeZ() * 256);
        WorldScene* scene = Scene();
        MapSquare* s =
            scene ? scene->GetSquareCell(test::kMiddleSquare, test::kMiddleSquare).square.Get() : nullptr;
        if (s == nullptr) return {};
        for (auto& row : s->sceneryChunks)
            for (SceneryChunk* c : row)
                if (c != nullptr)
                    for (auto& batch : c->Batches())
                        for (const SceneryAmbientSound& a : batch->AmbientSounds())
                            if (a.position[0] == x && a.position[2] == z &&
                                a.soundIds == std::vector<uint32_t>{kChime})
                                return {batch.Get(), x, z};
        return {};
    }
    // The sound ids in an emitter's slots, with their sound types.
    static std::vector<std::pair<int32_t, int32_t>> Sounds(SoundEmitter* e) {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (SoundVoice* v : e->soundSlots)
            if (v != nullptr && v->asset) out.emplace_back(v->asset->Id(), v->soundType);
        return out;
    }

    std::string capture_;
    std::string savedDriver_ = "dummy";
};

TEST_F(ScenerySoundApp, TheMergedHousesChimeThroughTheirBatchAtTheHouse) {
    StartGameServer(SendDefaultRegion);
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_TRUE(app->sound.audioSystem && app->sound.audioSystem->Running()) << "the disk driver opens";
    const size_t from = audiotest::CapturedFrames(capture_);
    GraphicsSettings& g = *app->render.graphicsSettings;
    for (GraphicsSetting* v : {g.volumeMainEffects, g.volumeMainMusic, g.volumeLoginMusic,
                               g.volumeBackgroundEffects, g.volumeSpeech})
        v->value = 255;
    auto houses = [&] {
        std::vector<SceneryObjectEntity*> out;
        for (SceneryObjectEntity* e : Objects())
            if (e->sceneryObjectId == kHouse) out.push_back(e);
        return out;
    };
    // Every house has a source that keeps its chime, and a chime starts as
    // a random ambient sound at a house. Two houses of one batch take turns:
    // the batch starts no entry's sound while that sound plays.
    std::vector<Source> sources;
    SoundVoice* chiming = nullptr;
    ASSERT_TRUE(RunUntil([&] {
        const auto h = houses();
        if (h.size() != 2) return false;
        sources.clear();
        for (SceneryObjectEntity* e : h) {
            // Still objects merge with their block's others.
            if (!e->merged) return false;
            sources.push_back(SourceOf(e));
            if (sources.back().emitter == nullptr) return false;
        }
        for (const Source& source : sources)
            for (SoundVoice* v : source.emitter->soundSlots)
                if (v != nullptr && v->asset && v->asset->Id() == kChime &&
                    v->soundType == SceneryObjectEntity::kAmbientSoundType &&
                    v->state == SoundVoice::kStarted && v->mixerVoice != nullptr)
                    chiming = v;
        return chiming != nullptr;
    })) << LogText();
    // Nothing else in the village plays the chime.
    for (SceneryObjectEntity* e : Objects()) {
        if (e->sceneryObjectId == kHouse) continue;
        for (const auto& [id, type] : Sounds(e)) EXPECT_NE(id, kChime) << "object " << e->sceneryObjectId;
    }
    // It plays at its house, in hearing of the player.
    const AudioSystem& audio = *app->sound.audioSystem;
    bool atAHouse = false;
    for (const Source& source : sources) atAHouse |= chiming->x == source.x && chiming->z == source.z;
    EXPECT_TRUE(atAHouse) << "chime at " << chiming->x << "," << chiming->z;
    EXPECT_GT(chiming->attenuatedVolume, 0.5f)
        << "within the inner 24 tiles of the listener at " << audio.listenerX << "," << audio.listenerZ;
    // And the sound card hears it: a 600 Hz tone in the capture since the
    // log-in, with nothing at the default data's other tones.
    const size_t started = audiotest::CapturedFrames(capture_);
    ASSERT_TRUE(RunUntil([&] { return audiotest::CapturedFrames(capture_) > started + 22050; }));
    std::vector<float> left, right;
    audiotest::ReadCapture(capture_, left, right);
    double chime = 0, other = 0;
    for (size_t at = from; at + 2205 <= left.size(); at += 2205) {
        chime = std::max(chime, audiotest::ToneLevel(left, at, 2205, 600, 44100));
        for (double hz : {440.0, 1000.0})
            other = std::max(other, audiotest::ToneLevel(left, at, 2205, hz, 44100));
    }
    EXPECT_GT(chime, 0.05) << "the chime reaches the sound card";
    EXPECT_LT(other, 0.01) << "nothing else plays";
}

// The delay between chimes counts down in the session's client ticks: the
// 0.3 s chime usually ends well before its 100-tick delay and the next one
// waits for the delay. A loaded machine can hold the chime's decode and
// playing back past the delay; the next then follows its end at once.
TEST_F(ScenerySoundApp, AHouseChimesAgainOnceItsDelayHasCountedDown) {
    StartGameServer(SendDefaultRegion);
    ASSERT_NO_FATAL_FAILURE(LogIn());
    // One merged house's chime, told from the other's by where it plays.
    auto chimesAt = [this](SceneryObjectEntity* e) {
        const Source source = SourceOf(e);
        if (!e->merged || source.emitter == nullptr) return false;
        for (SoundVoice* v : source.emitter->soundSlots)
            if (v != nullptr && v->asset && v->asset->Id() == kChime && v->x == source.x && v->z == source.z)
                return true;
        return false;
    };
    SceneryObjectEntity* house = nullptr;
    ASSERT_TRUE(RunUntil([&] {
        for (SceneryObjectEntity* e : Objects())
            if (e->sceneryObjectId == kHouse && chimesAt(e)) house = e;
        return house != nullptr;
    })) << LogText();
    const uint32_t firstStart = app->interfaces.session->TickCount();
    ASSERT_TRUE(RunUntil([&] { return !chimesAt(house); })) << "the chime ends and its slot is handed back";
    const uint32_t ended = app->interfaces.session->TickCount();
    ASSERT_TRUE(RunUntil([&] { return chimesAt(house); })) << "no second chime: the delay never counted down";
    const uint32_t secondStart = app->interfaces.session->TickCount();
    EXPECT_GE(secondStart - firstStart, 98u) << "the next chime waits out the delay";
    // A slow frame runs up to 100 ticks together.
    EXPECT_LT(int64_t{secondStart} - std::max<int64_t>(ended, int64_t{firstStart} + 100), 150)
        << "the next chime comes once the delay is over and the last one has ended (ended "
        << ended - firstStart << " ticks after the start)";
}

}  // namespace
}  // namespace kel
