// Render-target creation, attachment, invalidation and deletion.
#include "gl/targets/render_target.h"

#include <GL/glew.h>

#include <memory>

#include "gl/device/gl_api.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/render_state_presets.h"
#include "gl/textures/texture.h"

namespace kel {

namespace {

// Targets bound since the last frame end, in address order.
std::set<RenderTarget*>& BoundSet() {
    // Built on first use. It holds plain pointers that InvalidateBoundTargets dereferences, so a
    // target must leave the set before it dies; DeleteGlObjects, which the destructor calls,
    // erases it.
    static std::set<RenderTarget*> set;
    return set;
}

GlStateCache* MainCache() {
    GlDevice* device = GlDevice::Get();
    // Null while there is no device or no main context. RebindCachedFramebuffer then does nothing
    // and CachedFramebuffer answers 0.
    if (device == nullptr || !device->mainContext) return nullptr;
    return device->mainContext->stateCache.Get();
}

void RebindCachedFramebuffer() {
    // The creation methods bind their own framebuffer without telling the cache. Binding the
    // recorded name again brings GL back in step with the cache; without it BindRenderTarget could
    // skip a bind that is needed.
    if (GlStateCache* cache = MainCache()) Gl().BindFramebuffer(GL_FRAMEBUFFER, cache->currentFramebuffer);
}

uint32_t CachedFramebuffer() {
    GlStateCache* cache = MainCache();
    return cache != nullptr ? cache->currentFramebuffer : 0;
}

uint32_t DepthFormatFor(uint32_t depthBits, uint32_t stencilBits) {
    // Stencil bits count only beside 24 depth bits: (24, 8) gives DEPTH24_STENCIL8 and (24, 0)
    // gives DEPTH24, while (16, 8) is plain DEPTH16. A depth other than 16, 24 or 32 gives NONE.
    switch (depthBits) {
        case 16:
            return TextureFormat::DEPTH16;
        case 24:
            return stencilBits == 8 ? TextureFormat::DEPTH24_STENCIL8 : TextureFormat::DEPTH24;
        case 32:
            return TextureFormat::DEPTH32;
        default:
            return TextureFormat::NONE;
    }
}

void InvalidateLevels(const Texture& texture) {
    for (uint32_t level = 0; level < texture.levelCount; ++level)
        glInvalidateTexImage(texture.Name(), static_cast<GLint>(level));
}

GLuint MakeRenderbuffer(GLenum storage, uint32_t w, uint32_t h) {
    GLuint name = 0;
    glGenRenderbuffers(1, &name);
    // Storage goes to whichever renderbuffer is bound, so the bind comes first. The new one is
    // left bound; CreateDepthAttachment unbinds it once its attachments are made.
    glBindRenderbuffer(GL_RENDERBUFFER, name);
    glRenderbufferStorage(GL_RENDERBUFFER, storage, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
    return name;
}

}  // namespace

RenderTarget::~RenderTarget() {
    DeleteGlObjects();
}

void RenderTarget::GenerateAndBind() {
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    framebuffer = name;
    // Attachment calls and CheckComplete act on the bound framebuffer, so this must come before
    // them. The cache keeps its old record, which is why the callers finish with
    // RebindCachedFramebuffer.
    Gl().BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}

bool RenderTarget::CheckComplete() {
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

bool RenderTarget::CreateColourTexture(uint32_t width, uint32_t height, uint32_t format, bool mipmaps,
                                       bool intelLinear) {
    if (format == TextureFormat::NONE) return false;
    auto texture = std::make_unique<Texture2D>();
    TextureDesc d;
    d.width = width;
    d.height = height;
    d.format = format;
    d.mipmaps = mipmaps ? 1 : 0;
    d.intelLinear = intelLinear ? 1 : 0;
    d.renderTarget = 1;
    // On failure the unique_ptr frees the texture, and neither the list nor ownsColour has
    // changed. On success the raw pointer in the list becomes the owner, and ownsColour tells
    // DeleteGlObjects to delete it.
    if (!texture->CreateStorage(d)) return false;
    colourTextures.PushBack(texture.release());
    ownsColour = true;
    return true;
}

bool RenderTarget::Create(uint32_t width, uint32_t height, uint32_t colourFormat, bool mipmaps, bool intelLinear,
                          uint32_t depthBits, int32_t targetFlags) {
    flags = targetFlags;
    GenerateAndBind();
    bool ok = true;
    if (CreateColourTexture(width, height, colourFormat, mipmaps, intelLinear)) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colourTextures[0]->Name(), 0);
        ok = CheckComplete();
    } else if (colourFormat == TextureFormat::NONE) {
        // A new framebuffer draws to colour attachment 0 by default. With nothing attached there,
        // a depth-only framebuffer can count as incomplete until both buffers are set to none.
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
    }
    // Stencil bits are 0, so 24 depth bits choose DEPTH24 here. The call stands left of && so that
    // it runs whatever ok already holds.
    if (depthBits != 0) ok = CreateDepthAttachment(width, height, depthBits, 0) && ok;
    // Rebinding comes before the deletion: deleting a framebuffer that is still bound makes GL
    // fall back to 0, while the cache would go on naming the earlier one.
    RebindCachedFramebuffer();
    if (!ok) DeleteGlObjects();
    return ok;
}

bool RenderTarget::CreateColourOnly(uint32_t width, uint32_t height, uint32_t colourFormat, bool mipmaps,
                                    bool intelLinear, int32_t targetFlags) {
    return Create(width, height, colourFormat, mipmaps, intelLinear, 0, targetFlags);
}

// Takes one of three forms: a depth texture, one packed renderbuffer for depth and stencil, or
// separate renderbuffers. The last form has a fixed depth format, so a request for 24 bits gets
// GL_DEPTH_COMPONENT16 there. It neither binds nor restores a framebuffer; the caller does both.
bool RenderTarget::CreateDepthAttachment(uint32_t w, uint32_t h, uint32_t d, uint32_t s) {
    const GlDevice& device = *GlDevice::Get();
    const uint32_t format = DepthFormatFor(d, s);
    if (device.hasDepthTextures) {
        auto texture = std::make_unique<Texture2D>();
        TextureDesc desc;
        desc.width = w;
        desc.height = h;
        desc.format = format;
        desc.renderTarget = 1;
        texture->CreateStorage(desc);
        depthTexture = texture.release();
        ownsDepth = true;
        // The presets object may not exist when a target is made. A default-built set, constructed
        // once on the first pass through here, then supplies the sampler.
        const RenderStatePresets* presets = RenderStatePresets::Get();
        static const RenderStatePresets fallback;
        depthTexture->SetSampler((presets != nullptr ? *presets : fallback).sampler[kSamplerPointClamp]);
        depthTexture->AttachAsDepth(s > 0);
        return CheckComplete();
    }
    if (device.hasDepthStencil && device.hasPackedDepthStencil && d != 0) {
        depthRenderbuffer = MakeRenderbuffer(TextureFormat::StorageFormatOf(format), w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthRenderbuffer);
        // The same renderbuffer serves both attachment points. stencilRenderbuffer stays 0, so
        // DeleteGlObjects deletes the shared name once.
        if (s != 0)
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthRenderbuffer);
    } else {
        if (d != 0) {
            depthRenderbuffer = MakeRenderbuffer(GL_DEPTH_COMPONENT16, w, h);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthRenderbuffer);
        }
        if (s != 0) {
            stencilRenderbuffer = MakeRenderbuffer(GL_STENCIL_INDEX8, w, h);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencilRenderbuffer);
        }
    }
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // Set for renderbuffers too, although depthTexture is null: DeleteGlObjects deletes the
    // renderbuffers only under this flag.
    ownsDepth = true;
    return CheckComplete();
}

