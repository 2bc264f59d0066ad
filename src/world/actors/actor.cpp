// Placement, movement, facing, tilt and animation choice of every actor.
#include "world/actors/actor.h"

#include "world/actors/actor_model_set.h"
#include "world/actors/actor_scene_entity.h"
#include "world/actors/spot_effect_entity.h"

#include "defs/registry/definition_registry.h"
#include "defs/types/records/sequence_definition.h"
#include "defs/types/records/spot_effect_definition.h"
#include "model/anim/animation_player.h"
#include "model/model.h"
#include "scene_draw/particle_system.h"
#include "scene_draw/scene_node.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kel {

namespace {

constexpr float kTwoPi = 6.2831855f;

float Wrap(float a) {
    while (a > kActorPi) a -= kTwoPi;
    while (a <= -kActorPi) a += kTwoPi;
    return a;
}

// The heading convention of the models: turned half a turn from the travel.
float HeadingOf(float dx, float dz) {
    if (dx == 0 && dz == 0) return 0;
    const float a = std::atan2(dx, dz);
    return a > 0 ? a - kActorPi : a + kActorPi;
}

// Moves every live emitter of a system and its particles by d; the emitter
// takes its new place (and ground) on its next update.
void ShiftParticles(ParticleSystem* system, const float d[3]) {
    if (system == nullptr) return;
    for (ParticleEmitter& e : system->emitters) {
        if (!e.active) continue;
        for (int i = 0; i < 3; ++i) {
            e.a[i] += d[i];
            e.b[i] += d[i];
            e.c[i] += d[i];
        }
        for (Particle& p : e.particles)
            for (int i = 0; i < 3; ++i) p.position[i] += d[i];
        e.moved = true;
    }
}

// A tilt above the limit is cut to it. A positive limit holds a slope
// falling away as well; a limit that converts to a negative angle caps
// every tilt at that angle.
float LimitTilt(float tilt, float limit) {
    if (tilt > limit) return limit;
    if (limit > 0 && tilt < -limit) return -limit;
    return tilt;
}

}  // namespace

float WireAngleToRadians(int32_t value) {
    int32_t m = ((value % 16384) + 16384) % 16384;
    if (m > 8192) m -= 16384;
    return static_cast<float>(m) * kAngleUnit;
}

void RotationInterpolator::SetTargetYaw(float a) {
    const float delta = Wrap(a - start);
    target = Wrap(start + delta);
    counter = 0;
    state = 1;
    negative = delta < 0;
    steps = rate > 0 ? std::fabs(delta / rate) : 0;
}

float RotationInterpolator::Step() {
    if (steps <= static_cast<float>(counter)) {
        state = 0;
        current = target;
        return current;
    }
    ++counter;
    const float t = static_cast<float>(counter) / steps;
    if (t >= 1) {
        current = target;
        return current;
    }
    // The turn blends the two orientations as quaternions about the up axis
    // (0, sin a/2, 0, cos a/2), the target reached from the start by the
    // turn's own change, so the blend runs the way the turn was asked.
    const float delta = Wrap(target - start);
    float sy = std::sin(start / 2), sw = std::cos(start / 2);
    const float ty = std::sin((start + delta) / 2), tw = std::cos((start + delta) / 2);
    const float dot = sy * ty + sw * tw;
    if (std::fabs(1 - dot) < 1e-6f) {
        current = target;
        return current;
    }
    if (dot < 0) {
        sy = -sy;
        sw = -sw;
    }
    const float y = ty * t + sy * (1 - t), w = tw * t + sw * (1 - t);
    current = Wrap(2 * std::atan2(y, w));
    return current;
}

void ActorOverlayLists::Init(const ActorOverlayRules& rules) {
    hitSlots.assign(static_cast<size_t>(std::max(rules.hitSlots, 0)), HitSlot{});
    barEntryLimit = std::max(rules.barLists, 0);
    barGroupLimit = std::min(std::max(rules.barGroups, 0), barEntryLimit);
    barGroups.assign(static_cast<size_t>(barEntryLimit), {});
    hitCursor = 0;
}

void ActorOverlayLists::AddHit(const ActorOverlayRules& rules, int32_t type, int32_t value, int32_t type2,
                               int32_t value2, int32_t tick, int32_t delay) {
    const int32_t count = static_cast<int32_t>(hitSlots.size());
    if (count == 0) return;
    bool allActive = true, noneActive = true;
    for (const HitSlot& slot : hitSlots) {
        const bool active = slot.ActiveAt(tick);
        allActive = allActive && active;
        noneActive = noneActive && !active;
    }
    int32_t duration = 0, mode = -1;
    const bool defined = type != -1 && rules.hitDefinition && rules.hitDefinition(type, duration, mode);
    if (type != -1 && !defined) duration = kUndefinedHitDuration;
    int32_t chosen = -1;
    if (!allActive) {
        if (noneActive) hitCursor = 0;
        for (int32_t tried = 0; tried < count; ++tried) {
            const int32_t v = hitCursor;
            hitCursor = (hitCursor + 1) % count;
            if (!hitSlots[static_cast<size_t>(v)].ActiveAt(tick)) {
                chosen = v;
                break;
            }
        }
    } else if (defined) {
        // Every slot shown: the definition says what gives way.
        if (mode == -1) return;
        chosen = 0;
        if (mode == 0) {
            for (int32_t k = 1; k < count; ++k)
                if (static_cast<uint32_t>(hitSlots[static_cast<size_t>(k)].endTick) <
                    static_cast<uint32_t>(hitSlots[static_cast<size_t>(chosen)].endTick))
                    chosen = k;
        } else if (mode == 1) {
            for (int32_t k = 1; k < count; ++k)
                if (hitSlots[static_cast<size_t>(k)].value < hitSlots[static_cast<size_t>(chosen)].value)
                    chosen = k;
            if (hitSlots[static_cast<size_t>(chosen)].value >= value) return;
        }
    }
    if (chosen < 0) return;
    HitSlot& slot = hitSlots[static_cast<size_t>(chosen)];
    slot.type = type;
    slot.value = value;
    slot.type2 = type2;
    slot.value2 = value2;
    slot.duration = duration;
    slot.endTick = tick + delay + duration;
}

