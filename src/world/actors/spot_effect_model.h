// The model a spot effect shows, shared by the effects on actors and tiles
// and by the projectiles in flight: the built model of the effect's
// definition, and the instance of it one effect poses and draws.
#pragma once

#include <cstdint>
#include <functional>

#include "cache/load_status.h"
#include "core/memory/shared_ref.h"

namespace kel {

class Model;
class SceneNode;

// The built model of a spot effect: ready, not yet, or failed (never shown).
using SpotEffectModelSource = std::function<LoadStatus(int32_t effectId, SharedRef<Model>& out)>;

// An instance of `built` for one effect, its box set as `node`'s bounds;
// empty when the pool has none to give.
SharedRef<Model> AcquireSpotEffectModel(const Model& built, SceneNode& node);

}  // namespace kel
