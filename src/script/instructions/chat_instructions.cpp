// Chat from scripts: public and private messages (coded by the chat text
// codec, so they wait while its table loads), the chat modes, chat lines, the
// friend and channel requests, and reads of the current channel's members.
// Requests go through the host's packet sink, which sends nothing while no
// game link is connected.
#include "script/instructions/chat_instructions.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/text/canonical_name.h"
#include "script/instructions/definition_command_support.h"
#include "script/instructions/packet_payload.h"

namespace kel {
namespace {

using namespace instructions;

// Row count of both keyword tables and the upper bound for the language index in ParsePublicChat,
// so a new language needs a row in each table as well as a higher count here.
constexpr int32_t kLanguageCount = 7;

// Colour keywords (code = position) and effect keywords (code = position + 1)
// by language: en, de, fr, pt, nl, es, es-mx; nl and es have none.
const std::array<std::array<const char*, 12>, kLanguageCount> kColours = {{
    {"yellow:", "red:", "green:", "cyan:", "purple:", "white:", "flash1:", "flash2:", "flash3:", "glow1:",
     "glow2:", "glow3:"},
    {"gelb:", "rot:", "gr\xC3\xBCn:", "blaugr\xC3\xBCn:", "lila:", "weiss:", "blinken1:", "blinken2:",
     "blinken3:", "leuchten1:", "leuchten2:", "leuchten3:"},
    {"jaune:", "rouge:", "vert:", "cyan:", "violet:", "blanc:", "clignotant1:", "clignotant2:",
     "clignotant3:", "brillant1:", "brillant2:", "brillant3:"},
    {"amarelo:", "vermelho:", "verde:", "ciano:", "roxo:", "branco:", "flash1:", "flash2:", "flash3:",
     "brilho1:", "brilho2:", "brilho3:"},
    {"", "", "", "", "", "", "", "", "", "", "", ""},
    {"", "", "", "", "", "", "", "", "", "", "", ""},
    {"amarillo:", "rojo:", "verde:", "cian:", "violeta:", "blanco:", "parpadeante1:", "parpadeante2:",
     "parpadeante3:", "brillante1:", "brillante2:", "brillante3:"},
}};
// An effect's code is one above its position, which leaves 0 to mean no effect. The empty strings
// fill the rows of languages without keywords, and the matching loops skip them.
const std::array<std::array<const char*, 5>, kLanguageCount> kEffects = {{
    {"wave:", "wave2:", "shake:", "scroll:", "slide:"},
    {"welle:", "welle2:", "sch\xC3\xBCtteln:", "scrollen:", "gleiten:"},
    {"ondulation:", "ondulation2:", "tremblement:", "d\xC3\xA9roulement:", "glissement:"},
    {"onda:", "onda2:", "tremor:", "rolagem:", "deslizamento:"},
    {"", "", "", "", ""},
    {"", "", "", "", ""},
    {"onda:", "onda2:", "temblor:", "desplazar:", "deslizar:"},
}};

// What ParsePublicChat found in front of a chat line. The message is a view into the parsed text
// and owns nothing, so it is valid only as long as that text is. A line without keywords gives
// colour 0, effect 0 and the whole text.
struct PublicChat {
    int32_t colour = 0;
    int32_t effect = 0;
    std::string_view message;
};

// Strips leading keywords one colon at a time, at most one effect and one non-zero colour, in
// either order. In language 0, "red:wave:hi" first matches "red:" (colour 1), then "wave:" (effect
// 1), and leaves "hi". The first segment that is no keyword ends the scan, so "red:note: x" keeps
// "note: x" as its message.
PublicChat ParsePublicChat(std::string_view text, int32_t language) {
    PublicChat out;
    out.message = text;
    // A language outside 0..6 reads the first row instead of indexing past the tables.
    if (language < 0 || language >= kLanguageCount) language = 0;
    size_t start = 0;
    bool colourTaken = false, effectTaken = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ':') continue;
        // The segment runs from the end of the last accepted keyword up to and including this
        // colon, because the table entries carry their colon too.
        const std::string segment = AsciiLowered(text.substr(start, i - start + 1));
        int32_t colour = -1, effect = -1;
        for (size_t c = 0; c < kColours[language].size(); ++c)
            if (*kColours[language][c] && segment == kColours[language][c]) {
                colour = static_cast<int32_t>(c);
                break;
            }
        if (colour >= 0) {
            // A second colour ends the scan and stays in the message: "red:green:hi" gives colour
            // 1 and "green:hi". Colour code 0 equals the initial value, so it does not count as
            // taken: "yellow:red:hi" drops both keywords and gives colour 1.
            if (out.colour != 0) break;
            out.colour = colour;
            colourTaken = colour != 0;
        } else {
            for (size_t e = 0; e < kEffects[language].size(); ++e)
                if (*kEffects[language][e] && segment == kEffects[language][e]) {
                    effect = static_cast<int32_t>(e) + 1;
                    break;
                }
            // Neither colour nor effect: this is already message text, and later colons must not
            // be searched for keywords.
            if (effect < 0) break;
            if (effectTaken) break;
            out.effect = effect;
            effectTaken = true;
        }
        // Reached only for an accepted keyword, so the message start never moves past text that
        // has to be sent.
        out.message = text.substr(i + 1);
        start = i + 1;
        if (colourTaken && effectTaken) break;
    }
    return out;
}

