// Render-target pool requests, returns, ageing and context loss.
#include "gl/targets/render_target_pool.h"

#include <GL/glew.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>

#include "core/memory/shared_block.h"
#include "gl/device/gl_api.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"

namespace kel {

// Hands out render targets by shape and keeps them for reuse. Acquire returns a free entry with an
// equal key, or builds the textures and framebuffer and adds an entry; Release drops the caller's
// handle, and ReleaseUnused ages the free entries until they are deleted. Free or taken is read
// from the strong count of the shared handle, so a stray copy of a handle keeps its entry taken.
// The entry owns the textures and the target borrows them, while depth renderbuffers belong to the
// target.
bool RenderTargetKey::operator==(const RenderTargetKey& o) const {
    return textureTarget == o.textureTarget && SameDesc(colourDesc, o.colourDesc) && colourCount == o.colourCount &&
           SameDesc(depthDesc, o.depthDesc) && targetFlags == o.targetFlags;
}

RenderTargetPool::RenderTargetPool(const char* poolName) : GlResource(3) {
    // Reserved once: handed-out entries never move.
    entries.reserve(kCapacity);
    name.AssignRange(poolName, poolName + std::strlen(poolName));
}

RenderTargetPool::~RenderTargetPool() {
    ReleaseUnused(true);
    for (Entry& entry : entries) DeleteTextures(entry);
    entries.clear();
}

void RenderTargetPool::DeleteTextures(Entry& entry) {
    for (Texture* texture : entry.colourTextures) delete texture;
    entry.colourTextures.Clear();
    delete entry.depthTexture;
    entry.depthTexture = nullptr;
}

void RenderTargetPool::Acquire(SharedRef<RenderTarget>& result, const char* label, uint32_t textureTarget,
                               const TextureDesc& colourDesc, int32_t colourCount, const TextureDesc& depthDesc,
                               int32_t targetFlags) {
    result.Reset();
    // Tested before the search, so at 64 entries the result is empty whatever the shape. It also
    // keeps the push_back below within the reserved space, so adding an entry never reallocates
    // the vector.
    if (entries.size() >= kCapacity) return;
    RenderTargetKey key;
    key.textureTarget = textureTarget;
    key.colourDesc = colourDesc;
    // Set in the key rather than expected from the caller, so descriptors that differ only in this
    // field match the same entry. The depth descriptor gets the same treatment.
    key.colourDesc.renderTarget = 1;
    key.colourCount = colourCount;
    key.depthDesc = depthDesc;
    key.depthDesc.renderTarget = 1;
    key.targetFlags = targetFlags;

    for (Entry& entry : entries) {
        // A framebuffer of 0 marks an entry whose GL objects went with a lost context. A count of
        // 1 means that the pool alone holds the target.
        if (!(entry.key == key) || !entry.target || entry.target->framebuffer == 0 || entry.target.UseCount() != 1)
            continue;
        result = entry.target;
        entry.idleFrames = 0;
        entry.name.AssignRange(label, label + std::strlen(label));
        return;
    }

    const GlDevice& device = *GlDevice::Get();
    InlineVector<Texture*, 1> colours;
    for (int32_t i = 0; i < colourCount; ++i) {
        switch (textureTarget) {
            case GL_TEXTURE_CUBE_MAP: {
                auto cube = std::make_unique<TextureCube>();
                cube->Create(key.colourDesc, nullptr);
                colours.PushBack(cube.release());
                break;
            }
            case GL_TEXTURE_2D:
            case GL_TEXTURE_2D_MULTISAMPLE: {
                auto texture = std::make_unique<Texture2D>();
                texture->CreateStorage(key.colourDesc);
                colours.PushBack(texture.release());
                break;
            }
            case GL_TEXTURE_3D: {
                auto texture = std::make_unique<Texture3D>();
                texture->Create(key.colourDesc, nullptr);
                colours.PushBack(texture.release());
                break;
            }
            case GL_TEXTURE_2D_ARRAY:
            case GL_TEXTURE_2D_MULTISAMPLE_ARRAY: {
                auto texture = std::make_unique<Texture2DArray>();
                texture->Create(key.colourDesc);
                colours.PushBack(texture.release());
                break;
            }
            // Where asserts are compiled out, an unknown kind adds no texture. The list is then
            // shorter than colourCount, and the size check below turns that into an empty result.
            default:
                assert(false && "render targets are 2D, cube, 3D or array textures");
                break;
        }
    }

    uint32_t depthBits = 0, stencilBits = 0;
    // Relies on the depth formats having consecutive values from DEPTH32F to DEPTH16. Outside that
    // range depthBits stays 0 and no depth is made. stencilBits matters only on the renderbuffer
    // path.
    if (depthDesc.format >= TextureFormat::DEPTH32F && depthDesc.format <= TextureFormat::DEPTH16) {
        depthBits = TextureFormat::DepthBits(depthDesc.format);
        stencilBits = depthDesc.format == TextureFormat::DEPTH24_STENCIL8 || depthDesc.format == TextureFormat::DEPTH24
                          ? 8
                          : 0;
    }
    Texture* depth = nullptr;
    if (device.hasDepthTextures && depthBits != 0) {
        auto texture = std::make_unique<Texture2D>();
        texture->CreateStorage(key.depthDesc);
        depth = texture.release();
    }

    SharedRef<RenderTarget> target = MakeShared<RenderTarget>();
    bool ok = static_cast<bool>(target) && colours.Size() == static_cast<size_t>(colourCount);
    // CreateFromTextures restores the binding and cleans up after a failure by itself. The other
    // branch does both by hand, because CreateDepthAttachment must run while the new framebuffer
    // is still bound.
    if (ok && device.hasDepthTextures) {
        ok = target->CreateFromTextures(colours.Data(), colours.Size(), depth, targetFlags);
    } else if (ok) {
        RenderTarget& t = *target;
        t.flags = targetFlags;
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        t.framebuffer = fbo;
        Gl().BindFramebuffer(GL_FRAMEBUFFER, fbo);
        uint32_t width = 1, height = 1;
        for (Texture* colour : colours) {
            colour->AttachToFramebuffer(0, GL_TEXTURE_CUBE_MAP_POSITIVE_X);
            t.colourTextures.PushBack(colour);
            // Renderbuffers are sized to the largest width and height among the colours: 256x128
            // with 128x256 gives 256x256.
            width = std::max(width, colour->desc.width);
            height = std::max(height, colour->desc.height);
            ok = RenderTarget::CheckComplete() && ok;
        }
        if (depthBits != 0 || stencilBits != 0)
            ok = t.CreateDepthAttachment(width, height, depthBits, stencilBits) && ok;
        GlDevice* d = GlDevice::Get();
        if (d->mainContext) Gl().BindFramebuffer(GL_FRAMEBUFFER, d->mainContext->stateCache->currentFramebuffer);
        if (!ok) t.DeleteGlObjects();
    }
    if (!ok) {
        // The target dropped its pointers to these textures in DeleteGlObjects, or never received
        // them, so this is their only deletion.
        for (Texture* colour : colours) delete colour;
        delete depth;
        return;
    }
    Entry entry;
    entry.target = target;
    for (Texture* colour : colours) entry.colourTextures.PushBack(colour);
    entry.depthTexture = depth;
    entry.name.AssignRange(label, label + std::strlen(label));
    entry.key = key;
    entries.push_back(std::move(entry));
    result = target;
}

void RenderTargetPool::Release(SharedRef<RenderTarget>& handle) {
    if (!handle) return;
    for (Entry& entry : entries) {
        if (entry.target.Get() != handle.Get()) continue;
        // The caller's handle goes first, so that a count of 1 on the next line means nobody else
        // holds the target. If another copy remains, the entry stays taken.
        handle.Reset();
        // It ages from now on.
        if (entry.target.UseCount() == 1) entry.idleFrames = 0;
        return;
    }
}

void RenderTargetPool::ReleaseUnused(bool all) {
    size_t i = 0;
    while (i < entries.size()) {
        Entry& entry = entries[i];
        if (!entry.target || entry.target.UseCount() != 1) {
            ++i;
            continue;
        }
        // Compared before counting up. With maxUnusedFrames at 2, a target just released goes from
        // 0 to 1 on the first pass, from 1 to 2 on the second, and is freed on the third.
        if (all || entry.idleFrames == maxUnusedFrames) {
            // The target goes first: it still names the textures.
            entry.target.Reset();
            DeleteTextures(entry);
            // Fills the gap with the last entry instead of shifting the rest. The index is not
            // advanced, so the entry moved here is examined next.
            if (i + 1 != entries.size()) std::swap(entries[i], entries.back());
            entries.pop_back();
            continue;
        }
        ++entry.idleFrames;
        ++i;
    }
}

void RenderTargetPool::ReleaseGlObjects() {
    const GlDevice* device = GlDevice::Get();
    for (Entry& entry : entries) {
        for (Texture* texture : entry.colourTextures) texture->Destroy();
        if (device != nullptr && device->hasDepthTextures && entry.depthTexture != nullptr)
            entry.depthTexture->Destroy();
        // Entries still held elsewhere stay in the list with a framebuffer of 0, so Acquire passes
        // over them. They are deleted by a later ReleaseUnused once their last outside handle is
        // gone.
        if (entry.target) entry.target->DeleteGlObjects();
        entry.idleFrames = 0;
    }
    ReleaseUnused(true);
}

void RenderTargetPool::OnContextEvent(int32_t code) {
    if (code == kGlContextLost) ReleaseGlObjects();
}

}  // namespace kel
