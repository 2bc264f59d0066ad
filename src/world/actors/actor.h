// The players and NPCs of the world: what every actor holds (place, path,
// facing, animation choice, forced movement, spot-effect slots, overlays,
// texts, variable values) and the per-tick driver that moves it. NpcEntity
// and PlayerEntity add their own kinds of state. Main thread only; actors are
// shared through std::shared_ptr and targets are held weakly.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "cache/load_status.h"
#include "core/memory/shared_ref.h"
#include "world/actors/actor_services.h"
#include "world/actors/move_speed.h"
#include "world/actors/path_queue.h"

namespace kel {

class ActorModelSet;
class ActorSceneEntity;
class Definition;
class SequenceDefinition;
class SceneNode;
class SpotEffectEntity;
class WorldScene;
class Model;
template <typename T>
class AssetHandle;

inline constexpr float kNoAngle = -999.0f;
inline constexpr float kActorPi = 3.14159265358979f;
// The sound type of an actor's ambient sounds.
inline constexpr int32_t kActorAmbientSoundType = 13;
// 2 pi / 16384: the wire's angle unit.
inline constexpr float kAngleUnit = 0.0003834952f;

// A wire angle of 1/16384 turns in radians: taken modulo 16384, values above
// 8192 made negative.
float WireAngleToRadians(int32_t value);

// One step of a turn about the up axis, as a heading in radians.
struct RotationInterpolator {
    uint8_t state = 0;
    float start = 0, target = 0, current = 0;
    float steps = 0;
    int32_t counter = 0;
    float rate = 0;
    uint8_t negative = 1;

    bool Turning() const { return static_cast<float>(counter) < steps; }
    // A turn from `start` to heading a at `rate` radians a tick.
    void SetTargetYaw(float a);
    float Step();
    float GetTargetYaw() const { return target; }
};

struct ActorHit {
    int32_t type1, value1, type2, value2;
    int32_t tick, delay;
};

// One hit mark slot: one or two typed values shown until the end tick;
// type -1 is a free slot.
struct HitSlot {
    int32_t type = -1, value = -1, endTick = 0, type2 = -1, value2 = -1, duration = 0;
    // Shown at tick t: taken and not yet ended (ticks compared unsigned).
    bool ActiveAt(int32_t tick) const {
        return type != -1 && static_cast<uint32_t>(tick) < static_cast<uint32_t>(endTick);
    }
};

// One timed entry of a bar group, with its bar definition's id and priority.
struct BarEntry {
    int32_t definitionId = -1;
    int32_t priority = 0;
    uint32_t startTick = 0;
    int32_t value = 0, target = 0, duration = 0;
};

// How many marks an actor keeps and what their definitions say; the
// application fills it from the registry.
struct ActorOverlayRules {
    int32_t hitSlots = 4;
    // The bar lists, which is also the most entries one group holds, and
    // the most groups in use at once (never more than the lists).
    int32_t barLists = 4, barGroups = 4;
    // A hit type's duration and replace mode; false while its definition is
    // not loaded or there is none.
    std::function<bool(int32_t type, int32_t& duration, int32_t& replaceMode)> hitDefinition;
    // A bar's priority; false without its definition.
    std::function<bool(int32_t id, int32_t& priority)> barPriority;
};

// The hit marks and bars shown over an actor: a fixed ring of hit slots,
// and bar groups by definition, ordered by priority, lowest first; the
// lists past the used groups are empty. Main thread only.
struct ActorOverlayLists {
    static constexpr int32_t kUndefinedHitDuration = 70;

    int32_t hitCursor = 0;
    int32_t barEntryLimit = 0, barGroupLimit = 0;
    std::vector<HitSlot> hitSlots;
    std::vector<std::vector<BarEntry>> barGroups;