int32_t ActorOverlayLists::UsedGroups() const {
    int32_t n = 0;
    while (n < static_cast<int32_t>(barGroups.size()) && !barGroups[static_cast<size_t>(n)].empty()) ++n;
    return n;
}

int32_t ActorOverlayLists::GroupOf(int32_t id) const {
    for (int32_t i = 0; i < UsedGroups(); ++i)
        if (barGroups[static_cast<size_t>(i)].front().definitionId == id) return i;
    return -1;
}

void ActorOverlayLists::AddBar(const ActorOverlayRules& rules, int32_t id, uint32_t startTick, int32_t value,
                               int32_t target, int32_t duration) {
    int32_t priority = 0;
    if (!rules.barPriority || !rules.barPriority(id, priority)) return;
    const BarEntry entry{id, priority, startTick, value, target, duration};
    const int32_t used = UsedGroups();
    int32_t lastLower = -1, found = -1;
    for (int32_t i = 0; i < used; ++i) {
        const BarEntry& first = barGroups[static_cast<size_t>(i)].front();
        if (first.priority < priority) lastLower = i;
        if (first.definitionId == id) {
            found = i;
            break;
        }
    }
    if (found >= 0) {
        std::vector<BarEntry>& group = barGroups[static_cast<size_t>(found)];
        bool earlier = false;
        for (BarEntry& held : group) {
            if (held.startTick == startTick) {
                held = entry;
                return;
            }
            earlier = earlier || held.startTick <= startTick;
        }
        if (!earlier) {
            group.push_back(entry);
            if (static_cast<int32_t>(group.size()) > barEntryLimit) group.erase(group.begin());
        } else if (static_cast<int32_t>(group.size()) < barEntryLimit) {
            group.insert(group.begin(), entry);
        }
        return;
    }
    if (used >= barGroupLimit) return;
    // A new group stands before the groups of equal or higher priority.
    const size_t at = static_cast<size_t>(lastLower + 1);
    for (size_t i = barGroups.size() - 1; i > at; --i) barGroups[i] = std::move(barGroups[i - 1]);
    barGroups[at].assign(1, entry);
}

void ActorOverlayLists::RemoveAt(size_t index) {
    if (index >= barGroups.size()) return;
    barGroups.erase(barGroups.begin() + static_cast<std::ptrdiff_t>(index));
    // As many lists as before: the used ones first, then the empty.
    barGroups.emplace_back();
}

Actor::Actor(const ActorServices* services, int32_t kind, int32_t index, int32_t level)
    : services(services), index(index), level(level), kind_(kind) {
    // Every consumed waypoint uses up one of the steps an action was started with.
    pathQueue.onConsumed = [this] { stepsSinceAction = std::max(stepsSinceAction - 1, 0); };
    // The first step starts the queue at the origin, where a new actor stands
    // until it is placed.
    RequestStep({0, 0, 0, 0}, &MoveSpeed::Instant, false);
}

Actor::~Actor() {
    ReleaseSpotEffects();
    // Whoever else still holds the entity holds one that no longer follows us.
    if (display) display->LoseActor();
    display.Reset();
}

uint64_t Actor::NowMs() const {
    return services && services->nowMs ? services->nowMs() : 0;
}

TilePosition Actor::GetTilePosition(bool exact) const {
    const int32_t half = exact ? 0 : size / 2;
    return {level, static_cast<int32_t>(position[0] / 512.0f - static_cast<float>(half)),
            static_cast<int32_t>(position[2] / 512.0f - static_cast<float>(half))};
}

int32_t Actor::GetOverheadHeight() const {
    if (animationSet != nullptr && animationSet->overheadHeight != -1) return animationSet->overheadHeight;
    // The shown model's height: its top over the feet it stands on.
    if (display && display->instance) {
        const BoundingBox& box = display->instance->bounds;
        if (box.max[1] >= box.min[1] && box.max[1] > -2147483648.0f && box.max[1] < 2147483648.0f)
            return static_cast<int32_t>(box.max[1]);
    }
    return 200;
}

bool Actor::IsOffTileCentre() const {
    const int32_t x = static_cast<int32_t>(position[0]) & 0x1ff,
                  z = static_cast<int32_t>(position[2]) & 0x1ff;
    return size & 1 ? x != 0x100 || z != 0x100 : x != 0 || z != 0;
}

PathPoint Actor::GetPathEnd() const {
    if (!pathQueue.Empty()) {
        const Waypoint& w = pathQueue.Last();
        return {w.level, w.x, w.y, w.z};
    }
    return {level, position[0], position[1], position[2]};
}

void Actor::SetSize(int32_t newSize) {
    if (newSize == size) return;
    const float d = static_cast<float>((newSize - size) * 512 / 2);
    SetPosition(position[0] + d, position[1], position[2] + d);
    pathQueue.ShiftForResize(size, newSize);
    size = newSize;
}

void PositionSmoothing::ValueAt(uint64_t nowNs, double out[3]) const {
    if (nowNs >= endNs) {
        std::copy(end, end + 3, out);
    } else if (nowNs < startNs) {
        std::copy(start, start + 3, out);
    } else {
        const double f = static_cast<double>(nowNs - startNs) / static_cast<double>(endNs - startNs);
        for (int i = 0; i < 3; ++i) out[i] = start[i] + (end[i] - start[i]) * f;
    }
}

