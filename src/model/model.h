// A model: one renderable object of the world or of an interface model view,
// made of triangle meshes, billboards and emitter shapes with their bounds,
// materials and draw state. Models live in their pool's slots (the heap when
// it is full) and are handed around by shared handle.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "asset/texture/texture_atlas_set.h"
#include "core/containers/vector.h"
#include "core/math/matrix4.h"
#include "core/math/scene_bounds.h"
#include "core/memory/shared_ref.h"
#include "render/lighting_params.h"
#include "model/draw/part_visibility.h"
#include "model/records/billboard_mesh.h"
#include "model/records/draw_batch.h"
#include "model/records/model_emitter.h"
#include "model/records/model_mesh.h"

namespace kel {

class AnimationState;
class ByteBuffer;
class ParticleEmitterSystem;
class Renderer;
struct EmitterOverride;
class TerrainHeightField;
class ThreadPool;
struct MaterialRecordTable;
struct Quaternion;

// Model states; only kModelReady is drawn.
constexpr uint8_t kModelEmpty = 0;
constexpr uint8_t kModelDecoded = 1;
constexpr uint8_t kModelMaterialsApplied = 2;
constexpr uint8_t kModelSlotsAssigned = 3;
constexpr uint8_t kModelReady = 4;

// The blend tween of the model's animation.
struct AnimationTween {
    uint64_t startMs = 0, endMs = 0;  // frame-clock milliseconds
    float startValue = 0.0f, endValue = -1.0f;
    float current = 0.0f;
};

// The model's lighting: a fade (negative: none) and its irradiance.
struct ModelLighting {
    float fade = -1.0f;
    LightingParams irradiance;
};

// Touched by one thread at a time: the asset worker that builds it, then the
// main thread once it is handed over. The state byte alone is stored
// atomically, because a requester polls it from the main thread.
class Model {
public:
    Model();
    virtual ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // Decodes a model file at the buffer's position into this model,
    // replacing its meshes, billboards and emitters; state 1 afterwards.
    // A damaged file leaves the model empty in state 0, logs one line
    // naming the model id and the offset, and returns false.
    bool LoadFromData(ByteBuffer& buffer);

    // Releases every mesh, billboard and emitter, each back to its pool.
    void ReleaseParts();

    // The next value of the process-wide geometry revision counter; any thread.
    static int32_t NextRevision();

    uint8_t State() const { return state.load(std::memory_order_acquire); }
    void SetState(uint8_t value) { state.store(value, std::memory_order_release); }

    // The material-list entry of billboard i, then of mesh i after all
    // billboards; a one-entry list serves every part. Empty when none.
    const SharedRef<TextureSet>& MaterialFor(size_t partIndex) const;

    // --- Copy and append (model/records) ---

    // Makes this new, empty model a copy of `source`. Option 1: own parts
    // and geometry, no material list; option 2: own parts over the source's
    // geometry and emitters, material list shared; others: own everything.
    // A copy of a ready model is ready again when this returns.
    void CopyFrom(const Model& source, int32_t option);
    // Adds copies of the other model's meshes and billboards (with their own
    // geometry), its emitters (shared) and its source ids; the state becomes
    // the lower of the two set ones. Materials are left to the caller.
    void Append(const Model& other);

    // --- Geometry edits (model/edit) ---
    // None of them recomputes the box, except that Translate moves a valid one.

    // Multiplies every position and emitter point; normals and the box stay.
    void Scale(float x, float y, float z);
    void Translate(float x, float y, float z);
    // Turns positions, mesh normals and tangents, billboard centres and emitters.
    void ApplyTransform(const Quaternion& rotation);
    // Scales the lightness of every face and quad colour by factor / 128 and
    // records the factor as every batch's tint.
    void ScaleLightness(uint16_t factor);
    // Pair i turns every colour find[i] into replace[i], pairs in order.
    void ApplyRecolours(std::span<const uint16_t> find, std::span<const uint16_t> replace);
    // The same over batch material ids; 0xFFFF stands for no material.
    void ApplyRetextures(std::span<const uint16_t> find, std::span<const uint16_t> replace);
    // Moves the heights of vertices and emitter points onto the terrain by
    // the fit mode; every height ends whole. The box must be current.
    void FitToTerrain(int32_t mode, int32_t parameter, int32_t sizeX, int32_t sizeZ, uint8_t rotation,
                      const TerrainHeightField& ground, const TerrainHeightField& upper, int32_t baseHeight);
    // Writes the tile level and the tile x and z under each mesh vertex.
    void TileLocalLighting(uint8_t level, uint8_t originX, uint8_t originZ, uint8_t tileX, uint8_t tileZ,
                           uint8_t tilesX, uint8_t tilesZ);
    // Stores the value in every geometry's changed mark and renews the revision.
    void SetMeshDirtyFlag(uint8_t value);
    bool HasFlaggedMesh() const;
    void SetMeshesFlagged(bool on);

    // --- Build and finishing (model/build) ---

