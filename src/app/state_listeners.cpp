// Small client-state listeners.
#include "app/state_listeners.h"

#include <algorithm>

#include "app/myr_app.h"

namespace kel {

void AudioNameList::OnStateChanged(int32_t, int32_t) {
    names.clear();
}

void AudioNameList::DropExpired(uint32_t tick) {
    names.remove_if([tick](const Entry& e) { return e.expiryTick < tick; });
}

void InterfaceEventStore::OnStateChanged(int32_t oldState, int32_t newState) {
    if (oldState == client_state::kLinkLost || newState == client_state::kLinkLost) return;
    pendingEvents.clear();
    eventCounts.ClearAndFree();
    handlers.clear();
}

void PacketStateHolder::OnStateChanged(int32_t, int32_t) {
    sentCount = 0;
    receivedCount = 0;
}

void TransientEntitySlots::DestroyAll(Slots& slots) {
    for (std::unique_ptr<SceneEntity>& entity : slots) {
        if (!entity) continue;
        entity->ReleaseResources();
        entity.reset();
    }
}

void TransientEntitySlots::OnStateChanged(int32_t, int32_t) {
    DestroyAll(slots);
}

void TransientEntitySlotPairs::OnStateChanged(int32_t, int32_t) {
    TransientEntitySlots::DestroyAll(firstGroup);
    TransientEntitySlots::DestroyAll(secondGroup);
    entries.fill(Entry{});
}

void PooledEntryList::OnStateChanged(int32_t, int32_t) {
    for (std::unique_ptr<SceneEntity>& entity : entries)
        if (entity) entity->ReleaseResources();
    entries.clear();
}

void KeyedListMap::OnStateChanged(int32_t, int32_t newState) {
    if (newState != client_state::kLoginScreen) return;
    lists.clear();
    table.ClearAndFree();
}

void StateValueDefaults::OnStateChanged(int32_t, int32_t newState) {
    if (newState == client_state::kLoginSecondConnection)
        values = {0, 0, 10, -3, -2, -2, -2, -2};
    else if (newState == client_state::kLoginScreen)
        values[2] = 0;
}

void WorldDrawObject::OnStateChanged(int32_t, int32_t) {}

void SharedPairHolder::OnStateChanged(int32_t, int32_t) {
    value = 0;
    first.Reset();
    second.Reset();
    bytes.clear();
}

namespace {
int32_t gameKind = 0;
}  // namespace

int32_t CurrentGameKind() {
    return gameKind;
}

void SetGameKindFromRow(int32_t gameRow) {
    gameKind = gameRow == 0 ? 1 : gameRow == 3 ? 2 : 0;
}

void TextRecordLists::OnStateChanged(int32_t oldState, int32_t) {
    if (oldState != client_state::kLoginScreen) return;
    fours.clear();
    threes.clear();
}

void RegionCache::OnStateChanged(int32_t oldState, int32_t newState) {
    Reset(oldState, newState);
    loadedMask = 0;
    pendingMask = 0;
}

void RegionCache::Reset(int32_t, int32_t) {
    for (auto& node : entries)
        if (node.value.position) node.value.position->Reset();
    entries.Clear();
}

void RegionCache::UpdateEntryArea(const RegionMapArea& view) {
    const int32_t x1 = view.x0 + view.size;
    const int32_t z1 = view.z0 + view.size;
    const bool empty = minX == 0 && maxX == 0 && minZ == 0 && maxZ == 0;
    if (mode == kModeWiden && !empty) {
        minX = std::min(minX, view.x0);
        maxX = std::max(maxX, x1);
        minZ = std::min(minZ, view.z0);
        maxZ = std::max(maxZ, z1);
        return;
    }
    minX = view.x0;
    maxX = x1;
    minZ = view.z0;
    maxZ = z1;
}

void RegionCache::EvictOutOfArea() {
    if (cameraArea) UpdateEntryArea(cameraArea());
    if (mode == kModeKeep || mode == kModeWiden) return;
    KeyList outside;
    try {
        // Last to first: the keys are then erased from the largest down.
        for (EntryMap::Iterator it = entries.end(); it != entries.begin();) {
            --it;
            const RegionEntryKey& key = it->key;
            if (key.x < minX || key.x > maxX || key.z < minZ || key.z > maxZ) {
                if (it->value.position) it->value.position->Reset();
                outside.PushBack(key);
            }
        }
    } catch (...) {
        // What was collected still goes, so no entry keeps an emptied record.
        EraseEntryKeys(std::move(outside));
        throw;
    }
    EraseEntryKeys(std::move(outside));
}

void RegionCache::EraseEntryKeys(KeyList&& keys) {
    // Taken over here, so its storage goes when the erasing is done.
    const KeyList list(std::move(keys));
    for (const RegionEntryKey& key : list) {
        EntryMap::Iterator first = entries.LowerBound(key);
        EntryMap::Iterator last = entries.UpperBound(key);
        if (first == entries.begin() && last == entries.end()) {
            entries.Clear();
            continue;
        }
        while (first != last) first = entries.Erase(first);
    }
}

}  // namespace kel
