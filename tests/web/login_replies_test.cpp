// The final replies and variable chunks from bytes typed by hand, whole,
// cut short and overlong.
#include <gtest/gtest.h>

#include <vector>

#include "core/diag/kel_exception.h"
#include "web/login_replies.h"

namespace kel::test {
namespace {

const std::vector<uint8_t> kGameReply = {
    0,                  // no trust value
    2, 7, 1, 0, 1, 1,   // rights, byte 2, flags 3, 25, 26, world flag
    0x01, 0x02,         // player index 258
    1,                  // flag 40
    0xFF, 0xFF, 0xFF,   // value24 -1
    0,                  // alternative content
    'A', 'b', 0,        // display name
    0x00, 0x01,         // server time high
    0x00, 0x00, 0x00, 0x00,
};

TEST(LoginReplies, GameReplyFieldsAndServerTime) {
    const FinalReply r = DecodeFinalReply(2, kGameReply.data(), kGameReply.size(), nullptr, 1000);
    EXPECT_EQ(r.info.rights, 2);
    EXPECT_EQ(r.info.byte2, 7);
    EXPECT_TRUE(r.info.flag3);
    EXPECT_FALSE(r.info.flag25);
    EXPECT_TRUE(r.flags.worldFlag);
    EXPECT_EQ(r.info.playerIndex, 258);
    EXPECT_TRUE(r.info.flag40);
    EXPECT_EQ(r.info.value24, -1);
    EXPECT_EQ(r.displayName, "Ab");
    EXPECT_EQ(r.info.timeOffset, 4294967296LL - 1000);
}

TEST(LoginReplies, TrustValueIsDecipheredWithTheIncomingCipher) {
    const uint32_t seed[4] = {5, 6, 7, 8};
    IsaacCipher server, client;
    server.Init(seed);
    client.Init(seed);
    std::vector<uint8_t> reply = {1};
    const uint8_t value[4] = {0x12, 0x34, 0x56, 0x78};
    for (uint8_t v : value) reply.push_back(static_cast<uint8_t>(v + server.Next()));
    reply.insert(reply.end(), kGameReply.begin() + 1, kGameReply.end());
    const FinalReply r = DecodeFinalReply(2, reply.data(), reply.size(), &client, 0);
    EXPECT_TRUE(r.hasTrust);
    EXPECT_EQ(r.trustValue, 0x12345678u);
}

TEST(LoginReplies, EveryCutOfAReplyIsRefused) {
    for (size_t n = 0; n < kGameReply.size(); ++n)
        EXPECT_THROW(DecodeFinalReply(2, kGameReply.data(), n, nullptr, 0), KelException) << "cut at " << n;
}

TEST(LoginReplies, LobbyWorldNode65535IsNone) {
    std::vector<uint8_t> r = {0, 1, 0, 0, 0, 0, 0, 3, 0, 0};
    r.insert(r.end(), 8, 0);     // server time
    r.insert(r.end(), 5, 0);     // high, low
    r.push_back(3);              // bits
    r.insert(r.end(), 8, 0);     // value64, value68
    r.insert(r.end(), 6, 0);     // value28, 32, 96
    r.insert(r.end(), 4, 0);     // value100
    r.push_back(0);              // value36
    r.insert(r.end(), 4, 0);     // value56, 60
    r.push_back(0);              // flag24
    r.insert(r.end(), {0, 'h', 'i', 0});  // text104
    r.push_back(9);              // value140
    r.insert(r.end(), 4, 0);     // value136
    r.insert(r.end(), {0xFF, 0xFF, 0, 'w', 0, 0x9C, 0x40, 0x01, 0xBB});
    const FinalReply f = DecodeFinalReply(1, r.data(), r.size(), nullptr, 0);
    EXPECT_EQ(f.world.nodeId, -1);
    EXPECT_EQ(f.world.host, "w");
    EXPECT_EQ(f.world.port, 40000);
    EXPECT_EQ(f.world.alternatePort, 443);
    EXPECT_TRUE(f.info.flag40);
    EXPECT_TRUE(f.info.flag41);
    EXPECT_EQ(f.info.text104, "hi");
    EXPECT_EQ(f.info.value140, 9);
}

TEST(LoginReplies, VariableChunkEntriesByType) {
    const std::vector<uint8_t> chunk = {
        1,                                            // last
        0, 4, 0xFF, 0xFF, 0xFF, 0xFE,                 // int -2
        0, 1, 0, 0, 0, 1, 0, 0, 0, 0,                 // long 2^32
        0, 2, 'o', 'k', 0,                            // string
        0, 3, 9, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3,  // vector
    };
    std::vector<LoginVar> vars;
    auto types = [](uint16_t id) { return static_cast<int32_t>(id % 4); };
    EXPECT_TRUE(DecodeVarChunk(chunk.data(), chunk.size(), types, vars));
    ASSERT_EQ(vars.size(), 4u);
    EXPECT_EQ(vars[0].number, -2);
    EXPECT_EQ(vars[1].number, 4294967296LL);
    EXPECT_EQ(vars[2].text, "ok");
    // A position: the tag byte, then three int32 held as floats.
    EXPECT_EQ(vars[3].vectorTag, 9);
    EXPECT_EQ(vars[3].vector[0], 1.0f);
    EXPECT_EQ(vars[3].vector[1], 2.0f);
    EXPECT_EQ(vars[3].vector[2], 3.0f);
    vars.clear();
    EXPECT_THROW(DecodeVarChunk(chunk.data(), chunk.size() - 1, types, vars), KelException);
    const uint8_t flagOnly[] = {0};
    vars.clear();
    EXPECT_FALSE(DecodeVarChunk(flagOnly, 1, types, vars));
    EXPECT_TRUE(vars.empty());
    const uint8_t unknown[] = {1, 0, 7, 0, 0, 0, 0};
    EXPECT_THROW(DecodeVarChunk(unknown, sizeof unknown, [](uint16_t) { return -1; }, vars), KelException);
}

}  // namespace
}  // namespace kel::test
