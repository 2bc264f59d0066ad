// Projectile flight: the start point and first velocity at construction, then
// each tick a new aim at the target, one equal step, the nose along the path.
#include "world/actors/projectile.h"

#include <cmath>

#include "scene_draw/scene_node.h"
#include "world/actors/actor.h"
#include "world/actors/actor_list.h"
#include "world/actors/actor_scene_entity.h"
#include "world/scene/world_scene.h"

namespace kel {

namespace {

constexpr float kPi = 3.14159265358979f;

// Where an actor's node stands: where it was drawn last, its own point
// before it has been.
const float* NodePosition(const Actor& a) {
    return a.display ? a.display->node->GetWorldPosition() : a.position;
}

// An actor whose node position is exactly zero on all three axes counts as not placed yet; callers
// then fall back to the coordinates in the request.
bool Placed(const Actor& a) {
    const float* at = NodePosition(a);
    return at[0] != 0 || at[1] != 0 || at[2] != 0;
}

// Where the bridge callback reports a bridge, heights are taken one level up. Without a callback
// the level passes through unchanged.
int32_t RenderLevelOf(const ActorServices& services, int32_t level, float x, float z) {
    return services.bridgeAt && services.bridgeAt(x, z) ? level + 1 : level;
}

}  // namespace

// The sign of the reference picks the table. Zero is no target, a negative value is the complement
// of a player slot (-1 is slot 0, -6 is slot 5), and a positive one is an NPC index plus one (8 is
// NPC 7).
std::shared_ptr<Actor> ResolveEntityTarget(const ActorList& actors, int32_t reference) {
    if (reference == 0) return nullptr;
    if (reference < 0) {
        // The server's reference is unchecked: a slot past the table is none.
        const int32_t slot = ~reference;
        if (slot < 0 || slot >= PlayerTable::kSlotCount) return nullptr;
        return actors.players.Player(slot);
    }
    return actors.npcs.Find(reference - 1);
}

Projectile::Projectile(const ActorList& actors, const ProjectileRequest& r, uint32_t serverCycle)
    : request(r) {
    // Codes are 256ths of a full turn in radians, so 32 gives about 0.785, or 45 degrees. Negative
    // codes and 255 become -1.0, which no computed angle can equal, and which Fly reads as
    // straight flight without an arc.
    slope = r.slopeCode < 0 || r.slopeCode == 255 ? -1.0f : static_cast<float>(r.slopeCode) * 0.024543693f;
    // Both ticks hold plain delays until ProjectileList::Step adds the tick at which the effect
    // became ready.
    startTick = static_cast<uint32_t>(r.startDelay);
    endTick = static_cast<uint32_t>(r.endDelay);
    if (serverCycle != 0) ticket.Register(serverCycle);

    float x = static_cast<float>(r.sourceX), z = static_cast<float>(r.sourceZ);
    int32_t startLevel = r.level;
    if (const std::shared_ptr<Actor> source = ResolveEntityTarget(actors, r.sourceRef);
        source && Placed(*source)) {
        x = NodePosition(*source)[0];
        z = NodePosition(*source)[2];
        startLevel = source->level;
    }
    startLevel = RenderLevelOf(actors.services, startLevel, x, z);
    int32_t ground = 0;
    if (actors.services.groundHeight && !actors.services.groundHeight(startLevel, x, z, ground)) ground = 0;
    // The offset runs along the sent points, not the resolved ones: the
    // server aims it by its own tiles.
    const float dx = static_cast<float>(r.targetX - r.sourceX),
                dz = static_cast<float>(r.targetZ - r.sourceZ);
    // Coinciding points give no direction and would divide by zero. With dx 300, dz 400 and an
    // offset of 100, the start moves by 60 and 80.
    if (r.startOffset > 0 && (dx != 0 || dz != 0)) {
        const float length = std::sqrt(dx * dx + dz * dz);
        x += dx / length * static_cast<float>(r.startOffset);
        z += dz / length * static_cast<float>(r.startOffset);
    }
    float y = static_cast<float>(ground + r.startHeight);
    if (r.followGround) y += static_cast<float>(r.startHeight);
    position[0] = x;
    position[1] = y;
    position[2] = z;

    // Both the start and end ticks take a step, hence the extra one: delays of 30 and 60 give 31
    // steps.
    const float ticks = static_cast<float>(endTick + 1u - startTick);
    const std::shared_ptr<Actor> target = ResolveEntityTarget(actors, r.targetRef);
    if (target && Placed(*target)) {
        velocityX = (NodePosition(*target)[0] - x) / ticks;
        velocityZ = (NodePosition(*target)[2] - z) / ticks;
    } else if (r.targetX != -1 && r.targetZ != -1) {
        velocityX = (static_cast<float>(r.targetX) - x) / ticks;
        velocityZ = (static_cast<float>(r.targetZ) - z) / ticks;
    }
    groundSpeed = std::sqrt(velocityX * velocityX + velocityZ * velocityZ);
    // With a slope this is only the launch speed, and Fly bends the path afterwards. Without one
    // it is the constant climb that reaches endHeight on the last step.
    velocityY =
        slope != -1.0f ? std::tan(slope) * groundSpeed : (static_cast<float>(r.endHeight) - y) / ticks;
}

Projectile::~Projectile() {
    ticket.Release();
}

Projectile* ProjectileList::Add(const ProjectileRequest& request, uint32_t serverCycle) {
    // At the limit the oldest projectile makes room. The list owns its items, so a pointer
    // returned earlier must not be kept past eviction here or expiry in Step.
    if (items_.size() >= kLimit) items_.pop_front();
    PooledPtr<ProjectilePool> p = MakePooled<ProjectilePool>(actors_, request, serverCycle);
    if (!p) return nullptr;
    Projectile* raw = p.Get();
    items_.push_back(std::move(p));
    return raw;
}

int32_t ProjectileList::RenderLevel(int32_t level, float x, float z) const {
    return RenderLevelOf(actors_.services, level, x, z);
}

int32_t ProjectileList::Ground(int32_t level, float x, float z) const {
    int32_t h = 0;
    if (actors_.services.groundHeight && actors_.services.groundHeight(level, x, z, h)) return h;
    return 0;
}

// Step calls this every tick, but work is done only while the status is kNotYet; ready and failed
// are final. A missing loader counts as a failure.
void ProjectileList::Load(Projectile& p) {
    if (p.effect != LoadStatus::kNotYet) return;
    if (!loadEffect) {
        p.effect = LoadStatus::kFailed;
    } else {
        int32_t animation = -1;
        p.effect = loadEffect(p.request.effectId, animation);
        p.animationId = animation;
    }
    if (p.effect == LoadStatus::kFailed) {
        // Nothing is coming: the cycle must not wait for it.
        p.ticket.Release();
    } else if (p.effect == LoadStatus::kReady && !p.ticketMarked) {
        p.ticketMarked = true;
        p.ticket.MarkDone();
    }
}

void ProjectileList::Fly(Projectile& p, uint32_t tick) {
    const ProjectileRequest& r = p.request;
    float* pos = p.position;
    const WorldScene* scene = activeScene ? activeScene() : nullptr;
    float aimX = 0, aimZ = 0;
    int32_t aimLevel = r.level;
    bool aim = false;
    // Without the scene's grid there is no ground to aim at: the last aim holds.
    if (!activeScene || (scene != nullptr && scene->grid.rows != nullptr)) {
        if (const std::shared_ptr<Actor> target = ResolveEntityTarget(actors_, r.targetRef);
            target && Placed(*target)) {
            aimX = NodePosition(*target)[0];
            aimZ = NodePosition(*target)[2];
            aimLevel = RenderLevel(target->level, aimX, aimZ);
            aim = true;
        } else if (r.targetX != -1 && r.targetZ != -1) {
            aimX = static_cast<float>(r.targetX);
            aimZ = static_cast<float>(r.targetZ);
            aimLevel = RenderLevel(r.level, pos[0], pos[2]);
            aim = true;
        }
    }
    if (aim) {
        // The current step is included, so at endTick this is 1 and the step lands on the aim.
        // Step erases started projectiles past endTick before they can get here.
        const uint32_t left = p.endTick + 1u - tick;
        const float t = static_cast<float>(left);
        p.velocityX = (aimX - pos[0]) / t;
        p.velocityZ = (aimZ - pos[2]) / t;
        p.groundSpeed = std::sqrt(p.velocityX * p.velocityX + p.velocityZ * p.velocityZ);
        if (p.slope == -1.0f) {
            p.velocityY = (static_cast<float>(r.endHeight) - pos[1]) / t;
        } else {
            const float end = static_cast<float>(Ground(aimLevel, aimX, aimZ) + r.endHeight);
            // Solves end = y + v * t + a * t * t / 2 for a. From height 0 with speed 10, four
            // ticks left and an end of 0, a is -5, and the steps below give heights 7.5, 10, 7.5
            // and 0.
            p.accelerationY = 2.0f * (end - pos[1] - t * p.velocityY) / static_cast<float>(left * left);
        }
    }
    pos[0] += p.velocityX;
    pos[2] += p.velocityZ;
    // The height is taken afresh from the ground under the new x and z, so here velocityY only
    // affects the pitch.
    if (r.followGround) {
        pos[1] = static_cast<float>(Ground(RenderLevel(r.level, pos[0], pos[2]), pos[0], pos[2]) + r.startHeight);
    } else if (p.slope == -1.0f) {
        pos[1] += p.velocityY;
    } else {
        // The position must use the speed from before this tick's change; updating velocityY first
        // would miss the end height solved for above.
        pos[1] += p.velocityY + 0.5f * p.accelerationY;
        p.velocityY += p.accelerationY;
    }
    const float pitch = std::atan2(p.velocityY, p.groundSpeed);
    float yaw = 0;
    if (p.velocityX != 0 || p.velocityZ != 0) {
        yaw = std::atan2(p.velocityX, p.velocityZ);
        // Turns the heading by half a turn while staying within -pi to pi: flight along +x goes
        // from pi/2 to -pi/2, and flight along -z ends at 0.
        yaw += yaw > 0 ? -kPi : kPi;
    }
    // yaw about y on the left of pitch about x.
    const float sp = std::sin(pitch / 2), cp = std::cos(pitch / 2);
    const float sy = std::sin(yaw / 2), cy = std::cos(yaw / 2);
    // The product of the two half-angle quaternions, stored as x, y, z, w.
    p.rotation[0] = cy * sp;
    p.rotation[1] = sy * cp;
    p.rotation[2] = -sy * sp;
    p.rotation[3] = cy * cp;
    p.moved = true;
    // Under a roof of a lower level the projectile is hidden with it; the
    // scene's hiding grid, when it hides roofs, decides on its own.
    if (scene != nullptr && !scene->roofHide.enabled)
        p.roofLevel = scene->grid.FindRoofLevelBelow(r.level, static_cast<int32_t>(std::floor(pos[0] / 512)),
                                                     static_cast<int32_t>(std::floor(pos[2] / 512)));
}

void ProjectileList::Step(uint32_t tick, uint32_t frameMark) {
    for (auto it = items_.begin(); it != items_.end();) {
        Projectile& p = **it;
        // Only started projectiles can expire, since before that endTick is a delay and would
        // compare as long past.
        if (p.started && p.endTick < tick) {
            it = items_.erase(it);
            continue;
        }
        Load(p);
        // An effect without an animation waits for no cycle; one that failed
        // never starts.
        const bool ready =
            p.effect == LoadStatus::kReady && (p.animationId == -1 || p.ticket.IsSettled(frameMark));
        // Delays count from readiness, so slow loading shifts the whole flight instead of
        // shortening it. Ready at tick 1000, delays of 30 and 60 become 1030 and 1060; Fly runs on
        // both and the item is erased at 1061.
        if (ready && !p.started) {
            p.startTick += tick;
            p.endTick += tick;
            p.started = true;
        }
        if (p.started && p.startTick <= tick) Fly(p, tick);
        ++it;
    }
}

}  // namespace kel