bool RenderTarget::CreateFromTextures(Texture* const* colours, size_t colourCount, Texture* depth,
                                      int32_t targetFlags) {
    flags = targetFlags;
    GenerateAndBind();
    // A framebuffer with no attachments would fail the completeness check, so this case returns
    // early. The empty framebuffer is kept and counts as success, ready for a later
    // SetColourTexture.
    if (colourCount == 0 && depth == nullptr) {
        RebindCachedFramebuffer();
        return true;
    }
    bool ok = true;
    for (size_t i = 0; i < colourCount; ++i) {
        colours[i]->AttachToFramebuffer(0, GL_TEXTURE_CUBE_MAP_POSITIVE_X);
        // ownsColour is left alone, since the textures belong to the caller. On a fresh target a
        // failure therefore deletes the framebuffer and only forgets the textures, which
        // RenderTargetPool::Acquire relies on when it deletes them itself.
        colourTextures.PushBack(colours[i]);
        ok = CheckComplete() && ok;
    }
    if (colourCount == 0) {
        // A depth-only framebuffer draws and reads no colour.
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
    }
    if (depth != nullptr) {
        depth->AttachAsDepth(depth->desc.format == TextureFormat::DEPTH24_STENCIL8);
        depthTexture = depth;
        ownsDepth = false;
        ok = CheckComplete() && ok;
    }
    RebindCachedFramebuffer();
    if (!ok) DeleteGlObjects();
    return ok;
}

