// The server's sub-interface packets from the loopback game server through
// the packet step into a real sub-interface table over hand-typed groups:
// open (waiting for the root, refusing a group that fails), close, move
// and the root tree's hook 40, with their byte orders typed by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loopback_link.h"
#include "net/sub_interface_packets.h"
#include "ui/component_factory.h"
#include "ui/interface_cache.h"
#include "ui/sub_interfaces.h"
#include "ui/ui_test_support.h"

namespace kel::test {
namespace {

const std::string kTail = "000000 00 00 00 00 000000 00 ffff 00 00 000000000000000000000000000000000000000000 0000000000";
const std::string kRoot = "00 00 0000 0000 0000 0064 0032 00000000 ffff 00 0000 0000" + kTail;
const std::string kHost = "00 00 0000 0000 0000 0020 0010 00000000 0000 00 0000 0000" + kTail;

// Writes layouts, hooks and load hooks into one log in the order of the calls, which is what the
// tests compare. The root's id and whether its group is loaded are plain fields that a test
// changes while the packets run.
class Host final : public SubInterfaceHost {
public:
    void LayoutComponents(const std::vector<ComponentEntry>&, int32_t w, int32_t h, bool) override {
        log.push_back("layout " + std::to_string(w) + "x" + std::to_string(h));
    }
    void DispatchHookNow(const ComponentRef& c, const ComponentHook& hook) override {
        // The id is printed in decimal: 655360 is 10 << 16, component 0 of interface 10.
        log.push_back("hook" + std::to_string(hook.kind) + " " + std::to_string(c->ComponentId()));
    }
    void RunLoadHooks(int32_t id) override { log.push_back("load " + std::to_string(id)); }
    void DropMaskOverrides(int32_t) override {}
    void DropMenuEntries(int32_t) override {}
    int32_t ChangeLogCounter() const override { return 0; }
    void RestartModelAnimation(InterfaceComponent&) override {}
    int32_t RootInterfaceId() const override { return rootId; }
    bool RootGroupLoaded() const override { return rootLoaded; }
    bool SendClientPacket(int32_t, const std::vector<uint8_t>&) override { return false; }

    std::vector<std::string> log;
    int32_t rootId = 10;
    bool rootLoaded = false;
};

// Runs each packet the whole way: a game server session sends it over a loopback connection, the
// owner's tick reads it and calls its handler, and the handler changes a real SubInterfaces table.
// The results show in the table, the host's log and two counters.
class SubInterfacePacketsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Index 13 exists but stays empty, which makes 13 the interface whose group fails.
        // Interfaces 10, 11 and 12 get three components each: 0 from kRoot, 1 and 2 from kHost.
        files.resize(14);
        for (int32_t id : {10, 11, 12})
            for (const std::string& r : {kRoot, kHost, kHost}) files[id].push_back(Buffer(Hex(r)));
        table.Attach(&cache, &host);
        LoadStatus status = LoadStatus::kNotYet;
        const ComponentRef& root = cache.GetComponent(status, 10 << 16);
        root->hooks = std::make_unique<ComponentHookTable>();
        // Hooks are set on component 10:0 alone, so the hook entries in the log name that one.
        root->hooks->Set(40, 140, {});
        root->hooks->Set(41, 141, {});
        // As the root's layout left it.
        cache.GetComponent(status, 10 << 16 | 1)->computedWidth = 32;
        // This size is what an interface opened on 10:1 is laid out to, logged as "layout 32x16".
        cache.GetComponent(status, 10 << 16 | 1)->computedHeight = 16;
        InstallSubInterfacePackets(owner.Handlers(), {[this] { return &table; }, [this] { ++changes; },
                                                       [this] { ++targetLeaves; }, nullptr, nullptr});
        // The server has to run before the link is made, and the link has to be up before a
        // session can appear.
        ASSERT_TRUE(server.Start());
        client.SetState(30);
        ASSERT_TRUE(LinkTo(*owner.gameConnection, server.Port()));
        session = server.WaitForSession(1, 3000);
        ASSERT_TRUE(session);
    }
    // Ticks until the packet step has read everything sent and `done` holds.
    template <typename Done>
    bool TickUntil(Done done) {
        return RunUntil([&] { owner.Tick(true); }, done);
    }

    gameserver::GameServer server;
    StateOnlyClient client;
    PacketHandlerOwner owner{client};
    std::shared_ptr<gameserver::GameSession> session;
    FakeHost componentHost;
    Host host;
    std::vector<std::vector<ByteBuffer>> files;
    // Takes the addresses of files and componentHost, which are declared above it so that they
    // outlive it. The files are filled in later, by SetUp.
    InterfaceCache cache{&files, MakeComponentFactory(&componentHost)};
    SubInterfaces table;
    int changes = 0;
    int targetLeaves = 0;
};

// Interface 11 on component 10:1, link type 5 (128 - 5 = 0x7b on the wire).
const char* kOpen11 = "000b | 00000000 | 00000000 | 7b | 01000a00 | 00000000 | 00000000";

