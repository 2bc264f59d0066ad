// A point light of a map square as a scene entity: its record, the colour
// and intensity fades the server starts through its id (the light's tag),
// and the waveform that scales its colour each frame. The point-light index
// maps read the result. Main thread.
#pragma once

#include <cstdint>
#include <vector>

#include "core/memory/shared_ref.h"
#include "world/scene/scene_entity.h"
#include "world/scene/square_light.h"
#include "world/scene/tagged_scene_object.h"

namespace kel {

class DefinitionRegistry;
class FrameClock;

class LightEntity final : public SceneEntity, public TaggedSceneObject {
public:
    LightEntity(SceneNode* node, const SharedRef<WorldScene>& world, const SharedRef<SquareLight>& record,
                int32_t key, DefinitionRegistry* definitions);
    ~LightEntity() override;

    static int32_t LightId(const LightEntity& light) { return light.lightId; }

    // The server's fades: the factor is the intensity, the value the colour
    // (its own value the record's). They start at the light's last update,
    // on the clock its update runs on, and last as many ticks of 20 ms.
    int32_t Tag() const override { return lightId; }
    void FadeFactor(float target, int32_t ticks) override;
    void FadeValue(uint32_t target, bool toOwn, int32_t ticks) override;

    void Update(Renderer* renderer, uint32_t frameLow, uint32_t frameHigh, const Matrix4& world) override;
    // The frame's fades and waveform at `time` (frame-clock milliseconds).
    void UpdateAt(int32_t cycle, int32_t time);
    // The time Update passes: milliseconds since the frame clock started, so
    // a frame drawn at a fixed clock lights the same whatever the hour; the
    // steady clock's own count would also leave 32 bits after 24.8 days up.
    static int32_t ClockTime(const FrameClock& clock);
    // Where a fade begins on the light's clock: the frame clock's now, or the
    // light's last update when that is later.
    int32_t FadeStart() const;
    // The node's local box: a cube of the light's radius about its centre.
    void FitBoundsToRadius();

    // A client flag: every waveform holds its full value.
    static bool freezeWaves;

    uint32_t radius = 0;
    int32_t reach = 0;
    uint32_t baseColour = 0;
    uint32_t currentColour = 0;
    uint32_t targetColour = 0;
    uint32_t startColour = 0;
    int32_t colourEndTime = 0, lastColourTime = 0, colourStartTime = 0;
    float currentIntensity = 1.0f;
    float targetIntensity = 1.0f;
    float startIntensity = 1.0f;
    int32_t intensityEndTime = 0, lastIntensityTime = 0, intensityStartTime = 0;
    int32_t lightId = -1;
    uint8_t colourChanged = 0;
    int32_t changeTime = 0;
    DefinitionRegistry* definitions = nullptr;
    int32_t key = -1;
    SharedRef<SquareLight> record;
    int32_t lastUpdateTime = 0;
    float intensityFactor = 1.0f;
    uint32_t outputColour = 0;
    // Where the light stands in the world (the square's origin plus the
    // record's position), for the index map's light table.
    float worldPosition[3] = {0.0f, 0.0f, 0.0f};
    // Keys (x << 16 | z) of the other squares that use this light.
    std::vector<uint32_t> lightUsers;
};

// The light map key of record i of square (x, z).
inline uint32_t LightMapKey(int32_t squareX, int32_t squareZ, int32_t index) {
    return static_cast<uint32_t>(squareX) << 16 | (static_cast<uint32_t>(squareZ) & 0xFFFF) << 8 |
           static_cast<uint32_t>(index);
}

}  // namespace kel
