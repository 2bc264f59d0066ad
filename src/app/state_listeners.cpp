// Small client-state listeners.
#include "app/state_listeners.h"

namespace kel {

void StateValueDefaults::OnStateChanged(int32_t, int32_t newState) {
    if (newState == client_state::kLoginSecondConnection)
        values = {0, 0, 10, -3, -2, -2, -2, -2};
    else if (newState == client_state::kLoginScreen)
        values[2] = 0;
}

void AudioNameList::OnStateChanged(int32_t, int32_t) {
    names.clear();
}

void InterfaceEventStore::OnStateChanged(int32_t oldState, int32_t newState) {
    if (oldState == client_state::kLinkLost || newState == client_state::kLinkLost) return;
    pendingEvents.clear();
    eventCounts.clear();
    handlers.clear();
}

void PacketStateHolder::OnStateChanged(int32_t, int32_t) {
    sentCount = 0;
    receivedCount = 0;
}

void SharedPairHolder::OnStateChanged(int32_t, int32_t) {
    value = 0;
    first.reset();
    second.reset();
    bytes.clear();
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
    for (auto& [position, entry] : entries) entry = Entry{};
    entries.clear();
}

}  // namespace kel
