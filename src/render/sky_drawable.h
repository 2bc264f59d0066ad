// The sky behind the world: the renderer's sky draw context (the screen quad
// whose corners carry the view directions), the world scene's skybox drawable
// with its two cube maps, two sky models and their cross-fade, and the pooled
// draw item it queues into sub-list 3 of the reflection and main colour rows.
// Main thread, the renderer's GL context current.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math/matrix4.h"
#include "core/math/scene_bounds.h"
#include "core/memory/shared_ref.h"
#include "gl/buffers/typed_buffers.h"
#include "gl/buffers/vertex_array.h"
#include "gl/buffers/vertex_layout.h"
#include "gl/device/gl_state_cache.h"
#include "gl/resources/gl_resource.h"
#include "gl/textures/texture.h"
#include "render/draw_contexts.h"
#include "render/pass_draw_states.h"
#include "render/render_queue.h"

namespace kel {

class Renderer;
struct RenderList;
class SkyboxDrawable;

// The renderer's sky quad: four 32-byte vertices (pixel position, the near
// corner's direction, the far corner relative to the eye) read as
// "aVertexPosition2D", "aVertexNormal" and "aScatteringViewDirection".
class SkyDrawContext : public DrawContext, public GlResource {
public:
    static constexpr uint32_t kVertexBytes = 32;
    static constexpr uint32_t kQuadBytes = 4 * kVertexBytes;

    SkyDrawContext();
    ~SkyDrawContext() override;
    void ReleaseGlObjects() override { Release(); }
    void OnContextEvent(int32_t code) override {
        if (code == kGlContextLost) Release();
    }

    // Builds the quad for a target of W x H pixels from the list's camera and
    // frustum and `projection`, and uploads it. False without GL objects.
    bool BuildQuad(const RenderList& list, uint32_t width, uint32_t height);
    // The quad's 32 floats, without GL.
    static void QuadVertices(float out[32], const Matrix4& view, const Matrix4& projection,
                             const Frustum& frustum, const float eye[3], uint32_t width, uint32_t height);
    static void QuadProjection(Matrix4& out, uint32_t width, uint32_t height);
    bool Ensure();
    void Release();

    VertexLayout layout;
    VertexBuffer vertices;
    VertexArray vertexArray;
    // The projection the water reflection set-up copies in each frame; the
    // near corners come from it.
    Matrix4 projection = Matrix4::Identity;
    Matrix4 quadProjection = Matrix4::Identity;
    // The sky lies at the far plane: test less-or-equal, never write.
    DepthStencilState depthState;
};

// The draw order of a model's meshes by their first material's sort byte.
struct MeshDrawOrder {
    struct Entry {
        uint8_t mesh = 0;
        int32_t key = 0;
    };
    std::vector<Entry> entries;

    // `keys[i]` is mesh i's sort byte, -1 without a material record.
    void Build(const std::vector<int32_t>& keys);
};

// The cross-fade window of the sky: A fades out as B fades in.
struct SkyCrossFade {
    uint64_t setTime = 0;
    uint64_t start = 0;
    uint64_t end = 0;

    // 0 without a window, 1 from its end on.
    float Progress(uint64_t now) const;
};

// A sky model as the skybox sees it: its meshes' sort bytes, for the order,
// and, from the model library, which implements it, the preparation of its
// programs and its immediate draw. This base draws nothing.
class SkyModel {
public:
    virtual ~SkyModel() = default;
    // Drawn only once loaded.
    virtual bool Loaded() const { return false; }
    // The mesh programs for the list's passes 1 and 3, the model tinted by
    // the exposure.
    virtual void PreparePrograms(Renderer&, const RenderList&, RenderFeatureSet&, float /*exposure*/) {}
    // Draws the meshes at once in `order` for the row, with the three fade
    // values (0, then the part faded out, negated, twice).
    virtual void DrawImmediate(Renderer&, const RenderList&, int32_t /*row*/, RenderFeatureSet&,
                               const float (&/*fade*/)[3], const MeshDrawOrder& /*order*/) {}
    // What the sky is made of: two skies of one source are the same sky.
    virtual const void* Source() const { return this; }

    std::vector<int32_t> meshKeys;
};

class SkyboxDrawable : public RenderDrawable {
public:
    static constexpr uint32_t kProgramSkyBox = 13;

    SkyboxDrawable();
    ~SkyboxDrawable() override;

    // Queues one sky item into sub-list 3 of each pass of id 1 or 3.
    void SubmitDraws(RenderQueue& queue, Renderer& renderer, const RenderList& list,
                     RenderFeatureSet& features) override;
    // Sets the incoming model with a cross-fade of `duration` ms (0: at once).
    void SetModel(const SharedRef<SkyModel>& model, uint64_t duration, uint64_t now);
    // The frame's set time; a fade whose end has come is completed: B
    // becomes A (cube map and model) and the window closes.
    void Step(uint64_t now);
    // The sky counts as present with a cube map or model A.
    bool Present() const { return cubeA || cubeB || modelA; }
    // The layer byte of the queued keys at `now`.
    uint8_t LayerAt(uint64_t now) const;

    uint32_t identifier = 0;
    SkyCrossFade fade;
    PassDrawStates programs;
    uint32_t viewMask = 0xFFFFFFFFu;
    SharedRef<Texture> cubeA;
    SharedRef<Texture> cubeB;
    SharedRef<SkyModel> modelA;
    SharedRef<SkyModel> modelB;
    MeshDrawOrder orderA;
    MeshDrawOrder orderB;
    int32_t requestedModel = -1;
    uint64_t requestedDuration = 0;
    // 0 in ordinary frames; a cube-face capture brightens the sky by it.
    float exposure = 0.0f;
};

// The queued sky: the drawable and the cross-fade progress when queued.
class SkyDrawItem final : public PooledDrawItem<SkyDrawItem, 64> {
public:
    SkyDrawItem() = default;
    void Draw(Renderer& renderer, const RenderList& list, int32_t row, RenderFeatureSet& features) override;
    void* GetDrawContext(Renderer& renderer) override;

    uint32_t identifier = 0;
    SkyboxDrawable* drawable = nullptr;
    float progress = 0.0f;
};

}  // namespace kel
