// The chat, chat phrase, account request and client text commands, on
// tables of cases run by assembled scripts; their packets are caught by a
// recording sink in place of the game connection, the chat codec is a fake
// that writes a length and the raw bytes.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <deque>

#include "command_fixture.h"
#include "core/crypto/xtea.h"
#include "script/instructions/client_text_instructions.h"

namespace kel::script_test {
namespace {

// The ints are pushed in list order, so the last one ends on top of the stack, where a command
// pops it first.
std::string Ints(std::initializer_list<int32_t> ints) {
    std::string out;
    for (int32_t v : ints) out += "    PushConstant int " + std::to_string(v) + "\n";
    return out;
}
// Each text goes between the quotes as it is, with no escaping, so a case's text must not hold a
// double quote.
std::string Texts(std::initializer_list<std::string> texts) {
    std::string out;
    for (const std::string& t : texts) out += "    PushConstant string \"" + t + "\"\n";
    return out;
}
// The closing newline lets the pieces of a script be joined with plus signs into one body.
std::string Op(int opcode) { return "    op" + std::to_string(opcode) + "\n"; }

using Payload = std::vector<uint8_t>;

// Equality compares the opcode and the whole payload, so a test can check a list of packets, their
// order and their number in one comparison.
struct SentPacket {
    uint16_t opcode;
    Payload payload;
    bool operator==(const SentPacket&) const = default;
};

// Both ways of sending end in one list, so the order of packets holds across the two links.
class RecordingSink final : public ScriptPacketSink {
public:
    bool Send(uint16_t opcode, const uint8_t* payload, size_t length) override {
        if (!connected) return false;
        // The bytes are copied, since the payload pointer need not stay valid after the call.
        sent.push_back({opcode, Payload(payload, payload + length)});
        return true;
    }
    bool SendOnGameLink(uint16_t opcode, const uint8_t* payload, size_t length) override {
        // This needs both flags, as it goes on through Send. With gameLinkUp false and connected
        // true it refuses while plain Send still records.
        return gameLinkUp && Send(opcode, payload, length);
    }
    // Some link is up; the game link is the first of the two.
    bool connected = true;
    bool gameLinkUp = true;
    std::vector<SentPacket> sent;
};

// Messages are kept newest first, which NthOfType relies on when it counts from the front.
class ListHistory final : public ScriptChatHistory {
public:
    void AddMessage(const ScriptChatMessage& message) override {
        messages.push_front(message);
        // The id is given here and replaces whatever the caller's message carried: the first
        // message gets 100, the second 101.
        messages.front().id = nextId++;
    }
    // The pointer leads into the deque. Adding at the front does not move a deque's elements, so
    // it stays good when later messages come in.
    const ScriptChatMessage* FindById(int32_t id) const override {
        for (const auto& m : messages)
            if (m.id == id) return &m;
        return nullptr;
    }
    const ScriptChatMessage* NthOfType(int32_t type, int32_t n) const override {
        // The type is tested first, so n counts down on messages of that type alone. With two such
        // messages, n = 0 gives the newest, n = 1 the older, and n = 2 falls through to null, as
        // does a negative n.
        for (const auto& m : messages)
            if (m.type == type && n-- == 0) return &m;
        return nullptr;
    }
    std::deque<ScriptChatMessage> messages;
    int32_t nextId = 100;
};

// The world's answers to the commands come from public fields which a test sets before a run, and
// the commands' effects land in fields it reads afterwards.
class ChatWorld final : public CommandWorld {
public:
    ScriptPacketSink* Packets() override { return &sink; }
    bool EncodeChatText(std::string_view text, std::vector<uint8_t>& out) override {
        // Returning before out is touched leaves no half-written text behind when the codec is not
        // ready.
        if (!codecReady) return false;
        // The length is a single byte and wraps above 255, so texts meant for a comparison have to
        // stay shorter than that.
        out.push_back(static_cast<uint8_t>(text.size()));
        out.insert(out.end(), text.begin(), text.end());
        return true;
    }
    ScriptChatHistory* ChatHistory() override { return &history; }
    // Channel 0 is the one channel here. Any other number, or hasFirst being false, gives null.
    ScriptChannel* Channel(int32_t which) override { return which == 0 && hasFirst ? &first : nullptr; }
    ScriptChannel* CurrentChannel(ScriptState&) override { return hasFirst ? &first : nullptr; }
    void ConsoleLine(int32_t kind, std::string_view text) override {
        // Kind and text are joined into one string, so a line of kind 1 reads "1:to console".
        console.push_back(std::to_string(kind) + ":" + std::string(text));
    }
    void SetConsoleInput(std::string_view text) override { input = std::string(text); }
    ScriptLocalPlayer LocalPlayer() override { return player; }
    int32_t LoginStep() const override { return loginStep; }
    void SetClientState(int32_t state) override { clientState = state; }