// Codes an empty text into a throwaway buffer just to learn whether the codec can work yet. The
// senders ask this before they touch their arguments.
bool ChatCodecReady() {
    std::vector<uint8_t> probe;
    return CommandHost().EncodeChatText({}, probe);
}

ScriptStatus* ChatSendPrivate(ScriptClient&, ScriptState& state) {
    // Has to come before the pop. Suspending here leaves both values on the stack, so they are
    // still there when the command runs again.
    if (!ChatCodecReady()) return ScriptStatus::Suspend;
    const ScriptValue* v = PopValues(state, 2);
    if (!v) return Fail();
    // Tested after the pop, so a script that may not chat still has its arguments removed and
    // simply continues.
    if (!CommandHost().ChatAllowed()) return ScriptStatus::Next;
    PacketPayload p;
    p.Text(TextOf(v[0]));
    std::vector<uint8_t> coded;
    CommandHost().EncodeChatText(TextOf(v[1]), coded);
    // Only the second value goes through the chat codec. Its bytes come last in the payload, and
    // no length for them is written here.
    p.bytes.insert(p.bytes.end(), coded.begin(), coded.end());
    p.SendAs(7);
    return ScriptStatus::Next;
}

// Waits and pops in the same order as ChatSendPrivate. The payload is the colour code, the effect
// code, then the coded rest of the line: "red:wave:hi" in language 0 sends 1, 1 and the coded
// "hi". The keywords themselves are not sent.
ScriptStatus* ChatSendPublic(ScriptClient&, ScriptState& state) {
    if (!ChatCodecReady()) return ScriptStatus::Suspend;
    const ScriptValue* v = PopValues(state, 1);
    if (!v) return Fail();
    if (!CommandHost().ChatAllowed()) return ScriptStatus::Next;
    const PublicChat chat = ParsePublicChat(TextOf(*v), CommandHost().Language());
    PacketPayload p;
    p.U8(chat.colour);
    p.U8(chat.effect);
    std::vector<uint8_t> coded;
    // The message still points into the text of the popped value, so it is coded before anything
    // else can use the stack.
    CommandHost().EncodeChatText(chat.message, coded);
    p.bytes.insert(p.bytes.end(), coded.begin(), coded.end());
    p.SendAs(95);
    return ScriptStatus::Next;
}

