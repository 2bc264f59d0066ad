// The renderer's draw contexts: one object per kind of queued draw item,
// holding what every item of that kind draws with (texture units, vertex
// layouts, streamed buffers). A draw item finds its context through
// `Renderer::GetDrawContext`. Main thread only.
#pragma once

#include <cstdint>

#include "gl/buffers/vertex_layout.h"
#include "gl/resources/gl_resource.h"

namespace kel {

class Renderer;

// In the order the renderer creates them.
enum class DrawContextKind : int32_t { Water = 0, Terrain, Particles, Meshes, Models, Sky, Count };

class DrawContext {
public:
    virtual ~DrawContext() = default;
};

// Texture units and vertex layouts a context keeps for its draws; -1 = none.
struct DrawContextUnits {
    int32_t units[5] = {-1, -1, -1, -1, -1};
};

}  // namespace kel