    void Init(const ActorOverlayRules& rules);
    // Places a hit at `tick` (shown after `delay`): in the next free slot,
    // or over one its definition's replace mode picks when all are shown.
    void AddHit(const ActorOverlayRules& rules, int32_t type, int32_t value, int32_t type2, int32_t value2,
                int32_t tick, int32_t delay);
    void AddBar(const ActorOverlayRules& rules, int32_t id, uint32_t startTick, int32_t value, int32_t target,
                int32_t duration);
    // Removes one bar group; the groups after it move down.
    void RemoveAt(size_t index);
    // The index of the group of a bar definition, -1 when none.
    int32_t GroupOf(int32_t id) const;
    int32_t UsedGroups() const;
};

// What a spot-effect slot shows on the actor.
struct SpotEffectSlot {
    int32_t effectId = -1;
    int32_t heightOffset = 0;
    float rotation = 0;
    int32_t level = 0;
    int32_t delay = 0;
    uint8_t flag = 0;
    int32_t tick = 0;
    uint32_t cycle = 0;
    uint32_t serial = 0;  // which request built it, so a restart can be told from a new effect
    bool built = false;   // its entity was made (and may have ended since)
};

struct ActorVector {
    uint8_t kind;
    float x, y, z;
};
using ActorVariable = std::variant<int32_t, int64_t, std::string, ActorVector>;

// A path position: level and world point.
struct PathPoint {
    int32_t level = 0;
    float x = 0, y = 0, z = 0;
};

// A glide of the drawn point: the end point from the end time on (end
// time 0: no glide), the start point before the start time, linear between.
struct PositionSmoothing {
    uint64_t startNs = 0;
    double start[3] = {0, 0, 0};
    uint64_t endNs = 0;
    double end[3] = {0, 0, 0};
    void ValueAt(uint64_t nowNs, double out[3]) const;
};

struct TilePosition {
    int32_t level = 0, x = 0, z = 0;
};

// What the scene step asks an actor's draw order by each frame: the client's
// draw-order mode (0, 1 or other) and how the actor stands to the local
// player and the target markers.
struct DrawOrderRequest {
    int32_t mode = 0;
    // An NPC whose index a target marker names; never set for players.
    bool marked = false;
    // The local player's current interaction target.
    bool target = false;
    bool localPlayer = false;
    // The target marker slots that hold a marker, whatever they point at.
    int32_t markersHeld = 0;
};

class Actor {
public:
    static constexpr int32_t kSpotEffectSlots = 5;

    // kind: 1 NPC, 2 player.
    Actor(const ActorServices* services, int32_t kind, int32_t index, int32_t level);
    virtual ~Actor();
    Actor(const Actor&) = delete;
    Actor& operator=(const Actor&) = delete;

    int32_t Kind() const { return kind_; }
    bool IsNpc() const { return kind_ == 1; }
    int32_t GetIndex() const { return index; }
    // NPC index + 1 for NPCs, the complement of the player index for players.
    virtual int32_t GetInteractionIndex() const = 0;
    virtual bool IsVisible() const { return true; }
    virtual bool IsHidden() const { return false; }
    virtual int32_t GetBaseAnimationSetId() const { return animationSetId; }
    // How far over its position the actor's overhead texts, bars and icons
    // stand: its animation set's height, else its shown model's, else 200.
    virtual int32_t GetOverheadHeight() const;
    // The actor's draw order for the frame: a higher key draws over a lower
    // one and wins its tile's crowding; -1 (0xffff) is never drawn.
    virtual int16_t GetDrawPriority(uint32_t tick, const DrawOrderRequest& request) const {
        (void)tick;
        (void)request;
        return -1;
    }
    // The first bar group has an entry whose start tick has come.
    bool OverlayDue(uint32_t tick) const;

    // Sets the logical position; the drawn point glides to it over the
    // smoothing time when the step is short, else jumps.
    void SetPosition(float x, float y, float z);
    // Where the actor is drawn: the forced movement's start around its start
    // cycle, else the glide's point, on the ground.
    void GetDrawPosition(float out[3]) const;
    // Stops the glide where the actor stands.
    void CancelSmoothing();
    // The drawn point jumps to (x, y, z); the actor's own point stays.
    void DrawAt(float x, float y, float z);
    void SetHeight(float y) { position[1] = y; }
    TilePosition GetTilePosition(bool exact = false) const;
    bool IsOffTileCentre() const;
    PathPoint GetPathEnd() const;
    // Where the actor is heading: its last queued step, else where it stands.
    PathPoint GetMoveTarget() const { return GetPathEnd(); }
    void SetSize(int32_t newSize);
    // The actor's ground under a point plus 5, on what objects raise the
    // floor by there unless `onObjects` is false; 0 with no ground to ask.
    int32_t GetHeightAt(int32_t onLevel, float x, float z, bool onObjects = true) const;

