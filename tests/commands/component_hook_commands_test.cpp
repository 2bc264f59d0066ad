// Hook commands on a real component: signatures of ints, strings and longs,
// trigger lists, clearing with script id -1, the by-id form, and the clearing
// of every hook; and every opcode of this library owns its handler.
#include <gtest/gtest.h>

#include <set>

#include "command_fixture.h"

namespace kel::commands_test {
namespace {

std::string Args(const ComponentHook& hook) {
    std::string out;
    for (const AnyValue& a : hook.arguments) {
        if (!out.empty()) out += ",";
        if (IsScriptInt(a))
            out += "i" + std::to_string(a.AsInt());
        else if (IsScriptLong(a))
            out += "l" + std::to_string(a.AsLong());
        else if (IsScriptString(a))
            out += "s" + std::string(a.AsString().Begin(), a.AsString().Length());
    }
    return out;
}

struct HookCase {
    const char* what;
    std::string body;
    int32_t kind;
    int32_t scriptId;  // -2: absent
    std::string arguments;
    std::vector<int32_t> triggers;
};

TEST_F(CommandFixture, HookSettersStoreWhatTheStacksDescribe) {
    const HookCase cases[] = {
        {"empty signature pops only the script id",
         "    PushConstant int 7\n    PushConstant string \"\"\n    op219",
         4,
         7,
         "",
         {}},
        {"i s l pops long, string, int",
         R"(    PushConstant int 9
    PushConstant int 5
    PushConstant string "x"
    PushConstant long 6
    PushConstant string "isl"
    op606)",
         5,
         9,
         "i5,sx,l6",
         {}},
        {"script id -1 clears and drops the arguments",
         R"(    PushConstant int -1
    PushConstant int 5
    PushConstant string "i"
    op13)",
         6,
         -2,
         "",
         {}},
        {"trigger ids in push order",
         R"(    PushConstant int 3
    PushConstant int 1
    PushConstant int 5
    PushConstant int 6
    PushConstant int 2
    PushConstant string "iY"
    op361)",
         18,
         3,
         "i1",
         {5, 6}},
        {"the by-id form pops the id last pushed",
         R"(    PushConstant int 8
    PushConstant int 327681
    PushConstant string ""
    op695)",
         4,
         8,
         "",
         {}},
        {"a count on a kind without list drops the ids",
         R"(    PushConstant int 4
    PushConstant int 77
    PushConstant int 1
    PushConstant string "Y"
    op1396)",
         0,
         4,
         "",
         {}},
    };
    for (const HookCase& c : cases) {
        SCOPED_TRACE(c.what);
        button_->hooks.reset();
        ASSERT_TRUE(Run(c.body));
        // Nothing is left behind on the stacks.
        EXPECT_TRUE(TakenInts().empty());
        EXPECT_TRUE(TakenTexts().empty());
        ASSERT_TRUE(button_->hooks);
        const ComponentHook* hook = button_->hooks->Find(c.kind);
        if (c.scriptId == -2) {
            EXPECT_EQ(hook, nullptr);
            EXPECT_EQ(button_->hooks->PresenceMask() >> c.kind & 1, 0u);
            continue;
        }
        ASSERT_NE(hook, nullptr);
        EXPECT_EQ(hook->scriptId, c.scriptId);
        EXPECT_EQ(Args(*hook), c.arguments);
        if (c.kind >= 18) {
            EXPECT_EQ(button_->hooks->watchLists[c.kind - 18], c.triggers);
        }
    }
}

