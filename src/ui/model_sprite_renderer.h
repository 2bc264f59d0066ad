// Model sprites: the model a model component shows (a model file, an NPC,
// an item, a player), animated and with its particles, rendered on every
// draw into a multisampled offscreen target over the interface's clip
// rectangle with the component's own camera and light, post-processed into
// a resolve target and copied onto the 2D canvas.
#pragma once

#include <cstdint>
#include <functional>

#include "cache/load_status.h"
#include "core/math/matrix4.h"
#include "core/memory/shared_ref.h"
#include "defs/types/models/asset_handle.h"
#include "shader/post/post_effect_settings.h"

namespace kel {

class AnimationAssetOwner;
class EntityModelComposer;
class VariantVariables;

class DefinitionRegistry;
class GlContext;
class Model;
class ModelBuildService;
class ModelComponent;
class RenderTarget;
class Renderer;

// The component's model matrix (row vectors) for its angles, offsets and
// zoom; `lift` raises an object's model by half its height. With the plain
// angle flag clear, angles run 2,048 a turn and the zoom moves the model
// four units a step away; with it set, 16,384 a turn and model-space offsets.
Matrix4 ModelSpriteMatrix(const ModelComponent& component, int32_t lift);

// The perspective (or, with the component's orthographic flag, parallel)
// projection onto a clip rectangle of cw x ch whose model centre lies at
// (cx, cy), with pixel scales sx, sy and the depth range n..f.
Matrix4 ModelSpriteProjection(bool orthographic, float z, int32_t cx, int32_t cy, int32_t cw, int32_t ch,
                              int32_t sx, int32_t sy, float n, float f);

// Whether the sprite draws with the opaque feature: some mesh of the model
// has material flag 0x04 and no texture in any of its material entries.
bool ModelSpriteForcesOpaque(const Model& model);

// Main thread only, with the GL context current. The application makes one
// and hands it to `ModelComponent::SetSpriteRenderer`.
class ModelSpriteRenderer {
public:
    // The model builds come from the world's service, which may be made
    // after this renderer: `builds` is asked on each draw.
    ModelSpriteRenderer(Renderer* renderer, DefinitionRegistry* registry,
                        std::function<ModelBuildService*()> builds);
    ~ModelSpriteRenderer();

    // Acquires the component's model when it must, then renders what it holds.
    void Draw(ModelComponent& component, int32_t x, int32_t y);
    // Releases the pooled targets (before the GL context goes).
    void ReleaseTargets();
    // The world's post-processing settings as a sprite's picture takes
    // them: no tone mapping, bloom, colour correction, eye adaptation or
    // depth of field, written out in sRGB.
    static PostEffectSettings SpriteSettings(const PostEffectSettings& world);

    // The player a player kind names by its model id: -1 the local player,
    // 0 and above that slot of the player table, below -1 the table's keyed
    // player. False while there is none, or while a slot's player (other
    // than the local one) has a name whose hash is not the component's
    // appearance key: the draw then ends with nothing drawn.
    std::function<bool(int32_t modelId, int32_t appearanceKey)> playerFound;
    // That player's whole figure (kind 5) wearing the hand items of the
    // sequence `animationId` names (-1: its own look), and its head (kind
    // 3): Ready with the model in the handle and the look's version, which
    // grows whenever the look's models change. Wired by the application;
    // unset, the kind shows nothing.
    std::function<LoadStatus(AssetHandle<Model>&, uint64_t& version, int32_t modelId, int32_t animationId)>
        playerModel;
    std::function<LoadStatus(AssetHandle<Model>&, uint64_t& version, int32_t modelId)> playerHeadModel;
    // The look of the player a player kind names (as `playerFound` finds
    // it), in which an object is built when the component's player look
    // flag is set; null without one.
    std::function<EntityModelComposer*(int32_t modelId)> playerLook;
    // The client's variables, which pick an NPC's variant; unset, an NPC
    // with variants shows its own definition.
    std::function<const VariantVariables*()> variables;
    // Where an animated sprite's sequence gets its frames (the world's
    // baker), the animation clock in client ticks, and the frame counter
    // that stamps a pose once a frame. Unset, no sprite animates.
    std::function<AnimationAssetOwner*()> animations;
    std::function<int32_t()> animationTick;
    std::function<uint32_t()> frameCounter;
    // Draws rendered into the component's target so far (tests).
    int64_t drawsRendered = 0;
    // Models a component took to draw so far (tests).
    int64_t modelsTaken = 0;

private:
    // False when the draw ends here, with nothing drawn.
    bool Acquire(ModelComponent& component);
    void AcquireModel(ModelComponent& component);
    // Once the acquired model is ready: its animation and particles, then
    // the drawn copy. False while the animation is still loading.
    bool Reload(ModelComponent& component, Model& model);
    // The drawn node's pose at the current tick, and the particles at `m`.
    void Animate(ModelComponent& component, Model& model, const Matrix4& m);
    void Render(ModelComponent& component, Model& model, int32_t x, int32_t y);
    // The multisampled picture through the post-processing chain into the
    // resolve target; the chain maps its whole source onto `width` x
    // `height`, so both targets' full size keeps the picture's corner in place.
    void PostProcess(GlContext& context, int32_t width, int32_t height);
    int32_t Tick() const;

    Renderer* renderer_;
    DefinitionRegistry* registry_;
    std::function<ModelBuildService*()> builds_;
    // Borrowed from the pool for one draw: the multisampled picture and
    // the single-sample one the post-processing writes.
    SharedRef<RenderTarget> target_, resolve_;
};

}  // namespace kel