void Actor::SetPosition(float x, float y, float z) {
    position[0] = x;
    position[1] = y;
    position[2] = z;
    // An action that holds the actor holds its drawn point too.
    if (const ActorModelSet* set = Models())
        for (const ModelSlot* slot : {&set->action.current, &set->action.pending})
            if (slot->instance && slot->instance->HasDefinition() && MoveModeOf(*slot->instance->Sequence()) == 0)
                return;
    positionChanged = true;
    const uint64_t glideNs =
        services ? static_cast<uint64_t>(std::max(0, services->positionSmoothing)) * 2'000'000 : 0;
    if (glideNs == 0) {
        // Nothing glides: the clock and the glide's present point are not needed.
        smoothing.endNs = 0;
        for (int i = 0; i < 3; ++i) smoothing.end[i] = position[i];
        return;
    }
    const uint64_t now = services && services->nowMs ? services->nowMs() * 1'000'000 : 0;
    double c[3];
    smoothing.ValueAt(now, c);
    double d2 = 0;
    for (int i = 0; i < 3; ++i) d2 += (position[i] - c[i]) * (position[i] - c[i]);
    // The first placement and long jumps never glide.
    if ((c[0] != 0 || c[2] != 0) && d2 < 65536.0) {
        std::copy(c, c + 3, smoothing.start);
        smoothing.startNs = now;
        smoothing.endNs = now + glideNs;
    } else {
        smoothing.endNs = 0;
    }
    for (int i = 0; i < 3; ++i) smoothing.end[i] = position[i];
}

void Actor::DrawAt(float x, float y, float z) {
    smoothing.endNs = 0;
    smoothing.end[0] = x;
    smoothing.end[1] = y;
    smoothing.end[2] = z;
}

void Actor::CancelSmoothing() {
    smoothing.endNs = 0;
    for (int i = 0; i < 3; ++i) smoothing.end[i] = position[i];
}

void Actor::GetDrawPosition(float out[3]) const {
    if (forcedStartCycle != -1 && forcedStartCycle - lastTickCycle >= -1 &&
        forcedStartCycle - lastTickCycle <= 1) {
        std::copy(forcedStart, forcedStart + 3, out);
    } else {
        double p[3];
        smoothing.ValueAt(services && services->nowMs ? services->nowMs() * 1'000'000 : 0, p);
        for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(p[i]);
    }
    // On the ground under the glide.
    if (!services || !services->actorGround) return;
    out[1] = static_cast<float>(GetHeightAt(level, out[0], out[2]));
}

int32_t Actor::GetHeightAt(int32_t onLevel, float x, float z, bool onObjects) const {
    if (!services || !services->actorGround) return 0;
    auto h = static_cast<int32_t>(services->actorGround(onLevel, x, z));
    if (onObjects && services->standOffset) {
        int32_t l = onLevel;
        if (l < 3 && services->bridgeAt && services->bridgeAt(x, z)) ++l;
        h += services->standOffset(l, x, z);
    }
    return h + 5;
}

void Actor::RequestStep(const PathPoint& target, const MoveSpeed* speed, bool flag) {
    Waypoint start{level, position[0], position[1], position[2], speed};
    pathQueue.Push(start, {target.level, target.x, target.y, target.z, speed}, speed);
    ReleaseSpotEffectsAStepEnds();
    // A placing step of a player keeps its action; any other step ends the
    // actions that a step ends.
    if (flag && !IsNpc()) return;
    CancelActionsAStepEnds();
}

void Actor::Teleport(const PathPoint& target, bool flag) {
    if (!flag) {
        const PathPoint e = GetPathEnd();
        if (e.level == target.level && std::abs(static_cast<int32_t>(target.x - e.x)) <= 4096 &&
            std::abs(static_cast<int32_t>(target.z - e.z)) <= 4096) {
            RequestStep(target, &MoveSpeed::Walk, true);
            return;
        }
    }
    pathQueue.Clear();
    stepsSinceAction = 0;
    pathQueue.boost = 0;
    level = target.level;
    const float oldX = position[0], oldZ = position[2];
    position[0] = target.x;
    position[1] = static_cast<float>(GetHeightAt(target.level, target.x, target.z));
    position[2] = target.z;
    positionChanged = true;
    RequestStep(target, &MoveSpeed::Instant, true);
    placed = true;
    // Never placed before: nothing to glide from.
    if (smoothing.end[0] == 0 && smoothing.end[1] == 0 && smoothing.end[2] == 0) {
        CancelSmoothing();
        return;
    }
    bool pinned = false;
    if (flag) {
        if (ActorModelSet* set = Models()) {
            if (set->action.AllowsMovement(stepsSinceAction)) {
                CancelActionsAStepEnds();
            } else if (!set->action.current.instance || ActionPlayedThrough(*set)) {
                set->ClearAnimation();
            } else {
                // An action that holds the actor and has not ended keeps it drawn where it was.
                pinned = true;
            }
        }
    }
    if (std::abs(static_cast<int32_t>(target.x - oldX)) > 1024 ||
        std::abs(static_cast<int32_t>(target.z - oldZ)) > 1024 || (flag && !pinned)) {
        CancelSmoothing();
        return;
    }
    // The drawn actor keeps gliding from where it was; what it has let fly
    // jumps with it, so its trail does not stretch over the distance.
    double drawn[3];
    smoothing.ValueAt(services && services->nowMs ? services->nowMs() * 1'000'000 : 0, drawn);
    float d[3];
    for (int i = 0; i < 3; ++i) d[i] = static_cast<float>(position[i] - drawn[i]);
    if (ActorModelSet* set = Models()) ShiftParticles(dynamic_cast<ParticleSystem*>(set->Particles()), d);
    for (const SharedRef<SpotEffectEntity>& e : spotEffectEntities)
        if (e) ShiftParticles(e->particles, d);
}

