// The server's reader of the client's variable-sync packet against bytes
// typed from the packet's layout: the flag byte, then ids with values in
// their forms; cut or unended input is refused with where it stopped.
#include "gameserver/variable_packets.h"

#include <gtest/gtest.h>

namespace gameserver {
namespace {

SyncedForm FormOf(uint16_t id) {
    return id == 2 ? SyncedForm::kLong : id == 3 ? SyncedForm::kText : SyncedForm::kInt;
}

TEST(VariableSync, ReadsEachFormAndTheLastFlag) {
    const Payload p = {1,                                            // the batch's last packet
                       0, 1, 0xFF, 0xFF, 0xFF, 0xFE,                 // id 1: int -2
                       0, 2, 0, 0, 0, 1, 0, 0, 0, 5,                 // id 2: long 2^32 + 5
                       0, 3, 0, 'l', 'a', 'k', 'e', 0};              // id 3: text "lake"
    VariableSyncPacket packet;
    std::string error;
    ASSERT_TRUE(DecodeVariableSync(p, FormOf, packet, error)) << error;
    EXPECT_TRUE(packet.last);
    ASSERT_EQ(packet.entries.size(), 3u);
    EXPECT_EQ(packet.entries[0].number, -2);
    EXPECT_EQ(packet.entries[1].number, (int64_t{1} << 32) + 5);
    EXPECT_EQ(packet.entries[2].text, "lake");
}

TEST(VariableSync, RefusesWhatDoesNotReadWhole) {
    struct Case {
        Payload bytes;
        const char* error;
    } const cases[] = {
        {{}, "variable-sync packet: no flag byte at byte 0"},
        {{2}, "variable-sync packet: flag 2 at byte 1"},
        {{0, 0}, "variable-sync packet: cut id at byte 1"},
        {{0, 0, 1, 0, 0, 0}, "variable-sync packet: cut int of variable 1 at byte 3"},
        {{0, 0, 3, 'a', 0}, "variable-sync packet: no lead byte of text variable 3 at byte 4"},
        {{0, 0, 3, 0, 'a'}, "variable-sync packet: unended text of variable 3 at byte 4"},
    };
    for (const Case& c : cases) {
        VariableSyncPacket packet;
        std::string error;
        EXPECT_FALSE(DecodeVariableSync(c.bytes, FormOf, packet, error));
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
}  // namespace gameserver
