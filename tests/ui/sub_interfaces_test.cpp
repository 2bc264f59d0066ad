// The sub-interface table over a real interface cache of hand-typed groups:
// server and script opens, the recursive two-phase close with its hooks, the
// close list under scripts that close while a close runs, moves, refused
// self-nesting, the group-wide hook order, the parent lookup across hosts,
// close-modal and the answer packet.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/component_factory.h"
#include "ui/container_component.h"
#include "ui/interface_cache.h"
#include "ui/sub_interfaces.h"
#include "ui_test_support.h"

namespace kel {
namespace {

using test::Hex;

// Must stay above the two strings built from it: globals in one source file are initialised in the
// order they are defined.
const std::string kTail = "000000 00 00 00 00 000000 00 ffff 00 00 000000000000000000000000000000000000000000 0000000000";
// A top-level container, then two containers under it (the hosts).
const std::string kRoot = "00 00 0000 0000 0000 0064 0032 00000000 ffff 00 0000 0000" + kTail;
const std::string kHost = "00 00 0000 0000 0000 0020 0010 00000000 0000 00 0000 0000" + kTail;

constexpr int32_t kRootId = 10;

// The interface goes in the upper 16 bits and the component index in the lower 16, so Id(11, 1) is
// 11 * 65536 + 1 = 720897. The shift binds tighter than the |.
uint32_t Id(int32_t interfaceId, int32_t index) { return static_cast<uint32_t>(interfaceId << 16 | index); }

// Gives "10:1" for a static component and "10:1/0" for the dynamic child in slot 0 of it, as the
// expected log lines spell them.
std::string Name(const InterfaceComponent& c) {
    std::string name = std::to_string(c.interfaceId) + ":" + std::to_string(c.componentIndex);
    if (c.dynamicChildSlot != InterfaceComponent::kUnset) name += "/" + std::to_string(c.dynamicChildSlot);
    return name;
}

// Calls of different kinds go into one log as text, so a test can compare their order across
// layout, hooks, masks and packets. The methods with empty bodies leave no line.
class RecordingSubInterfaceHost final : public SubInterfaceHost {
public:
    void LayoutComponents(const std::vector<ComponentEntry>& list, int32_t w, int32_t h, bool announce) override {
        log.push_back("layout " + std::to_string(list.size()) + " " + std::to_string(w) + "x" + std::to_string(h) +
                      (announce ? " announce" : ""));
    }
    // The line is logged before the callback runs, so whatever a simulated script causes appears
    // after the hook that started it.
    void DispatchHookNow(const ComponentRef& component, const ComponentHook& hook) override {
        log.push_back("hook" + std::to_string(hook.kind) + " " + Name(*component));
        if (onHook) onHook(*component, hook.kind);
    }
    void RunLoadHooks(int32_t id) override { log.push_back("load " + std::to_string(id)); }
    void DropMaskOverrides(int32_t id) override { log.push_back("masks " + std::to_string(id)); }
    void DropMenuEntries(int32_t) override {}
    int32_t ChangeLogCounter() const override { return changeCounter; }
    void RestartModelAnimation(InterfaceComponent&) override {}
    int32_t RootInterfaceId() const override { return rootId; }
    bool RootGroupLoaded() const override { return rootId != -1; }
    // Without a connection the packet is refused and leaves no line, so a failed send cannot pass
    // for a sent one.
    bool SendClientPacket(int32_t opcode, const std::vector<uint8_t>& payload) override {
        if (!connected) return false;
        std::string line = "packet " + std::to_string(opcode);
        // Room for a space, two hex digits and the terminator.
        char byte[4];
        for (uint8_t b : payload) {
            std::snprintf(byte, sizeof byte, " %02x", b);
            line += byte;
        }
        log.push_back(line);
        return true;
    }

    // Hands the log over and leaves it empty, so each comparison covers only what happened since
    // the last Take. Tests also call it just to drop the lines of their setup.
    std::vector<std::string> Take() { return std::exchange(log, {}); }
    size_t Count(const std::string& line) const { return std::count(log.begin(), log.end(), line); }

