// The server's eight target markers: each slot points the player at an NPC,
// a player or a point in the world. A packet only leaves a request; the
// world entity step builds the marker from it once its target exists, and
// hangs a marker whose target went (left the view, a new world) back on as
// soon as the target is there again. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/math/quaternion.h"
#include "platform/client_state_listener.h"

namespace kel {

class Actor;
class ActorList;

struct MarkerRequest {
    static constexpr int32_t kNpc = 1, kPoint = 2, kPlayer = 10;

    int32_t slot = -1;  // -1: nothing pending
    int32_t kind = 0;
    int32_t iconIndex = 0;      // frame of the marker sprite set
    int32_t arrowModelId = -1;  // -1: no arrow
    int32_t targetIndex = -1;   // NPC index or player slot; -1 for points
    int32_t actorValue = -1;    // an NPC marker's blink period; -1 for points
    int32_t level = -1;         // -1: the local player's level
    float x = 0, y = 0, z = 0;  // a point's place, y its height over the ground
    int32_t pointValue = -1;    // tiles from the player within which a point shows
};

struct TargetMarker {
    explicit TargetMarker(const MarkerRequest& r, int32_t level)
        : kind(r.kind),
          iconIndex(r.iconIndex),
          actorValue(r.actorValue),
          targetIndex(r.targetIndex),
          level(level),
          x(r.x),
          y(r.y),
          z(r.z),
          pointValue(r.pointValue) {}

    int32_t kind, iconIndex, actorValue, targetIndex, level;
    float x, y, z;
    int32_t pointValue;
    // Hangs on its target actor (or, for a point, on `scene`).
    bool attached = false;
    std::weak_ptr<Actor> target;
    const void* scene = nullptr;
    // A point stands on the ground once the height under it is known.
    bool placed = false;
    float ground = 0;
};

// The arrow a marker may have: it hangs on the local player and turns every
// tick to point its +z along the ground at the target.
struct TargetArrow {
    explicit TargetArrow(const MarkerRequest& r, int32_t level)
        : kind(r.kind),
          arrowModelId(r.arrowModelId),
          targetIndex(r.targetIndex),
          level(level),
          x(r.x),
          y(r.y),
          z(r.z),
          pointValue(r.pointValue) {}

    int32_t kind, arrowModelId, targetIndex, level;
    float x, y, z;
    int32_t pointValue;
    // The turn about the up axis under the player's own (`localAngle`), and
    // the one it comes to in the world; both hold while the target is lost.
    float localAngle = 0, worldAngle = 0;
    Quaternion rotation = Quaternion::Identity;  // in the world
    // Where the target stood on the last turn; false while it is not there.
    bool hasTarget = false;
    float target[3] = {0, 0, 0};
};

class TargetMarkerSet final : public ClientStateListener {
public:
    static constexpr int32_t kSlots = 8;
    // Client ticks a second: an NPC marker's blink period is in ms.
    static constexpr int32_t kTickRate = 50;

    // A request for the slot replaces whatever the slot held or asked for.
    void Request(const MarkerRequest& request);
    // Takes the slot's marker and arrow away; what it asked for stays asked.
    void Remove(int32_t slot);
    // The tick's stage: arrows turned, pending requests built, lost targets
    // found again.
    void Step(const ActorList& actors);
    // A client state change: the markers and arrows go, the requests stay.
    void Clear();
    void OnStateChanged(int32_t, int32_t) override { Clear(); }

    // Whether an arrow standing at `arrow` is drawn: one at an actor shows
    // while the actor is there and more than 600 units away, one at a point
    // while the point is within its reach (any distance without one).
    static bool ArrowShown(const TargetArrow& a, const float* arrow);

    // Whether the marker shows on this tick: an NPC's marker blinks at its
    // period, a point's blinks every 10 ticks and only within its distance
    // of the local player (at `player` x, z).
    static bool Shown(const TargetMarker& m, uint32_t tick, const float* point, const float* player);

    // The active world scene, or null: a point marker hangs on it.
    std::function<const void*()> activeScene;

    std::array<std::unique_ptr<TargetMarker>, kSlots> markers;
    std::array<std::unique_ptr<TargetArrow>, kSlots> arrows;
    std::array<MarkerRequest, kSlots> requests;

private:
    void Attach(TargetMarker& m, const ActorList& actors, const void* scene) const;
    static void Turn(TargetArrow& a, const ActorList& actors, const Actor& holder);
};

}  // namespace kel
