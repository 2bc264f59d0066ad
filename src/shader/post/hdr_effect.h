// The HDR effect: a bright pass blurred into a bloom texture, then one
// composite that adds the bloom, applies the auto-exposed tone-mapping
// operator, clamps, encodes for the screen and remaps colours through up to
// three look-up tables. One composite program per combination of switches
// met so far. Main thread only.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "core/memory/shared_ref.h"
#include "shader/post/bloom_bright_pass.h"
#include "shader/post/post_effect.h"
#include "shader/post/post_effect_settings.h"

namespace kel {

class Texture;

// The seven switches that select a composite program.
struct HdrProgramKey {
    bool bloom = false;
    bool toneMapping = false;
    bool outputSrgb = false;
    int32_t toneMapOperator = 0;
    bool colourCorrection = false;
    int32_t remapCount = 1;
    bool volumeTables = false;

    uint64_t Hash() const;
    bool operator==(const HdrProgramKey& o) const;
};

// The composite's fragment text for a key and a luminance packing kind.
String HdrCompositeSource(const HdrProgramKey& key, int32_t packingKind);

class HdrEffect final : public PostEffect {
public:
    HdrEffect() : PostEffect(kPostEffectHdr, 1) {}
    ~HdrEffect() override;

    void Render(GlContext& context, RenderTarget* destination, Texture* input, Texture* depth,
                const Viewport& viewport, PostProcessChain& chain) override;
    bool Init() override;
    void ReleaseResources() override;
    uint32_t RequiredInputs() const override;

    // Takes the settings' HDR group (bloom and tone mapping already forced
    // off without an eye adaptation), building a program for a new key.
    void Configure(const HdrSettings& settings);
    HdrProgramKey Key() const;
    // (Re)builds the 16-cell identity colour table as a 3D texture or a strip.
    void BuildColourLut(bool volume);

    HdrSettings settings;
    bool forceIdentityTables = false;
    int32_t packingKind = 0;
    BloomBrightPass brightPass;
    SharedRef<RenderTarget> brightTarget;  // "BloomBrightPassRT"
    SharedRef<RenderTarget> bloomTarget;   // "BloomBrightPassBlurRT"
    std::unordered_map<uint64_t, SharedRef<ShaderProgram>> programs;
    SharedRef<Texture> identityTable;
    bool identityIsVolume = false;
    RenderTargetPool* pool = nullptr;
    FullScreenQuad* quad = nullptr;
};

}  // namespace kel