// Stores the three modes locally, then sends them. The storage order differs from the send order:
// the first and third go to the chat history's two slots and the second to the host, while the
// packet carries them as popped. Without a chat history the second is still stored and the packet
// still sent.
ScriptStatus* SetChatModes(ScriptClient&, ScriptState& state) {
    int32_t mode1, mode2, mode3;
    if (!PopInts(state, mode1, mode2, mode3)) return Fail();
    ScriptCommandHost& host = CommandHost();
    if (ScriptChatHistory* history = host.ChatHistory()) {
        history->modes[0] = mode1;
        history->modes[1] = mode3;
    }
    host.friendChatMode = mode2;
    PacketPayload p;
    p.U8(mode1);
    p.U8(mode2);
    p.U8(mode3);
    p.SendAs(88);
    return ScriptStatus::Next;
}

ScriptStatus* SendPacket44(ScriptClient&, ScriptState& state) {
    int32_t value;
    if (!PopInts(state, value)) return Fail();
    PacketPayload p;
    p.U8(value);
    p.SendAs(44);
    return ScriptStatus::Next;
}

ScriptStatus* SendPacket11(ScriptClient&, ScriptState& state) {
    int32_t number, flag;
    if (!PopInts(state, number, flag)) return Fail();
    // The ints and the texts are popped in separate steps, and both must succeed before a payload
    // is begun, so a failure sends nothing.
    const ScriptValue* v = PopValues(state, 2);
    if (!v) return Fail();
    PacketPayload p;
    p.Text(TextOf(v[0]));
    // Scripts count this number from 1 and the packet from 0, so 1 is sent as 0.
    p.U8(number - 1);
    p.U8(flag == 1 ? 1 : 0);
    p.CodePage(TextOf(v[1]), 80);
    p.U8(0);
    p.SendAs(11);
    return ScriptStatus::Next;
}

ScriptStatus* SendPacket108(ScriptClient&, ScriptState& state) {
    int32_t value;
    if (!PopInts(state, value)) return Fail();
    const ScriptValue* v = PopValues(state, 2);
    if (!v) return Fail();
    const std::string_view text1 = TextOf(v[0]), text2 = TextOf(v[1]);
    // The limit counts code points, not bytes: exactly 500 passes even if the text takes more
    // bytes. A longer text drops the request without a script error.
    if (CodePointCount(text1) > 500 || CodePointCount(text2) > 500) return ScriptStatus::Next;
    PacketPayload p;
    p.U8(0);
    p.Text(text1);
    // The low byte of the negated value, negated unsigned so INT_MIN is no overflow.
    p.U8(static_cast<int32_t>((0u - static_cast<uint32_t>(value)) & 0xFFu));
    p.U8(0);
    p.Text(text2);
    p.SendAs(108);
    return ScriptStatus::Next;
}

// The friend requests go on the game link alone and only in the lobby and
// on the account screens.
bool FriendStates() {
    const int32_t s = CommandHost().ClientState();
    return s == 20 || s == 23;
}

ScriptStatus* SendPacket64(ScriptClient&, ScriptState& state) {
    int32_t a, b, c;
    if (!PopInts(state, a, b, c)) return Fail();
    const ScriptValue* v = PopValues(state, 1);
    if (!v) return Fail();
    if (!FriendStates()) return ScriptStatus::Next;
    PacketPayload p;
    p.Text(TextOf(*v));
    // Packs three flags into one byte; an argument other than 1 counts as off. With a = 1, b = 0
    // and c = 1 the byte is 5.
    p.U8((a == 1 ? 1 : 0) + (b == 1 ? 2 : 0) + (c == 1 ? 4 : 0));
    p.SendOnGameLinkAs(64);
    return ScriptStatus::Next;
}

ScriptStatus* SendPacket34(ScriptClient&, ScriptState& state) {
    const ScriptValue* v = PopValues(state, 2);
    if (!v) return Fail();
    if (!FriendStates()) return ScriptStatus::Next;
    PacketPayload p;
    // The two texts are written in the reverse of their popped order.
    p.Text(TextOf(v[1]));
    p.Text(TextOf(v[0]));
    p.SendOnGameLinkAs(34);
    return ScriptStatus::Next;
}

