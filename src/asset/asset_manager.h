// Not built yet: the asset loading workers.
// Holds nothing; it lets the start-up, the tick and the shut-down run.
#pragma once

namespace kel {

// Main thread only.
class AssetManager {
public:
    virtual ~AssetManager() = default;
};

}  // namespace kel