bool RenderTarget::CreateFromTextureList(Texture* const* textures, size_t count, uint32_t layer) {
    flags = 0;
    GenerateAndBind();
    bool ok = true;
    for (size_t i = 0; i < count; ++i) {
        textures[i]->AttachToFramebuffer(layer, GL_TEXTURE_CUBE_MAP_POSITIVE_X);
        colourTextures.PushBack(textures[i]);
        // One incomplete step makes the whole result false, even if a later attachment passes the
        // check.
        ok = CheckComplete() && ok;
    }
    RebindCachedFramebuffer();
    if (!ok) DeleteGlObjects();
    return ok;
}

bool RenderTarget::SetColourTexture(Texture* t) {
    if (t == nullptr && colourTextures.Empty()) return true;
    if (colourTextures.Size() == 1 && colourTextures[0] == t) return true;
    // Binds only when another framebuffer is current. With 5 in the cache and 7 as this target's
    // name, it binds 7, attaches, then binds 5 again; with 7 in the cache it attaches directly and
    // no bind is made.
    const bool bindOwn = CachedFramebuffer() != framebuffer;
    if (bindOwn) Gl().BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    colourTextures.Clear();
    bool ok = true;
    if (t != nullptr) {
        t->AttachToFramebuffer(0, GL_TEXTURE_CUBE_MAP_POSITIVE_X);
        colourTextures.PushBack(t);
        ok = CheckComplete();
    } else {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    }
    if (bindOwn) RebindCachedFramebuffer();
    return ok;
}

bool RenderTarget::SetDepthTexture(Texture* t) {
    if (t == depthTexture) return true;
    depthTexture = t;
    Gl().BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    t->AttachAsDepth(t->desc.format == TextureFormat::DEPTH24_STENCIL8);
    const bool ok = CheckComplete();
    RebindCachedFramebuffer();
    return ok;
}

void RenderTarget::Invalidate() {
    const GlDevice& device = *GlDevice::Get();
    // InvalidateFramebuffer acts on the bound framebuffer, so a target that is not current is
    // discarded through its texture names, level by level. Each way needs its own device feature;
    // without it nothing is discarded, which costs no correctness because invalidation is only a
    // hint.
    if (framebuffer != CachedFramebuffer()) {
        if (!device.hasInvalidateSubdata) return;
        for (Texture* texture : colourTextures) InvalidateLevels(*texture);
        if (ownsDepth && depthTexture != nullptr) InvalidateLevels(*depthTexture);
        return;
    }
    if (!device.hasInvalidateFramebuffer) return;
    if (ownsColour) {
        const GLenum colour[1] = {GL_COLOR_ATTACHMENT0};
        Gl().InvalidateFramebuffer(GL_FRAMEBUFFER, 1, colour);
    }
    if (ownsDepth && depthTexture != nullptr) {
        // Both attachments are listed, but the count decides: 2 takes in the stencil of
        // DEPTH24_STENCIL8, and 1 stops after depth for the other formats.
        const GLenum depth[2] = {GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};
        Gl().InvalidateFramebuffer(GL_FRAMEBUFFER, depthTexture->desc.format == TextureFormat::DEPTH24_STENCIL8 ? 2 : 1,
                                   depth);
    }
}

