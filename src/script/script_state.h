// The execution context of one script run: the script and its program counter,
// the three typed operand stacks, typed locals, the five int arrays, the call
// frames and the client objects the run is bound to. The manager builds its 32
// states once and hands them out per run; nothing here allocates per run
// except the locals, which keep their capacity between runs.
//
// Every stack, local, array and frame access a handler makes goes through the
// checked helpers below: a false or null answer means the script is broken,
// and the handler returns ScriptErrorStatus(). Nothing reads past the state.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/containers/hash_table.h"
#include "core/containers/pooled_hash_map.h"
#include "core/memory/shared_ref.h"
#include "script/script_definition.h"
#include "script/script_value.h"

namespace kel {

class Definition;
class InterfaceComponent;
struct InterfaceGroup;
class VarStore;

// One operand stack of 1,000 entries and its depth.
template <typename T>
class ScriptStack {
public:
    static constexpr uint32_t kCapacity = 1000;

    uint32_t Depth() const { return depth_; }
    bool Empty() const { return depth_ == 0; }
    bool Full() const { return depth_ >= kCapacity; }
    // Forgets every entry; the stale ones stay unseen below the depth.
    void Clear() { depth_ = 0; }

    bool Push(const T& value) {
        if (depth_ >= kCapacity) [[unlikely]]
            return false;
        entries_[depth_++] = value;
        return true;
    }
    bool Push(T&& value) {
        if (depth_ >= kCapacity) [[unlikely]]
            return false;
        entries_[depth_++] = std::move(value);
        return true;
    }
    bool Pop(T& out) {
        if (depth_ == 0) [[unlikely]]
            return false;
        out = std::move(entries_[--depth_]);
        return true;
    }
    // Pops two: `a` was pushed first, `b` last.
    bool Pop2(T& a, T& b) {
        if (depth_ < 2) [[unlikely]]
            return false;
        b = std::move(entries_[--depth_]);
        a = std::move(entries_[--depth_]);
        return true;
    }
    // Lowers the depth by n; false (and nothing dropped) when fewer are held.
    bool Drop(uint32_t n) {
        if (n > depth_) [[unlikely]]
            return false;
        depth_ -= n;
        return true;
    }
    // The top entry, or null when empty.
    T* Top() { return depth_ != 0 ? &entries_[depth_ - 1] : nullptr; }
    // Entry i counted from the bottom; only below Depth(), or just dropped.
    T& At(uint32_t i) { return entries_[i]; }
    const T& At(uint32_t i) const { return entries_[i]; }
    // The interpreter's loop keeps the depth in a register between handlers.
    T* Data() { return entries_; }
    void SetDepth(uint32_t depth) { depth_ = depth; }

private:
    T entries_[kCapacity] = {};
    uint32_t depth_ = 0;
};

// A call frame: the caller's script, where it goes on, and its locals.
struct ScriptFrame {
    SharedRef<ScriptDefinition> definition;
    // -1 while the frame is not in use.
    int32_t returnPc = -1;
    std::vector<int32_t> intLocals;
    std::vector<ScriptValue> valueLocals;
    std::vector<int64_t> longLocals;
};

// One of the five script-local int arrays; nothing resets them between runs.
struct ScriptIntArray {
    static constexpr int32_t kMaxSize = 5000;
    int32_t size = 0;
    std::vector<int32_t> storage;
};

// The component a run acts on, with its interface group.
struct ActiveComponent {
    SharedRef<InterfaceComponent> component;
    SharedRef<InterfaceGroup> group;
    void Reset() {
        component.Reset();
        group.Reset();
    }
};

// An object a run is bound to (an actor, a chat channel's settings): what the
// variable instructions reach of it.
class ScriptBoundObject {
public:
    virtual ~ScriptBoundObject() = default;
    // 1 or 2 for the actors a run can be about; 0 for anything else.
    virtual int32_t EntityKind() const { return 0; }
    // The variable storage the object holds; null when none.
    virtual VarStore* Storage() { return nullptr; }
};

// The chat phrase a run composes before it sends it: the one object the
// run's commands make in the state. It lives until the next start replaces it
// or the run ends, so a later run never sends a phrase an earlier one began.
struct PendingChatPhrase {
    uint32_t phraseId = 0;
    SharedRef<Definition> definition;
    std::vector<int32_t> values;
};

// Variable domain id -> the storage object serving it in this run. Its nodes
// come from an arena of 263 inside the state, so binding a run's storages
// allocates nothing; it starts with 11 buckets.
inline constexpr uint32_t kVarStorageBuckets = 11;
using VarStorageMap = GrowableHashMap<uint32_t, VarStore*, 263, kVarStorageBuckets>;

// Main thread only.
class ScriptState {
public:
    static constexpr uint32_t kMaxFrames = 50;
    static constexpr int32_t kIntArrayCount = 5;

