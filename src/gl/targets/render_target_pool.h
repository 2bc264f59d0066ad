// The render-target pool: passes ask for a target of a shape (texture kind,
// colour descriptor and count, depth descriptor, flags) and give it back; a
// target nobody else holds is handed out again for the same shape, and one
// that stays free for `maxUnusedFrames` end-of-frame passes is freed. An entry
// is free when the pool's handle is the only one (strong count 1).
// Main GL thread only; no lock.
#pragma once

#include <cstdint>
#include <vector>

#include "core/containers/vector.h"
#include "core/memory/shared_ref.h"
#include "core/text/inline_string.h"
#include "gl/resources/gl_resource.h"
#include "gl/targets/render_target.h"
#include "gl/textures/texture.h"

namespace kel {

struct RenderTargetKey {
    uint32_t textureTarget = 0;
    TextureDesc colourDesc;
    int32_t colourCount = 0;
    TextureDesc depthDesc;  // a format that is not a depth format: no depth
    int32_t targetFlags = 0;

    bool operator==(const RenderTargetKey& other) const;
};

class RenderTargetPool : public GlResource {
public:
    static constexpr size_t kCapacity = 64;

    struct Entry {
        SharedRef<RenderTarget> target;
        InlineVector<Texture*, 1> colourTextures;  // owned
        Texture* depthTexture = nullptr;           // owned
        int32_t idleFrames = 0;
        InlineString<32> name;
        RenderTargetKey key;
    };

    explicit RenderTargetPool(const char* poolName = "GlobalRTManager");
    ~RenderTargetPool() override;

    // Sets `result` to a target of that shape; empty when the pool is full or
    // the framebuffer is incomplete.
    void Acquire(SharedRef<RenderTarget>& result, const char* name, uint32_t textureTarget,
                 const TextureDesc& colourDesc, int32_t colourCount, const TextureDesc& depthDesc,
                 int32_t targetFlags);
    // Gives a handle back and empties it; a handle the pool does not know is left alone.
    void Release(SharedRef<RenderTarget>& handle);
    // The end-of-frame pass: ages free entries and frees those idle long
    // enough; with `all`, every free entry goes at once.
    void ReleaseUnused(bool all);

    void ReleaseGlObjects() override;
    void OnContextEvent(int32_t code) override;

    std::vector<Entry> entries;
    int32_t maxUnusedFrames = 2;
    InlineString<32> name;

private:
    static void DeleteTextures(Entry& entry);
};

}  // namespace kel