    // Movement (the per-tick driver and what the update packets ask).
    bool Tick(int32_t cycle) { return Tick(cycle, NowMs()); }
    // The same with the frame clock already read, as a step of every actor does once.
    bool Tick(int32_t cycle, uint64_t nowMs);
    // The frame clock in milliseconds through the services; 0 without one.
    uint64_t NowMs() const;
    void RequestStep(const PathPoint& target, const MoveSpeed* speed, bool flag);
    void Teleport(const PathPoint& target, bool flag);
    virtual void TeleportSynced([[maybe_unused]] int32_t cycle, const PathPoint& target, bool flag) {
        Teleport(target, flag);
    }
    void SetForcedMovement(int32_t startDx, int32_t startDz, int32_t endDx, int32_t endDz,
                           int32_t startLevelDelta, float angle, int32_t endLevelDelta, int32_t startDelay,
                           int32_t endDelay, int32_t cycle);
    bool ForcedMovementActive(int32_t cycle) const {
        return forcedStartCycle != -1 && cycle <= forcedEndCycle;
    }
    // Whether the action shown or queued, or else a held spot effect still
    // to start, keeps the actor where it stands this tick (its sequence's
    // movement mode is 0).
    bool HeldInPlace() const;

    // Facing and tilt.
    void UpdateFacing();
    void SetOrientation(float angle);
    void UpdateGroundTilt();
    void SetTarget(int32_t id, int32_t kind);
    // The heading saved when the player leaves the local list.
    float SavedFacing() const { return rotation.Turning() ? rotation.GetTargetYaw() : heading; }

    // Animation choice and requests.
    void UpdateMovementAnimation(const MoveSpeed* speed, float angle);
    // Hands a base animation to the model set: a new id arms its pending
    // base slot; the current one only takes the value unless forced; -1
    // does nothing. Kept for a set made later.
    void SetSlotModel(int32_t id, uint8_t value, bool force);
    // The model set of the actor's scene entity; null outside a scene.
    ActorModelSet* Models() const;
    // The four action ids of a request (one per speed) and its delay; false
    // when the request lost to the one held.
    bool PlayAnimation(const std::array<int32_t, 4>& ids, int32_t delay, int32_t tick, uint32_t cycle,
                       bool countSteps);

    // Spot effects; false for a slot outside 0..4. The effect held in the
    // slot stays, restarts or gives way to the request by its definitions.
    bool SetSpotEffect(int32_t slot, const SpotEffectSlot& request);
    // Once a frame from the actor's scene entity: builds the effects asked
    // for under its node, copies the actor's hiding and lets the ended go.
    void StepSpotEffects(SceneNode* node, const SharedRef<WorldScene>& world);
    void ReleaseSpotEffects();
    void SetOverheadText(const std::string& text, int32_t colour, int32_t effect, uint64_t expiryMs);
    ActorOverlayLists& Overlays();
    // The services' rules for the marks, or the defaults without definitions.
    const ActorOverlayRules& OverlayRules() const;
    // Drops the built look so the next frame builds it again.
    void ReleaseDisplayState() { ++displayStamp; }
    // Stops the sounds the actor's look chose (its ambient sounds): a new
    // look chooses its own.
    void StopAmbientSounds();
    // Drops what the actor shows: its look, spot effects, chosen animations.
    virtual void ResetDisplay();
    // ResetDisplay, and the actor's entity leaves the scene: for a table
    // that lets the actor go.
    void LeaveScene();
    // The actor's world model as its definitions build it into `handle`:
    // ready (the handle may stay empty: nothing to show), not yet, or failed.
    // The hand parts a sequence shows while it plays, put on around the
    // build of its model and taken off after; NPCs have none.
    virtual void ApplyTemporaryParts(int32_t mainHandPart, int32_t offHandPart) {
        (void)mainHandPart;
        (void)offHandPart;
    }
    virtual void ClearTemporaryParts() {}
    virtual LoadStatus BuildModel(AssetHandle<Model>& handle) {
        (void)handle;
        return LoadStatus::kNotYet;
    }

    const ActorServices* services;
    int32_t index;
    int32_t level;
    float position[3] = {0, 0, 0};
    PositionSmoothing smoothing;
    int32_t size = 1;
    bool placed = false;  // false until the first placement
    // The scene step's tile crowding: the draw priority the display update
    // gives (-1 none, and then the actor is not drawn), the NPC's opt-out,
    // and the frame's answer.
    int16_t crowdingPriority = -1;
    // Not drawn, nor its spot effects, whatever its priority.
    bool hidden = false;
    bool neverCrowd = false;
    bool crowded = false;
    // What the tick reads of every actor lies together from here to the
    // path queue's ring: the world step walks thousands of actors.
    int32_t lastTickCycle = 0;

