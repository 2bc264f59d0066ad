// The spot effects the server stands on tiles rather than on actors. Each
// plays once under the world scene's root node and goes when its animation and
// its particles are done. Persistent ones leave a record for three minutes, so
// that a world change that keeps them can put them back once the game state is
// entered again. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <list>

#include "core/memory/shared_ref.h"
#include "platform/client_state_listener.h"
#include "world/actors/spot_effect_entity.h"

namespace kel {

class WorldScene;
struct ActorServices;

// How a world effect is made: the creation record of the effect's request.
struct WorldSpotEffectOptions {
    int32_t effectId = -1;
    int32_t delay = 0;
    uint8_t flag = 0;  // plays its animation in the request's mode
    bool persistent = false;
    int32_t tick = 0;
    uint32_t cycle = 0;
};

struct PersistentSpotEffect {
    SpotEffectEntity* entity = nullptr;  // null after a failed re-creation
    int64_t createdSeconds = 0;
    int32_t effectId = -1;
    int32_t x = 0, y = 0, z = 0;
    float rotation = 0;
    int32_t level = 0;
    int32_t delay = 0;
    int32_t tick = 0;
    uint32_t cycle = 0;
    uint8_t flag = 0;
};

class WorldSpotEffects final : public ClientStateListener {
public:
    static constexpr size_t kRecordLimit = 256;
    static constexpr int64_t kRecordSeconds = 180;
    // What becomes of the records at a state change.
    static constexpr int32_t kDropRecords = 0;
    static constexpr int32_t kKeepRecords = 1;
    static constexpr int32_t kRecreate = 2;

    using Effect = SharedRef<SpotEffectEntity>;

    WorldSpotEffects() = default;
    ~WorldSpotEffects() override;
    WorldSpotEffects(const WorldSpotEffects&) = delete;
    WorldSpotEffects& operator=(const WorldSpotEffects&) = delete;

    // A new effect at a world point; null while no world scene is active.
    SpotEffectEntity* Add(const SpotEffectPlacement& at, const WorldSpotEffectOptions& options);
    // Where a tile's ground is read: the zone packet's effects stand on the
    // corner's height, the actor effect packet's on the centre's.
    enum class TileGround { kCorner, kCentre };
    // An effect on a tile's centre, standing `heightOffset` over its ground;
    // effect id -1 takes away every effect on that centre instead.
    void AddOnTile(int32_t level, int32_t tileX, int32_t tileZ, int32_t heightOffset, float rotation,
                   const WorldSpotEffectOptions& options, TileGround ground);
    // Every effect whose node stands on (x, z), with its records.
    size_t RemoveAt(int32_t x, int32_t z);
    // The tick's stage: record expiry, re-creation, finished effects.
    void Step();
    // Every effect goes; the records go too unless they are kept.
    void OnStateChanged(int32_t oldState, int32_t newState) override;
    // Before clearing the world for a change that keeps its effects.
    void KeepAcrossWorldChange() { mode = kKeepRecords; }
    void Clear();

    const std::list<Effect>& Effects() const { return effects_; }
    const std::list<PersistentSpotEffect>& Records() const { return records_; }

    const ActorServices* services = nullptr;
    // The world scene effects are made in; null while there is none.
    std::function<WorldScene*()> activeScene;
    // Steady-clock seconds; empty: the steady clock itself.
    std::function<int64_t()> nowSeconds;
    int32_t mode = kDropRecords;

private:
    SpotEffectEntity* Make(WorldScene& scene, const SpotEffectPlacement& at, const SpotEffectRequest& request);
    void DropRecordsOf(const SpotEffectEntity* entity);
    int64_t Now() const;

    std::list<Effect> effects_;
    std::list<PersistentSpotEffect> records_;
};

}  // namespace kel
