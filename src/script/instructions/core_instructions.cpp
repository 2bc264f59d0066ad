// The core instructions: constants, locals, drops, the int arrays, jumps,
// branches and switches, calls and returns, string joining, and the variables
// and varpbits whose references the decoder resolved. Every jump lands inside
// the script (target -1 .. count - 2, the next instruction being target + 1)
// or fails; locals, arrays and stacks are reached through the state's checked
// helpers, so a broken script ends with the error status.
#include <algorithm>
#include <type_traits>

#include "defs/types/var_store.h"
#include "script/component_change_log.h"
#include "script/instructions/instruction_families.h"
#include "script/instructions/instruction_support.h"
#include "script/script_cache.h"
#include "script/script_client.h"

namespace kel {

namespace {

using namespace instructions;

// Pushing a string constant never fills the last entry of the value stack.
constexpr uint32_t kStringConstantRoom = 999;
// Change log kinds of a script's client-variable writes.
constexpr int32_t kIntVariableChange = 1;
constexpr int32_t kStringVariableChange = 2;
// Only writes to variables whose domain has this index are entered in the change log.
constexpr uint32_t kClientVariableDomain = 2;

ScriptStatus* PushIntConstant(ScriptClient&, ScriptState& state) { return PushInt(state, state.Operand()); }

ScriptStatus* PushIntLocal(ScriptClient&, ScriptState& state) {
    // A null local means the operand names no int local of the running script, and the run fails.
    const int32_t* local = state.IntLocal(state.Operand());
    return local ? PushInt(state, *local) : Fail();
}

ScriptStatus* PopIntLocal(ScriptClient&, ScriptState& state) {
    int32_t* local = state.IntLocal(state.Operand());
    // The null test comes first, so a bad operand fails without popping; otherwise Pop writes
    // straight into the local.
    return local && state.intStack.Pop(*local) ? ScriptStatus::Next : Fail();
}

ScriptStatus* PushStringLocal(ScriptClient&, ScriptState& state) {
    const ScriptValue* local = state.ValueLocal(state.Operand());
    return local && state.valueStack.Push(*local) ? ScriptStatus::Next : Fail();
}

ScriptStatus* PopStringLocal(ScriptClient&, ScriptState& state) {
    ScriptValue* local = state.ValueLocal(state.Operand());
    // Tested before the pop, so a bad operand leaves the value stack as it was.
    if (!local) return Fail();
    // A copy: the stack slot keeps its value until overwritten.
    const ScriptValue* v = PopValues(state, 1);
    if (!v) return Fail();
    *local = *v;
    return ScriptStatus::Next;
}

ScriptStatus* PushLongLocal(ScriptClient&, ScriptState& state) {
    const int64_t* local = state.LongLocal(state.Operand());
    return local && state.longStack.Push(*local) ? ScriptStatus::Next : Fail();
}

ScriptStatus* PopLongLocal(ScriptClient&, ScriptState& state) {
    int64_t* local = state.LongLocal(state.Operand());
    return local && state.longStack.Pop(*local) ? ScriptStatus::Next : Fail();
}

// The value comes from the script's constant at the current instruction, not from the operand. A
// constant that is absent or not a long pushes 0 instead of failing.
ScriptStatus* PushLongConstant(ScriptClient&, ScriptState& state) {
    const ScriptConstant* constant = state.Script()->ConstantAt(state.pc);
    int64_t v = 0;
    if (constant && constant->value.TypeNumber() == AnyValueTypeId()) v = constant->value.AsLong();
    return state.longStack.Push(v) ? ScriptStatus::Next : Fail();
}

ScriptStatus* DropInt(ScriptClient&, ScriptState& state) {
    return state.intStack.Drop(1) ? ScriptStatus::Next : Fail();
}

ScriptStatus* DropLong(ScriptClient&, ScriptState& state) {
    return state.longStack.Drop(1) ? ScriptStatus::Next : Fail();
}

// Three opcodes drop a string; each gets a handler of its own.
template <uint16_t Opcode>
ScriptStatus* DropString(ScriptClient&, ScriptState& state) {
    return state.valueStack.Drop(1) ? ScriptStatus::Next : Fail();
}

// The operand picks the table and the popped int the case. A key without an entry simply goes on
// to the next instruction, which serves as the default: with the single entry 5 -> 12, popping 5
// jumps by 12 and popping 6 does not jump.
ScriptStatus* Switch(ScriptClient&, ScriptState& state) {
    const HashTable<int32_t, int32_t>* table = state.Script()->SwitchTable(state.Operand());
    int32_t key;
    if (!table || !state.intStack.Pop(key)) return Fail();
    const auto* node = table->Find(key);
    if (!node) return ScriptStatus::Next;
    return state.JumpBy(node->value) ? ScriptStatus::Next : Fail();
}

ScriptStatus* Return(ScriptClient&, ScriptState& state) {
    // At depth 0 the interpreter ends the run itself.
    if (state.callDepth != 0) state.ReturnFromCall();
    return ScriptStatus::Next;
}

ScriptStatus* Jump(ScriptClient&, ScriptState& state) {
    return state.JumpBy(state.Operand()) ? ScriptStatus::Next : Fail();
}

// The test is a template argument, so each comparison becomes a handler of its own with the plain
// handler signature. The value is popped whether or not the branch is taken.
template <bool (*Test)(int32_t v)>
ScriptStatus* BranchOne(ScriptClient&, ScriptState& state) {
    int32_t v;
    if (!state.intStack.Pop(v)) return Fail();
    if (!Test(v)) return ScriptStatus::Next;
    return state.JumpBy(state.Operand()) ? ScriptStatus::Next : Fail();
}

// Both operands are popped whether or not the branch is taken.
template <typename T, bool (*Test)(T a, T b)>
ScriptStatus* BranchTwo(ScriptClient&, ScriptState& state) {
    T a, b;
    bool popped;
    // The operand size picks the stack at compile time: 32-bit pairs come from the int stack,
    // 64-bit pairs from the long stack.
    if constexpr (sizeof(T) == 4)
        popped = state.intStack.Pop2(a, b);
    else
        popped = state.longStack.Pop2(a, b);
    if (!popped) return Fail();
    if (!Test(a, b)) return ScriptStatus::Next;
    return state.JumpBy(state.Operand()) ? ScriptStatus::Next : Fail();
}

bool IsZero(int32_t v) { return v == 0; }
bool IsOne(int32_t v) { return v == 1; }
// This and the comparisons below are templates so that one definition serves both the int and the
// long branches; the install table names the instance for each opcode.
template <typename T>
bool Ge(T a, T b) {
    return a >= b;
}
template <typename T>
bool Le(T a, T b) {
    return a <= b;
}
template <typename T>
bool Gt(T a, T b) {
    return a > b;
}
template <typename T>
bool Lt(T a, T b) {
    return a < b;
}
template <typename T>
bool Eq(T a, T b) {
    return a == b;
}
template <typename T>
bool Ne(T a, T b) {
    return a != b;
}

// Joins as many texts as the operand says, in slot order from v[0]: "a", "b" and "c" with operand
// 3 give "abc". The lengths are summed first, so a result that is too long is refused before any
// memory is reserved for it.
ScriptStatus* JoinStrings(ScriptClient&, ScriptState& state) {
    const int32_t n = state.Operand();
    // Has to come before the cast below, which would turn -1 into 4294967295.
    if (n < 0) return Fail();
    const ScriptValue* v = PopValues(state, static_cast<uint32_t>(n));
    if (!v) return Fail();
    size_t total = 0;
    for (int32_t i = 0; i < n; ++i) total += TextOf(v[i]).size();
    if (!FitsText(total)) return TextTooLong(total);
    PooledString joined;
    joined.Reserve(total);
    for (int32_t i = 0; i < n; ++i) {
        const std::string_view t = TextOf(v[i]);
        joined.AppendRange(t.data(), t.data() + t.size());
    }
    // Pushed only after the loop: v points at the popped slots, and the push reuses them.
    return PushString(state, std::move(joined));
}

// The operand packs two numbers, the array in the upper 16 bits and the element type in the lower
// 16: 131177 is 2 * 65536 + 105, so array 2 with element type 105. The size comes from the int
// stack.
ScriptStatus* DefineArray(ScriptClient&, ScriptState& state) {
    const int32_t operand = state.Operand();
    ScriptIntArray* array = state.IntArray(operand >> 16);
    const int32_t elementType = operand & 0xFFFF;
    int32_t size;
    if (!array || !state.intStack.Pop(size)) return Fail();
    // The unsigned comparison covers both ends: a negative size becomes a huge number and fails
    // like one above the maximum. Size 0 is accepted and gives an array without reachable
    // elements.
    if (static_cast<uint32_t>(size) > static_cast<uint32_t>(ScriptIntArray::kMaxSize)) return Fail();
    // This is the bound Element checks. The storage can be longer, left from an earlier and larger
    // definition, so its own size must not be used as the limit.
    array->size = size;
    // Storage never shrinks; a larger array replaces it, contents dropped.
    if (array->storage.size() < static_cast<size_t>(size)) array->storage.assign(static_cast<size_t>(size), 0);
    // Type 0 starts its elements at 0, every other type at -1. The fill covers only the new size;
    // older values beyond it stay in storage but cannot be reached.
    const int32_t fill = elementType == 0 ? 0 : -1;
    std::fill_n(array->storage.begin(), size, fill);
    return ScriptStatus::Next;
}

// The element `index` of the operand's array, or null when outside its size.
int32_t* Element(ScriptState& state, int32_t index) {
    // Here the whole operand is the array number; it is not packed with a type as in DefineArray.
    ScriptIntArray* array = state.IntArray(state.Operand());
    if (!array || index < 0 || index >= array->size) return nullptr;
    return &array->storage[static_cast<size_t>(index)];
}

template <bool Keep>
ScriptStatus* ArrayStore(ScriptClient&, ScriptState& state) {
    int32_t index, value;
    if (!state.intStack.Pop2(index, value)) return Fail();
    int32_t* element = Element(state, index);
    if (!element) return Fail();
    *element = value;
    // The keeping form leaves the stored value on the stack, so the script can go on using it
    // without a load.
    if constexpr (Keep) return PushInt(state, value);
    return ScriptStatus::Next;
}

ScriptStatus* ArrayLoad(ScriptClient&, ScriptState& state) {
    // The index is read in place and then overwritten by the element, so the stack depth does not
    // change and no push is needed.
    int32_t* top = TopInt(state);
    const int32_t* element = top ? Element(state, *top) : nullptr;
    if (!element) return Fail();
    *top = *element;
    return ScriptStatus::Next;
}

// The three loads differ in what they leave. With index 2 and an element of 50, ArrayLoad leaves
// 50, this one leaves 2 with 50 on top, and ArrayLoadIndexOnTop leaves 50 with 2 on top.
ScriptStatus* ArrayLoadKeepIndex(ScriptClient&, ScriptState& state) {
    int32_t* top = TopInt(state);
    const int32_t* element = top ? Element(state, *top) : nullptr;
    return element ? PushInt(state, *element) : Fail();
}

ScriptStatus* ArrayLoadIndexOnTop(ScriptClient&, ScriptState& state) {
    int32_t* top = TopInt(state);
    const int32_t* element = top ? Element(state, *top) : nullptr;
    if (!element) return Fail();
    // Saved first, because the next line overwrites the slot that top points at.
    const int32_t index = *top;
    *top = *element;
    return PushInt(state, index);
}

ScriptStatus* PushStringConstant(ScriptClient&, ScriptState& state) {
    // At depth 998 the push goes ahead and makes 999; at 999 the instruction fails. The test comes
    // before the constant is looked up, so it also covers the empty text pushed below.
    if (state.valueStack.Depth() >= kStringConstantRoom) return Fail();
    const ScriptConstant* constant = state.Script()->ConstantAt(state.pc);
    if (constant && constant->value.TypeNumber() == AnyValueTypeIdString()) {
        state.valueStack.Push(constant->value);
        return ScriptStatus::Next;
    }
    // A constant that is missing or not a string pushes the empty text instead of failing.
    return PushString(state, PooledString());
}

// What a variable instruction reaches: its definition and the storage object
// serving its domain in the chosen map; empty when either is missing.
template <typename D>
struct Bound {
    // The record the instruction names. For a plain variable it is the same object as variable;
    // for a varpbit it is the bit definition, and variable is the one it lies in. Resolve sets all
    // three fields together or none, so callers need to test only store.
    const D* definition = nullptr;
    const VarDefinition* variable = nullptr;
    VarStore* store = nullptr;
};

// Goes from the constant at the current instruction to its reference, the variable, the variable's
// domain and the store for that domain. A missing step returns the empty result, which the
// handlers turn into a failure.
template <typename D>
Bound<D> Resolve(ScriptState& state) {
    Bound<D> bound;
    const ScriptConstant* constant = state.Script()->ConstantAt(state.pc);
    if (!constant || !constant->reference) return bound;
    // The reference can hold another kind of definition than the instruction expects; the cast
    // then gives null and the handler fails.
    const D* definition = dynamic_cast<const D*>(constant->reference.Get());
    if (!definition) return bound;
    const VarDefinition* variable;
    // Only the chosen branch is compiled, so a plain variable needs no Variable() method.
    if constexpr (std::is_same_v<D, VarDefinition>)
        variable = definition;
    else
        variable = definition->Variable();
    if (!variable || !variable->domain) return bound;
    VarStore* store = state.Storage(variable->domain->index);
    if (!store) return bound;
    bound.definition = definition;
    bound.variable = variable;
    bound.store = store;
    return bound;
}

// A variable whose record names no script type holds an int.
int32_t KindOf(const VarDefinition& variable) {
    const ValueTypeDescriptor* base = variable.BaseType();
    return base ? base->KindNumber() : ValueTypeDescriptor::kInteger;
}

ScriptStatus* PushVar(ScriptClient&, ScriptState& state) {
    const Bound<VarDefinition> var = Resolve<VarDefinition>(state);
    if (!var.store) return Fail();
    const ScriptValue& value = var.store->Find(*var.variable);
    // The variable's kind, not the stored value, decides which stack is used, so a script's stack
    // layout does not depend on the data. A stored value of another type reads as 0 or as the
    // empty text.
    switch (KindOf(*var.variable)) {
        case ValueTypeDescriptor::kInteger:
            return PushInt(state, value.TypeNumber() == AnyValueTypeIdInt() ? value.AsInt() : 0);
        case ValueTypeDescriptor::kLong:
            return state.longStack.Push(value.TypeNumber() == AnyValueTypeId() ? value.AsLong() : 0)
                       ? ScriptStatus::Next
                       : Fail();
        case ValueTypeDescriptor::kText: {
            if (IsScriptString(value)) return state.valueStack.Push(value) ? ScriptStatus::Next : Fail();
            return PushString(state, PooledString());
        }
        default: return Fail();
    }
}

void MarkClientVariable(ScriptClient& client, const VarDefinition& variable, int32_t kind) {
    ComponentChangeLog* log = client.ChangeLog();
    // The domain can be used without a null test because Resolve refuses a variable that has none.
    // Without a change log the write still happens, just unrecorded.
    if (variable.domain->index != kClientVariableDomain || !log) return;
    log->MarkPending(log->GetOrAdd(kind, variable.Id()));
}

// Each case pops before it marks or stores, so a short stack leaves both the change log and the
// store untouched. Only int and text writes are marked; a long is stored without a log entry.
ScriptStatus* PopVar(ScriptClient& client, ScriptState& state) {
    const Bound<VarDefinition> var = Resolve<VarDefinition>(state);
    if (!var.store) return Fail();
    switch (KindOf(*var.variable)) {
        case ValueTypeDescriptor::kInteger: {
            int32_t v;
            if (!state.intStack.Pop(v)) return Fail();
            MarkClientVariable(client, *var.variable, kIntVariableChange);
            var.store->Set(*var.variable, ScriptIntValue(v));
            return ScriptStatus::Next;
        }
        case ValueTypeDescriptor::kLong: {
            int64_t v;
            if (!state.longStack.Pop(v)) return Fail();
            var.store->Set(*var.variable, ScriptLongValue(v));
            return ScriptStatus::Next;
        }
        case ValueTypeDescriptor::kText: {
            const ScriptValue* v = PopValues(state, 1);
            if (!v) return Fail();
            MarkClientVariable(client, *var.variable, kStringVariableChange);
            // A value that is not a string is stored as the empty text, so this write never puts
            // another type into a text variable.
            if (IsScriptString(*v))
                var.store->Set(*var.variable, *v);
            else
                var.store->Set(*var.variable, StringValue(PooledString()));
            return ScriptStatus::Next;
        }
        default: return Fail();
    }
}

ScriptStatus* PushVarpbit(ScriptClient&, ScriptState& state) {
    const Bound<VarpBitDefinition> bits = Resolve<VarpBitDefinition>(state);
    if (!bits.store) return Fail();
    // The store is given the varpbit's own definition, not the variable's, since that is what
    // tells it which bits to read.
    return PushInt(state, bits.store->GetBits(*bits.definition));
}

ScriptStatus* PopVarpbit(ScriptClient&, ScriptState& state) {
    const Bound<VarpBitDefinition> bits = Resolve<VarpBitDefinition>(state);
    int32_t v;
    if (!bits.store || !state.intStack.Pop(v)) return Fail();
    // Starts false, so a value counts as refused unless the store says otherwise.
    bool accepted = false;
    bits.store->SetBits(*bits.definition, v, &accepted);
    if (accepted) return ScriptStatus::Next;
    // The player's own store refuses a value that does not fit without an error.
    const auto* player = state.primaryStorage.Find(0);
    // Compared by pointer: only the store held under key 0 of the primary storage may refuse
    // quietly. A refusal by any other store ends the run. The value has been popped in both cases.
    return player && player->value == bits.store ? ScriptStatus::Next : Fail();
}

// Passes arguments without a second buffer: they are dropped from the caller's stacks, the call is
// entered, and they are copied from the slots just above the new tops into the callee's first
// locals. With five ints on the stack and two int arguments, the drop leaves depth 3, and slots 3
// and 4 become int locals 0 and 1.
ScriptStatus* CallScript(ScriptClient& client, ScriptState& state) {
    ScriptCache* cache = client.Cache();
    if (!cache) return Fail();
    LoadStatus status = LoadStatus::kFailed;
    // The cache's own reference: EnterCall takes what it needs before the
    // cache can change again.
    const SharedRef<ScriptDefinition>* callee = cache->Use(static_cast<uint32_t>(state.Operand()), &status);
    // A script that is still loading fails here as well; unlike the database queries, a call does
    // not suspend and try again.
    if (status != LoadStatus::kReady || !callee || !*callee) return Fail();
    // The counts are copied out now so that nothing after EnterCall has to read through callee.
    const uint32_t ints = static_cast<uint32_t>((*callee)->intArgumentCount);
    const uint32_t values = static_cast<uint32_t>((*callee)->stringArgumentCount);
    const uint32_t longs = static_cast<uint32_t>((*callee)->longArgumentCount);
    if (!state.intStack.Drop(ints) || !state.valueStack.Drop(values) || !state.longStack.Drop(longs)) return Fail();
    // Must come before the copies: from here on the local lookups reach the callee's locals, where
    // before they reached the caller's.
    if (!state.EnterCall(*callee)) return Fail();
    // The arguments stay readable in the slots just dropped.
    const uint32_t intBase = state.intStack.Depth();
    const uint32_t valueBase = state.valueStack.Depth();
    const uint32_t longBase = state.longStack.Depth();
    // Nothing may be pushed until the three loops are done, since a push would overwrite an
    // argument not yet copied. A callee with fewer locals than arguments fails at the null test.
    for (uint32_t i = 0; i < ints; ++i) {
        int32_t* local = state.IntLocal(static_cast<int32_t>(i));
        if (!local) return Fail();
        *local = state.intStack.At(intBase + i);
    }
    for (uint32_t i = 0; i < values; ++i) {
        ScriptValue* local = state.ValueLocal(static_cast<int32_t>(i));
        if (!local) return Fail();
        *local = state.valueStack.At(valueBase + i);
    }
    for (uint32_t i = 0; i < longs; ++i) {
        int64_t* local = state.LongLocal(static_cast<int32_t>(i));
        if (!local) return Fail();
        *local = state.longStack.At(longBase + i);
    }
    return ScriptStatus::Next;
}

}  // namespace

void InstallCoreInstructions(ScriptOpcodeInstaller& installer) {
    installer.Install(420, PushIntConstant);
    installer.Install(1007, PushIntLocal);
    installer.Install(274, PopIntLocal);
    installer.Install(952, PushStringLocal);
    installer.Install(780, PopStringLocal);
    installer.Install(1160, PushLongLocal);
    installer.Install(874, PopLongLocal);
    installer.Install(1350, PushLongConstant);
    installer.Install(254, DropInt);
    installer.Install(574, DropLong);
    // The template argument has to differ between the three entries, or they would share one
    // handler.
    installer.Install(689, DropString<689>);
    installer.Install(60, DropString<60>);
    installer.Install(754, DropString<754>);
    installer.Install(438, Switch);
    installer.Install(121, Return);
    installer.Install(216, BranchOne<IsZero>);
    installer.Install(853, BranchOne<IsOne>);
    installer.Install(1304, BranchTwo<int32_t, Ge<int32_t>>);
    installer.Install(691, BranchTwo<int32_t, Le<int32_t>>);
    installer.Install(138, BranchTwo<int32_t, Gt<int32_t>>);
    installer.Install(1368, BranchTwo<int32_t, Lt<int32_t>>);
    installer.Install(350, BranchTwo<int32_t, Eq<int32_t>>);
    installer.Install(811, BranchTwo<int32_t, Ne<int32_t>>);
    installer.Install(409, BranchTwo<int64_t, Ge<int64_t>>);
    installer.Install(376, BranchTwo<int64_t, Le<int64_t>>);
    installer.Install(969, BranchTwo<int64_t, Gt<int64_t>>);
    installer.Install(871, BranchTwo<int64_t, Lt<int64_t>>);
    installer.Install(1406, BranchTwo<int64_t, Eq<int64_t>>);
    installer.Install(857, BranchTwo<int64_t, Ne<int64_t>>);
    installer.Install(11, JoinStrings);
    installer.Install(1206, DefineArray);
    installer.Install(482, ArrayStore<false>);
    installer.Install(1269, ArrayStore<true>);
    installer.Install(1170, ArrayLoad);
    installer.Install(513, ArrayLoadKeepIndex);
    installer.Install(1066, ArrayLoadIndexOnTop);
    installer.Install(709, Jump);
    installer.Install(1264, PushStringConstant);
    installer.Install(447, PushVar);
    installer.Install(125, PopVar);
    installer.Install(753, PushVarpbit);
    installer.Install(439, PopVarpbit);
    installer.Install(147, CallScript);
}

}  // namespace kel