    ScriptState() = default;
    ScriptState(const ScriptState&) = delete;
    ScriptState& operator=(const ScriptState&) = delete;
    virtual ~ScriptState() = default;

    // Drops what the run held (script, components, storages, the pending
    // chat phrase); stacks, locals and arrays stay as they are.
    virtual void Reset();

    // Makes `script` the running one at its start; stacks, frames and pc
    // start over and the locals are sized to its counts.
    void Bind(const SharedRef<ScriptDefinition>& script);
    // Resizes the three local arrays to the running script's counts.
    void SizeLocals();
    void SizeLocals(const ScriptDefinition* script);

    const ScriptDefinition* Script() const { return definition.Get(); }
    int32_t InstructionCount() const { return instructionCount_; }
    // The operand of the instruction at pc.
    int32_t Operand() const { return operands_[pc]; }
    uint16_t OpcodeAt(int32_t index) const { return opcodes_[index]; }

    // Checked locals: null when the index lies outside the running script's frame.
    int32_t* IntLocal(int32_t index) {
        return static_cast<uint32_t>(index) < intLocals.size() ? &intLocals[static_cast<size_t>(index)] : nullptr;
    }
    ScriptValue* ValueLocal(int32_t index) {
        return static_cast<uint32_t>(index) < valueLocals.size() ? &valueLocals[static_cast<size_t>(index)]
                                                                 : nullptr;
    }
    int64_t* LongLocal(int32_t index) {
        return static_cast<uint32_t>(index) < longLocals.size() ? &longLocals[static_cast<size_t>(index)] : nullptr;
    }
    // Int array `n` (0 to 4), or null.
    ScriptIntArray* IntArray(int32_t n) {
        return static_cast<uint32_t>(n) < kIntArrayCount ? &intArrays[static_cast<size_t>(n)] : nullptr;
    }

    // Moves to pc + offset, so the next instruction is pc + offset + 1; false
    // (pc unchanged) when that lands outside -1 .. instruction count - 2.
    bool JumpBy(int32_t offset) {
        const int64_t target = static_cast<int64_t>(pc) + offset;
        if (target < -1 || target > static_cast<int64_t>(instructionCount_) - 2) [[unlikely]]
            return false;
        pc = static_cast<int32_t>(target);
        return true;
    }

    // Calls `callee`: the running script, pc and locals go into a new frame
    // (the frame's old locals become the state's, storage reused), the callee
    // runs from its start with its locals sized; arguments are the caller's
    // to copy in. False at 50 frames.
    bool EnterCall(const SharedRef<ScriptDefinition>& callee);
    // Back to the caller of the top frame; false at depth 0.
    bool ReturnFromCall();

    // The storage serving `domainId` in the map `secondary` selects, or null.
    VarStore* Storage(uint32_t domainId) const {
        const auto* node = (secondary ? secondaryStorage : primaryStorage).Find(domainId);
        return node ? node->value : nullptr;
    }
    ActiveComponent& Active() { return secondary ? activeSecondary : activePrimary; }

    SharedRef<ScriptDefinition> definition;
    int64_t componentAddress = 0;
    // The current instruction's operand equals 1: use the secondary context.
    uint8_t secondary = 0;
    int32_t pc = -1;
    std::vector<int32_t> intLocals;
    std::vector<ScriptValue> valueLocals;
    std::vector<int64_t> longLocals;
    std::array<ScriptIntArray, kIntArrayCount> intArrays;
    ScriptStack<int32_t> intStack;
    ScriptStack<ScriptValue> valueStack;
    ScriptStack<int64_t> longStack;
    uint32_t callDepth = 0;
    std::array<ScriptFrame, kMaxFrames> frames;
    ActiveComponent activePrimary;
    ActiveComponent activeSecondary;
    // Depth of the event chain while a dispatched run executes, else 0.
    int32_t eventDepth = 0;
    VarStorageMap primaryStorage{kVarStorageBuckets};
    VarStorageMap secondaryStorage{kVarStorageBuckets};
    // Made by the chat phrase start, dropped by Reset.
    std::unique_ptr<PendingChatPhrase> pendingPhrase;

private:
    // Keeps the fast views of the running script's arrays in step.
    void CacheScript();
    void CacheScript(const ScriptDefinition* script);

