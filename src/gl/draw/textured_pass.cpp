// Copies from the current render target into a texture, and the full-screen
// pass that draws a texture into a target.
#include <GL/glew.h>

#include "gl/buffers/full_screen_quad.h"
#include "gl/buffers/vertex_layout.h"
#include "gl/device/gl_api.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/device/shader_program.h"
#include "gl/targets/render_target.h"
#include "gl/textures/texture.h"

namespace kel {

namespace {

// Moves pixels between the cached current target and a texture. Copying prefers a direct
// image-to-image copy and falls back to reading from the bound framebuffer, which needs the
// destination bound and the cache's texture binding repaired afterwards. The full-screen pass sets
// target, viewport, program and quad through the cache and takes no scope, so these remain set for
// whatever the caller does next.
const Texture* FirstColourTexture(const RenderTarget* target) {
    if (target == nullptr || target->colourTextures.Empty()) return nullptr;
    return target->colourTextures[0];
}

}  // namespace

void GlContext::CopyToTexture(Texture* destination, int32_t destX, int32_t destY, int32_t sourceX, int32_t width,
                              int32_t height, int32_t targetOverride) {
    // A null current target is the window, from which nothing is copied.
    const RenderTarget* current = stateCache->currentRenderTarget;
    if (destination == nullptr || current == nullptr) return;
    const uint32_t target = destination->target;
    const Texture* source = FirstColourTexture(current);
    const GlDevice* device = GlDevice::Get();
    // The direct copy needs no binding, but is taken only when both textures have the same target.
    // It copies a single layer at level 0 and does not use `targetOverride`.
    if (source != nullptr && source->target == target && device != nullptr && device->hasCopyImageNonIntel) {
        glCopyImageSubData(source->Name(), target, 0, sourceX, 0, 0, destination->Name(), target, 0, destX, destY,
                           0, width, height, 1);
        return;
    }
    Gl().BindTexture(target, destination->Name());
    // -1 means the texture's own target. A cube map has to be bound as a whole while the copy call
    // wants one face, so the face comes in through the override.
    const uint32_t copyTarget = targetOverride == -1 ? target : static_cast<uint32_t>(targetOverride);
    glCopyTexSubImage2D(copyTarget, 0, destX, destY, sourceX, 0, width, height);
    // The destination went onto the active unit around the cache.
    RebindActiveTexture();
}

void GlContext::DrawTexturedPass(FullScreenQuad& quad, RenderTarget* target, const Texture& texture,
                                 const UniformName& samplerName, ShaderProgram* program) {
    const Texture* colour = FirstColourTexture(target);
    Viewport viewport{0, 0, width, height, 0.0f, 1.0f};
    if (target != nullptr) {
        viewport.width = colour != nullptr ? static_cast<int32_t>(colour->desc.width) : 0;
        viewport.height = colour != nullptr ? static_cast<int32_t>(colour->desc.height) : 0;
    }
    BindRenderTarget(*this, target);
    SetViewport(viewport);
    UseProgram(program);
    SetVertexBuffer(&quad.positionsUv);
    SetupVertexAttributes(QuadPositionsUvLayout());
    // Only a 2D colour target or the window is drawn to; for others the state above has still been
    // set.
    if (target != nullptr && (colour == nullptr || colour->target != GL_TEXTURE_2D)) return;
    const int32_t location = program != nullptr ? program->GetUniformLocation(samplerName) : -1;
    BindTextureUnit1(BoundTexture{texture.Name(), texture.target}, location);
    DrawFullScreenQuad();
}

}  // namespace kel
