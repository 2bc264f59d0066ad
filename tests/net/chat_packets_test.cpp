// The chat packets through their handlers with payloads from the loopback
// server's encoders: what each kind files in the history, and the filters
// (duplicates, the ignore list, ranks that pass it, missing channels), the
// console's game messages, the walk option and a damaged coded text.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/diag/logger.h"
#include "defs/types/records/chat_phrase_definition.h"
#include "gameserver/chat_packets.h"
#include "net/chat/chat_packets.h"
#include "net/chat/huffman_codec.h"
#include "net/chat_history.h"

namespace kel {
namespace {

namespace gs = ::gameserver;

// Connects the chat handlers to a real codec and a real history, while small callbacks play the
// rest of the client. What the handlers send out is caught in the members, and the ignore list and
// group name can be changed between two packets because the callbacks look them up on each call.
class ChatPackets : public ::testing::Test {
protected:
    void SetUp() override {
        const std::vector<uint8_t> table = gs::DefaultChatCodeLengths();
        // The table is loaded up front, since coded chat answers Retry without it.
        codec_.LoadTable(table.data(), table.size());
        ChatPacketServices s;
        s.codec = [this] { return &codec_; };
        s.history = [this] { return &history_; };
        s.ignored = [this](std::string_view n) { return ignores_.count(std::string(n)) != 0; };
        // A local player with no blocking and no login switch opens the free chat gate, so a
        // dropped line in these tests was stopped by some other filter.
        s.freeChat = [] {
            FreeChatFlags f;
            f.playerPresent = true;
            return f;
        };
        // An empty group name means that no friends channel is joined, which drops joined-channel
        // chat.
        s.groupName = [this](std::string& out) {
            if (group_.empty()) return false;
            out = group_;
            return true;
        };
        // Slot 1 is the one existing channel. Slot 0 serves the tests as a missing one.
        s.channelName = [](int32_t slot, std::string& out) {
            if (slot != 1) return false;
            out = "Channel A";
            return true;
        };
        // Player 2 is the one known player. The three names differ so that a test can tell which
        // one is filed, shown or checked against the ignore list.
        s.speaker = [](int32_t index, ChatSpeaker& out) {
            if (index != 2) return false;
            out.name = "Rambler";
            out.titledName = "Sir Rambler";
            out.accountName = "rambler";
            return true;
        };
        s.overhead = [this](int32_t, std::string_view text, int32_t colour, int32_t effect) {
            overhead_ = std::string(text);
            colour_ = colour;
            effect_ = effect;
        };
        // Lines are appended to each other, so a line sent twice would show in the comparison.
        s.consoleLine = [this](int32_t kind, std::string_view text) { console_ += std::to_string(kind) + ":" + std::string(text); };
        s.walkOption = [this](std::string_view text, int32_t number) {
            walk_ = std::string(text);
            walkNumber_ = number;
        };
        InstallChatPackets(handlers_, std::move(s));
    }
    // Runs the opcode's handler on a copy of the payload and passes the exact size, which some
    // packets need to choose their reading.
    PacketResult Send(int32_t opcode, const gs::Payload& payload) {
        ByteBuffer b(payload.size());
        if (!payload.empty()) std::memcpy(b.Data(), payload.data(), payload.size());
        const ServerPacketHandler* h = handlers_.Handler(opcode);
        EXPECT_NE(h, nullptr) << opcode;
        return (*h)(b, static_cast<int32_t>(payload.size()), nullptr);
    }
    const ChatMessage* Newest() { return history_.Find(history_.NewestId()); }

