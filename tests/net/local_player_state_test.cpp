// The player state: queued calls run only once all are acknowledged, a state
// change resets the stats and nothing else, the player-state variable slot,
// and the client variables reading the login's values under their own.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/memory/shared_block.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/object/definition_owner.h"
#include "defs/types/client_variable_store.h"
#include "defs/types/var_definitions.h"
#include "net/local_player_state.h"

namespace kel {
namespace {

// Only the type id matters to the variable records made here.
struct TypeOwner final : DefinitionOwner {
    int32_t TypeId() const override { return 60; }
    int32_t Bits() const override { return 0; }
    int32_t FileTotal() const override { return 0; }
    int32_t GroupCount() const override { return 0; }
    LoadStatus RequestFile(SharedRef<ByteBuffer>&, const ArchiveDescriptor&, int32_t, uint8_t,
                           bool) override {
        return LoadStatus::kFailed;
    }
};

// The number and its type are set separately, so each value made here carries the integer
// descriptor beside the number.
AnyValue Int(int32_t v) {
    AnyValue value;
    value.AssignInt(v);
    value.SetDescriptor(&ValueTypeDescriptor::Integer());
    return value;
}

// The queued lambda captures nothing, so it records its runs here. The vector outlives a test, so
// the tests that read it clear it first.
std::vector<uint8_t> gRan;

// The tag travels in the first argument byte, and running the call appends that byte, so the
// contents of gRan show both which calls ran and in what order.
QueuedCall Call(uint8_t tag) {
    QueuedCall call{[](const std::array<uint8_t, QueuedCall::kArgumentBytes>& arguments) {
                        gRan.push_back(arguments[0]);
                    },
                    {}};
    call.arguments[0] = tag;
    return call;
}

struct PlayerState : ::testing::Test {
    // The registry's constructor makes the variable domains.
    DefinitionRegistry registry;
    // Declared before held, so it is destroyed after the definitions that were made with its
    // address.
    TypeOwner owner;
    // Shares ownership of what Var() makes, which keeps the returned references valid until the
    // fixture ends.
    std::vector<SharedRef<Definition>> held;
    std::vector<std::unique_ptr<VarpBitDefinition>> bitFields;

