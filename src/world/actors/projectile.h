// Projectiles: spot-effect models that fly from a source (an actor or a
// point) to a target between a start and an end tick, on a straight line or
// an arc, turning their nose along the path. Each one's ticks count from the
// tick its effect is ready and its server cycle settled; one whose effect
// cannot load never starts and stays until the list's cap or clearing takes
// it.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>

#include "cache/load_status.h"
#include "core/memory/pooled_ptr.h"
#include "world/scene/cycle_ticket_registry.h"

namespace kel {

class Actor;
class ActorList;
class WorldScene;

// An entity reference as the server sends it: 0 none, -1 - i player slot i,
// 1 + i NPC i. Null for none, an empty slot or an index outside the player
// table.
std::shared_ptr<Actor> ResolveEntityTarget(const ActorList& actors, int32_t reference);

// What the server asks a projectile to do, in the order the moving-effect
// packets carry it. Positions are world units (512 a tile).
struct ProjectileRequest {
    int32_t effectId = -1;
    int32_t startDelay = 0, endDelay = 0;  // ticks from the moment it is ready
    int32_t sourceRef = 0, targetRef = 0;
    bool followGround = false;
    int32_t startHeight = 0, endHeight = 0;
    int32_t sourceX = 0, sourceZ = 0, targetX = -1, targetZ = -1;
    int32_t startOffset = 0;
    int32_t slopeCode = -1;  // 0..254 in 256ths of a turn; -1 a straight line
    int32_t level = 0;
};

class Projectile {
public:
    Projectile(const ActorList& actors, const ProjectileRequest& request, uint32_t serverCycle);
    virtual ~Projectile();
    Projectile(const Projectile&) = delete;
    Projectile& operator=(const Projectile&) = delete;

    ProjectileRequest request;
    float slope = -1.0f;  // radians; -1 a straight line
    // Relative until `started`, then absolute ticks.
    uint32_t startTick = 0, endTick = 0;
    float position[3] = {0, 0, 0};
    float velocityX = 0, velocityZ = 0, groundSpeed = 0, velocityY = 0, accelerationY = 0;
    // The nose: yaw then pitch, as a quaternion (x, y, z, w).
    float rotation[4] = {0, 0, 0, 1};
    int32_t animationId = -1;
    LoadStatus effect = LoadStatus::kNotYet;
    bool moved = false;
    bool started = false;
    bool ticketMarked = false;
    // The highest roof-area level below the projectile's own at the tile it
    // flies over, 4 for none; -1 until a flight step sets it.
    int32_t roofLevel = -1;
    CycleTicket ticket;
};

struct ProjectilePoolTag {};
using ProjectilePool = OwningObjectPool<Projectile, 128, ProjectilePoolTag>;

// The projectiles in flight, oldest first. Main thread only.
class ProjectileList {
public:
    static constexpr size_t kLimit = 100;

    // Ready with the spot effect's animation id (-1 none) once its definition
    // and model are loaded, not yet, or failed.
    using EffectLoader = std::function<LoadStatus(int32_t effectId, int32_t& animationId)>;

    explicit ProjectileList(ActorList& actors) : actors_(actors) {}
    ProjectileList(const ProjectileList&) = delete;
    ProjectileList& operator=(const ProjectileList&) = delete;

    // A new projectile; the oldest goes first when the list is full.
    Projectile* Add(const ProjectileRequest& request, uint32_t serverCycle);
    // The tick's step: expiry, loading, start and flight. `frameMark` grows
    // from call to call, as the cycle tickets want.
    void Step(uint32_t tick, uint32_t frameMark);
    void Clear() { items_.clear(); }
    size_t Size() const { return items_.size(); }
    const std::list<PooledPtr<ProjectilePool>>& Items() const { return items_; }

    EffectLoader loadEffect;
    // The scene the projectiles fly in; null while there is none. Without
    // its grid a flight keeps its last aim.
    std::function<const WorldScene*()> activeScene;

private:
    void Load(Projectile& p);
    void Fly(Projectile& p, uint32_t tick);
    int32_t Ground(int32_t level, float x, float z) const;
    // The level of the ground under a point: one up on a bridge tile.
    int32_t RenderLevel(int32_t level, float x, float z) const;

    ActorList& actors_;
    std::list<PooledPtr<ProjectilePool>> items_;
};

}  // namespace kel
