// The player-variable store as the client tick walks it: which due changes the
// tick hears and in what order, what stays for later, and that clearing gives
// every node back to the store's own arenas.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "defs/types/client_variable_store.h"
#include "defs/registry/definition_registry.h"

namespace kel {
namespace {

// The time the store sees. TestNow carries no state of its own, so the value lives at file scope,
// and the fixture sets it back to 10,000 before each test. Against that clock a due time of 100 is
// past, 10,000 is exactly now, and 20,000 or 50,000 is still to come.
int64_t gNowMs = 0;
int64_t TestNow() {
    return gNowMs;
}

// The number and its type descriptor are set in two steps, and this does both, so the values put
// in the tables know that they are integers.
AnyValue Int(int32_t v) {
    AnyValue value;
    value.AssignInt(v);
    value.SetDescriptor(&ValueTypeDescriptor::Integer());
    return value;
}

// Lists the ids in the table's own walking order, not the order they were inserted. The expected
// lists in the tests are written in that order.
std::vector<int32_t> ChangeIds(const ClientVariableStore& store) {
    std::vector<int32_t> ids;
    for (const auto& node : store.changes) ids.push_back(node.key);
    return ids;
}

// Makes failure messages readable: 3 and 11 become "{ 3 11 }", and an empty list becomes "{ }".
std::string Describe(const std::vector<int32_t>& ids) {
    std::string out = "{";
    for (int32_t id : ids) out += " " + std::to_string(id);
    return out + " }";
}

// GoogleTest builds a new fixture for each test, so no table content passes from one test to the
// next. The constructor wires the clock and the registry into the store and makes the registry
// ready; the helpers below write straight into the tables to set up a state.
class ClientVariablesTest : public ::testing::Test {
protected:
    ClientVariablesTest() {
        gNowMs = 10'000;
        store->SetClock(&TestNow);
        store->SetRegistry(&registry);
        // NextChange lets changes through with the registry in this state. With state 3 it answers
        // -1 and leaves the entry, as the "registry not ready" case shows.
        registry.state = 4;
    }
    void Define(int32_t id, int32_t clientCode = 0) {
        registry.playerVarDefinitions.FindOrInsert(id).node->value.clientCode = clientCode;
    }
    // The id is both the table key and a field of the value, and the two must agree. A second call
    // for the same id replaces the entry, because FindOrInsert returns the node already there.
    void Change(int32_t id, int64_t dueMs, bool copy) {
        store->changes.FindOrInsert(id).node->value = {id, dueMs, copy};
    }
    void Pending(int32_t id, int32_t value) { store->pending.FindOrInsert(id).node->value = Int(value); }
    // Gives -999 for an id that is not in the table, a number no test stores, so "absent" cannot
    // be mistaken for a held value such as 0.
    int64_t Current(int32_t id) const { return store->current.Find(id) ? store->CurrentValue(id) : -999; }

