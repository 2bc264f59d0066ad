// The steps every full-screen post pass shares: a target's size as a
// viewport, binding target, viewport, program and quad, binding a texture to
// a named sampler, and pooled target acquisition by shape.
#pragma once

#include <cstdint>

#include "core/memory/shared_ref.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_state_cache.h"
#include "gl/device/uniform_name.h"
#include "gl/targets/render_target.h"
#include "gl/textures/texture.h"

namespace kel {

class FullScreenQuad;
class RenderTargetPool;
class ShaderProgram;

// The first colour texture (or the depth texture) of a target; null when none.
Texture* ColourOf(const RenderTarget* target);
// (0, 0, width, height) of the target's first colour or depth texture.
Viewport TargetViewport(const RenderTarget* target);
// Binds target, viewport, program and the quad; the program for uniform
// setting, or null when it cannot draw (nothing is then bound but the target).
ShaderProgram* BeginPostPass(GlContext& context, RenderTarget* target, const Viewport& viewport,
                             ShaderProgram* program, FullScreenQuad& quad);
// `texture` on unit `unit` (1 and up) for the program's sampler `name`.
void BindPostTexture(GlContext& context, ShaderProgram& program, int32_t unit, const UniformName& name,
                     const Texture* texture);
// A 2D colour descriptor of a size and format.
TextureDesc ColourDesc(uint32_t width, uint32_t height, uint32_t format);
// A pooled 2D target with one colour attachment and no depth.
void AcquireColourTarget(RenderTargetPool& pool, SharedRef<RenderTarget>& target, const char* name,
                         uint32_t width, uint32_t height, uint32_t format, int32_t flags = 0);
// Gives a pooled handle back (a handle the pool does not know is only dropped).
void ReturnTarget(RenderTargetPool* pool, SharedRef<RenderTarget>& target);
// Sets the texture's sampler to one of the device's presets.
void UseSamplerPreset(Texture* texture, int preset);

}  // namespace kel