    // Builds a ready model (state 4) from its file with the renderer's
    // materials and atlases; main thread, since it makes GL objects. False
    // when the file would not decode (the model is left empty).
    bool Build(Renderer& renderer, ByteBuffer& file);
    // Shader keys, then GPU buffers, then state 4; main thread.
    void Finalise();
    // Every mesh, billboard and model box again, emitter points included.
    void ComputeBounds();
    // Gives every mesh and billboard its material and its atlas entry;
    // state 2. `atlases` is handed on to the slot assignment.
    void ApplyMaterials(const MaterialRecordTable& table, TextureAtlasSet& atlases);
    // The pass records of every drawn mesh and of every billboard.
    void BuildShaderKeys();
    // Replaces the material list by a copy of `list`.
    void AssignMaterials(const InlineVectorBase<SharedRef<TextureSet>>& list);
    // Whether every drawn mesh has its programs ready.
    bool IsReady() const;
    // Whether every material-list entry has its textures uploaded; an entry
    // found ready stays ready.
    bool AreMaterialsReady();
    // The world box of the tiles covered by a sizeX x sizeZ object at (x, z).
    void SetTileFootprint(float x, float y, float z, int32_t sizeX, int32_t sizeZ);
    // The bone points from the vertex groups; before quantisation only.
    void ComputeGroupCentres();

    // Places the model's materials in an atlas page, requests its texture
    // sets and writes every vertex's slot code (and, when asked, its colour
    // from the face colours); state 3.
    void AssignMaterialSlots(const MaterialRecordTable& table, TextureAtlasSet& atlases,
                             bool expandFaceColours);
    // Every material id of every batch, ascending, once each.
    InlineVector<int32_t, 128> CollectMaterialIds() const;
    // The atlas key of the model's texture sets: 1 for uncompressed pages.
    int32_t MaterialAtlasKey() const;

    // Positions to 16 bits on every mesh.
    void QuantisePositions();
    // Index and vertex buffers and vertex arrays of every mesh and billboard,
    // after dropping levels of detail that save too little; main thread.
    void CreateGpuBuffers();

    // --- Drawing (model/draw) ---

    // Queues the draws of every mesh and billboard the view's passes show;
    // `visibility` (none when empty) hides the parts of some source models.
    void SubmitDraws(RenderQueue& queue, Renderer& renderer, const RenderList& list,
                     RenderFeatureSet& context, const PartVisibilityList* visibility = nullptr);
    // Puts every mesh's and billboard's batches in ascending sort layer
    // (equal layers keep their order), rewrites the geometry to follow, and
    // records each mesh's runs of batches from one source model as part
    // spans. Before quantisation and the GPU buffers.
    void SortDrawBatches();

    // --- Merging (model/merge) ---

    // Merges every pair of meshes, and of billboards, that can share one
    // draw, keeping their groups; merged-away parts are destroyed and the
    // list order changes. The model must be finished again afterwards.
    void MergeCompatibleMeshes(TextureAtlasSet& textures);
    // Gives every vertex the vertex group of the first vertex seen at the
    // same position, across all meshes, so coincident vertices move alike.
    void WeldVertexGroups();

    // --- Animation (model/anim) ---

    // Binds the state to every mesh it animates (one with vertex groups, or a
    // state with alpha or colour frames) and every billboard with bone
    // labels, and sets their colour-animation features; none detaches.
    void AttachAnimationState(AnimationState* state);
    // Drops every item's reference and leaves the features as they are.
    void ReleaseAnimationState();
    // Once a frame: the blend tween at `timeMs`, and for every bound item
    // whose pose was not yet asked for at `stamp` either a live pose task on
    // `pool` (the general pool when null) or the baked pose at once.
    void UpdateAnimation(uint32_t stamp, uint64_t timeMs, ThreadPool* pool = nullptr);
    // Hands the emitter points, posed by `state` (may be null) and placed by
    // `transform`, to the particle system; `overrides` sorted by key.
    void AttachParticleEmitters(ParticleEmitterSystem& system, const Matrix4& transform,
                                const AnimationState* state, std::span<const EmitterOverride> overrides,
                                int32_t flag) const;

    BoundingBox bounds = BoundingBox::Empty();
    Matrix4 matrixA = Matrix4::Identity;  // the model matrix drawing uses
    Matrix4 matrixB = Matrix4::Identity;
    Matrix4 matrixC = Matrix4::Identity;
    float tint[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t lightLimit = -1;
    float tileFootprint[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // min x, min z, max x, max z
    int32_t revision = -1;
    int32_t modelId = -1;
    int32_t sceneryKey = 0;
    Vector<int32_t> memberKeys;
    Vector<int32_t> sourceIds;  // the first is the file built in place
    std::atomic<uint8_t> state{kModelEmpty};
    InlineVector<SharedRef<TextureSet>, 1> materialList;
    AnimationTween animationTween;
    ModelLighting lighting;
    uint8_t prefersUncompressed = 0;
    uint8_t textureRequestFlag = 0;
    Vector<ModelMeshPtr> meshes;
    Vector<BillboardMeshPtr> billboards;
    Vector<SharedRef<ModelEmitter>> triangleEmitters;
    Vector<SharedRef<ModelEmitter>> pointEmitters;
    uint64_t groupCentreCount = 0;
    GroupCentre* groupCentres = nullptr;  // MemAlloc storage, freed with the model
};

struct ModelPoolTag {};
using ModelSlotPool = SharedObjectPool<Model, 3072, ModelPoolTag>;

// The process-wide pool of models.
class ModelPool {
public:
    // A new empty model, or the empty handle when no storage can be had.
    static SharedRef<Model> Acquire();
    // A new model made as a copy of `source` with the copy option.
    static SharedRef<Model> AcquireCopy(const Model& source, int32_t option);
};

}  // namespace kel
