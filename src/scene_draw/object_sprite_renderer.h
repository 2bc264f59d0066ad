// Object sprites: an item's model rendered once into a small offscreen target
// with the camera its definition gives, the 36 x 32 result kept in the
// texture manager's small pages under a key that captures everything that
// changes the picture, and drawn from there on.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "asset/image/object_icon_list.h"
#include "core/math/matrix4.h"
#include "core/memory/shared_ref.h"
#include "defs/types/models/asset_handle.h"
#include "shader/post/outline_and_shadow_effect.h"

namespace kel {

class DefinitionRegistry;
class EntityModelComposer;
class GlContext;
class ItemDefinition;
class Model;
class ModelBuildService;
class ProgramCache;
class RenderTarget;
class Renderer;

// The sprite key: the shown item id sign-extended, bit 17 when it is not -1,
// the outline mode << 18, bit 20 for the player's colours, the shadow colour
// << 21. Bit 17 also sends the picture to the small atlas pages.
uint64_t ObjectSpriteKey(int32_t itemId, uint32_t outlineMode, bool playerColours, uint32_t shadowColour);

// The item camera of an icon: the placement of the model in view space and
// the projection onto the 36 x 32 picture.
struct ObjectSpriteCamera {
    Matrix4 placement;
    Matrix4 projection;
    float nearPlane = 0.1f;
    float farPlane = 1.0f;
};

// Camera distance, placement and clip planes for an item's model with the
// given box (model space, the y of its top read as the box's max y).
ObjectSpriteCamera MakeObjectSpriteCamera(const ItemDefinition& item, const float boxMin[3],
                                          const float boxMax[3], uint32_t outlineMode, bool small);

// Main thread only, with the GL context current.
class ObjectSpriteRenderer final : public ObjectIconRenderer {
public:
    static constexpr int32_t kSpriteWidth = 36;
    static constexpr int32_t kSpriteHeight = 32;
    static constexpr int32_t kTargetWidth = 38;
    static constexpr int32_t kTargetHeight = 34;

    // The model builds come from the world's service, which may be made
    // after this renderer: `builds` is asked on each render.
    ObjectSpriteRenderer(Renderer* renderer, DefinitionRegistry* registry, TextureManager* textures,
                         std::function<ModelBuildService*()> builds);
    ~ObjectSpriteRenderer() override;

    LoadStatus Render(const ObjectIconRequest& request, ObjectIcon& icon, bool& newIcon) override;

    // Renders one ready model into `target` (bound and cleared by the
    // caller), then, with `effects`, grows the outline and the drop shadow
    // of `colour` around it; true when every program it needed was built,
    // so the picture is whole.
    bool RenderModel(const ItemDefinition& item, Model& model, RenderTarget& target, uint32_t outlineMode,
                     uint32_t colour, bool small, bool effects);
    // The outline and shadow passes over the whole target: rings of
    // `outlineMode`, then a shadow of `colour`. Nothing runs when both are 0.
    void ApplyOutlineAndShadow(RenderTarget& target, uint32_t outlineMode, uint32_t colour);
    // The 36 x 32 block at the target's origin, top row first.
    std::vector<uint8_t> ReadSprite(RenderTarget& target);
    // Binds and clears a target to transparent black and the far depth.
    void ClearTarget(RenderTarget& target);
    // Both "ObjectSprite%i" targets, made on first use; false when either
    // cannot be.
    bool EnsureTargets();
    void ReleaseTargets();
    // Gives up every GL object it holds, before the context goes.
    void ReleaseGlObjects();

    RenderTarget* Target(int32_t i) const { return targets_[i].Get(); }
    // Draws with this context instead of the device's main one (tests).
    void UseContext(GlContext* context) { context_ = context; }
    // Where the outline program comes from instead of the process's cache (tests).
    void UseProgramCache(ProgramCache* programs) { outline_.programs = programs; }

private:
    GlContext* Context() const;
    const ItemDefinition* Item(int32_t id) const;
    // The item's model for a count: Ready with the model in `handle`. With
    // a look it is built in that look's colours and kept in its cache.
    LoadStatus ItemModel(const ItemDefinition& item, AssetHandle<Model>& handle, EntityModelComposer* look);

    Renderer* renderer_;
    DefinitionRegistry* registry_;
    TextureManager* textures_;
    GlContext* context_ = nullptr;
    std::function<ModelBuildService*()> builds_;
    SharedRef<RenderTarget> targets_[2];
    AssetHandle<Model> itemModel_;
    AssetHandle<Model> linkedModel_;
    OutlineAndShadowEffect outline_;
};

}  // namespace kel