ScriptStatus* SendPacket60(ScriptClient&, ScriptState& state) {
    const ScriptValue* v = PopValues(state, 1);
    if (!v) return Fail();
    if (!FriendStates()) return ScriptStatus::Next;
    PacketPayload p;
    p.Text(TextOf(*v));
    p.SendOnGameLinkAs(60);
    return ScriptStatus::Next;
}

ScriptStatus* ChatAddMessage(ScriptClient&, ScriptState& state) {
    const ScriptValue* v = PopValues(state, 1);
    if (!v) return Fail();
    // Adds a local line only; nothing is sent. The text is copied into the message, since the
    // popped value does not outlast the command. Without a history the text is popped and dropped.
    if (ScriptChatHistory* history = CommandHost().ChatHistory()) {
        ScriptChatMessage message;
        message.text = std::string(TextOf(*v));
        history->AddMessage(message);
    }
    return ScriptStatus::Next;
}

// Member `index` of a list; false outside it or without a list.
bool MemberAt(const ScriptChannel* list, int32_t index, ScriptChannelMember& out) {
    // The negative test comes before the cast, which would turn -1 into a huge unsigned index. On
    // false, `out` is left as it was.
    if (!list || index < 0 || static_cast<size_t>(index) >= list->MemberCount()) return false;
    out = list->Member(static_cast<size_t>(index));
    return true;
}

ScriptStatus* ChannelMemberPacket52(ScriptClient&, ScriptState& state) {
    int32_t index, flag;
    if (!PopInts(state, index, flag)) return Fail();
    ScriptChannelMember m;
    // An index without a member drops the request and lets the script go on, unlike the reading
    // commands below, which fail.
    if (!MemberAt(CommandHost().Channel(0), index, m)) return ScriptStatus::Next;
    PacketPayload p;
    p.U16(index);
    p.U8(flag == 1 ? 1 : 0);
    p.Text(m.name);
    p.SendAs(52);
    return ScriptStatus::Next;
}

ScriptStatus* ChannelMemberPacket8(ScriptClient&, ScriptState& state) {
    int32_t index;
    if (!PopInts(state, index)) return Fail();
    ScriptChannelMember m;
    // MemberAt runs first and fills `m`, so the code is read only from a member that exists.
    // Members whose code is not -1 are passed over silently.
    if (!MemberAt(CommandHost().Channel(0), index, m) || m.memberCode != -1) return ScriptStatus::Next;
    PacketPayload p;
    p.U16(index);
    p.Text(m.name);
    p.SendAs(8);
    return ScriptStatus::Next;
}

// Picks between channels 0 and 1 by the script's current channel. If that has the identity of
// channel 0, the member is taken from channel 0 and the leading byte is 1. Otherwise, also when
// there is no current channel, channel 1 is used and the byte is 0.
ScriptStatus* ChannelMemberPacket94(ScriptClient&, ScriptState& state) {
    int32_t index;
    if (!PopInts(state, index)) return Fail();
    ScriptCommandHost& host = CommandHost();
    ScriptChannel* first = host.Channel(0);
    const ScriptChannel* current = host.CurrentChannel(state);
    const bool isFirst = first != nullptr && current != nullptr && current->Identity() == first->Identity();
    ScriptChannelMember m;
    if (!MemberAt(isFirst ? first : host.Channel(1), index, m) || m.memberCode != -1)
        return ScriptStatus::Next;
    PacketPayload p;
    p.U8(isFirst ? 1 : 0);
    p.U16(index);
    p.Text(m.name);
    p.SendAs(94);
    return ScriptStatus::Next;
}

