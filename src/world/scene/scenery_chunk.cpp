// A block's scenery objects and the server changes applied over it.
#include "world/scene/scenery_chunk.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "asset/asset_manager.h"
#include "asset/asset_resources.h"
#include "core/diag/log_limiter.h"
#include "core/diag/logger.h"
#include "defs/registry/definition_registry.h"
#include "defs/types/scenery_definition.h"
#include "model/jobs/scenery_build_result.h"
#include "model/jobs/scenery_finish.h"
#include "model/jobs/scenery_instance_gather.h"
#include "model/jobs/scenery_resource.h"
#include "model/model.h"
#include "scene_draw/scene_node.h"
#include "world/scene/level_record.h"
#include "world/scene/map_square.h"
#include "world/scene/scenery_batch_entity.h"
#include "world/scene/terrain/map_square_grid.h"
#include "world/scene/world_scene.h"

namespace kel {

namespace {

ModelBuildService* installedModelBuilds = nullptr;
SceneryChunk::ChangeListener changeListener;

void TellChanged(const SceneryChangeNotice& notice) {
    if (changeListener) changeListener(notice);
}

void TellChanged(const SceneryObjectEntity& e) {
    TellChanged(SceneryChangeNotice{e.Level(), e.tileX, e.tileZ, e.sceneryObjectId, e.rotation});
}

void DropAdded(std::vector<SharedRef<SceneryObjectEntity>>& added,
               std::vector<SharedRef<SceneryObjectEntity>>::iterator& it) {
    (*it)->ReleaseResources();
    if ((*it)->node->parent != nullptr) (*it)->node->parent->RemoveChild((*it)->node);
    it = added.erase(it);
}

SceneNode* NewObjectNode() {
    if (SceneNode::nodePool == nullptr) SceneNode::CreatePools();
    return SceneNode::Create(*SceneNode::nodePool, 8);
}

// Takes a node out of the scene tree, kept where it stood: its world
// matrix and position stay as the tree last made them.
void LeaveSceneTree(SceneNode& n) {
    if (n.parent == nullptr) return;
    const Matrix4 matrix = n.GetWorldMatrix();
    float position[3];
    std::copy_n(n.GetWorldPosition(), 3, position);
    n.parent->RemoveChild(&n);
    n.worldMatrix = matrix;
    std::copy_n(position, 3, n.worldPosition);
    *n.flags &= static_cast<uint8_t>(~(kNodePositionDirty | kNodeMatrixDirty));
}

bool InZone(int32_t x, int32_t z, int32_t zoneX, int32_t zoneZ) {
    return x >= zoneX && x < zoneX + 8 && z >= zoneZ && z < zoneZ + 8;
}

// Whether an object can be drawn from a merged model: a still, finished
// model of at most one texture set. Emitters follow their own model, so
// those objects keep their own draws; one on an upper level is left out of
// its batch's draws with its roof by its record's flag.
bool Mergeable(const SceneryObjectEntity& e) {
    if (!e.settled || e.hidden || e.particles != nullptr || e.Shown() == nullptr || e.Animated() ||
        e.animation)
        return false;
    const Model* m = e.model.value.Get();
    return m != nullptr && e.mergeSource && m->State() == kModelReady && !m->meshes.Empty() &&
           m->materialList.Size() <= 1 && m->triangleEmitters.Empty() && m->pointEmitters.Empty();
}

// The object's sounds as its merged model's batch plays them.
SceneryAmbientSound AmbientOf(const SceneryDefinition* d) {
    SceneryAmbientSound s;
    const SceneryExtension* e = d != nullptr ? d->ExtensionHandle().Get() : nullptr;
    if (e == nullptr) return s;
    s.soundId = e->value78;
    s.values[0] = static_cast<int16_t>(e->value104);
    s.values[1] = static_cast<int16_t>(e->value178);
    s.values[2] = static_cast<int16_t>(e->byte78);
    s.wideValues[0] = e->values173[0];
    s.wideValues[1] = e->values173[1];
    s.soundIds.assign(e->list79.begin(), e->list79.end());
    s.listValues[0] = e->values79[0];
    s.listValues[1] = e->values79[1];
    s.listByte = e->flag179;
    return s;
}

}  // namespace

void SceneryChunk::SetModelBuildService(ModelBuildService* service) {
    installedModelBuilds = service;
}

ModelBuildService* SceneryChunk::ModelBuilds() {
    return installedModelBuilds;
}

void SceneryChunk::SetChangeListener(ChangeListener listener) {
    changeListener = std::move(listener);
}

SceneryChunk::SceneryChunk(DefinitionRegistry* definitions, SceneNode* node,
                           const SharedRef<WorldScene>& world, int32_t squareX, int32_t squareZ,
                           int32_t tileX0, int32_t tileZ0, int32_t tileX1, int32_t tileZ1,
                           const SceneryPlacementList& all)
    : SceneEntity(node, world, kEntitySceneryChunk, -1),
      definitions(definitions),
      squareX(squareX),
      squareZ(squareZ),
      tileX0(tileX0),
      tileZ0(tileZ0),
      tileX1(tileX1),
      tileZ1(tileZ1) {
    if (node != nullptr) {
        BoundingBox box{};
        box.min[0] = box.min[1] = box.min[2] = box.min[3] = 0.0f;
        box.max[0] = static_cast<float>((tileX1 - tileX0 + 1) * 512);
        box.max[1] = 32768.0f;
        box.max[2] = static_cast<float>((tileZ1 - tileZ0 + 1) * 512);
        box.radius = -1.0f;
        node->SetLocalBounds(box);
    }
    for (const SharedRef<SceneryObjectPlacement>& p : all) {
        if (!p || !p->definition) continue;
        if (std::max<int32_t>(p->x, 0) < tileX0 || p->x > tileX1 || std::max<int32_t>(p->z, 0) < tileZ0 ||
            p->z > tileZ1)
            continue;
        p->detailClass = DetailClassOf(*p, world ? &world->grid : nullptr, squareX, squareZ);
        placements.push_back(p);
    }
}

uint8_t SceneryChunk::DetailClassOf(const SceneryObjectPlacement& p, const MapSquareGrid* grid,
                                    int32_t squareX, int32_t squareZ) {
    const SceneryDefinition* d = p.Definition();
    if (d == nullptr || !d->variants.empty()) return kUnsetDetailClass;
    const int32_t given = d->byte196, rule = d->byte197;
    if (given <= 4) return given <= 1 ? 0 : given <= 3 ? 2 : 4;
    if (rule == 1) return 0;
    const uint8_t s = p.shape;
    if (s <= 3 || s == 9 || s == 23) return 2;
    if ((s >= 4 && s <= 8) || s == 22 || s == 24) return 0;
    if (s >= 12 && s <= 21) return 2;
    const bool turned = p.rotation == 1 || p.rotation == 3;
    const int32_t w = turned ? d->value15 : d->value14, l = turned ? d->value14 : d->value15;
    const uint8_t small = w * l == 1 ? 0 : 2;
    if (rule == 2) return small;
    // Under roofs all round, even a large object is only seen from close by.
    const int32_t x = p.x, z = p.z;
    bool roofed = true;
    for (int32_t tx = std::max(x - 1, 0); roofed && tx < std::min(x + w + 1, 63); ++tx)
        for (int32_t tz = std::max(z - 1, 0); tz < std::min(z + l + 1, 63); ++tz) {
            const int32_t flags =
                grid != nullptr ? grid->GetTileFlags(p.level, squareX * 64 + tx, squareZ * 64 + tz) : -1;
            if (flags != -1 && !HasTileFlag(static_cast<uint8_t>(flags), TileFlag::Roof)) {
                roofed = false;
                break;
            }
        }
    return roofed ? 0 : small;
}

bool SceneryChunk::ClassShown(int32_t detailClass) const {
    return detailClass < 0 || detailClass >= kDetailClasses || classBuilds[detailClass].shown;
}

bool SceneryChunk::ObjectShown(const SceneryObjectEntity& e) const {
    return ClassShown(e.detailClass);
}

SceneryChunk::~SceneryChunk() {
    for (ClassBuild& b : classBuilds)
        if (b.build) b.build->Cancel();
    Unmerge();
    addedSceneryObjects.clear();
    sceneryObjects.clear();
    placements.clear();
}

SharedRef<AssetResource> SceneryChunk::MergeBuild(int32_t detailClass) const {
    return SharedRef<AssetResource>(classBuilds[detailClass].build);
}

std::vector<SharedRef<SceneryBatchEntity>> SceneryChunk::Batches() const {
    std::vector<SharedRef<SceneryBatchEntity>> out;
    for (int32_t c = kDetailClasses - 1; c >= 0; --c)
        out.insert(out.end(), classBuilds[c].batches.begin(), classBuilds[c].batches.end());
    return out;
}

bool SceneryChunk::MergesSettled() const {
    for (int32_t c = targetBand; c < kDetailClasses; ++c)
        if (classBuilds[c].step != kMergeSettled) return false;
    return true;
}

float SceneryChunk::GetLoadProgress() {
    size_t shown = 0, settled = 0;
    for (const SharedRef<SceneryObjectEntity>& e : sceneryObjects)
        if (ObjectShown(*e)) {
            ++shown;
            settled += e->settled;
        }
    if (shown == 0) return 1.0f;
    return static_cast<float>(settled) / static_cast<float>(shown);
}

void SceneryChunk::ReleaseResources() {
    for (int32_t c = 0; c < kDetailClasses; ++c) ReleaseClass(c);
    for (SharedRef<SceneryObjectEntity>& e : sceneryObjects) e->ReleaseResources();
    for (SharedRef<SceneryObjectEntity>& e : addedSceneryObjects) e->ReleaseResources();
    currentBand = kNoDetailBand;
}

void SceneryChunk::ReleaseClass(int32_t c) {
    ClassBuild& b = classBuilds[c];
    if (b.build) b.build->Cancel();
    b.build.Reset();
    b.candidates.clear();
    Unmerge(b, false);
    b.step = kMergeNotAsked;
    b.shown = 0;
    for (SharedRef<SceneryObjectEntity>& e : sceneryObjects) {
        if (e->detailClass != c) continue;
        e->ReleaseResources();
        if (e->node->parent != nullptr) e->node->parent->RemoveChild(e->node);
    }
}

void SceneryChunk::ShowClass(int32_t c) {
    ClassBuild& b = classBuilds[c];
    if (b.shown) return;
    b.shown = 1;
    for (const SharedRef<SceneryObjectEntity>& e : sceneryObjects)
        if (e->detailClass == c) Attach(e);
}

SharedRef<SceneryObjectEntity> SceneryChunk::MakeEntity(const SceneryObjectPlacement* placement,
                                                        const SceneryObjectChange* change,
                                                        const SharedRef<Definition>& d) {
    SceneNode* objectNode = NewObjectNode();
    SharedRef<SceneryObjectEntity> e =
        placement != nullptr
            ? MakeShared<SceneryObjectEntity>(objectNode, world, *placement, squareX, squareZ, tileX0, tileZ0)
            : MakeShared<SceneryObjectEntity>(objectNode, world, *change, d, tileX0, tileZ0);
    if (!e) {
        objectNode->Destroy();
        return e;
    }
    e->ownsNode = true;
    e->self = WeakRef<SceneryEntity>(SharedRef<SceneryEntity>(e));
    return e;
}

void SceneryChunk::Attach(const SharedRef<SceneryObjectEntity>& e) {
    e->targetBand = 0;
    if (node != nullptr && e->node->parent == nullptr) node->AddChild(e->node);
}

void SceneryChunk::MakeEntities() {
    if (!sceneryObjects.empty() || placements.empty()) return;
    sceneryObjects.reserve(placements.size());
    for (const SharedRef<SceneryObjectPlacement>& p : placements) {
        SharedRef<SceneryObjectEntity> e = MakeEntity(p.Get(), nullptr, p->definition);
        if (!e) continue;
        e->detailClass = p->detailClass;
        // A class waits for a band that shows it.
        if (ObjectShown(*e)) Attach(e);
        sceneryObjects.push_back(std::move(e));
    }
}

bool SceneryChunk::Update(ModelBuildService* models, const MapSquareGrid* grid, bool keepHiddenClasses) {
    // Farthest first: the classes seen from far away are asked for first.
    for (int32_t c = kDetailClasses - 1; c >= 0; --c) {
        if (c >= targetBand)
            ShowClass(c);
        else if (!keepHiddenClasses && classBuilds[c].shown)
            ReleaseClass(c);
    }
    MakeEntities();
    bool ready = true;
    // Walked over a copy: a change may drop an added object meanwhile.
    const std::vector<SharedRef<SceneryObjectEntity>> added = addedSceneryObjects;
    for (const SharedRef<SceneryObjectEntity>& e : sceneryObjects)
        if (ObjectShown(*e) && !e->Place(models, grid)) ready = false;
    for (const SharedRef<SceneryObjectEntity>& e : added)
        if (!e->Place(models, grid)) ready = false;
    TakePlaces();
    for (int32_t c = kDetailClasses - 1; c >= targetBand; --c)
        if (!StepMerge(c, grid)) ready = false;
    return ready;
}

bool SceneryChunk::StepMerge(int32_t c, const MapSquareGrid* grid) {
    ClassBuild& b = classBuilds[c];
    if (b.step == kMergeSettled) return true;
    for (const SharedRef<SceneryObjectEntity>& e : sceneryObjects)
        if (e->detailClass == c && !e->settled) return false;
    if (b.step == kMergeNotAsked) StartMerge(c, grid);
    if (b.step == kMergeBuilding) return PollMerge(c);
    return b.step == kMergeSettled;
}

void SceneryChunk::StartMerge(int32_t detailClass, const MapSquareGrid* grid) {
    ClassBuild& b = classBuilds[detailClass];
    AssetManager* assets = world ? world->assets : nullptr;
    std::vector<SharedRef<SceneryObjectEntity>> candidates;
    for (const SharedRef<SceneryObjectEntity>& e : sceneryObjects)
        if (e->detailClass == detailClass && Mergeable(*e)) candidates.push_back(e);
    // One object gains nothing from a merge.
    if (assets == nullptr || node == nullptr || candidates.size() < 2) {
        b.step = kMergeSettled;
        return;
    }
    const int32_t priority = asset_priority::SceneryModel(detailClass);
    if (!assets->CanSubmit(priority)) return;  // asked again next step
    // The block stands for the square's record: it carries the square and
    // its world scene.
    SharedRef<SceneryResource> r =
        SceneryResource::Create(world->renderer, priority, this, &placements, squareX, squareZ);
    if (!r || !r->SceneryState()) {
        b.step = kMergeSettled;
        return;
    }
    SceneryResourceState& request = *r->SceneryState();
    std::vector<SceneryObjectEntry> entries(candidates.size());
    for (size_t i = 0; i < candidates.size(); ++i) {
        const SceneryObjectEntity& e = *candidates[i];
        const SceneryDefinition* d = e.Shown();
        SceneryObjectEntry& entry = entries[i];
        entry.model = e.mergeSource;
        entry.definitionId = d->Id();
        entry.level = static_cast<uint8_t>(e.Level());
        entry.tileX = static_cast<uint8_t>(e.tileX - squareX * 64);
        entry.tileZ = static_cast<uint8_t>(e.tileZ - squareZ * 64);
        entry.shape = e.shape;
        entry.rotation = e.rotation;
        for (int k = 0; k < 4; ++k) entry.transform[k] = e.transform.rotation[k];
        for (int k = 0; k < 3; ++k) {
            entry.transform[4 + k] = e.transform.translation[k];
            entry.transform[8 + k] = e.transform.scale[k];
        }
        entry.optionByte = e.modelOption;
        // The object stands where its own node stands: no definition offset
        // beyond what its model already holds.
        entry.height = e.standHeight;
        entry.sizeX = d->value14;
        entry.sizeZ = d->value15;
        entry.onBridge = grid != nullptr && grid->IsBridgeTile(e.tileX, e.tileZ) ? 1 : 0;
        entry.roofLevel = e.roofLevel < 0 ? uint8_t{255} : static_cast<uint8_t>(e.roofLevel);
    }
    GatherSceneryInstances(request, static_cast<uint8_t>(tileX0), static_cast<uint8_t>(tileZ0), entries);
    if (request.instances.size() != candidates.size()) {
        b.step = kMergeSettled;
        return;
    }
    for (size_t i = 0; i < candidates.size(); ++i) {
        SceneryInstance& p = request.instances[i];
        p.wallOffset = static_cast<int16_t>(candidates[i]->decorationOffset);
        p.wallOffsetFlag = candidates[i]->halfOffset;
        p.ambient = AmbientOf(candidates[i]->Shown());
        // Groups never mix draw levels: each merged model limits its lights to one.
        p.mergeKeyA = p.renderLevel;
    }
    assets->Submit(SharedRef<AssetResource>(r));
    if (r->Cancelled()) return;  // refused: asked again next step
    b.build = std::move(r);
    b.candidates = std::move(candidates);
    b.step = kMergeBuilding;
}

bool SceneryChunk::PollMerge(int32_t detailClass) {
    ClassBuild& b = classBuilds[detailClass];
    // The manager drops a queued build when a more urgent one takes its room:
    // such a build never ends, so it is made again.
    if (b.build->Cancelled()) {
        b.build.Reset();
        b.candidates.clear();
        b.step = kMergeNotAsked;
        return false;
    }
    if (b.build->State() != kAssetDone) return false;
    SharedRef<SceneryResource> build = std::move(b.build);
    std::vector<SharedRef<SceneryObjectEntity>> candidates = std::move(b.candidates);
    b.step = kMergeSettled;
    if (build->Code() != kAssetResult || !build->FinalValue()) {
        // The objects go on drawing their own models.
        Logger::Instance().Log("scenery of square %d,%d tiles %d,%d: merged models could not be built",
                               squareX, squareZ, tileX0, tileZ0);
        return true;
    }
    const SceneryResourceState& request = *build->SceneryState();
    auto& result = *static_cast<SceneryBuildResult*>(build->FinalValue().Get());
    // A member whose object changed while the job ran would show stale:
    // built again from what stands now.
    for (const SharedRef<SceneryObjectEntity>& e : candidates)
        if (!Mergeable(*e)) {
            b.step = kMergeNotAsked;
            return false;
        }
    const int32_t firstX = squareX * 64 + tileX0, firstZ = squareZ * 64 + tileZ0;
    std::unordered_map<uint32_t, int32_t> keyUses;
    std::unordered_map<uint32_t, SharedRef<Definition>> shownByKey;
    for (size_t i = 0; i < candidates.size() && i < request.instances.size(); ++i)
        if (request.instances[i].merged) {
            const uint32_t key = request.instances[i].PlacementCode(true);
            ++keyUses[key];
            shownByKey[key] = candidates[i]->shownDefinition;
        }
    // An object alone on its key gets a stand-in; two sharing a key can
    // only be drawn or left out together, so each keeps its own entity.
    auto definitionOf = [&](const SceneryMergedPlacement& r) {
        return keyUses[r.placementCode] == 1 ? shownByKey[r.placementCode] : SharedRef<Definition>();
    };
    for (SceneryGroupOutput& o : result.outputs) {
        if (!o.model) continue;
        SceneryFinish::FinishMergedModel(o, build->KeyMap());
        SceneNode* groupNode = NewObjectNode();
        SharedRef<SceneryBatchEntity> entity = MakeShared<SceneryBatchEntity>(
            groupNode, world, o.model, o.mergeKeyA, firstX, firstZ, tileX1 - tileX0 + 1, tileZ1 - tileZ0 + 1,
            std::move(o.placements), definitionOf);
        if (!entity) {
            groupNode->Destroy();
            continue;
        }
        entity->ownsNode = true;
        entity->TakeAmbientSounds(std::move(o.ambientSounds));
        entity->targetBand = 0;
        entity->currentBand = 0;
        node->AddChild(groupNode);
        b.batches.push_back(std::move(entity));
    }
    for (size_t i = 0; i < candidates.size() && i < request.instances.size(); ++i) {
        if (!request.instances[i].merged || b.batches.empty()) continue;
        SceneryObjectEntity& e = *candidates[i];
        e.merged = 1;
        MergeMember& m = b.members.emplace_back();
        m.object = candidates[i];
        m.model = e.model.value.Get();
        m.shown = e.shownDefinition.Get();
        m.key = request.instances[i].PlacementCode(true);
        std::copy_n(e.node->GetWorldPosition(), 3, m.position);
        // Two objects of one tile, turn and shape share their draws' key:
        // neither can be left out alone.
        if (keyUses[m.key] == 1)
            for (const SharedRef<SceneryBatchEntity>& batch : b.batches)
                for (size_t r = 0; r < batch->Records().size(); ++r)
                    if (batch->Records()[r].placementCode == m.key) {
                        m.batch = batch.Get();
                        e.standIn = batch->OwnEntity(r);
                    }
        // Its batch plays its sounds from now on.
        e.ReleaseSounds();
        // The stand-in takes the object's place in the scene.
        if (e.standIn != nullptr) LeaveSceneTree(*e.node);
    }
    // The resource holds the batches made from it for as long as they stand.
    build->mergedEntities.clear();
    for (const SharedRef<SceneryBatchEntity>& batch : b.batches)
        build->mergedEntities.push_back(SharedRef<void>(batch));
    if (!b.batches.empty()) b.merged = std::move(build);
    // The server's pending changes go over the merged scenery again.
    if (world) world->AddNewArea(*this);
    result.outputs.clear();
    result.standalone.clear();
    result.groups.clear();
    return true;
}

bool SceneryChunk::MergeStillHolds(const ClassBuild& b) const {
    for (const MergeMember& m : b.members) {
        const SceneryObjectEntity& e = *m.object;
        // Away, a member with a record of its own is only left out of its batch.
        if (m.batch == nullptr && (e.hidden || !e.settled)) return false;
        if (!e.hidden && e.settled && !std::equal(m.position, m.position + 3, e.node->GetWorldPosition()))
            return false;
        if (e.model.value.Get() != m.model || e.shownDefinition.Get() != m.shown || e.Animated() ||
            e.animation)
            return false;
    }
    return true;
}

void SceneryChunk::FlagAwayMembers() {
    for (ClassBuild& b : classBuilds)
        for (MergeMember& m : b.members) {
            if (m.batch == nullptr) continue;
            const bool away = m.object->hidden || !m.object->settled;
            if (away == m.removed) continue;
            if (away)
                m.batch->RemoveRecord(m.key);
            else
                m.batch->RestoreRecord(m.key);
            m.removed = away;
        }
}

void SceneryChunk::Unmerge() {
    for (ClassBuild& b : classBuilds) Unmerge(b, true);
}

void SceneryChunk::Unmerge(ClassBuild& b, bool reattach) {
    if (!b.members.empty() || !b.batches.empty()) b.step = kMergeNotAsked;
    for (SharedRef<SceneryBatchEntity>& e : b.batches)
        if (e->node != nullptr && e->node->parent != nullptr) e->node->parent->RemoveChild(e->node);
    b.batches.clear();
    b.merged.Reset();
    for (MergeMember& m : b.members) {
        m.object->merged = 0;
        m.object->standIn = nullptr;
        if (reattach) Attach(m.object);
    }
    b.members.clear();
}

void SceneryChunk::UnmergeWhereChanged() {
    for (ClassBuild& b : classBuilds)
        if (!b.members.empty() && !MergeStillHolds(b)) Unmerge(b, true);
}

void SceneryChunk::Update(Renderer*, uint32_t, uint32_t, const Matrix4&) {
    UnmergeWhereChanged();
    FlagAwayMembers();
    if (currentBand == kNoDetailBand || currentBand != targetBand) return;
    const MapSquareGrid* grid = world ? &world->grid : nullptr;
    // A map object shown again settles anew, as do the server's objects.
    for (const SharedRef<SceneryObjectEntity>& e : sceneryObjects)
        if (!e->settled && ObjectShown(*e)) e->Place(ModelBuilds(), grid);
    const std::vector<SharedRef<SceneryObjectEntity>> added = addedSceneryObjects;
    for (const SharedRef<SceneryObjectEntity>& e : added)
        if (!e->settled) e->Place(ModelBuilds(), grid);
    TakePlaces();
    FlagAwayMembers();
    // After a change undid a merge, the class's objects still standing
    // merge again.
    for (int32_t c = kDetailClasses - 1; c >= currentBand; --c) StepMerge(c, grid);
}

bool SceneryChunk::Contains(int32_t tileX, int32_t tileZ) const {
    const int32_t x = tileX - squareX * 64, z = tileZ - squareZ * 64;
    return x >= tileX0 && x <= tileX1 && z >= tileZ0 && z <= tileZ1;
}

LoadStatus SceneryChunk::Look(int32_t id, SharedRef<Definition>& out) {
    return lookup ? lookup(id, out) : LookUpSceneryDefinition(definitions, id, out);
}

SceneryObjectEntity* SceneryChunk::AddSceneryObject(const SceneryObjectChange& change) {
    SharedRef<Definition> d;
    const LoadStatus status = Look(change.id, d);
    if (status != LoadStatus::kReady || !d) {
        if (status == LoadStatus::kFailed)
            Refusals().Log("scenery change at %d,%d: object %d has no definition; skipped", change.x,
                           change.z, change.id);
        return nullptr;
    }
    SharedRef<SceneryObjectEntity> e = MakeEntity(nullptr, &change, d);
    if (!e) return nullptr;
    e->pendingChange = MakeShared<SceneryObjectChange>(change);
    Attach(e);
    addedSceneryObjects.push_back(e);
    return e.Get();
}

void SceneryChunk::TakePlaces() {
    // Over a copy: taking a place drops other added objects from the list.
    const std::vector<SharedRef<SceneryObjectEntity>> added = addedSceneryObjects;
    for (const SharedRef<SceneryObjectEntity>& e : added) {
        if (!e->ReadyToTakePlace()) continue;
        const SharedRef<SceneryObjectChange> change = std::move(e->pendingChange);
        e->changePending = 0;
        HideSceneryObject(*change, e.Get());
        TellChanged(*e);
    }
}

bool SceneryChunk::DropUnreadyAdded(const SceneryObjectChange& reference, const SceneryObjectEntity* keep) {
    bool found = false;
    for (auto it = addedSceneryObjects.begin(); it != addedSceneryObjects.end();) {
        SceneryObjectEntity& e = **it;
        if (&e != keep && e.pendingChange && SceneryObjectReference::Matches(reference, e, false)) {
            DropAdded(addedSceneryObjects, it);
            found = true;
        } else {
            ++it;
        }
    }
    return found;
}

SceneryObjectEntity* SceneryChunk::RestoreSceneryObject(const SceneryObjectChange& change) {
    for (SharedRef<SceneryObjectEntity>& e : sceneryObjects)
        if (e->hidden && e->sceneryObjectId == change.id &&
            SceneryObjectReference::Matches(change, *e, true)) {
            e->Restore();
            return e.Get();
        }
    return nullptr;
}

bool SceneryChunk::HideSceneryObject(const SceneryObjectChange& reference, const SceneryObjectEntity* keep) {
    bool found = false;
    for (SharedRef<SceneryObjectEntity>& e : sceneryObjects)
        if (!e->hidden && SceneryObjectReference::Matches(reference, *e, false)) {
            e->Hide();
            TellChanged(*e);
            found = true;
        }
    // Not one frame more inside the merged model.
    if (found) UnmergeWhereChanged();
    FlagAwayMembers();
    for (auto it = addedSceneryObjects.begin(); it != addedSceneryObjects.end();) {
        if (it->Get() != keep && SceneryObjectReference::Matches(reference, **it, false)) {
            TellChanged(**it);
            DropAdded(addedSceneryObjects, it);
            found = true;
        } else {
            ++it;
        }
    }
    return found;
}

bool SceneryChunk::ApplyChange(const SceneryObjectChange& change) {
    if (change.id < 0) {  // kinds 2, 3 and 4 alike: id -1 is a removal
        HideSceneryObject(change);
        return true;
    }
    SharedRef<Definition> d;
    const LoadStatus status = Look(change.id, d);
    if (status != LoadStatus::kReady || !d) {
        if (status == LoadStatus::kFailed)
            Refusals().Log("scenery change at %d,%d: object %d has no definition; skipped", change.x,
                           change.z, change.id);
        return status == LoadStatus::kFailed;
    }
    // The map's own object put back as it was: shown again at once, and
    // what the server had put over it goes.
    if (!change.extra)
        if (SceneryObjectEntity* restored = RestoreSceneryObject(change)) {
            for (auto it = addedSceneryObjects.begin(); it != addedSceneryObjects.end();)
                if (SceneryObjectReference::Matches(change, **it, false)) {
                    TellChanged(**it);
                    DropAdded(addedSceneryObjects, it);
                } else {
                    ++it;
                }
            TellChanged(*restored);
            return true;
        }
    SceneryObjectChange placed = change;
    // A wall decoration keeps the offset the wall behind the old one gave it.
    const bool decoration = (change.shape >= 4 && change.shape <= 8) || change.shape == 24;
    int32_t decorationOffset = -1;
    for (SharedRef<SceneryObjectEntity>& e : sceneryObjects)
        if (SceneryObjectReference::Matches(change, *e, false)) {
            if (!change.hasTransform) placed.transform = e->transform;
            if (decoration) decorationOffset = e->GetDecorationOffset();
        }
    // An earlier change still waiting for its model is overtaken; the object
    // that stands stays until the new one is ready to be drawn.
    DropUnreadyAdded(change, nullptr);
    if (SceneryObjectEntity* added = AddSceneryObject(placed)) added->decorationOffset = decorationOffset;
    return true;
}

void SceneryChunk::ClearZone(int32_t level, int32_t zoneTileX, int32_t zoneTileZ) {
    // A zone is one level: the other levels of its tiles keep their objects.
    for (auto it = addedSceneryObjects.begin(); it != addedSceneryObjects.end();) {
        if ((*it)->Level() == level && InZone((*it)->tileX, (*it)->tileZ, zoneTileX, zoneTileZ)) {
            (*it)->ReleaseResources();
            if ((*it)->node->parent != nullptr) (*it)->node->parent->RemoveChild((*it)->node);
            it = addedSceneryObjects.erase(it);
        } else {
            ++it;
        }
    }
    for (SharedRef<SceneryObjectEntity>& e : sceneryObjects)
        if (e->hidden && e->Level() == level && InZone(e->tileX, e->tileZ, zoneTileX, zoneTileZ))
            e->Restore();
    TellChanged(SceneryChangeNotice{level, zoneTileX, zoneTileZ, -1, 0});
}

SceneryChunk* FindSceneryChunk(WorldScene& scene, int32_t tileX, int32_t tileZ) {
    SquareCell& cell = scene.GetSquareCell(tileX >> 6, tileZ >> 6);
    if (!cell.square) return nullptr;
    for (std::vector<SceneryChunk*>& row : cell.square->sceneryChunks)
        for (SceneryChunk* chunk : row)
            if (chunk != nullptr && chunk->Contains(tileX, tileZ)) return chunk;
    return nullptr;
}

bool ApplySceneryChange(WorldScene& scene, const SharedRef<SceneryObjectChange>& change) {
    if (!change) return false;
    // Kept for the squares built again later; a later change of the same
    // place and layer replaces it.
    auto& kept = scene.sceneryChanges;
    kept.erase(std::remove_if(kept.begin(), kept.end(),
                              [&](const SharedRef<SceneryObjectChange>& c) {
                                  return c->level == change->level && c->x == change->x &&
                                         c->z == change->z &&
                                         SceneryShapeLayer(c->shape) == SceneryShapeLayer(change->shape);
                              }),
               kept.end());
    kept.push_back(change);
    SceneryChunk* chunk = FindSceneryChunk(scene, change->x, change->z);
    if (chunk == nullptr || chunk->sceneryObjects.size() != chunk->placements.size()) return false;
    return chunk->ApplyChange(*change);
}

void ReapplySceneryChanges(WorldScene& scene, SceneryChunk& chunk) {
    for (const SharedRef<SceneryObjectChange>& c : scene.sceneryChanges)
        if (chunk.Contains(c->x, c->z)) chunk.ApplyChange(*c);
}

void RestoreSceneryInBox(WorldScene& scene, const SceneryBoxCorner& upper, const SceneryBoxCorner& lower) {
    for (std::vector<SquareCell>& column : scene.cells)
        for (SquareCell& cell : column) {
            if (!cell.square) continue;
            for (std::vector<SceneryChunk*>& row : cell.square->sceneryChunks)
                for (SceneryChunk* chunk : row)
                    if (chunk != nullptr)
                        SceneryObjectEntityList::RestoreInBox(chunk->sceneryObjects, upper, lower);
        }
    // A kept change is at its tile's centre, as a one-tile object stands.
    auto inside = [&](const SharedRef<SceneryObjectChange>& c) {
        const float x = static_cast<float>(c->x) * 512.0f + 256.0f,
                    z = static_cast<float>(c->z) * 512.0f + 256.0f;
        return c->level >= lower.level && c->level <= upper.level && x >= lower.x && x <= upper.x &&
               z >= lower.z && z <= upper.z;
    };
    auto& kept = scene.sceneryChanges;
    kept.erase(std::remove_if(kept.begin(), kept.end(), inside), kept.end());
}

}  // namespace kel