    const uint16_t* opcodes_ = nullptr;
    const int32_t* operands_ = nullptr;
    int32_t instructionCount_ = 0;
    // Set once any value or long locals were sized, here or in a frame
    // (their storage is made only by SizeLocals): until then calls and
    // returns have none to trade.
    bool typedLocalStorage_ = false;
};

// Calls and returns run inline in the interpreter's loop: they live here.
namespace script_state_detail {

template <typename T>
[[gnu::noinline]] void ResizeLocals(std::vector<T>& locals, size_t n) {
    // Growth doubles so that a slot serving many scripts settles quickly.
    if (locals.capacity() < n) locals.reserve(std::max<size_t>(n, std::max<size_t>(1, locals.capacity() * 2)));
    locals.resize(n);
}

// A frame slot that served the same script before already has its sizes.
template <typename T>
[[gnu::always_inline]] inline void SizeTo(std::vector<T>& locals, int32_t count) {
    if (count <= 0) {
        if (!locals.empty()) [[unlikely]]
            ResizeLocals(locals, 0);
        return;
    }
    if (locals.size() != static_cast<size_t>(count)) [[unlikely]]
        ResizeLocals(locals, static_cast<size_t>(count));
}

// Frames and states trade their local storages on every call and return.
// Most scripts hold no value or long locals: two storages never allocated
// have nothing to trade, and skipping them keeps a return from waiting on
// the stores its call has just made.
template <typename T>
inline void SwapLocals(std::vector<T>& a, std::vector<T>& b) {
    if (a.data() == nullptr && b.data() == nullptr) return;
    a.swap(b);
}

}  // namespace script_state_detail

inline void ScriptState::CacheScript() { CacheScript(definition.Get()); }

inline void ScriptState::CacheScript(const ScriptDefinition* script) {
    opcodes_ = script ? script->opcodes.data() : nullptr;
    operands_ = script ? script->operands.data() : nullptr;
    instructionCount_ = script ? script->InstructionCount() : 0;
}

[[gnu::always_inline]] inline void ScriptState::SizeLocals() { SizeLocals(definition.Get()); }

[[gnu::always_inline]] inline void ScriptState::SizeLocals(const ScriptDefinition* script) {
    if (script && (script->stringLocalCount > 0 || script->longLocalCount > 0)) typedLocalStorage_ = true;
    script_state_detail::SizeTo(intLocals, script ? script->intLocalCount : 0);
    script_state_detail::SizeTo(valueLocals, script ? script->stringLocalCount : 0);
    script_state_detail::SizeTo(longLocals, script ? script->longLocalCount : 0);
}

[[gnu::always_inline]] inline bool ScriptState::EnterCall(const SharedRef<ScriptDefinition>& callee) {
    if (callDepth >= kMaxFrames) return false;
    ScriptFrame& frame = frames[callDepth++];
    // The frame slot still holds the script last called at this depth: when
    // that is the callee again (loops, recursion) no count changes at all;
    // otherwise the old callee's reference goes with the assignment. In a
    // recursion the slot already holds the caller, and the trade is skipped.
    if (frame.definition.Get() != definition.Get()) frame.definition.Swap(definition);
    const ScriptDefinition* script = callee.Get();
    // A frame slot keeps a script together with the locals it ran with, so
    // the same callee again finds its locals already sized.
    const bool sameCallee = definition.Get() == script;
    if (!sameCallee) definition = callee;
    frame.returnPc = pc;
    frame.intLocals.swap(intLocals);
    if (typedLocalStorage_) {
        script_state_detail::SwapLocals(frame.valueLocals, valueLocals);
        script_state_detail::SwapLocals(frame.longLocals, longLocals);
    }
    // A recursion keeps the views of the script it is in.
    if (frame.definition.Get() != script) CacheScript(script);
    if (!sameCallee) SizeLocals(script);
    pc = -1;
    return true;
}

[[gnu::always_inline]] inline bool ScriptState::ReturnFromCall() {
    if (callDepth == 0) return false;
    ScriptFrame& frame = frames[--callDepth];
    // The callee's script and locals stay in the slot until a later call
    // at this depth reuses them.
    const ScriptDefinition* script = frame.definition.Get();
    const bool sameScript = definition.Get() == script;
    if (!sameScript) definition.Swap(frame.definition);
    pc = frame.returnPc;
    frame.returnPc = -1;
    intLocals.swap(frame.intLocals);
    if (typedLocalStorage_) {
        script_state_detail::SwapLocals(valueLocals, frame.valueLocals);
        script_state_detail::SwapLocals(longLocals, frame.longLocals);
    }
    if (!sameScript) CacheScript(script);
    return true;
}

// The state of a client run: the five objects the run can be bound to.
class ClientScriptState final : public ScriptState {
public:
    static constexpr int kBoundCount = 5;
    void Reset() override;

    // The actor the run is about: bound[0].
    SharedRef<ScriptBoundObject>& SubjectEntity() { return bound[0]; }
    // The chat channel member list the run made its current one: bound[3].
    SharedRef<ScriptBoundObject>& ChannelList() { return bound[3]; }
    // The object whose storage serves variable domain 7: bound[4].
    SharedRef<ScriptBoundObject>& Domain7Object() { return bound[4]; }

    std::array<SharedRef<ScriptBoundObject>, kBoundCount> bound;
    // The index or id of the entity a bound trigger runs for; -1 none.
    int32_t currentEntity = -1;
};

}  // namespace kel