bool Actor::ActionPlayedThrough(const ActorModelSet& set) const {
    const SharedRef<AnimationInstance>& shown = set.action.current.instance;
    if (!shown || !shown->HasDefinition()) return true;
    const AnimationPlayer* player = shown->Player();
    return player == nullptr || player->finished;
}

void Actor::SetForcedMovement(int32_t startDx, int32_t startDz, int32_t endDx, int32_t endDz,
                              int32_t startLevelDelta, float angle, int32_t endLevelDelta, int32_t startDelay,
                              int32_t endDelay, int32_t cycle) {
    forcedAngle = angle;
    forcedStartCycle = cycle + startDelay;
    forcedEndCycle = cycle + endDelay;
    float bx = position[0], bz = position[2];
    if (!pathQueue.Empty()) {
        pathQueue.CollapseToLast();
        bx = pathQueue.Last().x;
        bz = pathQueue.Last().z;
    }
    const int32_t ix = static_cast<int32_t>(bx), iz = static_cast<int32_t>(bz);
    forcedStart[0] = static_cast<float>(startDx * 512 + ix);
    forcedStart[2] = static_cast<float>(startDz * 512 + iz);
    forcedEnd[0] = static_cast<float>(endDx * 512 + ix);
    forcedEnd[2] = static_cast<float>(endDz * 512 + iz);
    forcedStartLevel = level + startLevelDelta;
    forcedEndLevel = level + endLevelDelta;
    forcedStart[1] = static_cast<float>(GetHeightAt(forcedStartLevel, forcedStart[0], forcedStart[2]));
    forcedEnd[1] = static_cast<float>(GetHeightAt(forcedEndLevel, forcedEnd[0], forcedEnd[2]));
    stepsSinceAction = 0;
}

bool Actor::Tick(int32_t cycle, uint64_t nowMs) {
    StartForcedSpeedAnimation();
    if (forcedStartCycle != -1 && cycle <= forcedEndCycle) {
        // The server's move is drawn: only the drawn point goes along it;
        // the actor's own point takes the end when it is reached.
        if (cycle < forcedStartCycle) {
            float p[3];
            GetDrawPosition(p);
            const float t = 1.0f / static_cast<float>(forcedStartCycle - cycle);
            const float x = p[0] + (forcedStart[0] - p[0]) * t;
            const float z = p[2] + (forcedStart[2] - p[2]) * t;
            const float y = (forcedStart[1] - p[1]) * t + static_cast<float>(GetHeightAt(forcedStartLevel, x, z));
            DrawAt(x, y, z);
            pathQueue.boost = 0;
            faceAngleOnce = forcedAngle;
            UpdateFacing();
            return true;
        }
        if (cycle > forcedStartCycle) {
            forcedStart[1] = static_cast<float>(GetHeightAt(forcedStartLevel, forcedStart[0], forcedStart[2]));
            forcedEnd[1] = static_cast<float>(GetHeightAt(forcedEndLevel, forcedEnd[0], forcedEnd[2]));
            const float t = static_cast<float>(cycle - forcedStartCycle) /
                            static_cast<float>(forcedEndCycle - forcedStartCycle);
            DrawAt(forcedStart[0] + (forcedEnd[0] - forcedStart[0]) * t,
                   forcedStart[1] + (forcedEnd[1] - forcedStart[1]) * t,
                   forcedStart[2] + (forcedEnd[2] - forcedStart[2]) * t);
            pathQueue.boost = 0;
            SetOrientation(forcedAngle);
        }
        if (cycle >= forcedEndCycle) {
            std::copy(forcedEnd, forcedEnd + 3, position);
            positionChanged = true;
            forcedStartCycle = forcedEndCycle = -1;
        }
        return true;
    }
    if (HeldInPlace()) {
        // Held: the queue counts the ticks, so the actor catches up after.
        ++pathQueue.boost;
        UpdateMovementAnimation(&MoveSpeed::Instant, 0);
        StartSpeedAnimation(&MoveSpeed::Instant);
        return false;
    }
    const StepResult r = pathQueue.Step(level, position[0], position[1], position[2], turn, size, nowMs);
    switch (r.state) {
        case 0:
            pathQueue.boost = 0;
            SetPosition(r.x, r.y, r.z);
            break;
        case 1:
            faceAngleOnce = r.angle;
            SetPosition(r.x, r.y, r.z);
            break;
        default: {
            const Waypoint last = pathQueue.Last();
            TeleportSynced(cycle, {last.level, last.x, last.y, last.z}, true);
            break;
        }
    }
    UpdateMovementAnimation(r.speed, r.angle);
    StartSpeedAnimation(r.speed);
    return true;
}

void Actor::StartSpeedAnimation(const MoveSpeed* speed) {
    if (speedAnimations.size() != 4) return;
    const int32_t id = speedAnimations[static_cast<size_t>(speed->value + 1)];
    if (id == actionSequence) return;
    ActorModelSet* set = Models();
    // An action that arrives before the actor is shown waits for its models:
    // taken as started here, it would never play once they exist.
    if (set == nullptr && id != -1) return;
    actionSequence = id;
    stepsSinceAction = static_cast<int32_t>(pathQueue.Count());
    if (set != nullptr && id != -1)
        set->SetAnimation(true, id, static_cast<uint32_t>(std::max(actionRequest.delay, 0)), false);
}

