// The drawing of a square's water: its mesh (16-byte vertices of the water
// layout and 16-bit indices), the GPU buffers made from it on the first draw
// (and dropped and made again when the GL device asks), the values the
// terrain or the water body entity animates each frame (time, phase, fade),
// and its per-view submission: one pooled item per pass, which draws the
// mesh with the water program.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math/matrix4.h"
#include "core/math/scene_bounds.h"
#include "core/memory/shared_ref.h"
#include "gl/buffers/typed_buffers.h"
#include "gl/buffers/vertex_array.h"
#include "render/pass_draw_states.h"
#include "render/render_queue.h"
#include "shader/shader_feature_names.h"

namespace kel {

class Renderer;
class ShaderProgram;
class Texture;
class TextureCache;

// The values of a water definition the drawable is made with.
struct WaterDrawableParams {
    int32_t wavePeriod = 0;
    int32_t frameCount = 0;
    // The two animation sources: a texture animation and a wave animation.
    bool animated[2] = {false, false};
    // 0x00RRGGBB; 0 leaves the vertex colours alone.
    uint32_t colour = 0;
    float foamScale = 0.0f;
    float foamDepth = 0.0f;
};

// The four optional material textures of a water (flow 1, flow 2, foam,
// mask) and the GL names they resolved to.
struct WaterTextures {
    int32_t ids[4] = {-1, -1, -1, -1};
    // Held, so the cache's ageing cannot delete a texture the water binds.
    SharedRef<Texture> handles[4];

    // The format flags of the four: block-compressed where the device has a
    // family and `compressionAllowed`, else RGBA8.
    static uint32_t Flags(bool dxt, bool etc2, bool compressionAllowed);
    // True when every set id has its texture (nothing to ask for: true).
    // Shader tiers 2 and below draw water without them.
    bool Request(TextureCache* cache, int32_t shaderTier, bool compressionAllowed);
};

class WaterBodyDrawable : public RenderDrawable {
public:
    static constexpr uint32_t kVertexStride = 16;
    // Sort layer of water items, above the opaque world.
    static constexpr uint8_t kSortLayer = 2;
    // Added to the y of the minimap pass's transform.
    static constexpr float kMinimapLift = 100.0f;

    WaterBodyDrawable() = default;
    ~WaterBodyDrawable() override;
    WaterBodyDrawable(const WaterBodyDrawable&) = delete;
    WaterBodyDrawable& operator=(const WaterBodyDrawable&) = delete;

    // 16-byte vertices as uploaded; three indices a triangle.
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    // Local box, in the owner's space: without the 16383 the vertex positions
    // take off x and z.
    BoundingBox bounds = BoundingBox::Empty();
    WaterDrawableParams params;
    WaterTextures textures;
    float time = 0.0f;
    float phase = 0.0f;
    // -1 to 0 while fading in; the terrain's water follows its square's
    // fade, a water body is shown whole from the start.
    float fade = 0.0f;
    // Nearby entities take part in the water pass.
    uint8_t objectPass = 0;
    uint32_t submitCount = 0;
    uint32_t viewMask = 0xFFFFFFFFu;
    // The owner's world matrix (16 floats); identity without one. Not owned.
    const float* transform = nullptr;
    PassDrawStates programs;
    // The caustics light run's program: the count run keeps pass 6's, and a
    // request whose key changed between the two runs of every frame would
    // never see its program ready.
    ProgramRequest causticsLight;
    // Pass 6's request for the run under way (the light run has CAUSTICS_STENCIL on).
    ProgramRequest& CausticsRequest(const RenderFeatureSet& features);
    const ProgramRequest& RequestForPass(int32_t pass, const RenderFeatureSet& features) const;
    // What the fixed reflection pass asks for.
    ShaderFeatureBits reflectionFeatures;
    // Per-pass feature records of passes 0 to 6.
    ShaderFeatureBits passFeatures[PassDrawStates::kPassCount];

    VertexBuffer vertexBuffer;
    IndexBuffer indexBuffer;
    VertexArray vertexArray;

    bool HasAnimation() const { return params.frameCount != 0 && (params.animated[0] || params.animated[1]); }
    uint32_t TriangleCount() const { return static_cast<uint32_t>(indices.size() / 3); }
    // Counts the scene's submission of a pass; the draws go through SubmitDraws.
    void Submit(uint32_t) { ++submitCount; }
    void SubmitDraws(RenderQueue& queue, Renderer& renderer, const RenderList& list,
                     RenderFeatureSet& features) override;
    // The device's call: 1 makes the buffers and the vertex array from the
    // mesh, 0 deletes them (the mesh stays, so 1 can follow again).
    void OnDeviceEvent(int32_t mode);
    bool HasGpuData() const { return vertexBuffer.Live() && indexBuffer.Live(); }
    // The world box of the mesh under the transform.
    BoundingBox WorldBox() const;
    // The feature bits of a pass as the view allows them.
    void PrepareFeatures(ShaderFeatureBits& bits, const RenderFeatureSet& features) const;
};

// One queued draw of a water surface for one pass row.
class WaterDrawItem final : public PooledDrawItem<WaterDrawItem, 256> {
public:
    WaterDrawItem() = default;
    void Draw(Renderer& renderer, const RenderList& list, int32_t row, RenderFeatureSet& features) override;
    void* GetDrawContext(Renderer& renderer) override;
    // The caustics pass's map from the caustics effect: read through its
    // sampler by a stencil program, else bound as image unit 0 for the
    // shader to write. False while the effect has no map.
    static bool BindCausticsMap(ShaderProgram& program, bool stencil, RenderFeatureSet& features);

    // The drawable's world transform with 16383 added to x and z.
    Matrix4 transform = Matrix4::Identity;
    WaterBodyDrawable* drawable = nullptr;
};

// Made from a square's water mesh (pooled, the heap when the pool is full).
// `transform` is the owner's world matrix, read at every draw.
SharedRef<WaterBodyDrawable> MakeWaterBodyDrawable(Renderer* renderer, std::vector<uint8_t> vertices,
                                                   std::vector<uint16_t> indices, const BoundingBox& bounds,
                                                   const WaterDrawableParams& params,
                                                   const float* transform = nullptr);

}  // namespace kel