TEST_F(SubInterfacePacketsTest, OpenWaitsForTheRootThenOpensAsTheServer) {
    ASSERT_TRUE(session->SendPacket(kOpenInterfaceOpcode, Hex(kOpen11)));
    // The packet comes back until the root group is attached.
    for (int i = 0; i < 50; ++i) {
        // The ticks are spread over at least 50 ms to give the packet time to arrive. Checked at
        // once, the table would be empty whether or not the handler waits.
        owner.Tick(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_EQ(changes, 0);
    host.rootLoaded = true;
    ASSERT_TRUE(TickUntil([&] { return table.Count() == 1; }));
    // The wire's 01000a00 is little-endian for 0x000a0001: interface 10, component 1.
    const SubInterfaceRef& sub = table.Find(10 << 16 | 1);
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->interfaceId, 11);
    EXPECT_EQ(sub->kind, 5);
    EXPECT_EQ(sub->state, SubInterface::kOpen);
    // The order matters: the interface gets its size before its load hooks run, and the tree it
    // was opened in is told last.
    EXPECT_EQ(host.log, (std::vector<std::string>{"layout 32x16", "load 11", "hook41 655360"}));
    // The packet was tried again tick after tick, but only the try that opened the interface
    // counts.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(targetLeaves, 1);
}

TEST_F(SubInterfacePacketsTest, OpenOfAGroupThatFailsIsDroppedAndTheNextPacketApplies) {
    host.rootLoaded = true;
    // Interface 13 has no files; the open of 11 after it still applies.
    ASSERT_TRUE(session->SendPacket(kOpenInterfaceOpcode, Hex("000d 00000000 00000000 7b 01000a00 00000000 00000000")));
    // Both packets name component 10:1, so the interface id found there tells which of them took
    // effect.
    ASSERT_TRUE(session->SendPacket(kOpenInterfaceOpcode, Hex(kOpen11)));
    ASSERT_TRUE(TickUntil([&] { return table.Count() == 1; }));
    EXPECT_EQ(table.Find(10 << 16 | 1)->interfaceId, 11);
    EXPECT_EQ(changes, 1) << "the failed open counts no change";
}

TEST_F(SubInterfacePacketsTest, CloseAndMoveReadTheirMixedByteOrders) {
    host.rootLoaded = true;
    // Opened directly on the table, not by packets, so these two add nothing to changes.
    ASSERT_TRUE(table.Open(std::make_shared<SubInterface>(11, 10 << 16 | 1, 1), false));
    ASSERT_TRUE(table.Open(std::make_shared<SubInterface>(12, 10 << 16 | 2, 1), false));
    // Drops what the two opens logged, leaving only the entries of the move.
    host.log.clear();
    // Move 10:1 (big-endian 000a0001) to 10:2 (little-endian 02000a00): the
    // sub-interface on 10:2 is closed first.
    ASSERT_TRUE(session->SendPacket(kMoveInterfaceOpcode, Hex("000a0001 02000a00")));
    ASSERT_TRUE(TickUntil([&] { return table.Count() == 1; }));
    ASSERT_TRUE(table.Find(10 << 16 | 2));
    EXPECT_EQ(table.Find(10 << 16 | 2)->interfaceId, 11);
    // There is no layout or load entry: an interface that moves is already loaded, and its load
    // hooks do not run again.
    EXPECT_EQ(host.log, (std::vector<std::string>{"hook41 655360", "hook41 655360"}));
    // Close 10:2: value 0x000a0002 arrives as b1 b0 b3 b2 = 00 02 00 0a.
    ASSERT_TRUE(session->SendPacket(kCloseInterfaceOpcode, Hex("0002000a")));
    ASSERT_TRUE(TickUntil([&] { return table.Count() == 0; }));
    // One for the move and one for the close.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(targetLeaves, 1);
}

TEST_F(SubInterfacePacketsTest, RootHookRaisesHook40OverTheRootTreeOnlyWithARoot) {
    host.rootId = -1;
    ASSERT_TRUE(session->SendPacket(kRootInterfaceHookOpcode, {}));
    // Names component 9:1, which holds nothing, yet it still counts a change. Packets are handled
    // in order, so once changes is 1 the root hook packet ahead of it has been dealt with and the
    // empty log means something.
    ASSERT_TRUE(session->SendPacket(kCloseInterfaceOpcode, Hex("00010009")));
    ASSERT_TRUE(TickUntil([&] { return changes == 1; }));
    EXPECT_TRUE(host.log.empty()) << "no root: nothing at all";
    host.rootId = 10;
    ASSERT_TRUE(session->SendPacket(kRootInterfaceHookOpcode, {}));
    // This packet leaves the change counter alone, so the wait has to watch the log instead.
    ASSERT_TRUE(TickUntil([&] { return !host.log.empty(); }));
    EXPECT_EQ(host.log, (std::vector<std::string>{"hook40 655360"}));
    EXPECT_EQ(changes, 1) << "hook 40 counts no change";
}

}  // namespace
}  // namespace kel::test