    // A player variable of `id` holding an int (script type 0).
    const VarDefinition& Var(int32_t id) {
        SharedRef<Definition> ref = MakeShared<VarDefinition>(&owner, id);
        const uint8_t record[] = {3, 0, 0};
        ByteBuffer buffer(sizeof record);
        std::memcpy(buffer.Data(), record, sizeof record);
        // An ASSERT would not compile here, because it needs a function that returns void.
        EXPECT_EQ(ref->Decode(buffer), LoadStatus::kReady);
        held.push_back(ref);
        return *DefinitionAs<VarDefinition>(ref);
    }
};

TEST_F(PlayerState, QueuedCallsRunInOrderOnlyOnceEveryOneIsAcknowledged) {
    struct Case {
        int queued;
        uint32_t acknowledged;
        bool runs;
    };
    // The count must reach the number queued and something must be queued: 1 of 2 is one short, 5
    // of 2 still runs, and 2 with an empty queue returns false.
    for (const Case& c :
         {Case{0, 0, false}, Case{0, 2, false}, Case{2, 1, false}, Case{2, 2, true}, Case{2, 5, true}}) {
        SCOPED_TRACE(testing::Message() << c.queued << " queued, " << c.acknowledged << " acknowledged");
        gRan.clear();
        LocalPlayerState state;
        for (int i = 0; i < c.queued; ++i) state.QueueCall(Call(static_cast<uint8_t>(10 + i)));
        state.acknowledgements = c.acknowledged;
        EXPECT_EQ(state.RunQueuedCalls(), c.runs);
        if (c.runs) {
            EXPECT_EQ(gRan, (std::vector<uint8_t>{10, 11}));
            EXPECT_TRUE(state.queuedCalls.empty());
            // A run takes the whole count, so the surplus of 3 in the last case does not carry
            // over to calls queued later.
            EXPECT_EQ(state.acknowledgements, 0u);
        } else {
            EXPECT_TRUE(gRan.empty());
            EXPECT_EQ(state.queuedCalls.size(), static_cast<size_t>(c.queued));
            // A refused run leaves the count standing, so later acknowledgements add to it.
            EXPECT_EQ(state.acknowledgements, c.acknowledged);
        }
    }
}

TEST_F(PlayerState, ClearedCallsGoUnrun) {
    gRan.clear();
    LocalPlayerState state;
    state.QueueCall(Call(1));
    // One call and one acknowledgement would be enough to run, so only the clearing keeps the call
    // from running.
    state.acknowledgements = 1;
    state.ClearQueuedCalls();
    EXPECT_TRUE(state.queuedCalls.empty());
    EXPECT_EQ(state.acknowledgements, 0u);
    EXPECT_FALSE(state.RunQueuedCalls());
    EXPECT_TRUE(gRan.empty());
}

TEST_F(PlayerState, AStateChangeResetsTheStatsAndKeepsTheRest) {
    // The level is the base of 1 plus the thresholds reached: 500 experience passes all four and
    // gives 5, while 0 passes only the two zeros and gives 3.
    const StatInfo info{10, 1, {0, 0, 20, 100}};
    LocalPlayerState state;
    state.stats.push_back(StatEntry{&info});
    state.stats[0].SetExperience(500);
    // Differs from both 5 and 3, so the check after the reset shows that the current level is set
    // again too.
    state.stats[0].currentLevel = 2;
    ASSERT_EQ(state.stats[0].level, 5u);
    state.variables.Set(Var(3), Int(7));
    // Called for its effect: the first ask creates the store.
    state.StateVariables();
    state.QueueCall(Call(1));
    state.OnStateChanged(30, 35);
    EXPECT_EQ(state.stats[0].experience, 0u);
    EXPECT_EQ(state.stats[0].level, 3u) << "the base level plus the two zero thresholds";
    EXPECT_EQ(state.stats[0].currentLevel, 3u);
    EXPECT_TRUE(state.variables.Holds(3));
    EXPECT_TRUE(state.HasStateVariables());
    EXPECT_EQ(state.queuedCalls.size(), 1u);
}

TEST_F(PlayerState, ThePlayerStateVariablesComeAndGo) {
    LocalPlayerState state;
    EXPECT_FALSE(state.HasStateVariables());
    state.StateVariables().Set(Var(4), Int(9));
    ASSERT_TRUE(state.HasStateVariables());
    // Var(4) makes a second definition object here, so the value is found by id and not by the
    // definition's address.
    EXPECT_EQ(state.StateVariables().FindInt(Var(4)), 9) << "a second ask keeps the values";
    // A reset empties the store but keeps the slot filled; only the removal makes
    // HasStateVariables false.
    state.ResetStateVariables();
    EXPECT_TRUE(state.HasStateVariables());
    EXPECT_FALSE(state.StateVariables().Holds(4));
    state.RemoveStateVariables();
    EXPECT_FALSE(state.HasStateVariables());
}

TEST_F(PlayerState, TheClientVariablesReadTheLoginsValuesUnderTheirOwn) {
    LocalPlayerState state;
    auto client = std::make_unique<ClientVariableStore>();
    client->SetFallback(&state.variables);
    const VarDefinition& sent = Var(5);
    const VarDefinition& unsent = Var(6);
    state.variables.Set(sent, Int(0x50));
    EXPECT_EQ(client->FindInt(sent), 0x50);
    EXPECT_EQ(client->CurrentValue(5), 0x50);
    // Neither store holds variable 6, so Find hands back the definition's own default by
    // reference, which is why the addresses are compared.
    EXPECT_EQ(&client->Find(unsent), &unsent.DefaultValue());
    VarpBitDefinition bits(nullptr, 1);
    // The first definition held is variable 5, because Var(5) was the first call in this test.
    bits.baseVar = held.front();
    bits.lowBit = 4;
    bits.highBit = 7;
    // Bits 4 to 7 of 0x50 are 0x50 >> 4, which is 5.
    EXPECT_EQ(client->GetBits(bits), 5) << "bit fields read through to the login's value";
    // A write in game wins; the state change that empties the client
    // variables brings the login's value back.
    client->Set(sent, Int(2));
    EXPECT_EQ(client->FindInt(sent), 2);
    client->Clear();
    EXPECT_EQ(client->FindInt(sent), 0x50);
    // The login's store still holds 0x50, but with the link cut the lookup ends at the default.
    client->SetFallback(nullptr);
    EXPECT_EQ(&client->Find(sent), &sent.DefaultValue());
}

}  // namespace
}  // namespace kel