    RecordingSink sink;
    bool codecReady = true;
    ListHistory history;
    bool hasFirst = false;
    ListedChannel first;
    std::vector<std::string> console;
    std::string input;
    ScriptLocalPlayer player;
    int32_t loginStep = 0;
};

// The bench with the chat world in place of the plain one.
struct ChatBench {
    ScriptOutcome Run(const std::string& body) { return bench.Run(body); }
    CommandBench bench;
    ChatWorld world;  // made after the bench's world, so it is the host
};

// Builds the bytes that ChatWorld::EncodeChatText writes, so the two must change together: "hi"
// becomes 2, 'h', 'i'.
Payload Coded(const std::string& text) {
    Payload p;
    p.reserve(text.size() + 1);
    p.push_back(static_cast<uint8_t>(text.size()));
    for (char c : text) p.push_back(static_cast<uint8_t>(c));
    return p;
}
// The first part is taken by value and extended, which lets a braced list of bytes be passed
// straight in.
Payload Join(Payload a, const Payload& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct ChatCommands : ::testing::Test {
    ChatBench b;
    // This is the sink's live list and not a copy: clearing it through the reference keeps an
    // earlier run's packets out of the next check.
    std::vector<SentPacket>& Sent() { return b.world.sink.sent; }
};

TEST_F(ChatCommands, PublicChatPrefixesGiveColourAndEffect) {
    struct Case {
        const char* text;
        int32_t language;
        uint8_t colour, effect;
        const char* message;
    };
    // At most one colour and one effect are taken, in either order, and a second colour stays in
    // the message. An unknown word such as "note" is left alone, while "yellow" is cut off
    // although its colour is 0. Capitals do not matter. The words depend on the language: "rojo"
    // counts in language 6 but not in 5, and English words are not taken in language 4.
    const Case cases[] = {
        {"red:wave:hello", 0, 1, 1, "hello"},
        {"wave:red:hello", 0, 1, 1, "hello"},
        {"red:green:hi", 0, 1, 0, "green:hi"},
        {"Glow3:Slide:Hi", 0, 11, 5, "Hi"},
        {"note: this", 0, 0, 0, "note: this"},
        {"yellow:hello", 0, 0, 0, "hello"},
        {"rot:welle:hallo", 1, 1, 1, "hallo"},
        {"red:wave:hallo", 4, 0, 0, "red:wave:hallo"},
        {"rojo:hola", 5, 0, 0, "rojo:hola"},
        {"rojo:hola", 6, 1, 0, "hola"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Sent().clear();
        b.world.language = static_cast<uint32_t>(c.language);
        ASSERT_TRUE(b.Run(Texts({c.text}) + Op(1380)).returned);
        ASSERT_EQ(Sent().size(), 1u);
        // Colour and effect come before the coded text: "red:wave:hello" goes out as 1, 1, 5 and
        // the five letters.
        EXPECT_EQ(Sent()[0], (SentPacket{95, Join({c.colour, c.effect}, Coded(c.message))}));
    }
}

TEST_F(ChatCommands, ChatWaitsForTheCodecAndPrivateChatNamesTheReceiver) {
    // With the codec not ready EncodeChatText returns false, and the command has to wait instead
    // of failing or sending an empty message.
    b.world.codecReady = false;
    ScriptOutcome out = b.Run(Texts({"bob", "hi"}) + Op(415));
    EXPECT_TRUE(out.suspended);
    b.world.codecReady = true;
    // The tick goes on with the suspended run, so the command must still find the two texts that
    // were pushed before the wait.
    out = b.bench.Tick();
    EXPECT_TRUE(out.returned);
    EXPECT_TRUE(out.values.empty()) << "both texts were popped once";
    ASSERT_EQ(Sent().size(), 1u);
    // The receiver's name ends in a zero byte, and the coded message follows: 'b', 'o', 'b', 0,
    // then 2, 'h', 'i'.
    EXPECT_EQ(Sent()[0], (SentPacket{7, Join({'b', 'o', 'b', 0}, Coded("hi"))}));
}

// Packet 108 carries the low byte of the negated value, for any int.
TEST_F(ChatCommands, Packet108NegatesAtTheEndsOfTheIntRange) {
    b.world.clientState = 20;
    struct Case {
        int32_t value;
        uint8_t byte;
    };
    // The negation has to wrap in 32 bits. INT32_MIN is 0x80000000 and its own negative, so its
    // low byte is 0x00; INT32_MIN + 1 becomes 0x7FFFFFFF and gives 0xFF; INT32_MAX becomes
    // 0x80000001 and gives 0x01. Negating INT32_MIN as a signed int would overflow.
    const Case cases[] = {{INT32_MIN, 0x00}, {INT32_MIN + 1, 0xFF}, {-2, 0x02}, {INT32_MAX, 0x01}};
    for (const Case& c : cases) {
        Sent().clear();
        EXPECT_TRUE(b.Run(Texts({"ab", "c"}) + Ints({c.value}) + Op(659)).returned) << c.value;
        ASSERT_EQ(Sent().size(), 1u) << c.value;
        EXPECT_EQ(Sent()[0], (SentPacket{108, {0, 'a', 'b', 0, c.byte, 0, 'c', 0}})) << c.value;
    }
}

TEST_F(ChatCommands, RequestsCarryTheirFields) {
    const std::string hundred(100, 'x');
    const std::string long501(501, 'y');
    b.world.clientState = 20;
    struct Case {
        const char* what;
        std::string body;
        std::vector<SentPacket> sent;
    };
    // Ints are cut to their low byte: 300 - 256 = 44. The friend flags 1, 0, 1 pack into bits 0
    // and 2, which makes 5. A text that is too long in packet 108 still lets the script return
    // normally, with its arguments popped and nothing sent.
    const std::vector<Case> cases = {
        {"chat modes", Ints({1, 2, 3}) + Op(178), {{88, {1, 2, 3}}}},
        {"one byte", Ints({300}) + Op(929), {{44, {44}}}},
        {"packet 11 cuts its text to 80 bytes", Texts({"ann", hundred}) + Ints({3, 1}) + Op(1120),
         {{11, Join(Join({'a', 'n', 'n', 0, 2, 1}, Payload(80, 'x')), {0})}}},
        {"packet 108", Texts({"ab", "c"}) + Ints({2}) + Op(659), {{108, {0, 'a', 'b', 0, 0xFE, 0, 'c', 0}}}},
        {"packet 108 with 501 code points sends nothing", Texts({long501, "c"}) + Ints({2}) + Op(659), {}},
        {"friend flags", Texts({"zed"}) + Ints({1, 0, 1}) + Op(1310), {{64, {'z', 'e', 'd', 0, 5}}}},
        {"two names, the second first", Texts({"one", "two"}) + Op(379), {{34, {'t', 'w', 'o', 0, 'o', 'n', 'e', 0}}}},
        {"one name", Texts({"kim"}) + Op(622), {{60, {'k', 'i', 'm', 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sent().clear();
        const ScriptOutcome out = b.Run(c.body);
        EXPECT_TRUE(out.returned);
        // Left-over arguments would shift what the next command in a real script pops, so this
        // holds for the case that sends nothing too.
        EXPECT_TRUE(out.ints.empty() && out.values.empty()) << "every argument is popped";
        EXPECT_EQ(Sent(), c.sent);
    }
    // These values were left by the "chat modes" case: of 1, 2, 3 the first and third go to the
    // history's modes and the second to friendChatMode.
    EXPECT_EQ(b.world.history.modes[0], 1);
    EXPECT_EQ(b.world.history.modes[1], 3);
    EXPECT_EQ(b.world.friendChatMode, 2);

    Sent().clear();
    b.world.clientState = 10;
    EXPECT_TRUE(b.Run(Texts({"kim"}) + Op(622)).returned);
    EXPECT_TRUE(Sent().empty()) << "friend requests only in states 20 and 23";

    // The friend requests take the game link itself: with only the other
    // link up they send nothing, while the other requests still go.
    b.world.clientState = 23;
    b.world.sink.gameLinkUp = false;
    for (const std::string& body :
         {Texts({"zed"}) + Ints({1, 0, 1}) + Op(1310), Texts({"one", "two"}) + Op(379), Texts({"kim"}) + Op(622)}) {
        const ScriptOutcome out = b.Run(body);
        // A refused send must not change the stack: the arguments are popped and the script
        // returns as if the packet had gone out.
        EXPECT_TRUE(out.returned && out.ints.empty() && out.values.empty()) << body;
    }
    EXPECT_TRUE(Sent().empty());
    // This request goes through plain Send, which looks at connected alone.
    EXPECT_TRUE(b.Run(Ints({300}) + Op(929)).returned);
    EXPECT_EQ(Sent(), (std::vector<SentPacket>{{44, {44}}}));
    b.world.sink.gameLinkUp = true;
    b.world.sink.connected = false;
    EXPECT_TRUE(b.Run(Ints({1, 2, 3}) + Op(178)).returned) << "no link: nothing sent, no failure";
}

TEST_F(ChatCommands, ChannelMembersAreReadFromTheCurrentList) {
    // hasFirst is still false, so CurrentChannel returns null.
    EXPECT_TRUE(b.Run(Ints({0}) + Op(584)).failed) << "no current list";
    b.world.hasFirst = true;
    // Each member is a code, a number and a name, in the order of joining. The commands below take
    // an index into this list, except 310, which takes a place in name order.
    b.world.first.members = {{-1, 300, "Zoe"}, {4, 7, "adam"}, {-1, 9, "Bob"}};
    struct Case {
        const char* what;
        std::string body;
        std::vector<int32_t> ints;
        std::vector<std::string> values;
        bool fails = false;
    };
    // The name order ignores case: adam, Bob, Zoe, which are the members 1, 2 and 0. So place 0
    // gives 1 and place 2 gives 0; comparing raw bytes would put adam last, as capitals sort
    // before small letters.
    const std::vector<Case> cases = {
        {"number", Ints({0}) + Op(584), {300}, {}},
        {"code", Ints({1}) + Op(483), {4}, {}},
        {"name", Ints({2}) + Op(798), {}, {"Bob"}},
        {"index out of range", Ints({3}) + Op(584), {}, {}, true},
        {"first in name order", Ints({0}) + Op(310), {1}, {}},
        {"last in name order", Ints({2}) + Op(310), {0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScriptOutcome out = b.Run(c.body);
        EXPECT_EQ(out.failed, c.fails);
        // After a failure the stacks are not compared; the outcome alone counts.
        if (c.fails) continue;
        EXPECT_EQ(out.ints, c.ints);
        EXPECT_EQ(out.values, c.values);
    }
    // Aaron joins at index 3 but sorts before adam, so place 0 must now give 3. An order kept from
    // the earlier runs would still answer 1.
    b.world.first.members.push_back({-1, 1, "Aaron"});
    EXPECT_EQ(b.Run(Ints({0}) + Op(310)).ints, std::vector<int32_t>{3}) << "the view follows a join";

    Sent().clear();
    // Four commands leave three packets, because 267 on member 1, whose code is 4, sends nothing.
    // The index travels as two bytes, high byte first: member 2 is 0, 2.
    b.Run(Ints({2, 1}) + Op(192) + Ints({0}) + Op(267) + Ints({1}) + Op(267) + Ints({2}) + Op(55));
    EXPECT_EQ(Sent(), (std::vector<SentPacket>{{52, {0, 2, 1, 'B', 'o', 'b', 0}},
                                               {8, {0, 0, 'Z', 'o', 'e', 0}},
                                               {94, {1, 0, 2, 'B', 'o', 'b', 0}}}))
        << "member 1's code is not -1";
}

// The command library fills a pending phrase's values; this stand-in sets
// value `index` (pushed first) to `value`, and fails without a phrase.
ScriptStatus* FillPhraseValue(ScriptClient&, ScriptState& state) {
    int32_t index = 0, value = 0;
    // The value was pushed last, so it is popped first.
    if (!state.intStack.Pop(value) || !state.intStack.Pop(index)) return ScriptErrorStatus();
    // The phrase is checked before its values are touched. A negative index turns into a huge
    // size_t and fails the same bound check as one past the end.
    if (!state.pendingPhrase || static_cast<size_t>(index) >= state.pendingPhrase->values.size())
        return ScriptErrorStatus();
    state.pendingPhrase->values[static_cast<size_t>(index)] = value;
    return ScriptStatus::Next;
}

// Waits one tick the first time it runs, then goes on.
bool waitedOnce = false;
// The flag flips on each call: the first call sets it and suspends, and when the tick runs the
// instruction again it is cleared and the script goes on. After such a pair it is ready for
// another wait.
ScriptStatus* WaitOnce(ScriptClient&, ScriptState&) {
    waitedOnce = !waitedOnce;
    return waitedOnce ? ScriptStatus::Suspend : ScriptStatus::Next;
}

struct PhraseCommands : ChatCommands {
    static constexpr int kFill = 303;
    static constexpr int kWaitOnce = 906;

    void SetUp() override {
        // The flag is global, so a test that stopped between the two calls would otherwise leave
        // it set for the next one.
        waitedOnce = false;
        // Parts of kinds 0 (one option, 5), 6 and 2; then a kind 3 part.
        b.world.Put(27, 1, Record(R"({"type": "chatphrase", "text": "a<b<c<d<e", "linkedIds": [8, 65535],
            "dynamicParts": [[0, 5], [6, 1, 2], [2], [3]]})"));
    }
    // Starts phrase 1 and gives its four parts -1, 77, 0x01020304 and 9.
    static std::string StartAndFill() {
        // Opcode 456 must come first, since a fill without a pending phrase fails. Within each
        // fill the part's index is pushed before its value. Parts 1 and 3 get values as well, so
        // that a test can see that sending leaves them out.
        return Ints({1}) + Op(456) + Ints({0, -1}) + Op(kFill) + Ints({1, 77}) + Op(kFill) +
               Ints({2, 0x01020304}) + Op(kFill) + Ints({3, 9}) + Op(kFill);
    }

    ScopedScriptHandler fill{kFill, &FillPhraseValue};
    ScopedScriptHandler waitOnce{kWaitOnce, &WaitOnce};
};

TEST_F(PhraseCommands, PartsAreReadFromTheDefinition) {
    struct Case {
        const char* what;
        std::string body;
        std::vector<int32_t> ints;
        bool fails = false;
    };
    // These commands take the phrase's id and read its record, so no phrase has to be started. An
    // option past the end reads -1, but a part or linked id past its list fails, and so does
    // asking for an option of a part that is not of kind 0.
    const std::vector<Case> cases = {
        {"kind of part 1", Ints({1, 1}) + Op(771), {6}},
        {"an empty kind reads -1", Ints({1, 3}) + Op(771), {-1}},
        {"part past the parts", Ints({1, 4}) + Op(771), {}, true},
        {"option of a kind-0 part", Ints({1, 0, 0}) + Op(734), {5}},
        {"option past the part's options", Ints({1, 0, 1}) + Op(734), {-1}},
        {"option of a part of another kind", Ints({1, 1, 0}) + Op(734), {}, true},
        {"linked id", Ints({1, 0}) + Op(285), {8}},
        {"linked id past the list", Ints({1, 2}) + Op(285), {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScriptOutcome out = b.Run(c.body);
        EXPECT_EQ(out.failed, c.fails);
        if (!c.fails) {
            EXPECT_EQ(out.ints, c.ints);
        }
    }
    // Record 2 is announced but not put in place, so the read has to wait for it rather than fail.
    b.world.Announce(27, 2);
    const ScriptOutcome waiting = b.Run(Ints({2, 0}) + Op(771));
    EXPECT_TRUE(waiting.suspended) << "a phrase not loaded";
}

TEST_F(PhraseCommands, SendingWritesEachPartByItsClientWidth) {
    EXPECT_TRUE(b.Run(Ints({3}) + Op(139)).failed) << "no pending phrase";
    // The parts have the indexes 0 to 3, so filling index 4 is the first that must fail.
    EXPECT_TRUE(b.Run(Ints({1}) + Op(456) + Ints({4, 1}) + Op(kFill)).failed) << "four parts, four values";
    Sent().clear();
    // Kind 0 writes 2 bytes (-1 as FF FF), kind 6 nothing, kind 2 four, kind 3
    // nothing; sending keeps the phrase, so it goes out twice.
    ASSERT_TRUE(b.Run(StartAndFill() + Ints({3}) + Op(139) + Texts({"al"}) + Op(298)).returned);
    // After the 3 or the name come the phrase's id in two bytes, 0, 1, and then the parts: -1 as
    // FF FF and 0x01020304 high byte first. The values 77 and 9 appear nowhere, as kinds 6 and 3
    // write nothing.
    EXPECT_EQ(Sent(), (std::vector<SentPacket>{{17, {3, 0, 1, 0xFF, 0xFF, 1, 2, 3, 4}},
                                               {115, {'a', 'l', 0, 0, 1, 0xFF, 0xFF, 1, 2, 3, 4}}}));
    Sent().clear();
    // The name's 247 bytes, its ending zero, 2 bytes of id and 2 + 4 bytes of parts make 256. One
    // letter less makes 255, which still goes out.
    EXPECT_TRUE(b.Run(StartAndFill() + Texts({std::string(247, 'n')}) + Op(298)).failed) << "a payload of 256 bytes";
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(b.Run(StartAndFill() + Texts({std::string(246, 'n')}) + Op(298)).returned);
    EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(PhraseCommands, APendingPhraseLastsAsLongAsItsRun) {
    // A new start replaces the phrase with one of zeros.
    Sent().clear();
    ASSERT_TRUE(b.Run(StartAndFill() + Ints({1}) + Op(456) + Ints({5}) + Op(139)).returned);
    // After the 5 and the id 0, 1 come six zeros, 2 bytes for part 0 and 4 for part 2: nothing of
    // the first phrase's values is left.
    EXPECT_EQ(Sent(), (std::vector<SentPacket>{{17, {5, 0, 1, 0, 0, 0, 0, 0, 0}}}));

    // A run that waits keeps its phrase while it waits.
    Sent().clear();
    // The wait stands between filling and sending, so the packet can be right only if the values
    // last from one tick to the next.
    const ScriptOutcome waiting = b.Run(StartAndFill() + Op(kWaitOnce) + Ints({6}) + Op(139));
    ASSERT_TRUE(waiting.suspended);
    EXPECT_TRUE(Sent().empty());
    ASSERT_TRUE(b.bench.Tick().returned);
    EXPECT_EQ(Sent(), (std::vector<SentPacket>{{17, {6, 0, 1, 0xFF, 0xFF, 1, 2, 3, 4}}}));

    // Once the run has ended, the same state's next run has no phrase to send.
    Sent().clear();
    // The runs before this one filled a phrase on the same bench, so a phrase that outlived its
    // run would be sent here.
    EXPECT_TRUE(b.Run(Ints({3}) + Op(139)).failed);
    EXPECT_TRUE(b.Run(Texts({"al"}) + Op(298)).failed);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(ChatCommands, AccountRequestsAreEncipheredUnderTheSessionKey) {
    ScriptAccountSession& account = b.world.account;
    account.sessionKey = {1, 2, 3, 4};
    account.state = 30;
    // A value that no request has written, so that the check below shows the refused request left
    // the reply alone.
    account.replyC = 7;
    b.world.clientState = 20;
    EXPECT_TRUE(b.Run(Texts({"mail"}) + Op(238)).returned);
    EXPECT_TRUE(Sent().empty()) << "outside the account screens";
    EXPECT_EQ(account.replyC, 7);

    // The same kind of request is accepted in state 23, where the one before it in state 20 was
    // dropped.
    b.world.clientState = 23;
    ASSERT_TRUE(b.Run(Texts({"abcde"}) + Op(261)).returned);
    ASSERT_EQ(Sent().size(), 1u);
    // The text and its zero take 6 bytes, and 7 more zeros make 13. The cipher works on whole
    // blocks of 8 bytes, so the first 8 are enciphered and the other 5 stay plain. Those 7 extra
    // bytes ensure that the text itself always lies within the whole blocks.
    Payload expected = {'a', 'b', 'c', 'd', 'e', 0, 0, 0, 0, 0, 0, 0, 0};
    XteaEncrypt(expected.data(), 8, account.sessionKey.data());
    EXPECT_EQ(Sent()[0], (SentPacket{28, expected})) << "one enciphered block, five plain bytes";
    EXPECT_EQ(account.replyB, -3);

    ASSERT_TRUE(b.Run(Texts({"a", "b", "c"}) + Ints({12, 1}) + Op(1077)).returned);
    EXPECT_EQ(account.underAgeFlag, 1);
    EXPECT_EQ(account.replyA, -3);
    // Cleared by hand, so that the 1 left by the run with 12 cannot pass for the result of the run
    // with 13, which must not set the flag.
    account.underAgeFlag = 0;
    ASSERT_TRUE(b.Run(Texts({"a", "b", "c"}) + Ints({13, 1}) + Op(1077)).returned);
    EXPECT_EQ(account.underAgeFlag, 0);

    account.replyMessage = "old";
    const ScriptOutcome out = b.Run(Op(708) + Op(842));
    EXPECT_EQ(out.ints, std::vector<int32_t>{-3});
    EXPECT_EQ(out.values, std::vector<std::string>{""});
}

TEST_F(ChatCommands, ClientTextsAndTheChatHistory) {
    struct Case {
        int64_t value;
        const char* text;
    };
    // The digits run 0 to 9 and then A to Z, so 35 is "Z" and 36 carries to "10". INT64_MIN has no
    // positive counterpart in 64 signed bits, so its digits cannot come from simply negating it.
    for (const Case& c : {Case{35, "Z"}, Case{36, "10"}, Case{-36, "-10"}, Case{-1, ""}, Case{0, "0"},
                          Case{INT64_MIN, "-1Y2P0IJ32E8E8"}})
        EXPECT_EQ(Base36Text(c.value), c.text) << c.value;

    // Held to the end of the test, because a message's time is shown as a clock time and would
    // otherwise depend on the machine's time zone.
    const UtcZone utc;
    // The first int after the text is the type: 99 goes to the console and 98 into its input line,
    // and neither enters the history. The two texts of type 0 do, with the ids 100 and 101.
    ASSERT_TRUE(b.Run(Texts({"to console"}) + Ints({99, 0}) + Op(630) + Texts({"input"}) + Ints({98, 0}) + Op(630) +
                      Texts({"first"}) + Ints({0, 5}) + Op(630) + Texts({"second"}) + Ints({0, 6}) + Op(630))
                    .returned);
    EXPECT_EQ(b.world.console, std::vector<std::string>{"1:to console"});
    EXPECT_EQ(b.world.input, "input");
    ASSERT_EQ(b.world.history.messages.size(), 2u);
    // The front message is "second", the newest. 3661 seconds are one hour, one minute and one
    // second, hence "01:01:01".
    b.world.history.messages.front().addedAt = 3600 + 61;
    ScriptOutcome out = b.Run(Ints({0, 0}) + Op(1357));
    EXPECT_EQ(out.ints, (std::vector<int32_t>{101, 6, -1, -1}));
    EXPECT_EQ(out.values, (std::vector<std::string>{"01:01:01", "", "", "", "", "second"}));
    // NthOfType finds no third message of type 0 and gives null, which the command answers with id
    // -1 instead of failing.
    out = b.Run(Ints({0, 2}) + Op(1357));
    EXPECT_EQ(out.ints, (std::vector<int32_t>{-1, 0, 0, -1})) << "n equal to the count";
    // A look-up by id answers with the message's type, 0, where the look-up by type answers with
    // its id.
    out = b.Run(Ints({100}) + Op(1339));
    EXPECT_EQ(out.ints, (std::vector<int32_t>{0, 5, -1, -1}));

    // The address holds its first number in the lowest byte: 0x0100007F is 7F, 00, 00, 01 from the
    // low end, so 127.0.0.1.
    b.world.player = {true, "Zed", "Sir Zed", 0x0100007F};
    b.world.launcherParams[21] = "p21";
    out = b.Run(Op(742) + Op(57) + Op(77) + Op(385));
    EXPECT_EQ(out.values, (std::vector<std::string>{"Sir Zed", "Zed", "127.0.0.1", "p21"}));
    b.world.player = {};
    out = b.Run(Op(742) + Op(10));
    EXPECT_EQ(out.values, (std::vector<std::string>{"", ""}));
}

TEST_F(ChatCommands, TheAccountScreensOpenOnlyFromAQuietLoginScreen) {
    struct Case {
        int32_t state, loginStep, session, after;
    };
    // The state moves to 23 when it is 10, the login step is 0 and the session's state is 30 or 0.
    // The last three cases break one condition each: a session in state 5, a login step of 10, and
    // a client already in state 20.
    for (const Case& c : {Case{10, 0, 30, 23}, Case{10, 0, 0, 23}, Case{10, 0, 5, 10}, Case{10, 10, 30, 10},
                          Case{20, 0, 30, 20}}) {
        b.world.clientState = c.state;
        b.world.loginStep = c.loginStep;
        b.world.account.state = c.session;
        // A refusal is not a failure: the script returns normally and the client state simply
        // stays as it was.
        ASSERT_TRUE(b.Run(Op(1364)).returned);
        EXPECT_EQ(b.world.clientState, c.after) << c.state << " " << c.loginStep << " " << c.session;
    }
}

}  // namespace
}  // namespace kel::script_test
