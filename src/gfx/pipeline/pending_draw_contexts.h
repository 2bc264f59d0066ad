// Not built yet: the water, particle-stream, mesh and model draw contexts
// (the water and models issues, the particles' vertex stream). Each keeps the
// units and layouts the renderer's start-up gives it and draws nothing.
#pragma once

#include "gfx/gl/buffers/vertex_layout.h"
#include "gfx/gl/resources/gl_resource.h"
#include "gfx/pipeline/draw_contexts.h"

namespace kel {

// The water surfaces' items (water issue) will draw with: units of role keys 9 to 12 (and 8 with
// caustics) and the water vertex layout.
class WaterDrawContext final : public DrawContext {
public:
    DrawContextUnits units;
    VertexLayout layout;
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

// The models issue's mesh items (MeshDrawItem); the context keeps the mesh layout and its units.
class MeshDrawContext final : public DrawContext {
public:
    DrawContextUnits units;
    VertexLayout layout;
};

// The models issue's model items (ModelDrawItem); the context keeps the two model layouts and its units.
class ModelDrawContext final : public DrawContext {
public:
    DrawContextUnits units;
    VertexLayout layout;
    VertexLayout layoutWide;
};

}  // namespace kel
