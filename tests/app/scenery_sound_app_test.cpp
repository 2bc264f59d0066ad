// The village's ambient sound through the application: the default data's
// houses chime (sound 8, 600 Hz) within 24 tiles, each house through its own
// emitter, and SDL's disk driver captures what reaches the sound card.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/world_loopback_fixture.h"
#include "audio/audio_system.h"
#include "audio/sound_asset.h"
#include "world/scene/scenery_chunk.h"
#include "world/scene/scenery_entity.h"

namespace kel {
namespace {

constexpr int32_t kChime = 8;
constexpr int32_t kHouse = 4;

// The level of `hz` in 2205 samples from `from`, by one Hann-windowed bin.
double ToneLevel(const std::vector<float>& s, size_t from, double hz) {
    double re = 0, im = 0, weight = 0;
    for (size_t i = 0; i < 2205 && from + i < s.size(); ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / 2205.0);
        const double a = 2.0 * M_PI * hz * static_cast<double>(i) / 44100.0;
        re += w * s[from + i] * std::cos(a);
        im += w * s[from + i] * std::sin(a);
        weight += w;
    }
    return weight > 0 ? 2.0 * std::sqrt(re * re + im * im) / weight : 0.0;
}

class ScenerySoundApp : public test::WorldLoopback {
protected:
    void SetUp() override {
        if (const char* d = getenv("SDL_AUDIODRIVER")) savedDriver_ = d;
        capture_ = (std::filesystem::temp_directory_path() / ("myr-scenery-sound-" + std::to_string(getpid()) + ".raw"))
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
        MapSquare* s = scene ? scene->GetSquareCell(test::kMiddleSquare, test::kMiddleSquare).square.Get() : nullptr;
        if (s == nullptr) return out;
        for (auto& row : s->sceneryChunks)
            for (SceneryChunk* c : row)
                if (c != nullptr)
                    for (auto& e : c->sceneryObjects) out.push_back(e.Get());
        return out;
    }
    // The sound ids in an object's emitter slots, with their sound types.
    static std::vector<std::pair<int32_t, int32_t>> Sounds(SceneryObjectEntity* e) {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (SoundVoice* v : e->soundSlots)
            if (v != nullptr && v->asset) out.emplace_back(v->asset->Id(), v->soundType);
        return out;
    }
    size_t Captured() const {
        std::error_code ec;
        const auto n = std::filesystem::file_size(capture_, ec);
        return ec ? 0 : static_cast<size_t>(n / 4);
    }
    std::vector<float> Left() const {
        std::ifstream in(capture_, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<float> left;
        for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
            int16_t l;
            std::memcpy(&l, &bytes[i], 2);
            left.push_back(l / 32768.0f);
        }
        return left;
    }

    std::string capture_;
    std::string savedDriver_ = "dummy";
};

TEST_F(ScenerySoundApp, TheHousesChimeThroughTheirOwnEmitters) {
    StartGameServer(SendDefaultRegion);
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_TRUE(app->sound.audioSystem && app->sound.audioSystem->Running()) << "the disk driver opens";
    GraphicsSettings& g = *app->render.graphicsSettings;
    for (GraphicsSetting* v : {g.volumeMainEffects, g.volumeMainMusic, g.volumeLoginMusic, g.volumeBackgroundEffects,
                               g.volumeSpeech})
        v->value = 255;
    const size_t before = Captured();
    auto houses = [&] {
        std::vector<SceneryObjectEntity*> out;
        for (SceneryObjectEntity* e : Objects())
            if (e->sceneryObjectId == kHouse) out.push_back(e);
        return out;
    };
    // Both houses start their chime as a random ambient sound of their own.
    ASSERT_TRUE(RunUntil([&] {
        const auto h = houses();
        if (h.size() != 2) return false;
        for (SceneryObjectEntity* e : h)
            if (Sounds(e) != std::vector<std::pair<int32_t, int32_t>>{{kChime, SceneryObjectEntity::kAmbientSoundType}})
                return false;
        return true;
    })) << LogText();
    for (SceneryObjectEntity* e : Objects()) {
        if (e->sceneryObjectId != kHouse) EXPECT_TRUE(Sounds(e).empty()) << "object " << e->sceneryObjectId;
    }
    // Heard for a second and a half: each chime of 0.3 s starts again once
    // the last has ended, as the houses' delays are 0.
    ASSERT_TRUE(RunUntil([&] { return Captured() > before + 66150; }));
    const std::vector<float> left = Left();
    double loudest = 0, other = 0;
    int heard = 0;
    for (size_t at = left.size() - 66150; at + 2205 <= left.size(); at += 2205) {
        const double level = ToneLevel(left, at, 600);
        loudest = std::max(loudest, level);
        heard += level > 0.02 ? 1 : 0;
        other = std::max(other, ToneLevel(left, at, 1000));
    }
    EXPECT_GT(loudest, 0.05) << "the chime reaches the sound card";
    EXPECT_GE(heard, 12) << "of 30 windows: one chime fills 6, so it came again";
    EXPECT_LT(other, 0.01) << "nothing else plays";
}

}  // namespace
}  // namespace kel
