// What the node walks ask of the object a node carries. The world's entity
// base implements it; this layer sees nothing more of the world.
#pragma once

namespace kel {

class SceneNodeOwner {
public:
    virtual ~SceneNodeOwner() = default;
    virtual float GetLoadWeight() { return 0.0f; }
    virtual float GetLoadProgress() { return 1.0f; }
    virtual bool IsReadyToDraw() { return true; }
};

}  // namespace kel
