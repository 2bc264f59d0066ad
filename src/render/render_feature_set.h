// The renderer's switchable feature bits (0..95), each with a fixed name (the
// define a program variant receives) and one handler. Enabling a bit asks its
// handler once, on the first enable; after that the bit switches freely and
// the handler keeps its resources. `active` (enabled AND handled) is what a
// program's bind visits. A scope switches bits for an offscreen render and
// puts them back. Render thread only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <utility>

#include "render/shader_feature_set.h"
#include "render/uniform_block.h"
#include "shader/shader_program_cache.h"
#include "platform/graphics_settings.h"

namespace kel {

class GlContext;
class RenderTargetPool;
class ShaderProgram;

// The handled bits, by what they carry.
enum RenderFeatureBit : uint8_t {
    kFeatureDebugEmissiveScale = 9,
    kFeatureDebugTexelDensity = 14,
    kFeatureIrradianceLighting = 19,
    kFeatureDeferredShadows = 26,
    kFeatureSunlightDirectLighting = 27,
    kFeatureSunlightShadows = 28,
    kFeatureCaustics = 38,
    kFeatureLightScattering = 42,
    kFeatureVolumetricScattering = 44,
    kFeatureGlobalEnvironmentMapping = 45,
    kFeatureFogDistance = 47,
    kFeatureHdrScale = 54,
    kFeatureViewTransforms = 65,
    kFeatureVertexTransforms2d = 66,
    kFeatureClipPlane = 72,
    kFeatureModelLod = 76,
    kFeatureForceLowModelLod = 78,
    kFeatureViewportLookupScale = 85,
    kFeatureReflection = 86,
    kFeatureRefraction = 87,
    kFeatureTransblurency = 88,
    kFeatureSsao = 89,
};

class RenderFeatureSet final : public GraphicsFeatureSet, public ShaderBlockBinder {
public:
    static constexpr int kBits = ShaderFeatureSet::kBits;

    // Installs every handler (`ViewEffects`); the handlers reach the
    // renderer, its texture-unit pool and its render-target pool through the
    // pointers, which may be null where nothing needs them.
    explicit RenderFeatureSet(Renderer* renderer = nullptr, TextureUnitPool* units = nullptr,
                              RenderTargetPool* targets = nullptr);
    ~RenderFeatureSet() override;
    RenderFeatureSet(const RenderFeatureSet&) = delete;
    RenderFeatureSet& operator=(const RenderFeatureSet&) = delete;

    // Points every handler at the renderer's pools (for a set made before
    // them); a handler that already holds a texture unit keeps it.
    void Attach(Renderer* renderer, TextureUnitPool* units, RenderTargetPool* targets);

    // The define name of a bit ("VIEW_TRANSFORMS"); null above 95.
    static const char* Name(int bit);

    void SetFeature(int bit, bool on);
    void Enable(int bit) override { SetFeature(bit, true); }
    void Disable(int bit) override { SetFeature(bit, false); }
    bool IsEnabled(int bit) override { return enabled.Has(bit); }
    bool IsActive(int bit) override { return active.Has(bit); }
    bool Enabled(int bit) const { return enabled.Has(bit); }
    bool Initialised(int bit) const { return initialised.Has(bit); }
    // Stores the level and tells the handler, unless the bit is not active
    // or the handler already has that level.
    void SetHandlerLevel(int bit, int level) override;
    void SetHandlerSampleCount(int bit, int samples) override;

    // Lets every active handler whose bit is in the program's key bind its
    // data; call right after making the program current.
    void BindUniformBlock(GlContext& context, ShaderProgram& program, const ShaderFeatureSet& key);
    // The program cache's registration of a new program's blocks.
    void RegisterBlock(int bit, ShaderProgram& program) override;

    // After a new GL context: `Create` on every initialised handler.
    bool CreateInitialised();
    // Teardown: `Destroy` on every initialised handler.
    void DestroyInitialised();

    UniformBlock& Handler(int bit) { return *handlers[bit]; }
    // The handler of a handled bit as its class.
    template <typename T>
    T& HandlerAs(int bit) {
        return static_cast<T&>(*handlers[bit]);
    }
    // Puts `handler` in the slot, deleting the one there.
    void Install(int bit, std::unique_ptr<UniformBlock> handler, bool handledBit);

    ShaderFeatureSet enabled;
    ShaderFeatureSet handled;
    ShaderFeatureSet active;
    ShaderFeatureSet initialised;
    std::unique_ptr<UniformBlock> handlers[kBits];
};

// Lets every active handler whose bit is in `key` bind to the current program.
inline void BindUniformBlock(RenderFeatureSet& set, GlContext& context, ShaderProgram& program,
                             const ShaderFeatureSet& key) {
    set.BindUniformBlock(context, program, key);
}

// Switches bits for one offscreen render and remembers what they were;
// `RestoreAll` (also run at the end of the scope) puts them back, highest bit
// first. Never allocates: the remembered states sit in the scope, one per bit.
class RenderFeatureScope {
public:
    RenderFeatureScope(RenderFeatureSet& set, const std::map<uint8_t, bool>& requested);
    // The same with a list, taken in ascending bit order.
    RenderFeatureScope(RenderFeatureSet& set, std::initializer_list<std::pair<uint8_t, bool>> requested);
    ~RenderFeatureScope() { RestoreAll(); }
    RenderFeatureScope(const RenderFeatureScope&) = delete;
    RenderFeatureScope& operator=(const RenderFeatureScope&) = delete;

    // Remembers the bit's present state (overwriting an earlier memory of it)
    // and switches it.
    void Set(uint8_t bit, bool on);
    void RestoreAll();

private:
    RenderFeatureSet& set_;
    bool remembered_[RenderFeatureSet::kBits] = {};
    bool previous_[RenderFeatureSet::kBits] = {};
    int32_t count_ = 0;
};

}  // namespace kel