// While the server moves the actor, its standing action plays unless a
// stronger action is shown.
void Actor::StartForcedSpeedAnimation() {
    if (!(lastTickCycle < forcedStartCycle || lastTickCycle < forcedEndCycle)) return;
    if (!IsVisible() || speedAnimations.empty()) return;
    ActorModelSet* set = Models();
    if (set == nullptr || set->action.pending.animationId != -1) return;
    const ModelSlot& shown = set->action.current;
    const ModelSlot& queued = set->action.pending;
    const bool busy = shown.instance || shown.animationId != -1 || queued.instance;
    if (busy && shown.resetMark > queued.resetMark) return;
    UpdateMovementAnimation(&MoveSpeed::Instant, 0);
    set->SetAnimation(true, speedAnimations[0], 0, true);
}

const SequenceDefinition* Actor::FindSequence(int32_t id, SharedRef<Definition>& keep) const {
    AnimationAssetOwner* owner =
        services != nullptr && services->animationOwner ? services->animationOwner() : nullptr;
    DefinitionRegistry* registry = services != nullptr && services->registry ? services->registry() : nullptr;
    if (owner == nullptr || id == -1) return nullptr;
    keep = owner->FindSequence(registry, id);
    return dynamic_cast<const SequenceDefinition*>(keep.Get());
}

// The movement mode of a sequence: the queued one while steps from before
// the action remain, else the idle one. 0 holds the actor, 1 lets a new
// step end the action, others let the actor move under it.
int32_t Actor::MoveModeOf(const SequenceDefinition& sequence) const {
    return stepsSinceAction > 0 ? sequence.blendModeA : sequence.blendModeB;
}

bool Actor::HeldInPlace() const {
    return ActionHolds() || SpotEffectHolds();
}

bool Actor::ActionHolds() const {
    const ActorModelSet* set = Models();
    if (set == nullptr) return false;
    const ModelSlot& shown = set->action.current;
    const ModelSlot& queued = set->action.pending;
    const auto nodeHolds = [this](const ModelSlot& s) {
        return s.instance && s.instance->HasDefinition() && MoveModeOf(*s.instance->Sequence()) == 0;
    };
    if (shown.instance) return nodeHolds(shown) || nodeHolds(queued);
    if (shown.animationId != -1) return shown.restartDelay == 0 && nodeHolds(queued);
    if ((queued.animationId != -1 || queued.instance) && queued.restartDelay == 0) {
        if (queued.instance && queued.instance->HasDefinition()) return nodeHolds(queued);
        // No node made yet: the queued id's definition decides; one not
        // found never holds.
        SharedRef<Definition> keep;
        const SequenceDefinition* d = FindSequence(queued.animationId, keep);
        return d != nullptr && MoveModeOf(*d) == 0;
    }
    return false;
}

// An effect whose definition plays its animation held (opcode 46) can hold
// its actor, as an action does, by its sequence's movement modes.
const SequenceDefinition* Actor::HoldingSequenceOf(const SpotEffectEntity& e,
                                                   SharedRef<Definition>& keep) const {
    const SpotEffectDefinition* d = e.Definition();
    if (d == nullptr || d->opcode46Flag || d->animation == -1) return nullptr;
    if (e.animation && e.animation->HasDefinition()) return e.animation->Sequence();
    return FindSequence(d->animation, keep);
}

bool Actor::SpotEffectHolds() const {
    for (const SharedRef<SpotEffectEntity>& e : spotEffectEntities) {
        if (!e) continue;
        SharedRef<Definition> keep;
        const SequenceDefinition* sequence = HoldingSequenceOf(*e, keep);
        if (sequence == nullptr || MoveModeOf(*sequence) != 0) continue;
        // Only while its start is still to come: its own delay, then its
        // player's count-down.
        if (e->delay != 0) return true;
        const AnimationPlayer* player = e->Player();
        if (player != nullptr && player->delay != 0) return true;
    }
    return false;
}

void Actor::ReleaseSpotEffectsAStepEnds() {
    for (size_t i = 0; i < spotEffectEntities.size(); ++i) {
        SharedRef<SpotEffectEntity>& e = spotEffectEntities[i];
        if (!e) continue;
        SharedRef<Definition> keep;
        const SequenceDefinition* sequence = HoldingSequenceOf(*e, keep);
        if (sequence == nullptr || sequence->blendModeB != 1) continue;
        e.Reset();
        // The slot is empty now: the frame step must not build it again.
        spotEffects[i].effectId = -1;
    }
}

bool Actor::CancelActionsAStepEnds() {
    ActorModelSet* set = Models();
    if (set == nullptr) return false;
    const auto idleCancels = [](const ModelSlot& s) {
        return s.instance && s.instance->HasDefinition() && s.instance->Sequence()->blendModeB == 1;
    };
    const bool clearQueued = idleCancels(set->action.pending);
    if (clearQueued) set->action.pending.Reset();
    const bool resetShown = idleCancels(set->action.current);
    if (resetShown) {
        set->action.current.Reset();
        set->State().Reset();
    }
    if (clearQueued || (resetShown && !set->action.pending.instance)) {
        speedAnimations.clear();
        actionSequence = -1;
    }
    return clearQueued || resetShown;
}

float Actor::HeadingTowards(const float from[3], const float to[3]) const {
    return HeadingOf(to[0] - from[0], to[2] - from[2]);
}

void Actor::StartTurn(float toHeading, bool turnAtAll) {
    rotation.start = heading;
    rotation.rate = turn.rate * turn.scale;
    if (rotation.rate <= 0 || !turnAtAll) {
        rotation.rate = std::max(rotation.rate, 0.0f);
        rotation.target = heading;
        rotation.steps = 0;
        rotation.counter = 0;
        return;
    }
    rotation.SetTargetYaw(toHeading);
}

