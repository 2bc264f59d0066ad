// The renderer's texture units for the features that keep a texture bound:
// each role key gets one unit for the life of the renderer. A granted number
// u is GL texture unit u + 1, so unit 0 stays for the ordinary textures of
// materials and passes. Render thread only.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace kel {

// Role keys.
enum TextureUnitRole : uint32_t {
    kUnitRefractionColour = 0,
    kUnitRefractionDepth = 1,
    kUnitReflection = 2,
    kUnitEnvironmentMap = 3,
    kUnitSunShadowMap = 4,
    kUnitSunShadowTranslucency = 5,
    kUnitPointLightIndices = 6,
    kUnitShadowBuffer = 7,
    kUnitCaustics = 8,
    kUnitSsao = 9,
    // 10 to 13: the renderer's own passes.
    kUnitRendererFirst = 10,
};

class TextureUnitPool {
public:
    // Room for `imageUnits` (GL_MAX_TEXTURE_IMAGE_UNITS) entries; the free
    // stack holds 0 to imageUnits - 2, popped lowest first, so that u + 1
    // stays a unit the device has.
    void Reset(int32_t imageUnits);
    // The key's unit, the next free one on its first request, -1 when none is left.
    int32_t Acquire(uint32_t key);

    // Unit numbers not yet handed out; the top is the back.
    std::vector<uint32_t> freeUnits;
    // (key, unit), sorted by key.
    std::vector<std::pair<uint32_t, uint32_t>> granted;
};

}  // namespace kel