    // Facing.
    float heading = 0;  // radians, the node's yaw
    // The roof level is looked for again on the next frame.
    bool positionChanged = true;
    TurnRate turn;
    int32_t facingRequest = -1;
    int32_t targetIndex = -1;
    int32_t targetKind = -1;
    std::weak_ptr<Actor> targetRef;
    float facingFrom[3] = {0, 0, 0}, facingTo[3] = {0, 0, 0};
    RotationInterpolator rotation;
    float facePoint[3] = {kNoAngle, kNoAngle, kNoAngle};
    float faceAngleOnce = kNoAngle;
    float faceAnglePending = kNoAngle;
    // Ground tilt in radians.
    float tiltPitch = 0, tiltRoll = 0;
    bool tiltActive = false;

    int32_t forcedStartLevel = -1, forcedEndLevel = -1;
    float forcedStart[3] = {0, 0, 0}, forcedEnd[3] = {0, 0, 0};
    int32_t forcedStartCycle = -1, forcedEndCycle = -1;
    float forcedAngle = 0;

    int32_t stepsSinceAction = 0;
    // Action sequence ids by speed value + 1; empty when no action is asked.
    std::vector<int32_t> speedAnimations;
    struct ActionRequest {
        int32_t delay = 0, tick = 0, priority = 0;
        uint32_t cycle = 0;
    } actionRequest;
    // The action animation shown now and the base (movement) animation chosen.
    int32_t actionSequence = -1;
    int32_t baseSequence = -1;
    uint8_t baseValue = 0;
    int32_t animationSetId = -1;
    const AnimationSetView* animationSet = nullptr;

    PathQueue pathQueue{1};

    std::string displayName, playerName, titleText;
    size_t titleNamePos = 0;
    std::map<int32_t, ActorVariable> variables;

    float tintColour[3] = {0, 0, 0};
    float tintAmount = 0;
    uint32_t tintStartCycle = 0, tintEndCycle = 0;

    std::array<SpotEffectSlot, kSpotEffectSlots> spotEffects;
    std::array<SharedRef<SpotEffectEntity>, kSpotEffectSlots> spotEffectEntities;
    std::unique_ptr<ActorOverlayLists> overlayLists;
    std::string overheadText;
    int32_t overheadColour = 0, overheadEffect = 0;
    uint64_t overheadExpiryMs = 0;
    uint8_t updateFlag = 0;
    // Moves whenever the look must be built again.
    uint32_t displayStamp = 0;
    // The actor in the world scene it is drawn in; empty outside a scene.
    SharedRef<ActorSceneEntity> display;
    // The frame's mark of the local lists it was last found in.
    uint32_t listedMark = 0;
    // The client cycle of the last menu pass that gave it entries: each
    // actor gets them at most once a cycle, whichever pass asks.
    int64_t menuStamp = -1;

private:
    // The action of a speed once the step's speed is known.
    void StartSpeedAnimation(const MoveSpeed* speed);
    void StartForcedSpeedAnimation();
    // Ends the shown and queued actions a new step ends (movement mode 1
    // while idle); true when one went.
    bool CancelActionsAStepEnds();
    // A held effect that a step ends (its sequence's idle mode 1) leaves its slot.
    void ReleaseSpotEffectsAStepEnds();
    bool ActionHolds() const;
    bool SpotEffectHolds() const;
    // The sequence of an effect whose definition plays it held; null otherwise.
    const SequenceDefinition* HoldingSequenceOf(const SpotEffectEntity& e, SharedRef<Definition>& keep) const;
    bool ActionPlayedThrough(const ActorModelSet& set) const;
    int32_t MoveModeOf(const SequenceDefinition& sequence) const;
    const SequenceDefinition* FindSequence(int32_t id, SharedRef<Definition>& keep) const;
    // Makes the entity of slot i, under the node when the actor is shown.
    void BuildSpotEffect(size_t i, SceneNode* node, const SharedRef<WorldScene>& world);
    void StartTurn(float toHeading, bool turn);
    float HeadingTowards(const float from[3], const float to[3]) const;

    int32_t kind_;
};

}  // namespace kel
