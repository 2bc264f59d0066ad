// A terrain level: its GPU side the terrain build fills (two vertex streams,
// their buffers and vertex arrays, the patch table and the draw records with
// their feature masks), and its draws: for each pass of a render list it
// prepares the pass's program and queues one pooled item, which draws the
// level's patches of the list in use.
// Main thread only, except that a drawable being built holds no GL object.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "asset/texture/texture_atlas_set.h"
#include "core/math/matrix4.h"
#include "core/memory/shared_ref.h"
#include "gl/buffers/typed_buffers.h"
#include "gl/buffers/vertex_array.h"
#include "gl/buffers/vertex_layout.h"
#include "render/draw_contexts.h"
#include "render/pass_draw_states.h"
#include "render/render_queue.h"
#include "shader/shader_feature_names.h"

namespace kel {

class PointLightBinding;

// A feature set from a list of feature numbers; numbers of 96 and above are ignored.
ShaderFeatureBits ShaderFeaturesFromIndices(std::initializer_list<int32_t> indices);
ShaderFeatureBits WithoutFeature(ShaderFeatureBits bits, int32_t feature);

// One drawable patch of a level: a draw group with its vertex range and the
// local tile rectangle its tiles cover.
struct TerrainPatch {
    int32_t id = 0;
    int32_t tileCount = 0;
    int32_t x0 = 0, x1 = -1, z0 = 0, z1 = -1;
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
};

// Where a patch's triangles lie in the level's surface stream.
struct TerrainTileRange {
    uint32_t firstVertex = 0;
    uint32_t triangles = 0;
};

// One of the seven per-pass draw records.
struct TerrainDrawRecord {
    ShaderFeatureBits features;
    SharedRef<TextureSet> textures;
};

// The two vertex layouts of a terrain level: the world layouts the
// renderer registers at start-up.
struct TerrainVertexLayouts {
    static constexpr uint32_t kSurfaceStride = 36;
    static constexpr uint32_t kPositionStride = 8;
    const VertexLayout& surface;
    const VertexLayout& position;
    static const TerrainVertexLayouts& Get();
};

// A map square's record of point-light spheres {x, y, z, radius}.
struct MapSquareRecord {
    std::vector<float> spheres;
};

// The records of the map squares by key (x / 32768) | (z / 32768) << 8.
class MapSquareRecords {
public:
    static SharedRef<MapSquareRecord> Find(const float position[3]);
    static std::map<uint32_t, SharedRef<MapSquareRecord>>& Map();
    static uint32_t KeyOf(const float position[3]);
};

class TerrainDrawable : public RenderDrawable {
public:
    static constexpr int32_t kDrawRecordCount = 7;
    static constexpr int32_t kLightingVectors = 7;

    TerrainDrawable() = default;
    // Clears the draw records, the vertex arrays and the buffers.
    virtual ~TerrainDrawable();
    TerrainDrawable(const TerrainDrawable&) = delete;
    TerrainDrawable& operator=(const TerrainDrawable&) = delete;

    static void Delete(TerrainDrawable* drawable) { delete drawable; }

    // Gives each stream holding data its GPU buffer and both streams their
    // vertex arrays; the CPU copies are freed whether or not that worked. A
    // failure leaves no buffers, no vertex arrays and no draw records.
    // Main thread, context current.
    bool UploadBuffers();
    // Indexes the patch table by patch id for the patch-list draw; the first
    // patch of an id wins. UploadBuffers runs it.
    void IndexTileRanges();
    // Empties the draw records, releasing their texture references.
    void ClearDrawRecords();
    // Counts the scene's submission of a pass; the draws go through SubmitDraws.
    void Submit(uint32_t passFlags);
    // Prepares each listed pass's program and queues one item per pass row 0 to 4.
    void SubmitDraws(RenderQueue& queue, Renderer& renderer, const RenderList& list,
                     RenderFeatureSet& features) override;
    // The world box and the view depth the queue sorts by.
    void WorldBox(float outMin[3], float outMax[3]) const;
    bool HasGpuData() const { return surfaceBuffer.Live(); }

    int32_t level = 0;
    int32_t gridExtent = 64;
    int32_t tileSize = 512;
    uint32_t triangleCount = 0;
    // Written each frame by the terrain object.
    float lighting[kLightingVectors][4] = {};
    // Two patch lists of patch ids and the one the last pass used.
    std::array<std::vector<int32_t>, 2> patchLists;
    int32_t patchListInUse = 0;
    std::vector<TerrainPatch> patchTable;
    std::unordered_map<int32_t, TerrainTileRange> tileRanges;
    std::array<TerrainDrawRecord, kDrawRecordCount> drawRecords;
    uint32_t drawRecordsInUse = 0;
    SharedRef<TextureSet> textureSet;
    // The level's material ids with their texture slot codes, as packed.
    std::vector<std::pair<int32_t, uint16_t>> materials;
    // The owner's world matrix (16 floats) and fade-in value; not owned.
    const float* transform = nullptr;
    const float* transition = nullptr;
    // Local box of the level's vertices.
    float boxMin[3] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    float boxMax[3] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};

    // CPU copies until UploadBuffers: 36-byte surface vertices, 8-byte positions.
    std::vector<uint8_t> surfaceStream;
    std::vector<uint8_t> positionStream;
    VertexBuffer surfaceBuffer;
    VertexBuffer positionBuffer;
    VertexArray surfaceArray;
    VertexArray positionArray;
    uint32_t surfaceVertexCount = 0;
    uint32_t submitCount = 0;

    // Bit 0: queued for the shadow row this frame.
    uint32_t flags = 0;
    uint32_t viewMask = 0xFFFFFFFFu;
    // The ground value: below 0 the level draws late (sub-list 3, layer 1).
    const float* groundValue = nullptr;
    // Casts shadows whatever its height range.
    bool shadowOverride = false;
    PassDrawStates programs;
    SharedRef<MapSquareRecord> squareRecord;
    // The square's point-light index map, bound for draws lit by point
    // lights; the owner keeps it and fills it each frame. Not owned.
    PointLightBinding* pointLights = nullptr;
};

// One queued draw of a terrain level for one pass row.
class TerrainDrawItem final : public PooledDrawItem<TerrainDrawItem, 512> {
public:
    TerrainDrawItem() = default;
    void Draw(Renderer& renderer, const RenderList& list, int32_t row, RenderFeatureSet& features) override;
    void* GetDrawContext(Renderer& renderer) override;

    uint32_t drawableFlags = 0;
    Matrix4 transform = Matrix4::Identity;
    float groundValue = 0.0f;
    TerrainDrawable* drawable = nullptr;
};

// What every terrain draw shares; the renderer holds one and the terrain
// draw items reach it through their draw context.
struct TerrainDrawContext : DrawContext {
    // Terrain draws issued since the count was last cleared.
    uint32_t draws = 0;
    // The two units a textured level binds its atlas page to.
    DrawContextUnits units;
};

}  // namespace kel
