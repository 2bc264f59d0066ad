// Handlers of the actor, effect and camera packets.
#include "net/actor_effect_packets.h"

#include <algorithm>
#include <cmath>

#include "core/diag/kel_exception.h"
#include "core/diag/log_limiter.h"
#include "core/diag/logger.h"
#include "net/protocol/var_entries.h"
#include "net/wire_fields.h"
#include "net/world_settings_packet.h"
#include "net/zone_packets.h"
#include "ui/change_tracker.h"
#include "world/actors/actor_list.h"
#include "world/actors/camera/camera_system.h"
#include "world/actors/player_ref.h"
#include "world/actors/projectile.h"
#include "world/actors/update/player_appearance.h"
#include "world/actors/world_spot_effects.h"
#include "world/scene/world_state.h"

namespace kel {

namespace {

using namespace wire;

// Decodes server packets about actors, effects, stats, world settings and the camera, and applies
// them through the callbacks and objects in `ActorEffectPacketServices`.
// `InstallActorEffectPackets` puts one shared copy of those services behind the handlers it
// registers, and a handler reads its fields in wire order before acting on them. The moving-effect
// readers only turn bytes into a `ProjectileRequest`, which `AddProjectile` then accepts or drops.
// Zone packets give positions relative to the current `ZoneBase`. A missing target mostly ends in
// `Done`, while a missing player, unknown ground height or failed camera reset gives `Retry`.
constexpr int32_t kActorDisplayResetOpcode = 12;
constexpr int32_t kNpcAnimationOpcode = 11;
constexpr int32_t kSpotEffectOpcode = 178;
constexpr int32_t kMovingEffectOpcode = 4;
constexpr int32_t kZoneMovingEffectOpcode = 71;
constexpr int32_t kZoneTileMovingEffectOpcode = 13;
constexpr int32_t kStatUpdateOpcode = 33;
constexpr int32_t kCameraModeSetOpcode = 81;
constexpr int32_t kCameraModeFromSettingsOpcode = 104;
constexpr int32_t kCameraResetOpcode = 87;
constexpr int32_t kCameraMoveToOpcode = 5;
constexpr int32_t kCameraLookAtOpcode = 98;
constexpr int32_t kCameraTurnToOpcode = 164;
constexpr int32_t kExtraPlayerAppearanceOpcode = 67;
constexpr int32_t kLocalPlayerAppearanceOpcode = 105;
constexpr int32_t kExtraPlayerRemoveOpcode = 27;
constexpr int32_t kNpcPartOverrideOpcode = 125;
constexpr int32_t kCameraSetupOpcode = 152;
constexpr int32_t kZoneTileSpotEffectOpcode = 193;
constexpr int32_t kNoEffect = 0xFFFF;
// A tile's spot effect turns in eighths of a turn.
constexpr float kEighthTurn = 0.7853982f;
constexpr double kPi = 3.14159265358979323846;

// Widens a 16-bit wire value with its sign: 0xFFFF becomes -1 and 0x8000 becomes -32768, while
// values up to 0x7FFF stay as they are.
int32_t SignedU16(int32_t v) {
    return static_cast<int16_t>(static_cast<uint16_t>(v));
}
// 255 is the wire's mark for no code and becomes -1; 0 to 254 pass through unchanged.
int32_t AngleCode(uint8_t b) {
    return b == 255 ? -1 : b;
}

// Walks the local lists rather than the whole tables. An index whose entity can't be found is
// skipped, so a stale list entry does no harm here.
void RefreshAll(ActorList& actors) {
    for (int32_t index : actors.players.localList)
        if (const std::shared_ptr<PlayerEntity> p = actors.players.Player(index)) p->ReleaseDisplayState();
    for (int32_t index : actors.npcs.localList)
        if (const std::shared_ptr<NpcEntity> n = actors.npcs.Find(index)) n->ReleaseDisplayState();
}

// The actor a spot effect's target names: bit 29 an NPC, else a player.
std::shared_ptr<Actor> SpotEffectActor(const ActorList& actors, uint32_t target) {
    // The low 16 bits can name more players than the table has slots, so the player branch checks
    // the range before the look-up; the NPC branch leaves a failed look-up to `Find`. Either way
    // the caller must expect null.
    const int32_t index = static_cast<int32_t>(target & 0xFFFF);
    if (target & 1u << 29) return actors.npcs.Find(index);
    if (index >= PlayerTable::kSlotCount) return nullptr;
    return actors.players.Player(index);
}

// One packet serves two kinds of target, and the top two bits of `target` choose between them. The
// fields are read before that choice, so the buffer is used up alike on every path out.
PacketResult HandleSpotEffect(const ActorEffectPacketServices& s, ByteBuffer& p) {
    const int32_t slot = ReadU8Sub(p);
    int32_t effectId = ReadU16Le(p);
    if (effectId == 0xFFFF) effectId = -1;
    const uint8_t angleByte = p.ReadU8();
    const int32_t height = ReadU16LowAdd(p);
    const uint32_t target = ReadU32Inverse(p);
    const int32_t delay = ReadU16LeLowAdd(p);
    const int32_t tick = s.clientTick ? s.clientTick() : 0;
    const uint32_t cycle = s.serverCycle ? s.serverCycle() : 0;
    // Either of the top two bits marks a tile: bits 28 and 29 hold the level, 14 to 27 the x and 0
    // to 13 the z. For example 0x53200C80 is level 1, x 3200, z 3200. Bit 29 is part of the level
    // here and means an NPC only when both top bits are clear.
    if (target >> 30 != 0) {
        if (!s.actors) return PacketResult::Done;
        WorldSpotEffectOptions options;
        options.effectId = effectId;
        options.delay = delay;
        // The angle byte carries two things: the top bit is the flag and the low three bits count
        // eighths of a turn. 0x82 gives flag 1 and 2 * pi / 4, a quarter turn.
        options.flag = angleByte >> 7;
        options.tick = tick;
        options.cycle = cycle;
        const auto level = static_cast<int32_t>(target >> 28 & 3);
        const auto tileX = static_cast<int32_t>(target >> 14 & 0x3FFF), tileZ = static_cast<int32_t>(target & 0x3FFF);
        s.actors->worldSpotEffects.AddOnTile(level, tileX, tileZ, height,
                                             static_cast<float>((angleByte & 7) * kPi / 4), options,
                                             WorldSpotEffects::TileGround::kCentre);
        return PacketResult::Done;
    }
    // Tested after the tile branch because a tile effect doesn't use the slot. The byte can reach
    // 255, so it must be checked before it is passed to `SetSpotEffect`.
    if (slot >= Actor::kSpotEffectSlots) {
        Refusals().Log("SpotEffect: slot %d is past the actor's %d slots; ignored", slot,
                       Actor::kSpotEffectSlots);
        return PacketResult::Done;
    }
    const std::shared_ptr<Actor> actor = s.actors ? SpotEffectActor(*s.actors, target) : nullptr;
    if (!actor) return PacketResult::Done;
    SpotEffectSlot e;
    e.effectId = effectId;
    e.heightOffset = height;
    e.rotation = static_cast<float>((angleByte & 7) * kPi / 4);
    e.flag = angleByte >> 7;
    // The level is the one the actor stands on when the packet is handled; the packet itself
    // carries none for an actor target.
    e.level = actor->level;
    e.delay = delay;
    e.tick = tick;
    e.cycle = cycle;
    actor->SetSpotEffect(slot, e);
    return PacketResult::Done;
}

PacketResult HandleNpcAnimation(const ActorEffectPacketServices& s, ByteBuffer& p) {
    const int32_t index = ReadU16Le(p);
    const int32_t start = ReadU8Sub(p);
    std::array<int32_t, 4> ids{};
    // The four ids are read before the NPC is looked up, so an unknown NPC still consumes the
    // packet. The cast turns 0xFFFFFFFF into -1.
    for (int32_t& id : ids) id = static_cast<int32_t>(ReadU32Le(p));
    const std::shared_ptr<NpcEntity> npc = s.actors ? s.actors->npcs.Find(index) : nullptr;
    if (!npc) return PacketResult::Done;
    npc->PlayAnimation(ids, start, s.clientTick ? s.clientTick() : 0, s.serverCycle ? s.serverCycle() : 0,
                       false);
    return PacketResult::Done;
}

PacketResult HandleNpcPartOverride(const ActorEffectPacketServices& s, ByteBuffer& p) {
    const int32_t modelId = static_cast<int32_t>(ReadU32Inverse(p));
    const int32_t value = SignedU16(ReadU16LowAdd(p));
    const int32_t entry = ReadU8Add(p);
    const int32_t index = p.ReadU16();
    const std::shared_ptr<NpcEntity> npc = s.actors ? s.actors->npcs.Find(index) : nullptr;
    if (!npc) return PacketResult::Done;
    // `entry` comes from a byte and is not checked here: `SetPartOverride` reports by its result
    // whether it took it, and a refusal is logged without failing the packet.
    if (!npc->SetPartOverride(entry, modelId, value))
        Refusals().Log("NpcPartOverride: entry %d is past the NPC's %d parts; ignored", entry,
                       NpcPartOverride::kEntries);
    return PacketResult::Done;
}

PacketResult AddProjectile(const ActorEffectPacketServices& s, const ProjectileRequest& r) {
    // A projectile that can't be placed now is dropped for good, since `Done` is returned rather
    // than `Retry`. Without a `sceneReady` callback the scene counts as ready.
    if (r.effectId == 0xFFFF || !s.actors || (s.sceneReady && !s.sceneReady())) return PacketResult::Done;
    s.actors->projectiles.Add(r, s.serverCycle ? s.serverCycle() : 0);
    return PacketResult::Done;
}

// A spot effect on a tile of the zone named last; effect 0xFFFF takes away
// what stands on the tile's centre.
PacketResult HandleZoneTileSpotEffect(const ActorEffectPacketServices& s, ByteBuffer& p) {
    const uint8_t tile = p.ReadU8();
    const int32_t effectId = p.ReadU16();
    const int32_t height = p.ReadU16();
    const int32_t delay = p.ReadU16();
    const uint8_t turn = p.ReadU8();
    static_cast<void>(p.ReadU16());  // carries nothing read here
    const ZoneBase base = s.zoneBase ? *s.zoneBase : ZoneBase{};
    if (base.outsideScene || !s.actors) return PacketResult::Done;
    WorldSpotEffectOptions options;
    options.effectId = effectId == kNoEffect ? -1 : effectId;
    options.delay = delay;
    options.tick = s.clientTick ? s.clientTick() : 0;
    options.cycle = s.serverCycle ? s.serverCycle() : 0;
    // The tile byte holds the offset inside the 8 by 8 zone, x in bits 4 to 6 and z in bits 0 to
    // 2: 0x35 is base x + 3, base z + 5. The masks keep both within 0 to 7.
    s.actors->worldSpotEffects.AddOnTile(base.level, base.x + ((tile >> 4) & 7), base.z + (tile & 7), height,
                                         static_cast<float>(turn) * kEighthTurn, options,
                                         WorldSpotEffects::TileGround::kCorner);
    return PacketResult::Done;
}

PacketResult HandleStatUpdate(const ActorEffectPacketServices& s, ByteBuffer& p) {
    const uint32_t experience = p.ReadU32();
    const uint8_t current = p.ReadU8();
    const int32_t index = ReadU8Neg(p);
    // The index is a raw byte from the server, so the callback's null answer is what rejects a
    // stat that doesn't exist. A missing callback is treated the same way.
    StatEntry* stat = s.stat ? s.stat(index) : nullptr;
    if (!stat) {
        Refusals().Log("StatUpdate: no stat %d; ignored", index);
        return PacketResult::Done;
    }
    stat->SetExperience(experience);
    // Assigned after the experience, so the level sent in the packet is what stands whatever
    // `SetExperience` works out.
    stat->currentLevel = current;
    if (s.changes) s.changes->Append(ChangeTracker::kStatRing, index);
    return PacketResult::Done;
}

// The appearance record from byte `from` on, decoded from a copy of its own;
// a damaged record is dropped with a log line and the player keeps its look.
void ApplyAppearance(const ActorEffectPacketServices& s, PlayerEntity& player, ByteBuffer& p, uint64_t from,
                     const char* what) {
    std::vector<uint8_t> bytes(p.Data() + from, p.Data() + p.Length());
    // The packet is marked as read to its end before decoding starts. A record that fails half-way
    // therefore leaves no unread bytes behind.
    p.SetPosition(p.Length());
    PlayerAppearance a(std::move(bytes), false, 0);
    const ActorServices* services = s.actors ? &s.actors->services : nullptr;
    // Decoding fills the separate record `a`, and the player is touched only by `ApplyTo` after it
    // succeeds. Only `KelException` is caught; any other exception passes on to the caller.
    try {
        a.Decode(services);
    } catch (const KelException& e) {
        Refusals().Log("%s dropped: %s", what, e.Message());
        return;
    }
    a.ApplyTo(player, services);
}

PacketResult HandleExtraPlayerAppearance(const ActorEffectPacketServices& s, ByteBuffer& p) {
    const int32_t slot = p.ReadU8();
    p.ReadU8();  // the display mode the record carries again
    // Extra players live under negative indices from -2 down: slot 0 is -2 and slot 3 is -5. The
    // remove handler uses the same mapping, so both must change together.
    const std::shared_ptr<PlayerEntity> player =
        s.actors ? s.actors->players.GetExtraPlayer(-2 - slot, true) : nullptr;
    if (!player) return PacketResult::Retry;
    // The 2 is the count of bytes read above, the slot and the display mode; the record starts
    // right after them. A new field in front would have to raise it.
    ApplyAppearance(s, *player, p, 2, "ExtraPlayerAppearance");
    return PacketResult::Done;
}

PacketResult HandleLocalPlayerAppearance(const ActorEffectPacketServices& s, ByteBuffer& p) {
    const std::shared_ptr<PlayerEntity> player = s.localPlayer ? s.localPlayer->GetPlayer() : nullptr;
    // The player is looked for before anything is read, so on `Retry` the buffer is still at its
    // start.
    if (!player) return PacketResult::Retry;
    p.ReadU8();
    ApplyAppearance(s, *player, p, 1, "LocalPlayerAppearance");
    return PacketResult::Done;
}

void Note(const ActorEffectPacketServices& s) {
    if (s.noteServerChange) s.noteServerChange();
}

// CameraMoveTo and CameraLookAt: a tile of the scene, a height above its ground.
PacketResult PlaceCamera(const ActorEffectPacketServices& s, bool lookAt, int32_t tileX, int32_t tileZ,
                         int32_t height, int32_t motionA, int32_t motionB) {
    CameraSystem& c = *s.camera;
    // A tile is 512 units wide and the added 256 picks its centre. With scene base 3200 and tile
    // 10, x is 3210 * 512 + 256 = 1643776.
    const int32_t x = (c.sceneBaseX + tileX) * 512 + 256, z = (c.sceneBaseZ + tileZ) * 512 + 256;
    int32_t ground = 0;
    // Until the ground height is known, the wanted point is parked in `defaultVector` at height 0
    // and the packet is put off. Once the height is found, the line after this block puts the
    // default back.
    if (!s.groundOnPlayerLevel || !s.groundOnPlayerLevel(x, z, ground)) {
        c.defaultVector = {static_cast<float>(x), 0.0f, static_cast<float>(z)};
        return PacketResult::Retry;
    }
    c.defaultVector = CameraSystem::kDefaultVectorStart;
    const int32_t y = ground + height * 4;
    GameCamera& g = c.gameCamera;
    // The movement starts from the camera's current position; when there is none, it starts at the
    // target itself, so there is no distance to cover.
    Vec3d start{};
    if (!g.GetPositionCurrent(start))
        start = {static_cast<double>(x), static_cast<double>(y), static_cast<double>(z)};
    // Sampled before the calls below, so a mode change made by the first of them can't alter the
    // test that follows it.
    const bool scripted = g.mode == 6;
    const Vec3d point{CameraSystem::kDefaultVectorStart[0], CameraSystem::kDefaultVectorStart[1],
                      CameraSystem::kDefaultVectorStart[2]};
    if (!lookAt) {
        g.MoveToPosition(x, z, y, motionA, motionB, start);
        if (scripted)
            g.LookAtPosition(static_cast<int32_t>(point.x), static_cast<int32_t>(point.z),
                             static_cast<int32_t>(point.y), motionA, 100, true, start);
    } else {
        g.LookAtPosition(x, z, y, motionA, motionB, true, start);
        if (scripted)
            g.MoveToPosition(static_cast<int32_t>(point.x), static_cast<int32_t>(point.z),
                             static_cast<int32_t>(point.y), motionA, 100, start);
    }
    Note(s);
    return PacketResult::Done;
}

Vec3d ReadVector(ByteBuffer& p) {
    // Declarators in one declaration are initialised from left to right, which fixes the read
    // order as x, y, z. Moved into the arguments of a function call, the reads would have no set
    // order.
    const double x = p.ReadFloat(), y = p.ReadFloat(), z = p.ReadFloat();
    return {x, y, z};
}

// The modifier list of a camera setup: each item adds, updates or removes
// the modifier of one key.
void ReadCameraModifiers(ByteBuffer& p, Camera& camera) {
    const int32_t n = p.ReadU8();
    std::vector<CameraControllerList::Entry>& entries = camera.effects.entries;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t op = p.ReadU8();
        const int32_t key = p.ReadU8();
        auto it = std::find_if(entries.begin(), entries.end(),
                               [key](const CameraControllerList::Entry& e) { return e.key == key; });
        // A removal is just the operation and the key, with no kind byte or data behind it, so the
        // loop must go on to the next item here. Removing a key that isn't held does nothing.
        if (op == 0) {
            if (it != entries.end()) entries.erase(it);
            continue;
        }
        const int32_t kind = p.ReadU8();
        // A held entry reads its new values in its own form, whatever kind was sent.
        if (it != entries.end()) {
            it->effect->Load(p);
            continue;
        }
        std::shared_ptr<CameraEffect> effect;
        if (kind == 0)
            effect = std::make_shared<CameraOscillator>(key);
        else if (kind == 1)
            effect = std::make_shared<CameraRoll>(key);
        else
            continue;
        // Loading comes before the insertion because the move in the next statement leaves
        // `effect` empty.
        effect->Load(p);
        camera.effects.Insert({key, std::move(effect)});
    }
}

PacketResult HandleCameraSetup(const ActorEffectPacketServices& s, ByteBuffer& p) {
    Camera& camera = s.camera->camera;
    const uint8_t flags = p.ReadU8();
    camera.enabled = (flags & 1) != 0;
    // The kinds change first: the controller data at the end is for the new ones.
    if (flags & 0x08) {
        const int32_t kind = p.ReadU8();
        // The byte can't be negative, so the upper bound is the whole check. The throw comes after
        // `enabled` was already changed; nothing here puts it back.
        if (kind > 6) KEL_THROW("CameraSetup: position controller kind %d is not one of 0..6", kind);
        // A setup naming the kind already in use leaves the present controller in place instead of
        // building a new one; the same holds for the look-at kind below.
        if (kind != camera.positionKind) camera.SetPositionController(kind, false);
    }
    if (flags & 0x10) {
        const int32_t kind = p.ReadU8();
        if (kind > 4) KEL_THROW("CameraSetup: look-at controller kind %d is not one of 0..4", kind);
        if (kind != camera.lookAtKind) camera.SetLookAtController(kind, false);
    }
    if (flags & 0x80) {
        // Each bit announces one section, and the sections follow in rising bit order. 0x0021, for
        // example, is the position speed vector followed by the two field-of-view floats. Moving a
        // test would misread whatever comes after it.
        const uint16_t word = p.ReadU16();
        if (word & 1) camera.positionMaxSpeed = ReadVector(p);
        if (word & 2) camera.lookAtMaxSpeed = ReadVector(p);
        if (word & 4) camera.positionAccel = ReadVector(p);
        if (word & 8) camera.lookAtAccel = ReadVector(p);
        if (word & 0x10) {
            // The distance has a floor of 460, so a sent 300 becomes 460; the far distance is
            // taken as sent.
            camera.distanceSetting = std::max<double>(p.ReadFloat(), 460.0);
            camera.farDistance = p.ReadFloat();
            camera.farDirty = true;
        }
        if (word & 0x20) {
            // The wire order is the reverse of the array order: element 1 comes first, then
            // element 0.
            camera.fovValue[1] = p.ReadFloat();
            camera.fovValue[0] = p.ReadFloat();
        }
        if (word & 0x40) camera.projectionKind = p.ReadU8();
        // The value isn't used, but it has to be read to keep the sections after it lined up.
        if (word & 0x80) p.ReadU32();
        if (word & 0x100) {
            const uint8_t b = p.ReadU8();
            camera.clampToLevel = (b & 1) != 0;
            camera.groundClearance = (b & 2) != 0;
        }
        if (word & 0x200) ReadCameraModifiers(p, camera);
        if (word & 0x400) {
            camera.distanceScale = p.ReadU16();
            camera.speedScale = p.ReadFloat();
        }
        if (word & 0x800) camera.motionStyle = p.ReadU8();
        if (word & 0x1000) {
            camera.positionSpring = ReadVector(p);
            camera.lookAtSpring = ReadVector(p);
            camera.positionSpringValue = p.ReadFloat();
            camera.lookAtSpringValue = p.ReadFloat();
        }
        if (word & 0x2000) camera.positionMotionParam = p.ReadFloat();
        if (word & 0x4000) camera.lookAtMotionParam = p.ReadFloat();
    }
    // Gives the controllers a way to turn a kind and index into an actor. Kind 1 is passed on as
    // true and other kinds as false; without an `actorResolver` the answer is a default handle.
    const EntityResolver resolve = [&camera](int32_t kind, int32_t index) {
        return camera.actorResolver ? camera.actorResolver(kind == 1, index) : ActorHandle();
    };
    if ((flags & 0x20) && camera.position) camera.position->Load(p, resolve);
    if ((flags & 0x40) && camera.lookAt) camera.lookAt->Load(p, resolve);
    if (!camera.enabled) s.camera->gameCamera.ResetTurnRates();
    if (s.changes) s.changes->StampChange(9);
    return PacketResult::Done;
}

PacketResult HandleCameraTurnTo(const ActorEffectPacketServices& s, ByteBuffer& p) {
    int32_t yaw = p.ReadU16();
    int32_t pitch = ReadU16LowAdd(p);
    CameraSystem& c = *s.camera;
    Camera& camera = c.ActiveCamera();
    // When turns are clamped, the pitch is held within 128 to 384 and the yaw is brought below
    // 2048: pitch 100 becomes 128, 500 becomes 384, and yaw 2100 becomes 52. Otherwise both are
    // used as sent.
    if (camera.ClampsTurns()) {
        if (pitch <= 128) pitch = 128;
        if (pitch > 383) pitch = 384;
        yaw %= 2048;
    }
    // The yaw is reversed and shifted by half of a 2048-step turn, and the factor 8 makes that
    // turn 16384 steps. A yaw of 1536 gives -512, passed as -4096, so negative angles are normal
    // here. The unscaled pair goes along beside the orientation.
    camera.SetLookAtOrientation(OrientationFromPitchYaw(pitch * 8, (1024 - yaw) * 8), pitch, 1024 - yaw);
    c.cameraReportDue = true;
    Note(s);
    return PacketResult::Done;
}

}  // namespace

