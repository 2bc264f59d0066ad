// The script manager: the 32 states that runs execute in, the queues of work
// that must wait (suspended runs, events, trigger runs, groups whose load hooks
// wait for their group), and the per-tick step that ages the cache, resumes
// suspended runs and drains the queues in the order the work was asked for.
// Its constructor fills the opcode table. A run waits behind the queues, and
// the server packet step waits while HoldsWork() answers true.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "cache/load_status.h"
#include "core/memory/shared_ref.h"
#include "platform/client_state_listener.h"
#include "script/script_event.h"
#include "script/script_opcode_table.h"
#include "script/script_state.h"
#include "script/trigger_key.h"

namespace kel {

class ScriptClient;
class ScriptDefinition;

// What the interface system tells the manager of a group's load hooks.
class ScriptHookSource {
public:
    virtual ~ScriptHookSource() = default;
    // Ready with one event per component of group `id` that has a load hook;
    // not yet while the group loads; failed when it cannot be had.
    virtual LoadStatus GroupLoadHooks(int32_t id, std::vector<ScriptEvent>& hooks) = 0;
};

// Main thread only: states, queues and the manager have no lock.
class ScriptManager final : public ClientStateListener {
public:
    static constexpr int32_t kStateCount = 32;
    static constexpr uint32_t kRunLimit = 500000;
    static constexpr uint32_t kLoadHookLimit = 5000000;
    // A run suspended for longer than this many ticks is ended with an error
    // report, so that a reply that never comes does not hold every queue.
    static constexpr uint32_t kSuspendTicks = 3000;
    // A group whose load hooks wait this long is named in the log; one that
    // waits kGroupDropTicks is given up with a second line.
    static constexpr uint32_t kGroupWarnTicks = 500;
    static constexpr uint32_t kGroupDropTicks = 3000;
    // The work every run between one tick and the next may do together, in
    // instructions: nested runs, resumed ones and the runs of queued work
    // all draw on it, so runs that start runs cannot multiply past it. Four
    // load hooks at their own limit fit; at the interpreter's speed it stalls
    // a frame for a fraction of a second at most. Starting a run costs
    // kRunStartWork of it, as a run that does nothing but start others would
    // otherwise spend only its few instructions on each.
    static constexpr uint32_t kTickWork = 20000000;
    static constexpr uint32_t kRunStartWork = 200;

    // Fills the opcode table with the engine's families and `extra`.
    explicit ScriptManager(ScriptClient& client, std::span<const ScriptFamilyInstaller> extra = {});
    ~ScriptManager() override;
    ScriptManager(const ScriptManager&) = delete;
    ScriptManager& operator=(const ScriptManager&) = delete;

    void OnStateChanged(int32_t, int32_t) override {}

    // The first free state, bound to `definition`; null (with a log line)
    // when all 32 are taken or there is no definition.
    ScriptState* AcquireState(const SharedRef<ScriptDefinition>& definition);
    // Prepares `state` for `definition` (storages of this run bound) and runs it.
    // A null state is refused with a log line.
    void RunState(const SharedRef<ScriptDefinition>& definition, uint32_t limit, ScriptState* state);
    // Runs the event's script now, or queues a copy behind waiting work.
    void DispatchEvent(const ScriptEvent& event, uint32_t limit);
    void RunTriggerScript(const TriggerKey& key, int32_t subject, int32_t category);
    // Subject in int local 0; with the key's hasArgs, first and second in 1 and 2.
    void RunTriggerScriptWithArgs(const TriggerKey& key, int32_t subject, int32_t category, int32_t first,
                                  int32_t second);
    // The trigger's script with up to four ints in its first int locals, at
    // once or queued behind waiting runs like the others.
    void RunTriggerScriptWithLocals(const TriggerKey& key, int32_t subject, int32_t category,
                                    std::span<const int32_t> locals);
    // Dispatches each load-hook event with the load hooks' limit.
    void RunComponentHook36(std::span<const ScriptEvent> hooks);
    // Runs the load hooks of group `id`, or remembers it until it has loaded.
    void RunQueuedComponentHook(int32_t id);
    // The per-tick step.
    void Tick();

    // True while any queue holds work: the server packet step waits then.
    bool HoldsWork() const;

    ScriptClient& Client() { return client_; }
    void SetHookSource(ScriptHookSource* source) { hookSource_ = source; }
    // The slot that holds `state` becomes free.
    void ReleaseState(ScriptState& state);
    // Queues a state whose run just suspended; the interpreter calls it.
    void AddSuspended(ScriptState& state, uint32_t limit);

