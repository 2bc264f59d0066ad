// Texts between scripts and the client: console and chat lines, chat
// messages read back field by field, the local player's names and address,
// a launcher parameter, base 36 numbers, the bound channel's texts, and the
// step from the login screen to the account screens. None of them fails.
#include "script/instructions/client_text_instructions.h"

#include <cstdio>
#include <cstring>

#include "core/containers/time_text.h"
#include "platform/text_utils.h"
#include "script/instructions/definition_command_support.h"

namespace kel {
namespace {

using namespace instructions;

// Gives scripts their text traffic with the client: each handler pops its arguments from the
// state's stacks, asks the command host for the object it needs, and pushes texts and ints back. A
// missing chat history, player, message or settings object gives empty texts and default ints
// instead of an error, so only a failed pop or push ends the run. The two chat message lookups
// share one push routine and so leave the same stack layout, as the two address commands share
// theirs. No handler keeps state between calls; what lasts is held by the host.
constexpr int32_t kLoginScreen = 10;
constexpr int32_t kAccountScreens = 23;

// The type picks the destination: 99 and 96 print to the console, 98 sets the console input, and
// any other type becomes a chat message. Only the chat path uses the second int. Without a chat
// history the line is dropped and the script goes on.
ScriptStatus* ChatOrConsoleLine(ScriptClient&, ScriptState& state) {
    int32_t type, value;
    if (!PopInts(state, type, value)) return Fail();
    // The result points into the value stack, so the text has to be used before anything is pushed
    // again.
    const ScriptValue* text = PopValues(state, 1);
    if (!text) return Fail();
    ScriptCommandHost& host = CommandHost();
    switch (type) {
        case 99:
            host.ConsoleLine(1, TextOf(*text));
            break;
        case 96:
            host.ConsoleLine(4, TextOf(*text));
            break;
        case 98:
            host.SetConsoleInput(TextOf(*text));
            break;
        default:
            if (ScriptChatHistory* history = host.ChatHistory()) {
                ScriptChatMessage message;
                message.type = type;
                message.value = value;
                message.text = std::string(TextOf(*text));
                history->AddMessage(message);
            }
            break;
    }
    return ScriptStatus::Next;
}

std::string TimeOfDay(int64_t seconds) {
    // The formatted text is a local object, so its characters are copied out before it goes away.
    const String text = FormatLocalTime(static_cast<uint64_t>(seconds));
    return std::string(text.CStr(), text.Length());
}

// Four ints (first, value, icon, extra) and six texts, or the not-found set.
ScriptStatus* PushMessage(ScriptState& state, const ScriptChatMessage* m, int32_t first) {
    // Stands in for a missing message, so the text fields can be read without a null test. Ints
    // whose not-found value must be fixed are chosen by testing m instead.
    static const ScriptChatMessage kNone;
    const ScriptChatMessage& msg = m ? *m : kNone;
    // The && chain fixes the push order and stops at the first push that fails. Scripts rely on
    // this layout: extra ends on top of the int stack, and the message text on top of the value
    // stack.
    const bool ok =
        state.intStack.Push(m ? first : -1) &&
        PushText(state, m ? TimeOfDay(msg.addedAt) : "") == ScriptStatus::Next &&
        state.intStack.Push(m ? msg.value : 0) && PushText(state, msg.senderName) == ScriptStatus::Next &&
        PushText(state, msg.displayName) == ScriptStatus::Next &&
        PushText(state, msg.sourceText) == ScriptStatus::Next &&
        PushText(state, msg.fourthText) == ScriptStatus::Next && state.intStack.Push(m ? msg.icon : 0) &&
        PushText(state, msg.text) == ScriptStatus::Next &&
        state.intStack.Push(m && msg.hasExtra ? msg.extra : -1);
    return ok ? ScriptStatus::Next : Fail();
}

// The script already knows the id, so the first int it gets back is the type;
// ChatMessageByTypeIndex, which starts from the type, gives the id there.
ScriptStatus* ChatMessageById(ScriptClient&, ScriptState& state) {
    int32_t id;
    if (!PopInts(state, id)) return Fail();
    ScriptChatHistory* history = CommandHost().ChatHistory();
    const ScriptChatMessage* m = history ? history->FindById(id) : nullptr;
    return PushMessage(state, m, m ? m->type : -1);
}

ScriptStatus* ChatMessageByTypeIndex(ScriptClient&, ScriptState& state) {
    int32_t type, n;
    if (!PopInts(state, type, n)) return Fail();
    ScriptChatHistory* history = CommandHost().ChatHistory();
    // A negative index never reaches the history; it gives the not-found set.
    const ScriptChatMessage* m = history && n >= 0 ? history->NthOfType(type, n) : nullptr;
    return PushMessage(state, m, m ? m->id : -1);
}

ScriptStatus* LocalPlayerDisplayName(ScriptClient&, ScriptState& state) {
    const ScriptLocalPlayer player = CommandHost().LocalPlayer();
    if (!player.present) return PushText(state, {});
    // An empty display name falls back to the plain name, so the text is empty only when both are.
    return PushText(state, player.displayName.empty() ? player.name : player.displayName);
}

ScriptStatus* LocalPlayerName(ScriptClient&, ScriptState& state) {
    const ScriptLocalPlayer player = CommandHost().LocalPlayer();
    return PushText(state, player.present ? player.name : std::string());
}

ScriptStatus* AddressText(ScriptState& state) {
    const ScriptLocalPlayer player = CommandHost().LocalPlayer();
    // An address of -1 counts as none and gives the empty text, not four times 255.
    if (!player.present || player.address == -1) return PushText(state, {});
    // The four bytes in memory order, as inet_ntoa writes them.
    const auto a = static_cast<uint32_t>(player.address);
    uint8_t bytes[4];
    // Copying the bytes keeps memory order whatever the machine: on a little-endian one 0x04030201
    // gives the parts 1, 2, 3 and 4 in that order.
    std::memcpy(bytes, &a, 4);
    // Four parts of three digits, three dots and the terminator need exactly 16 characters.
    char out[16];
    std::snprintf(out, sizeof out, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return PushText(state, out);
}
ScriptStatus* LocalPlayerAddress(ScriptClient&, ScriptState& state) {
    return AddressText(state);
}
ScriptStatus* LocalPlayerAddressAgain(ScriptClient&, ScriptState& state) {
    return AddressText(state);
}

ScriptStatus* LauncherParam21(ScriptClient&, ScriptState& state) {
    return PushText(state, CommandHost().LauncherParam(21));
}

ScriptStatus* PushBase36(ScriptClient&, ScriptState& state) {
    int64_t value;
    if (!state.longStack.Pop(value)) return Fail();
    return PushText(state, Base36Text(value));
}

// The settings object the run bound, whichever channel's it is.
ScriptStatus* ChannelSettingsText(ScriptClient&, ScriptState& state) {
    const ScriptChannelSettings* c = CommandHost().BoundSettings(state);
    return PushText(state, c ? c->Text() : std::string_view());
}

ScriptStatus* ChannelSettingsListText(ScriptClient&, ScriptState& state) {
    int32_t i;
    if (!PopInts(state, i)) return Fail();
    const ScriptChannelSettings* c = CommandHost().BoundSettings(state);
    // Null both without bound settings and when the settings return no text for this index; the
    // script sees the empty text in either case.
    const std::string* text = c ? c->ListText(i) : nullptr;
    return PushText(state, text ? std::string_view(*text) : std::string_view());
}

ScriptStatus* ChannelSettingsRecordText(ScriptClient&, ScriptState& state) {
    int32_t i;
    if (!PopInts(state, i)) return Fail();
    const ScriptChannelSettings* c = CommandHost().BoundSettings(state);
    const std::string* text = c ? c->RecordText(i) : nullptr;
    return PushText(state, text ? std::string_view(*text) : std::string_view());
}

ScriptStatus* ChannelListText(ScriptClient&, ScriptState& state) {
    const ScriptChannel* c = CommandHost().CurrentChannel(state);
    return PushText(state, c ? c->Text() : std::string_view());
}

// Changes the client state only from the login screen, at login step 0, with a session state
// outside 1 to 29: 0 and 30 pass, 1 and 29 do not. Otherwise it does nothing, and the script is
// not told.
ScriptStatus* EnterAccountScreens(ScriptClient&, ScriptState&) {
    ScriptCommandHost& host = CommandHost();
    const int32_t session = host.account.state;
    if (host.ClientState() == kLoginScreen && host.LoginStep() == 0 && !(session >= 1 && session <= 29))
        host.SetClientState(kAccountScreens);
    return ScriptStatus::Next;
}

}  // namespace

std::string Base36Text(int64_t value) {
    if (value == -1) return {};
    // A 64-bit value needs at most 13 base 36 digits and a sign, so 32 characters leave room to
    // spare.
    char buffer[32];
    size_t length = sizeof buffer;
    // length goes in as the buffer's size and comes back as the text's length. The text starts at
    // the returned pointer, which need not be the start of the buffer. For example, 35 is one
    // digit, Z, and 36 is 10.
    const char* digits = FormatInteger(buffer, length, value, 36);
    return std::string(digits, length);
}

void InstallClientTextInstructions(ScriptOpcodeInstaller& installer) {
    installer.Install(630, ChatOrConsoleLine);
    installer.Install(1339, ChatMessageById);
    installer.Install(1357, ChatMessageByTypeIndex);
    installer.Install(742, LocalPlayerDisplayName);
    installer.Install(57, LocalPlayerName);
    installer.Install(77, LocalPlayerAddress);
    installer.Install(10, LocalPlayerAddressAgain);
    installer.Install(385, LauncherParam21);
    installer.Install(1356, PushBase36);
    installer.Install(710, ChannelSettingsText);
    installer.Install(517, ChannelSettingsListText);
    installer.Install(153, ChannelSettingsRecordText);
    installer.Install(1385, ChannelListText);
    installer.Install(1364, EnterAccountScreens);
}

}  // namespace kel
