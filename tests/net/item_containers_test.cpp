// The item container packets with payloads from the loopback server's
// encoders: full and partial contents, sizes from the container definition,
// parameters, variants, removal, the container ring, and a slot count that
// passes its payload.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/captured_log.h"
#include "core/diag/log_limiter.h"
#include "gameserver/container_packets.h"
#include "net/item_containers.h"
#include "ui/change_tracker.h"

namespace kel {
namespace {

namespace gs = ::gameserver;

// Feeds payloads from the gameserver encoders straight into the registered packet handlers,
// without a link, then checks the container store, the change ring and the log. Send picks the
// handler by opcode: 6 replaces a container's contents, 16 changes the slots it names and 65
// removes a container. Containers are keyed by id and variant together. A malformed payload
// throws, while an entry refused for lack of room still returns Done, so the tests for the store's
// limits read the store and the log to see what was refused.
class ItemContainers : public ::testing::Test {
protected:
    void SetUp() override {
        // The callback gives a container's defined slot count: 28 for id 93 and 0 for other ids,
        // whose size then comes from the slots in the packet alone.
        InstallItemContainerPackets(handlers_, {[this] { return &store_; }, &changes_,
                                                [](int32_t id) { return id == 93 ? 28 : 0; }});
    }
    PacketResult Send(int32_t opcode, const gs::Payload& payload) {
        ByteBuffer b(payload.size());
        // An empty payload may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!payload.empty()) std::memcpy(b.Data(), payload.data(), payload.size());
        // The looked-up handler is dereferenced unchecked, so a test may only send opcodes that
        // SetUp has installed.
        return (*handlers_.Handler(opcode))(b, static_cast<int32_t>(payload.size()), nullptr);
    }
    ItemContainerStore store_;
    ChangeTracker changes_;
    ServerPacketTable handlers_;
};

TEST_F(ItemContainers, AFullPacketGrowsToTheDefinedSizeAndKeepsParameters) {
    std::vector<gs::ContainerSlot> slots(5);
    // The count is one more than 16 bits can hold and the parameter is negative, so a narrowed or
    // unsigned read would show below.
    slots[0] = {0, 995, 65536, {{7, -3}}};
    slots[2] = {0, 1511, 1, {}};
    ASSERT_EQ(Send(6, gs::ItemContainerFull(93, 0, true, slots)), PacketResult::Done);
    const ItemContainer* c = store_.Find(93, 0);
    ASSERT_NE(c, nullptr);
    // Five slots were sent and 28 are defined; the ones added read as empty, which is item -1.
    EXPECT_EQ(c->slots.size(), 28u);
    EXPECT_EQ(c->ItemAt(0), 995);
    EXPECT_EQ(c->CountAt(0), 65536);
    EXPECT_EQ(c->ParamAt(0, 7, 0), -3);
    EXPECT_EQ(c->ItemAt(1), -1);
    EXPECT_EQ(c->ItemAt(27), -1);
    EXPECT_EQ(store_.Find(93, 1), nullptr) << "variants are apart";
    // Ring 4 takes the id of each changed container, and its count goes up by one for each packet.
    EXPECT_EQ(changes_.rings[4].count, 1);
    EXPECT_EQ(changes_.rings[4].storage[0], 93);

    // A full packet without slots leaves the container in the store but with no slots at all: the
    // defined 28 are not filled in here.
    ASSERT_EQ(Send(6, gs::ItemContainerFull(93, 0, false, {})), PacketResult::Done);
    c = store_.Find(93, 0);
    EXPECT_TRUE(c->slots.empty());
    EXPECT_TRUE(c->slotParams.empty());
    EXPECT_EQ(changes_.rings[4].count, 2);
}

TEST_F(ItemContainers, UpdatesCreateGrowAndEmptySlots) {
    // Slot 40 lies past the defined 28, so the container grows to 40 + 1 = 41 slots.
    ASSERT_EQ(Send(16, gs::ItemContainerUpdate(93, 1, false, {{40, 4151, 1, {}}})), PacketResult::Done);
    const ItemContainer* c = store_.Find(93, 1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->slots.size(), 41u);
    EXPECT_EQ(c->ItemAt(40), 4151);
    // Slot 200 is sent in two bytes as 0x8000 + 200 = 0x80C8, which the next two checks confirm.
    // Its item of -1 empties the slot, yet the container still grows to 201 slots to include it.
    const gs::Payload far = gs::ItemContainerUpdate(5, 0, true, {{200, -1, 0, {}}, {3, 10, 2, {{1, 9}}}});
    EXPECT_EQ(far[3], 0x80);
    EXPECT_EQ(far[4], 0xC8);
    ASSERT_EQ(Send(16, far), PacketResult::Done);
    c = store_.Find(5, 0);
    EXPECT_EQ(c->slots.size(), 201u);
    EXPECT_EQ(c->ItemAt(3), 10);
    EXPECT_EQ(c->ParamAt(3, 1, 0), 9);
    // Slot 3 is the highest with parameters, so maps exist for slots 0 to 3 only.
    EXPECT_EQ(c->slotParams.size(), 4u) << "an entry without parameters grows no parameter maps";
    Send(65, gs::ItemContainerRemove(5, 0));
    EXPECT_EQ(store_.Find(5, 0), nullptr);
    EXPECT_NE(store_.Find(93, 1), nullptr);
}

TEST_F(ItemContainers, TheRingKeepsTheLast64Containers) {
    for (int32_t id = 0; id < 70; ++id) Send(6, gs::ItemContainerFull(id, 0, false, {}));
    EXPECT_EQ(changes_.rings[4].count, 70);
    // The count runs on past the ring's 64 places. Id 69 lands at index 69 % 64 = 5, over the
    // earlier id 5, while the store itself keeps all 70.
    EXPECT_EQ(changes_.rings[4].storage[69 % 64], 69);
    EXPECT_EQ(store_.Size(), 70u);
}

TEST_F(ItemContainers, ASlotCountPastThePayloadIsRefusedBeforeAnythingIsSized) {
    gs::Payload p = gs::ItemContainerFull(93, 0, false, {{0, 1, 1, {}}});
    p[3] = 0xFF;  // 65,535 slots announced, one sent
    p[4] = 0xFF;
    EXPECT_THROW(Send(6, p), MalformedPacket);
    EXPECT_EQ(store_.Find(93, 0), nullptr);
    gs::Payload cut = gs::ItemContainerUpdate(93, 0, false, {{1, 5, 300, {}}});
    // One byte short, so reading the entry fails partway; the throw has to come before the store
    // gains a container.
    cut.pop_back();
    EXPECT_THROW(Send(16, cut), KelException);
    EXPECT_EQ(store_.Find(93, 0), nullptr) << "a cut update applies nothing";
}

// Slots are stored as sent, up to the highest a packet can name; a
// definition grows a container no further than that.
TEST(ItemContainerBounds, EverySlotAPacketCanNameIsStored) {
    struct Case {
        const char* what;
        int32_t id;
        int32_t slot;
        size_t slots;  // the container's slot count after the update
    };
    // The expected count is the larger of slot + 1 and the definition, with the definition held to
    // 32768. For id 77, slot 4999 gives 5000 from either side and slot 5000 gives 5001. For id 66,
    // the definition of 2147483647 is cut to 32768 although slot 3 needs only four.
    const Case cases[] = {
        {"slot 2,048", 5, 2048, 2049},
        {"the highest slot the packet can name", 5, 32767, 32768},
        {"a definition larger than the slot", 77, 4999, 5000},
        {"a slot past its definition", 77, 5000, 5001},
        {"a definition larger than any slot can be", 66, 3, 32768},
    };
    for (const Case& c : cases) {
        ItemContainerStore store;
        ChangeTracker changes;
        ServerPacketTable handlers;
        InstallItemContainerPackets(handlers, {[&] { return &store; }, &changes,
                                               [](int32_t id) {
                                                   return id == 77 ? 5000 : id == 66 ? 2147483647 : 0;
                                               }});
        // Slot 0 is filled first, so the check on it also shows that growing for the later slot
        // keeps what was there.
        const gs::Payload p =
            gs::ItemContainerUpdate(c.id, 0, true, {{0, 7, 1, {}}, {c.slot, 9, 2, {{1, 3}}}});
        ByteBuffer b(p.size());
        std::memcpy(b.Data(), p.data(), p.size());
        test::CapturedLog log;
        ASSERT_EQ((*handlers.Handler(16))(b, static_cast<int32_t>(p.size()), nullptr), PacketResult::Done)
            << c.what;
        const ItemContainer* container = store.Find(c.id, 0);
        ASSERT_NE(container, nullptr) << c.what;
        EXPECT_EQ(container->ItemAt(0), 7) << c.what;
        EXPECT_EQ(container->slots.size(), c.slots) << c.what;
        EXPECT_EQ(container->ItemAt(c.slot), 9) << c.what;
        EXPECT_EQ(container->ParamAt(c.slot, 1, 0), 3) << c.what;
        // Refused entries also end in Done, so the log is searched to show that nothing was
        // dropped.
        EXPECT_EQ(log.Text().find("refused"), std::string::npos) << c.what << ": " << log.Text();
    }
}

// Memory is held across the store: containers of every slot fill its
// budget, a slot past it is refused with a line, and a container given up
// gives its room back.
TEST_F(ItemContainers, SlotsPastTheStoresBudgetAreRefusedUntilRoomIsGivenBack) {
    // Each container of the loop grows to 32767 slots, so all of them ask for the same amount of
    // room.
    constexpr int32_t kLast = 32766;
    int32_t id = 0;
    for (;; ++id) {
        ASSERT_EQ(Send(16, gs::ItemContainerUpdate(id, 0, false, {{kLast, 5, 1, {}}})), PacketResult::Done);
        // The container exists even when its slot is refused, so only the missing item shows that
        // the budget is full. The loop leaves `id` at that container for the steps below.
        if (store_.Find(id, 0)->ItemAt(kLast) != 5) break;
        // Ends the loop with a failure if no budget is applied.
        ASSERT_LT(id, 400) << "the store never filled";
    }
    EXPECT_LE(store_.HeldBytes(), ItemContainerStore::kMaxHeldBytes);
    EXPECT_GE(id, 200) << "the budget holds hundreds of the largest containers";
    test::CapturedLog log;
    ASSERT_EQ(Send(16, gs::ItemContainerUpdate(id, 0, false, {{1, 8, 1, {}}, {kLast, 5, 1, {}}})),
              PacketResult::Done);
    EXPECT_EQ(store_.Find(id, 0)->ItemAt(1), 8) << "a slot that fits still goes in";
    EXPECT_EQ(store_.Find(id, 0)->ItemAt(kLast), -1);
    EXPECT_NE(log.Text().find("Server packet 16 (ItemContainerUpdate): 1 slot entries of container " +
                              std::to_string(id) + " are refused"),
              std::string::npos)
        << log.Text();
    // Container 0 is as large as the one that was refused, so removing it frees enough room for
    // the same update to succeed.
    Send(65, gs::ItemContainerRemove(0, 0));
    ASSERT_EQ(Send(16, gs::ItemContainerUpdate(id, 0, false, {{kLast, 5, 1, {}}})), PacketResult::Done);
    EXPECT_EQ(store_.Find(id, 0)->ItemAt(kLast), 5) << "the removed container's room is free again";
    // A full packet in place of a container gives back what it held first.
    ASSERT_EQ(Send(6, gs::ItemContainerFull(id, 0, false, {})), PacketResult::Done);
    ASSERT_EQ(Send(16, gs::ItemContainerUpdate(0, 0, false, {{kLast, 5, 1, {}}})), PacketResult::Done);
    EXPECT_EQ(store_.Find(0, 0)->ItemAt(kLast), 5);
    store_.Clear();
    EXPECT_EQ(store_.HeldBytes(), 0u);
}

TEST_F(ItemContainers, ANewContainerPastTheStoresBoundIsRefused) {
    const int32_t most = static_cast<int32_t>(ItemContainerStore::kMaxContainers);
    // Ids 0 to 511 fill the store to its bound of 512. Containers without slots count towards it
    // too.
    for (int32_t id = 0; id < most; ++id)
        ASSERT_EQ(Send(6, gs::ItemContainerFull(id, 0, false, {})), PacketResult::Done);
    test::CapturedLog log;
    // Both packet kinds are tried with an id the store does not hold, 512 and 513, since either
    // can create a container.
    EXPECT_EQ(Send(6, gs::ItemContainerFull(most, 0, false, {{0, 1, 1, {}}})), PacketResult::Done);
    EXPECT_EQ(Send(16, gs::ItemContainerUpdate(most + 1, 1, false, {{0, 1, 1, {}}})), PacketResult::Done);
    EXPECT_EQ(store_.Size(), ItemContainerStore::kMaxContainers);
    EXPECT_EQ(store_.Find(most, 0), nullptr);
    EXPECT_EQ(store_.Find(most + 1, 1), nullptr);
    const std::string text = log.Text();
    EXPECT_NE(
        text.find("Server packet 6 (ItemContainerFull): container 512 would pass the 512 the client keeps; "
                  "refused"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("Server packet 16 (ItemContainerUpdate): container 513 would pass"),
              std::string::npos)
        << text;
    // One the store holds still takes its updates.
    ASSERT_EQ(Send(16, gs::ItemContainerUpdate(3, 0, false, {{2, 11, 1, {}}})), PacketResult::Done);
    EXPECT_EQ(store_.Find(3, 0)->ItemAt(2), 11);
}

// The limiter is given the address of a plain function, which cannot capture a local, so the
// test's time is kept at namespace scope.
uint64_t containerLimiterNow = 0;
uint64_t ContainerLimiterClock() { return containerLimiterNow; }

// A server that keeps sending new containers past the bound gets a line per
// packet kind and then a count a second, not a line a packet.
TEST_F(ItemContainers, AFloodOfContainersPastTheBoundWritesALineASecond) {
    const int32_t most = static_cast<int32_t>(ItemContainerStore::kMaxContainers);
    for (int32_t id = 0; id < most; ++id)
        ASSERT_EQ(Send(6, gs::ItemContainerFull(id, 0, false, {})), PacketResult::Done);
    test::CapturedLog log;
    containerLimiterNow = 50000;
    // The time stands still during the flood, so all 5000 packets fall within one limiter
    // interval.
    Refusals().SetClock(&ContainerLimiterClock);
    constexpr int32_t kFlood = 5000;
    for (int32_t i = 0; i < kFlood; ++i) {
        const int32_t id = most + i;
        // Even steps send full packets and odd steps send updates, 2500 of each. The first of each
        // kind is written and the other 2499 are only counted, hence two lines at the end of the
        // loop.
        ASSERT_EQ(i % 2 == 0 ? Send(6, gs::ItemContainerFull(id, 0, false, {{0, 1, 1, {}}}))
                             : Send(16, gs::ItemContainerUpdate(id, 1, false, {{0, 1, 1, {}}})),
                  PacketResult::Done);
    }
    EXPECT_EQ(store_.Size(), ItemContainerStore::kMaxContainers);
    EXPECT_EQ(log.Lines().size(), 2u) << log.Text();
    // One whole interval has to pass before Flush; it then adds a count line for each kind, which
    // makes four.
    containerLimiterNow += LogLimiter::kIntervalMs;
    Refusals().Flush();
    // The test's clock is taken out before the assertion below, which could leave the test early
    // and keep it installed for later tests.
    Refusals().SetClock(nullptr);
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 4u) << log.Text();
    EXPECT_NE(lines[0].find("Server packet 6 (ItemContainerFull): container 512 would pass"), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("Server packet 16 (ItemContainerUpdate): container 513 would pass"),
              std::string::npos)
        << lines[1];
    // The rest of each kind, counted: 2,499 more of each.
    EXPECT_NE(log.Text().find("2499 more like \"Server packet 6 "), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("2499 more like \"Server packet 16 "), std::string::npos) << log.Text();
}

}  // namespace
}  // namespace kel
