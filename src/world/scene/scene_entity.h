// Not built yet: the world object behind a scene node. It answers the three
// questions the scene walks ask; the world scene's classes will override them.
#pragma once

namespace kel {

// Main thread only.
class SceneEntity {
public:
    virtual ~SceneEntity() = default;
    virtual bool IsVisible() { return true; }
    virtual float LoadWeight() { return 0.0f; }
    virtual float LoadProgress() { return 1.0f; }
};

}  // namespace kel
