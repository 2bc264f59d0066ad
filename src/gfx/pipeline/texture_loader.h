// Not built yet: the texture loader (TextureLoader: streamed texture uploads
// of archive 8 beside the texture cache). The renderer keeps its time point
// and collaborators; it loads nothing.
#pragma once

#include <chrono>

namespace kel {

class TextureCache;

class TextureLoader {
public:
    // The collaborators again, and the time point 300 s from now.
    void Reset(TextureCache* textureCache) {
        cache = textureCache;
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    }
    void ReleaseGpuObjects() {}

    TextureCache* cache = nullptr;
    std::chrono::steady_clock::time_point deadline{};
};

}  // namespace kel
