// The server list message and its sort order: messages the loopback server
// encodes (and one typed by hand) through the chunk handler, and the
// comparison's rules for the values that always sort last.
#include "web/server_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/captured_log.h"
#include "core/diag/log_limiter.h"
#include "gameserver/session_packets.h"

namespace kel {
namespace {

namespace gs = ::gameserver;

class ServerListChunks : public ::testing::Test {
protected:
    void SetUp() override {
        InstallServerListPacket(
            handlers_, [this] { return &state_; }, [this] { return ++clock_; });
    }
    void Chunk(const gs::Payload& payload) {
        ByteBuffer b(payload.size());
        if (!payload.empty()) b.WriteBytes(payload.data(), payload.size());
        b.SetPosition(0);
        EXPECT_EQ(
            (*handlers_.Handler(kServerListChunkOpcode))(b, static_cast<int32_t>(payload.size()), nullptr),
            PacketResult::Done);
        EXPECT_EQ(b.Position(), payload.size()) << "the chunk is read whole";
    }
    void Send(const gs::ServerListMessage& m, size_t chunkBytes = 7) {
        for (const gs::Payload& c : gs::ServerListChunks(gs::EncodeServerList(m), chunkBytes)) Chunk(c);
    }
    std::vector<int32_t> Numbers() const {
        std::vector<int32_t> n;
        for (const ServerListEntry* e : state_.sorted) n.push_back(e->number);
        return n;
    }
    const ServerListEntry* Entry(int32_t rawKey) const {
        auto found = state_.list.entries.find(rawKey);
        return found == state_.list.entries.end() ? nullptr : found->second.get();
    }

    static gs::ServerListMessage TwoWorlds() {
        gs::ServerListMessage m;
        m.categories = {{5, "Europe"}, {9, ""}};
        m.minKey = 10;
        m.maxKey = 300;
        m.entries = {{0, 0, 0x0F, 0, "", "Lakeside", "Quiet"}, {200, 1, 2, 77, "Members", "-", ""}};
        m.valueWord = 0xCAFEBABE;
        // A full list carries one status record per entry.
        m.statuses = {{0, 0xFFFF}, {200, 0xFFFF}};
        return m;
    }

    ServerPacketTable handlers_;
    ServerListState state_;
    int64_t clock_ = 1000;
};

TEST_F(ServerListChunks, AFullListInChunksFillsTheTableAndTheSortedVector) {
    gs::ServerListMessage m = TwoWorlds();
    m.statuses = {{200, 5}, {0, 0xFFFF}};
    Send(m, 5);
    ASSERT_TRUE(state_.list.valid);
    EXPECT_EQ(state_.list.valueWord, 0xCAFEBABEu);
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{10, 210}));
    const ServerListEntry* lake = Entry(0);
    ASSERT_NE(lake, nullptr);
    EXPECT_EQ(lake->categoryId, 5);
    EXPECT_EQ(lake->categoryName, "Europe");
    EXPECT_EQ(lake->flags, 0x0Fu);
    EXPECT_EQ(lake->text1, "Lakeside");
    EXPECT_EQ(lake->text2, "Quiet");
    EXPECT_EQ(lake->status, -1);  // FF FF
    const ServerListEntry* second = Entry(200);
    EXPECT_EQ(second->status, 5);  // 00 05
    EXPECT_EQ(second->alternativeCategoryId, 77);
    EXPECT_EQ(second->alternativeName, "Members");
    EXPECT_EQ(second->categoryName, "");
    EXPECT_EQ(second->text2, "");
    EXPECT_FALSE(state_.collect) << "the collect buffer goes with the last chunk";
    EXPECT_GT(state_.lastMessageMs, 0);
}

TEST_F(ServerListChunks, BytesTypedByHandDecodeAsTheLayoutSays) {
    // Format 2, full; one category (id 3, "EU"); keys 1 to 1; one entry of raw
    // key 0, category 0, flags 1, no alternative, text 1 "A", no text 2; the
    // value word 7; then one status record: key 0, value 9.
    const gs::Payload message = {2, 1, 1, 3, 0,   'E', 'U', 0, 1, 1, 1, 0, 0, 0, 0,
                                 0, 1, 0, 0, 'A', 0,   1,   0, 0, 0, 7, 0, 0, 9};
    gs::ServerListMessage m;
    m.categories = {{3, "EU"}};
    m.minKey = m.maxKey = 1;
    m.entries = {{0, 0, 1, 0, "", "A", ""}};
    m.valueWord = 7;
    m.statuses = {{0, 9}};
    ASSERT_EQ(gs::EncodeServerList(m), message) << "the server's encoder agrees with the layout";
    gs::Payload chunk = {1};
    chunk.insert(chunk.end(), message.begin(), message.end());
    Chunk(chunk);
    ASSERT_EQ(Numbers(), std::vector<int32_t>{1});
    EXPECT_EQ(Entry(0)->status, 9);
    EXPECT_EQ(Entry(0)->categoryName, "EU");
}