void RenderTarget::InvalidateBoundTargets() {
    GlDevice* device = GlDevice::Get();
    if (device == nullptr || !device->mainContext) return;
    const uint32_t defaultFramebuffer = device->mainContext->defaultFramebuffer;
    std::set<RenderTarget*>& set = BoundSet();
    // Invalidate does not touch the set, so the loop's iterators stay valid. Without a main
    // context the function has already returned, and the set keeps its entries.
    for (RenderTarget* target : set)
        if (target->framebuffer != defaultFramebuffer) target->Invalidate();
    set.clear();
}

void RenderTarget::NoteBound(RenderTarget* target) {
    if (target != nullptr && (target->flags & kRenderTargetPersistent) == 0) BoundSet().insert(target);
}

bool RenderTarget::IsNotedBound(const RenderTarget* target) {
    // The cast is there because the set stores non-const pointers; the target is only compared by
    // address.
    return BoundSet().count(const_cast<RenderTarget*>(target)) != 0;
}

// May run more than once, as it does when a failed Create is followed by the destructor. Names are
// zeroed, ownership flags dropped and lists cleared, so a second call finds nothing left to
// delete.
void RenderTarget::DeleteGlObjects() {
    if (framebuffer != 0) {
        if (glIsFramebuffer(framebuffer)) {
            GlStateCache* cache = MainCache();
            // The cache has to let go of the name before it is deleted. GL may give the same
            // number to a new framebuffer, and BindRenderTarget would then see a match and skip
            // the bind.
            if (cache != nullptr && cache->currentFramebuffer == framebuffer) {
                Gl().BindFramebuffer(GL_FRAMEBUFFER, 0);
                cache->currentFramebuffer = 0;
                cache->currentRenderTarget = nullptr;
            }
            GLuint name = framebuffer;
            glDeleteFramebuffers(1, &name);
        }
        framebuffer = 0;
    }
    if (ownsDepth) {
        for (uint32_t* rb : {&stencilRenderbuffer, &depthRenderbuffer}) {
            if (*rb != 0 && glIsRenderbuffer(*rb)) {
                GLuint name = *rb;
                glDeleteRenderbuffers(1, &name);
            }
            *rb = 0;
        }
        delete depthTexture;
        ownsDepth = false;
    }
    // Reached for borrowed textures too: the pointer is dropped and the texture itself is left to
    // its owner.
    depthTexture = nullptr;
    if (ownsColour) {
        for (Texture* texture : colourTextures) delete texture;
        ownsColour = false;
    }
    colourTextures.Clear();
    BoundSet().erase(this);
}

void BindRenderTarget(GlContext& context, RenderTarget* target) {
    GlStateCache& cache = *context.stateCache;
    const uint32_t name = target != nullptr ? target->framebuffer : context.defaultFramebuffer;
    // For a null target the name is the context's defaultFramebuffer, which need not be 0. Only
    // the GL call is skipped on a match. The target is still recorded and noted, because the set
    // is emptied at each frame end and a target that stays bound must enter it again.
    if (cache.currentFramebuffer != name) {
        Gl().BindFramebuffer(GL_FRAMEBUFFER, name);
        cache.currentFramebuffer = name;
    }
    cache.currentRenderTarget = target;
    RenderTarget::NoteBound(target);
}

}  // namespace kel
