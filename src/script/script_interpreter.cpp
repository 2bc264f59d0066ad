// The interpreter loop and the error report of a failed run. The loop runs a
// pre-decoded form of each script with threaded dispatch: the core int
// instructions, jumps, calls and returns inline, common sequences combined,
// everything else through its table handler. A combined form runs whole only
// when none of its instructions could fail or pass the budget; otherwise its
// first instruction runs alone, so counts, errors and reported opcodes are
// always those of single instructions. A stream that runs out ends the run
// as an error.
#include "script/script_interpreter.h"

#include <cassert>
#include <cinttypes>
#include <cstdio>
#include <new>
#include <string>

#include "core/diag/kel_exception.h"
#include "platform/crash_guard.h"
#include "script/script_cache.h"
#include "script/script_client.h"
#include "script/script_manager.h"
#include "script/script_opcode_table.h"
#include "script/script_state.h"
#include "script/script_status.h"

namespace kel {

namespace {

// The guard site of script runs; a nested run's guard keeps the outer one's
// jump buffer and puts it back when it ends.
struct ScriptRunSite {};

constexpr uint16_t kReturnOpcode = 121;

ScriptStatus* PastEndStatus() {
    static ScriptStatus* status = [] {
        auto* made = new ScriptStatus{ScriptStatus::kError, {}, {}};
        made->text.AssignCString("the script ran past its last instruction");
        return made;
    }();
    return status;
}

// The budget's status when the tick's work ran out before the run's own limit.
ScriptStatus* TickWorkStatus() {
    static ScriptStatus* status = [] {
        auto* made = new ScriptStatus{ScriptStatus::kInstructionLimit, {}, {}};
        made->text.AssignCString(
            StringPrintf("the scripts of this tick used up the %u instructions they may run "
                         "together; the rest wait for the next tick",
                         ScriptManager::kTickWork)
                .CStr());
        return made;
    }();
    return status;
}

// The loop's forms of an instruction. The core instructions run inline; the
// combined forms run a common sequence of two to four of them as one step.
// Every other instruction, and any inline one that would fail, goes through
// its table handler, so errors, counts and reports are the handlers' own.
enum FastKind : uint8_t {
    kGeneric,
    // A return whose handler is not the family's: it still ends the script at depth 0.
    kGenericReturn,
    kPastEnd,
    kPushConst,
    kPushLocal,
    kPopLocal,
    kAdd,
    kSub,
    kMul,
    kMod,
    kBranchZero,
    kBranchOne,
    kBranchGe,
    kBranchLe,
    kBranchGt,
    kBranchLt,
    kBranchEq,
    kBranchNe,
    kJump,
    kReturn,
    kArrayLoad,
    kArrayStore,
    kCall,
    kDropInt,
    // Two pushes: constant and constant, constant and local.
    kPushCc,
    kPushCl,
    // Local, constant, compare and branch.
    kLcBranchGe,
    kLcBranchLe,
    kLcBranchGt,
    kLcBranchLt,
    kLcBranchEq,
    kLcBranchNe,
    // Local and constant through an operator, pushed.
    kLcAdd,
    kLcSub,
    kLcMul,
    kLcMod,
    // Local and constant through an operator, stored in a local.
    kLcAddPop,
    kLcSubPop,
    kLcMulPop,
    kLcModPop,
    // Two locals through an operator, pushed.
    kLlAdd,
    kLlSub,
    kLlMul,
    kLlMod,
    // An operator on the stack's top two, stored in a local.
    kAddPop,
    kSubPop,
    kMulPop,
    kModPop,
    // A form whose follower is a call or a return goes straight on to it.
    kLcAddCall,
    kLcSubCall,
    kAddReturn,
    kPushLocalReturn,
    kFastKindCount
};

enum : uint16_t {
    kOpPushConst = 420,
    kOpPushLocal = 1007,
    kOpPopLocal = 274,
    kOpAdd = 1341,
    kOpSub = 69,
    kOpMul = 67,
    kOpMod = 1286,
    kOpBranchZero = 216,
    kOpBranchOne = 853,
    kOpBranchGe = 1304,
    kOpBranchLe = 691,
    kOpBranchGt = 138,
    kOpBranchLt = 1368,
    kOpBranchEq = 350,
    kOpBranchNe = 811,
    kOpJump = 709,
    kOpArrayLoad = 1170,
    kOpArrayStore = 482,
    kOpCall = 147,
    kOpDropInt = 254,
};

// The inline form of `opcode` while its handler is the family's own.
uint8_t SingleKind(uint16_t opcode) {
    const ScriptOpcodeEntry& entry = ScriptOpcodeTable::At(opcode);
    if (entry.handler == nullptr || entry.handler != entry.installed)
        return opcode == kReturnOpcode ? kGenericReturn : kGeneric;
    switch (opcode) {
    case kOpPushConst: return kPushConst;
    case kOpPushLocal: return kPushLocal;
    case kOpPopLocal: return kPopLocal;
    case kOpAdd: return kAdd;
    case kOpSub: return kSub;
    case kOpMul: return kMul;
    case kOpMod: return kMod;
    case kOpBranchZero: return kBranchZero;
    case kOpBranchOne: return kBranchOne;
    case kOpBranchGe: return kBranchGe;
    case kOpBranchLe: return kBranchLe;
    case kOpBranchGt: return kBranchGt;
    case kOpBranchLt: return kBranchLt;
    case kOpBranchEq: return kBranchEq;
    case kOpBranchNe: return kBranchNe;
    case kOpJump: return kJump;
    case kReturnOpcode: return kReturn;
    case kOpArrayLoad: return kArrayLoad;
    case kOpArrayStore: return kArrayStore;
    case kOpCall: return kCall;
    case kOpDropInt: return kDropInt;
    default: return kGeneric;
    }
}

// 0 for kinds that are not one of the four operators.
int OperatorIndex(uint8_t kind) {
    switch (kind) {
    case kAdd: return 1;
    case kSub: return 2;
    case kMul: return 3;
    case kMod: return 4;
    default: return 0;
    }
}

// The loop's code of each kind; the loop gives it before it first builds a program.
void* const* g_kindLabels = nullptr;

int CompareIndex(uint8_t kind) { return kind >= kBranchGe && kind <= kBranchNe ? kind - kBranchGe + 1 : 0; }

void BuildProgram(const ScriptDefinition& script) {
    const size_t n = script.opcodes.size();
    std::vector<ScriptFastOp>& program = script.program;
    program.assign(n + 1, ScriptFastOp{});
    std::vector<uint8_t> single(n);
    // A jump's target is fixed: one that lands outside the script (-1 to
    // count - 2) leaves the jump to its handler, which fails when taken.
    auto landsInside = [&](size_t at, int32_t offset) {
        const int64_t target = static_cast<int64_t>(at) + offset;
        return target >= -1 && target <= static_cast<int64_t>(n) - 2;
    };
    for (size_t i = 0; i < n; ++i) {
        single[i] = SingleKind(script.opcodes[i]);
        const bool jumps = (single[i] >= kBranchZero && single[i] <= kBranchNe) || single[i] == kJump;
        if (jumps && !landsInside(i, script.operands[i])) single[i] = kGeneric;
    }
    for (size_t i = 0; i < n; ++i) {
        ScriptFastOp& op = program[i];
        op.opcode = script.opcodes[i];
        op.kind = single[i];
        op.fallback = single[i];
        op.a = script.operands[i];
        auto kindAt = [&](size_t k) -> uint8_t { return k < n ? single[k] : uint8_t{kPastEnd}; };
        auto combine = [&](int kind, int32_t a, int32_t b, int32_t c) {
            op.kind = static_cast<uint8_t>(kind);
            op.a = a;
            op.b = b;
            op.c = c;
        };
        const int32_t* operand = script.operands.data() + i;
        if (single[i] == kPushLocal && kindAt(i + 1) == kPushConst) {
            if (int cmp = CompareIndex(kindAt(i + 2)); cmp && landsInside(i + 2, operand[2]))
                combine(kLcBranchGe + cmp - 1, operand[0], operand[1], operand[2]);
            else if (int o = OperatorIndex(kindAt(i + 2)); o && kindAt(i + 3) == kPopLocal)
                combine(kLcAddPop + o - 1, operand[0], operand[1], operand[3]);
            else if ((o == 1 || o == 2) && kindAt(i + 3) == kCall)
                combine(o == 1 ? kLcAddCall : kLcSubCall, operand[0], operand[1], 0);
            else if (o)
                combine(kLcAdd + o - 1, operand[0], operand[1], 0);
        } else if (single[i] == kPushLocal && kindAt(i + 1) == kPushLocal) {
            if (int o = OperatorIndex(kindAt(i + 2)))
                combine(kLlAdd + o - 1, operand[0], operand[1], 0);
        } else if (single[i] == kPushLocal && kindAt(i + 1) == kReturn) {
            op.kind = kPushLocalReturn;
        } else if (single[i] == kAdd && kindAt(i + 1) == kReturn) {
            op.kind = kAddReturn;
        } else if (single[i] == kPushConst && kindAt(i + 1) == kPushConst) {
            combine(kPushCc, operand[0], operand[1], 0);
        } else if (single[i] == kPushConst && kindAt(i + 1) == kPushLocal) {
            combine(kPushCl, operand[0], operand[1], 0);
        } else if (int o = OperatorIndex(single[i]); o && kindAt(i + 1) == kPopLocal) {
            combine(kAddPop + o - 1, operand[0], 0, operand[1]);
        }
    }
    program[n].kind = kPastEnd;
    program[n].fallback = kPastEnd;
    assert(g_kindLabels != nullptr);
    for (ScriptFastOp& op : program) op.label = g_kindLabels[op.kind];
    script.programGeneration = ScriptOpcodeTable::Generation();
}

const ScriptFastOp* ProgramOf(const ScriptDefinition& script) {
    if (script.programGeneration != ScriptOpcodeTable::Generation()) [[unlikely]]
        BuildProgram(script);
    return script.program.data();
}

inline uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }
inline int32_t S(uint32_t v) { return static_cast<int32_t>(v); }
// A quotient an int32 can hold.
inline bool Divisible(int32_t a, int32_t b) { return b != 0 && !(a == INT32_MIN && b == -1); }

// The loop itself; true when the run suspended and keeps its state. The
// instruction count, pc, the int stack's depth and the current opcode live
// in registers while inline forms run; the state and the manager get them
// before every handler call and wherever a report or a suspension reads them.
// Each form ends in a dispatch of its own, so that the branch predictor
// learns what follows which form; merging those jumps into one (GCC's
// cross-jumping and global common subexpressions) would undo that.
#if defined(__GNUC__) && !defined(__clang__)
[[gnu::optimize("no-crossjumping", "no-gcse", "no-tree-slp-vectorize")]]
#endif
[[gnu::noinline]] bool RunLoop(ScriptManager& manager, ScriptState& state, const uint32_t ownLimit) {
    static void* const kLabels[kFastKindCount] = {
        &&L_Generic,    &&L_GenericReturn, &&L_PastEnd,    &&L_PushConst,  &&L_PushLocal,  &&L_PopLocal,   &&L_Add,
        &&L_Sub,        &&L_Mul,        &&L_Mod,        &&L_BranchZero, &&L_BranchOne,  &&L_BranchGe,
        &&L_BranchLe,   &&L_BranchGt,   &&L_BranchLt,   &&L_BranchEq,   &&L_BranchNe,   &&L_Jump,
        &&L_Return,     &&L_ArrayLoad,  &&L_ArrayStore, &&L_Call,       &&L_DropInt,    &&L_PushCc,     &&L_PushCl,     &&L_LcBranchGe, &&L_LcBranchLe, &&L_LcBranchGt,
        &&L_LcBranchLt, &&L_LcBranchEq, &&L_LcBranchNe, &&L_LcAdd,      &&L_LcSub,      &&L_LcMul,
        &&L_LcMod,      &&L_LcAddPop,   &&L_LcSubPop,   &&L_LcMulPop,   &&L_LcModPop,   &&L_LlAdd,
        &&L_LlSub,      &&L_LlMul,      &&L_LlMod,      &&L_AddPop,     &&L_SubPop,     &&L_MulPop,
        &&L_ModPop,     &&L_LcAddCall,  &&L_LcSubCall,  &&L_AddReturn,  &&L_PushLocalReturn,
    };
    constexpr uint32_t kStack = ScriptStack<int32_t>::kCapacity;
    ScriptClient& client = manager.Client();
    static_assert(sizeof kLabels / sizeof kLabels[0] == kFastKindCount);
    g_kindLabels = kLabels;
    // The run's own limit, or less when the tick has less work left; a run
    // a handler starts may lower it further (below).
    uint32_t limit = ownLimit;
    bool tickBound = false;
    if (manager.TickWorkLeft() < limit) {
        limit = manager.TickWorkLeft();
        tickBound = true;
    }
    // Instructions that may still complete: the limit less the count, which
    // starts at 1 (the count itself is limit - budget wherever it is read).
    uint32_t budget = limit - 1;
    const ScriptOpcodeEntry* current = nullptr;
    ScriptStatus* status = ScriptStatus::Next;
    if (limit == 0) {
        status = tickBound ? TickWorkStatus() : ScriptStatus::InstructionLimit;
        manager.instructionCount = limit - budget;
        manager.currentOpcode = current;
        ReportScriptError(manager, state, *status, "S", nullptr);
        return false;
    }

    // The int stack's entries sit at a fixed offset in the state: addressed
    // from it, they keep no register of their own.
#define INTS (state.intStack.Data())
    uint32_t depth = state.intStack.Depth();
    int32_t pc = state.pc;
    const ScriptDefinition* script = state.Script();
    const ScriptFastOp* code = nullptr;
    const ScriptFastOp* op = nullptr;
    int32_t* locals = nullptr;
    uint32_t localCount = 0;
    ScriptStatus* answer = nullptr;
    ScriptCache* cache = nullptr;
    const SharedRef<ScriptDefinition>* callee = nullptr;

// Takes the running script's program, size and locals after a call or return.
#define RELOAD_SCRIPT()                                                  \
    do {                                                                 \
        script = state.Script();                                         \
        code = script ? ProgramOf(*script) : nullptr;                    \
        locals = state.intLocals.data();                                 \
        localCount = static_cast<uint32_t>(state.intLocals.size());      \
    } while (0)
#define DISPATCH()                    \
    do {                              \
        op = &code[++pc];             \
        goto* op->label;              \
    } while (0)
// One inline instruction completed: counted, then the next.
#define NEXT()                               \
    do {                                     \
        if (budget == 0) [[unlikely]]        \
            goto L_LimitHere;                \
        --budget;                            \
        DISPATCH();                          \
    } while (0)
// A combined form of `n` instructions completes whole only inside the budget.
#define HAVE_BUDGET(n) (budget >= (n))
#define FALLBACK() goto* kLabels[op->fallback]

    try {
        RELOAD_SCRIPT();
        if (script == nullptr || static_cast<uint32_t>(pc + 1) >= static_cast<uint32_t>(state.InstructionCount())) {
            status = PastEndStatus();
            goto L_Done;
        }
        DISPATCH();

    L_GenericReturn:
        if (state.callDepth == 0) {
            current = &ScriptOpcodeTable::At(kReturnOpcode);
            status = ScriptStatus::Next;
            goto L_Done;
        }
        goto L_Generic;

    L_Generic: {
        current = &ScriptOpcodeTable::At(op->opcode);
        state.pc = pc;
        state.intStack.SetDepth(depth);
        state.secondary = state.Operand() == 1;
        const ScriptHandler handler = current->handler;
        if (handler == nullptr) [[unlikely]] {
            status = ScriptStatus::NoHandler;
            goto L_Done;
        }
        // Handlers may read the run's count, this instruction included.
        manager.instructionCount = limit - budget;
        answer = handler(client, state);
        depth = state.intStack.Depth();
        pc = state.pc;
        if (answer->code == ScriptStatus::kNext) [[likely]] {
            // A run the handler started spent the tick's work: this one may
            // go on only as far as what is left. The count stays as it was.
            if (budget > manager.TickWorkLeft()) [[unlikely]] {
                const uint32_t cut = budget - manager.TickWorkLeft();
                budget -= cut;
                limit -= cut;
                tickBound = true;
            }
            if (budget == 0) [[unlikely]] {
                status = ScriptStatus::InstructionLimit;
                goto L_Done;
            }
            --budget;
            if (state.Script() != script) [[unlikely]] {
                RELOAD_SCRIPT();
            } else {
                locals = state.intLocals.data();
                localCount = static_cast<uint32_t>(state.intLocals.size());
            }
            if (script == nullptr || static_cast<uint32_t>(pc + 1) >= static_cast<uint32_t>(state.InstructionCount()))
                [[unlikely]] {
                status = PastEndStatus();
                goto L_Done;
            }
            DISPATCH();
        }
        if (answer->code == ScriptStatus::kSuspend) {
            // The instruction runs again from its start when the state resumes.
            state.pc -= 1;
            manager.instructionCount = limit - budget;
            manager.currentOpcode = current;
            manager.AddSuspended(state, ownLimit);
            return true;
        }
        status = answer;
        goto L_Done;
    }

    L_PastEnd:
        // Reached by stepping on from the last instruction, by a call into a
        // script of none (pc 0) and by a return to a call that was the last
        // (the call's opcode before it). The last two report the call or the
        // return, counted, as their handlers do.
        if (pc == 0) {
            current = &ScriptOpcodeTable::At(kOpCall);
        } else if (code[pc - 1].opcode == kOpCall) {
            current = &ScriptOpcodeTable::At(kReturnOpcode);
        } else {
            current = &ScriptOpcodeTable::At(code[pc - 1].opcode);
        }
        status = PastEndStatus();
        goto L_Done;

    L_LimitHere:
        current = &ScriptOpcodeTable::At(op->opcode);
        status = ScriptStatus::InstructionLimit;
        goto L_Done;

    L_PushConst:
        if (depth >= kStack) [[unlikely]]
            goto L_Generic;
        INTS[depth++] = op->a;
        NEXT();

    L_PushLocal:
        if (U(op->a) >= localCount || depth >= kStack) [[unlikely]]
            goto L_Generic;
        INTS[depth++] = locals[op->a];
        NEXT();

    L_PopLocal:
        if (U(op->a) >= localCount || depth == 0) [[unlikely]]
            goto L_Generic;
        locals[op->a] = INTS[--depth];
        NEXT();

#define BINARY(label, expr, check)                        \
    label: {                                              \
        if (depth < 2) [[unlikely]]                       \
            goto L_Generic;                               \
        const int32_t x = INTS[depth - 2];                \
        const int32_t y = INTS[depth - 1];                \
        if (!(check)) [[unlikely]]                        \
            goto L_Generic;                               \
        INTS[depth - 2] = (expr);                         \
        --depth;                                          \
        NEXT();                                           \
    }
        BINARY(L_Add, S(U(x) + U(y)), true)
        BINARY(L_Sub, S(U(x) - U(y)), true)
        BINARY(L_Mul, S(U(x) * U(y)), true)
        BINARY(L_Mod, x % y, Divisible(x, y))

#define BRANCH_ONE(label, test)                                          \
    label: {                                                             \
        if (depth == 0) [[unlikely]]                                     \
            goto L_Generic;                                              \
        const int32_t v = INTS[depth - 1];                               \
        --depth;                                                         \
        /* Each way has its own dispatch. */                             \
        if (test) {                                                      \
            pc += op->a;                                                 \
            NEXT();                                                      \
        }                                                                \
        NEXT();                                                          \
    }
        BRANCH_ONE(L_BranchZero, v == 0)
        BRANCH_ONE(L_BranchOne, v == 1)

#define BRANCH_TWO(label, test)                                          \
    label: {                                                             \
        if (depth < 2) [[unlikely]]                                      \
            goto L_Generic;                                              \
        const int32_t x = INTS[depth - 2];                               \
        const int32_t y = INTS[depth - 1];                               \
        depth -= 2;                                                      \
        /* Each way has its own dispatch. */                             \
        if (test) {                                                      \
            pc += op->a;                                                 \
            NEXT();                                                      \
        }                                                                \
        NEXT();                                                          \
    }
        BRANCH_TWO(L_BranchGe, x >= y)
        BRANCH_TWO(L_BranchLe, x <= y)
        BRANCH_TWO(L_BranchGt, x > y)
        BRANCH_TWO(L_BranchLt, x < y)
        BRANCH_TWO(L_BranchEq, x == y)
        BRANCH_TWO(L_BranchNe, x != y)

    L_Jump:
        pc += op->a;
        NEXT();

// A call or a return completed: counted (it reports as `opcode` when the
// budget is spent), then the next instruction.
#define STEP_ON_COUNTED(opcode)                              \
    do {                                                     \
        if (budget == 0) [[unlikely]] {                      \
            current = &ScriptOpcodeTable::At(opcode);        \
            status = ScriptStatus::InstructionLimit;         \
            goto L_Done;                                     \
        }                                                    \
        --budget;                                            \
        DISPATCH();                                          \
    } while (0)

// A return, written out at each place that returns so that each has its own
// dispatch to the caller's next instruction. A call that was its script's
// last instruction steps on to the program's end mark (L_PastEnd).
#define RETURN_BODY()                                                                                  \
    do {                                                                                               \
        if (state.callDepth == 0) {                                                                    \
            current = &ScriptOpcodeTable::At(kReturnOpcode);                                           \
            status = ScriptStatus::Next;                                                               \
            goto L_Done;                                                                               \
        }                                                                                              \
        state.ReturnFromCall();                                                                        \
        pc = state.pc;                                                                                 \
        if (state.Script() != script) {                                                                \
            RELOAD_SCRIPT();                                                                           \
            if (script == nullptr) {                                                                   \
                current = &ScriptOpcodeTable::At(kReturnOpcode);                                       \
                status = budget == 0 ? ScriptStatus::InstructionLimit : PastEndStatus();               \
                goto L_Done;                                                                           \
            }                                                                                          \
        } else {                                                                                       \
            locals = state.intLocals.data();                                                           \
            localCount = static_cast<uint32_t>(state.intLocals.size());                                \
        }                                                                                              \
        STEP_ON_COUNTED(kReturnOpcode);                                                                \
    } while (0)

    L_Return:
        RETURN_BODY();

    L_ArrayLoad: {
        ScriptIntArray* array = state.IntArray(op->a);
        if (depth == 0 || array == nullptr) [[unlikely]]
            goto L_Generic;
        const int32_t index = INTS[depth - 1];
        if (index < 0 || index >= array->size) [[unlikely]]
            goto L_Generic;
        INTS[depth - 1] = array->storage[static_cast<size_t>(index)];
        NEXT();
    }

    L_ArrayStore: {
        ScriptIntArray* array = state.IntArray(op->a);
        if (depth < 2 || array == nullptr) [[unlikely]]
            goto L_Generic;
        const int32_t index = INTS[depth - 2];
        if (index < 0 || index >= array->size) [[unlikely]]
            goto L_Generic;
        array->storage[static_cast<size_t>(index)] = INTS[depth - 1];
        depth -= 2;
        NEXT();
    }

// The callee runs from its start: the loop takes its program and locals.
#define CALL_ENTERED(target, intLocalCount)                \
    do {                                                   \
        pc = -1;                                           \
        /* A recursion goes on in the program it is in. */ \
        if (&(target) != script) {                         \
            script = &(target);                            \
            code = ProgramOf(target);                      \
        }                                                  \
        localCount = (intLocalCount);                      \
        STEP_ON_COUNTED(kOpCall);                          \
    } while (0)

    L_Call: {
        // The call instruction's own steps, without its handler's dispatch.
        state.pc = pc;
        if (cache == nullptr) [[unlikely]]
            cache = client.Cache();
        callee = cache ? cache->UseRecent(U(op->a)) : nullptr;
        if (callee == nullptr) [[unlikely]] {
            LoadStatus loaded = LoadStatus::kFailed;
            callee = cache ? cache->Use(U(op->a), &loaded) : nullptr;
            if (loaded != LoadStatus::kReady || callee == nullptr || !*callee) goto L_CallFailed;
        }
        const ScriptDefinition& target = **callee;
        // A callee taking only ints needs nothing of the other two stacks.
        if ((target.stringArgumentCount | target.longArgumentCount) != 0) [[unlikely]]
            goto L_CallTyped;
        const uint32_t intArgs = U(target.intArgumentCount);
        if (intArgs > depth) [[unlikely]]
            goto L_CallFailed;
        depth -= intArgs;
        if (!state.EnterCall(*callee)) [[unlikely]]
            goto L_CallFailed;
        // The arguments stay readable in the slots just dropped.
        const uint32_t intLocalCount = static_cast<uint32_t>(state.intLocals.size());
        if (intArgs > intLocalCount) [[unlikely]]
            goto L_CallFailed;
        locals = state.intLocals.data();
        if (intArgs == 1) [[likely]]
            locals[0] = INTS[depth];
        else
            for (uint32_t i = 0; i < intArgs; ++i) locals[i] = INTS[depth + i];
        CALL_ENTERED(target, intLocalCount);
    }

    L_CallTyped: {
        const ScriptDefinition& target = **callee;
        const uint32_t intArgs = U(target.intArgumentCount);
        const uint32_t valueArgs = U(target.stringArgumentCount);
        const uint32_t longArgs = U(target.longArgumentCount);
        if (intArgs > depth) goto L_CallFailed;
        if (!state.valueStack.Drop(valueArgs) || !state.longStack.Drop(longArgs)) goto L_CallFailed;
        depth -= intArgs;
        if (!state.EnterCall(*callee)) goto L_CallFailed;
        const uint32_t intLocalCount = static_cast<uint32_t>(state.intLocals.size());
        if (intArgs > intLocalCount) goto L_CallFailed;
        locals = state.intLocals.data();
        for (uint32_t i = 0; i < intArgs; ++i) locals[i] = INTS[depth + i];
        if (valueArgs > state.valueLocals.size() || longArgs > state.longLocals.size()) goto L_CallFailed;
        const uint32_t valueBase = state.valueStack.Depth();
        for (uint32_t i = 0; i < valueArgs; ++i) state.valueLocals[i] = state.valueStack.At(valueBase + i);
        const uint32_t longBase = state.longStack.Depth();
        for (uint32_t i = 0; i < longArgs; ++i) state.longLocals[i] = state.longStack.At(longBase + i);
        CALL_ENTERED(target, intLocalCount);
    }

    L_CallFailed:
        // What the call had popped by then stays popped, as its handler leaves it.
        current = &ScriptOpcodeTable::At(kOpCall);
        status = ScriptErrorStatus();
        goto L_Done;

    L_DropInt:
        if (depth == 0) [[unlikely]]
            goto L_Generic;
        --depth;
        NEXT();

    L_PushCc:
        if (depth + 2 > kStack || !HAVE_BUDGET(2)) [[unlikely]]
            FALLBACK();
        INTS[depth] = op->a;
        INTS[depth + 1] = op->b;
        depth += 2;
        budget -= 2;
        pc += 1;
        DISPATCH();

    L_PushCl:
        if (U(op->b) >= localCount || depth + 2 > kStack || !HAVE_BUDGET(2)) [[unlikely]]
            FALLBACK();
        INTS[depth] = op->a;
        INTS[depth + 1] = locals[op->b];
        depth += 2;
        budget -= 2;
        pc += 1;
        DISPATCH();

// Push local a, push constant b, compare, branch by c from the third.
#define LC_BRANCH(label, test)                                                  \
    label: {                                                                    \
        if (U(op->a) >= localCount || depth + 2 > kStack || !HAVE_BUDGET(3)) [[unlikely]] \
            FALLBACK();                                                         \
        const int32_t x = locals[op->a];                                        \
        const int32_t y = op->b;                                                \
        budget -= 3;                                                            \
        /* Each way has its own dispatch: each then has one successor. */       \
        if (test) {                                                             \
            pc += op->c + 2;                                                    \
            DISPATCH();                                                         \
        }                                                                       \
        pc += 2;                                                                \
        DISPATCH();                                                             \
    }
        LC_BRANCH(L_LcBranchGe, x >= y)
        LC_BRANCH(L_LcBranchLe, x <= y)
        LC_BRANCH(L_LcBranchGt, x > y)
        LC_BRANCH(L_LcBranchLt, x < y)
        LC_BRANCH(L_LcBranchEq, x == y)
        LC_BRANCH(L_LcBranchNe, x != y)

// Push local a, push constant b, add or subtract, then the call that follows.
#define LC_OP_CALL(label, expr)                                                              \
    label: {                                                                                 \
        if (U(op->a) >= localCount || depth + 2 > kStack || !HAVE_BUDGET(3)) [[unlikely]]    \
            FALLBACK();                                                                      \
        const int32_t x = locals[op->a];                                                     \
        const int32_t y = op->b;                                                             \
        INTS[depth++] = (expr);                                                              \
        budget -= 3;                                                                         \
        pc += 3;                                                                             \
        op = &code[pc];                                                                      \
        goto L_Call;                                                                         \
    }
        LC_OP_CALL(L_LcAddCall, S(U(x) + U(y)))
        LC_OP_CALL(L_LcSubCall, S(U(x) - U(y)))

    L_AddReturn: {
        if (depth < 2) [[unlikely]]
            FALLBACK();
        INTS[depth - 2] = S(U(INTS[depth - 2]) + U(INTS[depth - 1]));
        --depth;
        if (budget == 0) [[unlikely]]
            goto L_LimitHere;
        --budget;
        op = &code[++pc];
        RETURN_BODY();
    }

    L_PushLocalReturn:
        if (U(op->a) >= localCount || depth >= kStack) [[unlikely]]
            FALLBACK();
        INTS[depth++] = locals[op->a];
        if (budget == 0) [[unlikely]]
            goto L_LimitHere;
        --budget;
        op = &code[++pc];
        RETURN_BODY();

// Push local a, push constant b (or local b), operate, push.
#define LC_OP(label, second, expr, check)                                                    \
    label: {                                                                                 \
        if (U(op->a) >= localCount || depth + 2 > kStack || !HAVE_BUDGET(3)) [[unlikely]]    \
            FALLBACK();                                                                      \
        const int32_t x = locals[op->a];                                                     \
        const int32_t y = second;                                                            \
        if (!(check)) [[unlikely]]                                                           \
            FALLBACK();                                                                      \
        INTS[depth++] = (expr);                                                              \
        budget -= 3;                                                                         \
        pc += 2;                                                                             \
        DISPATCH();                                                                          \
    }
        LC_OP(L_LcAdd, op->b, S(U(x) + U(y)), true)
        LC_OP(L_LcSub, op->b, S(U(x) - U(y)), true)
        LC_OP(L_LcMul, op->b, S(U(x) * U(y)), true)
        LC_OP(L_LcMod, op->b, x % y, Divisible(x, y))

#define LL_OP(label, expr, check)                                                                        \
    label: {                                                                                             \
        if (U(op->a) >= localCount || U(op->b) >= localCount || depth + 2 > kStack || !HAVE_BUDGET(3)) \
            [[unlikely]] FALLBACK();                                                                     \
        const int32_t x = locals[op->a];                                                                 \
        const int32_t y = locals[op->b];                                                                 \
        if (!(check)) [[unlikely]]                                                                       \
            FALLBACK();                                                                                  \
        INTS[depth++] = (expr);                                                                          \
        budget -= 3;                                                                                     \
        pc += 2;                                                                                         \
        DISPATCH();                                                                                      \
    }
        LL_OP(L_LlAdd, S(U(x) + U(y)), true)
        LL_OP(L_LlSub, S(U(x) - U(y)), true)
        LL_OP(L_LlMul, S(U(x) * U(y)), true)
        LL_OP(L_LlMod, x % y, Divisible(x, y))

// Push local a, push constant b, operate, pop into local c.
#define LC_OP_POP(label, expr, check)                                                                    \
    label: {                                                                                             \
        if (U(op->a) >= localCount || U(op->c) >= localCount || depth + 2 > kStack || !HAVE_BUDGET(4)) \
            [[unlikely]] FALLBACK();                                                                     \
        const int32_t x = locals[op->a];                                                                 \
        const int32_t y = op->b;                                                                         \
        if (!(check)) [[unlikely]]                                                                       \
            FALLBACK();                                                                                  \
        locals[op->c] = (expr);                                                                          \
        budget -= 4;                                                                                     \
        pc += 3;                                                                                         \
        DISPATCH();                                                                                      \
    }
        LC_OP_POP(L_LcAddPop, S(U(x) + U(y)), true)
        LC_OP_POP(L_LcSubPop, S(U(x) - U(y)), true)
        LC_OP_POP(L_LcMulPop, S(U(x) * U(y)), true)
        LC_OP_POP(L_LcModPop, x % y, Divisible(x, y))

// Operate on the top two, pop into local c.
#define OP_POP(label, expr, check)                                              \
    label: {                                                                    \
        if (depth < 2 || U(op->c) >= localCount || !HAVE_BUDGET(2)) [[unlikely]] \
            FALLBACK();                                                         \
        const int32_t x = INTS[depth - 2];                                      \
        const int32_t y = INTS[depth - 1];                                      \
        if (!(check)) [[unlikely]]                                              \
            FALLBACK();                                                         \
        locals[op->c] = (expr);                                                 \
        depth -= 2;                                                             \
        budget -= 2;                                                             \
        pc += 1;                                                                \
        DISPATCH();                                                             \
    }
        OP_POP(L_AddPop, S(U(x) + U(y)), true)
        OP_POP(L_SubPop, S(U(x) - U(y)), true)
        OP_POP(L_MulPop, S(U(x) * U(y)), true)
        OP_POP(L_ModPop, x % y, Divisible(x, y))

    L_Done:
        state.pc = pc;
        state.intStack.SetDepth(depth);
    } catch (const KelException& e) {
        manager.instructionCount = limit - budget;
        manager.currentOpcode = current;
        ReportScriptError(manager, state, *ScriptStatus::Stop, "E", &e);
        status = ScriptStatus::Stop;
    } catch (const std::bad_alloc&) {
        manager.instructionCount = limit - budget;
        manager.currentOpcode = current;
        const KelException wrapped = KelException::KelExceptionWithTrace(
            BacktraceRecord{}, "%s", "out of memory: an allocation the script asked for was refused");
        ReportScriptError(manager, state, *ScriptStatus::Stop, "E", &wrapped);
        status = ScriptStatus::Stop;
    } catch (const std::exception& e) {
        manager.instructionCount = limit - budget;
        manager.currentOpcode = current;
        // Its text goes with the report; it has no trace of its own.
        const KelException wrapped = KelException::KelExceptionWithTrace(BacktraceRecord{}, "%s", e.what());
        ReportScriptError(manager, state, *ScriptStatus::Stop, "E", &wrapped);
        status = ScriptStatus::Stop;
    }
#undef RELOAD_SCRIPT
#undef DISPATCH
#undef NEXT
#undef HAVE_BUDGET
#undef FALLBACK
#undef INTS
#undef BINARY
#undef BRANCH_ONE
#undef BRANCH_TWO
#undef LC_BRANCH
#undef LC_OP
#undef LC_OP_CALL
#undef RETURN_BODY
#undef CALL_ENTERED
#undef STEP_ON_COUNTED
#undef LL_OP
#undef LC_OP_POP
#undef OP_POP
    // A run stopped by its budget counted one past the limit.
    const bool budgetSpent = status == ScriptStatus::InstructionLimit;
    manager.instructionCount = budgetSpent ? limit + 1 : limit - budget;
    if (budgetSpent && tickBound) status = TickWorkStatus();
    manager.currentOpcode = current;
    if (status->code != ScriptStatus::kNext && status->code != ScriptStatus::kStop)
        ReportScriptError(manager, state, *status, "S", nullptr);
    return false;
}

void EndRun(ScriptManager& manager, ScriptState& state) {
    state.Reset();
    manager.ReleaseState(state);
}

}  // namespace

