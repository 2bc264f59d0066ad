// The player's own state as the game server keeps it in step: stats, the
// variables the game login sends, the optional player-state variables and
// the calls queued until the server acknowledges them. It outlives client
// state changes: only a game login's reply 2 empties its variables and calls.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "defs/types/var_store.h"
#include "net/item_containers.h"
#include "net/protocol/var_entries.h"
#include "platform/client_state_listener.h"

namespace kel {

// A call the server runs once it has acknowledged every queued call: the
// function and the argument block it is handed.
struct QueuedCall {
    static constexpr size_t kArgumentBytes = 72;
    using Function = void (*)(const std::array<uint8_t, kArgumentBytes>& arguments);

    Function call = nullptr;
    std::array<uint8_t, kArgumentBytes> arguments{};
};
static_assert(sizeof(QueuedCall) == 80, "a queued call is an 80-byte record");

// Main thread only, like the client state it listens to.
class LocalPlayerState final : public ClientStateListener {
public:
    LocalPlayerState() = default;
    LocalPlayerState(const LocalPlayerState&) = delete;
    LocalPlayerState& operator=(const LocalPlayerState&) = delete;

    // Every state change resets the stats; the variables and calls stay.
    void OnStateChanged(int32_t oldState, int32_t newState) override;

    // Reply 2 of a game login: the variable chunks that follow fill an empty store.
    void ClearVariables();
    // The queued calls go without being run, and nothing is acknowledged.
    void ClearQueuedCalls();
    void QueueCall(const QueuedCall& call) { queuedCalls.push_back(call); }
    // Runs every queued call in order once the server acknowledged at least
    // as many as wait, then empties the list; answers whether they ran.
    bool RunQueuedCalls();

    bool HasStateVariables() const { return stateVariables != nullptr; }
    // The player-state variables, made empty when there are none.
    VarStore& StateVariables();
    // A new empty set replaces the old one.
    void ResetStateVariables() { stateVariables = std::make_unique<VarStore>(); }
    void RemoveStateVariables() { stateVariables.reset(); }

    // One entry per stat of the definitions' table, each at experience 0;
    // the stat packets find nothing to update before this.
    void SizeStats(const std::vector<StatInfo>& table);

    // The player's own stats, one entry per stat once the stat table is
    // built, and the two values the server keeps beside them.
    std::vector<StatEntry> stats;
    int16_t statValueA = 0;
    uint8_t statValueB = 0;
    // The player's variables (domain 0) as the game login sent them.
    VarStore variables;
    // Player-state variables (domain 4), absent until the server makes them.
    std::unique_ptr<VarStore> stateVariables;
    std::vector<QueuedCall> queuedCalls;
    uint32_t acknowledgements = 0;
    // The item containers the server described; every state change empties them.
    ItemContainerStore containers;
};

}  // namespace kel
