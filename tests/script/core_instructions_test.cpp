// The core instructions: constants, locals, the three string drops, branches
// and jumps at the script's edges, switches, joining, the int arrays, string
// constants near a full stack, and variables and varpbits through the stores
// the run binds, in both context maps.
#include <climits>
#include <cstring>
#include <memory>

#include "core/memory/shared_block.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/object/definition_owner.h"
#include "defs/types/client_variable_store.h"
#include "defs/types/var_store.h"
#include "instruction_test_support.h"
#include "script/component_change_log.h"
#include "script/script_cache.h"
#include "script_test_support.h"

namespace kel {
namespace {

using test::InstructionBench;

// Covers the three kinds of locals: each is stored from its stack by one opcode and pushed back as
// a copy by another, with the local's index as the operand.
TEST(CoreInstructions, ConstantsAndLocalsMoveValues) {
    InstructionBench bench;
    ASSERT_TRUE(test::Ok(bench.Run(420, -7)));
    ASSERT_TRUE(test::Ok(bench.Run(274, 2)));
    EXPECT_EQ(bench.state->intLocals[2], -7);
    ASSERT_TRUE(test::Ok(bench.Run(1007, 2)));
    EXPECT_EQ(bench.IntStack(), (std::vector<int32_t>{-7}));

    // INT64_MIN does not fit in 32 bits, so a narrowing anywhere between stack and local would
    // show.
    bench.Longs({INT64_MIN});
    ASSERT_TRUE(test::Ok(bench.Run(874, 3)));
    ASSERT_TRUE(test::Ok(bench.Run(1160, 3)));
    ASSERT_TRUE(test::Ok(bench.Run(1160, 3)));
    EXPECT_EQ(bench.LongStack(), (std::vector<int64_t>{INT64_MIN, INT64_MIN}));

    bench.Strings({"kept"});
    ASSERT_TRUE(test::Ok(bench.Run(780, 1)));
    // The pop lowers the depth but does not clear the slot, so At(0) can still read the text above
    // the top of the stack.
    EXPECT_EQ(bench.state->valueStack.Depth(), 0u);
    EXPECT_EQ(InstructionBench::Describe(bench.state->valueStack.At(0)), "kept") << "the slot keeps its value";
    ASSERT_TRUE(test::Ok(bench.Run(952, 1)));
    ASSERT_TRUE(test::Ok(bench.Run(952, 1)));
    EXPECT_EQ(bench.StringStack(), (std::vector<std::string>{"kept", "kept"}));
    // Value locals hold tagged values, so an int placed there directly is pushed as it is and
    // described as "int 5", without a check for text.
    bench.state->valueLocals[0] = ScriptIntValue(5);
    ASSERT_TRUE(test::Ok(bench.Run(952, 0)));
    EXPECT_EQ(bench.StringStack().back(), "int 5") << "any kind of value is copied";
}

TEST(CoreInstructions, LocalIndexesOutsideTheFrameFail) {
    InstructionBench bench;
    // The int gives opcode 274 something to pop, so that its failure comes from the index and not
    // from an empty stack.
    bench.Ints({1});
    for (auto [op, index] : {std::pair<uint16_t, int32_t>{1007, 4}, {274, 4}, {952, -1}, {780, 9}, {1160, 4},
                             {874, INT_MIN}}) {
        EXPECT_TRUE(test::Failed(bench.Run(op, index))) << "opcode " << op << " local " << index;
    }
    bench.Ints({});
    EXPECT_TRUE(test::Failed(bench.Run(274, 0))) << "a pop from an empty stack";
}

TEST(CoreInstructions, LongConstantsAndDrops) {
    InstructionBench bench;
    // The same opcode stands at instructions 0 and 1, but a constant is added for instruction 1
    // alone; instruction 0 shows what happens without one.
    bench.Load({{1350, 0}, {1350, 0}});
    ScriptConstant constant;
    constant.kind = ScriptConstant::kLong;
    constant.value = ScriptLongValue(-0x123456789LL);
    // Constants are found by the index of the instruction that uses them, not by the operand,
    // which is 0 in both instructions.
    bench.script->constants.FindOrInsert(1).node->value = constant;
    ASSERT_TRUE(test::Ok(bench.RunAt(0)));
    ASSERT_TRUE(test::Ok(bench.RunAt(1)));
    EXPECT_EQ(bench.LongStack(), (std::vector<int64_t>{0, -0x123456789LL})) << "no constant pushes 0";

    // The three opcodes drop the top string in the same way and fail on an empty stack. They are
    // still separate table entries, each with its own handler, as the comparisons after the loop
    // check.
    for (uint16_t op : {689, 60, 754}) {
        bench.Strings({"a", "b"});
        ASSERT_TRUE(test::Ok(bench.Run(op))) << op;
        EXPECT_EQ(bench.StringStack(), std::vector<std::string>{"a"}) << op;
        bench.state->valueStack.Clear();
        EXPECT_TRUE(test::Failed(bench.Run(op))) << op;
    }
    EXPECT_NE(ScriptOpcodeTable::At(689).handler, ScriptOpcodeTable::At(60).handler);
    EXPECT_NE(ScriptOpcodeTable::At(60).handler, ScriptOpcodeTable::At(754).handler);
    bench.Ints({1, 2});
    ASSERT_TRUE(test::Ok(bench.Run(254)));
    EXPECT_EQ(bench.IntStack(), (std::vector<int32_t>{1}));
    // 574 works on the long stack; the int left over from the drop above does not keep it from
    // failing.
    bench.Longs({});
    EXPECT_TRUE(test::Failed(bench.Run(574)));
}

// Each opcode is tried with values that take the branch and values that do not. In the two-value
// cases the deeper value is the left side: 138 jumps on 4, 3 and not on 3, 3.
TEST(CoreInstructions, BranchesJumpByTheirRule) {
    struct Case {
        uint16_t opcode;
        std::vector<int64_t> values;  // pushed first to last
        bool taken;
    };
    // The extreme longs catch a comparison cut to 32 bits: INT64_MAX would turn into -1 and
    // INT64_MIN into 0, and the cases of 409 and 871 would come out the other way.
    const Case cases[] = {
        {216, {0}, true},         {216, {2}, false},         {853, {1}, true},          {853, {2}, false},
        {1304, {3, 3}, true},     {1304, {2, 3}, false},     {691, {3, 3}, true},       {691, {4, 3}, false},
        {138, {4, 3}, true},      {138, {3, 3}, false},      {1368, {INT_MIN, 0}, true}, {1368, {0, -1}, false},
        {350, {-1, -1}, true},    {350, {1, 2}, false},      {811, {1, 2}, true},       {811, {2, 2}, false},
        {409, {INT64_MAX, 0}, true}, {409, {-1, 0}, false}, {376, {-1, 0}, true},      {376, {1, 0}, false},
        {969, {1, 0}, true},      {969, {0, 0}, false},      {871, {INT64_MIN, 0}, true}, {871, {0, 0}, false},
        {1406, {5, 5}, true},     {1406, {5, 6}, false},     {857, {5, 6}, true},       {857, {6, 6}, false},
    };
    for (const Case& c : cases) {
        InstructionBench bench;
        bench.Load({{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}});
        // The offset counts from the branch's own pc: 1 + 3 = 4 when taken. When it is not taken
        // pc stays at 1, and moving on to the next instruction is not the handler's work.
        bench.state->pc = 1;
        // These six opcodes compare longs. Their values must go to the long stack, since the
        // handler would find the int stack's values of no use.
        const bool longBranch = c.opcode == 409 || c.opcode == 376 || c.opcode == 969 || c.opcode == 871 ||
                                c.opcode == 1406 || c.opcode == 857;
        for (int64_t v : c.values) {
            if (longBranch)
                bench.state->longStack.Push(v);
            else
                bench.state->intStack.Push(static_cast<int32_t>(v));
        }
        ASSERT_TRUE(test::Ok(bench.Run(c.opcode, 3))) << "opcode " << c.opcode;
        EXPECT_EQ(bench.state->pc, c.taken ? 4 : 1) << "opcode " << c.opcode << " on " << c.values[0];
        // The operands are consumed whether or not the branch is taken; otherwise a loop would
        // leave values behind on each pass.
        EXPECT_EQ(bench.state->intStack.Depth() + bench.state->longStack.Depth(), 0u) << "both popped";
    }
}

// The target is pc plus offset. -1 is allowed because pc is moved on before the next instruction
// is read, so it leads to instruction 0. The two extreme offsets must be refused too; 4 + INT_MAX
// does not even fit in 32 bits.
TEST(CoreInstructions, JumpsStayInsideTheScript) {
    struct Case {
        int32_t pc, offset;
        bool ok;
        int32_t after;
    };
    // Five instructions: targets -1 .. 3 are allowed.
    const Case cases[] = {
        {2, 0, true, 2}, {2, -3, true, -1}, {2, -4, false, 2}, {2, 1, true, 3}, {2, 2, false, 2},
        {0, INT_MIN, false, 0}, {4, INT_MAX, false, 4},
    };
    for (uint16_t op : {709, 216}) {
        for (const Case& c : cases) {
            InstructionBench bench;
            bench.Load({{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}});
            bench.state->pc = c.pc;
            // The 0 makes the conditional opcode 216 take its branch, so that it can be held to
            // the same table of cases as 709.
            bench.Ints({0});
            ScriptStatus* status = bench.Run(op, c.offset);
            EXPECT_EQ(test::Ok(status), c.ok) << "opcode " << op << " pc " << c.pc << " offset " << c.offset;
            // A refused jump must leave pc where it was, which is why the failing cases expect
            // their starting pc.
            EXPECT_EQ(bench.state->pc, c.after) << "opcode " << op << " pc " << c.pc << " offset " << c.offset;
        }
    }
}

TEST(CoreInstructions, SwitchesJumpByTheirTable) {
    InstructionBench bench;
    bench.Load({{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}});
    bench.script->switchTables.resize(1);
    // The table maps a key to an offset, not to a target: key 7 leads from pc 1 to 1 + 3 = 4,
    // while key 8 would lead to 31, outside the six instructions.
    bench.script->switchTables[0].FindOrInsert(7).node->value = 3;
    bench.script->switchTables[0].FindOrInsert(8).node->value = 30;
    struct Case {
        int32_t key;
        bool ok;
        int32_t pc;
    };
    // Key 9 is not in the table, which is no error: the script just carries on after the switch.
    // Key 8 is found, but its jump is refused.
    for (const Case& c : {Case{7, true, 4}, Case{9, true, 1}, Case{8, false, 1}}) {
        bench.state->pc = 1;
        bench.Ints({c.key});
        EXPECT_EQ(test::Ok(bench.Run(438, 0)), c.ok) << c.key;
        EXPECT_EQ(bench.state->pc, c.pc) << c.key;
        // The key is gone even when the jump fails, so a failed switch does not leave the int
        // stack as it was.
        EXPECT_EQ(bench.state->intStack.Depth(), 0u) << "the key is popped";
    }
    bench.state->pc = 1;
    bench.Ints({7});
    // The operand selects the table. Key 7 is valid in table 0, so only the missing table can be
    // the cause here.
    EXPECT_TRUE(test::Failed(bench.Run(438, 1))) << "no table 1";
}

// With no caller to go back to, the return succeeds and leaves pc and the int stack alone.
TEST(CoreInstructions, ReturnAtDepthZeroChangesNothing) {
    InstructionBench bench;
    bench.Ints({4});
    ASSERT_TRUE(test::Ok(bench.Run(121)));
    EXPECT_EQ(bench.state->pc, 0);
    EXPECT_EQ(bench.IntStack(), (std::vector<int32_t>{4}));
}

TEST(CoreInstructions, JoinStringsConcatenatesDeepestFirst) {
    InstructionBench bench;
    bench.Strings({"w", "x", "y", "z"});
    // The operand is the number of strings to join. Three takes x, y and z off and pushes "xyz",
    // leaving w below; zero takes nothing and still pushes an empty string.
    ASSERT_TRUE(test::Ok(bench.Run(11, 3)));
    EXPECT_EQ(bench.StringStack(), (std::vector<std::string>{"w", "xyz"}));
    ASSERT_TRUE(test::Ok(bench.Run(11, 0)));
    EXPECT_EQ(bench.StringStack(), (std::vector<std::string>{"w", "xyz", ""}));
    // The count is checked against the depth before anything is popped, so the three strings are
    // still there after the failure.
    EXPECT_TRUE(test::Failed(bench.Run(11, 4))) << "more than the stack holds";
    EXPECT_EQ(bench.state->valueStack.Depth(), 3u);
}

TEST(CoreInstructions, ArraysAreSizedFilledAndIndexed) {
    InstructionBench bench;
    struct Define {
        int32_t operand, size;
        bool ok;
    };
    // The operand holds the array's number in its upper 16 bits and the element type in the lower
    // 16. Numbers 0 to 4 and sizes 0 to 5000 are accepted; the cases sit on and just past these
    // limits.
    for (const Define& d : {Define{0 << 16, 0, true}, Define{1 << 16, 5000, true}, Define{1 << 16, 5001, false},
                            Define{2 << 16, -1, false}, Define{5 << 16, 1, false}, Define{-1 << 16, 1, false}}) {
        bench.Ints({d.size});
        EXPECT_EQ(test::Ok(bench.Run(1206, d.operand)), d.ok) << (d.operand >> 16) << " size " << d.size;
    }
    // Index 0 is already out of range in an array defined with size 0.
    bench.Ints({0});
    EXPECT_TRUE(test::Failed(bench.Run(1170, 0))) << "array 0 has size 0";

    bench.Ints({10});
    ASSERT_TRUE(test::Ok(bench.Run(1206, (3 << 16) | 0)));
    EXPECT_EQ(bench.state->intArrays[3].storage[9], 0) << "type 0 fills with 0";
    bench.Ints({10});
    ASSERT_TRUE(test::Ok(bench.Run(1206, (4 << 16) | 36)));
    EXPECT_EQ(bench.state->intArrays[4].storage[9], -1) << "any other type with -1";

    // The value lies on top and the index below it, so 42 goes to element 7. From here on the
    // operand is the plain array number, without the shift the definition uses.
    bench.Ints({7, 42});
    ASSERT_TRUE(test::Ok(bench.Run(482, 3)));
    EXPECT_TRUE(bench.IntStack().empty());
    bench.Ints({8, 43});
    // 1269 stores as 482 does but leaves the stored value on the stack.
    ASSERT_TRUE(test::Ok(bench.Run(1269, 3)));
    EXPECT_EQ(bench.IntStack(), (std::vector<int32_t>{43}));
    bench.Ints({7});
    // The three reads differ in what happens to the index: 1170 replaces it with the element, 513
    // keeps it below the element and 1066 puts it on top.
    ASSERT_TRUE(test::Ok(bench.Run(1170, 3)));
    EXPECT_EQ(bench.IntStack(), (std::vector<int32_t>{42}));
    bench.Ints({7});
    ASSERT_TRUE(test::Ok(bench.Run(513, 3)));
    EXPECT_EQ(bench.IntStack(), (std::vector<int32_t>{7, 42}));
    bench.Ints({7});
    ASSERT_TRUE(test::Ok(bench.Run(1066, 3)));
    EXPECT_EQ(bench.IntStack(), (std::vector<int32_t>{42, 7}));
    // Array 3 has 10 elements, so 10 is the first index past its end. Writes and reads must both
    // refuse these indexes.
    for (int32_t index : {-1, 10, INT_MIN}) {
        bench.Ints({index, 1});
        EXPECT_TRUE(test::Failed(bench.Run(482, 3))) << index;
        bench.Ints({index});
        EXPECT_TRUE(test::Failed(bench.Run(1170, 3))) << index;
    }
    bench.Ints({1, 1});
    EXPECT_TRUE(test::Failed(bench.Run(482, 5))) << "no array 5";

    // A smaller definition keeps the storage and refills only its size.
    const int32_t* storage = bench.state->intArrays[3].storage.data();
    // Size 4 with type 1 sets elements 0 to 3 to -1. Element 8 still holds the 43 written above,
    // though scripts can no longer reach it.
    bench.Ints({4});
    ASSERT_TRUE(test::Ok(bench.Run(1206, (3 << 16) | 1)));
    EXPECT_EQ(bench.state->intArrays[3].storage.data(), storage);
    EXPECT_EQ(bench.state->intArrays[3].storage[3], -1);
    EXPECT_EQ(bench.state->intArrays[3].storage[8], 43);
    // Index 4 is still inside the storage, so the check has to use the size of the last definition
    // and not the length of the storage.
    bench.Ints({4});
    EXPECT_TRUE(test::Failed(bench.Run(1170, 3))) << "past the new size";

    // Nothing resets the arrays when the state runs another script.
    bench.Load({{0, 0}});
    EXPECT_EQ(bench.state->intArrays[3].size, 4);
}

TEST(CoreInstructions, StringConstantsLeaveTheLastEntryFree) {
    InstructionBench bench;
    ScriptConstant constant;
    constant.kind = ScriptConstant::kString;
    constant.value = InstructionBench::Text("caf\xC3\xA9");
    bench.script->constants.FindOrInsert(0).node->value = constant;
    // 998 entries leave room for one more push by this opcode. It brings the stack to 999, and the
    // next is refused, while the int stack in the following test takes a full 1000.
    for (int i = 0; i < 998; ++i) bench.state->valueStack.Push(InstructionBench::Text(""));
    ASSERT_TRUE(test::Ok(bench.Run(1264)));
    EXPECT_EQ(bench.StringStack().back(), "caf\xC3\xA9");
    EXPECT_TRUE(test::Failed(bench.Run(1264))) << "999 held";
    bench.state->valueStack.Clear();
    // Removing the constant is not an error for the instruction: it then pushes an empty string,
    // as a missing long constant pushes 0.
    bench.script->constants.ClearAndFree();
    ASSERT_TRUE(test::Ok(bench.Run(1264)));
    EXPECT_EQ(bench.StringStack(), std::vector<std::string>{""}) << "no constant: the empty string";
}

TEST(CoreInstructions, StacksRefuseTheThousandAndFirstEntry) {
    InstructionBench bench;
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(test::Ok(bench.Run(420, i)));
    // The refused push must leave the 1000 entries in place.
    EXPECT_TRUE(test::Failed(bench.Run(420, 1)));
    EXPECT_EQ(bench.state->intStack.Depth(), 1000u);
}

// A type list stand-in: variables take their domain from the owner's type.
struct TypeOwner final : DefinitionOwner {
    // The tests use three type ids: 60 gives domain 0, 61 domain 1 and 62 domain 2, the client
    // variables. The other members return fixed values.
    explicit TypeOwner(int32_t type) : type(type) {}
    int32_t TypeId() const override { return type; }
    int32_t Bits() const override { return 0; }
    int32_t FileTotal() const override { return 0; }
    int32_t GroupCount() const override { return 0; }
    // Nothing can be loaded through this owner; the tests fill in their definitions by hand.
    LoadStatus RequestFile(SharedRef<ByteBuffer>&, const ArchiveDescriptor&, int32_t, uint8_t, bool) override {
        return LoadStatus::kFailed;
    }
    int32_t type;
};

// Adds variable stores to the bench and builds the definitions that instruction 0 refers to. Set
// the reference with Refer first, then run the opcode.
struct VariableBench : InstructionBench {
    VariableBench() {
        client.changeLog = &changeLog;
        Load({{0, 0}, {0, 0}});
        // Both maps are keyed by domain. Domain 0 has a store in each, so a test can tell which
        // map was used; domain 1 has none, which is the case of an unbound store.
        state->primaryStorage.FindOrInsert(0).node->value = &player;
        state->primaryStorage.FindOrInsert(2).node->value = &clientVars;
        state->secondaryStorage.FindOrInsert(0).node->value = &other;
    }
    SharedRef<Definition> Var(int32_t type, int32_t id, uint8_t scriptType) {
        // The definition gets a plain pointer to its owner. Holding the owners by unique_ptr keeps
        // those addresses fixed when the vector grows.
        owners.push_back(std::make_unique<TypeOwner>(type));
        SharedRef<Definition> ref = MakeShared<VarDefinition>(owners.back().get(), id);
        // The script type decides the stack: of the ids used here 0 and 1 are ints, 36 is text and
        // 49 a long, while 50 has no stack it can be pushed to.
        DefinitionAs<VarDefinition>(ref)->scriptType = ScriptVarType::FindById(scriptType);
        return ref;
    }
    SharedRef<Definition> Bits(const SharedRef<Definition>& variable, int32_t low, int32_t high) {
        SharedRef<Definition> ref = MakeShared<VarpBitDefinition>(nullptr, 99);
        auto* bits = DefinitionAs<VarpBitDefinition>(ref);
        bits->baseVar = variable;
        bits->lowBit = low;
        bits->highBit = high;
        return ref;
    }
    // Instruction 0 refers to `reference`.
    void Refer(const SharedRef<Definition>& reference, bool varpbit) {
        ScriptConstant constant;
        constant.kind = varpbit ? ScriptConstant::kVarpbit : ScriptConstant::kVariable;
        constant.reference = reference;
        script->constants.FindOrInsert(0).node->value = constant;
        // The opcodes look up their reference by pc, so pc must be at the instruction the constant
        // was stored for.
        state->pc = 0;
    }
    const VarDefinition& V(const SharedRef<Definition>& ref) { return *DefinitionAs<VarDefinition>(ref); }