void Actor::UpdateFacing() {
    const bool moving = !pathQueue.Empty() && pathQueue.boost == 0;
    const float once = faceAngleOnce;
    faceAngleOnce = kNoAngle;
    const std::shared_ptr<Actor> target = targetRef.lock();
    if (target) {
        if (facingRequest != 0 || (target->index != targetIndex && targetKind != -1)) {
            std::copy(target->position, target->position + 3, facingTo);
            std::copy(position, position + 3, facingFrom);
            const bool same = facingTo[0] == facingFrom[0] && facingTo[2] == facingFrom[2];
            StartTurn(HeadingTowards(facingFrom, facingTo), !same);
            facingRequest = 0;
            targetIndex = target->index;
        }
    } else {
        bool started = false;
        if (facePoint[0] != kNoAngle && !moving) {
            const TilePosition t = GetTilePosition(true);
            std::copy(facePoint, facePoint + 3, facingTo);
            facingFrom[0] = static_cast<float>(t.x);
            facingFrom[1] = static_cast<float>(t.level);
            facingFrom[2] = static_cast<float>(t.z);
            const bool same = facingTo[0] == facingFrom[0] && facingTo[2] == facingFrom[2];
            StartTurn(HeadingTowards(facingFrom, facingTo), !same);
            facingRequest = 1;
            facePoint[0] = kNoAngle;
            started = true;
        } else if (facePoint[0] == kNoAngle && faceAnglePending != kNoAngle && !moving) {
            StartTurn(faceAnglePending, true);
            facingRequest = 3;
            faceAnglePending = kNoAngle;
            started = true;
        } else if (once != kNoAngle) {
            StartTurn(once, true);
            facingRequest = 2;
            started = true;
        }
        if (started) {
            if (rotation.state || rotation.Turning()) heading = rotation.Step();
            return;
        }
    }
    if (facingRequest != 0) {
        if (rotation.state) heading = rotation.Step();
        return;
    }
    if (target && turn.rate * turn.scale > 0) {
        const float dx = target->position[0] - position[0], dz = target->position[2] - position[2];
        if (dx != facingTo[0] - facingFrom[0] || dz != facingTo[2] - facingFrom[2]) {
            std::copy(target->position, target->position + 3, facingTo);
            std::copy(position, position + 3, facingFrom);
            if (dx != 0 || dz != 0) StartTurn(HeadingOf(dx, dz), true);
        }
    }
    heading = rotation.Step();
}

void Actor::SetOrientation(float angle) {
    heading = Wrap(angle);
}

void Actor::UpdateGroundTilt() {
    tiltActive = false;
    tiltPitch = tiltRoll = 0;
    const AnimationSetView* set = animationSet;
    if (!set || (set->tiltWidth == 0 && set->tiltLength == 0)) return;
    // The footprint turns with the model: its front corners (-z) are the
    // ones ahead of the actor, whatever way it faces.
    const float theta = heading;
    const float c = std::cos(theta), s = std::sin(theta);
    const float hx = static_cast<float>(set->tiltWidth) / 2, hz = static_cast<float>(set->tiltLength) / 2;
    const float corners[4][2] = {{-hx, -hz}, {hx, -hz}, {-hx, hz}, {hx, hz}};
    // Where the node stands: the drawn point, which a glide may keep behind.
    float at[3];
    GetDrawPosition(at);
    float h[4];
    for (int i = 0; i < 4; ++i) {
        const float a = corners[i][0], b = corners[i][1];
        const float x = at[0] + static_cast<float>(static_cast<int32_t>(a * c + b * s));
        const float z = at[2] + static_cast<float>(static_cast<int32_t>(b * c - a * s));
        h[i] = static_cast<float>(GetHeightAt(level, x, z, false)) - at[1];
    }
    if (set->tiltLength != 0) {
        float pitch = std::fmod(
            std::atan2(std::max(h[1], h[0]) - std::max(h[2], h[3]), static_cast<float>(set->tiltLength)),
            kTwoPi);
        if (pitch != 0) {
            if (set->tiltPitchLimit != 0) pitch = LimitTilt(pitch, WireAngleToRadians(set->tiltPitchLimit));
            tiltPitch = pitch;
            tiltActive = true;
        }
    }
    if (set->tiltWidth != 0) {
        const float r = std::fmod(
            std::atan2(std::max(h[2], h[0]) - std::max(h[3], h[1]), static_cast<float>(set->tiltWidth)),
            kTwoPi);
        if (r != 0) {
            float roll = -r;
            if (set->tiltRollLimit != 0) roll = LimitTilt(roll, WireAngleToRadians(set->tiltRollLimit));
            tiltRoll = roll;
            tiltActive = true;
        }
    }
}

void Actor::StopAmbientSounds() {
    if (display) display->StopSoundsOfType(kActorAmbientSoundType);
}

void Actor::SetTarget(int32_t id, int32_t kind) {
    if (id == targetIndex && kind == targetKind) return;
    targetRef.reset();
    targetIndex = id;
    targetKind = kind;
}

