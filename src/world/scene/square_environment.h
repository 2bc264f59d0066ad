// A map square's environment record (file 6 of group z << 7 | x in archive
// 5): the lighting and atmosphere values the environment maps show for the
// zone the viewer stands in. Defaults first, then the stream's items. The
// shared default record stands in for a missing file and for empty zones.
#pragma once

#include <array>
#include <cstdint>

#include "core/memory/shared_ref.h"
#include "render/zone_environment.h"

namespace kel {

class ByteBuffer;

constexpr int32_t kMapSquareEnvironmentFile = 6;

// A value that the environment maps animate; two state words beside it.
struct AnimatedValue {
    float value = 0.0f;
    uint64_t state[2] = {0, 0};
};

struct SquareEnvironment {
    static constexpr int32_t kPoolSlots = 48;

    uint32_t colourA = 0xFFFFFFFFu;  // (0xRRGGBB << 8) | 0xFF
    float directionA[3] = {-50.0f, 60.0f, -60.0f};
    float factorsA[3] = {1.15234375f, 0.69921875f, 1.2f};
    float scaleA = 1.0f;
    uint32_t colourB = 0xC8C0A8FFu;
    int32_t valueB = 0;
    bool enabledB = true;
    float parametersB[4] = {0.0f, 32.0f, 8.0f, 0.0f};
    bool enabledC = true;
    float parametersC[4] = {0.00001f, 17500.0f, 8.0f, 1.5f};
    float vector1[3] = {0.3f, 0.3f, 0.3f};
    float vector2[3] = {0.3f, 0.3f, 0.5f};
    float vector3[3] = {0.6f, 0.6f, 0.6f};
    float parametersD[8] = {0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.8f, 0.8f, 40.0f};
    float colourE1[3] = {1.0f, 0.7f, 0.5f};
    float colourE2[4] = {0.025f, 0.025f, 0.025f, 1.0f};
    float constants[2] = {1.0f, 1.0f};
    bool flag = true;
    bool enabledF = true;
    int32_t valueF = 3;
    // F1..F6; the stream sets all but F4.
    std::array<AnimatedValue, 6> animatedF{};
    float valuesG[3] = {0.0f, 0.0f, 0.0f};
    int32_t idH1 = -1;
    int32_t idH2 = -1;
    bool enabledH = false;
    std::array<int32_t, 3> ids{-1, -1, -1};
    std::array<float, 3> weights{0.0f, 0.0f, 0.0f};
    SquareEnvironment();
    // Defaults, then the stream from its start. Throws KelException when the
    // bytes end before the last item (the record keeps what was read).
    static void Decode(SquareEnvironment& record, ByteBuffer& stream);
};

// The record every square without a file of its own and every empty zone shares.
const SharedRef<SquareEnvironment>& DefaultSquareEnvironment();

// The same values as the renderer's environment transitions read them.
ZoneEnvironment ToZoneEnvironment(const SquareEnvironment& record);

}  // namespace kel
