// The active component's parent id, its dynamic index and the keys of one
// op, on the fixture's rectangle (component 1 of interface 7, child of the
// root container 0).
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "command_fixture.h"
#include "ui/op_key_table.h"

namespace kel::commands_test {
namespace {

using ActiveComponentCommands = CommandFixture;

// Op 463 answers interfaceId << 16 | parentIndex, or -1 when the parent is unset; op 31 answers
// the dynamic slot, or -1 when that is unset. For interface 7 and parent 0 the id is 7 * 65536 =
// 458752.
TEST_F(ActiveComponentCommands, ParentAndDynamicIndex) {
    struct Case {
        const char* what;
        uint16_t parent, dynamic;
        uint16_t opcode;
        int32_t expected;
    } cases[] = {
        {"no parent", InterfaceComponent::kUnset, InterfaceComponent::kUnset, 463, -1},
        {"parent 0", 0, InterfaceComponent::kUnset, 463, int32_t(uint32_t{7} << 16)},
        {"a file component", 0, InterfaceComponent::kUnset, 31, -1},
        {"dynamic child 4", 0, 4, 31, 4},
    };
    for (const Case& c : cases) {
        button_->interfaceId = 7;
        button_->parentIndex = c.parent;
        button_->dynamicChildSlot = c.dynamic;
        ASSERT_TRUE(Run(Op(c.opcode))) << c.what;
        EXPECT_EQ(TakenInts(), std::vector<int32_t>{c.expected}) << c.what;
    }
    // An unset interface does not give -1 as an unset parent does: it is still packed as 0xFFFF,
    // so parent 3 gives 0xFFFF0003, which is -65533 as an int.
    button_->interfaceId = InterfaceComponent::kUnset;
    button_->parentIndex = 3;
    ASSERT_TRUE(Run(Op(463)));
    EXPECT_EQ(TakenInts(), std::vector<int32_t>{static_cast<int32_t>(0xFFFF0003u)});
}

TEST_F(ActiveComponentCommands, OpKeysRefuseOpsOutsideOneToTenAtTheEndsOfTheIntRange) {
    struct Case {
        int32_t op;
        bool taken;
    };
    const Case cases[] = {{INT32_MIN, false}, {-1, false}, {0, false},        {1, true},
                          {10, true},         {11, false}, {INT32_MAX, false}};
    for (const Case& c : cases) {
        // Start without a table, so that one found after the run was made by this op.
        button_->keyTable.reset();
        // The op is pushed first, then one pair (10, 1) and a -1 that ends the list. INT32_MIN is
        // the case where turning the op into a slot with op - 1 would overflow.
        EXPECT_EQ(Run(Push({c.op, 10, 1, -1, 0, 0, 0, 0, 0, 0, 0}) + Op(973)), c.taken) << c.op;
        EXPECT_EQ(button_->keyTable != nullptr, c.taken) << c.op;
    }
}

TEST_F(ActiveComponentCommands, OpKeysTakeThePairsUpToTheFirstNegativeKeyInReverse) {
    button_->keyTable.reset();
    // op, then key1, modifier1 ... key5, modifier5.
    EXPECT_FALSE(Run(Push({0, 10, 1, 20, 2, -1, 0, 0, 0, 0, 0}) + Op(973))) << "op 0 is outside 1..10";
    EXPECT_EQ(button_->keyTable, nullptr);
    ASSERT_TRUE(Run(Push({3, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0}) + Op(973)));
    EXPECT_EQ(button_->keyTable, nullptr) << "no keys make no table";
    // The third pair's key is -1, so (30, 3) and (40, 4) are dropped although their keys are not
    // negative. Op 3 fills slot 3 - 1 = 2, and keys and masks are reversed alike, so 20 still
    // pairs with 2.
    ASSERT_TRUE(Run(Push({3, 10, 1, 20, 2, -1, 5, 30, 3, 40, 4}) + Op(973)));
    ASSERT_NE(button_->keyTable, nullptr);
    EXPECT_TRUE(TakenInts().empty()) << "all eleven are popped";
    EXPECT_EQ(button_->keyTable->keyCodes[2], (std::vector<int32_t>{20, 10}));
    EXPECT_EQ(button_->keyTable->modifierMasks[2], (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(button_->keyTable->active, 1);
    // With a table already there, an empty list clears the op's slot and keeps the table.
    ASSERT_TRUE(Run(Push({3, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0}) + Op(973)));
    EXPECT_TRUE(button_->keyTable->keyCodes[2].empty());
    EXPECT_EQ(button_->keyTable->active, 0) << "no slot holds a key any more";
    EXPECT_FALSE(Run(Push({3, 1}) + Op(973))) << "eleven ints are needed";
}

TEST(ActiveComponentCommandTable, EachOpcodeHasItsOwnHandler) {
    ScriptOpcodeTable::Fill(ScriptCommandFamilies());
    // Keyed by handler, so emplace refuses a second opcode that shares one.
    std::map<ScriptHandler, uint16_t> owner;
    for (uint16_t op : {463, 31, 973}) {
        const ScriptHandler handler = ScriptOpcodeTable::At(op).handler;
        EXPECT_FALSE(ScriptOpcodeTable::IsStandIn(handler)) << "opcode " << op;
        EXPECT_TRUE(owner.emplace(handler, op).second) << "opcode " << op;
    }
}

}  // namespace
}  // namespace kel::commands_test
