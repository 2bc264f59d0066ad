// Login commands. A start command whose conditions fail does nothing at all:
// the login screen's scripts press again, they do not handle an error.
#include "commands/login_commands.h"

#include <string>

#include "commands/component_command_context.h"
#include "platform/client_state_listener.h"
#include "script/instructions/instruction_support.h"
#include "web/account_appeal.h"
#include "web/login_flow.h"
#include "web/web_token_steps.h"

namespace kel {

namespace {

using instructions::PopInts;
using instructions::PopValues;
using instructions::PushInt;
using instructions::PushString;
using instructions::TextOf;

// The client kind sent in the login request; kinds 7 and 8 keep their stored login.
constexpr int32_t kClientKind = 10;
constexpr int32_t kStateWaitingForScript = 100;
constexpr int32_t kStateScriptContinued = 110;
constexpr int32_t kLobbyMethodOneTime = 4;
// The flow's sign-in modes a start chooses: plain, browser, one-time token.
constexpr int32_t kAuthModePlain = 0, kAuthModeBrowser = 1;

LoginFlow* Flow() {
    ComponentCommandContext* context = ComponentCommands();
    return context ? context->Login() : nullptr;
}

int32_t ClientState() {
    ComponentCommandContext* context = ComponentCommands();
    return context ? context->ClientState() : 0;
}

// The flow is idle, the second connection is idle, and the client is not in
// the game unless a relogin is allowed.
bool MayStart(const LoginFlow& flow) {
    if (flow.step != 0) return false;
    if (flow.hooks.secondConnectionBusy && flow.hooks.secondConnectionBusy()) return false;
    return ClientState() != client_state::kInGame || flow.reconnect;
}

bool HasAccessToken(const LoginFlow& flow) {
    return flow.hooks.hasAccessToken && flow.hooks.hasAccessToken();
}

// Stops the one-time login's poll.
void StopPoll() {
    if (ComponentCommandContext* context = ComponentCommands()) context->StopOneTimeLogin();
}

// The flow's own words for the retry state that every world start resets.
void ResetRetryWords(LoginFlow& flow) {
    flow.retryDelayTicks = 0;
    flow.detail1 = -1;
    flow.detail2 = -1;
}

// Pops the strings named, the first named deepest; false when the stack holds fewer.
template <size_t N>
bool PopTexts(ScriptState& state, std::string (&out)[N]) {
    const ScriptValue* values = PopValues(state, N);
    if (values == nullptr) return false;
    for (size_t i = 0; i < N; ++i) out[i] = std::string(TextOf(values[i]));
    return true;
}

ScriptStatus* BeginLobbyLogin(ScriptClient&, ScriptState& state) {
    int32_t flag = 0;
    std::string texts[3];  // user, password, extra
    if (!PopInts(state, flag) || !PopTexts(state, texts)) return ScriptErrorStatus();
    LoginFlow* flow = Flow();
    if (flow == nullptr || !MayStart(*flow)) return ScriptStatus::Next;
    flow->lastTarget = -1;
    // Clears the no-credentials flag (empty details fail with result 3), the
    // sign-in mode and the linked account: nothing is resumed.
    flow->LobbyLoginWithPassword(texts[0], texts[1], texts[2], flag == 1);
    return ScriptStatus::Next;
}

// A lobby login by token: with the web session's token, with the one-time
// sign-in's (method 4), or through the browser sign-in, which resumes the
// linked account kept for the same method.
ScriptStatus* BeginLobbyLoginByMethod(ScriptClient&, ScriptState& state) {
    int32_t method = 0, flag = 0;
    std::string token[1];
    if (!PopInts(state, method, flag) || !PopTexts(state, token)) return ScriptErrorStatus();
    LoginFlow* flow = Flow();
    if (flow == nullptr || !MayStart(*flow)) return ScriptStatus::Next;
    flow->authMode = kAuthModePlain;
    flow->tokenLogin = false;
    if (method != flow->lastTarget) flow->linkedAccountId = -1;
    flow->lastTarget = method;
    const bool trust = flag == 1;
    LoginLink* lobby = &flow->LobbyLink();
    const int64_t saved = flow->linkedAccountId;
    if (!token[0].empty() && HasAccessToken(*flow)) {
        flow->tokenLogin = true;
        flow->lastTarget = -1;
        flow->Begin(LoginFlow::kKindLobby, lobby, "", "", token[0], trust, false, false, false, saved);
    } else if (method == kLobbyMethodOneTime) {
        if (ComponentCommandContext* context = ComponentCommands()) context->StartOneTimeLogin();
        flow->authMode = kAuthModeOneTime;
        flow->tokenLogin = true;
        flow->lastTarget = -1;
        flow->Begin(LoginFlow::kKindLobby, lobby, "", "", token[0], trust, false, false, false, saved);
    } else {
        flow->authMode = kAuthModeBrowser;
        flow->Begin(LoginFlow::kKindLobby, lobby, "", "", token[0], trust, false, saved == -1, true, saved);
    }
    return ScriptStatus::Next;
}

ScriptStatus* LoginWithToken(ScriptClient&, ScriptState& state) {
    int32_t flag = 0;
    std::string token[1];
    if (!PopInts(state, flag) || !PopTexts(state, token)) return ScriptErrorStatus();
    if (LoginFlow* flow = Flow()) flow->LoginWithToken(token[0], flag == 1);
    return ScriptStatus::Next;
}

ScriptStatus* LoginWithPassword(ScriptClient&, ScriptState& state) {
    int32_t flag = 0;
    std::string texts[3];  // user, password, extra
    if (!PopInts(state, flag) || !PopTexts(state, texts)) return ScriptErrorStatus();
    if (LoginFlow* flow = Flow()) flow->LoginWithPassword(texts[0], texts[1], texts[2], flag == 1);
    return ScriptStatus::Next;
}

ScriptStatus* BeginWorldLogin(ScriptClient&, ScriptState& state) {
    int32_t world = 0, flag = 0;
    std::string token[1];
    if (!PopInts(state, world, flag) || !PopTexts(state, token)) return ScriptErrorStatus();
    LoginFlow* flow = Flow();
    if (flow == nullptr || !MayStart(*flow)) return ScriptStatus::Next;
    flow->GameLink().Close();
    flow->tokenLogin = false;
    flow->authMode = kAuthModePlain;
    ResetRetryWords(*flow);
    // The same world again resumes the linked account kept for it; without
    // one (and for another world) the attempt starts with the browser
    // sign-in.
    if (world != flow->lastTarget) flow->linkedAccountId = -1;
    const bool fresh = flow->linkedAccountId == -1;
    flow->lastTarget = world;
    flow->resetRelogin = false;
    flow->Begin(LoginFlow::kKindGame, &flow->GameLink(), "", "", token[0], flag == 1, false, fresh, true,
                flow->linkedAccountId);
    return ScriptStatus::Next;
}

ScriptStatus* ReloginToWorld(ScriptClient&, ScriptState& state) {
    int32_t flag = 0;
    std::string token[1];
    if (!PopInts(state, flag) || !PopTexts(state, token)) return ScriptErrorStatus();
    LoginFlow* flow = Flow();
    if (flow == nullptr || !MayStart(*flow)) return ScriptStatus::Next;
    if (HasAccessToken(*flow)) {
        flow->tokenLogin = true;
        flow->userName.clear();
        flow->password.clear();
    }
    flow->authMode = kAuthModePlain;
    ResetRetryWords(*flow);
    flow->resetRelogin = true;
    flow->Relogin(false, token[0], flag == 1);
    return ScriptStatus::Next;
}

ScriptStatus* CancelLogin(ScriptClient&, ScriptState&) {
    LoginFlow* flow = Flow();
    if (flow == nullptr || flow->step == 0) return ScriptStatus::Next;
    if (ComponentCommandContext* context = ComponentCommands()) context->SetDisconnectReason(1);
    // Closes the connection, leaves the state idle with both results -2 and
    // the relogin no longer allowed.
    flow->Cancel();
    StopPoll();
    return ScriptStatus::Next;
}

void ForgetStored(LoginFlow& flow) {
    if (flow.loginGroup.HasStore()) {
        flow.loginGroup.Set(LoginFlow::kDisplayNameKey, "", 0);
        flow.loginGroup.Set(LoginFlow::kAccountKeyName, "", 0);
    }
    if (flow.hooks.revokeRefreshToken) flow.hooks.revokeRefreshToken();
}

ScriptStatus* LogoutAndForget(ScriptClient&, ScriptState&) {
    LoginFlow* flow = Flow();
    if (flow == nullptr) return ScriptStatus::Next;
    if (kClientKind != 7 && kClientKind != 8) ForgetStored(*flow);
    flow->Reset(false);
    return ScriptStatus::Next;
}

ScriptStatus* ForgetStoredLogin(ScriptClient&, ScriptState&) {
    if (LoginFlow* flow = Flow()) ForgetStored(*flow);
    return ScriptStatus::Next;
}

ScriptStatus* GetStoredDisplayName(ScriptClient&, ScriptState& state) {
    PooledString text;
    LoginFlow* flow = Flow();
    if (flow && flow->loginGroup.HasStore()) {
        std::string held(flow->loginGroup.GetLength(LoginFlow::kDisplayNameKey), '\0');
        uint32_t length = static_cast<uint32_t>(held.size());
        if (!held.empty() && flow->loginGroup.GetBytes(LoginFlow::kDisplayNameKey, held.data(), length)) {
            held.resize(length);
            text.AssignRange(held.data(), held.data() + held.size());
        }
    }
    return PushString(state, std::move(text));
}

ScriptStatus* AllowLoginWithoutCredentials(ScriptClient&, ScriptState&) {
    if (LoginFlow* flow = Flow()) flow->tokenLogin = true;
    return ScriptStatus::Next;
}

ScriptStatus* ContinueLogin(ScriptClient&, ScriptState&) {
    LoginFlow* flow = Flow();
    if (flow && flow->step == kStateWaitingForScript) flow->step = kStateScriptContinued;
    return ScriptStatus::Next;
}

// A word of the flow, or its default without one.
template <int32_t Default, int32_t (*Read)(const LoginFlow&)>
ScriptStatus* PushWord(ScriptClient&, ScriptState& state) {
    const LoginFlow* flow = Flow();
    return PushInt(state, flow ? Read(*flow) : Default);
}

int32_t Running(const LoginFlow& f) {
    return f.step != 0 ? 1 : 0;
}
int32_t LobbyResult(const LoginFlow& f) {
    return f.lobbyResult;
}
int32_t WorldResult(const LoginFlow& f) {
    return f.worldResult;
}
int32_t RetryTicks(const LoginFlow& f) {
    return f.retryDelayTicks;
}
// Reply 45's 16-bit value; the byte of replies 29 and 45.
int32_t ReplyValueA(const LoginFlow& f) {
    return f.detail2;
}
int32_t ReplyValueB(const LoginFlow& f) {
    return f.detail1;
}
int32_t QueueValue(const LoginFlow& f) {
    return f.queuePosition;
}
int32_t Reply53Value(const LoginFlow& f) {
    return f.resultValue;
}
int32_t AccountFlagWord(const LoginFlow& f) {
    return f.accountFlagPending ? 2 : (f.webTokenFlag ? 1 : 0);
}

// The result word is read by two opcodes, each with a handler of its own.
template <uint16_t Opcode>
ScriptStatus* GetWorldLoginResult(ScriptClient& client, ScriptState& state) {
    return PushWord<-2, &WorldResult>(client, state);
}

ScriptStatus* MarkAccountFlagPending(ScriptClient&, ScriptState&) {
    if (ClientState() <= client_state::kLoginScreen) return ScriptErrorStatus();
    if (LoginFlow* flow = Flow()) flow->accountFlagPending = true;
    return ScriptStatus::Next;
}

ScriptStatus* TakeHopResult(ScriptClient&, ScriptState& state) {
    LoginFlow* flow = Flow();
    const int32_t result = flow ? flow->savedWorldResult : -2;
    const int32_t valueB = flow ? flow->savedDetail1 : -1;
    const int32_t valueA = flow ? flow->savedDetail2 : -1;
    if (!state.intStack.Push(result) || !state.intStack.Push(valueB) || !state.intStack.Push(valueA))
        return ScriptErrorStatus();
    if (flow) {
        flow->savedWorldResult = -2;
        flow->savedDetail2 = -1;
    }
    return ScriptStatus::Next;
}

ScriptStatus* ClearLoginResults(ScriptClient&, ScriptState&) {
    LoginFlow* flow = Flow();
    if (flow == nullptr || flow->step != 0) return ScriptStatus::Next;
    flow->lobbyResult = -2;
    flow->worldResult = -2;
    StopPoll();
    return ScriptStatus::Next;
}

// A new name starts the appeal exchange; the same name waits for its outcome,
// with the name back on the stack, and hands the outcome over once.
ScriptStatus* RunAccountAppealLogin(ScriptClient&, ScriptState& state) {
    std::string name[1];
    if (!PopTexts(state, name)) return ScriptErrorStatus();
    ComponentCommandContext* context = ComponentCommands();
    AccountAppealRequest* appeal = context ? context->AccountAppeal() : nullptr;
    if (appeal == nullptr) return PushInt(state, 0);
    int32_t outcome = 0;
    if (appeal->Poll(name[0], outcome)) return PushInt(state, outcome);
    PooledString text;
    text.AssignRange(name[0].data(), name[0].data() + name[0].size());
    if (PushString(state, std::move(text)) != ScriptStatus::Next) return ScriptErrorStatus();
    return ScriptStatus::Suspend;
}

}  // namespace

void InstallLoginCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(500, &RunAccountAppealLogin);
    installer.Install(231, &BeginLobbyLogin);
    installer.Install(1272, &BeginLobbyLoginByMethod);
    installer.Install(1100, &LoginWithToken);
    installer.Install(1183, &LoginWithPassword);
    installer.Install(61, &BeginWorldLogin);
    installer.Install(591, &ReloginToWorld);
    installer.Install(595, &CancelLogin);
    installer.Install(362, &LogoutAndForget);
    installer.Install(946, &ForgetStoredLogin);
    installer.Install(836, &GetStoredDisplayName);
    installer.Install(1022, &AllowLoginWithoutCredentials);
    installer.Install(128, &ContinueLogin);
    installer.Install(1002, &PushWord<0, &Running>);
    installer.Install(982, &PushWord<-2, &LobbyResult>);
    installer.Install(217, &GetWorldLoginResult<217>);
    installer.Install(682, &GetWorldLoginResult<682>);
    installer.Install(1044, &PushWord<0, &RetryTicks>);
    installer.Install(829, &PushWord<-1, &ReplyValueA>);
    installer.Install(1287, &PushWord<-1, &ReplyValueB>);
    installer.Install(744, &PushWord<0, &QueueValue>);
    installer.Install(52, &PushWord<0, &Reply53Value>);
    installer.Install(1323, &PushWord<0, &AccountFlagWord>);
    installer.Install(835, &MarkAccountFlagPending);
    installer.Install(1020, &TakeHopResult);
    installer.Install(431, &ClearLoginResults);
}

}  // namespace kel