// Takes the 23 bytes in one read and picks fields by fixed offset, so the order of the statements
// is free but the offsets are not. Low or single bytes may be shifted by 128 or negated; the
// arithmetic runs in int, and the cast to `uint8_t` wraps it back, so 0x85 - 128 is 5 and 0 - 0xFE
// is 2.
ProjectileRequest ReadMovingEffect(ByteBuffer& p) {
    uint8_t b[23];
    p.ReadBytes(b, sizeof b);
    ProjectileRequest r;
    // The flags byte is sent negated: 0xFF means bit 0, follow the ground, and 0xFE means bit 1,
    // the finer start height.
    const uint8_t flags = static_cast<uint8_t>(0 - b[5]);
    r.targetRef = SignedU16(static_cast<uint8_t>(b[1] - 128) | b[2] << 8);
    r.startDelay = b[3] << 8 | static_cast<uint8_t>(b[4] - 128);
    r.followGround = (flags & 1) != 0;
    r.effectId = static_cast<uint8_t>(b[6] - 128) | b[7] << 8;
    r.level = static_cast<uint8_t>(b[8] - 128);
    // Heights count in steps of 16, or 4 with flag bit 1. A byte of 246 negates to 10, giving 160
    // or 40. The end height has the coarse step in either case.
    r.startHeight = static_cast<uint8_t>(0 - b[9]) * ((flags & 2) ? 4 : 16);
    r.slopeCode = AngleCode(static_cast<uint8_t>(0 - b[10]));
    r.startOffset = (b[12] << 8 | b[13]) * 4;
    r.endHeight = static_cast<uint8_t>(128 - b[14]) * 16;
    r.sourceRef = SignedU16(static_cast<uint8_t>(b[15] - 128) | b[16] << 8);
    const int32_t halfZ = b[17] << 8 | static_cast<uint8_t>(b[18] - 128);
    r.endDelay = b[19] << 8 | static_cast<uint8_t>(b[20] - 128);
    const int32_t halfX = static_cast<uint8_t>(b[21] - 128) | b[22] << 8;
    // Positions are in half tiles of 256 units, so an odd value is a tile's centre: 6401 * 256 =
    // 1638656, the centre of tile 3200.
    r.sourceX = halfX * 256;
    r.sourceZ = halfZ * 256;
    // The target is sent as a signed half-tile offset from the source, negated for x but plain for
    // z. For b[0] = 0xFE the cast gives +2, one whole tile further along x.
    r.targetX = (halfX + static_cast<int8_t>(0 - b[0])) * 256;
    r.targetZ = (halfZ + static_cast<int8_t>(b[11])) * 256;
    return r;
}

