// Target markers built from the server's requests and kept on their targets.
#include "world/actors/target_markers.h"

#include <cmath>

#include "core/math/quaternion.h"
#include "world/actors/actor_list.h"

namespace kel {

namespace {

std::shared_ptr<Actor> TargetActor(const ActorList& actors, int32_t kind, int32_t index) {
    // Indices come from the wire: the tables bound them.
    if (kind == MarkerRequest::kPlayer) return index < 0 ? nullptr : actors.players.Player(index);
    if (kind == MarkerRequest::kNpc) return actors.npcs.Find(index);
    return nullptr;
}

}  // namespace

void TargetMarkerSet::Request(const MarkerRequest& request) {
    if (request.slot < 0 || request.slot >= kSlots) return;
    const auto slot = static_cast<size_t>(request.slot);
    markers[slot].reset();
    arrows[slot].reset();
    requests[slot] = request;
}

void TargetMarkerSet::Remove(int32_t slot) {
    if (slot < 0 || slot >= kSlots) return;
    markers[static_cast<size_t>(slot)].reset();
    arrows[static_cast<size_t>(slot)].reset();
}

void TargetMarkerSet::Clear() {
    for (auto& m : markers) m.reset();
    for (auto& a : arrows) a.reset();
}

void TargetMarkerSet::Turn(TargetArrow& a, const ActorList& actors, const Actor& holder) {
    // The holder's own turn, read off its x axis, is taken back out so that
    // the arrow keeps its world direction while the player turns.
    Quaternion q;
    Quaternion::FromEuler(q, holder.heading, 0.0f, 0.0f);
    Vec3f axis{1.0f, 0.0f, 0.0f};
    Quat::RotateVector(axis, q);
    float angle = std::atan2(axis.z, axis.x);
    a.hasTarget = false;
    if (a.kind == MarkerRequest::kPoint) {
        a.target[0] = a.x, a.target[1] = a.y, a.target[2] = a.z;
        a.hasTarget = true;
    } else if (const std::shared_ptr<Actor> t = TargetActor(actors, a.kind, a.targetIndex)) {
        for (int k = 0; k < 3; ++k) a.target[k] = t->position[k];
        a.hasTarget = true;
    }
    if (a.hasTarget) angle += std::atan2(a.target[0] - holder.position[0], a.target[2] - holder.position[2]);
    a.localAngle = angle;
    Quaternion own, turned;
    Quaternion::FromEuler(own, angle, 0.0f, 0.0f);
    QuaternionMultiply(turned, q, own);
    Vec3f ahead{0.0f, 0.0f, 1.0f};
    Quat::RotateVector(ahead, turned);
    a.rotation = turned;
    a.worldAngle = std::atan2(ahead.x, ahead.z);
}

void TargetMarkerSet::Attach(TargetMarker& m, const ActorList& actors, const void* scene) const {
    if (m.kind == MarkerRequest::kPoint) {
        if (scene == nullptr) {
            m.attached = false;
        } else if (scene != m.scene) {
            // A new world: the point stands anew on its ground.
            m.scene = scene;
            m.attached = true;
            m.placed = false;
        }
        return;
    }
    if (m.kind != MarkerRequest::kNpc && m.kind != MarkerRequest::kPlayer) {
        m.attached = true;
        return;
    }
    // A target that left the table has left the scene, even while something
    // else still holds it: the marker waits for whoever takes its index next.
    const std::shared_ptr<Actor> actor = TargetActor(actors, m.kind, m.targetIndex);
    if (m.attached && actor != nullptr && m.target.lock() == actor) return;
    m.attached = actor != nullptr;
    m.target = actor;
}

void TargetMarkerSet::Step(const ActorList& actors) {
    const void* scene = activeScene ? activeScene() : nullptr;
    const std::shared_ptr<Actor> local = actors.players.Player(actors.players.localIndex);
    if (local)
        for (const auto& a : arrows)
            if (a) Turn(*a, actors, *local);
    for (size_t s = 0; s < requests.size(); ++s) {
        MarkerRequest& r = requests[s];
        if (r.slot == -1) continue;
        // Without the local player, or before the target is there, it waits.
        if (!local) continue;
        if (r.kind == MarkerRequest::kPoint) {
            if (scene == nullptr) continue;
        } else if (r.kind == MarkerRequest::kNpc || r.kind == MarkerRequest::kPlayer) {
            if (!TargetActor(actors, r.kind, r.targetIndex)) continue;
        } else {
            // Nothing to hang on: the request is dropped.
            r.slot = -1;
            continue;
        }
        const int32_t level = r.level == -1 ? local->level : r.level;
        markers[s] = std::make_unique<TargetMarker>(r, level);
        if (r.arrowModelId != -1) {
            arrows[s] = std::make_unique<TargetArrow>(r, level);
            Turn(*arrows[s], actors, *local);
        }
        r.slot = -1;
    }
    for (const auto& m : markers)
        if (m) Attach(*m, actors, scene);
}

bool TargetMarkerSet::ArrowShown(const TargetArrow& a, const float* arrow) {
    if (!a.hasTarget) return false;
    const double dx = a.target[0] - arrow[0], dz = a.target[2] - arrow[2];
    const double d2 = dx * dx + dz * dz;
    if (a.kind == MarkerRequest::kPoint) {
        if (a.pointValue == -1) return true;
        const double reach = double{static_cast<float>(a.pointValue)} * 512.0;
        return d2 <= reach * reach;
    }
    return d2 >= 360000.0;
}

bool TargetMarkerSet::Shown(const TargetMarker& m, uint32_t tick, const float* point, const float* player) {
    if (m.kind == MarkerRequest::kNpc) {
        if (m.actorValue == 0) return true;
        const uint32_t f = static_cast<uint32_t>(kTickRate * 1000) / static_cast<uint32_t>(m.actorValue);
        const uint32_t g = f & ~1u;
        return g == 0 || tick % g < f / 2;
    }
    if (m.kind == MarkerRequest::kPoint) {
        const float dx = point[0] - player[0], dz = point[2] - player[2];
        const auto d2 = static_cast<int64_t>(dx * dx + dz * dz);
        const int64_t reach = int64_t{m.pointValue} * 512;
        if (d2 > reach * reach) return false;
        return tick % 20 < 10;
    }
    return true;
}

}  // namespace kel
