// One model drawn through the renderer's main colour pass into an offscreen
// target, as object icons and interface model sprites draw theirs: the
// camera sits at the origin and the view matrix carries the model's
// placement. Everything it switches for the draw is given back after it.
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "core/math/matrix4.h"
#include "core/math/vec3f.h"
#include "render/render_list.h"
#include "render/renderer.h"

namespace kel {

class GlContext;
class Model;
class ParticleSystem;
class RenderTarget;

struct OffscreenModelView {
    RenderTarget* target = nullptr;
    ViewportRect viewport{};
    Matrix4 view = Matrix4::Identity;
    Matrix4 projection = Matrix4::Identity;
    // Where the model stands in the picture's world.
    Matrix4 modelMatrix = Matrix4::Identity;
    // Particles drawn with the model, already placed in that world; may be null.
    ParticleSystem* particles = nullptr;
    // The renderer's clip rectangle while the model draws.
    Renderer::ClipRect clip{};
    // Feature bits switched on or off for the draw.
    std::span<const std::pair<uint8_t, bool>> features;
    // The still light: the direction it falls towards and its two colours.
    Vec3f sunDirection{0.0f, -1.0f, 0.0f};
    Vec3f sunColour{1.0f, 1.0f, 1.0f};
    Vec3f secondColour{1.0f, 1.0f, 1.0f};
};

// Draws `model` (state 4; anything else queues nothing) into the view's
// target, which the caller has bound and cleared, and the view's particles.
// The model's own matrix becomes the view's model matrix.
void RenderModelOffscreen(Renderer& renderer, GlContext& context, Model& model,
                          const OffscreenModelView& view);

// True when every mesh the colour pass draws already has its program: a
// program first asked for by a draw is still building, and that draw leaves
// the mesh out.
bool OffscreenModelProgramsBuilt(const Model& model);

}  // namespace kel
