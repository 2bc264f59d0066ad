// What the volumetric fog draws with: a 4 x 4 ordered-dither texture and four
// full-screen programs (the ray march, a depth downsample, a bilateral blur
// and the bilateral upsample that composites the half-resolution result).
// The feature handler of the fog owns one and asks it at its first enable, on
// a new context and on a quality change. Main thread only.
#pragma once

#include <cstdint>

#include "core/memory/shared_ref.h"
#include "core/text/string.h"
#include "gl/device/shader_program.h"
#include "gl/textures/texture.h"

namespace kel {

class VolumetricScatteringEffect {
public:
    // The Bayer matrix times 16, row by row.
    static constexpr uint8_t kDitherBytes[16] = {0,  128, 32,  160, 192, 64,  224, 96,
                                                 48, 176, 16,  144, 240, 112, 208, 80};

    VolumetricScatteringEffect() = default;
    ~VolumetricScatteringEffect();
    VolumetricScatteringEffect(const VolumetricScatteringEffect&) = delete;
    VolumetricScatteringEffect& operator=(const VolumetricScatteringEffect&) = delete;

    // A fresh dither texture (the old one given up) and the four programs;
    // true only when all five exist.
    bool Create();
    // Gives the four programs back in order; any level but -1 builds them
    // again from the fields. The dither texture stays.
    void SetQuality(int32_t level);
    // The four programs in order, each new handle replacing the old one.
    void BuildPrograms();
    // Programs and texture both go (teardown, a lost context).
    void Release();
    void ReleasePrograms();
    bool HasResources() const;

    // The fragment texts the four programs are built from.
    static String ScatteringFragmentText(bool msaa, int32_t ditherSize, bool scatteringOnly,
                                         int32_t shadowQuality);
    static String DepthDownsampleFragmentText(bool msaa);
    static String BilateralBlurFragmentText();
    static String BilateralUpsampleFragmentText(bool msaa);

    static SharedRef<ShaderProgram> BuildScatteringProgram(bool msaa, int32_t ditherSize, bool scatteringOnly,
                                                           int32_t shadowQuality);
    void BuildDepthDownsampleProgram(bool msaa);
    void BuildBilateralBlurProgram();
    void BuildBilateralUpsampleProgram(bool msaa);

    // -1 until a level is applied; 1, 2 and 3 pick the medium, high and ultra
    // sun-shadow filters, anything else the low one.
    int32_t shadowQuality = -1;
    // The ray march writes only its terms (for the half-resolution path).
    bool scatteringOnly = true;
    int32_t ditherSize = 4;
    // The depth (and colour) the programs read is multisampled.
    bool msaa = false;
    SharedRef<ShaderProgram> scattering;
    SharedRef<ShaderProgram> depthDownsample;
    SharedRef<ShaderProgram> bilateralBlur;
    SharedRef<ShaderProgram> bilateralUpsample;
    SharedRef<Texture> ditherTexture;
};

}  // namespace kel
