// The draws of a merged scenery group: lit by its square as each of its
// objects would be, its records left out by their flags.
#include "world/scene/scenery_batch_entity.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "audio/audio_system.h"
#include "core/math/random_state.h"
#include "gl/frame_step.h"
#include "render/passes/render_pass.h"
#include "render/render_list.h"
#include "render/renderer.h"
#include "scene_draw/scene_node.h"
#include "model/model.h"
#include "world/scene/batched_scenery_object_entity.h"
#include "world/scene/level_record.h"
#include "world/scene/lighting.h"
#include "world/scene/map_square.h"
#include "world/scene/world_scene.h"

namespace kel {

namespace {

constexpr int32_t kAllLevels = 4;

// Only shapes 10 and 11 covering more than one tile need each tile tested; for the rest the origin
// tile decides.
bool TestsWholeFootprint(const SceneryMergedPlacement& r) {
    return (r.shape == 10 || r.shape == 11) && r.tilesWide * r.tilesDeep > 1;
}

// Both negative values and 255 count as having no roof level.
bool HasRoofLevel(const SceneryMergedPlacement& r) {
    return r.roofLevel >= 0 && r.roofLevel != 255;
}

// The record's box in the object's own frame: moved to its position, then
// turned back by its quarter turns about the up axis.
BoundingBox OwnFrameBox(const SceneryMergedPlacement& r) {
    BoundingBox out = BoundingBox::Empty();
    const BoundingBox& b = r.bounds;
    // An empty box stays empty; its inverted corners would otherwise be turned into a box with a
    // real extent.
    if (b.max[0] < b.min[0] || b.max[1] < b.min[1] || b.max[2] < b.min[2]) return out;
    const float angle = -static_cast<float>(r.rotation & 3) * 1.5707964f;
    // Rounding makes the quarter turns exact: the cosine of the float 1.5707964 is not quite 0,
    // and the error would skew the box. For rotation 1, c is 0 and s is -1, so a corner offset (x,
    // y, z) becomes (-z, y, x).
    const float c = std::round(std::cos(angle)), s = std::round(std::sin(angle));
    for (int i = 0; i < 8; ++i) {
        const float x = ((i & 1) ? b.max[0] : b.min[0]) - r.placementTranslation[0];
        const float y = ((i & 2) ? b.max[1] : b.min[1]) - r.placementTranslation[1];
        const float z = ((i & 4) ? b.max[2] : b.min[2]) - r.placementTranslation[2];
        const float p[3] = {x * c + z * s, y, -x * s + z * c};
        BoundingBox::ExtendByPoint(out, p);
    }
    out.radius = -1.0f;
    return out;
}

}  // namespace

SceneryBatchEntity::SceneryBatchEntity(
    SceneNode* node, const SharedRef<WorldScene>& world, SharedRef<Model> merged, int32_t drawLevel,
    int32_t firstTileX, int32_t firstTileZ, int32_t tilesX, int32_t tilesZ,
    std::vector<SceneryMergedPlacement> batchRecords,
    const std::function<SharedRef<Definition>(const SceneryMergedPlacement&)>& definitionOf)
    : SceneryEntity(node, world, kEntitySceneryBatch, drawLevel, kBatch),
      model(std::move(merged)),
      firstTileX(firstTileX),
      firstTileZ(firstTileZ),
      records(std::move(batchRecords)) {
    for (int f = 0; f < 3; ++f) {
        lists[f].Reserve(records.size());
        drawnVisibility[f].reserve(records.size());
    }
    // Kept the same length as records, so that own[i] always belongs to records[i]. An entry stays
    // null when there is no definition or the entity could not be made.
    own.resize(records.size());
    if (node != nullptr && definitionOf) {
        if (SceneNode::nodePool == nullptr) SceneNode::CreatePools();
        for (size_t i = 0; i < records.size(); ++i) {
            const SceneryMergedPlacement& r = records[i];
            SharedRef<Definition> d = definitionOf(r);
            if (!d) continue;
            SceneNode* child = SceneNode::Create(*SceneNode::nodePool, 8);
            SceneryObjectTransform t;
            std::copy_n(r.rotationQuaternion, 4, t.rotation);
            std::copy_n(r.translation, 3, t.translation);
            std::copy_n(r.scale, 3, t.scale);
            SharedRef<BatchedSceneryObjectEntity> e = MakeShared<BatchedSceneryObjectEntity>(
                child, world, r.level, r.absoluteTileX, r.absoluteTileZ, d, r.shape, r.rotation, t,
                r.extraFlag, r.standHeightA, r.standHeightB, OwnFrameBox(r),
                static_cast<int16_t>(r.wallOffset));
            // Without an entity nothing would own the new node, so it is destroyed here.
            if (!e) {
                child->Destroy();
                continue;
            }
            // From here the entity destroys its node when it goes, so the batch must not do so as
            // well.
            e->ownsNode = true;
            e->self = WeakRef<SceneryEntity>(SharedRef<SceneryEntity>(e));
            e->batch = this;
            e->key = static_cast<int32_t>(r.placementCode);
            e->currentBand = e->targetBand = 0;
            std::copy_n(r.placementTranslation, 3, child->localPosition);
            // A quaternion takes half the angle: rotation 1 gives 0.7853982, so sine and cosine
            // are both about 0.7071, a quarter turn about the up axis. OwnFrameBox undoes this
            // same turn.
            const float half = static_cast<float>(r.rotation & 3) * 0.7853982f;
            child->rotation = Quaternion{0.0f, std::sin(half), 0.0f, std::cos(half)};
            node->AddChild(child);
            SceneNode::MarkSubtreeFlags(child, kMarkAll);
            own[i] = std::move(e);
        }
    }
    if (!model) return;
    Model& m = *model;
    m.lighting.fade = 0.0f;
    m.lightLimit = drawLevel;
    // Point lights are chosen over the whole block the group stands in.
    m.tileFootprint[0] = static_cast<float>(firstTileX * 512);
    m.tileFootprint[1] = static_cast<float>(firstTileZ * 512);
    // The upper edges stop one unit short, so they do not touch the next block. Eight tiles from
    // tile 8 span 4096 to 8191.
    m.tileFootprint[2] = static_cast<float>((firstTileX + tilesX) * 512 - 1);
    m.tileFootprint[3] = static_cast<float>((firstTileZ + tilesZ) * 512 - 1);
    const BoundingBox& b = m.bounds;
    if (node != nullptr && b.max[0] >= b.min[0] && b.max[1] >= b.min[1] && b.max[2] >= b.min[2])
        node->SetLocalBounds(b);
}

SceneryBatchEntity::~SceneryBatchEntity() {
    // A stand-in still held elsewhere (the on-screen list) must not reach
    // back into the batch or its node.
    for (SharedRef<BatchedSceneryObjectEntity>& e : own) {
        if (!e) continue;
        if (e->node != nullptr && e->node->parent != nullptr) e->node->parent->RemoveChild(e->node);
        e->batch = nullptr;
    }
    own.clear();
}

// The timers run parallel to the sounds and start at 0, so a random sound is due at the first
// update.
void SceneryBatchEntity::TakeAmbientSounds(std::vector<SceneryAmbientSound> sounds) {
    ambientSounds = std::move(sounds);
    ambientTimers.assign(ambientSounds.size(), 0);
}

namespace {

// lo + (random15 x (hi - lo)) >> 15: a random sound's rate and delay.
int32_t RandomBetween(int32_t lo, int32_t hi) {
    // The draw is 0 to 32767, so with hi above lo the result reaches lo but never hi. For 100 and
    // 200, a draw of 16384 gives 150 and the highest draw gives 199. The product is taken in 64
    // bits because it can exceed 32.
    return lo + static_cast<int32_t>((static_cast<int64_t>(RandomBelow(0x8000)) * (hi - lo)) >> 15);
}

}  // namespace

// Keeps the looping sounds going: a sound whose id is not found playing is requested again at each
// update. As voices are looked up by id alone, entries that share an id do not each get their own
// voice.
bool SceneryBatchEntity::UpdateSounds() {
    if (!SoundEmitter::UpdateSounds()) return true;
    for (const SceneryAmbientSound& s : ambientSounds) {
        if (s.soundId < 0) continue;
        if (SoundVoice* v = FindSoundById(s.soundId)) {
            // Out of hearing or faded out: it goes, and starts again once in range.
            if (v->attenuatedVolume * v->fadeVolume <= 0.0f) SoundVoice::Stop(v);
            continue;
        }
        SoundPlayRequest r;
        r.soundId = s.soundId;
        r.volume = s.values[0];
        r.kind = 1;
        // The sound's distances are in tiles and become world units at 512 a tile. Here the range
        // is values[1] alone, whereas the random sounds in Update add values[2] to it.
        r.distance = s.values[2] * 512;
        r.range = s.values[1] * 512;
        r.position = Vec3f{s.position[0], s.position[1], s.position[2]};
        r.loops = -1;
        r.category = 15;
        r.type = kLoopSoundType;
        r.level = s.level;
        r.rate = s.wideValues[0] + RandomBelow(std::clamp(s.wideValues[1] - s.wideValues[0], 0, 65538));
        PlaySound(r);
    }
    return true;
}

void SceneryBatchEntity::Update(Renderer*, uint32_t, uint32_t time, const Matrix4&) {
    UpdateSounds();
    const int32_t now = static_cast<int32_t>(time);
    // The first update has no earlier time to measure from, so it counts as no time passed instead
    // of the whole clock.
    const int32_t elapsed = lastUpdateTime == 0 ? 0 : now - lastUpdateTime;
    lastUpdateTime = now;
    for (size_t i = 0; i < ambientSounds.size(); ++i) {
        const SceneryAmbientSound& s = ambientSounds[i];
        if (s.soundIds.empty()) continue;
        // With 20 left and 16 passed, 4 remain and the sound waits; after another 16 the timer is
        // at -12 and the sound is due.
        ambientTimers[i] -= elapsed;
        if (ambientTimers[i] >= 1) continue;
        bool playing = false;
        for (SoundVoice* v : soundSlots)
            if (v != nullptr && v->asset &&
                std::find(s.soundIds.begin(), s.soundIds.end(), static_cast<uint32_t>(v->asset->Id())) !=
                    s.soundIds.end())
                playing = true;
        // The timer is left expired while any sound of the list still plays, so the next one can
        // start at the first update after it ends.
        if (playing) continue;
        // Drawn below count - 1: the list's last sound is never picked.
        const int32_t index = RandomBelow(static_cast<int32_t>(s.soundIds.size()) - 1);
        SoundPlayRequest r;
        r.soundId = static_cast<int32_t>(s.soundIds[static_cast<size_t>(index)]);
        r.volume = s.values[0];
        r.kind = static_cast<int8_t>(s.listByte);
        r.distance = s.values[2] * 512;
        r.range = (s.values[2] + s.values[1]) * 512;
        r.position = Vec3f{s.position[0], s.position[1], s.position[2]};
        r.loops = 0;
        r.category = 14;
        r.type = kRandomSoundType;
        r.level = s.level;
        r.rate = RandomBetween(s.wideValues[0], s.wideValues[1]);
        PlaySound(r);
        // The new delay counts from the start of this sound, not from its end.
        ambientTimers[i] = RandomBetween(s.listValues[0], s.listValues[1]);
    }
}

bool SceneryBatchEntity::IsReadyToDraw() {
    // Not before its textures reach the atlas: it would come out black.
    return model && model->State() == kModelReady && !model->meshes.Empty() && model->AreMaterialsReady();
}

BatchedSceneryObjectEntity* SceneryBatchEntity::OwnEntity(size_t index) const {
    return index < own.size() ? own[index].Get() : nullptr;
}

// One hidden tile is enough to hide the object. The origin tile is tested first, which settles
// single-tile objects without the loop. With no stamp or an empty grid nothing is hidden.
bool SceneryBatchEntity::HiddenByRoof(const SceneryMergedPlacement& r) const {
    if (r.level == -1 || !world) return false;
    const RoofHideGrid& roofs = world->roofHide;
    if (roofs.Stamp() == 0 || roofs.Count() <= 0) return false;
    if (roofs.IsHidden(r.level, r.absoluteTileX, r.absoluteTileZ)) return true;
    if (!TestsWholeFootprint(r)) return false;
    for (int32_t x = 0; x < r.tilesWide; ++x)
        for (int32_t z = 0; z < r.tilesDeep; ++z)
            if (roofs.IsHidden(r.level, r.absoluteTileX + x, r.absoluteTileZ + z)) return true;
    return false;
}

// Hides a record standing above the drawn limit when that limit does not exceed its roof level.
// With level 2, roof level 1 and limit 1 the tile flags decide; with limit 2 the record is shown.
bool SceneryBatchEntity::HiddenByLevel(const SceneryMergedPlacement& r, int32_t limit) const {
    if (!HasRoofLevel(r) || limit > r.roofLevel || limit >= r.level || !world) return false;
    // A tile the grid has no flags for counts as one without any.
    auto flagsAt = [&](int32_t x, int32_t z) { return std::max(world->grid.GetTileFlags(r.level, x, z), 0); };
    int32_t flags = flagsAt(r.absoluteTileX, r.absoluteTileZ);
    if (r.shape == 10 || r.shape == 11)
        for (int32_t x = 0; x < r.tilesWide; ++x)
            for (int32_t z = 0; z < r.tilesDeep; ++z)
                flags &= flagsAt(r.absoluteTileX + x, r.absoluteTileZ + z);
    return (flags & static_cast<int32_t>(TileFlag::LowerLevel)) == 0;
}

void SceneryBatchEntity::SetOwnHidden(size_t index, bool hidden) {
    if (BatchedSceneryObjectEntity* e = OwnEntity(index)) e->hiddenByRoof = hidden ? 1 : 0;
}

void SceneryBatchEntity::UpdateHiddenRecords(PassFamily family, int32_t limit, bool mainPass) {
    MapSquareFlagList& list = lists[family];
    auto apply = [&](size_t i, bool hidden) {
        const auto key = static_cast<int32_t>(records[i].placementCode);
        const bool changed = hidden ? list.SetFlags(key, MapSquareFlagList::kHidden)
                                    : list.ClearFlagsIfAllSet(key, MapSquareFlagList::kHidden);
        if (changed && mainPass) SetOwnHidden(i, hidden);
        return changed;
    };
    // An earlier hide keeps this branch open even with an empty grid, so the records it hid are
    // cleared again.
    if (mainPass && world && world->roofHide.enabled && (world->roofHide.Count() > 0 || list.anyHidden)) {
        list.anyHidden = 0;
        for (size_t i = 0; i < records.size(); ++i) {
            const bool hidden = HiddenByRoof(records[i]);
            if (hidden) list.anyHidden = 1;
            apply(i, hidden);
        }
        return;
    }
    // Every level shown hides nothing: only what an earlier pass hid is
    // shown again.
    if (limit == kAllLevels) {
        if (!list.anyHidden) return;
        list.anyHidden = 0;
    }
    for (size_t i = 0; i < records.size(); ++i) {
        const bool hidden = HiddenByLevel(records[i], limit);
        if (apply(i, hidden) && hidden) list.anyHidden = 1;
    }
}

// Callers must have checked IsReadyToDraw and the renderer's feature set, as both are used here
// untested.
void SceneryBatchEntity::Draw(RenderQueue& queue, Renderer& renderer, const RenderList& list,
                              PassFamily family) {
    Model& m = *model;
    // Defaults are written first, so that the model still has valid lighting when the square is
    // not loaded. Tile coordinates shifted by 6 give the square, 64 tiles a side.
    LightingParams::InitDefaults(m.lighting.irradiance);
    if (world)
        if (MapSquare* square = world->GetSquareCell(firstTileX >> 6, firstTileZ >> 6).square.Get())
            LightingTransition::Sample(m.lighting.irradiance, square->lighting,
                                       FrameClock::Instance().currentMs);
    m.matrixA = node->GetWorldMatrix();
    MapSquareFlagList& flags = lists[family];
    std::vector<PartVisibility>& drawn = drawnVisibility[family];
    // The visibility list is rebuilt only after a flag changed. It holds just the records with
    // some flag set, so an untouched batch draws with no list at all.
    if (flags.dirty) {
        drawn.clear();
        for (const MapSquareFlagList::Element& e : flags.Elements())
            if (e.flags != 0) drawn.push_back(PartVisibility{e.key, e.flags});
        flags.dirty = 0;
    }
    if (drawn.empty()) {
        m.SubmitDraws(queue, renderer, list, *renderer.featureSet);
        return;
    }
    const PartVisibilityList visibility{drawn.data(), drawn.size()};
    m.SubmitDraws(queue, renderer, list, *renderer.featureSet, &visibility);
}

void SceneryBatchEntity::SubmitDraws(RenderQueue& queue, Renderer& renderer, void*, const RenderList& list,
                                     void*) {
    if (!IsReadyToDraw() || renderer.featureSet == nullptr) return;
    // Drawn for the light or for water: every level, roofs and all.
    if ((list.passMask & kShadowOrReflectionPasses) != 0) {
        UpdateHiddenRecords(kSecondaryPasses, kAllLevels, false);
        Draw(queue, renderer, list, kSecondaryPasses);
        return;
    }
    // Without a world there is no level limit, so all levels are drawn.
    UpdateHiddenRecords(kMainPasses, world ? world->HighestDrawnLevel() : kAllLevels, true);
    Draw(queue, renderer, list, kMainPasses);
}

// Uses the third family's flags, so showing every level here leaves the main pass's hidden records
// as they are.
void SceneryBatchEntity::SubmitViewDraws(RenderQueue& queue, Renderer& renderer, const RenderList& list) {
    if (!IsReadyToDraw() || renderer.featureSet == nullptr) return;
    UpdateHiddenRecords(kViewPasses, kAllLevels, false);
    Draw(queue, renderer, list, kViewPasses);
}

bool SceneryBatchEntity::HasRecord(uint32_t key) const {
    return std::any_of(records.begin(), records.end(),
                       [key](const SceneryMergedPlacement& r) { return r.placementCode == key; });
}

bool SceneryBatchEntity::RemoveRecord(uint32_t key) {
    // An unknown key is turned away here, so the lists gain no entries for records the batch does
    // not hold.
    if (!HasRecord(key)) return false;
    const auto k = static_cast<int32_t>(key);
    // The result reports the main family alone. Removal has its own flag beside the hidden one, so
    // the two are set and cleared independently.
    bool changed = lists[kMainPasses].SetFlags(k, MapSquareFlagList::kRemoved);
    lists[kSecondaryPasses].SetFlags(k, MapSquareFlagList::kRemoved);
    lists[kViewPasses].SetFlags(k, MapSquareFlagList::kRemoved);
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].placementCode == key && own[i]) own[i]->removed = 1;
    return changed;
}

// The reverse of RemoveRecord across the same three families. Only the removed flag is cleared, so
// a record also hidden by roof or level stays out until UpdateHiddenRecords shows it.
bool SceneryBatchEntity::RestoreRecord(uint32_t key) {
    const auto k = static_cast<int32_t>(key);
    bool changed = lists[kMainPasses].ClearFlagsIfAllSet(k, MapSquareFlagList::kRemoved);
    lists[kSecondaryPasses].ClearFlagsIfAllSet(k, MapSquareFlagList::kRemoved);
    lists[kViewPasses].ClearFlagsIfAllSet(k, MapSquareFlagList::kRemoved);
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].placementCode == key && own[i]) own[i]->removed = 0;
    return changed;
}

}  // namespace kel
