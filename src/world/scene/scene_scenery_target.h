// The server's scenery changes applied to the active scene's chunks: the
// change list decides when a change applies, this says where and how, one
// chunk per tile block. Main thread only.
#pragma once

#include <functional>

#include "world/scene/zone_scenery_target.h"

namespace kel {

class WorldScene;

class SceneSceneryTarget final : public ZoneSceneryTarget {
public:
    // `scene` answers the active scene, or null while there is none.
    explicit SceneSceneryTarget(std::function<WorldScene*()> scene) : scene_(std::move(scene)) {}

    ZoneSceneryState ZoneAt(int32_t level, int32_t tileX, int32_t tileZ) override;
    FoundSceneryObject FindSceneryObject(const SceneryObjectChange& change) override;
    void AddSceneryObject(const SceneryObjectChange& change) override;
    void HideSceneryObject(const SceneryObjectChange& change) override;
    void RemoveAddedSceneryObjects(const SceneryObjectChange& change) override;
    void AnimateSceneryObject(const SceneryObjectChange& change) override;
    void ClearZone(int32_t level, int32_t tileX, int32_t tileZ) override;

private:
    std::function<WorldScene*()> scene_;
};

}  // namespace kel
