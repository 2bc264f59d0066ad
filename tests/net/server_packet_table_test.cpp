// The server packet kinds: their size classes, the lookup by opcode, and
// how zone kinds share the handlers of main kinds.
#include <gtest/gtest.h>

#include "loopback_link.h"
#include "net/protocol/server_packet_table.h"

namespace kel::test {

namespace {

// Compares the packet kind tables with listed values, then exercises the handler table that works
// on the same opcodes. Both lists are positional: the index is the opcode or the zone kind, so an
// entry inserted in the middle shifts those after it. Handlers are installed under main opcodes,
// ShareZoneHandlers makes them reachable by zone kind, and calling a shared one shows which main
// handler it leads to. The last test counts what an owner built on a client installs.
const int32_t kExpectedSizes[195] = {
    5, -1, -1, 1, 23, 6, -2, -2, -1, -2, -1, 19, 0, 18, -1, -2,
    -2, 3, -1, 1, 6, -2, -1, -2, 2, 0, 32, 1, 21, 2, -1, 8,
    2, 6, -1, 19, -1, 8, 23, 3, -2, -1, 10, 4, 3, 2, -2, 1,
    8, 3, 6, -2, -1, 28, 3, 3, 3, -1, -2, -2, -2, 25, 10, 9,
    4, 3, -1, -2, 1, 6, 6, 21, 8, 7, 1, -2, 1, -2, 14, 6,
    -1, 1, -1, 0, 10, 5, 1, 0, -2, -1, -2, 0, 2, -1, 2, 2,
    3, 2, 6, 0, 10, -2, 25, 8, 0, -2, 0, 8, 9, 5, 4, -2,
    10, -1, 0, 2, 8, -1, 7, -2, -1, 29, -2, 6, 5, 9, 4, 11,
    6, 0, 10, 1, -2, 0, 1, 8, -2, 1, 2, -1, 6, 1, 6, 6,
    5, -1, -2, 7, 0, 3, 2, 4, -2, 0, -1, 12, -2, 3, 10, -2,
    2, 1, 4, 1, 4, 5, 4, -2, 1, 2, -2, 6, -1, 3, -2, 3,
    -1, 2, 12, 10, 5, -2, 8, 8, 5, 6, -2, -2, 4, 8, 0, 8,
    3, 10, 4,
};

// Zone kinds 0 to 14: size class and the main kind whose handler they share.
const struct {
    // A zone kind has a size of its own, which need not match the main kind's: zone kind 14 has 8,
    // main opcode 70 has 6.
    int32_t size;
    // -1 means that no main handler is shared, as for zone kind 6.
    int32_t sharedMain;
} kExpectedZone[15] = {{5, 124}, {10, 193}, {-1, 124}, {7, 73}, {7, 147}, {2, 45}, {9, -1}, {18, 13}, {7, 118}, {3, 49}, {-1, 139}, {-1, 34}, {21, 71}, {5, 85}, {8, 70}};

}  // namespace

TEST(ServerPacketTable, KindsCarryTheListedSizeClasses) {
    for (int32_t op = 0; op < kServerPacketKindCount; ++op) {
        // Compares addresses, so the lookup must return the table's own entry and not an equal
        // copy.
        ASSERT_EQ(FindServerPacketKind(op), &kServerPacketKinds[op]);
        EXPECT_EQ(kServerPacketKinds[op].opcode, op);
        EXPECT_EQ(kServerPacketKinds[op].size, kExpectedSizes[op]) << kServerPacketKinds[op].name;
    }
    // One past the last opcode, and a negative one, must give null.
    EXPECT_EQ(FindServerPacketKind(195), nullptr);
    EXPECT_EQ(FindServerPacketKind(-1), nullptr);
    EXPECT_STREQ(FindServerPacketKind(194)->name, "SetPlayerValueA");
    for (int32_t z = 0; z < kZonePacketKindCount; ++z) {
        EXPECT_EQ(kZonePacketKinds[z].size, kExpectedZone[z].size) << kZonePacketKinds[z].name;
        EXPECT_EQ(kZonePacketKinds[z].sharedMain, kExpectedZone[z].sharedMain) << kZonePacketKinds[z].name;
    }
}

TEST(ServerPacketTable, ZoneKindsShareTheirMainKindsHandler) {
    ServerPacketTable table;
    // Records which handler ran last; -1 matches neither of them.
    int last = -1;
    table.Install(124, [&](ByteBuffer&, int32_t, IsaacCipher*) {
        last = 124;
        return PacketResult::Done;
    });
    table.Install(70, [&](ByteBuffer&, int32_t, IsaacCipher*) {
        last = 70;
        return PacketResult::Done;
    });
    // Called after both installs, so that there are main handlers to share.
    table.ShareZoneHandlers();
    ByteBuffer empty;
    ASSERT_TRUE(table.ZoneHandler(0));
    ASSERT_TRUE(table.ZoneHandler(2));
    (*table.ZoneHandler(2))(empty, 0, nullptr);
    EXPECT_EQ(last, 124) << "zone kinds 0 and 2 share the preload handler";
    (*table.ZoneHandler(14))(empty, 0, nullptr);
    EXPECT_EQ(last, 70);
    EXPECT_EQ(table.ZoneHandler(6), nullptr) << "zone kind 6 has a handler of its own, not installed here";
    EXPECT_EQ(table.ZoneHandler(15), nullptr);
}

TEST(ServerPacketTable, TheOwnerInstallsOnlyTheHandlersThisClientHas) {
    // Declared before the owner that refers to it, so it is destroyed after the owner.
    StateOnlyClient client;
    PacketHandlerOwner owner(client);
    EXPECT_EQ(owner.Handlers().Handler(111), nullptr) << "111 never has a handler";
    for (int32_t op : {10, 129, 136, 170}) EXPECT_NE(owner.Handlers().Handler(op), nullptr) << op;
    // Together with the four handlers found above, 191 uninstalled out of 195 leaves no room for a
    // fifth.
    EXPECT_EQ(owner.Handlers().CountUninstalled(), 195 - 4);
}

}  // namespace kel::test
