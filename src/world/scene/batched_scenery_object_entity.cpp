// An object inside a scenery batch, standing for it in the scene tree.
#include "world/scene/batched_scenery_object_entity.h"

#include "defs/types/scenery_definition.h"
#include "scene_draw/scene_node.h"

namespace kel {

// Holds the values one object needs to answer queries while its meshes stay in the batch. Size, id
// and pick mode are worked out from the definition at each call, and a null definition is accepted
// and gives 0, -1 or false. The node may be null too, in which case no bounds are set. The removed
// and hiddenByRoof flags, which nothing here changes, decide whether the object is collected on
// screen.
BatchedSceneryObjectEntity::BatchedSceneryObjectEntity(
    SceneNode* node, const SharedRef<WorldScene>& world, int32_t level, int32_t tileX, int32_t tileZ,
    const SharedRef<kel::Definition>& definition, uint8_t shape, uint8_t rotation,
    const SceneryObjectTransform& transform, uint8_t entityByte, int16_t standHeight, int16_t topHeight,
    const BoundingBox& box, int16_t decorationOffset)
    : SceneryEntity(node, world, kEntityBatchedSceneryObject, level, kBatched),
      tileX(tileX),
      tileZ(tileZ),
      definition(definition),
      shape(shape),
      rotation(rotation),
      transform(transform),
      entityByte(entityByte),
      standHeight(standHeight),
      topHeight(topHeight),
      decorationOffset(decorationOffset) {
    if (node != nullptr) {
        node->SetLocalBounds(box);
        // A definition can ask never to be dropped for looking small.
        node->SetSizeCulled(Definition() == nullptr || Definition()->flag98 == 0);
    }
}

BatchedSceneryObjectEntity::~BatchedSceneryObjectEntity() = default;

const SceneryDefinition* BatchedSceneryObjectEntity::Definition() const {
    return static_cast<const SceneryDefinition*>(definition.Get());
}

int32_t BatchedSceneryObjectEntity::GetSceneryObjectId() {
    const SceneryDefinition* d = Definition();
    return d != nullptr ? d->Id() : -1;
}

int32_t BatchedSceneryObjectEntity::GetSizeX() {
    const SceneryDefinition* d = Definition();
    if (d == nullptr) return 0;
    // Masking off the value 2 leaves zero for rotations 0 and 2, so the quarter turns 1 and 3 swap
    // the sides. With value14 = 2 and value15 = 1, rotation 3 gives 3 & ~2 = 1, hence X 1 and Z 2.
    // GetSizeZ has to mirror this test.
    return (rotation & ~2) != 0 ? d->value15 : d->value14;
}

int32_t BatchedSceneryObjectEntity::GetSizeZ() {
    const SceneryDefinition* d = Definition();
    if (d == nullptr) return 0;
    return (rotation & ~2) != 0 ? d->value14 : d->value15;
}

bool BatchedSceneryObjectEntity::PicksByModel() {
    const SceneryDefinition* d = Definition();
    return d != nullptr && !d->box;
}

void BatchedSceneryObjectEntity::CollectOnScreen(WorldScene& scene, const OnScreenView& view) {
    (void)scene;
    if (Shown() && Definition() != nullptr) KeepScreenRect(view);
}

}  // namespace kel
