// Particle systems: one per entity or scenery object whose model carries
// emitter points. A system keeps the emitters refreshed from those points
// every frame, their particles, and queues one particle draw per pass row.
// The manager updates every system once a frame (on the thread pool, one
// range of systems per task); everything else runs on the main thread.
#pragma once

#include <cfloat>
#include <cstdint>
#include <mutex>
#include <vector>

#include "asset/texture/texture_atlas_set.h"
#include "core/math/scene_bounds.h"
#include "model/anim/particle_emitter_points.h"
#include "render/particle_manager.h"
#include "render/pass_draw_states.h"
#include "render/render_queue.h"
#include "render/render_submitters.h"

namespace kel {

struct MaterialRecordTable;

class Renderer;
class RenderFeatureSet;
struct RenderList;

struct Particle {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float viewDepth = 0.0f;
    float direction[3] = {0.0f, 0.0f, 0.0f};
    float speed = 0.0f;
    float size = 0.0f;  // half the quad's side
    float age = 0.0f;
    float lifetime = 0.0f;
    float spin = 0.0f;
    float colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // R, G, B, A in 0..255
    float rotation = 0.0f;
    uint32_t packedColour = 0;  // R in bits 24..31, A in 0..7
    bool colourFading = false;
    bool alphaFading = false;
    bool directionChanged = false;
};

struct ParticleEffector {
    const void* point = nullptr;  // identity only
    const ParticleEffectorType* type = nullptr;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float direction[3] = {0.0f, 0.0f, 0.0f};
};

class ParticleSystem;

struct ParticleEmitter {
    static constexpr size_t kSpawnCap = 2048;
    static constexpr uint32_t kRefreshUpdates = 50;

    const void* point = nullptr;  // the model point: identity only
    // Held while the emitter lives, so that no other point takes its address.
    SharedRef<const ModelEmitter> pointRef;
    int32_t key = -1;  // the point's emitter id
    const ParticleEmitterType* type = nullptr;
    ParticleSystem* system = nullptr;
    ParticleEnvironment* environment = nullptr;
    int32_t levelHeights[5] = {0, 0, 0, 0, 0};
    bool heightLookupPending = false;
    int32_t level = -1;
    float a[3] = {}, b[3] = {}, c[3] = {};
    float centre[3] = {};
    float normal[3] = {};
    bool active = false;
    bool moved = true;
    uint32_t updateCounter = 0;
    uint32_t refreshStamp = 0;
    bool spawningStopped = false;
    bool singlePoint = false;
    bool hidden = false;
    std::vector<Particle> particles;
    std::vector<int32_t> effectorReferences;
    float spawnAccumulator = 0.0f;
    float yawBase = 0.0f, yawRange = 0.0f, pitchBase = 0.0f, pitchRange = 0.0f;
    uint16_t textureSlot = 0;

    // One frame of `delta` seconds in steps of at most 0.02 s; `box` gets the
    // particles' bounds.
    void Update(float delta, ParticleRandom& random, BoundingBox& box);
    void Spawn(ParticleRandom& random);
};

class ParticleSystem final : public ParticleEmitterSystem,
                             public ParticleUpdateTarget,
                             public RenderDrawable {
public:
    static constexpr size_t kMaxEmitters = 4096;
    static constexpr size_t kMaxEffectors = 4096;
    static constexpr float kSoftParticleScale = 200.0f;

    explicit ParticleSystem(ParticleManager* manager);
    ~ParticleSystem() override;
    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;

    // The model library's side: emitters refreshed from the model's points.
    bool ContextActive() const override;
    bool AddEmitter(const SharedRef<ModelEmitter>& point, const float world[3][3], int32_t flag,
                    bool marked) override;
    size_t EmitterCount() const override { return emitters.size(); }
    int32_t EmitterKey(size_t index) const override { return emitters[index].key; }
    void RemoveEmitter(size_t index) override;

    // The emitter of `point` refreshed (made on its first call): corners A,
    // B, C in world space. False when the system is full or the type number
    // names no emitter type. A new emitter keeps `keep`, the point's own
    // reference, until it is dropped.
    bool AddEmitter(const void* point, uint32_t typeNumber, int32_t key, const float a[3], const float b[3],
                    const float c[3], bool stop, bool hidden,
                    const SharedRef<const ModelEmitter>& keep = SharedRef<const ModelEmitter>());
    // An effector at `position` turned by the owner's 3 x 3 rotation.
    bool AddEffector(const void* point, uint32_t typeNumber, const float position[3],
                     const float rotation[9]);

    void Update(float delta, ParticleRandom& random) override;
    // Every emitter without particles and owing none, as when it was made.
    void ClearParticles();
    void SubmitDraws(RenderQueue& queue, Renderer& renderer, const RenderList& list,
                     RenderFeatureSet& features) override;
    // One texture set for the emitters' texture ids (one record each, the
    // default record for an id without its own) and each emitter's slot in
    // it: 0 for id -1 or an id the set does not hold.
    void RequestTextureSet(const MaterialRecordTable& materials, TextureAtlasSet& atlases);

    ParticleManager* manager;
    uint32_t drawFlags = 5;  // bit 2: never occlusion-tested
    BoundingBox bounds = BoundingBox::Empty();
    uint64_t stateFlags = 2;  // bit 1: soft particles allowed
    PassDrawStates programs;
    uint32_t passMask = 0b1011;
    float softParticleScale = kSoftParticleScale;
    bool emittersChanged = false;
    std::vector<ParticleEmitter> emitters;
    std::vector<ParticleEffector> effectors;
    // Rebuilt after an emitter was added; keeps the emitters' textures in
    // their atlas for as long as the slots are in use.
    SharedRef<TextureSet> textures;
    uint32_t particleCount = 0;
    float nearestDepth = FLT_MAX;
    float farthestDepth = -FLT_MAX;

private:
    void PrepareRequests();
};

// One queued particle draw for one pass row: the system's emitters written
// as quads into the stream when it is drawn.
class ParticleDrawItem final : public PooledDrawItem<ParticleDrawItem, 256> {
public:
    ParticleDrawItem() = default;
    void Draw(Renderer& renderer, const RenderList& list, int32_t row, RenderFeatureSet& features) override;
    void* GetDrawContext(Renderer& renderer) override;

    ParticleSystem* system = nullptr;
};

// Writes the four 32-byte vertices of one particle (the stream's format).
void WriteParticleQuad(const Particle& p, uint16_t textureSlot, uint8_t* out);

// 64 systems in one block; the heap past them. Its slot list is guarded by
// one mutex; constructing and destroying the systems happen outside it.
class ParticleSystemPool {
public:
    static constexpr size_t kSlots = 64;

    static ParticleSystemPool& Instance();
    // A system of `renderer`'s particle manager; null without a renderer.
    static ParticleSystem* Acquire(Renderer* renderer);
    static void Release(ParticleSystem* system);
    // Makes the model library's entities take their systems from here.
    static void Install();

    ParticleSystem* AcquireFor(ParticleManager* manager);
    void ReleaseSystem(ParticleSystem* system);
    size_t UsedSlots();

private:
    ParticleSystemPool();
    ~ParticleSystemPool();
    bool InBlock(const ParticleSystem* system) const;

    std::mutex mutex_;
    alignas(16) unsigned char block_[kSlots][sizeof(ParticleSystem)];
    uint32_t index_[kSlots];     // used slots first
    uint32_t position_[kSlots];  // slot -> place in index_
    size_t used_ = 0;
};

}  // namespace kel