TEST_F(CommandFixture, ACountOfZeroKeepsTheTriggerList) {
    button_->hooks = std::make_unique<ComponentHookTable>();
    button_->hooks->watchLists[2] = {11, 12};
    ASSERT_TRUE(Run(R"(    PushConstant int 3
    PushConstant int 1
    PushConstant int 0
    PushConstant string "iY"
    op1005)"));
    EXPECT_EQ(button_->hooks->watchLists[2], (std::vector<int32_t>{11, 12}));
    ASSERT_NE(button_->hooks->Find(20), nullptr);
    EXPECT_EQ(Args(*button_->hooks->Find(20)), "i1");
}

TEST_F(CommandFixture, SettingAKindTwiceKeepsOneRecord) {
    ASSERT_TRUE(
        Run("    PushConstant int 7\n    PushConstant string \"\"\n    op219\n"
            "    PushConstant int 8\n    PushConstant string \"\"\n    op219"));
    ASSERT_EQ(button_->hooks->Hooks().size(), 1u);
    EXPECT_EQ(button_->hooks->Find(4)->scriptId, 8);
}

TEST_F(CommandFixture, ClearingDropsTheFilesHooksToo) {
    button_->hooks = std::make_unique<ComponentHookTable>();
    button_->hooks->Set(4, 7, {});
    ASSERT_TRUE(Run("    op355"));
    EXPECT_FALSE(button_->hooks);
    ASSERT_TRUE(Run("    PushConstant int 327681\n    op333"));
    EXPECT_FALSE(button_->hooks);
}

TEST_F(CommandFixture, AHookCommandWithoutComponentEndsTheRun) {
    ASSERT_FALSE(
        Run("    PushConstant int 7\n    PushConstant int -1\n    PushConstant string \"\"\n    op695"));
}

TEST(ScriptCommandTable, EveryOpcodeOfTheFamiliesHasItsOwnHandler) {
    // Records each install; the manager's fill throws on a second one.
    static std::set<uint16_t> installed;
    installed.clear();
    ScriptOpcodeTable::Fill(ScriptCommandFamilies());
    for (uint32_t i = 0; i < ScriptOpcodeTable::kCount; ++i)
        if (!ScriptOpcodeTable::IsStandIn(ScriptOpcodeTable::At(i).handler))
            installed.insert(static_cast<uint16_t>(i));
    const uint16_t ours[] = {355, 333,  1396, 1372, 219,  695,  13,   883,  361, 48,  1330, 342, 906,
                             662, 1408, 799,  346,  557,  1260, 348,  107,  28,  6,   1409, 250, 1208,
                             901, 1202, 1043, 589,  1090, 634,  693,  1431, 119, 65,  110,  37,  1230,
                             651, 222,  712,  499,  195,  341,  1103, 979,  990, 104, 971};
    for (uint16_t op : ours) EXPECT_TRUE(installed.count(op)) << "opcode " << op;
    size_t before = 0;
    ScriptOpcodeTable::Fill();
    for (uint32_t i = 0; i < ScriptOpcodeTable::kCount; ++i)
        before += !ScriptOpcodeTable::IsStandIn(ScriptOpcodeTable::At(i).handler);
    // 47 hook, 53 property, 18 op and 12 appearance operations in two forms
    // each (and the int parameter's second opcode and the parameter read's
    // one), 13 tree, 29 interface,
    // 8 loading, 5 player appearance, 16 audio, 26 login, 149 inert, 3 active
    // component, 24 client information and 6 script state commands; 19 item
    // definition, 9 item container, 29 local player and 16 client query
    // commands, 78 settings reads, 37 setting changes, 5 presets, 32
    // definition lookups, 11 renderer task and 20 game camera commands; 14
    // requirement queries, 29 camera tuning, 15 context actor, 29 camera,
    // 17 window and 10 world list and connection commands; 29 friend, ignore and chat
    // history, 19 channel, 14 packet, 8 stat, 20 player group and 16 target mode and
    // pointer commands; 28 model and 18 drag and input operations in two forms each,
    // 16 menu commands; 45 world map, 23 member, 10 server slot, 6 input and 12
    // group table commands; 6 context scenery and ground-item commands.
    EXPECT_EQ(installed.size() - before,
              94u + 106u + 38u + 24u + 13u + 29u + 8u + 5u + 16u + 26u + 149u + 3u + 24u + 6u + 19u + 9u +
                  29u + 16u + 78u + 37u + 5u + 32u + 11u + 20u + 14u + 29u + 15u + 29u + 17u + 10u + 29u +
                  19u + 14u + 8u + 20u + 16u + 56u + 36u + 16u + 45u + 23u + 10u + 6u + 12u + 6u);
    ScriptOpcodeTable::Fill(ScriptCommandFamilies());
}

}  // namespace
}  // namespace kel::commands_test
