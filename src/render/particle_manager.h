// The particle manager: the emitter and effector type tables built once from
// the particle definitions, the list of every particle system of the world,
// and the per-frame update spread over the thread pool by ranges of systems.
// Main thread only, except the update tasks: each runs on a disjoint range of
// systems with a generator of its own while the main thread waits for them.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <vector>

#include "render/particles/particle_archive.h"
#include "render/particles/particle_types.h"

namespace kel {

class DefinitionGroupSource;
class ThreadPool;

// Where the decoded definitions come from (the cache's particle archive,
// wired by the application). Main thread.
class ParticleDefinitionSource {
public:
    virtual ~ParticleDefinitionSource() = default;
    // True once both tables are read; fills them then.
    virtual bool Load(std::vector<ParticleEmitterDefinition>& emitters,
                      std::vector<ParticleEffectorDefinition>& effectors) = 0;
};

// The heights of the world's levels under a point (the world scene).
class ParticleEnvironment {
public:
    virtual ~ParticleEnvironment() = default;
    // Heights of levels 0 to 3 and a fifth limit at the point's tile.
    virtual bool LevelHeights(const float point[3], int32_t heights[5]) = 0;
    // Whether the point moved to another 512-unit tile or 256-unit band.
    virtual bool HasMovedTile(const float from[3], const float to[3]) = 0;
};

// What the manager updates: a particle system of the scene drawing.
class ParticleUpdateTarget {
public:
    virtual ~ParticleUpdateTarget() = default;
    // Advances every emitter by `delta` seconds, drawing from `random`.
    virtual void Update(float delta, ParticleRandom& random) = 0;
};

class ParticleManager {
public:
    static constexpr uint32_t kDefaultSeed = 5489u;

    ParticleManager(int32_t first, int32_t second);
    ~ParticleManager();

    // Once a frame: loads the tables while both are empty, then updates
    // every system by `frameDelta` seconds. Returns when all are done.
    void UpdateAll(double frameDelta);
    // Systems [first, end) on the calling thread with `random`.
    void UpdateRange(int32_t first, int32_t end, float delta, ParticleRandom& random);

    void RebuildEmitterTypes();
    void RebuildEffectorTypes();
    void FreeDefinitionArrays();
    void ReleaseGpuObjects();

    bool TablesFilled() const { return !emitterTypes.empty() && !effectorTypes.empty(); }
    // The type of a model point's number; null when the number lies outside
    // the table (model data names types the definitions do not have).
    const ParticleEmitterType* EmitterType(uint32_t number) const {
        return number < emitterTypes.size() ? &emitterTypes[number] : nullptr;
    }
    const ParticleEffectorType* EffectorType(uint32_t number) const {
        return number < effectorTypes.size() ? &effectorTypes[number] : nullptr;
    }

    // Systems register and leave themselves (main thread).
    void AddSystem(ParticleUpdateTarget* system);
    void RemoveSystem(ParticleUpdateTarget* system);

    // Every task's generator is seeded per update from the seed, the update
    // number and the task's first system, so a run repeats.
    void SetSeed(uint32_t seed) {
        seed_ = seed;
        updateNumber_ = 0;
        mainRandom.Seed(seed);
    }
    uint64_t UpdateNumber() const { return updateNumber_; }

    // Reads the particle archive through `groups` from the next update on.
    void UseDefinitionGroups(DefinitionGroupSource* groups);

    int32_t arguments[2];
    ParticleDefinitionSource* definitionSource = nullptr;
    ParticleEnvironment* environment = nullptr;
    // The pool the update posts to; null: the program's pool.
    ThreadPool* pool = nullptr;
    // A held manager skips its updates (particles stay where they are).
    bool held = false;

    std::vector<ParticleEmitterDefinition> emitterDefinitions;
    std::vector<ParticleEffectorDefinition> effectorDefinitions;
    std::vector<ParticleEmitterType> emitterTypes;
    std::vector<ParticleEffectorType> effectorTypes;
    std::vector<ParticleUpdateTarget*> systems;
    // Hardware threads, at least 4.
    int32_t jobCount = 4;
    std::vector<std::future<void>> futures;
    // Main-thread draws (an emitter's first spawn phase).
    ParticleRandom mainRandom;

private:
    void WaitForTasks();
    uint32_t TaskSeed(int32_t first) const;

    std::unique_ptr<ParticleDefinitions> archive_;
    std::unique_ptr<ParticleDefinitionSource> archiveSource_;
    std::vector<ParticleRandom> taskRandom_;
    uint32_t seed_ = kDefaultSeed;
    uint64_t updateNumber_ = 0;
};

}  // namespace kel
