// A framebuffer object with what is attached to it: colour textures (owned or
// borrowed) and a depth attachment, a depth texture or renderbuffers. Creation
// never changes the framebuffer binding as the main context's cache sees it.
// Non-persistent targets bound during a frame have their contents discarded
// at its end. Main GL thread only; the bound-target set has no lock.
#pragma once

#include <cstdint>
#include <set>

#include "core/containers/vector.h"

namespace kel {

class GlContext;
class Texture;

constexpr int32_t kRenderTargetPersistent = 1;

class RenderTarget {
public:
    RenderTarget() = default;
    ~RenderTarget();
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    // An owned colour texture (unless the format is NONE) and an owned depth
    // attachment without stencil when depth bits are non-zero. False when
    // incomplete; the GL objects are then already deleted.
    bool Create(uint32_t width, uint32_t height, uint32_t colourFormat, bool mipmaps, bool intelLinear,
                uint32_t depthBits, int32_t flags);
    bool CreateColourOnly(uint32_t width, uint32_t height, uint32_t colourFormat, bool mipmaps, bool intelLinear,
                          int32_t flags);
    bool CreateColourTexture(uint32_t width, uint32_t height, uint32_t format, bool mipmaps, bool intelLinear);
    // With the target's framebuffer bound; answers completeness.
    bool CreateDepthAttachment(uint32_t width, uint32_t height, uint32_t depthBits, uint32_t stencilBits);
    // Over textures someone else owns.
    bool CreateFromTextures(Texture* const* colours, size_t colourCount, Texture* depth, int32_t flags);
    bool CreateFromTextureList(Texture* const* textures, size_t count, uint32_t layer);
    // The only colour attachment (none for null); true when nothing changed.
    bool SetColourTexture(Texture* texture);
    // A borrowed depth texture; true when it was already attached.
    bool SetDepthTexture(Texture* texture);

    // glCheckFramebufferStatus of the bound framebuffer says complete.
    static bool CheckComplete();
    // Discards the contents: the attachments when bound, else the textures.
    void Invalidate();
    // The frame-end step: every target bound this frame is invalidated, then
    // the set is emptied.
    static void InvalidateBoundTargets();
    // Enters the target in the set of those bound this frame (not persistent ones).
    static void NoteBound(RenderTarget* target);
    static bool IsNotedBound(const RenderTarget* target);
    void DeleteGlObjects();

    InlineVector<Texture*, 1> colourTextures;
    bool ownsColour = false;
    Texture* depthTexture = nullptr;
    bool ownsDepth = false;
    int32_t flags = 0;
    uint32_t framebuffer = 0;
    uint32_t depthRenderbuffer = 0;
    uint32_t stencilRenderbuffer = 0;
    // The clear flags (kClearDepth, kClearStencil) of depth or stencil
    // another target owns and attached here: a view into this target must
    // clear them, and the fields above know nothing of them.
    uint32_t sharedDepthClear = 0;

private:
    void GenerateAndBind();
};

// Binds the target's framebuffer (0 for null) through the context's cache,
// records it as current and notes it for the frame-end invalidation.
void BindRenderTarget(GlContext& context, RenderTarget* target);

}  // namespace kel
