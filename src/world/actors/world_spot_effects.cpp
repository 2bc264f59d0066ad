// Spot effects standing on tiles.
#include "world/actors/world_spot_effects.h"

#include <chrono>
#include <cmath>

#include "scene_draw/scene_node.h"
#include "world/actors/actor_services.h"
#include "world/scene/world_scene.h"

namespace kel {

// Makes, ages and removes the effects that stand on tiles. AddOnTile works out a tile's ground
// height and calls Add, which has Make create the entity. effects_ holds the references, while
// records_ points at the same entities without owning them, so a record is dropped or its pointer
// nulled when its effect leaves the list. Across a world change the mode carries the plan:
// KeepAcrossWorldChange sets it, OnStateChanged advances it on entry to the game, and the next
// Step makes the effects again.
WorldSpotEffects::~WorldSpotEffects() {
    Clear();
}

int64_t WorldSpotEffects::Now() const {
    if (nowSeconds) return nowSeconds();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

SpotEffectEntity* WorldSpotEffects::Make(WorldScene& scene, const SpotEffectPlacement& at,
                                         const SpotEffectRequest& request) {
    const SharedRef<WorldScene> world = scene.selfRef.Lock();
    if (!world || scene.rootNode == nullptr) return nullptr;
    Effect e = MakePooledShared<SpotEffectPool>(services, scene.rootNode, world, at, request);
    if (!e) return nullptr;
    // The address is read before the move, which empties e. The caller gets a borrowed pointer;
    // the reference stays in effects_.
    SpotEffectEntity* made = e.Get();
    effects_.push_back(std::move(e));
    return made;
}

SpotEffectEntity* WorldSpotEffects::Add(const SpotEffectPlacement& at, const WorldSpotEffectOptions& options) {
    WorldScene* scene = activeScene ? activeScene() : nullptr;
    if (scene == nullptr) return nullptr;
    // Not attached to an actor, and held until its server cycle is settled.
    SpotEffectRequest request;
    request.active = 0;
    request.started = 1;
    request.effectId = options.effectId;
    request.delay = options.delay;
    request.flag = options.flag;
    request.tick = options.tick;
    request.cycle = options.cycle;
    SpotEffectEntity* made = Make(*scene, at, request);
    if (made == nullptr) return nullptr;
    // Past the limit the effect still plays; it is only not put back.
    if (options.persistent && records_.size() < kRecordLimit) {
        PersistentSpotEffect r;
        r.entity = made;
        r.createdSeconds = Now();
        r.effectId = options.effectId;
        r.x = at.x, r.y = at.height, r.z = at.z;
        r.rotation = at.rotation;
        r.level = at.level;
        r.delay = options.delay;
        r.tick = options.tick;
        r.cycle = options.cycle;
        r.flag = options.flag;
        records_.push_back(r);
    }
    return made;
}

void WorldSpotEffects::AddOnTile(int32_t level, int32_t tileX, int32_t tileZ, int32_t heightOffset, float rotation,
                                 const WorldSpotEffectOptions& options, TileGround groundAt) {
    // A tile is 512 units wide, so tile 3 has its centre at 3 * 512 + 256 = 1792. RemoveAt
    // compares against these exact numbers.
    const int32_t centreX = tileX * 512 + 256, centreZ = tileZ * 512 + 256;
    if (options.effectId == -1) {
        RemoveAt(centreX, centreZ);
        return;
    }
    // A bridge tile's ground is one level up.
    int32_t groundLevel = level;
    const int32_t offset = groundAt == TileGround::kCentre ? 256 : 0;
    const auto groundX = static_cast<float>(tileX * 512 + offset);
    const auto groundZ = static_cast<float>(tileZ * 512 + offset);
    // Only the height lookup moves up; the placement keeps the level it was given. Level 3 is not
    // tested, so the lookup goes no higher than 3.
    if (services != nullptr && level < 3 && services->bridgeAt && services->bridgeAt(groundX, groundZ))
        ++groundLevel;
    int32_t ground = 0;
    if (services != nullptr && services->groundHeight)
        services->groundHeight(groundLevel, groundX, groundZ, ground);
    SpotEffectPlacement at;
    at.x = centreX;
    at.height = ground + heightOffset;
    at.z = centreZ;
    at.rotation = rotation;
    at.level = level;
    Add(at, options);
}

void WorldSpotEffects::DropRecordsOf(const SpotEffectEntity* entity) {
    records_.remove_if([entity](const PersistentSpotEffect& r) { return r.entity == entity; });
}

size_t WorldSpotEffects::RemoveAt(int32_t x, int32_t z) {
    size_t removed = 0;
    for (auto it = effects_.begin(); it != effects_.end();) {
        const SceneNode* node = (*it)->node;
        // Node positions are cut to whole units and must equal the point exactly. Level is not
        // compared, so effects at that point go on every level.
        if (node != nullptr && static_cast<int32_t>(node->localPosition[0]) == x &&
            static_cast<int32_t>(node->localPosition[2]) == z) {
            // Records are matched by the entity's address, so this comes before the erase that may
            // free it.
            DropRecordsOf(it->Get());
            it = effects_.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    return removed;
}

void WorldSpotEffects::Step() {
    const int64_t now = Now();
    // A record made at second 100 is still there at 280 and goes at 281. Expiry comes before
    // re-creation, which would otherwise give an old record a new effect and a fresh three
    // minutes.
    records_.remove_if([now](const PersistentSpotEffect& r) { return r.createdSeconds + kRecordSeconds < now; });
    if (mode == kRecreate) {
        WorldScene* scene = activeScene ? activeScene() : nullptr;
        for (PersistentSpotEffect& r : records_) {
            r.entity = nullptr;
            if (scene == nullptr) continue;
            SpotEffectPlacement at{r.x, r.y, r.z, r.rotation, r.level};
            SpotEffectRequest request;
            request.active = 0;
            request.started = 0;  // its cycle was settled long ago
            request.effectId = r.effectId;
            request.delay = r.delay;
            request.flag = r.flag;
            request.tick = r.tick;
            request.cycle = r.cycle;
            r.entity = Make(*scene, at, request);
            r.createdSeconds = now;
        }
        // With no active scene, or when Make fails, the record goes for good: re-creation is tried
        // once, then the mode falls back to dropping.
        records_.remove_if([](const PersistentSpotEffect& r) { return r.entity == nullptr; });
        mode = kDropRecords;
    }
    for (auto it = effects_.begin(); it != effects_.end();) {
        SpotEffectEntity& e = **it;
        if (!e.markedFinished && e.Played()) e.markedFinished = true;
        // A played effect stays listed until its last particle is gone.
        if (!e.markedFinished || e.LiveParticles() != 0) {
            ++it;
            continue;
        }
        DropRecordsOf(&e);
        it = effects_.erase(it);
    }
}

void WorldSpotEffects::OnStateChanged(int32_t oldState, int32_t newState) {
    effects_.clear();
    // A kept record waits through the states in between: the mode stays kKeepRecords until kInGame
    // is entered from another state.
    if (mode == kDropRecords) {
        records_.clear();
    } else if (mode == kKeepRecords && oldState != newState && newState == client_state::kInGame) {
        mode = kRecreate;
    }
    // The records outlive their effects; the next step makes them again.
    for (PersistentSpotEffect& r : records_) r.entity = nullptr;
}

void WorldSpotEffects::Clear() {
    effects_.clear();
    records_.clear();
}

}  // namespace kel