void ScriptInterpreter::Run(ScriptManager& manager, ScriptState& state, uint32_t limit) {
    // A run started from inside another (a command raising an event) must
    // leave the outer run's count and opcode as they were.
    const uint32_t outerCount = manager.instructionCount;
    const ScriptOpcodeEntry* const outerOpcode = manager.currentOpcode;
    manager.BeginRunWork(outerCount);
    GuardSite& site = GuardSiteOf<ScriptRunSite>::site;
    CrashGuard guard;
    guard.Install(&OnCrashSignal<ScriptRunSite>, site);
    if (guard.Installed() && _setjmp(site.jump) != 0) {
        const int signal = site.signal;
        KelException e = KelException::KelExceptionWithTrace(site.trace, "%s", CrashSignalText(signal));
        site.signal = 0;
        site.trace.count = 0;
        guard.Restore();
        // The loop kept its opcode in a register; pc says which it was.
        if (state.pc >= 0 && state.pc < state.InstructionCount())
            manager.currentOpcode = &ScriptOpcodeTable::At(state.OpcodeAt(state.pc));
        ReportScriptError(manager, state, *ScriptStatus::Stop, "E", &e);
        EndRun(manager, state);
        manager.EndRunWork(manager.instructionCount);
        manager.instructionCount = outerCount;
        manager.currentOpcode = outerOpcode;
        return;
    }
    const bool suspended = RunLoop(manager, state, limit);
    guard.Restore();
    manager.EndRunWork(manager.instructionCount);
    if (!suspended) EndRun(manager, state);
    manager.instructionCount = outerCount;
    manager.currentOpcode = outerOpcode;
}

