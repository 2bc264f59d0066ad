// Scenery objects with their own model: placement on the ground, the model
// finished on the main thread, drawing under the roof rule, ambient sounds,
// and the hiding and restoring that server changes ask for.
#include "world/scene/scenery_entity.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "asset/asset_manager.h"
#include "asset/asset_resources.h"
#include "audio/audio_system.h"
#include "core/math/matrix3.h"
#include "core/math/quaternion.h"
#include "core/math/random_state.h"
#include "defs/types/scenery_definition.h"
#include "gl/frame_step.h"
#include "model/anim/particle_emitter_points.h"
#include "model/jobs/scenery_fitted_model_job.h"
#include "model/model.h"
#include "render/passes/render_pass.h"
#include "render/renderer.h"
#include "scene_draw/particle_system.h"
#include "scene_draw/scene_node.h"
#include "world/scene/lighting.h"
#include "world/scene/map_square.h"
#include "world/scene/scenery_animation_set.h"
#include "world/scene/scenery_chunk.h"
#include "world/scene/terrain/footprint_heights.h"
#include "world/scene/terrain/map_square_grid.h"
#include "world/scene/terrain/stand_heights.h"
#include "world/scene/world_scene.h"

namespace kel {

namespace {

// Angles here are radians. A rotation counts quarter turns, and the diagonal shapes add one eighth
// turn on top.
constexpr float kQuarterTurn = 1.5707964f;
constexpr float kEighthTurn = 0.7853982f;

// Masking out bit 1 leaves 0 for rotations 0 and 2 and 1 for rotations 1 and 3, so the odd turns
// swap the two sizes: an object with value14 2 and value15 3 covers 3 by 2 tiles at rotation 1.
// Expects a rotation of 0..3. A null definition counts as one tile, so callers can measure without
// checking first.
int32_t SizeX(const SceneryDefinition* d, uint8_t rotation) {
    if (d == nullptr) return 1;
    return (rotation & ~2) != 0 ? d->value15 : d->value14;
}
int32_t SizeZ(const SceneryDefinition* d, uint8_t rotation) {
    if (d == nullptr) return 1;
    return (rotation & ~2) != 0 ? d->value14 : d->value15;
}

// The ground under the footprint's centre: the mean of the four corner
// samples that answer; -1 while one is not loaded yet.
int32_t FootprintCentreHeight(const SceneryDefinition* d, const MapSquareGrid& grid, int32_t level, int32_t x,
                              int32_t z, uint8_t rotation, bool onWaterSurface) {
    // An odd size puts the centre in the middle of a tile, and floor and ceil then give the four
    // corners around it: x 10 with size 1 has its centre at 10.5 and samples 10 and 11. An even
    // size puts it on a corner: x 10 with size 2 gives 11 for both, and the same point is counted
    // more than once without changing the mean.
    const float cx = static_cast<float>(x) + static_cast<float>(SizeX(d, rotation)) / 2.0f;
    const float cz = static_cast<float>(z) + static_cast<float>(SizeZ(d, rotation)) / 2.0f;
    const float xs[4] = {std::floor(cx), std::ceil(cx), std::ceil(cx), std::floor(cx)};
    const float zs[4] = {std::floor(cz), std::floor(cz), std::ceil(cz), std::ceil(cz)};
    int64_t sum = 0;
    int32_t n = 0;
    for (int i = 0; i < 4; ++i) {
        int32_t h = 0;
        const LoadStatus s = grid.GetGroundHeight(h, level, static_cast<int32_t>(xs[i]) * 512,
                                                  static_cast<int32_t>(zs[i]) * 512, onWaterSurface, 0);
        // One sample still loading gives up the whole mean, so that an object is not placed on
        // part of its ground and left there. A sample that failed is only left out, and the sum is
        // divided by those that answered; with none at all the ground is 0.
        if (s == LoadStatus::kNotYet) return -1;
        if (s == LoadStatus::kReady) sum += h, ++n;
    }
    return n == 0 ? 0 : static_cast<int32_t>(sum / n);
}

}  // namespace

// Gives the turn about the vertical axis and the shift from the footprint's centre, in units of
// 512 a tile, before the placement's own rotation is applied. The angle takes the rotation as it
// comes while the tables use its low two bits. Shapes outside 4..8, 11 and 24 get the plain
// quarter turns and no shift.
void SceneryObjectShapePlacementOffset(float& angle, int32_t& dx, int32_t& dz, uint8_t shape,
                                       uint8_t rotation, int32_t offset, uint8_t half, const float scale[3]) {
    angle = static_cast<float>(rotation) * kQuarterTurn;
    dx = dz = 0;
    const int r = rotation & 3;
    if ((shape >= 4 && shape <= 8) || shape == 24) {
        if (shape == 5) {
            static constexpr int32_t A[4] = {1, 0, -1, 0}, B[4] = {0, -1, 0, 1};
            // Shape 5 moves straight along one axis and returns here, so it gets no eighth turn.
            // With offset 0, rotation 1 and scale 1 the distance is 65, giving dx 0 and dz -65; an
            // offset of 64 gives the same.
            const int32_t f = offset == 0 ? 65 : offset + 1;
            dx = static_cast<int32_t>(static_cast<float>(A[r] * f) * scale[0]);
            dz = static_cast<int32_t>(static_cast<float>(B[r] * f) * scale[2]);
            return;
        }
        if (shape == 6 || half) {
            static constexpr int32_t C[4] = {1, -1, -1, 1}, D[4] = {-1, -1, 1, 1};
            // The shift is diagonal and goes half as far on each axis: offset 64 gives 64 / 2 + 1
            // = 33, the same as the default for 0. The block does not return, because the diagonal
            // shapes add their own shift to this one below.
            const int32_t f = offset == 0 ? 33 : offset / 2 + 1;
            dx = static_cast<int32_t>(static_cast<float>(C[r] * f) * scale[0]);
            dz = static_cast<int32_t>(static_cast<float>(D[r] * f) * scale[2]);
        }
        if (shape == 8 || shape == 24 || shape == 6 || shape == 7) {
            // Shape 7 is turned half way round before the sine and cosine are taken, so it moves
            // to the corner opposite the one the other diagonal shapes use at the same rotation.
            if (shape == 7) angle += 3.1415927f;
            const float s = 256.0f * scale[0];
            const float c = std::cos(angle), n = std::sin(-angle);
            // Added to the shift already there, hence the +=. At rotation 0 and scale 1, 0.707 x
            // 256 is cut to 180, so shape 8 without the half shift moves by (180, -180), while
            // shape 6 with offset 0 starts from (33, -33) and ends at (213, -213). The eighth turn
            // is added only afterwards, since the shift must use the unturned angle.
            dx += static_cast<int32_t>(0.707f * s * c + 0.707f * s * n);
            dz += static_cast<int32_t>(-0.707f * s * c + 0.707f * s * n);
            angle += kEighthTurn;
        }
    }
    // Shape 11 is turned by an eighth as well but stays on the footprint's centre.
    if (shape == 11) angle += kEighthTurn;
}

// An object of the map's own. The placement's x and z count from the square's corner, so the
// square's position times 64 makes them absolute, while the chunk's first tile is taken off for
// the position on the chunk's node. The base and the shown definition start out the same.
SceneryObjectEntity::SceneryObjectEntity(SceneNode* node, const SharedRef<WorldScene>& world,
                                         const SceneryObjectPlacement& p, int32_t squareX, int32_t squareZ,
                                         int32_t chunkTileX, int32_t chunkTileZ)
    : SceneryEntity(node, world, kEntitySceneryObject, p.level, kObject),
      sceneryObjectId(p.id),
      baseDefinition(p.definition),
      shownDefinition(p.definition),
      shape(p.shape),
      rotation(p.rotation),
      transform(p.transform),
      modelOption(p.corner),
      underwater(p.onWaterSurface ? 0 : 1),
      tileX(squareX * 64 + p.x),
      tileZ(squareZ * 64 + p.z),
      localTileX(p.x - chunkTileX),
      localTileZ(p.z - chunkTileZ),
      decorationOffset(p.decorationOffset),
      halfOffset(p.backFace) {
    // The placement marks the absence of a roof level with 255; the entity uses -1, which the
    // level rule and Place test for.
    roofLevel = p.roofLevel == 255 ? -1 : p.roofLevel;
    if (node != nullptr) node->owner = this;
}

// An object from a server change. Its tile is absolute, so the low six bits give the tile within
// the square: x 3210 is tile 10 of square 50, and in a chunk starting at tile 8 the local tile is
// 2. It starts with changePending set, which keeps IsReadyToDraw false until the flag is cleared.
SceneryObjectEntity::SceneryObjectEntity(SceneNode* node, const SharedRef<WorldScene>& world,
                                         const SceneryObjectChange& change,
                                         const SharedRef<Definition>& definition, int32_t chunkTileX,
                                         int32_t chunkTileZ)
    : SceneryEntity(node, world, kEntitySceneryObject, change.level, kObject),
      sceneryObjectId(change.id),
      baseDefinition(definition),
      shownDefinition(definition),
      shape(change.shape),
      rotation(change.rotation),
      transform(change.transform),
      modelOption(change.shape == 2 ? 1 : 0),
      tileX(change.x),
      tileZ(change.z),
      localTileX((change.x & 63) - chunkTileX),
      localTileZ((change.z & 63) - chunkTileZ),
      changePending(1) {
    if (node != nullptr) node->owner = this;
}

// The particle system is a plain pointer taken from a pool, so it has to be handed back
// explicitly. A fitting job still running is cancelled, as nobody is left to take its model.
SceneryObjectEntity::~SceneryObjectEntity() {
    if (fitJob) fitJob->Cancel();
    ReleaseParticles();
    ReleaseAnimation();
    model.Reset();
}

namespace {

// Animations count in the client's ticks, 20 ms of the frame clock, as the
// actors' do: objects and actors side by side keep in step.
int32_t AnimationTick() {
    return static_cast<int32_t>(FrameClock::Instance().currentMs / 20);
}

// The definition's animation list holds (animation, weight) pairs, the
// weights shares of 65,535.
bool HasAnimations(const SceneryDefinition* d) {
    return d != nullptr && !d->weightedModels.Empty();
}

// Answers only for a list of exactly one entry. Longer lists are left to the random pick, so
// nothing of theirs is started as a steady base animation.
int32_t OnlyAnimation(const SceneryDefinition* d) {
    return d != nullptr && d->weightedModels.Size() == 1 ? d->weightedModels[0].id : -1;
}

int32_t WeightedPick(const SceneryDefinition* d) {
    if (!HasAnimations(d)) return -1;
    const auto& list = d->weightedModels;
    if (list.Size() == 1) return list[0].id;
    // The product is made in double because it does not fit 32 bits. The walk below takes each
    // weight off the draw until one covers the rest: with weights 20000 and 45535 a draw of 30000
    // passes the first, leaves 10000 and takes the second. If the weights add up to less than the
    // draw, the result is -1 and nothing is picked.
    int32_t r = static_cast<int32_t>(static_cast<double>(std::rand()) * 65535.0 / 2147483648.0);
    for (uint32_t i = 0; i < list.Size(); ++i) {
        if (list[i].weight >= r) return list[i].id;
        r -= list[i].weight;
    }
    return -1;
}

}  // namespace

// Only records the wish. UpdateAnimation notices that the first slot is not -1, and SetUpAnimation
// starts the animation and puts -1 back. A second call before that replaces the first.
void SceneryObjectEntity::SetAnimationOverride(int32_t animationId, int32_t cycle, int32_t value,
                                               int32_t tick) {
    animationOverride[0] = animationId;
    animationOverride[1] = cycle;
    animationOverride[2] = value;
    animationOverride[3] = tick;
    Invalidate(nullptr, 0, nullptr);
}

// The override wins, then the shown definition's list, then the base definition's. A list of
// several entries is drawn anew at each call, so two calls in a row can differ; a caller that
// needs one answer must keep it, as SetUpAnimation does with its pick.
int32_t SceneryObjectEntity::PickRandomAnimation() const {
    if (animationOverride[0] != -1) return animationOverride[0];
    const int32_t shown = WeightedPick(Shown());
    if (shown != -1) return shown;
    return WeightedPick(static_cast<const SceneryDefinition*>(baseDefinition.Get()));
}

int32_t SceneryObjectEntity::SingleAnimation() const {
    const int32_t shown = OnlyAnimation(Shown());
    if (shown != -1) return shown;
    return OnlyAnimation(static_cast<const SceneryDefinition*>(baseDefinition.Get()));
}

bool SceneryObjectEntity::Animated() const {
    return animationOverride[0] != -1 || HasAnimations(Shown()) ||
           HasAnimations(static_cast<const SceneryDefinition*>(baseDefinition.Get()));
}

// With flag200 set on the shown definition the base channel is left empty and animations run on
// the action channel alone.
bool SceneryObjectEntity::SkipsBaseChannel() const {
    const SceneryDefinition* d = Shown();
    return d != nullptr && d->flag200 != 0;
}

// Builds the animation set once its model has come, or starts a waiting override on it. False
// means the model is still loading and the call must be repeated; true covers success, nothing to
// animate and a failed model alike.
bool SceneryObjectEntity::SetUpAnimation(Renderer* renderer, DefinitionRegistry* definitions,
                                         AnimationAssetOwner* owner) {
    const SceneryDefinition* d = Shown();
    const int32_t pick = PickRandomAnimation();
    // The list is tested as well as the pick because a weighted draw can miss: an object that has
    // animations gets its set even when this draw gave -1. With nothing left to play, the set is
    // dropped only once idle, so a running animation is not cut off.
    if (pick == -1 && !HasAnimations(d)) {
        if (animation && animation->Idle()) ReleaseAnimation();
        return true;
    }
    if (d == nullptr) return true;
    if (!animationModel.value) {
        const LoadStatus s =
            d->GetModel(SceneryChunk::ModelBuilds(), animationModel, shape, rotation, modelOption, nullptr);
        if (s == LoadStatus::kNotYet) return false;
    }
    const Model* built = animationModel.value.Get();
    // Failed or empty: the object stands still as its static model, and a
    // change that made it waits for no pose.
    if (built == nullptr || (built->State() != kModelSlotsAssigned && built->State() != kModelReady)) {
        changePending = 0;
        return true;
    }
    if (!animation) {
        // On a new set the base channel takes the definition's only animation, and the action
        // channel takes a random pick that differs from it. When an override waits, the pick is
        // that override and equals wanted, so it is not started here but in the block below, where
        // its cycle is set first.
        animation =
            std::make_unique<SceneryAnimationSet>(*this, renderer, owner, definitions, d->flag89 != 0);
        if (!SkipsBaseChannel()) {
            const int32_t single = SingleAnimation();
            if (single != -1) animation->SetBaseAnimation(single, 0, true);
            const int32_t wanted = animationOverride[0] != -1 ? animationOverride[0] : single;
            if (pick != -1 && pick != wanted) animation->SetAnimation(false, pick, 0, false);
        }
    }
    if (animationOverride[0] != -1) {
        // Started with the rest of its server cycle's changes.
        animation->action.pending.ticketCycle = static_cast<uint32_t>(animationOverride[1]);
        animation->SetAnimation(true, animationOverride[0], 0, false);
        // Marks the override as used. Left in place, it would be started again on every frame.
        animationOverride[0] = -1;
        animationOverride[1] = 0;
    }
    return true;
}

// Runs only on a settled object with a finished model, since the set's poses are drawn at the
// place and under the footprint that Place worked out.
void SceneryObjectEntity::UpdateAnimation(Renderer* renderer) {
    WorldScene* scene = world.Get();
    AnimationAssetOwner* owner = scene != nullptr ? scene->animations : nullptr;
    if (owner == nullptr || !settled || !modelFinished) return;
    // Three cases call for a set-up: animations but no set yet, an override waiting, and an idle
    // set whose object no longer animates. The last one releases the set, which is why the pointer
    // is tested again afterwards.
    if ((!animation && Animated()) || animationOverride[0] != -1 ||
        (animation && !Animated() && animation->Idle()))
        SetUpAnimation(renderer, scene->definitions, owner);
    if (!animation) return;
    const int32_t now = AnimationTick();
    // The pick is drawn every frame but used only when the action channel holds neither a current
    // nor a pending animation. A weighted list thus gets a fresh draw each time its channel falls
    // empty. A pick equal to the base animation is left out, so that both channels do not play the
    // same one.
    const int32_t c = PickRandomAnimation(), d = SkipsBaseChannel() ? -1 : SingleAnimation();
    if (animation->base.current.animationId == -1 && animation->base.pending.animationId == -1 && d != -1)
        animation->SetBaseAnimation(d, 0, true);
    if (animation->action.current.animationId == -1 && animation->action.pending.animationId == -1 &&
        c != -1 && c != d)
        animation->SetAnimation(false, c, 0, false);
    animation->now = now;
    animation->Update(static_cast<uint32_t>(now), now, false, 0);
    if (Model* m = animation->ShownModel().Get())
        m->UpdateAnimation(static_cast<uint32_t>(now), FrameClock::Instance().currentMs);
    AttachAnimationEmitters(static_cast<uint32_t>(now));
}

void SceneryObjectEntity::AttachAnimationEmitters(uint32_t cycle) {
    // The posed model's emitters follow its bones, where it is drawn.
    if (animation && animation->Particles() != nullptr)
        animation->UpdateParticleEmitters(DrawMatrix(), cycle);
}

// Fitting to the ground can return a matrix next to the model; it is combined with the node's
// here. The model's draws and both kinds of particles must all use this result, or the emitters
// would part from a tilted object.
Matrix4 SceneryObjectEntity::DrawMatrix() const {
    if (!attached) return node->GetWorldMatrix();
    Matrix4 m;
    Matrix4Multiply(m, attachment, node->GetWorldMatrix());
    return m;
}

ParticleSystem* SceneryObjectEntity::AnimationParticles() const {
    // The set's systems come from the same pool as the static model's.
    return animation ? static_cast<ParticleSystem*>(animation->Particles()) : nullptr;
}

// Both go together: with the model handle empty, the next SetUpAnimation asks for the model again,
// in the definition shown by then.
void SceneryObjectEntity::ReleaseAnimation() {
    animation.reset();
    animationModel.Reset();
}

// The posed copy counts only once it is ready; until then the static model fills in, so an object
// does not vanish while its animation loads. The result is null when neither exists.
Model* SceneryObjectEntity::DrawnModel() const {
    if (animation)
        if (Model* shown = animation->ShownModel().Get(); shown != nullptr && shown->State() == kModelReady)
            return shown;
    return model.value.Get();
}

void SceneryObjectEntity::ReleaseParticles() {
    ParticleSystemPool::Release(particles);
    particles = nullptr;
}

// An object that cannot be drawn hands its system back to the pool instead of keeping it. If the
// pool has none to give, the object goes without for this frame and asks again at the next update.
void SceneryObjectEntity::UpdateParticles(Renderer* renderer) {
    const Model* m = IsReadyToDraw() ? model.value.Get() : nullptr;
    // While the set shows its posed copy, the set's own system carries the
    // emitters: the static model's would stand still beside them.
    if (m == nullptr || !HasEmitterPoints(*m) || DrawnModel() != m) {
        ReleaseParticles();
        return;
    }
    if (particles == nullptr) particles = ParticleSystemPool::Acquire(renderer);
    if (particles == nullptr) return;
    m->AttachParticleEmitters(*particles, DrawMatrix(), nullptr, {}, 0);
}

const SceneryDefinition* SceneryObjectEntity::Shown() const {
    return static_cast<const SceneryDefinition*>(shownDefinition.Get());
}

int32_t SceneryObjectEntity::GetSizeX() {
    return SizeX(Shown(), rotation);
}
int32_t SceneryObjectEntity::GetSizeZ() {
    return SizeZ(Shown(), rotation);
}

namespace {

// lo + (random15 x (hi - lo)) >> 15: the ambient sound's rate and delay.
int32_t RandomBetween(int32_t lo, int32_t hi) {
    // The product is taken in 64 bits so that a wide range cannot overflow. From 100 to 200 a draw
    // of 16384 gives 100 + 50 = 150, and the largest draw, 32767, gives 199: hi itself is not
    // reached.
    return lo + static_cast<int32_t>((static_cast<int64_t>(RandomBelow(0x8000)) * (hi - lo)) >> 15);
}

const SceneryExtension* SoundRecord(const SceneryDefinition* d) {
    return d != nullptr ? d->ExtensionHandle().Get() : nullptr;
}

}  // namespace

bool SceneryObjectEntity::HasSounds() const {
    return SoundRecord(Shown()) != nullptr;
}

// Keeps one looping sound going, the one the shown definition names. A sound already playing is
// left alone or stopped when inaudible; a new one is not asked for until a later call finds no
// voice with that id.
bool SceneryObjectEntity::UpdateSounds() {
    if (!SoundEmitter::UpdateSounds()) return false;
    const SceneryExtension* e = SoundRecord(Shown());
    if (e == nullptr || e->value78 < 0) {
        StopSoundsOfType(kLoopSoundType);
        return true;
    }
    if (SoundVoice* v = FindSoundById(e->value78)) {
        // Out of hearing or faded out: it goes, and starts again once in range.
        if (v->attenuatedVolume * v->fadeVolume <= 0.0f) SoundVoice::Stop(v);
        return true;
    }
    // Reached when the wanted sound is not playing. Another loop may still be, if the shown
    // definition has changed, so it is stopped before the new one starts.
    StopSoundsOfType(kLoopSoundType);
    SoundPlayRequest r;
    r.soundId = e->value78;
    r.volume = e->value104;
    r.kind = 1;
    r.distance = e->byte78 * 512;
    r.range = e->value178 * 512;
    GetPosition(r.position);
    r.loops = -1;
    r.category = 15;
    r.type = kLoopSoundType;
    r.level = level;
    // The second value is an upper end, not a spread, so the first is taken off it: 100 and 120
    // give rates of 100 to 119. The clamp keeps a reversed pair from passing a negative bound.
    r.rate = e->values173[0] + RandomBelow(std::clamp(e->values173[1] - e->values173[0], 0, 65538));
    PlaySound(r);
    return true;
}

void SceneryObjectEntity::UpdateAmbientSound(int32_t time) {
    // A lastUpdateTime of 0 means no earlier call, and nothing is taken off the timer then. Update
    // does not come here while the object is hidden or merged, so that whole stretch counts as
    // elapsed on the next call and the timer may run out at once.
    const int32_t elapsed = lastUpdateTime == 0 ? 0 : time - lastUpdateTime;
    lastUpdateTime = time;
    ambientTimer -= elapsed;
    const SceneryExtension* e = SoundRecord(Shown());
    if (e == nullptr || ambientTimer > 0 || e->list79.empty()) return;
    // One ambient sound at a time. The timer is not reset on this way out, so the next sound
    // follows on the first update after the old one has left its slot.
    for (SoundVoice* v : soundSlots)
        if (v != nullptr && v->soundType == kAmbientSoundType) return;
    // Drawn below count - 1: a list's last sound of two or more is never
    // picked, as the batch picks its members' sounds.
    const int32_t index = RandomBelow(static_cast<int32_t>(e->list79.size()) - 1);
    SoundPlayRequest r;
    r.soundId = e->list79[static_cast<size_t>(index)];
    r.volume = e->value104;
    r.kind = e->flag179;
    r.distance = e->byte78 * 512;
    r.range = (e->byte78 + e->value178) * 512;
    GetPosition(r.position);
    r.loops = 0;
    r.category = 14;
    r.type = kAmbientSoundType;
    r.level = level;
    r.rate = RandomBetween(e->values173[0], e->values173[1]);
    PlaySound(r);
    ambientTimer = RandomBetween(e->values79[0], e->values79[1]);
}

namespace {

// The sizes are those of the unturned definition; the functions that take this record get the
// rotation beside it and must not be given sizes already swapped. A null definition leaves the
// record's defaults.
SceneryFootprintDefinition Footprint(const SceneryDefinition* d) {
    SceneryFootprintDefinition f;
    if (d == nullptr) return f;
    f.sizeX = d->value14;
    f.sizeZ = d->value15;
    f.standOnTop = d->value75;
    f.standHeight = static_cast<uint16_t>(d->value167);
    return f;
}

}  // namespace

// Called again until it returns true. Each stage remembers that it is done, in standHeight,
// fitJob, modelFinished and standHeightApplied, so a later call goes on where the last one
// stopped. A hidden object, or one with nothing to show, settles at once so that it does not hold
// its chunk back.
bool SceneryObjectEntity::Place(ModelBuildService* models, const MapSquareGrid* grid) {
    if (settled) return true;
    const SceneryDefinition* d = Shown();
    if (d == nullptr || hidden) {
        settled = 1;
        return true;
    }
    // The placing is done once, as -1 stands for a height not yet found. ReleaseResources leaves
    // standHeight alone, so an object let go and built again keeps its node's position and only
    // fetches its model anew.
    if (standHeight == -1) {
        if (grid == nullptr) return false;
        // On a bridge tile the object stands on the ground of the level above, while its own level
        // stays as it is for the roof rule.
        const int32_t heightLevel = level + (grid->IsBridgeTile(tileX, tileZ) ? 1 : 0);
        const int32_t h =
            FootprintCentreHeight(d, *grid, heightLevel, tileX, tileZ, rotation, underwater == 0);
        if (h == -1) return false;
        standHeight = h;
        float angle = 0.0f;
        int32_t dx = 0, dz = 0;
        SceneryObjectShapePlacementOffset(angle, dx, dz, shape, rotation, decorationOffset, halfOffset,
                                          transform.scale);
        const Quaternion q{transform.rotation[0], transform.rotation[1], transform.rotation[2],
                           transform.rotation[3]};
        // The shape's shift is made in the object's own frame, so the placement's rotation has to
        // turn it before it is added to the position.
        Vec3f off{static_cast<float>(dx), 0.0f, static_cast<float>(dz)};
        Quat::RotateVector(off, q);
        // The node sits at the footprint's centre, with the sizes taken after turning: local tile
        // 2 with a width of 3 gives 2 x 512 + 768 = 1792.
        const int32_t w = SizeX(d, rotation), l = SizeZ(d, rotation);
        node->localPosition[0] =
            transform.translation[0] + off.x + static_cast<float>(localTileX * 512 + (w * 512) / 2);
        node->localPosition[1] = off.y + static_cast<float>(standHeight) + transform.translation[1];
        node->localPosition[2] =
            transform.translation[2] + off.z + static_cast<float>(localTileZ * 512 + (l * 512) / 2);
        SceneNode::MarkSubtreeDirty(node);
        // A quaternion about the vertical axis holds the sine and cosine of half the angle.
        const Quaternion turn{0.0f, std::sin(angle / 2.0f), 0.0f, std::cos(angle / 2.0f)};
        QuaternionMultiply(node->rotation, q, turn);
        for (int i = 0; i < 3; ++i) node->scale[i] = transform.scale[i];
        SceneNode::MarkSubtreeFlags(node, kMarkTurned);
    }
    // A server's object comes without the roof level its map placement
    // carries: found once, so that the level rule hides it under its roof.
    if (roofLevel == -1 && grid != nullptr) {
        const uint8_t roof =
            SceneryObjectFootprintRoofLevel(Footprint(d), *grid, level, tileX, tileZ, rotation);
        roofLevel = roof == kNoRoofLevel ? -1 : roof;
    }
    if (!modelFinished) {
        // With a job in flight the model has already been fetched and only the fitted result is
        // awaited; asking again would start a second fitting.
        if (!fitJob) {
            const LoadStatus s = d->GetModel(models, model, shape, rotation, modelOption, nullptr);
            if (s == LoadStatus::kNotYet) return false;
            if (s == LoadStatus::kFailed || !model.value) {
                // A model that never comes must not hold the chunk back.
                model.Reset();
                changePending = 0;
                settled = 1;
                return true;
            }
            // A model that is already kModelReady was finished before and needs neither fitting
            // nor packing. Otherwise StartFitting returns true when the model can be used as it
            // is, and false when a job was started or has to wait.
            if (model.value->State() != kModelReady && !StartFitting(grid)) return false;
        }
        if (fitJob && !TakeFittedModel()) return false;
        Model& m = *model.value;
        if (m.State() != kModelReady) {
            // Packing drops the float positions a merge copies from. A tilted
            // object keeps its own draw: the merge knows only the node's matrix.
            if (!attached && !Animated() && m.materialList.Size() <= 1 && m.triangleEmitters.Empty() &&
                m.pointEmitters.Empty())
                mergeSource = ModelPool::AcquireCopy(m, 0);
            m.QuantisePositions();
            m.BuildShaderKeys();
            m.CreateGpuBuffers();
            // Set last, because IsReadyToDraw and DrawnModel take kModelReady to mean that the
            // keys and buffers exist.
            m.SetState(kModelReady);
        }
        // Shown at once, not faded in.
        m.lighting.fade = 0.0f;
        // A box whose minimum lies above its maximum holds no vertices; the node then keeps the
        // bounds it had.
        const BoundingBox& b = m.bounds;
        if (b.max[0] >= b.min[0] && b.max[1] >= b.min[1] && b.max[2] >= b.min[2]) node->SetLocalBounds(b);
        // A definition can ask never to be dropped for looking small.
        node->SetSizeCulled(Shown() == nullptr || Shown()->flag98 == 0);
        SetModelFootprint(m, grid);
        modelFinished = 1;
    }
    // The last stage may have to wait as well. modelFinished is set by now, so a retry comes
    // straight back here. The mode applied is remembered, since hiding or releasing the object
    // must take the same height away again and ask for it anew.
    if (!hidden && standHeightRequest != 0 && standHeightApplied == 0) {
        if (!UpdateStandHeight(standHeightRequest)) return false;
        standHeightApplied = standHeightRequest;
    }
    standHeightRequest = 0;
    currentBand = targetBand;
    settled = 1;
    return true;
}

// Gathers what the stand height rule needs to know of the object. Adding and removing go through
// the same function, so a removal has to run while the model, the definition and the rotation are
// still those of the adding.
bool SceneryObjectEntity::UpdateStandHeight(int32_t mode) {
    SceneryStandSource source;
    // A running fit counts as loading even when a model is in hand, because the fitted model that
    // replaces it has other heights and another box.
    Model* m = model.value.Get();
    if (m == nullptr)
        source.model = fitJob ? StandModelState::kLoading : StandModelState::kNone;
    else if (fitJob)
        source.model = StandModelState::kLoading;
    else
        source.model = StandModelState::kReady;
    if (source.model == StandModelState::kReady) {
        const BoundingBox& b = m->bounds;
        source.boxValid = b.max[0] >= b.min[0] && b.max[1] >= b.min[1] && b.max[2] >= b.min[2];
        source.boxMaxY = b.max[1];
    }
    source.hasScene = static_cast<bool>(world);
    source.underwater = underwater != 0;
    source.shape = shape;
    source.shown = Footprint(Shown());
    source.base = Footprint(static_cast<const SceneryDefinition*>(baseDefinition.Get()));
    source.tileX = tileX;
    source.tileZ = tileZ;
    source.rotation = rotation;
    const MapSquareGrid* grid = world ? &world->grid : nullptr;
    // The level it is drawn on: one up on a bridge.
    source.renderLevel = level + (grid != nullptr && grid->IsBridgeTile(tileX, tileZ) ? 1 : 0);
    return UpdateSceneryStandHeight(mode, source, grid);
}

namespace {

// Fitted models are loc models to the asset manager.
constexpr int32_t kFitPriority = 8192;

}  // namespace

// True: go on with the model in hand. False: call again, because the ground is not loaded, the
// asset manager takes no more work, or a job has just been started whose result TakeFittedModel
// will fetch.
bool SceneryObjectEntity::StartFitting(const MapSquareGrid* grid) {
    const SceneryDefinition* d = Shown();
    const auto* base = static_cast<const SceneryDefinition*>(baseDefinition.Get());
    isFlat = 0;
    if (d == nullptr || base == nullptr || d->mode == 0 || grid == nullptr) return true;
    const int32_t heightLevel = level + (grid->IsBridgeTile(tileX, tileZ) ? 1 : 0);
    const bool onWaterSurface = underwater == 0;
    // The footprint is that of the base definition, while the fit mode comes from the shown one,
    // so a variant is fitted over the ground of the object it stands for.
    const int32_t w = SizeX(base, rotation), l = SizeZ(base, rotation);
    // For modes 1 to 3 level ground makes fitting needless and the shared model serves. The other
    // modes go on to the job even on flat ground.
    if (d->mode >= 1 && d->mode <= 3 &&
        FootprintIsFlat(*grid, heightLevel, tileX, tileZ, w, l, standHeight, onWaterSurface)) {
        isFlat = 1;
        return true;
    }
    AssetManager* assets = world ? world->assets : nullptr;
    // A scene without asset workers (a bare test scene) shows it unfitted.
    if (assets == nullptr) return true;
    HeightSampleGrid ground, upper;
    if (!SampleFootprintHeights(d->mode, ground, upper, *grid, heightLevel, tileX, tileZ, w, l,
                                onWaterSurface))
        return false;
    if (!assets->CanSubmit(kFitPriority)) return false;
    // The request holds a reference to the source model and takes over the sampled heights, so
    // both outlive this call for as long as the job needs them.
    SharedRef<FittedModelRequest> request = MakeShared<FittedModelRequest>();
    request->sourceModel = model.value;
    request->rotation = rotation;
    request->baseHeight = standHeight;
    if (!ground.empty()) request->heightsA = std::make_shared<SampledHeightField>(std::move(ground));
    if (!upper.empty()) request->heightsB = std::make_shared<SampledHeightField>(std::move(upper));
    request->SetFootprint(base->value14, base->value15, rotation);
    request->fitMode = d->mode;
    request->fitParameter = static_cast<uint32_t>(d->modeValue);
    fitJob = FittedModelResource::Create(SharedRef<void>(request));
    assets->Submit(fitJob);
    // A job cancelled on submission would never deliver. Dropping it lets the next Place start
    // from the beginning instead of waiting for it.
    if (fitJob->Cancelled()) fitJob.Reset();
    return false;
}

// False leaves Place to ask again. When the job was cancelled or ended without a result its
// reference is dropped too, so the next Place fetches the source model and starts a new fitting.
bool SceneryObjectEntity::TakeFittedModel() {
    if (fitJob->State() != kAssetDone) {
        if (fitJob->Cancelled()) fitJob.Reset();
        return false;
    }
    if (fitJob->Cancelled() || fitJob->Code() != kAssetResult) {
        fitJob.Reset();
        return false;
    }
    // The result lives as long as the job's final value: hold it past the job.
    const SharedRef<void> result = fitJob->FinalValue();
    fitJob.Reset();
    const auto* fitted = static_cast<const FittedModel*>(result.Get());
    // No copy could be made: the model is shown as it came.
    if (fitted == nullptr || !fitted->model) return true;
    // Some fits tilt the object as a whole by a matrix. DrawMatrix uses it from now on, and the
    // flag also keeps the object out of a merge.
    if (fitted->useMatrix) {
        attachment = fitted->matrix;
        attached = 1;
    }
    model.Assign(fitted->model);
    // The heights moved; the node's box follows them.
    model.value->ComputeBounds();
    return true;
}

// Place calls this for the static model and SubmitModelDraws for a posed copy. The node must have
// its final position first, as the footprint is taken from the world position. On a bridge the
// light limit is one level up, like the ground.
void SceneryObjectEntity::SetModelFootprint(Model& m, const MapSquareGrid* grid) {
    const SceneryDefinition* d = Shown();
    m.lightLimit = level + (grid != nullptr && grid->IsBridgeTile(tileX, tileZ) ? 1 : 0);
    const float* at = node->GetWorldPosition();
    m.SetTileFootprint(at[0], at[1], at[2], SizeX(d, rotation), SizeZ(d, rotation));
}

// The animation goes first, because UpdateParticles compares DrawnModel with the static model to
// decide which of the two carries the emitters this frame.
void SceneryObjectEntity::Update(Renderer* renderer, uint32_t cycle, uint32_t time, const Matrix4& world) {
    (void)cycle;
    (void)world;
    if (!baseDefinition || hidden) {
        ReleaseParticles();
        return;
    }
    UpdateAnimation(renderer);
    UpdateParticles(renderer);
    // A merged object's sounds are its batch's.
    if (merged) return;
    UpdateSounds();
    // The ambient delays count in the time the scene's update passes: ticks.
    UpdateAmbientSound(static_cast<int32_t>(time));
}

bool SceneryObjectEntity::IsReadyToDraw() {
    if (!baseDefinition || hidden || !shownDefinition) return false;
    if (!model.value || model.value->State() != kModelReady) return false;
    // Drawn before its textures reach the atlas, a model comes out black.
    if (!model.value->AreMaterialsReady()) return false;
    // An animated object's static model may be empty: its set draws it.
    if (!animation && model.value->meshes.Empty()) return false;
    // Drawn once it has taken its place from what stood there.
    return !changePending && !pendingChange;
}

// pendingChange marks an object still waiting to take over its tile, changePending one whose first
// picture is not ready. The old object can stay until this is true, so no gap shows between the
// two.
bool SceneryObjectEntity::ReadyToTakePlace() {
    if (!pendingChange || !settled || hidden) return false;
    // A model or animation model that failed cleared the wait: the change
    // goes ahead as if the object showed.
    return !changePending || (modelFinished && ChangeAnimationApplied());
}

// An animated object should not appear in its unposed shape first. An applied action animation is
// enough by itself; otherwise the base channel decides, and one with nothing to play holds nothing
// back.
bool SceneryObjectEntity::ChangeAnimationApplied() {
    if (!animation) return PickRandomAnimation() == -1 && !HasAnimations(Shown());
    // The slot that holds the channel's animation: the current one, else
    // the one waiting for its models.
    auto holding = [](ModelSlotPair& channel) -> ModelSlot* {
        if (channel.current.animationId != -1) return &channel.current;
        if (channel.pending.animationId != -1) return &channel.pending;
        return nullptr;
    };
    const int32_t now = AnimationTick();
    if (ModelSlot* a = holding(animation->action);
        a != nullptr && a->ApplyAnimation(static_cast<uint32_t>(now), now))
        return true;
    ModelSlot* p = holding(animation->base);
    return p == nullptr || p->ApplyAnimation(static_cast<uint32_t>(now), now);
}

void SceneryObjectEntity::SubmitDraws(RenderQueue& queue, Renderer& renderer, void*, const RenderList& list,
                                      void*) {
    // A merged object is drawn by its batch; drawing it here too would put it on the screen twice.
    if (!IsReadyToDraw() || renderer.featureSet == nullptr || merged) return;
    // Drawn for the light or for water: every level, roofs and all.
    if ((list.passMask & kShadowOrReflectionPasses) == 0 && HiddenInMainPasses()) return;
    SubmitModelDraws(queue, renderer, list);
    if (particles != nullptr) particles->SubmitDraws(queue, renderer, list, *renderer.featureSet);
    if (ParticleSystem* posed = AnimationParticles())
        posed->SubmitDraws(queue, renderer, list, *renderer.featureSet);
}

// Two rules, of which one applies at a time: when roof hiding is on and has tiles marked, that
// grid alone decides, and the level rule is used only otherwise.
bool SceneryObjectEntity::HiddenInMainPasses() const {
    if (!world) return false;
    const RoofHideGrid& roofs = world->roofHide;
    const MapSquareGrid& grid = world->grid;
    const int32_t w = SizeX(Shown(), rotation), l = SizeZ(Shown(), rotation);
    if (roofs.enabled && roofs.Count() > 0) {
        // An object on a hidden tile goes with its roof, unless its tile
        // lies under the level shown.
        if (roofs.IsHiddenChecked(level, tileX, tileZ)) {
            const int32_t flags = grid.GetTileFlags(level, tileX, tileZ);
            // Flags of 0 or less cannot hold the lower-level mark, so the object is hidden with
            // its roof.
            return flags <= 0 || (flags & static_cast<int32_t>(TileFlag::LowerLevel)) == 0;
        }
        // A large object goes when any tile it covers does.
        if ((shape == 10 || shape == 11) && (w > 1 || l > 1))
            for (int32_t x = 0; x < w; ++x)
                for (int32_t z = 0; z < l; ++z)
                    if (roofs.IsHiddenChecked(level, tileX + x, tileZ + z)) return true;
        return false;
    }
    // The level rule: above the level shown, under a roof at or above it,
    // only what stands wholly on lower-level tiles is drawn.
    const int32_t shown = world->HighestDrawnLevel();
    // An object on level 2 under a roof of level 2 goes on to the tile check when level 1 is the
    // highest drawn. With level 2 drawn, or with a roof of level 0, it stays visible, as does an
    // object without a roof level.
    if (roofLevel == -1 || roofLevel < shown || shown >= level) return false;
    for (int32_t x = 0; x < w; ++x)
        for (int32_t z = 0; z < l; ++z) {
            const int32_t flags = grid.GetTileFlags(level, tileX + x, tileZ + z);
            // One covered tile without the lower-level mark is enough to hide the whole object.
            if (flags <= 0 || (flags & static_cast<int32_t>(TileFlag::LowerLevel)) == 0) return true;
        }
    return false;
}

void SceneryObjectEntity::SubmitModelDraws(RenderQueue& queue, Renderer& renderer, const RenderList& list) {
    if (!IsReadyToDraw() || renderer.featureSet == nullptr || merged) return;
    Model& m = *DrawnModel();
    // The posed copy stands where the static model does, under the same lights.
    if (&m != model.value.Get()) SetModelFootprint(m, world ? &world->grid : nullptr);
    // The square's light over the object, as its ground gets it.
    LightingParams::InitDefaults(m.lighting.irradiance);
    if (world)
        if (MapSquare* square = world->GetSquareCell(tileX >> 6, tileZ >> 6).square.Get())
            LightingTransition::Sample(m.lighting.irradiance, square->lighting,
                                       FrameClock::Instance().currentMs);
    m.matrixA = DrawMatrix();
    m.SubmitDraws(queue, renderer, list, *renderer.featureSet);
}

// Lets the models go but keeps the object's place, so that Place can build it again. Clearing
// settled and modelFinished is what makes Place fetch the model once more.
void SceneryObjectEntity::ReleaseResources() {
    // Taken away with the same model and footprint it was added with; added
    // again when the object is placed anew.
    if (standHeightApplied != 0 && Shown() != nullptr) UpdateStandHeight(stand_height_mode::kRemove);
    // Saved before the applied mode is cleared; without it the object would come back with nobody
    // able to stand on it.
    if (standHeightApplied != 0) standHeightRequest = standHeightApplied;
    standHeightApplied = 0;
    if (fitJob) fitJob->Cancel();
    fitJob.Reset();
    // The tilt belonged to the fitted model being dropped. The next fitting sets it again if it
    // returns a matrix.
    attached = 0;
    ReleaseParticles();
    ReleaseAnimation();
    model.Reset();
    mergeSource.Reset();
    modelFinished = 0;
    settled = 0;
}

// The model and its finished state are kept, so a restored object needs no new build. Hiding twice
// does no harm: the second call finds no height applied and leaves the saved request as it is.
void SceneryObjectEntity::Hide() {
    hidden = 1;
    // Nobody stands on a removed object; its restore adds the height back.
    if (standHeightApplied != 0 && Shown() != nullptr) UpdateStandHeight(stand_height_mode::kRemove);
    if (standHeightApplied != 0) standHeightRequest = standHeightApplied;
    standHeightApplied = 0;
}

// Clearing settled sends the object through Place again. Its position and model are still there,
// so what usually remains is adding the stand height back.
void SceneryObjectEntity::Restore() {
    hidden = 0;
    settled = 0;
}

// Works on hidden objects only. The box includes its edges and is compared with the node's world
// position and the level; the height is not looked at.
void SceneryObjectEntityList::RestoreInBox(const std::vector<SharedRef<SceneryObjectEntity>>& list,
                                           const SceneryBoxCorner& upper, const SceneryBoxCorner& lower) {
    for (const SharedRef<SceneryObjectEntity>& e : list) {
        if (!e || !e->hidden) continue;
        if (e->level < lower.level || e->level > upper.level) continue;
        const float* p = e->node->GetWorldPosition();
        if (p[0] < lower.x || p[0] > upper.x || p[2] < lower.z || p[2] > upper.z) continue;
        e->Restore();
    }
}

// The id is not compared: a reference names whatever object stands on that level and tile in the
// same shape layer. Leave the rotation out when the object may be replaced by one turned
// differently.
bool SceneryObjectReference::Matches(const SceneryObjectChange& reference, SceneryEntity& entry,
                                     bool checkRotation) {
    auto* object = entry.IsSceneryObjectEntity() ? static_cast<SceneryObjectEntity*>(&entry) : nullptr;
    if (object == nullptr) return false;
    if (reference.level != object->level || reference.x != object->tileX || reference.z != object->tileZ)
        return false;
    if (checkRotation && reference.rotation != entry.GetRotation()) return false;
    const uint8_t a = reference.shape, b = entry.GetShape();
    if (SceneryShapeLayer(a) != SceneryShapeLayer(b)) return false;
    // Shapes 23 and 24 match each other but no other shape, even where the layer is the same, so a
    // change to one kind leaves the other standing.
    const bool aSplit = a == 23 || a == 24, bSplit = b == 23 || b == 24;
    return aSplit == bSplit;
}

}  // namespace kel
