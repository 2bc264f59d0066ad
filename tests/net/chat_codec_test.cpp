// The chat text codec against hand-worked codes and the loopback server's own
// coder, its refusals of tables and texts that do not add up, and the chat
// history's filing, dropping and linking of lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gameserver/chat_packets.h"
#include "net/chat/huffman_codec.h"
#include "net/chat_history.h"
#include "ui/change_tracker.h"

namespace kel {
namespace {

// Builds the table form the codec loads: one code length in bits for each of the 256 byte values,
// with 0 for a byte that has no code.
std::vector<uint8_t> Table(std::initializer_list<std::pair<int, int>> lengths) {
    std::vector<uint8_t> t(256, 0);
    for (auto [symbol, length] : lengths) t[static_cast<size_t>(symbol)] = static_cast<uint8_t>(length);
    return t;
}

// The codec gets no file source and is filled by hand. EXPECT is used because gtest's ASSERT
// macros need a function that returns void.
HuffmanCodec Loaded(const std::vector<uint8_t>& table) {
    HuffmanCodec codec({});
    EXPECT_TRUE(codec.LoadTable(table.data(), table.size())) << codec.Error();
    return codec;
}

ByteBuffer Bytes(const std::vector<uint8_t>& v) {
    ByteBuffer b(v.size());
    if (!v.empty()) std::memcpy(b.Data(), v.data(), v.size());
    return b;
}

// The result starts with the character count, followed by the code bits padded to a whole byte.
std::vector<uint8_t> Encoded(HuffmanCodec& codec, const std::string& text) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(codec.EncodeTo(text, out)) << text;
    return out;
}

// a 0, b 10, c 110, d 111: handed out in symbol order.
TEST(HuffmanCodec, CodesFollowSymbolOrderAndPackMostSignificantBitFirst) {
    HuffmanCodec codec = Loaded(Table({{'a', 1}, {'b', 2}, {'c', 3}, {'d', 3}}));
    // Codes are kept at the top of a 32-bit word: b is 10, so 0x80000000, and d is 111, so
    // 0xE0000000.
    EXPECT_EQ(codec.Codes()['b'], 0x80000000u);
    EXPECT_EQ(codec.Codes()['d'], 0xE0000000u);
    // The count 4 comes first. The codes 0, 10, 110, 111 join to 01011011 1, which is 0x5B and
    // then a single bit padded to 0x80.
    EXPECT_EQ(Encoded(codec, "abcd"), (std::vector<uint8_t>{0x04, 0x5B, 0x80}));
    // Eight one-bit codes fill a byte exactly: no padding byte.
    EXPECT_EQ(Encoded(codec, "aaaaaaaa"), (std::vector<uint8_t>{0x08, 0x00}));
    EXPECT_EQ(Encoded(codec, ""), (std::vector<uint8_t>{0x00}));

    // Decoding stops at the fourth character; the next field follows the padded byte.
    ByteBuffer in = Bytes({0x04, 0x5B, 0x80, 0x2A});
    std::string text;
    ASSERT_TRUE(codec.Decode(text, in));
    EXPECT_EQ(text, "abcd");
    EXPECT_EQ(in.Position(), 3u);
    // A packet's next field is read from the same buffer, so the decoder must not leave the
    // position inside or past the padded byte.
    EXPECT_EQ(in.ReadU8(), 0x2A);
}

TEST(HuffmanCodec, CountPrefixTakesTwoBytesFrom128Characters) {
    HuffmanCodec codec = Loaded(Table({{'a', 1}, {'b', 1}}));
    const std::vector<uint8_t> short127 = Encoded(codec, std::string(127, 'a'));
    EXPECT_EQ(short127[0], 0x7F);
    // One count byte, then 127 one-bit codes, which need 16 bytes.
    EXPECT_EQ(short127.size(), 1u + 16u);
    const std::vector<uint8_t> long128 = Encoded(codec, std::string(128, 'b'));
    ASSERT_GE(long128.size(), 2u);
    // The two-byte count has its top bit set as a marker: 0x8000 + 128 = 0x8080. The decoder can
    // therefore tell the form from the first byte, as 127 or less keeps that bit clear.
    EXPECT_EQ(long128[0], 0x80);
    EXPECT_EQ(long128[1], 0x80);
    ByteBuffer in = Bytes(long128);
    std::string text;
    ASSERT_TRUE(codec.Decode(text, in));
    EXPECT_EQ(text, std::string(128, 'b'));
}

// Symbols 1 to 32 of lengths 1 to 32 and symbol 33 of 32: 33's code is 32
// ones, and after symbol 1's single bit it spans five bytes.
TEST(HuffmanCodec, ThirtyTwoBitCodeSpansFiveBytesOffByOneBit) {
    std::vector<uint8_t> table(256, 0);
    // Lengths 1 to 32 use up 1/2 + 1/4 and so on, leaving room for exactly one more code of 32
    // bits. Symbol 33 takes it, which makes the table complete. Symbol 32 is 31 ones and a zero,
    // 0xFFFFFFFE.
    for (int i = 1; i <= 32; ++i) table[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    table[33] = 32;
    HuffmanCodec codec = Loaded(table);
    EXPECT_EQ(codec.Codes()[33], 0xFFFFFFFFu);
    EXPECT_EQ(codec.Codes()[32], 0xFFFFFFFEu);
    // The text is the bytes 1 and 33. Their bits are one 0 and 32 ones: 0x7F, three times 0xFF,
    // and a last one padded to 0x80.
    const std::vector<uint8_t> coded = Encoded(codec, "\x01!");
    EXPECT_EQ(coded, (std::vector<uint8_t>{0x02, 0x7F, 0xFF, 0xFF, 0xFF, 0x80}));
    ByteBuffer in = Bytes(coded);
    std::string text;
    ASSERT_TRUE(codec.Decode(text, in));
    EXPECT_EQ(text, "\x01!");
}

TEST(HuffmanCodec, ServerCoderAndClientAgreeOnTheDefaultTable) {
    const std::vector<uint8_t> lengths = gameserver::DefaultChatCodeLengths();
    HuffmanCodec codec = Loaded(lengths);
    const gameserver::ChatTextCoder server(lengths);
    // Client and server build their codes separately from the same lengths, so any difference in
    // the order of handing them out would show here.
    EXPECT_EQ(codec.Codes(), server.Codes());
    // The last pound sign is followed by a split literal, because the digit 5 would otherwise be
    // taken into the hex escape before it. The empty text checks that a lone count byte is read
    // and nothing more.
    for (const std::string text : {"Hello there, traveller!", "Who's 1st? ~{}#", "caf\xc3\xa9 \xc2\xa3" "5", ""}) {
        gameserver::Payload coded;
        ASSERT_TRUE(server.Encode(text, coded));
        EXPECT_EQ(Encoded(codec, text), coded) << text;
        ByteBuffer in = Bytes(coded);
        std::string back;
        ASSERT_TRUE(codec.Decode(back, in)) << codec.Error();
        EXPECT_EQ(back, text);
        EXPECT_EQ(in.Position(), coded.size());
    }
}

// Tables that are not prefix codes leave the codec broken for good.
TEST(HuffmanCodec, RefusesTablesThatAreNotPrefixCodes) {
    struct Case {
        const char* what;
        std::vector<uint8_t> table;
    };
    // In the overfull row three one-bit codes would need 3/2 of the code space. A table where no
    // byte has a code is refused as well, not taken as an empty alphabet.
    const Case cases[] = {
        {"empty", {}},
        {"a length over 32", Table({{'a', 1}, {'b', 33}})},
        {"overfull", Table({{'a', 1}, {'b', 1}, {'c', 1}})},
        {"no codes", Table({})},
    };
    for (const Case& c : cases) {
        HuffmanCodec codec({});
        EXPECT_FALSE(codec.LoadTable(c.table.data(), c.table.size())) << c.what;
        EXPECT_EQ(codec.GetState(), HuffmanCodec::State::kBroken) << c.what;
        std::vector<uint8_t> out;
        EXPECT_FALSE(codec.EncodeTo("a", out)) << c.what;
        ByteBuffer in = Bytes({0x01, 0x00});
        // The text is filled beforehand to show that a failed decode on a broken codec leaves the
        // caller's string alone.
        std::string text = "kept";
        EXPECT_FALSE(codec.Decode(text, in)) << c.what;
        EXPECT_EQ(text, "kept");
        EXPECT_EQ(in.Position(), 0u) << "a broken codec reads nothing";
    }
}

TEST(HuffmanCodec, TextsThatRunPastTheirBitsFail) {
    // An incomplete table: "b" is 10 and nothing starts with 11.
    HuffmanCodec codec = Loaded(Table({{'a', 1}, {'b', 2}}));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // 0xAA is 10101010, four times b where five characters are promised. The count 0x7F meets 16
    // zero bits, enough for 16 characters. 0xC0 starts with 11, which leads nowhere. 0xFF, 0xFF is
    // a two-byte count of 32767 with one byte behind it.
    const Case cases[] = {
        {"bits run out before the count", {0x05, 0xAA}},
        {"more characters than bits", {0x7F, 0x00, 0x00}},
        {"a branch the table lacks", {0x01, 0xC0}},
        {"a two-byte count past the bits", {0xFF, 0xFF, 0x00}},
        {"a count and no bits", {0x01}},
    };
    for (const Case& c : cases) {
        ByteBuffer in = Bytes(c.bytes);
        std::string text;
        EXPECT_FALSE(codec.Decode(text, in)) << c.what;
        // Where a failed decode stops is left open, but it must not be behind the end of the data.
        EXPECT_LE(in.Position(), c.bytes.size()) << c.what;
    }
    std::vector<uint8_t> out;
    EXPECT_FALSE(codec.EncodeTo("abc", out)) << "c has no code";
    EXPECT_FALSE(codec.EncodeTo(std::string(HuffmanCodec::kMaxText + 1, 'a'), out)) << "past the count's reach";
}

TEST(HuffmanCodec, WaitsForItsTableAndAsksAgainOnEachUse) {
    int asked = 0;
    bool arrived = false;
    // The source says false until the file is there, and the codec takes that as not yet, not as
    // broken.
    HuffmanCodec codec([&](std::vector<uint8_t>& file) {
        ++asked;
        if (!arrived) return false;
        file = Table({{'a', 1}, {'b', 1}});
        return true;
    });
    EXPECT_EQ(asked, 1) << "asked at construction";
    ByteBuffer out(8);
    // Without a table nothing is written, not even the count, so the caller's buffer is unchanged
    // and the text can be sent later.
    EXPECT_EQ(codec.Encode(out, "ab"), 0);
    EXPECT_EQ(out.Position(), 0u);
    arrived = true;
    EXPECT_EQ(codec.Encode(out, "ab"), 2);
    // The count is noted after the table has loaded, because earlier uses were free to ask. From
    // here Load must answer without going to the source.
    const int after = asked;
    EXPECT_TRUE(codec.Load());
    EXPECT_EQ(asked, after) << "cheap once loaded";
}

// ChatHistory.

struct HistoryFixture : ::testing::Test {
    ChangeTracker changes;
    int32_t tick = 7;
    ChatHistory history{[this] { return tick; }, &changes};
    void Line(int32_t type, const std::string& text) { history.Add(type, 0, "n", "d", "p", text, nullptr); }
};

TEST_F(HistoryFixture, KeepsTheNewestHundredOfATypeAndRelinksAroundDropped) {
    EXPECT_EQ(history.NewestId(), -1);
    Line(5, "other");  // id 0
    for (int i = 0; i < 100; ++i) Line(3, "line " + std::to_string(i));  // ids 1..100
    EXPECT_EQ(history.CountOfType(3), 100);
    Line(3, "line 100");  // id 101 drops id 1, the oldest of type 3
    EXPECT_EQ(history.CountOfType(3), 100);
    EXPECT_EQ(history.Find(1), nullptr);
    ASSERT_NE(history.Find(0), nullptr) << "other types are untouched";
    // The links run through lines of different types: id 0 is of type 5, yet it pointed to the
    // dropped id 1 and must now point to id 2.
    EXPECT_EQ(history.Find(0)->nextId, 2) << "the dropped line's neighbours point at each other";
    EXPECT_EQ(history.Find(2)->prevId, 0);
    EXPECT_EQ(history.IdOfType(3, 0), 101);
    EXPECT_EQ(history.Find(history.IdOfType(3, 99))->text, "line 1");
    EXPECT_EQ(history.IdOfType(3, 100), -1);
    EXPECT_EQ(history.Find(101)->tick, 7);
    // Adding a line also stamps entry 0 of the change tracker, which is how others can notice new
    // chat.
    EXPECT_EQ(changes.stamps[0].tick, changes.currentTick);
    // The types come in ascending order, although type 5 was added first.
    EXPECT_EQ(history.Types(), (std::vector<int32_t>{3, 5}));
}

TEST_F(HistoryFixture, ALineWhosePredecessorIsDroppedLosesItsLink) {
    for (int i = 0; i < 101; ++i) Line(1, "x");  // ids 0..100; id 0 goes with the 101st
    EXPECT_EQ(history.Find(0), nullptr);
    // The dropped line had no predecessor itself, so there is nothing to link back to and the link
    // becomes -1.
    EXPECT_EQ(history.Find(1)->prevId, -1);
    EXPECT_EQ(history.Find(1)->nextId, 2);
    Line(2, "after");
    EXPECT_EQ(history.Find(101)->prevId, 100) << "a neighbour of another type still links";
    EXPECT_EQ(history.Find(100)->nextId, 101);
}

TEST_F(HistoryFixture, ReturningToTheLoginScreenEmptiesItAndIdsStartAgain) {
    Line(1, "a");
    history.modes[0] = 2;
    // State 25 keeps the lines, while state 10 clears them. Ids then restart at 0, so an id
    // remembered from before the clearing can name a different line afterwards.
    history.OnStateChanged(30, 25);
    EXPECT_EQ(history.CountOfType(1), 1);
    history.OnStateChanged(30, 10);
    EXPECT_EQ(history.CountOfType(1), 0);
    EXPECT_EQ(history.NewestId(), -1);
    EXPECT_EQ(history.FilterMode1(), 2) << "the filter modes stay";
    Line(1, "b");
    EXPECT_EQ(history.NewestId(), 0);
}

TEST_F(HistoryFixture, ScriptsSeeTheLineFieldsTheyRead) {
    static const ChatSenderRank rank{3, 8, 1, 1};
    // The 8 from the sender's rank comes out as the line's icon, and passing a last argument sets
    // hasExtra along with the value. The plain "Ann" without the image tag is what scripts read as
    // sourceText.
    history.AddMessage(41, 9, "<img=8>Ann", "<img=8>Annie", "Ann", "hi", &rank, "Guild", 12);
    const ScriptChatMessage* m = history.NthOfType(41, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->value, 9);
    EXPECT_EQ(m->senderName, "<img=8>Ann");
    EXPECT_EQ(m->sourceText, "Ann");
    EXPECT_EQ(m->fourthText, "Guild");
    EXPECT_EQ(m->icon, 8);
    EXPECT_TRUE(m->hasExtra);
    EXPECT_EQ(m->extra, 12);
}

}  // namespace
}  // namespace kel