void Actor::UpdateMovementAnimation(const MoveSpeed* speed, float angle) {
    if (!animationSet) {
        const int32_t id = GetBaseAnimationSetId();
        if (id == -1 || !services || !services->animationSet) return;
        animationSet = services->animationSet(id);
        if (!animationSet) return;
    }
    const AnimationSetView& set = *animationSet;
    auto pickIdle = [&]() -> int32_t {
        if (set.idleSequences.empty()) return -1;
        uint32_t r = set.idleTotalWeight && services && services->randomBelow
                         ? services->randomBelow(set.idleTotalWeight)
                         : 0;
        size_t i = 0;
        // Weights that do not add up must not run past the list.
        while (i + 1 < set.idleSequences.size() && i < set.idleWeights.size() && r >= set.idleWeights[i])
            r -= set.idleWeights[i++];
        return set.idleSequences[i];
    };
    if (speed == &MoveSpeed::Instant) {
        if (rotation.Turning()) {
            const int32_t id = rotation.negative ? set.turnNeg : set.turnPos;
            if (id != -1) {
                SetSlotModel(id, 0, false);
                return;
            }
        }
        ActorModelSet* models = Models();
        auto isIdle = [&](int32_t id) {
            return id != -1 && std::find(set.idleSequences.begin(), set.idleSequences.end(), id) !=
                                   set.idleSequences.end();
        };
        if (models != nullptr ? models->base.current.instance && isIdle(models->base.current.animationId)
                              : isIdle(baseSequence)) {
            // An idle plays out one loop before the next is chosen.
            if (models == nullptr || models->base.current.restartCount <= 0) return;
            models->base.current.restartCount = 0;
            int32_t id = set.stand;
            if (id == -1) id = pickIdle();
            SetSlotModel(id, 1, true);
            return;
        }
        int32_t id = set.stand;
        if (id == -1) id = pickIdle();
        if (id == -1) {
            // Nothing to stand in: a walk does not play on after the steps.
            if (models != nullptr && models->base.pending.animationId == -1) {
                models->base.current.Reset();
                models->base.pending.Reset();
                baseSequence = -1;
            }
            return;
        }
        if (models != nullptr && models->base.current.model && models->base.current.animationId == id) return;
        SetSlotModel(id, 1, true);
        return;
    }
    const int32_t* s = speed == &MoveSpeed::Run ? set.run : speed == &MoveSpeed::Slow ? set.slow : set.walk;
    if (s[0] == -1) s = set.walk;
    const float g = Wrap(rotation.GetTargetYaw() - heading);
    int32_t id = -1;
    if (facingRequest == 0 && targetKind != -1 && g >= -0.785398f && g <= 0.785398f) {
        const float m = Wrap(angle - heading);
        if (m >= 0.785398f && m <= 2.356194f)
            id = s[3];
        else if (m >= -2.356194f && m <= -0.785398f)
            id = s[2];
        else if (m > 2.356194f || m < -2.356194f)
            id = s[1];
        if (id == -1) id = s[0];
    } else if (!rotation.Turning()) {
        id = s[0] != -1 ? s[0] : set.walk[0];
    } else {
        id = rotation.negative ? s[4] : s[5];
        if (id == -1) id = s[0] != -1 ? s[0] : set.walk[0];
    }
    SetSlotModel(id, 0, false);
}

void Actor::SetSlotModel(int32_t id, uint8_t value, bool force) {
    if (id == -1) return;
    baseSequence = id;
    baseValue = value;
    ActorModelSet* set = Models();
    // Without frame sets nothing could play: the plain model is shown.
    if (set != nullptr && services && services->animationOwner && services->animationOwner())
        set->SetBaseAnimation(id, value, force);
}

ActorModelSet* Actor::Models() const {
    return display ? display->models.get() : nullptr;
}

bool Actor::PlayAnimation(const std::array<int32_t, 4>& ids, int32_t delay, int32_t tick, uint32_t cycle,
                          bool countSteps) {
    if (speedAnimations.size() == 4 && std::equal(ids.begin(), ids.end(), speedAnimations.begin())) {
        // The same request again replays the action as its sequence says.
        if (ActorModelSet* set = Models()) {
            const SharedRef<AnimationInstance>& shown = set->action.current.instance;
            AnimationPlayer* player = shown && shown->HasDefinition() ? shown->Player() : nullptr;
            if (player != nullptr) {
                if (shown->Sequence()->replayMode == 1)
                    player->Restart(tick, static_cast<uint32_t>(std::max(delay, 0)));
                else if (shown->Sequence()->replayMode == 2)
                    player->loopCount = 0;
            }
        }
        return false;
    }
    // A missing sequence weighs nothing.
    auto priorityOf = [this](int32_t id) -> uint32_t {
        SharedRef<Definition> keep;
        const SequenceDefinition* d = id == -1 ? nullptr : FindSequence(id, keep);
        return d != nullptr ? static_cast<uint32_t>(d->priority) : 0;
    };
    uint32_t priorities[4];
    for (size_t i = 0; i < 4; ++i) priorities[i] = priorityOf(ids[i]);
    // The first position at which the new request weighs at least as much
    // as the one held decides for it.
    size_t decided = 4;
    if (speedAnimations.size() != 4)
        decided = 0;
    else
        for (size_t i = 0; i < 4 && decided == 4; ++i)
            if (priorities[i] >= priorityOf(speedAnimations[i])) decided = i;
    const bool none = std::all_of(ids.begin(), ids.end(), [](int32_t id) { return id == -1; });
    if (decided == 4 && !none) return false;
    if (none) {
        speedAnimations.clear();
        actionSequence = -1;
        if (ActorModelSet* set = Models()) set->ClearAnimation();
    } else {
        const uint32_t stored = *std::max_element(priorities + decided, priorities + 4);
        actionRequest = {delay, tick, static_cast<int32_t>(stored), cycle};
        speedAnimations.assign(ids.begin(), ids.end());
        actionSequence = -1;
    }
    if (countSteps) stepsSinceAction = static_cast<int32_t>(pathQueue.Count());
    return true;
}