TEST_F(ServerListChunks, StatusOnlyMessagesChangeStatusesAndSkipUnknownKeys) {
    Send(TwoWorlds());
    gs::ServerListMessage status;
    status.full = false;
    // Key 55 is not in the table; the loop goes on to key 200.
    status.statuses = {{55, 1}, {200, 42}};
    Send(status);
    EXPECT_EQ(Entry(200)->status, 42);
    EXPECT_EQ(Entry(0)->status, -1);
    EXPECT_EQ(state_.list.entries.count(55), 0u);
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{10, 210}));
}

TEST_F(ServerListChunks, BadMessagesLeaveTheListAsItWas) {
    Send(TwoWorlds());
    const gs::Payload good = gs::EncodeServerList(TwoWorlds());
    struct Case {
        const char* what;
        gs::Payload message;
    };
    gs::Payload otherFormat = good;
    otherFormat[0] = 3;
    gs::Payload renamed = good;
    // The first category's name byte 'E' becomes 'X', and the message is cut
    // before its value word: nothing of it applies.
    renamed[5] = 'X';
    renamed.resize(renamed.size() - 2);
    // More entries announced than bytes left.
    gs::Payload counted = {2, 1, 0, 0, 0, 0xFF, 0xFF};
    for (const Case& c :
         {Case{"another format", otherFormat}, Case{"cut", renamed}, Case{"over-counted", counted}}) {
        SCOPED_TRACE(c.what);
        for (const gs::Payload& chunk : gs::ServerListChunks(c.message, 4)) Chunk(chunk);
        EXPECT_EQ(Entry(0)->categoryName, "Europe");
        EXPECT_EQ(Numbers(), (std::vector<int32_t>{10, 210})) << "the vector is rebuilt from the table";
        EXPECT_FALSE(state_.collect);
    }
}

// A server that keeps sending messages that cannot be decoded gets a line
// and then a count a second, not a line a message.
TEST_F(ServerListChunks, AFloodOfBadMessagesWritesALineASecond) {
    test::CapturedLog log;
    Refusals().SetClock([] { return uint64_t{1} << 40; });
    for (int i = 0; i < 1000; ++i) Chunk({1, 2, 1, 0, 0, 0, 0xFF, 0xFF});
    Refusals().SetClock(nullptr);
    EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
    EXPECT_NE(log.Text().find("Server list message of 7 bytes cannot be decoded whole"), std::string::npos)
        << log.Text();
}

TEST_F(ServerListChunks, AFlagOnlyChunkAddsNothingAndAnOverlongMessageIsCut) {
    gs::Payload message = gs::EncodeServerList(TwoWorlds());
    Chunk({0});
    ASSERT_TRUE(state_.collect);
    EXPECT_EQ(state_.collect->Position(), 0u);
    // Five chunks of 5,000 before the last: the fifth is cut at 20,000 bytes.
    message.resize(ServerListState::kCollectLimit + 6000, 0xEE);
    std::vector<gs::Payload> chunks = gs::ServerListChunks(message, 5000);
    for (size_t i = 0; i + 1 < chunks.size(); ++i) Chunk(chunks[i]);
    EXPECT_EQ(state_.collect->Position(), ServerListState::kCollectLimit);
    Chunk(chunks.back());
    EXPECT_EQ(Numbers(), (std::vector<int32_t>{10, 210})) << "the list before the padding still decodes";
}

TEST_F(ServerListChunks, AnEntryWithACategoryPastTheListNamesNone) {
    gs::ServerListMessage m = TwoWorlds();
    m.entries[0].categoryIndex = 9;
    Send(m);
    EXPECT_EQ(Entry(0)->categoryId, -1);
    EXPECT_EQ(Entry(0)->categoryName, "");
}

TEST_F(ServerListChunks, EachMessageListsTheWorldsWithTheirHostsForThePings) {
    Vector<WorldListEntry*> worlds;
    state_.worlds = &worlds;
    gs::ServerListMessage m = TwoWorlds();
    m.entries[0].text2 = "world-1.test";
    Send(m);
    ASSERT_EQ(worlds.Size(), 2u);
    EXPECT_STREQ(worlds[0]->host, "world-1.test");
    EXPECT_EQ(worlds[0]->ping, 0) << "a full list starts every ping at 0";
    EXPECT_EQ(worlds[1]->host, nullptr) << "a world without a host is not pinged";
    worlds[0]->ping = 42;

    // Status values leave the pings; a new full list takes the new host.
    gs::ServerListMessage status;
    status.full = false;
    status.statuses = {{0, 3}};
    Send(status);
    ASSERT_EQ(worlds.Size(), 2u);
    EXPECT_EQ(worlds[0]->ping, 42);
    m.entries[0].text2 = "a-much-longer-host-name-than-the-first.test";
    Send(m);
    ASSERT_EQ(worlds.Size(), 2u);
    EXPECT_STREQ(worlds[0]->host, "a-much-longer-host-name-than-the-first.test");
    EXPECT_EQ(worlds[0]->ping, 0);
}

