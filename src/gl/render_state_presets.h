// The built-in render states: sampler, depth-stencil, raster and blend
// presets, entry 0 of each kind being the default state. One record, made by
// the render start-up and read on the main thread until the shutdown.
#pragma once

#include "gl/device/gl_state_cache.h"
#include "gl/textures/sampler_state.h"

namespace kel {

// Positions in `RenderStatePresets::sampler`.
enum SamplerPreset : int {
    kSamplerDefault = 0,
    kSamplerPointClamp = 1,
    kSamplerPointRepeat = 2,
    kSamplerTrilinearClamp = 3,
    kSamplerBilinearClamp = 4,
    kSamplerTrilinearRepeat = 5,
    kSamplerBilinearRepeat = 6,
    // Copies of 3..6 whose anisotropy follows the graphics setting.
    kSamplerAnisoTrilinearClamp = 7,
    kSamplerAnisoBilinearClamp = 8,
    kSamplerAnisoTrilinearRepeat = 9,
    kSamplerAnisoBilinearRepeat = 10,
    kSamplerPresetCount = 11,
};

class RenderStatePresets {
public:
    RenderStatePresets();
    virtual ~RenderStatePresets() = default;

    // The process-wide presets, null outside start-up and shutdown.
    static RenderStatePresets* Get();
    // The render start-up's and shut-down's hold on the one set.
    static RenderStatePresets*& Slot();

    // Rewrites the anisotropy of the four anisotropic sampler presets.
    void SetAnisotropy(float anisotropy);

    SamplerState sampler[kSamplerPresetCount];
    DepthStencilState depthStencil[8];
    RasterState raster[4];
    BlendState blend[13];
};

}  // namespace kel