    int32_t FreeStateCount() const;
    ScriptState& StateAt(int32_t slot) { return *states_[static_cast<size_t>(slot)]; }
    bool InUse(int32_t slot) const { return inUse_[static_cast<size_t>(slot)] != 0; }
    size_t SuspendedCount() const { return suspended_.size(); }
    size_t EventQueueSize() const { return eventQueue_.size(); }
    size_t TriggerQueueSize() const { return triggerQueue_.size() + argTriggerQueue_.size(); }
    size_t PendingGroupCount() const { return pendingGroupHooks_.size(); }
    uint32_t TickCount() const { return tick_; }

    // Per-run bookkeeping the interpreter keeps here.
    uint32_t instructionCount = 0;
    const ScriptOpcodeEntry* currentOpcode = nullptr;

    // Instructions the runs of this tick may still complete; the bound holds
    // from the first tick on (before it the client is still starting).
    uint32_t TickWorkLeft() const { return tickWorkLeft_; }
    // The interpreter's accounts of the tick's work. A run starting inside
    // another charges what the outer one did up to `outerCount` (its count
    // now) and its own start.
    void BeginRunWork(uint32_t outerCount);
    // A run ends (or suspends) at `count`: what it did beyond what was
    // charged for it is charged, and the outer run's count at its start is
    // the charged mark of the outer run again.
    void EndRunWork(uint32_t count);

private:
    struct Suspended {
        ScriptState* state;
        uint32_t limit;
        // The tick it first suspended on.
        uint32_t since;
    };
    struct QueuedEvent {
        ScriptEvent event;
        uint32_t limit;
    };
    struct QueuedTrigger {
        const TriggerKey* key;
        int32_t subject;
        int32_t category;
        int32_t first;
        int32_t second;
        // Ticks it was tried and found its script archive's index still loading.
        uint32_t waited;
        // A run with locals of its own (RunTriggerScriptWithLocals): their count, -1 none.
        int32_t localCount = -1;
        std::array<int32_t, 4> locals{};
    };
    struct PendingGroup {
        int32_t id;
        // Ticks its group was asked for and still loading.
        uint32_t waited;
    };

    int32_t SlotOf(const ScriptState& state) const;
    void StartTrigger(const SharedRef<ScriptDefinition>& script, const TriggerKey& key, int32_t subject,
                      int32_t first, int32_t second, bool withArgs);
    // Ends a run that waited too long on its suspension, with a report.
    void EndOverdue(ScriptState& state);
    // The wait count a request queued again carries; 0 for a new one.
    uint32_t Carried() const;
    // Logs a long wait once; true (with a second line) when it is given up.
    bool Overdue(uint32_t waited, const char* what, int32_t id) const;

    void ChargeWork(uint32_t instructions);

    ScriptClient& client_;
    ScriptHookSource* hookSource_ = nullptr;
    // The tick's work: unbounded until the first tick. chargedCount_ is the
    // count of the innermost run in progress already charged; runDepth_ the
    // number of runs in progress.
    bool workBounded_ = false;
    uint32_t tickWorkLeft_ = UINT32_MAX;
    uint32_t chargedCount_ = 0;
    uint32_t runDepth_ = 0;
    // The charged marks of the runs in progress, outermost first.
    std::array<uint32_t, kStateCount + 1> outerMarks_{};
    // The tick on which a start was last refused for want of a state.
    bool fullLogged_ = false;
    uint32_t fullLoggedTick_ = 0;
    std::array<uint8_t, kStateCount> inUse_{};
    std::array<std::unique_ptr<ClientScriptState>, kStateCount> states_;
    uint32_t tick_ = 0;
    // Each queue has a twin the tick swaps in, so that a drain works on a
    // snapshot and requests made meanwhile wait for the next tick.
    std::vector<Suspended> suspended_, suspendedTwin_;
    std::vector<PendingGroup> pendingGroupHooks_, pendingGroupHooksTwin_;
    std::vector<QueuedEvent> eventQueue_, eventQueueTwin_;
    std::vector<QueuedTrigger> triggerQueue_, triggerQueueTwin_;
    std::vector<QueuedTrigger> argTriggerQueue_, argTriggerQueueTwin_;
    uint32_t carriedWait_ = 0;
};

}  // namespace kel