    HuffmanCodec codec_{{}};
    ChatHistory history_;
    ServerPacketTable handlers_;
    std::set<std::string> ignores_;
    std::string group_ = "Friends chat";
    std::string overhead_, console_, walk_;
    int32_t colour_ = -1, effect_ = -1, walkNumber_ = 0;
};

TEST_F(ChatPackets, EachKindFilesItsTypeNamesAndChannel) {
    const gs::Payload hi = gs::CodedChat("Hi <b>");
    struct Case {
        int32_t opcode;
        gs::Payload payload;
        int32_t type;
        std::string name, displayName, plainName, channel;
    };
    // The message ids differ from row to row because the rows share one history and a repeated id
    // would be dropped as a duplicate. Rank 3 puts <img=8> before both names and rank 1 puts
    // <img=0>, while the plain name stays bare. An empty display name falls back to the sender's
    // name, as for "mod" and "dee". The same opcode can file different types: 41 gives 22 or 24 by
    // its last flag, and 90 gives 3 or, for rank 1, 7.
    const Case cases[] = {
        {41, gs::JoinedChannelChat("Ann", 0, 1, 0, 1, hi), 22, "Ann", "Ann", "Ann", "Friends chat"},
        {41, gs::JoinedChannelChat("Ann", 0, 2, 3, 0, hi), 24, "<img=8>Ann", "<img=8>Ann", "Ann", "Friends chat"},
        {22, gs::SlotChannelChat(1, "Bob", 0, 3, 0, hi), 41, "Bob", "Bob", "Bob", "Channel A"},
        {82, gs::SlotChannelNotice(1, 0, 4, hi), 43, "", "", "", "Channel A"},
        {90, gs::NamedChat("cat", "Cat", 0, 5, 0, hi), 3, "cat", "Cat", "cat", ""},
        {90, gs::NamedChat("mod", "", 0, 6, 1, hi), 7, "<img=0>mod", "<img=0>mod", "mod", ""},
        {36, gs::SourcedChat("dee", "", "Lobby", 0, 7, 0, hi), 9, "dee", "dee", "dee", "Lobby"},
        {7, gs::PlainChatText("eve", hi), 6, "eve", "eve", "eve", ""},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Send(c.opcode, c.payload), PacketResult::Done) << c.opcode;
        const ChatMessage* m = Newest();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->type, c.type) << c.opcode;
        EXPECT_EQ(m->senderName, c.name) << c.opcode;
        EXPECT_EQ(m->displayName, c.displayName) << c.opcode;
        EXPECT_EQ(m->plainName(), c.plainName) << c.opcode;
        EXPECT_EQ(m->channel(), c.channel) << c.opcode;
        // The typed brackets are turned into <lt> and <gt>, so that a player's text is shown as
        // written and not read as a tag.
        EXPECT_EQ(m->text, "Hi <lt>b<gt>") << c.opcode;
    }
}

TEST_F(ChatPackets, DuplicatesIgnoredSendersAndMissingChannelsAreDropped) {
    const gs::Payload hi = gs::CodedChat("hi");
    ASSERT_EQ(Send(90, gs::NamedChat("a", "", 0x0100, 9, 0, hi)), PacketResult::Done);
    EXPECT_EQ(history_.NewestId(), 0);
    // Only the low byte of idHigh counts: 0x0200 and 0x0100 share their key's low part.
    EXPECT_EQ(Send(90, gs::NamedChat("a", "", 0x0100, 9, 0, gs::CodedChat("other"))), PacketResult::Done);
    EXPECT_EQ(history_.NewestId(), 0) << "a duplicate key is dropped whatever its text";
    EXPECT_EQ(Send(90, gs::NamedChat("a", "", 0x0200, 9, 0, hi)), PacketResult::Done);
    EXPECT_EQ(history_.NewestId(), 0) << "the same key with another high byte";
    ignores_.insert("Pest");
    // The id 20 is new and the sender's own name, in small letters, is not on the list, so the
    // display name "Pest" is what stops the line.
    EXPECT_EQ(Send(90, gs::NamedChat("pest", "Pest", 0, 20, 0, hi)), PacketResult::Done);
    EXPECT_EQ(history_.NewestId(), 0) << "the display name is on the ignore list";
    // Again a new id, 21, so the line is not taken for a duplicate and the rank alone makes the
    // difference to the packet before.
    EXPECT_EQ(Send(90, gs::NamedChat("pest", "Pest", 0, 21, 2, hi)), PacketResult::Done);
    EXPECT_EQ(history_.NewestId(), 1) << "rank 2 is never ignored";
    // With the group name gone opcode 41 has no channel to file under, and opcode 22 asks for slot
    // 0, which the fixture does not know.
    group_.clear();
    EXPECT_EQ(Send(41, gs::JoinedChannelChat("a", 0, 22, 0, 0, hi)), PacketResult::Done);
    EXPECT_EQ(Send(22, gs::SlotChannelChat(0, "a", 0, 23, 0, hi)), PacketResult::Done);
    EXPECT_EQ(history_.NewestId(), 1) << "no group, no channel B";
    // A key accepted 100 messages ago is accepted again.
    for (uint32_t i = 0; i < 100; ++i) Send(90, gs::NamedChat("x", "", 1, 100 + i, 0, hi));
    // The hundred accepted lines push the first key out of the remembered ones, so the key that
    // was refused above files a line again. The id is compared with the newest one at this point,
    // because the loop has moved it on.
    const int32_t before = history_.NewestId();
    EXPECT_EQ(Send(90, gs::NamedChat("a", "", 0x0100, 9, 0, hi)), PacketResult::Done);
    EXPECT_EQ(history_.NewestId(), before + 1);
}

