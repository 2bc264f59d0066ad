// The player state's resets and its queued calls.
#include "net/local_player_state.h"

namespace kel {

void LocalPlayerState::OnStateChanged(int32_t, int32_t) {
    // A stat without a received value stands at what experience 0 gives.
    for (StatEntry& stat : stats) {
        stat.SetExperience(0);
        stat.currentLevel = stat.level;
    }
    containers.Clear();
}

void LocalPlayerState::SizeStats(const std::vector<StatInfo>& table) {
    stats.assign(table.size(), StatEntry{});
    for (size_t i = 0; i < table.size(); ++i) {
        stats[i].definition = &table[i];
        stats[i].SetExperience(0);
        stats[i].currentLevel = stats[i].level;
    }
}

void LocalPlayerState::ClearVariables() {
    variables.Clear();
}

void LocalPlayerState::ClearQueuedCalls() {
    queuedCalls.clear();
    acknowledgements = 0;
}

bool LocalPlayerState::RunQueuedCalls() {
    if (queuedCalls.empty() || acknowledgements < queuedCalls.size()) return false;
    // By index: a call that queues another must not leave a dangling reference.
    for (size_t i = 0; i < queuedCalls.size(); ++i) {
        const QueuedCall queued = queuedCalls[i];
        if (queued.call) queued.call(queued.arguments);
    }
    ClearQueuedCalls();
    return true;
}

VarStore& LocalPlayerState::StateVariables() {
    if (!stateVariables) ResetStateVariables();
    return *stateVariables;
}

}  // namespace kel