namespace {

// Whether the effect held stays as it is, or restarts in place, for a
// request of `id`; false: it gives way to a new one.
enum class HeldEffect { kReplace, kKeep, kRestart };

HeldEffect Decide(const ActorServices* services, const SpotEffectEntity& held, int32_t id) {
    DefinitionRegistry* registry = services != nullptr && services->registry ? services->registry() : nullptr;
    AnimationAssetOwner* owner =
        services != nullptr && services->animationOwner ? services->animationOwner() : nullptr;
    SharedRef<Definition> found;
    if (services != nullptr && services->spotEffectDefinition) services->spotEffectDefinition(id, found);
    const auto* d = dynamic_cast<const SpotEffectDefinition*>(found.Get());
    const SequenceDefinition* shown = held.animation ? held.animation->Sequence() : nullptr;
    if (id == held.effectId) {
        if (d == nullptr || !d->restartOnRepeat) return HeldEffect::kKeep;
        if (shown == nullptr || shown->replayMode == 0) return HeldEffect::kKeep;
        return shown->replayMode == 2 ? HeldEffect::kRestart : HeldEffect::kReplace;
    }
    if (d == nullptr || owner == nullptr) return HeldEffect::kReplace;
    const SharedRef<Definition> next = owner->FindSequence(registry, d->animation);
    const auto* wanted = dynamic_cast<const SequenceDefinition*>(next.Get());
    if (shown != nullptr && wanted != nullptr && shown->priority > wanted->priority) return HeldEffect::kKeep;
    return HeldEffect::kReplace;
}

}  // namespace

bool Actor::SetSpotEffect(int32_t slot, const SpotEffectSlot& request) {
    if (slot < 0 || slot >= kSpotEffectSlots) return false;
    const auto i = static_cast<size_t>(slot);
    SpotEffectSlot& held = spotEffects[i];
    SharedRef<SpotEffectEntity>& entity = spotEffectEntities[i];
    if (entity && request.effectId != -1) {
        const HeldEffect choice = Decide(services, *entity, request.effectId);
        if (choice == HeldEffect::kKeep) return true;
        if (choice == HeldEffect::kRestart) {
            entity->Restart(request.delay, request.cycle);
            held.delay = request.delay;
            held.cycle = request.cycle;
            held.tick = request.tick;
            return true;
        }
    }
    entity.Reset();
    const uint32_t serial = held.serial + 1;
    held = request;
    held.serial = request.effectId == -1 ? 0 : serial;
    held.built = false;
    // Built now, shown or not: a second request for the slot before the
    // actor is shown weighs itself against this one.
    if (request.effectId != -1)
        BuildSpotEffect(i, display ? display->node : nullptr,
                        display ? display->world : SharedRef<WorldScene>());
    return true;
}

void Actor::BuildSpotEffect(size_t i, SceneNode* node, const SharedRef<WorldScene>& world) {
    SpotEffectSlot& s = spotEffects[i];
    SharedRef<SpotEffectEntity>& e = spotEffectEntities[i];
    s.built = true;
    SpotEffectPlacement place;
    place.height = s.heightOffset;
    place.rotation = s.rotation;
    place.level = level;
    SpotEffectRequest r;
    r.started = 1;
    r.effectId = s.effectId;
    r.delay = s.delay;
    r.flag = s.flag;
    r.tick = s.tick;
    r.cycle = s.cycle;
    e = MakePooledShared<SpotEffectPool>(services, node, world, place, r);
    if (e) {
        e->selfRef = WeakRef<SceneEntity>(e);
        e->ownerIndex = GetInteractionIndex();
    }
}

void Actor::StepSpotEffects(SceneNode* node, const SharedRef<WorldScene>& world) {
    for (size_t i = 0; i < spotEffects.size(); ++i) {
        SpotEffectSlot& s = spotEffects[i];
        SharedRef<SpotEffectEntity>& e = spotEffectEntities[i];
        // An effect built before the actor was shown joins the first scene
        // it is shown in; one from another scene goes.
        if (e && (node == nullptr || (e->world && e->world.Get() != world.Get()))) e.Reset();
        if (!e && s.effectId != -1 && !s.built && node != nullptr) BuildSpotEffect(i, node, world);
        if (!e) continue;
        if (!e->world) {
            e->world = world;
            e->attached = true;
        }
        // A scene entity made again for the actor takes the effect over.
        if (e->node->parent != node) node->AddChild(e->node);
        // An actor the frame's draw order leaves out takes its effects with it.
        e->hidden = !IsVisible() || hidden || crowdingPriority == -1;
        // A played effect is no longer drawn, but what it let fly lands
        // before its slot lets it go.
        if (!e->Finished()) continue;
        e->drawSuppressed = true;
        if (e->LiveParticles() == 0) e.Reset();
    }
}

void Actor::ReleaseSpotEffects() {
    for (SharedRef<SpotEffectEntity>& e : spotEffectEntities) e.Reset();
}

void Actor::SetOverheadText(const std::string& text, int32_t colour, int32_t effect, uint64_t expiryMs) {
    overheadText = text;
    overheadColour = colour;
    overheadEffect = effect;
    overheadExpiryMs = expiryMs;
}

const ActorOverlayRules& Actor::OverlayRules() const {
    static const ActorOverlayRules defaults;
    return services != nullptr && services->overlayRules != nullptr ? *services->overlayRules : defaults;
}

ActorOverlayLists& Actor::Overlays() {
    if (!overlayLists) {
        overlayLists = std::make_unique<ActorOverlayLists>();
        overlayLists->Init(OverlayRules());
    }
    return *overlayLists;
}

bool Actor::OverlayDue(uint32_t tick) const {
    if (!overlayLists || overlayLists->barGroups.empty() || overlayLists->barGroups[0].empty()) return false;
    return overlayLists->barGroups[0].front().startTick <= tick;
}

void Actor::LeaveScene() {
    ResetDisplay();
    if (display) display->LoseActor();
    display.Reset();
}

void Actor::ResetDisplay() {
    ReleaseDisplayState();
    ReleaseSpotEffects();
    for (SpotEffectSlot& s : spotEffects) s = SpotEffectSlot{};
    baseSequence = -1;
    actionSequence = -1;
    animationSet = nullptr;
}

}  // namespace kel