TEST_F(ChatPackets, PublicChatIsTrimmedShownOverThePlayerAndFiled) {
    // Unlike a missing channel, an unknown player may still turn up, so the handler asks for the
    // packet to be tried again.
    EXPECT_EQ(Send(8, gs::PlayerPublicChat(5, 0, 0, gs::CodedChat("x"))), PacketResult::Retry)
        << "the player is not known yet";
    // 0x0102 carries two values: the high byte 1 is the colour and the low byte 2 the effect. The
    // spaces at both ends are cut before the text is shown and filed, but the one between the
    // words stays.
    ASSERT_EQ(Send(8, gs::PlayerPublicChat(2, 0x0102, 0, gs::CodedChat("  hello there  "))), PacketResult::Done);
    EXPECT_EQ(overhead_, "hello there");
    EXPECT_EQ(colour_, 1);
    EXPECT_EQ(effect_, 2);
    const ChatMessage* m = Newest();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->type, 2);
    // The sender is filed under the titled name and the display name is the plain one, so mixing
    // them up would show here.
    EXPECT_EQ(m->senderName, "Sir Rambler");
    EXPECT_EQ(m->displayName, "Rambler");
    EXPECT_EQ(m->text, "hello there");
    // The list holds "rambler" in small letters, which matches the account name and not the shown
    // name "Rambler".
    ignores_.insert("rambler");
    EXPECT_EQ(Send(8, gs::PlayerPublicChat(2, 0, 0, gs::CodedChat("again"))), PacketResult::Done);
    EXPECT_EQ(history_.CountOfType(2), 1) << "the account name is on the ignore list";
}

TEST_F(ChatPackets, ADamagedCodedTextDropsItsMessageAlone) {
    gs::Payload cut = gs::NamedChat("a", "", 0, 1, 0, gs::CodedChat("a long enough text"));
    // Takes four bytes off the end of the coded text while its count still promises 18 characters,
    // so the decoder runs out of bits.
    cut.resize(cut.size() - 4);
    // The decoding failure is logged, and sending that to /dev/null keeps the test output quiet.
    // The logger is one shared instance, so the output has to be set back to stderr for the tests
    // that follow.
    Logger::Instance().SetOutput(std::fopen("/dev/null", "w"));
    // The packet still counts as done: its damage is confined to its own payload, and giving up
    // the connection for it would lose the messages behind it.
    EXPECT_EQ(Send(90, cut), PacketResult::Done);
    EXPECT_EQ(history_.NewestId(), -1);
    EXPECT_EQ(Send(90, gs::NamedChat("a", "", 0, 2, 0, gs::CodedChat("fine"))), PacketResult::Done);
    ASSERT_NE(Newest(), nullptr);
    EXPECT_EQ(Newest()->text, "fine") << "the next message is read as ever";
    Logger::Instance().SetOutput(stderr);
}

TEST_F(ChatPackets, CodedChatWaitsForTheTable) {
    // This codec has no table and no source that could bring one. It needs its own handler table,
    // because the fixture's handlers are tied to a codec that is already loaded.
    HuffmanCodec waiting{{}};
    ChatPacketServices s;
    s.codec = [&] { return &waiting; };
    s.history = [this] { return &history_; };
    ServerPacketTable handlers;
    InstallChatPackets(handlers, std::move(s));
    const gs::Payload p = gs::PlainChatText("a", gs::CodedChat("x"));
    ByteBuffer b(p.size());
    std::memcpy(b.Data(), p.data(), p.size());
    EXPECT_EQ((*handlers.Handler(7))(b, static_cast<int32_t>(p.size()), nullptr), PacketResult::Retry);
    // A retried packet is read again from its beginning. Had the name been consumed first, the
    // second attempt would start in the middle.
    EXPECT_EQ(b.Position(), 0u) << "nothing is read before the table is there";
}