void ReportScriptError(ScriptManager& manager, ScriptState& state, const ScriptStatus& status, const char* kind,
                       const KelException* exception) {
    std::string text = kind;
    text += ' ';
    char number[16];
    auto append = [&](uint32_t value) {
        std::snprintf(number, sizeof number, "%u ", value);
        text += number;
    };
    if (const ScriptDefinition* script = state.Script()) append(script->scriptId);
    for (uint32_t i = state.callDepth; i-- > 0;)
        if (const ScriptDefinition* caller = state.frames[i].definition.Get()) append(caller->scriptId);
    if (text.size() <= 2) text = "N ";
    const uint32_t opcode = manager.currentOpcode ? manager.currentOpcode->opcode : ScriptOpcodeTable::kCount;
    std::snprintf(number, sizeof number, "%u", opcode);
    text += number;
    // An exception's own message says more than the status can.
    if (exception != nullptr && exception->Message()[0] != 0) {
        text += '\n';
        text += exception->Message();
    }
    if (status.text.Length() != 0) {
        text += '\n';
        text.append(status.text.CStr(), status.text.Length());
    }
    const BacktraceRecord* trace = exception ? &exception->Trace() : status.backTrace.get();
    manager.Client().ReportError(text.c_str(), trace);
}

}  // namespace kel