    std::vector<std::string> log;
    std::function<void(InterfaceComponent&, int32_t)> onHook;
    int32_t changeCounter = 7;
    int32_t rootId = kRootId;
    bool connected = true;
};

struct SubInterfaceFixture : ::testing::Test {
    void SetUp() override {
        // Groups 10 to 14 are alike: a top-level container and two hosts.
        files.resize(16);
        for (int32_t id = 10; id <= 14; ++id)
            for (const std::string& r : {kRoot, kHost, kHost}) files[id].push_back(test::Buffer(Hex(r)));
        table.Attach(&cache, &host);
        for (int32_t id = 10; id <= 14; ++id) {
            // The width carries the group id, so "310x60" in a layout line shows that the host was
            // component 1 of group 10.
            Component(id, 1)->computedWidth = 300 + id;
            Component(id, 1)->computedHeight = 60;
        }
        // Hook 41 on the root's top-level container: one line per raise.
        SetHook(Component(kRootId, 0), 41);
    }

    // The pointer does not own the component. Once the cache evicts the group it may dangle, so
    // fetch it again instead of keeping it.
    InterfaceComponent* Component(int32_t interfaceId, int32_t index) {
        LoadStatus status = LoadStatus::kNotYet;
        return cache.GetComponent(status, interfaceId << 16 | index).get();
    }
    static void SetHook(InterfaceComponent* component, int32_t kind) {
        // The table is made with the first hook and kept after that, so a second kind can be added
        // beside it.
        if (!component->hooks) component->hooks = std::make_unique<ComponentHookTable>();
        component->hooks->Set(kind, 100 + kind, {});
    }
    // Null means the table refused the open; otherwise the caller shares the object and can still
    // read its state after the table has dropped it.
    SubInterfaceRef Open(int32_t interfaceId, uint32_t hostId, int32_t kind, bool fromScript) {
        auto sub = std::make_shared<SubInterface>(interfaceId, hostId, kind, fromScript ? 1 : 0);
        return table.Open(sub, fromScript) ? sub : nullptr;
    }
    const InterfaceGroup* Group(int32_t id) {
        LoadStatus status = LoadStatus::kNotYet;
        return cache.GetGroup(status, id, 0).get();
    }

