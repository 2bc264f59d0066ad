// The script manager: states, run start-up, the queues and the per-tick step.
#include "script/script_manager.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "core/diag/logger.h"
#include "script/script_cache.h"
#include "script/script_client.h"
#include "script/script_definition.h"
#include "script/script_interpreter.h"
#include "script/script_status.h"

namespace kel {

namespace {

// Sentinel for g_resumingSince, so that AddSuspended can tell a resumed run from a fresh one and
// use tick_ for the latter.
constexpr uint32_t kNotResuming = 0xFFFFFFFFu;
// Initial capacity only; the queues grow past it when more entries are pushed.
constexpr size_t kQueueRoom = 32;
// The string argument that stands for the event's op base text.
constexpr const char kOpBaseArgument[] = "event_opbase";

// The status is built on the first call and shared by later ones. It is not deleted here, so the
// pointer stays valid for the life of the process.
ScriptStatus* OverdueStatus() {
    static ScriptStatus* status = [] {
        auto* made = new ScriptStatus{ScriptStatus::kError, {}, {}};
        made->text.AssignCString(
            StringPrintf("suspended for more than %u ticks; ended so that other scripts go on",
                         ScriptManager::kSuspendTicks)
                .CStr());
        return made;
    }();
    return status;
}

// Swaps a placeholder in an event's int argument for the event's own value; a number that matches
// no placeholder comes back unchanged. Because a substituted value goes on through the later
// checks, reordering the lines can change results: a mouseX that happens to equal kMouseY ends up
// as mouseY.
int32_t ResolveMagic(int32_t value, const ScriptEvent& event) {
    // In table order, each check on the result of the one before.
    if (value == ScriptEvent::kMouseX) value = event.mouseX;
    if (value == ScriptEvent::kMouseY) value = event.mouseY;
    if (value == ScriptEvent::kComponentId) value = event.componentId;
    if (value == ScriptEvent::kOpIndex) value = event.opIndex;
    if (value == ScriptEvent::kComponentSubIndex) value = event.componentSubIndex;
    if (value == ScriptEvent::kTargetId) value = event.targetId;
    if (value == ScriptEvent::kTargetSubIndex) value = event.targetSubIndex;
    // The four placeholders are consecutive numbers, so kEventValue0 + 2 picks values[2].
    for (int32_t i = 0; i < 4; ++i)
        if (value == ScriptEvent::kEventValue0 + i) value = event.values[i];
    return value;
}

}  // namespace

// Set while Tick resumes a run: the tick that run first suspended on.
static uint32_t g_resumingSince = kNotResuming;

ScriptManager::ScriptManager(ScriptClient& client, std::span<const ScriptFamilyInstaller> extra) : client_(client) {
    // The state objects are created once and reused. SlotOf compares their addresses and the
    // suspended queue holds raw pointers to them, so a slot's object must not be replaced while
    // the manager lives.
    for (auto& state : states_) state = std::make_unique<ClientScriptState>();
    ScriptOpcodeTable::Fill(extra);
    // Both queues of a pair get the room, because Tick swaps them and either buffer may be the one
    // being filled.
    for (auto* queue : {&suspended_, &suspendedTwin_}) queue->reserve(kQueueRoom);
    for (auto* queue : {&pendingGroupHooks_, &pendingGroupHooksTwin_}) queue->reserve(kQueueRoom);
    for (auto* queue : {&eventQueue_, &eventQueueTwin_}) queue->reserve(kQueueRoom);
    for (auto* queue : {&triggerQueue_, &triggerQueueTwin_, &argTriggerQueue_, &argTriggerQueueTwin_})
        queue->reserve(kQueueRoom);
}

ScriptManager::~ScriptManager() = default;

// Finds a state by address, not by content. A state that is not from the pool gives -1, which
// ReleaseState takes as nothing to free.
int32_t ScriptManager::SlotOf(const ScriptState& state) const {
    for (int32_t i = 0; i < kStateCount; ++i)
        if (states_[static_cast<size_t>(i)].get() == &state) return i;
    return -1;
}

int32_t ScriptManager::FreeStateCount() const {
    int32_t free = 0;
    for (uint8_t used : inUse_) free += used == 0;
    return free;
}

// Hands out the lowest free slot, already marked in use and bound to the script, or null when
// there is no script or no slot. Callers fill the locals afterwards and pass the state to
// RunState; a caller that returned early instead would have to release the slot itself.
ScriptState* ScriptManager::AcquireState(const SharedRef<ScriptDefinition>& definition) {
    if (!definition) {
        Logger::Instance().Log("Script run refused: no script was given");
        return nullptr;
    }
    for (int32_t i = 0; i < kStateCount; ++i) {
        if (inUse_[static_cast<size_t>(i)] != 0) continue;
        inUse_[static_cast<size_t>(i)] = 1;
        ScriptState& state = *states_[static_cast<size_t>(i)];
        state.Bind(definition);
        state.componentAddress = 0;
        return &state;
    }
    // A refused start costs the tick as a started one does, and is named
    // once a tick: runs that start runs would otherwise flood the log.
    ChargeWork(kRunStartWork);
    // The flag is needed beside the tick number: before the first message, fullLoggedTick_ could
    // equal tick_ without anything having been logged.
    if (fullLoggedTick_ != tick_ || !fullLogged_) {
        Logger::Instance().Log("Script %u not run: all %d script states are in use", definition->scriptId,
                               kStateCount);
        fullLogged_ = true;
        fullLoggedTick_ = tick_;
    }
    return nullptr;
}

// The charge stops at zero: with 30 left, a charge of 50 leaves 0 instead of wrapping to a huge
// budget. Nothing is charged while workBounded_ is false.
void ScriptManager::ChargeWork(uint32_t instructions) {
    if (!workBounded_) return;
    tickWorkLeft_ -= instructions < tickWorkLeft_ ? instructions : tickWorkLeft_;
}

// Pairs with EndRunWork so that nested runs are charged once each. Say an outer run has
// chargedCount_ 1 and starts another at count 10: 9 is charged and 10 is saved as its mark. The
// inner run ends at 6 and is charged 5, chargedCount_ returns to 10, and the outer run ending at
// 15 is charged the last 5.
void ScriptManager::BeginRunWork(uint32_t outerCount) {
    if (runDepth_ > 0 && outerCount > chargedCount_) ChargeWork(outerCount - chargedCount_);
    // Each run in progress holds a state, so runs nest at most kStateCount deep.
    assert(runDepth_ < outerMarks_.size());
    // The modulo keeps the index in range in builds where the assert is compiled out. The
    // outermost run has no enclosing count, so its mark is 0.
    outerMarks_[runDepth_ % outerMarks_.size()] = runDepth_ > 0 ? outerCount : 0;
    ChargeWork(kRunStartWork);
    ++runDepth_;
    // A run's count starts at 1, before its first instruction.
    chargedCount_ = 1;
}

void ScriptManager::EndRunWork(uint32_t count) {
    if (count > chargedCount_) ChargeWork(count - chargedCount_);
    // The depth drops before the mark is read, since BeginRunWork stored the mark under the depth
    // it had before raising it.
    if (runDepth_ > 0) --runDepth_;
    chargedCount_ = outerMarks_[runDepth_ % outerMarks_.size()];
}

// Frees the slot only and does not clear the state; callers here call Reset first.
void ScriptManager::ReleaseState(ScriptState& state) {
    const int32_t slot = SlotOf(state);
    if (slot >= 0) inUse_[static_cast<size_t>(slot)] = 0;
}

// A run resumed by Tick keeps the tick of its first suspension, so repeated suspensions add up.
// Suspended at tick 100, resumed at 101 and suspended again, it still counts from 100. The state
// must stay in use while it is queued, because the entry only points to it.
void ScriptManager::AddSuspended(ScriptState& state, uint32_t limit) {
    const uint32_t since = g_resumingSince != kNotResuming ? g_resumingSince : tick_;
    suspended_.push_back({&state, limit, since});
}

// Takes over a state whose arguments are already in its locals, binds the variable storage the
// script can reach, then runs it. With no script, the state is reset and its slot freed here, so
// callers need no clean-up of their own.
void ScriptManager::RunState(const SharedRef<ScriptDefinition>& definition, uint32_t limit, ScriptState* state) {
    if (state == nullptr) {
        Logger::Instance().Log("Script %u not run: no script state was given",
                               definition ? definition->scriptId : 0xFFFFFFFFu);
        return;
    }
    if (!definition) {
        Logger::Instance().Log("Script run refused: no script was given");
        state->Reset();
        ReleaseState(*state);
        return;
    }
    // Bind keeps locals already filled with arguments when the script is the same.
    const int64_t address = state->componentAddress;
    state->Bind(definition);
    state->componentAddress = address;
    state->primaryStorage.ReleaseChains();
    // A null storage adds no entry for its domain, and a failed insert is skipped.
    auto bind = [](VarStorageMap& map, uint32_t domain, VarStore* storage) {
        if (storage == nullptr) return;
        if (auto* node = map.FindOrInsert(domain).node) node->value = storage;
    };
    // These domains come from the client; 7 and 1 are bound below from objects the state itself
    // refers to, when it has them.
    for (uint32_t domain : {0u, 2u, 6u, 9u}) bind(state->primaryStorage, domain, client_.VariableStorage(domain));
    if (auto* clientState = dynamic_cast<ClientScriptState*>(state)) {
        if (ScriptBoundObject* channel = clientState->Domain7Object().Get())
            bind(state->primaryStorage, 7, channel->Storage());
        if (ScriptBoundObject* subject = clientState->SubjectEntity().Get()) {
            // Kind 1 fills domain 1 of the primary map. Kind 2 goes into the secondary map under
            // domain 0, which leaves the client's own domain 0 in place in the primary one.
            if (subject->EntityKind() == 1) bind(state->primaryStorage, 1, subject->Storage());
            // Operand 1 then reads that actor's player variables instead of the client's.
            if (subject->EntityKind() == 2) bind(state->secondaryStorage, 0, subject->Storage());
        }
    }
    ScriptInterpreter::Run(*this, *state, limit);
}

// An event is run now, queued for a later tick or dropped. The status starts as kFailed, so having
// no cache drops the event just as a failed load does.
void ScriptManager::DispatchEvent(const ScriptEvent& event, uint32_t limit) {
    if (event.scriptId == -2) return;
    LoadStatus status = LoadStatus::kFailed;
    SharedRef<ScriptDefinition> script =
        client_.Cache() ? client_.Cache()->Get(static_cast<uint32_t>(event.scriptId), &status) : nullptr;
    if (status == LoadStatus::kFailed) return;
    // Events keep their order, so a ready event also waits while a run is suspended or another
    // event is queued. If A is still loading and B is ready, B is queued behind A.
    if (status == LoadStatus::kNotYet || !suspended_.empty() || !eventQueue_.empty()) {
        eventQueue_.push_back({event, limit});
        return;
    }
    ScriptState* state = AcquireState(script);
    if (state == nullptr) return;
    // Set after AcquireState, which zeroes the address.
    state->componentAddress = event.componentAddress;
    // The hook's commands act on the component that raised it.
    state->activePrimary.component = event.component;
    // Each type has its own counter, so arguments 5, "a", 7 fill int local 0, value local 0 and
    // int local 1. The counter moves on even when the local does not exist.
    int32_t ints = 0, values = 0, longs = 0;
    for (const AnyValue& argument : event.arguments) {
        // Arguments past the script's locals have nowhere to go and are left out.
        if (IsScriptInt(argument)) {
            if (int32_t* local = state->IntLocal(ints++)) *local = ResolveMagic(argument.AsInt(), event);
        } else if (IsScriptString(argument)) {
            ScriptValue* local = state->ValueLocal(values++);
            if (local == nullptr) continue;
            if (argument.AsString().EqualsCString(kOpBaseArgument))
                *local = ScriptStringValue(event.opBase.CStr(), event.opBase.CStr() + event.opBase.Length());
            else
                *local = argument;
        } else if (IsScriptLong(argument)) {
            if (int64_t* local = state->LongLocal(longs++)) *local = argument.AsLong();
        }
    }
    state->eventDepth = event.eventDepth;
    RunState(script, limit, state);
    // The run may have given its slot back by now, but the pool still owns the object, so the
    // pointer is valid.
    state->eventDepth = 0;
}

// With arguments, int local 0 takes the subject, and locals 1 and 2 are filled only when the key
// has arguments. Subject 40 with 3 and 9 gives 40, 3, 9, or just 40 without hasArgs. Locals the
// script lacks are skipped.
void ScriptManager::StartTrigger(const SharedRef<ScriptDefinition>& script, const TriggerKey& key,
                                 int32_t subject, int32_t first, int32_t second, bool withArgs) {
    ScriptState* state = AcquireState(script);
    if (state == nullptr) return;
    state->componentAddress = 0;
    if (withArgs) {
        if (int32_t* local = state->IntLocal(0)) *local = subject;
        if (key.hasArgs) {
            if (int32_t* local = state->IntLocal(1)) *local = first;
            if (int32_t* local = state->IntLocal(2)) *local = second;
        }
    }
    RunState(script, kRunLimit, state);
}

// Unlike events, triggers are held back only by a suspended run, not by triggers queued earlier. A
// ready trigger can therefore run before an older one whose script is still loading.
void ScriptManager::RunTriggerScript(const TriggerKey& key, int32_t subject, int32_t category) {
    LoadStatus status = LoadStatus::kFailed;
    SharedRef<ScriptDefinition> script =
        client_.Cache() ? client_.Cache()->FindTriggerScript(&status, key, subject, category) : nullptr;
    if (status == LoadStatus::kFailed) return;
    if (status == LoadStatus::kNotYet || !suspended_.empty()) {
        // The entry keeps the address of the key, not a copy, so the key must outlive its time in
        // the queue.
        triggerQueue_.push_back({&key, subject, category, 0, 0, Carried()});
        return;
    }
    StartTrigger(script, key, subject, 0, 0, false);
}

// Follows the same rules as RunTriggerScript but waits in argTriggerQueue_, which Tick drains
// after triggerQueue_.
void ScriptManager::RunTriggerScriptWithArgs(const TriggerKey& key, int32_t subject, int32_t category,
                                             int32_t first, int32_t second) {
    LoadStatus status = LoadStatus::kFailed;
    SharedRef<ScriptDefinition> script =
        client_.Cache() ? client_.Cache()->FindTriggerScript(&status, key, subject, category) : nullptr;
    if (status == LoadStatus::kFailed) return;
    if (status == LoadStatus::kNotYet || !suspended_.empty()) {
        argTriggerQueue_.push_back({&key, subject, category, first, second, Carried()});
        return;
    }
    StartTrigger(script, key, subject, first, second, true);
}

void ScriptManager::RunTriggerScriptWithLocals(const TriggerKey& key, int32_t subject, int32_t category,
                                               std::span<const int32_t> locals) {
    // The locals are copied first, because a queued entry may run ticks later, when the caller's
    // span is gone. Locals beyond the entry's fixed array are dropped. A localCount of 0 or more
    // is also what makes Tick send the entry back to this method, even when the span was empty.
    QueuedTrigger queued{&key, subject, category, 0, 0, Carried()};
    queued.localCount = static_cast<int32_t>(std::min<size_t>(locals.size(), queued.locals.size()));
    std::copy_n(locals.begin(), queued.localCount, queued.locals.begin());
    LoadStatus status = LoadStatus::kFailed;
    SharedRef<ScriptDefinition> script =
        client_.Cache() ? client_.Cache()->FindTriggerScript(&status, key, subject, category) : nullptr;
    if (status == LoadStatus::kFailed) return;
    if (status == LoadStatus::kNotYet || !suspended_.empty()) {
        argTriggerQueue_.push_back(queued);
        return;
    }
    ScriptState* state = AcquireState(script);
    if (state == nullptr) return;
    state->componentAddress = 0;
    for (int32_t i = 0; i < queued.localCount; ++i)
        if (int32_t* local = state->IntLocal(i)) *local = queued.locals[static_cast<size_t>(i)];
    RunState(script, kRunLimit, state);
}

void ScriptManager::RunComponentHook36(std::span<const ScriptEvent> hooks) {
    for (const ScriptEvent& hook : hooks) DispatchEvent(hook, kLoadHookLimit);
}

// Asks for the group's hooks and dispatches them when they are ready. A group still loading queues
// again with its wait so far; a failed one is dropped without a message.
void ScriptManager::RunQueuedComponentHook(int32_t id) {
    if (hookSource_ == nullptr) return;
    std::vector<ScriptEvent> hooks;
    const LoadStatus status = hookSource_->GroupLoadHooks(id, hooks);
    if (status == LoadStatus::kReady) {
        RunComponentHook36(hooks);
    } else if (status == LoadStatus::kNotYet) {
        pendingGroupHooks_.push_back({id, Carried()});
    }
}

// The wait to store in a new queue entry. Tick sets it to the old wait plus one around each retry,
// so the methods that queue again need no extra parameter; otherwise it is 0.
uint32_t ScriptManager::Carried() const { return carriedWait_; }

// Returns true when the entry must be dropped. The wait grows by one per retry, so the equality
// test logs the warning once for an entry, not on every tick after it.
bool ScriptManager::Overdue(uint32_t waited, const char* what, int32_t id) const {
    if (waited == kGroupWarnTicks)
        Logger::Instance().Log("%s %d has waited %u ticks and is still not loaded", what, id, waited);
    if (waited < kGroupDropTicks) return false;
    Logger::Instance().Log("%s %d given up after %u ticks: it never loaded, so its scripts do not run", what, id,
                           waited);
    return true;
}

void ScriptManager::EndOverdue(ScriptState& state) {
    // The instruction that suspended is the next one.
    const int32_t next = state.pc + 1;
    if (next >= 0 && next < state.InstructionCount()) currentOpcode = &ScriptOpcodeTable::At(state.OpcodeAt(next));
    // The report comes before Reset, since it reads the call stack from the state.
    ReportScriptError(*this, state, *OverdueStatus(), "S", nullptr);
    state.Reset();
    ReleaseState(state);
}

// The twin queues are not counted: once Tick is done, anything left in them has been handled, as
// with eventQueueTwin_, which keeps its old entries until the next tick.
bool ScriptManager::HoldsWork() const {
    return !suspended_.empty() || !pendingGroupHooks_.empty() || !eventQueue_.empty() || !triggerQueue_.empty() ||
           !argTriggerQueue_.empty();
}

// While a suspended run remains, the tick ends after step 1. The groups, events and triggers are
// then not tried, and their wait counts do not grow.
void ScriptManager::Tick() {
    if (ScriptCache* cache = client_.Cache()) cache->Age();
    ++tick_;
    // A new tick's work; a tick asked for from inside a run keeps the old one.
    if (runDepth_ == 0) {
        workBounded_ = true;
        tickWorkLeft_ = kTickWork;
    }

    // 1. Suspended runs, oldest first; one that suspends again holds back the rest.
    suspendedTwin_.clear();
    std::swap(suspended_, suspendedTwin_);
    for (size_t i = 0; i < suspendedTwin_.size(); ++i) {
        const Suspended entry = suspendedTwin_[i];
        // The test is strict: a run suspended at tick 100 is still resumed at 100 + kSuspendTicks
        // and is ended one tick later.
        if (tick_ - entry.since > kSuspendTicks) {
            EndOverdue(*entry.state);
        } else {
            g_resumingSince = entry.since;
            ScriptInterpreter::Run(*this, *entry.state, entry.limit);
            g_resumingSince = kNotResuming;
        }
        // With A, B and C queued, if A finishes and B suspends again, suspended_ holds B. C is
        // added behind it, which keeps the order for the next tick.
        if (!suspended_.empty()) {
            suspended_.insert(suspended_.end(), suspendedTwin_.begin() + static_cast<ptrdiff_t>(i) + 1,
                              suspendedTwin_.end());
            suspendedTwin_.clear();
            return;
        }
    }
    suspendedTwin_.clear();

    // 2. Groups whose load hooks wait; those still loading queue again.
    pendingGroupHooksTwin_.clear();
    // Retries push into the live queue while the loop walks the twin. Without the swap, a push
    // could reallocate the vector being iterated, and an entry could be retried repeatedly in one
    // tick. The later steps swap for the same reason.
    std::swap(pendingGroupHooks_, pendingGroupHooksTwin_);
    for (const PendingGroup& group : pendingGroupHooksTwin_) {
        if (Overdue(group.waited, "Interface group", group.id)) continue;
        carriedWait_ = group.waited + 1;
        RunQueuedComponentHook(group.id);
        carriedWait_ = 0;
    }
    pendingGroupHooksTwin_.clear();

    // 3. Events, in order: one that cannot run queues again and the rest follow it.
    std::swap(eventQueue_, eventQueueTwin_);
    eventQueue_.clear();
    // Events carry no wait count and are not given up through Overdue, unlike groups and triggers.
    for (const QueuedEvent& queued : eventQueueTwin_) DispatchEvent(queued.event, queued.limit);

    // 4, 5. Trigger runs, then trigger runs with arguments.
    triggerQueueTwin_.clear();
    std::swap(triggerQueue_, triggerQueueTwin_);
    for (const QueuedTrigger& trigger : triggerQueueTwin_) {
        if (Overdue(trigger.waited, "Script trigger", static_cast<int32_t>(trigger.key->id))) continue;
        carriedWait_ = trigger.waited + 1;
        RunTriggerScript(*trigger.key, trigger.subject, trigger.category);
        carriedWait_ = 0;
    }
    triggerQueueTwin_.clear();
    argTriggerQueueTwin_.clear();
    std::swap(argTriggerQueue_, argTriggerQueueTwin_);
    for (const QueuedTrigger& trigger : argTriggerQueueTwin_) {
        if (Overdue(trigger.waited, "Script trigger", static_cast<int32_t>(trigger.key->id))) continue;
        carriedWait_ = trigger.waited + 1;
        // Entries made from a list of locals go back with that list; the others go back with their
        // two separate arguments.
        if (trigger.localCount >= 0)
            RunTriggerScriptWithLocals(*trigger.key, trigger.subject, trigger.category,
                                       std::span<const int32_t>(trigger.locals.data(),
                                                                static_cast<size_t>(trigger.localCount)));
        else
            RunTriggerScriptWithArgs(*trigger.key, trigger.subject, trigger.category, trigger.first,
                                     trigger.second);
        carriedWait_ = 0;
    }
    argTriggerQueueTwin_.clear();
}

}  // namespace kel
