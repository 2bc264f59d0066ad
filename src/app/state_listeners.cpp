// Small client-state listeners.
#include "app/state_listeners.h"


#include "app/myr_app.h"

namespace kel {

// Clears or resets what small objects hold when the client state changes. Some act on every call,
// others only for certain old or new states. Those that ignore both arguments also clear when old
// and new are the same state.
void AudioNameList::OnStateChanged(int32_t, int32_t) {
    names.clear();
}

void AudioNameList::DropExpired(uint32_t tick) {
    names.remove_if([tick](const Entry& e) { return e.expiryTick < tick; });
}

void InterfaceEventStore::OnStateChanged(int32_t oldState, int32_t newState) {
    // Neither entering nor leaving kLinkLost clears anything, so pending events and handlers
    // survive a lost link that comes back.
    if (oldState == client_state::kLinkLost || newState == client_state::kLinkLost) return;
    pendingEvents.clear();
    eventCounts.ClearAndFree();
    handlers.clear();
}

void PacketStateHolder::OnStateChanged(int32_t, int32_t) {
    sentCount = 0;
    receivedCount = 0;
}

void TransientEntitySlots::OnStateChanged(int32_t, int32_t) {
    for (std::unique_ptr<TilePath>& path : slots) path.reset();
    shown_.Clear();
}

void PooledEntryList::OnStateChanged(int32_t, int32_t) {
    // Resources are released while the entities still exist; empty entries are skipped.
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
    // Row 0 gives 1, row 3 gives 2, and any other row, such as 1, gives 0.
    gameKind = gameRow == 0 ? 1 : gameRow == 3 ? 2 : 0;
}

void TextRecordLists::OnStateChanged(int32_t oldState, int32_t) {
    // Tests the state being left, so the lists last through the login screen and go on the way
    // out.
    if (oldState != client_state::kLoginScreen) return;
    fours.clear();
    threes.clear();
}

}  // namespace kel