    test::FakeHost componentHost;
    RecordingSubInterfaceHost host;
    std::vector<std::vector<ByteBuffer>> files;
    // Takes the address of files while that is still empty; SetUp fills it before the first
    // component is asked for. Members are destroyed in reverse, so the table goes before the cache
    // and host it is attached to.
    InterfaceCache cache{&files, MakeComponentFactory(&componentHost)};
    SubInterfaces table;
};

TEST_F(SubInterfaceFixture, ServerOpenLaysOutInTheHostAndRunsLoadHooksThenHook41) {
    SubInterfaceRef sub = Open(11, Id(kRootId, 1), 1, false);
    ASSERT_TRUE(sub);
    // Hook 41 is raised over the root group, not the opened one, and 10:0 is the only component
    // there that has it.
    EXPECT_EQ(host.Take(), (std::vector<std::string>{"layout 1 310x60", "load 11", "hook41 10:0"}));
    EXPECT_EQ(sub->state, SubInterface::kOpen);
    EXPECT_EQ(table.Find(Id(kRootId, 1)), sub);
    EXPECT_EQ(table.ChangeCounterAtLastOpen(), 7);
    EXPECT_FALSE(table.Find(Id(kRootId, 2)));
}

TEST_F(SubInterfaceFixture, ScriptOpenAnnouncesTheLayoutAndRunsNoHooks) {
    ASSERT_TRUE(Open(11, Id(kRootId, 1), SubInterface::kScriptKind, true));
    EXPECT_EQ(host.Take(), (std::vector<std::string>{"layout 1 310x60 announce"}));
    // A script's open does not record the host's change counter, so the value is still -1 and not
    // the 7 a server's open stores.
    EXPECT_EQ(table.ChangeCounterAtLastOpen(), -1);
}

TEST_F(SubInterfaceFixture, OpeningOnAnOccupiedHostClosesWhatWasThereAndEvictsOnlyAnotherInterface) {
    struct Case {
        int32_t second;
        bool evicted;
    };
    for (const Case& c : {Case{11, false}, Case{12, true}}) {
        SCOPED_TRACE(c.second);
        // Clears what the previous round left, so both rounds start from an empty table.
        table.CloseAll();
        SubInterfaceRef first = Open(11, Id(kRootId, 1), 1, false);
        // A script-opened one inside goes with the first.
        SubInterfaceRef inner = Open(13, Id(11, 1), SubInterface::kScriptKind, true);
        LoadStatus status = LoadStatus::kNotYet;
        // Holding the old group keeps its memory in use, so a fresh decode cannot land on the same
        // address and make the comparison below wrong.
        const InterfaceGroupRef before = cache.GetGroup(status, 11, 0);
        host.Take();
        SubInterfaceRef second = Open(c.second, Id(kRootId, 1), 1, false);
        // Taken before Group(11) below, since that call is what decodes the group again when it
        // was evicted; the order of the last two checks matters for the same reason.
        const uint32_t decodes = cache.DecodeCount();
        ASSERT_TRUE(second);
        EXPECT_EQ(first->state, SubInterface::kClosing);
        EXPECT_EQ(inner->state, SubInterface::kClosing);
        EXPECT_FALSE(table.Find(Id(11, 1)));
        EXPECT_EQ(table.Find(Id(kRootId, 1)), second);
        EXPECT_EQ(table.Count(), 1u);
        EXPECT_EQ(Group(11) != before.get(), c.evicted);
        EXPECT_EQ(cache.DecodeCount() != decodes, c.evicted) << "a fresh decode after the eviction";
    }
}

TEST_F(SubInterfaceFixture, ServerCloseTakesScriptChildrenAlongAndRaisesHook41PerClosedOne) {
    SubInterfaceRef outer = Open(11, Id(kRootId, 1), 1, false);
    SubInterfaceRef scripted = Open(12, Id(11, 1), SubInterface::kScriptKind, true);
    SubInterfaceRef served = Open(13, Id(11, 2), 1, false);
    host.Take();
    table.Close(outer, true, false);
    // Each closed sub-interface gives its masks line and then its own pass of hook 41, the outer
    // one before the script-opened one inside it. 13 has no lines, because it stays open although
    // its host's interface is gone.
    EXPECT_EQ(host.Take(), (std::vector<std::string>{"masks 11", "hook41 10:0", "masks 12", "hook41 10:0"}));
    EXPECT_FALSE(table.Find(Id(kRootId, 1)));
    EXPECT_FALSE(table.Find(Id(11, 1)));
    EXPECT_EQ(table.Find(Id(11, 2)), served) << "the server closes its own";
    EXPECT_EQ(served->state, SubInterface::kOpen);
    EXPECT_EQ(scripted->state, SubInterface::kClosing);
}

TEST_F(SubInterfaceFixture, ScriptCloseRaisesNoHook41AndUnknownHostsChangeNothing) {
    Open(11, Id(kRootId, 1), SubInterface::kScriptKind, true);
    Open(12, Id(11, 1), SubInterface::kScriptKind, true);
    host.Take();
    // A host with nothing on it returns false and logs nothing, so the log below comes from the
    // second call alone.
    EXPECT_FALSE(table.CloseOnHost(Id(kRootId, 2), true, true));
    EXPECT_TRUE(table.CloseOnHost(Id(kRootId, 1), true, true));
    EXPECT_EQ(host.Take(), (std::vector<std::string>{"masks 11", "masks 12"}));
    EXPECT_EQ(table.Count(), 0u);
}

TEST_F(SubInterfaceFixture, HookScriptsThatCloseAndOpenDuringACloseLeaveTheTableWhole) {
    Open(11, Id(kRootId, 1), 1, false);
    Open(12, Id(kRootId, 2), 1, false);
    // n % 3 runs through 1, 2, 0, 1, 2, 0, 1, 2, so each of the three hosts is opened on again,
    // and each repeat closes the one before it. Three remain open.
    for (int32_t n = 1; n <= 8; ++n) Open(14, Id(11, n % 3), SubInterface::kScriptKind, true);
    bool reacted = false;
    host.onHook = [&](InterfaceComponent&, int32_t) {
        // The close and the open below raise hook 41 themselves; without this guard, set before
        // they run, the callback would call itself again and again.
        if (reacted) return;
        reacted = true;
        // The script closes the other server sub-interface and opens one in
        // the closing group's host, while the outer close walks the table.
        table.CloseOnHost(Id(kRootId, 2), true, false);
        Open(13, Id(12, 1), 1, false);
    };
    host.Take();
    table.CloseOnHost(Id(kRootId, 1), true, false);
    EXPECT_TRUE(reacted);
    EXPECT_FALSE(table.Find(Id(kRootId, 1)));
    EXPECT_FALSE(table.Find(Id(kRootId, 2)));
    EXPECT_FALSE(table.Find(Id(11, 1)));
    ASSERT_TRUE(table.Find(Id(12, 1))) << "opened by the script during the close";
    // Five were open before the close: 11, 12 and 14 on three hosts. All of them are gone, and the
    // one added during the walk is not swept away with them.
    EXPECT_EQ(table.Count(), 1u);
}

TEST_F(SubInterfaceFixture, CloseListRemovesItsHostsOnlyWhenApplied) {
    SubInterfaceRef sub = Open(11, Id(kRootId, 1), 1, false);
    {
        // The close only notes its hosts here; they leave the table when this object goes out of
        // scope. Removing them at once would change the table under the walk that is still reading
        // it.
        SubInterfaceCloseList closeList(table);
        table.CloseRecursive(sub, false, true, closeList);
        EXPECT_EQ(closeList.HostIds(), std::vector<uint32_t>{Id(kRootId, 1)});
        EXPECT_EQ(table.Find(Id(kRootId, 1)), sub) << "still in the table while the close walks it";
    }
    EXPECT_FALSE(table.Find(Id(kRootId, 1)));
}

TEST_F(SubInterfaceFixture, AnInterfaceIsNeverShownInsideItself) {
    ASSERT_TRUE(Open(11, Id(kRootId, 1), 1, false));
    ASSERT_TRUE(Open(12, Id(11, 1), 1, false));
    struct Case {
        int32_t interfaceId;
        uint32_t hostId;
    };
    // From the nearest to the farthest: 12 directly in itself, 11 in the 12 it already holds, the
    // root two levels down, and the root in itself. Any of them would make a loop that a walk from
    // host to sub-interface could not leave.
    for (const Case& c : {Case{12, Id(12, 1)}, Case{11, Id(12, 2)}, Case{kRootId, Id(12, 1)}, Case{kRootId, Id(kRootId, 2)}}) {
        SCOPED_TRACE(std::to_string(c.interfaceId) + " in " + std::to_string(c.hostId));
        EXPECT_FALSE(Open(c.interfaceId, c.hostId, 1, false));
        EXPECT_FALSE(table.Find(c.hostId));
    }
    EXPECT_FALSE(table.MoveFromServer(Id(kRootId, 1), Id(12, 2))) << "11 would hold 12 which holds 11";
    EXPECT_TRUE(table.Find(Id(kRootId, 1)));
    // A refusal must not touch what is open: 11 and 12 are still there after four refused opens
    // and one refused move.
    EXPECT_EQ(table.Count(), 2u);
    // The hook pass over the root still ends.
    EXPECT_TRUE(table.RaiseGroupHook(kRootId, 41));
}

TEST_F(SubInterfaceFixture, AnInterfaceShownTwiceIsCheckedThroughEveryHostItLiesIn) {
    // 11 shows both in the root and inside 13; 13 shows in the root.
    ASSERT_TRUE(Open(11, Id(kRootId, 1), 1, false));
    ASSERT_TRUE(Open(13, Id(kRootId, 2), 1, false));
    // 11 now lies on 10:1 and on 13:1. Going up through 10:1 alone reaches the root without
    // meeting 13; only the way through 13:1 shows the loop.
    ASSERT_TRUE(Open(11, Id(13, 1), 1, false));
    // 13 inside 11 would show inside itself through the second 11.
    EXPECT_FALSE(Open(13, Id(11, 1), 1, false));
    EXPECT_FALSE(table.Find(Id(11, 1)));
    // The same host takes 12, which is on neither way up, so the refusal depends on the interface
    // and not on the host.
    EXPECT_TRUE(Open(12, Id(11, 1), 1, false));
}

TEST_F(SubInterfaceFixture, ServerMoveClosesTheDestinationsOneThenRaisesHook41) {
    SubInterfaceRef moving = Open(11, Id(kRootId, 1), 1, false);
    SubInterfaceRef there = Open(12, Id(kRootId, 2), 1, false);
    host.Take();
    EXPECT_TRUE(table.MoveFromServer(Id(kRootId, 1), Id(kRootId, 2)));
    // The first hook line belongs to closing 12 at the destination, the second to the move itself.
    EXPECT_EQ(host.Take(), (std::vector<std::string>{"masks 12", "hook41 10:0", "hook41 10:0"}));
    EXPECT_EQ(there->state, SubInterface::kClosing);
    EXPECT_EQ(table.Find(Id(kRootId, 2)), moving);
    // The host is kept both as the table's key and in the object, and a move must change the two
    // together.
    EXPECT_EQ(moving->hostId, Id(kRootId, 2));
    EXPECT_FALSE(table.Find(Id(kRootId, 1)));
    EXPECT_FALSE(table.MoveFromServer(Id(kRootId, 1), Id(kRootId, 2))) << "nothing on the source";
}

TEST_F(SubInterfaceFixture, GroupHookVisitsDynamicChildrenThenTheSubInterfaceThenTheContainer) {
    Open(11, Id(kRootId, 1), SubInterface::kScriptKind, true);
    Open(12, Id(kRootId, 2), SubInterface::kScriptKind, true);
    // Marked as closing but left in the table, the state a sub-interface is in while a close is
    // still walking. The hook set on 12:0 further down would show up if the pass went into it.
    table.Find(Id(kRootId, 2))->state = SubInterface::kClosing;
    auto* holder = dynamic_cast<ScrollableComponent*>(Component(kRootId, 1));
    ASSERT_NE(holder, nullptr);
    // Both children carry the interface and index of their holder and differ only in the slot,
    // hence the names 10:1/0 and 10:1/1.
    for (uint16_t slot = 0; slot < 2; ++slot) {
        auto child = std::make_shared<ContainerComponent>(&componentHost, &cache, 0, 0);
        child->interfaceId = kRootId;
        child->componentIndex = 1;
        child->dynamicChildSlot = slot;
        SetHook(child.get(), 41);
        holder->dynamicChildren.push_back({0, child});
    }
    SetHook(Component(kRootId, 1), 41);
    SetHook(Component(11, 2), 41);
    SetHook(Component(12, 0), 41);
    // The first child's script removes the second before its turn.
    host.onHook = [&](InterfaceComponent& c, int32_t) {
        // Only slot 0 matches, so the holder and the static components pass through. 10:1/1 loses
        // its place while the list is being walked, and its hook must not run.
        if (c.dynamicChildSlot == 0) holder->RemoveDynamicChild(1);
    };
    host.Take();
    EXPECT_TRUE(table.RaiseGroupHook(kRootId, 41));
    EXPECT_EQ(host.Take(), (std::vector<std::string>{"hook41 10:0", "hook41 10:1/0", "hook41 11:2", "hook41 10:1"}))
        << "the closing one on 10:2 is skipped";
    // Group 15 is within the file table but has no components, so the pass reports false and
    // raises nothing.
    EXPECT_FALSE(table.RaiseGroupHook(15, 41)) << "a group without files";
    EXPECT_TRUE(host.log.empty());
}

TEST_F(SubInterfaceFixture, ParentLookupCrossesIntoTheHost) {
    Open(11, Id(kRootId, 1), 1, false);
    LoadStatus status = LoadStatus::kNotYet;
    EXPECT_EQ(table.FindParent(status, *Component(11, 1), *Group(11)).get(), Component(11, 0));
    EXPECT_EQ(status, LoadStatus::kReady);
    // A top-level component has no parent in its own group, so the lookup goes on to the host its
    // interface is shown on.
    EXPECT_EQ(table.FindParent(status, *Component(11, 0), *Group(11)).get(), Component(kRootId, 1));
    EXPECT_EQ(status, LoadStatus::kReady);
    EXPECT_FALSE(table.FindParent(status, *Component(kRootId, 0), *Group(kRootId)));
    // kFailed and not kNotYet: the root has nothing above it, and asking again would not change
    // that.
    EXPECT_EQ(status, LoadStatus::kFailed);
    EXPECT_FALSE(table.FindParent(status, *Component(12, 0), *Group(12))) << "not opened anywhere";
    EXPECT_EQ(status, LoadStatus::kFailed);
}

TEST_F(SubInterfaceFixture, CloseModalSendsItsPacketAndClosesOnlyTheModalKind) {
    table.CloseModal();
    EXPECT_EQ(host.Take(), (std::vector<std::string>{"packet 57"})) << "sent with nothing open";
    Open(11, Id(kRootId, 1), SubInterface::kModalKind, false);
    SubInterfaceRef other = Open(12, Id(kRootId, 2), 1, false);
    LoadStatus status = LoadStatus::kNotYet;
    table.SetAnsweredComponent(cache.GetComponent(status, Id(kRootId, 0)));
    host.Take();
    table.CloseModal();
    // Closing the modal one raises no hook 41, unlike a server's close, so the masks line stands
    // alone after the packet.
    EXPECT_EQ(host.Take(), (std::vector<std::string>{"packet 57", "masks 11"}));
    EXPECT_EQ(table.Count(), 1u);
    EXPECT_EQ(table.Find(Id(kRootId, 2)), other);
    EXPECT_FALSE(table.AnsweredComponent());
}

TEST_F(SubInterfaceFixture, AnswerPacketGoesOnceUntilTheNextOpen) {
    // Interface 300 is not in the cache, so the packet must be built from the component's own ids.
    auto child = std::make_shared<ContainerComponent>(&componentHost, &cache, 0, 0);
    child->interfaceId = 300;
    child->componentIndex = 5;
    child->dynamicChildSlot = 2;
    LoadStatus status = LoadStatus::kNotYet;
    ASSERT_TRUE(table.SetAnsweredComponent(child));
    EXPECT_TRUE(table.SendAnswerPacket());
    // The earlier answer has been sent, and until something opens a new one is refused, so one
    // dialogue cannot be answered twice.
    EXPECT_FALSE(table.SetAnsweredComponent(cache.GetComponent(status, Id(kRootId, 0))));
    // Slot, interface and index take two bytes each. The slot's low byte goes out with 128 added,
    // so 2 becomes 82; 300 is 01 2c and 5 is 00 05.
    EXPECT_EQ(host.Take(), (std::vector<std::string>{"packet 98 00 82 01 2c 00 05"}));
    Open(11, Id(kRootId, 1), 1, true);
    EXPECT_FALSE(table.AnsweredComponent());
    ASSERT_TRUE(table.SetAnsweredComponent(cache.GetComponent(status, Id(kRootId, 2))));
    host.Take();
    host.connected = false;
    // A failed send does not count as the answer: the same component goes out once the connection
    // is back.
    EXPECT_FALSE(table.SendAnswerPacket()) << "no game connection";
    host.connected = true;
    EXPECT_TRUE(table.SendAnswerPacket()) << "a static component";
    // A static component sends ff ff for its slot; the low byte plus 128 wraps round to 7f.
    EXPECT_EQ(host.Take(), (std::vector<std::string>{"packet 98 ff 7f 00 0a 00 02"}));
}

TEST_F(SubInterfaceFixture, CloseAllEmptiesTheTable) {
    Open(11, Id(kRootId, 1), 1, false);
    Open(12, Id(11, 1), SubInterface::kScriptKind, true);
    Open(13, Id(kRootId, 2), 1, false);
    host.Take();
    table.CloseAll();
    EXPECT_EQ(table.Count(), 0u);
    // One pass for each of the three closed, including the script-opened 12 inside 11.
    EXPECT_EQ(host.Count("hook41 10:0"), 3u);
}

}  // namespace
}  // namespace kel