ProjectileRequest ReadZoneMovingEffect(ByteBuffer& p, const ZoneBase& base) {
    uint8_t b[21];
    p.ReadBytes(b, sizeof b);
    ProjectileRequest r;
    // The two nibbles are half-tile steps inside the zone, 0 to 15 across its 8 tiles, which is
    // why the base is doubled. 0x35 is 3 half tiles along x and 5 along z.
    const int32_t halfX = base.x * 2 + (b[0] >> 4), halfZ = base.z * 2 + (b[0] & 15);
    r.followGround = (b[1] & 1) != 0;
    r.sourceX = halfX * 256;
    r.sourceZ = halfZ * 256;
    r.targetX = (halfX + static_cast<int8_t>(b[2])) * 256;
    r.targetZ = (halfZ + static_cast<int8_t>(b[3])) * 256;
    r.sourceRef = SignedU16(b[4] << 8 | b[5]);
    r.targetRef = SignedU16(b[6] << 8 | b[7]);
    r.effectId = b[8] << 8 | b[9];
    // Same scaling as in `ReadMovingEffect`, but the bytes of this packet are plain: no negation
    // or shift by 128, and the high byte comes first.
    r.startHeight = b[10] * ((b[1] & 2) ? 4 : 16);
    r.endHeight = b[11] * 16;
    r.startDelay = b[12] << 8 | b[13];
    r.endDelay = b[14] << 8 | b[15];
    r.slopeCode = AngleCode(b[16]);
    r.startOffset = (b[17] << 8 | b[18]) * 4;
    r.level = base.level;
    return r;
}

