// When a scenery change applies, and what the list remembers of it.
#include "world/actors/zone_change_list.h"

#include <algorithm>

#include "world/scene/world_scene.h"

namespace kel {

namespace {

// Decides when a scenery change reaches the scene and whether it is remembered. Add queues a
// change in pending; Update asks CanApply, sends what may go to the target, and has Record keep
// what is neither an animation nor a clear in applied, under its PlaceKey. Reapply runs after
// Update and sends remembered changes again where the scene was rebuilt. The same change object
// passes from pending to applied, and entries leaving applied are Reset, except the one Purge is
// asked to spare.
bool IsWallShape(int32_t shape) {
    return shape <= 3 || shape == 23;
}
// Shapes up to 8 and shape 24 form group 1, 9 to 21 group 2, the rest group 3. SameLayerGroup asks
// only after its wall test, so 2 and 5 do not match though both are in group 1, while 2 and 23
// match as walls.
int32_t ConflictGroup(int32_t shape) {
    return shape <= 8 || shape == 24 ? 1 : shape <= 21 ? 2 : 3;
}
bool SameLayerGroup(int32_t a, int32_t b) {
    if (IsWallShape(a) || IsWallShape(b)) return IsWallShape(a) && IsWallShape(b);
    return ConflictGroup(a) == ConflictGroup(b);
}

}  // namespace

bool ZoneChangeList::Add(const SharedRef<SceneryObjectChange>& change) {
    if (!change) return false;
    const std::vector<SceneryObjectChange*>& onTile = pending.OnTile(change->level, change->x, change->z);
    if (pending.size() >= kMaxPending || onTile.size() >= kMaxPendingOnTile) return false;
    if (change->kind == kSceneryChangeAdd && !onTile.empty()) {
        const uint64_t key = change->Key();
        std::vector<SceneryObjectChange*> removals;
        for (SceneryObjectChange* p : onTile)
            if (p->kind == kSceneryChangeRemove && p->Key() == key) removals.push_back(p);
        for (SceneryObjectChange* p : removals) pending.Take(p);
    }
    pending.push_back(change);
    return true;
}

void ZoneChangeList::DropAtPlace(const SceneryObjectChange& clear) {
    const uint64_t key = clear.Key();
    // Applied changes keep the place they were recorded under.
    auto [first, last] = applied.equal_range(PlaceKey::Of(clear));
    for (auto it = first; it != last;) {
        // The range shares layer, half and tile; Key must match as well, so other changes in the
        // range stay.
        if (it->second->Key() == key) {
            it->second->Reset();
            it = applied.erase(it);
        } else {
            ++it;
        }
    }
    std::vector<SceneryObjectChange*> there;
    for (SceneryObjectChange* p : pending.OnTile(clear.level, clear.x, clear.z))
        if (p->Key() == key) there.push_back(p);
    for (SceneryObjectChange* p : there) pending.Take(p);
}

void ZoneChangeList::ClearBox(const BoxCorner& low, const BoxCorner& high) {
    // The keys go after the walk, so that erasing keeps its iterators valid.
    std::vector<PlaceKey> inside;
    inside.reserve(64);
    for (auto& [key, change] : applied) {
        // Unsigned, so a negative coordinate becomes a huge one and fails the upper bound of an
        // ordinary box.
        const auto x = static_cast<uint32_t>(change->x), z = static_cast<uint32_t>(change->z);
        if (change->level < low.level || change->level > high.level || x < low.x || x >= high.x ||
            z < low.z || z >= high.z)
            continue;
        change->Reset();
        inside.push_back(key);
    }
    // Erasing by key takes every entry under it. They share level and tile, so all were inside the
    // box and Reset; a key listed twice finds nothing the second time.
    for (const PlaceKey& key : inside) applied.erase(key);
}

void ZoneChangeList::DropInZone(int32_t level, int32_t x, int32_t z) {
    const auto ux = static_cast<uint32_t>(x), uz = static_cast<uint32_t>(z);
    ClearBox({level, ux, uz}, {level, ux + 8, uz + 8});
    for (int32_t dx = 0; dx < 8; ++dx) {
        for (int32_t dz = 0; dz < 8; ++dz) {
            const std::vector<SceneryObjectChange*> there = pending.OnTile(level, x + dx, z + dz);
            for (SceneryObjectChange* p : there) pending.Take(p);
        }
    }
}

void ZoneChangeList::Clear() {
    // Only the applied set is emptied; pending changes go on waiting.
    for (auto& [key, change] : applied) change->Reset();
    applied.clear();
}

void ZoneChangeList::EvictOutsideArea() {
    UpdateAreaFromCamera();
    if (AreaTestOff()) return;
    for (auto it = applied.begin(); it != applied.end();) {
        if (!InArea(it->second->x, it->second->z)) {
            it->second->Reset();
            it = applied.erase(it);
        } else {
            ++it;
        }
    }
}

bool ZoneChangeList::CanApply(const ZoneSceneryState& zone, const SceneryObjectChange& change) {
    // A zone that is not building takes everything. While it builds, an animation waits, and a
    // change whose object is found needs that object loaded, unless it is a clear.
    if (!zone.building) return true;
    if (change.kind == kSceneryChangeAnimate) return false;
    const FoundSceneryObject found = target ? target->FindSceneryObject(change) : FoundSceneryObject{};
    if (found.found) return change.kind == kSceneryChangeClear || found.loaded;
    if (change.kind != kSceneryChangeRemove && change.kind != kSceneryChangeAdd) return false;
    // A clear still waiting at the place goes first.
    for (const SceneryObjectChange* p : pending.OnTile(change.level, change.x, change.z)) {
        if (p->kind == kSceneryChangeClear && SameLayerGroup(p->shape, change.shape) &&
            IsSecondHalfShape(p->shape) == IsSecondHalfShape(change.shape))
            return false;
    }
    // With no object found, an add or removal may go ahead during the build, but a wall decoration
    // waits.
    return !IsWallDecorationShape(change.shape);
}

void ZoneChangeList::Purge(const SceneryObjectChange& change) {
    auto [first, last] = applied.equal_range(PlaceKey::Of(change));
    // The change being applied may itself be in the range; it loses its entry but is not Reset, as
    // the caller goes on using it.
    for (auto it = first; it != last; ++it)
        if (it->second.Get() != &change) it->second->Reset();
    applied.erase(first, last);
}

void ZoneChangeList::Record(const SharedRef<SceneryObjectChange>& change) {
    const PlaceKey key = PlaceKey::Of(*change);
    if (!keepDuplicates && applied.contains(key)) return;
    // A change outside the area has still been applied; it is only not remembered, so a later
    // rebuild does not bring it back.
    if (!AreaTestOff() && !InArea(change->x, change->z)) return;
    applied.emplace(key, change);
}

// What the scenery does with each kind: an animation starts on the object
// there; an object id puts that object at the place; no id takes away what
// the server added there and hides the map's own object.
void ZoneChangeList::ApplyToTarget(const SceneryObjectChange& change) {
    ++appliedCount;
    if (change.kind == kSceneryChangeAnimate) {
        target->AnimateSceneryObject(change);
    } else if (change.id != -1) {
        target->AddSceneryObject(change);
    } else {
        target->RemoveAddedSceneryObjects(change);
        target->HideSceneryObject(change);
    }
}

void ZoneChangeList::Update() {
    if (!target) return;
    // A handled change leaves a gap that the walk's end closes, so the
    // changes after it keep their order without a move each.
    std::vector<SharedRef<SceneryObjectChange>>& slots = pending.Slots();
    for (size_t i = 0; i < slots.size(); ++i) {
        // This copy keeps the change alive after TakeAt has removed it from its slot.
        const SharedRef<SceneryObjectChange> change = slots[i];
        if (!change) continue;
        const ZoneSceneryState zone = target->ZoneAt(change->level, change->x, change->z);
        if (!zone.exists || !CanApply(zone, *change)) {
            if (!AreaTestOff() && !InArea(change->x, change->z)) {
                ++droppedCount;
                pending.TakeAt(i);
            }
            continue;
        }
        pending.TakeAt(i);
        if (change->kind == kSceneryChangeAnimate) {
            ApplyToTarget(*change);
        } else if (change->kind == kSceneryChangeClear) {
            // A clear gives the place back to the map: nothing to remember.
            Purge(*change);
            ++appliedCount;
            target->RemoveAddedSceneryObjects(*change);
        } else {
            Purge(*change);
            ApplyToTarget(*change);
            Record(change);
        }
    }
    pending.Compact();
}

void ZoneChangeList::Reapply(const std::vector<NewAreaRect>& rebuilt) {
    if (!target || applied.empty()) return;
    for (const NewAreaRect& area : rebuilt) {
        for (auto& [key, change] : applied) {
            // The unsigned distance tests both ends at once: with tileX 3200 and spanX 7, tiles
            // 3200 to 3207 pass, while 3199 gives 4294967295. Marking before applying means a
            // change under two overlapping areas is sent once.
            const uint32_t dx = static_cast<uint32_t>(change->x - area.tileX);
            const uint32_t dz = static_cast<uint32_t>(change->z - area.tileZ);
            if (dx <= static_cast<uint32_t>(area.spanX) && dz <= static_cast<uint32_t>(area.spanZ))
                change->reapply = true;
        }
    }
    for (auto& [key, change] : applied) {
        if (!change->reapply) continue;
        // The mark is spent here and set again only when the zone exists, cannot take the change
        // and still has a rebuild pending; the next tick then retries it even if no new area was
        // rebuilt.
        change->reapply = false;
        const ZoneSceneryState zone = target->ZoneAt(change->level, change->x, change->z);
        if (!zone.exists) continue;
        if (CanApply(zone, *change))
            ApplyToTarget(*change);
        else if (zone.rebuildPending)
            change->reapply = true;
    }
}

}  // namespace kel