TEST_F(ChatPackets, GameMessagesGoToTheConsoleOrTheHistory) {
    // Type 99 goes to the console as kind 1 and leaves the history empty, while type 200 is filed
    // with its number and names. The newest id of -1 shows that the first message was not filed as
    // well.
    ASSERT_EQ(Send(120, gs::GameMessage(99, 0, "", "", "to the console")), PacketResult::Done);
    EXPECT_EQ(console_, "1:to the console");
    EXPECT_EQ(history_.NewestId(), -1);
    ASSERT_EQ(Send(120, gs::GameMessage(200, 77, "ann", "Ann", "Welcome")), PacketResult::Done);
    const ChatMessage* m = Newest();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->type, 200);
    EXPECT_EQ(m->value, 77);
    EXPECT_EQ(m->displayName, "Ann");
    EXPECT_EQ(m->text, "Welcome");
}

TEST_F(ChatPackets, WalkOptionKeepsTheBuiltInLabelOrReadsItsOwn) {
    // The payload's length decides the reading. Two bytes are just the number, here 7, and the
    // label stays "Walk here". An empty payload resets the number to -1.
    ASSERT_EQ(Send(18, {0x00, 0x07}), PacketResult::Done);
    EXPECT_EQ(walk_, "Walk here");
    EXPECT_EQ(walkNumber_, 7);
    ASSERT_EQ(Send(18, {}), PacketResult::Done);
    EXPECT_EQ(walkNumber_, -1);
    gs::Payload own;
    gs::PutStr(own, "Go");
    // The longer form is a text and then the number. 0xFFFF is read as -1, the same as no number
    // at all.
    own.push_back(0xFF);
    own.push_back(0xFF);
    ASSERT_EQ(Send(18, own), PacketResult::Done);
    EXPECT_EQ(walk_, "Go");
    EXPECT_EQ(walkNumber_, -1);
    EXPECT_THROW(Send(18, {0x01}), MalformedPacket) << "one byte has no reading";
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

// Builds a phrase without any definition file. The text is cut at each '<', and the kinds fill
// those gaps in order, so "[<]" with one kind becomes "[", the value and "]".
std::unique_ptr<ChatPhraseDefinition> PhraseOf(const std::string& text, std::vector<int32_t> kinds,
                                               std::vector<std::vector<int32_t>> options = {}) {
    auto phrase = std::make_unique<ChatPhraseDefinition>(nullptr, 1);
    phrase->textParts = ChatPhraseDefinition::CutText(text);
    phrase->dynamicPartKinds = std::move(kinds);
    phrase->partOptions = std::move(options);
    return phrase;
}

// Builds the phrase from raw value bytes. On request it also reports how many bytes were not read,
// which shows whether a kind took the right width.
std::string PhraseText(const ChatPhraseDefinition& phrase, const std::vector<uint8_t>& values,
                       const PhraseValueFormatter* formatter, uint64_t* left = nullptr) {
    ByteBuffer b(values.size());
    if (!values.empty()) std::memcpy(b.Data(), values.data(), values.size());
    std::string out;
    BuildChatPhraseText(out, phrase, b, formatter);
    if (left) *left = b.Length() - b.Position();
    return out;
}

TEST(ChatPhraseText, EachKindReadsTheServersWidth) {
    // The kind decides the width: 0 takes two bytes, so 0x01F4 is 500, 2 takes four signed bytes,
    // so 0xFFFFFFFE is -2, and 4 takes one byte. Kind 3 takes none and shows 0. A wrong width
    // would shift every value behind it in a longer phrase and the packet's next fields too.
    struct Case {
        int32_t kind;
        std::vector<uint8_t> bytes;
        const char* text;
    } cases[] = {
        {0, {0x01, 0xF4}, "[500]"},
        {2, {0xFF, 0xFF, 0xFF, 0xFE}, "[-2]"},
        {3, {}, "[0]"},
        {4, {0xC8}, "[200]"},
        // The kinds the client leaves to the server still take their bytes.
        {6, {0x00, 0x01, 0x00, 0x00}, "[65536]"},
        {8, {0x00, 0x00, 0x01, 0x00}, "[256]"},
        {11, {0x07}, "[7]"},
        {16, {0x80, 0x00, 0x00, 0x00}, "[-2147483648]"},
        // A kind past the table carries nothing.
        {17, {}, "[0]"},
    };
    for (const Case& c : cases) {
        // Starts at 99 so that a remainder that was not filled in cannot pass for 0.
        uint64_t left = 99;
        EXPECT_EQ(PhraseText(*PhraseOf("[<]", {c.kind}), c.bytes, nullptr, &left), c.text) << "kind " << c.kind;
        EXPECT_EQ(left, 0u) << "kind " << c.kind << " left bytes of the packet unread";
    }
}

TEST(ChatPhraseText, TheFormatterGetsTheRowTheArgumentsAndTheValue) {
    std::vector<std::string> calls;
    // Records each call and returns it as the text, so the phrase shows where each result went and
    // the list shows how often and in which order the formatter ran.
    const PhraseValueFormatter formatter = [&](const ValueTypeRow& row, const std::vector<int32_t>& args,
                                               int32_t value) {
        // The row must be an entry of the table itself, since its number is found from the row and
        // a row from elsewhere would give -1.
        EXPECT_NE(ValueTypeNumberOf(row), -1) << "rows are the table's own";
        std::string call = std::to_string(ValueTypeNumberOf(row)) + "/" + std::to_string(value);
        for (int32_t a : args) call += "," + std::to_string(a);
        calls.push_back(call);
        return "<" + call + ">";
    };
    // Kind 6 reads four bytes as 3 and gets the arguments 10 and 11. Kind 1 reads two bytes as 4
    // with no arguments. Kind 17 has no row, no entry in the options and no bytes, so it shows a
    // plain 0.
    const std::unique_ptr<ChatPhraseDefinition> phrase = PhraseOf("<a<b<", {6, 1, 17}, {{10, 11}, {}});
    EXPECT_EQ(PhraseText(*phrase, {0, 0, 0, 3, 0, 4}, &formatter), "<6/3,10,11>a<1/4>b0");
    EXPECT_EQ(calls, (std::vector<std::string>{"6/3,10,11", "1/4"})) << "a kind without a row is not formatted";
    // The pointer is set here but the formatter behind it is empty, so a test for null alone would
    // not be enough to fall back to decimal numbers.
    const PhraseValueFormatter empty;
    EXPECT_EQ(PhraseText(*phrase, {0, 0, 0, 3, 0, 4}, &empty), "3a4b0") << "an empty formatter: decimal";
}

TEST(ChatFreeChatGate, TheRecordsFlagsAndTheLoginSwitch) {
    // With a local player a line is filed when the login switch is off and the player is either
    // not blocked or explicitly allowed. The fifth row shows that the switch wins even over
    // allowed. Without a player, blocked is not looked at: the sixth row is blocked and still
    // filed.
    struct Case {
        bool present, blocked, allowed, loginSwitch;
        bool filed;
    } cases[] = {
        {true, false, false, false, true},  {true, true, false, false, false}, {true, true, true, false, true},
        {true, false, false, true, false},  {true, true, true, true, false},
        // Without the local player record only the switch drops.
        {false, true, false, false, true},  {false, false, false, true, false},
    };
    for (const Case& c : cases) {
        // Each row has its own history and handlers. The payload and its message id are the same
        // in every row, so sharing them would drop later lines as duplicates.
        ChatHistory history;
        ServerPacketTable handlers;
        ChatPacketServices s;
        HuffmanCodec codec{{}};
        const std::vector<uint8_t> table = gs::DefaultChatCodeLengths();
        codec.LoadTable(table.data(), table.size());
        s.codec = [&] { return &codec; };
        s.history = [&] { return &history; };
        s.freeChat = [&] {
            FreeChatFlags f;
            f.playerPresent = c.present;
            f.blocked = c.blocked;
            f.allowed = c.allowed;
            f.loginSwitch = c.loginSwitch;
            return f;
        };
        InstallChatPackets(handlers, std::move(s));
        // An ordinary sender's named line, whose rank passes through the gate.
        const gs::Payload payload = gs::NamedChat("ann", "", 7, 1, 0, gs::CodedChat("Hello"));
        ByteBuffer b(payload.size());
        std::memcpy(b.Data(), payload.data(), payload.size());
        // A line stopped at the gate also answers Done, so the result cannot tell the two outcomes
        // apart and the history has to be asked.
        ASSERT_EQ((*handlers.Handler(kNamedChatOpcode))(b, static_cast<int32_t>(payload.size()), nullptr),
                  PacketResult::Done);
        EXPECT_EQ(history.NewestId() >= 0, c.filed) << "present " << c.present << " blocked " << c.blocked
                                                    << " allowed " << c.allowed << " switch " << c.loginSwitch;
    }
}

}  // namespace
}  // namespace kel
