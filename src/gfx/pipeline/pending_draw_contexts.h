// The water and particle-stream draw contexts. Each keeps the units and
// layouts the renderer's start-up gives it. Not built yet: the particles'
// vertex stream, which draws nothing. The mesh and model contexts
// are what the model library's draw items read: the atlas units and layouts.
#pragma once

#include "gfx/gl/buffers/vertex_layout.h"
#include "gfx/gl/resources/gl_resource.h"
#include "gfx/pipeline/draw_contexts.h"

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

// The particles' streamed vertex ring. Holds its texture units and answers its
// GPU set-up as done, so the renderer's start-up result does not depend on it.
class ParticleVertexStream final : public DrawContext, public GlResource, public PerFrameGlResource {
public:
    static constexpr int32_t kRecords = 8192;
    ParticleVertexStream() : GlResource(1) {}
    bool CreateGpuResources() { return true; }
    void ReleaseGpuResources() {}
    DrawContextUnits units;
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
