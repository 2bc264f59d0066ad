// The renderer's record of the texture loader: its collaborators and time
// point. The images of archive 8 are loaded by the TextureManager
// (asset/texture/texture_manager.h), which the interface area owns; this
// record loads nothing.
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