    DefinitionRegistry registry;  // makes the catalogue and domains
    std::unique_ptr<ClientVariableStore> ownedPlayer = std::make_unique<ClientVariableStore>();
    // Members are initialised in the order they are declared, so this reference has to stay below
    // ownedPlayer.
    ClientVariableStore& player = *ownedPlayer;
    VarStore clientVars;
    VarStore other;
    ComponentChangeLog changeLog;
    std::vector<std::unique_ptr<TypeOwner>> owners;
};

TEST(CoreInstructions, VariablesOfEachKindGoThroughTheirStore) {
    VariableBench bench;
    const SharedRef<Definition> count = bench.Var(60, 11, 0);
    bench.Refer(count, false);
    bench.Ints({41});
    // 125 pops a value into the variable and 447 pushes it back; the variable's type selects the
    // stack for both.
    ASSERT_TRUE(test::Ok(bench.Run(125)));
    EXPECT_EQ(bench.player.FindInt(bench.V(count)), 41);
    ASSERT_TRUE(test::Ok(bench.Run(447)));
    EXPECT_EQ(bench.IntStack(), (std::vector<int32_t>{41}));
    EXPECT_EQ(bench.changeLog.Find(1, 11), nullptr) << "only client variables are logged";

    const SharedRef<Definition> name = bench.Var(62, 12, 36);
    bench.Refer(name, false);
    bench.Strings({"Zo\xC3\xAB"});
    ASSERT_TRUE(test::Ok(bench.Run(125)));
    EXPECT_TRUE(bench.changeLog.IsPending(2, 12)) << "a string client variable marks kind 2";
    ASSERT_TRUE(test::Ok(bench.Run(447)));
    EXPECT_EQ(bench.StringStack(), std::vector<std::string>{"Zo\xC3\xAB"});

    const SharedRef<Definition> flag = bench.Var(62, 13, 1);
    bench.Refer(flag, false);
    bench.Ints({});
    ASSERT_TRUE(test::Ok(bench.Run(447)));
    // The variable was never set, so the read gives a default, -1 here. The following 125 pops
    // that same -1 and stores it.
    EXPECT_EQ(bench.IntStack(), (std::vector<int32_t>{-1})) << "the domain default of domain 2";
    ASSERT_TRUE(test::Ok(bench.Run(125)));
    EXPECT_TRUE(bench.changeLog.IsPending(1, 13)) << "an int client variable marks kind 1";

    const SharedRef<Definition> big = bench.Var(60, 14, 49);
    bench.Refer(big, false);
    // A value near the lower end of the 64-bit range shows that neither the store nor the stack
    // narrows it.
    bench.Longs({INT64_MIN + 1});
    ASSERT_TRUE(test::Ok(bench.Run(125)));
    ASSERT_TRUE(test::Ok(bench.Run(447)));
    EXPECT_EQ(bench.LongStack(), (std::vector<int64_t>{INT64_MIN + 1}));

    const SharedRef<Definition> where = bench.Var(60, 15, 50);
    bench.Refer(where, false);
    EXPECT_TRUE(test::Failed(bench.Run(447))) << "a tagged vector cannot be pushed";
    EXPECT_TRUE(test::Failed(bench.Run(125)));
}

TEST(CoreInstructions, TheOperandOneChoosesTheSecondaryStores) {
    VariableBench bench;
    const SharedRef<Definition> v = bench.Var(60, 20, 0);
    // The same variable holds 1 in the primary store and 2 in the secondary one, so the value
    // pushed tells which store the operand chose.
    bench.player.SetInt(bench.V(v), 1);
    bench.other.SetInt(bench.V(v), 2);
    bench.Refer(v, false);
    ASSERT_TRUE(test::Ok(bench.Run(447, 0)));
    ASSERT_TRUE(test::Ok(bench.Run(447, 1)));
    EXPECT_EQ(bench.IntStack(), (std::vector<int32_t>{1, 2}));
    const SharedRef<Definition> unbound = bench.Var(61, 21, 0);  // domain 1: no store in this run
    bench.Refer(unbound, false);
    bench.Ints({5});
    EXPECT_TRUE(test::Failed(bench.Run(125, 0)));
    EXPECT_EQ(bench.IntStack(), (std::vector<int32_t>{5})) << "nothing popped before the store is found";
    // An entry with an empty reference and no entry at all are two separate cases, and both must
    // fail without reading a definition.
    bench.Refer(SharedRef<Definition>(), false);
    EXPECT_TRUE(test::Failed(bench.Run(447, 0))) << "a reference the decoder could not resolve";
    bench.script->constants.ClearAndFree();
    EXPECT_TRUE(test::Failed(bench.Run(447, 0))) << "no reference at all";
}

TEST(CoreInstructions, VarpbitsReadAndWriteTheirField) {
    VariableBench bench;
    const SharedRef<Definition> v = bench.Var(60, 30, 0);
    const SharedRef<Definition> nibble = bench.Bits(v, 4, 7);
    // Bits 4 to 7 of 0x1234 are the hex digit 3. Writing 15 replaces just that digit and gives
    // 0x12F4.
    bench.player.SetInt(bench.V(v), 0x1234);
    bench.Refer(nibble, true);
    ASSERT_TRUE(test::Ok(bench.Run(753)));
    EXPECT_EQ(bench.IntStack(), (std::vector<int32_t>{3}));
    bench.Ints({15});
    ASSERT_TRUE(test::Ok(bench.Run(439)));
    EXPECT_EQ(bench.player.FindInt(bench.V(v)), 0x12F4);
    // The largest value four bits can hold is 15, so 16 is refused and the variable keeps what it
    // had.
    bench.Ints({16});
    EXPECT_TRUE(test::Ok(bench.Run(439))) << "the player's store refuses without an error";
    EXPECT_EQ(bench.player.FindInt(bench.V(v)), 0x12F4);

    // Operand 1 leads to the plain VarStore of the secondary map. The same value 16 now fails the
    // instruction, so the outcome of a refusal depends on the store.
    bench.other.SetInt(bench.V(v), 0);
    bench.Ints({16});
    EXPECT_TRUE(test::Failed(bench.Run(439, 1))) << "any other store's refusal is an error";
    bench.Ints({-1});
    EXPECT_TRUE(test::Failed(bench.Run(439, 1)));
    bench.Ints({9});
    ASSERT_TRUE(test::Ok(bench.Run(439, 1)));
    // 9 shifted up to bit 4 is 0x90, written into a variable that was 0.
    EXPECT_EQ(bench.other.FindInt(bench.V(v)), 0x90);

    const SharedRef<Definition> top = bench.Bits(v, 31, 31);
    // All 32 bits are set. Reading bit 31 alone must give 1; a shift that carried the sign along
    // would give -1.
    bench.player.SetInt(bench.V(v), -1);
    bench.Refer(top, true);
    bench.Ints({});
    ASSERT_TRUE(test::Ok(bench.Run(753)));
    EXPECT_EQ(bench.IntStack(), (std::vector<int32_t>{1}));
}

// Script 1 of the scripts archive, typed out: it adds its two int arguments.
std::vector<uint8_t> AddingScript() {
    script_test::Bytes b;
    b.Text("add");
    // Four instructions: push local 0, push local 1, add, return. 1007 has a four-byte operand,
    // the other two opcodes have one byte.
    b.U16(1007).U32(0).U16(1007).U32(1).U16(1341).U8(0).U16(121).U8(0);
    // Four instructions, three int locals and two int arguments. With more locals than arguments,
    // the call test can see that the spare local starts at 0.
    b.U32(4).U16(3).U16(0).U16(0).U16(2).U16(0).U16(0);  // count; locals; arguments
    b.U8(0).U16(1);                                      // no switch tables
    return b.data;
}

// Puts a caller at pc 1 with the local 77 and makes script 1 available through the cache, so a
// test can check what a call changes and what a return restores.
struct CallBench : InstructionBench {
    CallBench() : cache(client) {
        client.registry = &registry;
        client.scriptCache = &cache;
        const std::vector<uint8_t> bytes = AddingScript();
        registry.scriptGroupTable.resize(2);
        // The table is indexed by script id, so slot 1 is script 1.
        ByteBuffer& group = registry.scriptGroupTable[1];
        group = ByteBuffer(bytes.size());
        std::memcpy(group.Data(), bytes.data(), bytes.size());
        Load({{0, 0}, {0, 0}, {0, 0}}, 1);
        // Set after Load, which prepares the caller's locals; the 77 shows later whether the
        // return brought them back.
        state->intLocals[0] = 77;
        state->pc = 1;
    }
    DefinitionRegistry registry;
    ScriptCache cache;
};

TEST(CoreInstructions, ACallEntersTheScriptWithItsArgumentsAndReturnComesBack) {
    CallBench bench;
    // Script 1 takes two arguments, so 5 and 9 are popped and the 3 below them stays for the
    // caller.
    bench.Ints({3, 5, 9});
    ASSERT_TRUE(test::Ok(bench.Run(147, 1)));
    EXPECT_EQ(bench.state->callDepth, 1u);
    EXPECT_EQ(bench.state->Script()->scriptId, 1u);
    // pc moves on before an instruction is read, so -1 leads to instruction 0.
    EXPECT_EQ(bench.state->pc, -1) << "the callee starts at its first instruction";
    EXPECT_EQ(bench.state->intLocals, (std::vector<int32_t>{5, 9, 0})) << "arguments in push order";
    EXPECT_EQ(bench.IntStack(), (std::vector<int32_t>{3}));
    // Runs the callee's two pushes and its addition by hand: 5 + 9 = 14 lands above the caller's
    // 3.
    for (int32_t pc = 0; pc < 3; ++pc) ASSERT_TRUE(test::Ok(bench.RunAt(pc))) << pc;
    EXPECT_EQ(bench.IntStack(), (std::vector<int32_t>{3, 14}));
    // Instruction 3 is the return. It restores the pc of the call itself, so the caller carries on
    // with instruction 2.
    ASSERT_TRUE(test::Ok(bench.RunAt(3)));
    EXPECT_EQ(bench.state->callDepth, 0u);
    EXPECT_EQ(bench.state->pc, 1) << "back after the call";
    EXPECT_EQ(bench.state->intLocals, (std::vector<int32_t>{77})) << "the caller's locals again";
}

TEST(CoreInstructions, TheFiftyFirstFrameFailsAfterItsArgumentsArePopped) {
    {
        CallBench bench;
        // The depth is set directly, with no real calls behind it. That is enough for a call,
        // which reads the depth to check the limit, but this state is not meant to be returned
        // from.
        bench.state->callDepth = 49;
        bench.Ints({1, 2});
        ASSERT_TRUE(test::Ok(bench.Run(147, 1)));
        EXPECT_EQ(bench.state->callDepth, 50u);
    }
    {
        CallBench bench;
        bench.state->callDepth = 50;
        bench.Ints({1, 2});
        EXPECT_TRUE(test::Failed(bench.Run(147, 1)));
        EXPECT_EQ(bench.state->callDepth, 50u);
        // The arguments are already gone when the depth is checked, so this failure does not leave
        // the stack as it was.
        EXPECT_EQ(bench.state->intStack.Depth(), 0u);
    }
    CallBench bench;
    bench.Ints({1, 2});
    EXPECT_TRUE(test::Failed(bench.Run(147, 7))) << "no script 7";
    // One int is on the stack where script 1 needs two; the call must fail without entering the
    // script.
    bench.Ints({1});
    EXPECT_TRUE(test::Failed(bench.Run(147, 1))) << "one argument short";
    EXPECT_EQ(bench.state->callDepth, 0u);
}

TEST(CoreInstructions, ACallWithoutAScriptCacheFails) {
    // The plain bench sets no script cache, unlike CallBench, and the call has to report this as a
    // failure.
    InstructionBench bench;
    EXPECT_TRUE(test::Failed(bench.Run(147, 5)));
    EXPECT_EQ(bench.state->callDepth, 0u);
}

}  // namespace
}  // namespace kel