ProjectileRequest ReadZoneTileMovingEffect(ByteBuffer& p, const ZoneBase& base) {
    uint8_t b[18];
    p.ReadBytes(b, sizeof b);
    ProjectileRequest r;
    // The top bit shares its byte with the tile: x is in bits 3 to 5 and z in bits 0 to 2. 0x9D
    // means follow the ground, x + 3, z + 5. This layout differs from the tile byte of the spot
    // effect.
    r.followGround = (b[0] & 0x80) != 0;
    // Tile centres, worked out in floating point as the server does.
    r.sourceX = static_cast<int32_t>((base.x + ((b[0] >> 3) & 7) + 0.5) * 512);
    r.sourceZ = static_cast<int32_t>((base.z + (b[0] & 7) + 0.5) * 512);
    // The offset is in whole tiles here, not halves: 0xFF is -1 and puts the target 512 units
    // back.
    r.targetX = r.sourceX + static_cast<int8_t>(b[1]) * 512;
    r.targetZ = r.sourceZ + static_cast<int8_t>(b[2]) * 512;
    r.targetRef = SignedU16(b[3] << 8 | b[4]);
    r.effectId = b[5] << 8 | b[6];
    r.startHeight = b[7] * 16;
    r.endHeight = b[8] * 16;
    r.startDelay = b[9] << 8 | b[10];
    r.endDelay = b[11] << 8 | b[12];
    r.slopeCode = AngleCode(b[13]);
    r.startOffset = (b[14] << 8 | b[15]) * 4;
    // This packet names no source actor; only the target reference is sent.
    r.sourceRef = 0;
    r.level = base.level;
    return r;
}