    // Declared before the store on purpose: members are destroyed in reverse order, so the store
    // that was given this registry's address goes first.
    DefinitionRegistry registry;
    // About half a megabyte: kept off the stack.
    std::unique_ptr<ClientVariableStore> store = std::make_unique<ClientVariableStore>();
};

// The order checks below lean on the 127 buckets of the change set. With another count, ids such
// as 0 to 69 might no longer be walked in ascending order.
TEST_F(ClientVariablesTest, TablesHaveTheirPrimeBucketCounts) {
    EXPECT_EQ(store->current.BucketCount(), 2029u);
    EXPECT_EQ(store->pending.BucketCount(), 2029u);
    EXPECT_EQ(store->changes.BucketCount(), 127u);
    EXPECT_EQ(store->scanPosition, -1);
    EXPECT_EQ(store->delay, 500);
    EXPECT_TRUE(store->flag);
}

TEST_F(ClientVariablesTest, ADueCopyIsAnsweredAndTheDueEntriesBeforeItGoWithIt) {
    // Ids below 127 lie in the change set's buckets in id order.
    Define(5);
    Define(9);
    // Id 5 is due but is not a copy, so the scan drops it without answering it. Id 9 is due and a
    // copy, so it is the one returned.
    Change(5, 100, false);
    Change(9, 100, true);
    Pending(9, 42);
    // Starts from something other than -1, so the check after the call shows that the scan reset
    // the position and not that it was left alone.
    store->scanPosition = 3;
    EXPECT_EQ(store->NextChange(), 9);
    EXPECT_EQ(Current(9), 42) << "the pending value became the current one";
    EXPECT_EQ(store->scanPosition, -1);
    EXPECT_TRUE(store->changes.Empty()) << "left: " << Describe(ChangeIds(*store));
    EXPECT_EQ(store->NextChange(), -1);
}

// Each case breaks one condition and meets the others, with a copy flag and a pending value in
// place, so a change that came through would point at the check that failed. "Due exactly now"
// fixes the limit: the due time must be less than the clock, so 10,000 at 10,000 still waits.
TEST_F(ClientVariablesTest, EntriesThatDoNotQualifyStay) {
    struct Case {
        const char* what;
        bool defined;
        int64_t dueMs;
        int32_t registryState;
    };
    const Case cases[] = {
        {"no definition", false, 100, 4},
        {"due exactly now", true, 10'000, 4},
        {"due later", true, 20'000, 4},
        {"registry not ready", true, 100, 3},
    };
    for (const Case& c : cases) {
        // An entry that does not qualify stays in the set by design, so each case has to clear the
        // store and the definitions itself, or it would run with the leftovers of the one before.
        store->Clear();
        registry.playerVarDefinitions.ClearAndFree();
        registry.state = c.registryState;
        if (c.defined) Define(7);
        Change(7, c.dueMs, true);
        Pending(7, 5);
        EXPECT_EQ(store->NextChange(), -1) << c.what;
        EXPECT_EQ(ChangeIds(*store), std::vector<int32_t>{7}) << c.what;
        EXPECT_EQ(Current(7), -999) << c.what << ": nothing was copied";
    }
}

TEST_F(ClientVariablesTest, WithoutARegistryNoChangeComesThrough) {
    store->SetRegistry(nullptr);
    // Define still writes to the fixture's registry, so the definition exists. What is missing is
    // the store's link to it.
    Define(7);
    Change(7, 100, true);
    EXPECT_EQ(store->NextChange(), -1);
    EXPECT_EQ(store->changes.Size(), 1u);
}

TEST_F(ClientVariablesTest, CallsUntilMinusOneHearEachDueCopyOnceInTableOrder) {
    for (int32_t id : {3, 4, 8, 11, 12}) Define(id);
    Change(3, 100, true);
    // Of the five entries, 3 and 11 are due copies and are heard. 4 and 12 are due without the
    // copy flag and go unheard. 8 is due at 50,000, after the clock's 10,000, and is the one left.
    Change(4, 100, false);
    Change(8, 50'000, true);  // not due
    Change(11, 100, true);
    Change(12, 100, false);
    Pending(3, 30);
    Pending(11, 110);
    std::vector<int32_t> heard;
    for (int32_t id; (id = store->NextChange()) != -1;) {
        heard.push_back(id);
        // At most five entries can be heard, so a longer list means the loop would not end. The
        // ASSERT leaves the test instead of hanging it.
        ASSERT_LE(heard.size(), 5u) << "NextChange never reached -1";
    }
    EXPECT_EQ(heard, (std::vector<int32_t>{3, 11})) << "heard " << Describe(heard);
    EXPECT_EQ(ChangeIds(*store), std::vector<int32_t>{8}) << "left " << Describe(ChangeIds(*store));
    EXPECT_EQ(Current(3), 30);
    EXPECT_EQ(Current(11), 110);
}

TEST_F(ClientVariablesTest, ACopyWithNothingPendingKeepsTheCurrentValue) {
    Define(6);
    // The value goes straight into the current table and nothing is pending. The change must still
    // be answered and removed, and 77 must not be overwritten by an empty value.
    store->current.FindOrInsert(6).node->value = Int(77);
    Change(6, 100, true);
    EXPECT_EQ(store->NextChange(), 6);
    EXPECT_EQ(Current(6), 77);
    EXPECT_TRUE(store->changes.Empty());
}

TEST_F(ClientVariablesTest, ClearEmptiesEveryTableAndGivesTheNodesBackToTheArenas) {
#if MYR_POOL_PASSTHROUGH
    GTEST_SKIP() << "every node comes from the heap under MYR_POOL_PASSTHROUGH";
#endif
    // More than the arena holds: the rest comes from the heap.
    for (int32_t id = 0; id < 2100; ++id) store->current.FindOrInsert(id).node->value = Int(id);
    // Goes past the 128 nodes of the change set's arena as well, so Clear meets both kinds of node
    // there: those that go back to the arena and those that go back to the heap.
    for (int32_t id = 0; id < 200; ++id) {
        Pending(id, id);
        Change(id, 0, true);
    }
    store->scanPosition = 12;
    store->Clear();
    EXPECT_TRUE(store->current.Empty());
    EXPECT_TRUE(store->pending.Empty());
    EXPECT_TRUE(store->changes.Empty());
    EXPECT_EQ(store->scanPosition, -1);
    // A whole arena's worth again, all inside the arena: every node came back.
    for (int32_t id = 5000; id < 5000 + 2048; ++id) {
        auto* node = store->current.FindOrInsert(id).node;
        // If Clear had lost even one arena node, the arena would run out before the last of these
        // 2048 inserts and OwnsNode would be false for a node from the heap.
        ASSERT_TRUE(store->current.OwnsNode(node)) << "node " << id - 5000 << " came from the heap";
    }
    for (int32_t id = 0; id < 128; ++id) {
        auto* node = store->changes.FindOrInsert(id).node;
        ASSERT_TRUE(store->changes.OwnsNode(node)) << "change node " << id << " came from the heap";
    }
}

// Code 5 sets menu from whether the value is 1. Code 6 turns draw off for 3 and on for 0. Codes 0
// and 9 leave both flags alone, yet their change is still delivered and counted.
TEST_F(ClientVariablesTest, DeliveredChangesSetTheTicksFlagsAndFillTheRing) {
    struct Case {
        int32_t clientCode;
        int32_t value;
        bool menu, draw;  // after delivery, from menu false and draw true
    };
    const Case cases[] = {
        {0, 1, false, true},  // the client does nothing with it
        {5, 1, true, true},  {5, 0, false, true}, {6, 3, false, false},
        {6, 0, false, true}, {9, 1, false, true},
    };
    for (const Case& c : cases) {
        store->Clear();
        registry.playerVarDefinitions.ClearAndFree();
        Define(30, c.clientCode);
        Change(30, 100, true);
        Pending(30, c.value);
        // Made anew for each case: the expected values assume a start of menu false and draw true,
        // and a flag changed by an earlier row would upset that.
        ClientVariableFlags flags;
        std::vector<int32_t> ids;
        EXPECT_EQ(store->DeliverChanges(flags, [&ids](int32_t id) { ids.push_back(id); }), 1)
            << "client code " << c.clientCode;
        EXPECT_EQ(flags.menu, c.menu) << "client code " << c.clientCode << " value " << c.value;
        EXPECT_EQ(flags.draw, c.draw) << "client code " << c.clientCode << " value " << c.value;
        EXPECT_EQ(ids, std::vector<int32_t>{30});
    }
}

// No id has a pending value, and each must be delivered all the same. The return value counts the
// ids handed to the callback.
TEST_F(ClientVariablesTest, EveryDueIdIsDeliveredInTableOrder) {
    for (int32_t id = 0; id < 70; ++id) {
        Define(id);
        Change(id, 100, true);
    }
    ClientVariableFlags flags;
    std::vector<int32_t> ids;
    EXPECT_EQ(store->DeliverChanges(flags, [&ids](int32_t id) { ids.push_back(id); }), 70);
    // Fatal, because the loop below indexes ids up to 69 and would read past the end of a shorter
    // list.
    ASSERT_EQ(ids.size(), 70u);
    for (int32_t i = 0; i < 70; ++i) EXPECT_EQ(ids[static_cast<size_t>(i)], i);
    EXPECT_TRUE(store->changes.Empty());
}

}  // namespace
}  // namespace kel
