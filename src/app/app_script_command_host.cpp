// The application's side of the script commands.
#include "app/app_script_command_host.h"

#include <algorithm>

#include "app/app_script_client.h"
#include "app/login_wiring.h"
#include "app/myr_app.h"
#include "console/client_console.h"
#include "net/chat/huffman_codec.h"
#include "net/chat_history.h"
#include "web/login_flow.h"
#include "world/actors/player_entity.h"
#include "world/actors/player_table.h"

namespace kel {

AppScriptCommandHost::AppScriptCommandHost(MyrApp& app) : app_(app) {}

// The indexes read so far came from the previous source and are dropped with it. The language is
// kept as a pointer and read through on each Language() call, so it must stay valid while bound,
// and a later change of its value is seen.
void AppScriptCommandHost::BindSource(DefinitionSource* source, const uint32_t* language) {
    indexFiles_.SetSource(source);
    dbIndexes_.Clear();
    language_ = language;
}

// Binding again on each call follows a registry that is created or replaced after this host. The
// same member is handed out each time, so an earlier pointer sees the new binding too.
const VariantVariables* AppScriptCommandHost::PlayerVariables() {
    variables_.Bind(app_.data.definitionRegistry.get(), &app_.world.clientVariables);
    return &variables_;
}

// The owner is refreshed here for the same reason as in PlayerVariables: a sink kept from before
// would otherwise hold the old handlers.
ScriptPacketSink* AppScriptCommandHost::Packets() {
    packets_.SetOwner(app_.connection.packetHandlers.get());
    return &packets_;
}

int32_t AppScriptCommandHost::ClientState() const {
    return app_.GetState();
}

// A number outside the records gives an empty view: with three records, 0 to 2 are read while -1
// and 3 are not.
std::string_view AppScriptCommandHost::LauncherParam(int32_t number) const {
    if (number < 0 || number >= static_cast<int32_t>(app_.parameters.records.size())) return {};
    return app_.parameters.Text(number);
}

// Step 0 is also the answer while no login flow exists.
int32_t AppScriptCommandHost::LoginStep() const {
    return app_.connection.loginFlow ? app_.connection.loginFlow->step : 0;
}

void AppScriptCommandHost::StartSocialSignIn() {
    // The member hides the free function of the same name, so the namespace has to be spelled out
    // to reach it.
    kel::StartSocialSignIn(app_);
}

void AppScriptCommandHost::SetClientState(int32_t state) {
    app_.SetState(state);
}

ScriptChatHistory* AppScriptCommandHost::ChatHistory() {
    return app_.connection.chatHistory.get();
}

ScriptChannel* AppScriptCommandHost::Channel(int32_t which) {
    // The range test comes before the array is indexed, because channels_ has only the entries 0
    // and 1.
    return which == 0 || which == 1 ? channels_[which].IfHeld() : nullptr;
}

// The first test that settles the matter wins. With no player in the local slot, or a chatValue
// other than 0, chat is allowed without a look at the login record. After that a set reply flag
// refuses, and a freeChatBlocked player depends on FreeChatAllowed().
bool AppScriptCommandHost::ChatAllowed() {
    const PlayerRef& local = app_.world.localPlayer;
    if (app_.world.LocalPlayerSlot().player == nullptr) return true;
    if (local.chatValue != 0) return true;
    const ClientLoginRecord& login = app_.connection.loginRecord;
    return !login.ReplyFlag() && (!local.freeChatBlocked || login.FreeChatAllowed());
}

// Without a codec the answer is false and out is left as it was.
bool AppScriptCommandHost::EncodeChatText(std::string_view text, std::vector<uint8_t>& out) {
    HuffmanCodec* codec = app_.connection.chatCodec.get();
    return codec && codec->EncodeTo(text, out);
}

void AppScriptCommandHost::ConsoleLine(int32_t kind, std::string_view text) {
    if (ClientConsole* console = app_.console.console.get()) console->AddLine(std::string(text), kind);
}

void AppScriptCommandHost::SetConsoleInput(std::string_view text) {
    ClientConsole* console = app_.console.console.get();
    if (console == nullptr) return;
    EditLine& input = console->input;
    input.text = std::string(text);
    // The text is replaced first because the caret and the anchor are both placed by the new
    // length. An anchor at 9 moves to 5 when the new text has five characters, one at 2 stays, and
    // -1 is kept as it is.
    input.caret = input.Length();
    if (input.anchor != -1) input.anchor = std::min(input.anchor, input.Length());
}

ScriptLocalPlayer AppScriptCommandHost::LocalPlayer() {
    const PlayerRef& ref = app_.world.localPlayer;
    ScriptLocalPlayer player;
    player.present = true;
    player.name = ref.GetName();
    const PlayerSlot* slot = ref.GetSlot();
    // An empty slot leaves the display name at its default, while the name still comes from the
    // reference.
    if (slot && slot->player) player.displayName = slot->player->GetDisplayName();
    // Nothing the server sends gives the reference an address.
    player.address = -1;
    return player;
}

}  // namespace kel