// Pops a member index of the current channel and pushes what `field` reads of
// that member; with no such member, pushes what `missing` gives and fails.
template <typename Field, typename Missing>
ScriptStatus* CurrentMemberField(ScriptState& state, Field field, Missing missing) {
    int32_t index;
    if (!PopInts(state, index)) return Fail();
    ScriptChannelMember m;
    if (!MemberAt(CommandHost().CurrentChannel(state), index, m)) {
        // The placeholder is pushed before the failure is reported, so the stack holds one result
        // for the popped index in this case too.
        missing();
        return Fail();
    }
    return field(m);
}

ScriptStatus* ChannelMemberNumber(ScriptClient&, ScriptState& state) {
    return CurrentMemberField(
        state, [&](const ScriptChannelMember& m) { return PushInt(state, m.memberNumber); },
        [&] { PushInt(state, -1); });
}

ScriptStatus* ChannelMemberCode(ScriptClient&, ScriptState& state) {
    return CurrentMemberField(
        state, [&](const ScriptChannelMember& m) { return PushInt(state, m.memberCode); },
        [&] { PushInt(state, -1); });
}

// The result goes on the value stack, so the placeholder for a missing member is a default
// ScriptValue there and not the -1 of the int reads.
ScriptStatus* ChannelMemberName(ScriptClient&, ScriptState& state) {
    return CurrentMemberField(
        state, [&](const ScriptChannelMember& m) { return PushText(state, m.name); },
        [&] { state.valueStack.Push(ScriptValue()); });
}

// Turns a position in name order into a member index, replacing the top int in place. With members
// "bob", "al", "cy" the view is 1, 0, 2, so position 0 becomes 1. On failure the int stays on the
// stack unchanged.
ScriptStatus* ChannelSortedMemberIndex(ScriptClient&, ScriptState& state) {
    int32_t* top = TopInt(state);
    ScriptChannel* list = CommandHost().CurrentChannel(state);
    const size_t count = list ? list->MemberCount() : 0;
    if (!top || !list || *top < 0 || static_cast<size_t>(*top) >= count) return Fail();
    std::vector<int32_t>& view = list->SortedView();
    // The order is kept in the channel and rebuilt only when its size differs from the member
    // count. Code that changes members but not their number has to empty the view itself.
    if (view.size() != count) {
        std::vector<std::pair<std::string, int32_t>> named;
        for (size_t i = 0; i < count; ++i) {
            const std::string name = list->Member(i).name;
            const PooledString canonical = CanonicalName::FromText(name.data(), name.size(), 2);
            // Copies the canonical text, because the pooled string ends with this pass of the
            // loop, and keeps the member's index, which the sort would otherwise lose.
            named.emplace_back(std::string(canonical.Begin(), canonical.Length()), static_cast<int32_t>(i));
        }
        // Only names are compared, so members with equal canonical names come in no particular
        // order.
        std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        view.clear();
        for (const auto& [name, index] : named) view.push_back(index);
    }
    *top = view[static_cast<size_t>(*top)];
    return ScriptStatus::Next;
}

}  // namespace

// The numbers here are script opcodes, a different set from the packet numbers in the handlers:
// opcode 94 adds a chat line, while packet 94 is sent by opcode 55.
void InstallChatInstructions(ScriptOpcodeInstaller& installer) {
    installer.Install(415, ChatSendPrivate);
    installer.Install(1380, ChatSendPublic);
    installer.Install(178, SetChatModes);
    installer.Install(929, SendPacket44);
    installer.Install(1120, SendPacket11);
    installer.Install(659, SendPacket108);
    installer.Install(1310, SendPacket64);
    installer.Install(379, SendPacket34);
    installer.Install(622, SendPacket60);
    installer.Install(94, ChatAddMessage);
    installer.Install(192, ChannelMemberPacket52);
    installer.Install(267, ChannelMemberPacket8);
    installer.Install(55, ChannelMemberPacket94);
    installer.Install(584, ChannelMemberNumber);
    installer.Install(483, ChannelMemberCode);
    installer.Install(798, ChannelMemberName);
    installer.Install(310, ChannelSortedMemberIndex);
}

}  // namespace kel