ServerListEntry Make(int32_t status, const std::string& name, const std::string& text1, int32_t extra,
                     uint32_t flags = 0, int32_t number = 0) {
    ServerListEntry e;
    e.status = status;
    e.categoryName = name;
    e.text1 = text1;
    e.ping = extra;
    e.flags = flags;
    e.number = number;
    return e;
}

// The order the sorting command makes for one key.
std::vector<int32_t> SortedBy(std::vector<ServerListEntry> entries, int32_t key, bool descending,
                              int32_t ServerListEntry::*field) {
    std::stable_sort(entries.begin(), entries.end(), [&](const ServerListEntry& a, const ServerListEntry& b) {
        const int32_t r = a.Compare(b, key, descending ? 1 : 0);
        return descending ? r > 0 : r < 0;
    });
    std::vector<int32_t> out;
    for (const ServerListEntry& e : entries) out.push_back(e.*field);
    return out;
}

TEST(ServerListOrder, SpecialValuesSortLastInBothDirections) {
    const std::vector<ServerListEntry> byStatus = {Make(10, "", "", 0), Make(-1, "", "", 0),
                                                   Make(5, "", "", 0)};
    EXPECT_EQ(SortedBy(byStatus, 1, false, &ServerListEntry::status), (std::vector<int32_t>{5, 10, -1}));
    EXPECT_EQ(SortedBy(byStatus, 1, true, &ServerListEntry::status), (std::vector<int32_t>{10, 5, -1}));

    const std::vector<ServerListEntry> byExtra = {Make(0, "", "", 1000), Make(0, "", "", 3),
                                                  Make(0, "", "", -1), Make(0, "", "", 999)};
    const std::vector<int32_t> up = SortedBy(byExtra, 8, false, &ServerListEntry::ping);
    const std::vector<int32_t> down = SortedBy(byExtra, 8, true, &ServerListEntry::ping);
    EXPECT_EQ(std::vector<int32_t>(up.begin(), up.begin() + 2), (std::vector<int32_t>{3, 999}));
    EXPECT_EQ(std::vector<int32_t>(down.begin(), down.begin() + 2), (std::vector<int32_t>{999, 3}));
    EXPECT_EQ(Make(0, "", "", -1).Compare(Make(0, "", "", 1000), 8, 0), 0);
    EXPECT_EQ(Make(0, "", "", -1).Compare(Make(0, "", "", 1000), 8, 1), 0);
}

TEST(ServerListOrder, KeysCompareAsTheirRulesSay) {
    struct Case {
        const char* what;
        ServerListEntry a, b;
        int32_t key;
        uint8_t descending;
        int32_t sign;
    };
    ServerListEntry alternative = Make(0, "Zulu", "", 0);
    alternative.alternativeCategoryId = 4;
    alternative.alternativeName = "alpha";
    const Case cases[] = {
        {"bytes as they are: a capital before its small letter", Make(0, "LakeSide", "", 0),
         Make(0, "lakesidE", "", 0), 2, 0, -1},
        {"a capital before every small letter", Make(0, "Zulu", "", 0), Make(0, "alpha", "", 0), 2, 0, -1},
        {"a prefix comes first", Make(0, "Lake", "", 0), Make(0, "lakeside", "", 0), 2, 0, -1},
        {"the alternative name counts", alternative, Make(0, "beta", "", 0), 2, 0, -1},
        {"bytes past Z are not folded", Make(0, "\xC9", "", 0), Make(0, "\xE9", "", 0), 2, 0, -1},
        {"a dash after late letters, ascending", Make(0, "", "-", 0), Make(0, "", "zz", 0), 3, 0, 1},
        {"a dash after late letters, descending", Make(0, "", "-", 0), Make(0, "", "zz", 0), 3, 1, -1},
        {"the other dash, ascending", Make(0, "", "zz", 0), Make(0, "", "-", 0), 3, 0, -1},
        {"the other dash, descending", Make(0, "", "zz", 0), Make(0, "", "-", 0), 3, 1, 1},
        {"two dashes", Make(0, "", "-", 0), Make(0, "", "-", 0), 3, 0, 0},
        {"texts as names", Make(0, "", "Abc", 0), Make(0, "", "abd", 0), 3, 0, -1},
        {"activities by their bytes too", Make(0, "", "Zz", 0), Make(0, "", "aa", 0), 3, 0, -1},
        {"flag bit 3", Make(0, "", "", 0, 8), Make(0, "", "", 0, 7), 4, 0, 1},
        {"flag bit 1", Make(0, "", "", 0, 2), Make(0, "", "", 0, 0xFD), 5, 0, 1},
        {"flag bit 2", Make(0, "", "", 0, 0), Make(0, "", "", 0, 4), 6, 0, -1},
        {"flag bit 0", Make(0, "", "", 0, 1), Make(0, "", "", 0, 1), 7, 0, 0},
        {"any other key is the number", Make(0, "", "", 0, 0, 7), Make(0, "", "", 0, 0, 3), 0, 0, 1},
        {"key 9 is the number", Make(0, "", "", 0, 0, 2), Make(0, "", "", 0, 0, 3), 9, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t r = c.a.Compare(c.b, c.key, c.descending);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << r;
    }
}

}  // namespace
}  // namespace kel