void InstallActorEffectPackets(ServerPacketTable& handlers, ActorEffectPacketServices services) {
    // The services are moved into one shared constant object, and the lambdas hold it by
    // `shared_ptr`, so it lives as long as any installed handler does.
    const auto s = std::make_shared<const ActorEffectPacketServices>(std::move(services));
    // Adapts a plain handler function to the table's signature, dropping the length and cipher
    // arguments that these handlers don't need.
    auto with = [s](PacketResult (*f)(const ActorEffectPacketServices&, ByteBuffer&)) {
        return [s, f](ByteBuffer& p, int32_t, IsaacCipher*) { return f(*s, p); };
    };
    handlers.Install(kActorDisplayResetOpcode, [s](ByteBuffer&, int32_t, IsaacCipher*) {
        if (s->actors) RefreshAll(*s->actors);
        return PacketResult::Done;
    });
    handlers.Install(kNpcAnimationOpcode, with(HandleNpcAnimation));
    handlers.Install(kNpcPartOverrideOpcode, with(HandleNpcPartOverride));
    handlers.Install(kSpotEffectOpcode, with(HandleSpotEffect));
    handlers.Install(kStatUpdateOpcode, with(HandleStatUpdate));
    handlers.Install(kMovingEffectOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        return AddProjectile(*s, ReadMovingEffect(p));
    });
    // A zone outside the scene has nowhere to fly: read and dropped.
    handlers.Install(kZoneMovingEffectOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        const ZoneBase base = s->zoneBase ? *s->zoneBase : ZoneBase{};
        // Read before the zone is tested, so a dropped effect still consumes its bytes. The base
        // is fetched when the packet is handled, not at installation.
        const ProjectileRequest r = ReadZoneMovingEffect(p, base);
        return base.outsideScene ? PacketResult::Done : AddProjectile(*s, r);
    });
    handlers.Install(kZoneTileMovingEffectOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        const ZoneBase base = s->zoneBase ? *s->zoneBase : ZoneBase{};
        const ProjectileRequest r = ReadZoneTileMovingEffect(p, base);
        return base.outsideScene ? PacketResult::Done : AddProjectile(*s, r);
    });
    handlers.Install(kExtraPlayerAppearanceOpcode, with(HandleExtraPlayerAppearance));
    handlers.Install(kLocalPlayerAppearanceOpcode, with(HandleLocalPlayerAppearance));
    handlers.Install(kExtraPlayerRemoveOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        const int32_t slot = p.ReadU8();
        if (s->actors) s->actors->players.RemoveExtraPlayer(-2 - slot);
        return PacketResult::Done;
    });
    handlers.Install(kWorldSettingsOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        // The record is read even when there is no world to take it. Otherwise it replaces the
        // earlier override, and the flag is raised after the new record is in place.
        EnvironmentOverride record = ReadWorldSettings(p);
        if (WorldState* world = s->worldState ? s->worldState() : nullptr) {
            world->environmentOverride = std::make_unique<EnvironmentOverride>(record);
            world->environmentChanged = true;
        }
        return PacketResult::Done;
    });
    // The camera handlers below use `s->camera` without testing it, so they must stay behind this
    // return.
    if (!s->camera) return;
    handlers.Install(kCameraModeSetOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        // Just the value 1 selects true; any other byte counts as false.
        s->camera->ApplyControllerMode(p.ReadU8() == 1);
        return PacketResult::Done;
    });
    handlers.Install(kCameraModeFromSettingsOpcode, [s](ByteBuffer&, int32_t, IsaacCipher*) {
        s->camera->ApplyControllerMode(s->cameraSetting ? s->cameraSetting() : false);
        Note(*s);
        return PacketResult::Done;
    });
    handlers.Install(kCameraResetOpcode, [s](ByteBuffer&, int32_t, IsaacCipher*) {
        // A reset that can't be done yet returns before `Note`, so the change is reported only
        // once it has taken effect.
        if (!s->camera->ResetToDefault()) return PacketResult::Retry;
        Note(*s);
        return PacketResult::Done;
    });
    handlers.Install(kCameraMoveToOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        // The fields go into named locals first because the order of call arguments is
        // unspecified. The look-at packet below carries the same five fields in another order and
        // with other byte forms, so the two readers can't be shared.
        const int32_t height = ReadU16LowAdd(p);
        const int32_t tileZ = ReadU8Sub(p);
        const int32_t motionB = ReadU8Sub(p);
        const int32_t motionA = p.ReadU8();
        const int32_t tileX = ReadU8Neg(p);
        return PlaceCamera(*s, false, tileX, tileZ, height, motionA, motionB);
    });
    handlers.Install(kCameraLookAtOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        const int32_t motionA = p.ReadU8();
        const int32_t motionB = ReadU8Sub(p);
        const int32_t tileX = p.ReadU8();
        const int32_t height = p.ReadU16();
        const int32_t tileZ = p.ReadU8();
        return PlaceCamera(*s, true, tileX, tileZ, height, motionA, motionB);
    });
    handlers.Install(kCameraTurnToOpcode, with(HandleCameraTurnTo));
    handlers.Install(kCameraSetupOpcode, with(HandleCameraSetup));
    handlers.Install(kZoneTileSpotEffectOpcode, with(HandleZoneTileSpotEffect));
}

}  // namespace kel
