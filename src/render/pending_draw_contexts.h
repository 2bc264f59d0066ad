// The water, mesh and model draw contexts, and the particles' stream. Each
// keeps the units and layouts the renderer's start-up gives it. The mesh and
// model contexts are what the model library's draw items read: the atlas
// units and layouts.
#pragma once

#include "gl/buffers/vertex_layout.h"
#include "gl/resources/gl_resource.h"
#include "render/draw_contexts.h"
#include "render/particles/particle_vertex_stream.h"

namespace kel {

// What the water surfaces' items draw with: units of role keys 9 to 12
// (and 8 with caustics) for the water textures, and the water vertex layout.
class WaterDrawContext final : public DrawContext {
public:
    DrawContextUnits units;
    VertexLayout layout;
    // Water draws issued since the count was last cleared.
    uint32_t draws = 0;
};

// The model meshes' items: units 0 and 1 take the atlas page and its settings.
class MeshDrawContext final : public DrawContext {
public:
    DrawContextUnits units;
    VertexLayout layout;
};

// The model billboards' items: the two billboard layouts and their units.
class ModelDrawContext final : public DrawContext {
public:
    DrawContextUnits units;
    VertexLayout layout;
    VertexLayout layoutWide;
};

}  // namespace kel
