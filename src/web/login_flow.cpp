// The login flow's driver and step handlers.
#include "web/login_flow.h"

#include <cstring>

#include "core/crypto/xtea.h"
#include "core/diag/kel_exception.h"
#include "core/math/random_state.h"
#include "platform/secure_random.h"
#include "web/login_socket_link.h"
#include "web/server_connector.h"

namespace kel {

namespace {

// Carries a login from connect to final reply through a table of small step handlers. On a tick,
// Tick checks the link and the time limits, then runs the handler of the current step, which waits
// until its bytes are there, acts and sets the next step; step 0 is idle. The entry points set the
// sign-in fields and call Begin, which picks the account key and arms step 10. Game and lobby
// logins share the handlers, and the kind decides which endpoint, result field and final client
// state they use.
constexpr uint8_t kOpLoginHello = 14;
constexpr uint8_t kOpLoginContinue = 26;

// Multiplies by 31 and adds each byte, wrapping at 32 bits: "ab" gives 97 * 31 + 98 = 3105. The
// signed char cast fixes the sign on platforms where plain char is unsigned, so byte 0xE9 adds -23
// everywhere. An empty name gives 0, which Begin treats as no key.
int32_t NameHash(const std::string& name) {
    uint32_t h = 0;
    for (char c : name) h = h * 31 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    return static_cast<int32_t>(h);
}

// High byte first: 01 2C gives 300. The caller makes sure that at + 1 lies inside the vector.
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }

// A version-0 string of the code page, as UTF-8; bytes past its end are ignored.
std::string Version0Text(const std::vector<uint8_t>& bytes) {
    // An empty block, another version byte and text that ReadString throws on all end as an empty
    // string, so callers need no handler of their own.
    if (bytes.empty() || bytes[0] != 0) return std::string();
    ByteBuffer b(bytes.size());
    b.WriteBytes(bytes.data(), bytes.size());
    b.SetPosition(1);
    String s;
    try {
        b.ReadString(s);
    } catch (const KelException&) {
        return std::string();
    }
    return std::string(s.CStr(), s.Length());
}

}  // namespace

LoginFlow::LoginFlow(Client& client)
    : client_(client), gameLink_(std::make_unique<SocketLoginLink>()), lobbyLink_(std::make_unique<SocketLoginLink>()) {
    // The cast comes before the shift because a 32-bit word cannot be shifted by 32. The id is
    // drawn at construction, not per attempt, and BlockInput copies it into the blocks.
    clientSessionId = static_cast<uint64_t>(NextThreadSecureRandom()) << 32 | NextThreadSecureRandom();
    uint32_t seed[4];
    for (uint32_t& w : seed) w = NextThreadSecureRandom();
    random.Init(seed);
    rsaKey = LoginRsaKey::Program();
    // Tick looks the current step up here and sends an unknown number back to the connect, so a
    // new step value needs its entry. Step 100 has none because Tick returns on it before the
    // lookup.
    stepTable_ = {
        {10, &LoginFlow::StepConnect},          {12, &LoginFlow::StepNone},
        {15, &LoginFlow::StepSendHello},        {30, &LoginFlow::StepFirstReply},
        {40, &LoginFlow::StepReadUrlLength},    {50, &LoginFlow::StepOpenSignInPage},
        {60, &LoginFlow::StepWaitBrowserDone},  {70, &LoginFlow::StepReadLinkedAccount},
        {80, &LoginFlow::StepSendLoginBlock},   {90, &LoginFlow::StepReadReplyCode},
        {92, &LoginFlow::StepNone},             {96, &LoginFlow::StepReplyCode},
        {110, &LoginFlow::StepSendContinue},    {120, &LoginFlow::StepRetryDelay},
        {130, &LoginFlow::StepReadFinalCode},   {132, &LoginFlow::StepNone},
        {136, &LoginFlow::StepSubCode},         {140, &LoginFlow::StepReadLobbyByte},
        {150, &LoginFlow::StepFinalReply},      {190, &LoginFlow::StepSubCodeDetail},
        {200, &LoginFlow::StepReconnectReply},  {210, &LoginFlow::StepReadQueueValue},
        {220, &LoginFlow::StepReadNoticeLength}, {230, &LoginFlow::StepOpenNoticeUrl},
        {240, &LoginFlow::StepValueReply},      {250, &LoginFlow::StepReadChunkLength},
        {260, &LoginFlow::StepReadChunk},       {270, &LoginFlow::StepApplyVarChunk},
        {280, &LoginFlow::StepSendKeyBlock},    {290, &LoginFlow::StepAwaitWebToken},
        {300, &LoginFlow::StepReadTokenByte},   {310, &LoginFlow::StepExchangeToken},
    };
}

LoginFlow::~LoginFlow() = default;

void LoginFlow::OpenSettings(StorageOwner& owner) {
    loginGroup.Open(owner, 1, "login");
    totpGroup.Open(owner, 1, "totp");
}

void LoginFlow::StoreDisplayName(const std::string& name) {
    if (!loginGroup.HasStore()) return;
    // The read needs room for its terminator.
    std::string held(loginGroup.GetLength(kDisplayNameKey) + 1, '\0');
    uint32_t length = static_cast<uint32_t>(held.size());
    // With nothing stored, held is only the terminator's one byte; the comparison is skipped and
    // the name is written.
    if (loginGroup.GetBytes(kDisplayNameKey, held.data(), length) && held.size() > 1) {
        held.resize(length);
        // An unchanged name returns here, so the store is written only when the name differs.
        if (held == name) return;
    }
    loginGroup.Set(kDisplayNameKey, name.data(), static_cast<uint32_t>(name.size()));
}

void LoginFlow::SetLinks(std::unique_ptr<LoginLink> game, std::unique_ptr<LoginLink> lobby) {
    // `connection` is a plain pointer into one of the two owned links. It is cleared before they
    // are replaced, because it would otherwise point at a destroyed link.
    if (connection == gameLink_.get() || connection == lobbyLink_.get()) connection = nullptr;
    gameLink_ = std::move(game);
    lobbyLink_ = std::move(lobby);
}

void LoginFlow::SetResult(int32_t code) {
    if (kind == kKindLobby)
        lobbyResult = code;
    else
        worldResult = code;
    // Running codes such as -3 are stored without telling the listener; server codes, giving up
    // and a refused block are announced.
    if (code > 0 || code == -5 || code == kResultBlockRefused) NotifyResult(code);
}

// The listener is told while the step is already 0, the link not yet closed by this call and
// `reconnect` still set. Values a listener should read, such as the retry delay, have to be stored
// before this call.
void LoginFlow::EndWith(int32_t code) {
    step = 0;
    SetResult(code);
    if (connection) connection->Close();
    reconnect = false;
}

void LoginFlow::StoreKindResult(int32_t code) {
    if (kind == kKindLobby)
        lobbyResult = code;
    else
        worldResult = code;
}

// Differs from EndWith in two ways: the connection stays open and the code is announced whatever
// its value. The reconnect reply relies on the first, since the game goes on over the same link.
void LoginFlow::StopWith(int32_t code) {
    step = 0;
    StoreKindResult(code);
    NotifyResult(code);
    reconnect = false;
}

// Reads an n-byte number, high byte first, and moves from step `own` to `next`: bytes 01 2C with n
// = 2 give 300. Until Need(n) holds it takes nothing and leaves the step alone, so the handler can
// simply run again on the next tick. The sum is 64 bits wide, so n may be at most 8.
template <class T>
bool LoginFlow::ReadField(int32_t own, size_t n, T& out, int32_t next) {
    if (step != own || !Need(n)) return false;
    uint64_t value = 0;
    for (uint8_t b : Take(n)) value = value << 8 | b;
    out = static_cast<T>(value);
    step = next;
    return true;
}

void LoginFlow::FailSend() { EndWith(22); }

bool LoginFlow::SendOpcode(uint8_t op, bool clearQueue, int32_t next) {
    if (clearQueue) connection->ClearQueue();
    connection->Queue(&op, 1);
    // The step moves on only after the flush succeeds; a failure has already ended the login with
    // 22 and step 0.
    if (!connection->Flush()) {
        FailSend();
        return false;
    }
    step = next;
    return true;
}

// Tick asks this to decide whether a lost connect gets a pause before its retry; a lobby login
// never does.
bool LoginFlow::ReestablishingGame() const {
    const int32_t state = client_.GetState();
    return kind == kKindGame && (state == client_state::kLinkLost || state == client_state::kReconnecting);
}

// May return null, without a connector or without an endpoint of this kind, so callers check.
ServerEndpoint* LoginFlow::EndpointOfKind() {
    if (!connector_) return nullptr;
    return kind == kKindGame ? connector_->worldEndpoint.Get() : connector_->lobbyEndpoint.Get();
}

// Callers check Need(n) first, as the number of bytes read is not looked at here. A length of 0
// gives an empty vector without touching the link.
std::vector<uint8_t> LoginFlow::Take(size_t n) {
    std::vector<uint8_t> bytes(n);
    if (n) connection->Read(bytes.data(), n);
    return bytes;
}

// Settles the account key, then arms the connect; nothing is sent from here. The key comes from
// the override if there is one, else from the linked account on a resume, else from the hash of
// the user name.
void LoginFlow::Begin(int32_t kind_, LoginLink* link, const std::string& userName_, const std::string& password_,
                      const std::string& authCode_, bool trustDevice_, bool reconnect_, bool browserMode,
                      bool resume, int64_t linkedAccountId_) {
    kind = kind_;
    connection = link;
    userName = userName_;
    password = password_;
    authCode = authCode_;
    trustDevice = trustDevice_;
    reconnect = reconnect_;
    failureReason.clear();
    // A false browserMode leaves authMode alone, so a relogin keeps the earlier mode; the entry
    // points that start afresh clear it before calling.
    if (browserMode) authMode = 1;
    linkedAccountId = resume ? linkedAccountId_ : -1;
    bool keyFromResume = false;
    if (accountKeyOverride != -1) {
        accountKey = accountKeyOverride;
        if (hooks.storeAccountKey) hooks.storeAccountKey(accountKey);
    } else if (resume && linkedAccountId != -1) {
        // Only the low 32 bits become the key: id 0x100000005 gives 5. If they are all zero,
        // keyFromResume stays false and the checks below still run.
        accountKey = static_cast<int32_t>(linkedAccountId);
        if (hooks.storeAccountKey) hooks.storeAccountKey(accountKey);
        if (accountKey != 0) {
            resumeWithStoredKey = true;
            keyFromResume = true;
        }
    } else {
        accountKey = NameHash(userName);
        if (!userName.empty() && hooks.storeAccountKey) hooks.storeAccountKey(accountKey);
    }
    if (!keyFromResume) {
        // The stored key is asked for only when nothing else names the account: no name, no
        // override and no linked id.
        if (accountKey == 0 && userName.empty() && accountKeyOverride == -1 && linkedAccountId == -1 &&
            hooks.loadAccountKey) {
            int32_t stored = 0;
            if (hooks.loadAccountKey(stored)) accountKey = stored;
        }
        resumeWithStoredKey = resume;
        // Missing credentials are refused with 3 before the old connection is closed or the step
        // is changed. A resume or a token login needs neither name nor password.
        if (!resume && !tokenLogin && (userName.empty() || password.empty())) {
            SetResult(3);
            reconnect = false;
            return;
        }
    }
    if (connection) connection->Close();
    StoreKindResult(-3);
    // The next Tick runs StepConnect. Clearing `retries` gives this login its full set of
    // attempts, and -1 means that no pause is pending.
    step = 10;
    tickCounter = 0;
    retries = 0;
    retryAtMs = -1;
}

// Ignored without a result while another login runs, while the second connection is busy, or in
// the game unless a reconnect is marked. Clearing the override and the linked id makes Begin
// derive the key from the name.
void LoginFlow::LoginWithPassword(const std::string& name, const std::string& pass, const std::string& code,
                                  bool trust) {
    if (step != 0 || (hooks.secondConnectionBusy && hooks.secondConnectionBusy())) return;
    if (client_.GetState() == client_state::kInGame && !reconnect) return;
    linkedAccountId = -1;
    accountKeyOverride = -1;
    linkedAccountKey = 0;
    authMode = 0;
    gameLink_->Close();
    tokenLogin = false;
    retryDelayTicks = 0;
    detail2 = -1;
    detail1 = -1;
    resetRelogin = false;
    Begin(kKindGame, gameLink_.get(), name, pass, code, trust, false, false, false, -1);
}

void LoginFlow::LoginWithToken(const std::string& code, bool trust) {
    if (step != 0 || (hooks.secondConnectionBusy && hooks.secondConnectionBusy())) return;
    if (client_.GetState() == client_state::kInGame && !reconnect) return;
    linkedAccountId = -1;
    accountKeyOverride = -1;
    linkedAccountKey = 0;
    authMode = 0;
    gameLink_->Close();
    // Set before Begin, which would otherwise refuse the empty name and password with 3. The empty
    // name hashes to 0, so Begin also asks for the stored account key.
    tokenLogin = true;
    Begin(kKindLobby, lobbyLink_.get(), "", "", code, trust, false, false, false, -1);
}

// Unlike LoginWithPassword, this may run while the client is in the game, and it leaves the game
// link open as well as the earlier delay and detail values.
void LoginFlow::LobbyLoginWithPassword(const std::string& name, const std::string& pass, const std::string& code,
                                       bool trust) {
    if (step != 0 || (hooks.secondConnectionBusy && hooks.secondConnectionBusy())) return;
    linkedAccountId = -1;
    accountKeyOverride = -1;
    linkedAccountKey = 0;
    authMode = 0;
    tokenLogin = false;
    Begin(kKindLobby, lobbyLink_.get(), name, pass, code, trust, false, false, false, -1);
}

// Makes no idle check, so a server change replaces an attempt still under way; ReloginIfIdle adds
// the check. With an override in force the login resumes by account instead of by name and
// password, and uses the browser mode only when no linked account id is known.
void LoginFlow::Relogin(bool reconnect_, const std::string& code, bool trust) {
    if (accountKeyOverride == -1) {
        linkedAccountId = -1;
        linkedAccountKey = 0;
        Begin(kKindGame, gameLink_.get(), userName, password, code, trust, reconnect_, false, false, -1);
    } else {
        Begin(kKindGame, gameLink_.get(), "", "", code, trust, reconnect_, linkedAccountId == -1, true,
              linkedAccountId);
    }
}

void LoginFlow::ReloginIfIdle() {
    reconnect = true;
    if (step != 0 || (hooks.secondConnectionBusy && hooks.secondConnectionBusy())) {
        reconnect = false;
        return;
    }
    Relogin(true, "", false);
}

// Both forms drop the attempt and set both results to -2, so a caller that wants to report a code
// has to store it afterwards. With `relogin` a lobby login is begun from the remembered identity,
// so the flow may be running again on return; without it the client goes to the login screen.
void LoginFlow::Reset(bool relogin) {
    step = 0;
    retryAtMs = -1;
    lobbyResult = -2;
    worldResult = -2;
    // The sign-in mode stays: a relogin from here signs in the way the
    // abandoned attempt did. Only a fresh login by password or token clears it.
    // The one-time sign-in stops polling and the login's sounds end before
    // the state changes, so that nothing of the abandoned attempt lingers.
    if (hooks.abandoned) hooks.abandoned();
    if (relogin) {
        client_.SetState(client_state::kLoggingOut);
        gameLink_->Close();
        if (accountKeyOverride == -1)
            Begin(kKindLobby, lobbyLink_.get(), userName, password, "", false, false, false, false, linkedAccountId);
        else
            Begin(kKindLobby, lobbyLink_.get(), "", "", "", false, false, linkedAccountId == -1, true,
                  linkedAccountId);
    } else {
        client_.SetState(client_state::kLoginScreen);
    }
    if (hooks.loggedIn) hooks.loggedIn(false);
}

// Quieter than Reset: no listener is told and the client state stays as it is.
void LoginFlow::Cancel() {
    if (step == 0) return;
    if (connection) connection->Close();
    step = 0;
    retryAtMs = -1;
    lobbyResult = -2;
    worldResult = -2;
    reconnect = false;
}

void LoginFlow::OnStateChanged(int32_t oldState, int32_t newState) {
    using namespace client_state;
    if (newState == kLinkLost) {
        if (oldState == kInGame) {
            ReloginIfIdle();
        } else if (oldState == kServerChange) {
            // Saved first, because the relogin's Begin overwrites worldResult with -3.
            savedWorldResult = worldResult;
            savedDetail1 = detail1;
            savedDetail2 = detail2;
            if (connector_ && connector_->restorePreviousWorld) {
                // Back to the world the client came from when it is known;
                // either way the link is logged in again, its socket kept.
                const SharedRef<ServerEndpoint> previous = connector_->previousWorld;
                if (previous && previous->nodeId != -1 && previous->host.Length() != 0) {
                    const std::string host(previous->host.CStr(), previous->host.Length());
                    connector_->SetEndpoint(previous->nodeId, host.c_str(), previous->port,
                                            previous->alternatePort);
                }
                // Has to come before the relogin, whose Begin closes the game link.
                gameLink_->SetSocketAside();
                // Entering this state before the relogin makes ReestablishingGame true, so its
                // lost connects are retried with a pause.
                client_.SetState(kReconnecting);
                ReloginIfIdle();
            } else {
                Reset(resetRelogin);
            }
        } else {
            Reset(resetRelogin);
        }
    } else if (newState == kServerChange) {
        Relogin(false, "", false);
    }
}

void LoginFlow::Tick() {
    ++clientTick;
    // Step 100, entered on reply code 1, is a resting place: no link check and no time limit apply
    // there.
    if (step == 0 || step == 100) return;
    // A paused retry: nothing connects and nothing counts until its time.
    if (retryAtMs >= 0) {
        // The pause holds only the connect step. If a new step was set meanwhile, the old time is
        // dropped.
        if (step == 10 && NowMs() < retryAtMs) return;
        retryAtMs = -1;
    }
    // Once the hello is sent, a lost link ends the login with 22 and the login screen, without a
    // retry. During the hello step it counts as a failed attempt instead.
    if (step > 15 && (!connection || !connection->IsConnected())) {
        StopWith(22);
        Reset(false);
        return;
    }
    bool lost = false;
    if (step == 15) lost = !connection || (!connection->IsConnecting() && !connection->IsConnected());
    // With ticksPerSecond at 50, a first attempt has 500 ticks up to step 89; later steps and
    // later attempts have 2000. A sign-in mode other than 0 gets 6000 from step 60 on. The count
    // is not cleared at each step, so moving from 80 to 90 raises the limit but keeps the ticks
    // already used.
    int32_t limit = (retries == 0 && step <= 89 ? 10 : 40) * ticksPerSecond;
    if (authMode != 0 && step > 59) limit = 120 * ticksPerSecond;
    // Waiting in the world queue, step 210 or result 42, does not use up the limit.
    if (!(kind == kKindGame && (step == 210 || worldResult == 42))) ++tickCounter;
    if (tickCounter > limit || lost) {
        if (connection) connection->Close();
        // Three retries follow the first attempt, and each flips the port flag: 0, 1, 0, 1. Reply
        // code 23 draws on the same counter.
        if (retries <= 2) {
            ++retries;
            tickCounter = 0;
            if (ServerEndpoint* endpoint = EndpointOfKind()) endpoint->useAlternatePort ^= 1;
            step = 10;
            if (lost && ReestablishingGame() && hooks.steadyMs) {
                // `retries` was just raised, so the index runs from 0 to 2. Only a lost game
                // connect pauses; a timed-out attempt connects again in this same tick.
                retryAtMs = NowMs() + kReconnectPauseMs[retries - 1];
                return;
            }
        } else {
            StopWith(-5);
            Reset(false);
            return;
        }
    }
    // One handler a tick: the time limits above are counted in ticks, one
    // per step, and a step's reply gets a tick to arrive.
    auto handler = stepTable_.find(step);
    if (handler == stepTable_.end()) {
        step = 10;
        return;
    }
    (this->*(handler->second))();
}

bool LoginFlow::StepConnect() {
    if (step != 10) return true;
    // Ciphers from an earlier attempt must go, since the new connection's first bytes come before
    // its login block sets up new ones.
    connection->DropCiphers();
    ServerEndpoint* endpoint = EndpointOfKind();
    step = 12;
    // Without an endpoint the step still becomes 15, where Tick finds no link and counts a failed
    // attempt.
    if (endpoint) connection->Connect(endpoint->host.CStr(), endpoint->ActivePort());
    hasTrustValue = false;
    trustValue = 0;
    // Looked up under the account key chosen by Begin, again on each connect, for the
    // authenticator part of the block.
    if (hooks.findTrust) hasTrustValue = hooks.findTrust(accountKey, trustValue);
    step = 15;
    return false;
}

bool LoginFlow::StepSendHello() {
    if (step != 15) return true;
    if (connection->IsConnecting()) return false;
    // A connect that ended without a link since the driver looked is the
    // driver's to count on the next tick: ending here would leave a lost game
    // link with no attempt left running.
    if (!connection->IsConnected()) return false;
    SendOpcode(kOpLoginHello, true, 30);
    return true;
}

bool LoginFlow::StepFirstReply() {
    if (step != 30) return true;
    // All nine bytes are awaited, even when the first one is a refusal.
    if (!Need(9)) return false;
    std::vector<uint8_t> r = Take(9);
    if (r[0] != 0) {
        EndWith(r[0]);
        return true;
    }
    serverKey = 0;
    for (int i = 1; i < 9; ++i) serverKey = serverKey << 8 | r[static_cast<size_t>(i)];
    // Three ways on: the browser sign-in sends its key block, a token login waits for its web
    // session, and a password login goes straight to the login block. A token login after a lost
    // link also goes straight there, with the session token it already holds.
    if (authMode == 1) {
        step = 280;
    } else if (tokenLogin && client_.GetState() != client_state::kLinkLost) {
        const bool hasToken = hooks.hasAccessToken && hooks.hasAccessToken();
        if (!hasToken && authMode != 2 && authMode != 3) {
            client_.SetState(client_state::kLoginScreen);
            EndWith(65);
            return true;
        }
        if (hasToken && authMode != 2 && authMode != 3 && hooks.requestPlaySession) hooks.requestPlaySession();
        step = 290;
    } else {
        step = 80;
    }
    return true;
}

// The generator was seeded from the secure source in the constructor. The key serves the whole
// attempt: it decrypts the browser sign-in's replies and starts both stream ciphers.
void LoginFlow::ChooseLoginKey() {
    for (uint32_t& w : loginKey) w = random.Next();
}

void LoginFlow::KeyHeaderWritten() {
    // Every header written makes its key the one a later header sends back,
    // whether or not the server answered the attempt that carried it.
    std::memcpy(previousLoginKey, loginKey, sizeof loginKey);
}

// Leaves the region flag and the filler at their defaults; the step that needs them fills them in.
// `reconnecting` is true only in the lost-link state, not in the reconnecting state.
LoginBlockInput LoginFlow::BlockInput() const {
    LoginBlockInput in;
    in.kind = kind;
    in.reconnecting = client_.GetState() == client_state::kLinkLost;
    in.reconnectFlag = reconnect;
    std::memcpy(in.loginKey, loginKey, sizeof loginKey);
    std::memcpy(in.previousLoginKey, previousLoginKey, sizeof previousLoginKey);
    in.serverKey = serverKey;
    in.authCode = authCode;
    in.trustDevice = trustDevice;
    in.hasTrustValue = hasTrustValue;
    in.trustValue = trustValue;
    in.tokenLogin = tokenLogin;
    in.sessionToken = sessionToken;
    in.password = password;
    in.linkedAccountKey = linkedAccountKey;
    in.clientSessionId = clientSessionId;
    in.linkedAccountId = linkedAccountId;
    in.userName = userName;
    in.previousWorld = previousWorld;
    return in;
}

// False means that the login has already ended and the step is 0, so the caller must return
// without setting a step.
bool LoginFlow::SendBlock(const LoginBlock& block, bool clearQueue) {
    if (!block.ok) {
        // Nothing is sent: an empty or reduced block would only reach the
        // server as garbage.
        failureReason = block.reason;
        EndWith(kResultBlockRefused);
        return false;
    }
    if (clearQueue) connection->ClearQueue();
    connection->Queue(block.bytes.data(), block.bytes.size());
    if (!connection->Flush()) {
        FailSend();
        return false;
    }
    return true;
}

bool LoginFlow::StepSendLoginBlock() {
    if (step != 80) return true;
    missingArchives.clear();
    bool ready = true;
    // While an archive is pending the step stays at 80 and the list is rebuilt each tick. The time
    // limit keeps counting meanwhile.
    for (uint8_t archive : kLoginArchives)
        if (hooks.archivePending && hooks.archivePending(archive)) {
            ready = false;
            missingArchives.push_back(archive);
        }
    if (!ready) return false;
    // Revoked once, as the block goes: the ticks spent waiting for the
    // archives above must not each post the refresh token again.
    if (!tokenLogin && hooks.revokeRefreshToken) hooks.revokeRefreshToken();
    // The browser sign-in's short block carries no key: the server holds the
    // one the key block sent, and both ciphers start from it.
    const bool browser = authMode == 1;
    if (!browser) ChooseLoginKey();
    // Copied before KeyHeaderWritten, so previousLoginKey is still the key of the header before
    // this one; in the other order both keys in the block would be equal.
    LoginBlockInput in = BlockInput();
    if (!browser) KeyHeaderWritten();
    // Refresh runs first because FillConnectorFacts overwrites two of the facts and reads the mode
    // value from them.
    if (facts.refresh) facts.refresh(facts);
    FillConnectorFacts(in);
    if (!SendBlock(BuildLoginRequest(in, facts, rsaKey, browser), true)) return true;
    // Installed only after the block has gone out, and before the replies whose text is read
    // through the incoming cipher.
    connection->InstallCiphers(loginKey);
    step = 90;
    return true;
}

void LoginFlow::FillConnectorFacts(LoginBlockInput& in) {
    facts.lobbyNodeId = 0xFFFF;
    facts.endpointChangeFlag = 1;
    if (connector_) {
        const ServerEndpoint* lobby = connector_->lobbyEndpoint.Get();
        // An unknown or out-of-range node stays 0xFFFF; without the range check, the cast would
        // turn 65541 into 5.
        if (lobby && lobby->nodeId >= 0 && lobby->nodeId <= 0xFFFF)
            facts.lobbyNodeId = static_cast<uint16_t>(lobby->nodeId);
        const ServerEndpoint* world = connector_->worldEndpoint.Get();
        const ServerEndpoint* base = connector_->defaultWorld.Get();
        // The flag is 0 only when the current world is the default one; with no default world it
        // stays 1.
        if (base) facts.endpointChangeFlag = world && world->nodeId == base->nodeId ? 0 : 1;
    }
    // Outside a local set-up the lobby is told when the login comes through
    // another region's sign-in.
    uint8_t region = 0;
    if (environment != 4) {
        if (tokenLogin)
            region = authMode == 2 || authMode == 3;
        else
            region = facts.modeValue == 7 || facts.modeValue == 8 || alternateRegion || authMode == 2 ||
                     authMode == 3;
    }
    in.regionFlag = region;
}

// The key drawn here has to last through the whole browser sign-in: the page address, the linked
// account and later the ciphers depend on it, and StepSendLoginBlock draws no new one in this
// mode.
bool LoginFlow::StepSendKeyBlock() {
    if (step != 280) return true;
    ChooseLoginKey();
    LoginBlockInput in = BlockInput();
    KeyHeaderWritten();
    for (uint32_t& f : in.filler) f = random.Next();
    in.fillerByte = static_cast<uint8_t>(RandomBelow(255));
    if (facts.refresh) facts.refresh(facts);
    if (!SendBlock(BuildLoginKeyBlock(in, facts, rsaKey), false)) return true;
    step = 40;
    return true;
}

bool LoginFlow::StepReadUrlLength() { return ReadField(40, 2, pageBlockLength, 50); }

bool LoginFlow::StepOpenSignInPage() {
    if (step != 50) return true;
    if (!Need(pageBlockLength)) return false;
    std::vector<uint8_t> block = Take(pageBlockLength);
    XteaDecrypt(block.data(), block.size(), loginKey);
    const std::string url = Version0Text(block);
    // Text that could not be read arrives as an empty address and is still handed to the hook; a
    // missing or failing hook ends the login with 22.
    if (hooks.openUrl && hooks.openUrl(url)) {
        step = 60;
        return true;
    }
    EndWith(22);
    return true;
}

bool LoginFlow::StepWaitBrowserDone() {
    if (step != 60) return true;
    // One byte a run: a peer that streams other bytes cannot hold the tick.
    if (!Need(1)) return false;
    if (Take(1)[0] == 1) {
        step = 70;
        return true;
    }
    // Any byte but 1 is consumed and ignored, and the step's time limit goes on counting.
    return false;
}

bool LoginFlow::StepReadLinkedAccount() {
    if (step != 70) return true;
    if (!Need(16)) return false;
    std::vector<uint8_t> b = Take(16);
    // The 16 bytes hold two 8-byte numbers, each high byte first: the account id, then its key. An
    // id with its top bit set is negative and ends in 35.
    XteaDecrypt(b.data(), 16, loginKey);
    uint64_t id = 0, key = 0;
    for (int i = 0; i < 8; ++i) id = id << 8 | b[static_cast<size_t>(i)];
    for (int i = 8; i < 16; ++i) key = key << 8 | b[static_cast<size_t>(i)];
    linkedAccountId = static_cast<int64_t>(id);
    linkedAccountKey = key;
    if (linkedAccountId >= 0)
        step = 80;
    else
        StopWith(35);  // the connection stays open
    return true;
}

bool LoginFlow::StepReadReplyCode() { return ReadField(90, 1, replyCode, 96); }

// The order of the branches matters. Codes 21, 1, 52, 2 and 15 act the same whatever the client
// state; after them, any other code while the game link is being restored ends the attempt, so the
// later branches need not consider that case.
bool LoginFlow::StepReplyCode() {
    if (step != 96) return true;
    const int32_t code = replyCode;
    const int32_t state = client_.GetState();
    if (code == 21) {
        step = 120;
    } else if (code == 1) {
        step = 100;
        SetResult(1);
    } else if (code == 52) {
        pendingCode = 52;
        step = 220;
    } else if (code == 2) {
        if (kind == kKindLobby) {
            step = 140;
        } else {
            if (state == client_state::kLinkLost) client_.SetState(client_state::kReconnecting);
            // Cleared before the first chunk is read, so that only values from this login's chunks
            // remain.
            if (hooks.clearPlayerVars) hooks.clearPlayerVars();
            if (hooks.clearPendingVariableChanges) hooks.clearPendingVariableChanges();
            step = 250;
        }
    } else if (code == 15) {
        // -2 marks the length as not yet read; StepReconnectReply depends on it.
        reconnectPayloadLength = -2;
        step = 200;
    } else if (state == client_state::kLinkLost || state == client_state::kReconnecting) {
        if (connection) connection->Close();
        // Reset sets both results to -2, so the code is stored after it.
        Reset(false);
        SetResult(code);
    } else if (code == 23 && retries <= 2) {
        ++retries;
        tickCounter = 0;
        step = 10;
        connection->Close();
        return false;
    } else if (code == 42) {
        // The queue value is read next and the flow returns to step 90, so a waiting client can
        // get this code many times.
        step = 210;
        SetResult(42);
    } else if (code == 49 && kind == kKindLobby && state != client_state::kInGame) {
        if (lobbyResult != 52) SetResult(49);
        return false;
    } else if (code == 35 && resumeWithStoredKey && authMode != 1 && accountKeyOverride != -1) {
        authMode = 1;
        tickCounter = 0;
        step = 10;
        connection->Close();
        return false;
    } else if (code == 53) {
        step = 240;
        SetResult(53);
        // The listener told by SetResult may have changed the step, so it is checked again before
        // bytes are taken.
        if (step == 240 && Need(4)) return StepValueReply();
    } else if (code == 63) {
        step = 300;
    } else if (code == 64 || code == 65) {
        if (hooks.revokeRefreshToken) hooks.revokeRefreshToken();
        step = 0;
        SetResult(code);
    } else {
        EndWith(code);
    }
    return true;
}

bool LoginFlow::StepSendContinue() {
    if (step != 110) return true;
    SendOpcode(kOpLoginContinue, true, 90);
    return true;
}

bool LoginFlow::StepRetryDelay() {
    if (step != 120) return true;
    if (!Need(1)) return false;
    // Stored before EndWith announces 21, so that the listener can read it. A byte of 5 at 50
    // ticks a second gives 250.
    retryDelayTicks = Take(1)[0] * ticksPerSecond;
    EndWith(21);
    return true;
}

bool LoginFlow::StepReadFinalCode() { return ReadField(130, 1, subCode, 136); }

bool LoginFlow::StepSubCode() {
    if (step != 136) return true;
    if (subCode == 29 || subCode == 45) {
        pendingCode = subCode;
        step = 190;
        return true;
    }
    if (subCode == 2) {
        step = 140;
        return true;
    }
    EndSubCode(subCode);
    return true;
}

void LoginFlow::EndSubCode(int32_t code) {
    // A world login started from the lobby goes back to it through a new lobby login.
    const bool fromLobby = client_.GetState() == client_state::kLobby;
    EndWith(code);
    if (fromLobby) {
        Reset(true);
        // Reset has just set worldResult to -2 and the new lobby login writes only lobbyResult, so
        // the world's code is put back here.
        worldResult = code;
    }
}

bool LoginFlow::StepSubCodeDetail() {
    if (step != 190) return true;
    // Code 29 carries one byte and code 45 three: 07 01 2C gives detail1 = 7 and detail2 = 300.
    if (pendingCode == 29) {
        if (!Need(1)) return false;
        detail1 = Take(1)[0];
    } else {
        if (!Need(3)) return false;
        std::vector<uint8_t> b = Take(3);
        detail1 = b[0];
        detail2 = U16(b, 1);
    }
    EndSubCode(pendingCode);
    return true;
}

bool LoginFlow::StepReadLobbyByte() {
    if (!ReadField(140, 1, replyLength, 150)) return false;
    // The final reply gets a full time limit of its own, and the ten-second wait in StepFinalReply
    // is measured from here.
    tickCounter = 0;
    return true;
}

bool LoginFlow::StepFinalReply() {
    if (step != 150) return true;
    if (!Need(replyLength)) return false;
    // The reply stays unread in the link while the token reply is outstanding, so this check can
    // repeat each tick.
    if (hooks.tokenReplyPending && hooks.tokenReplyPending()) {
        if (tickCounter > 10 * ticksPerSecond) EndWith(-5);
        return false;
    }
    std::vector<uint8_t> bytes = Take(replyLength);
    const int64_t now = hooks.steadyMs ? hooks.steadyMs() : 0;
    FinalReply reply;
    try {
        reply = DecodeFinalReply(kind, bytes.data(), bytes.size(), connection->InCipher(), now);
    } catch (const KelException& e) {
        failureReason = std::string("the login server's final reply is malformed: ") + e.Message();
        EndWith(22);
        return true;
    }
    if (reply.hasTrust && hooks.storeTrust) hooks.storeTrust(accountKey, reply.trustValue);
    if (kind == kKindLobby && connector_) {
        const ServerEndpoint* base = connector_->worldEndpoint.Get();
        ServerEndpoint chosen(base ? base->owner : nullptr, reply.world.nodeId, reply.world.host.c_str(),
                              EndpointKind::kWorld, reply.world.port, reply.world.alternatePort);
        connector_->SetChosenWorld(chosen);
        // The lobby's world is recorded first; with automatic selection off, the default world
        // then takes its place and is applied.
        if (autoWorldSelectDisabled && connector_->defaultWorld) {
            connector_->SetChosenWorld(*connector_->defaultWorld);
            connector_->ApplyChosenWorld();
        } else if (environment != 4 && !(environment == 2 && reply.info.rights > 1) &&
                   connector_->WorldIsDefault()) {
            // A client still on the world it was started with goes where the lobby says.
            connector_->ApplyChosenWorld();
        }
    }
    if (hooks.finalReply) hooks.finalReply(reply);
    loginTick = clientTick;
    // Idle before the client state changes, so that whatever reacts to the new state finds no
    // login running. The connection stays open for the session.
    step = 0;
    if (kind == kKindGame) {
        worldResult = 2;
        NotifyResult(2);
        client_.SetState(client_state::kInGame);
    } else {
        lobbyResult = 2;
        NotifyResult(2);
        client_.SetState(client_state::kLobby);
    }
    return true;
}

bool LoginFlow::StepReconnectReply() {
    if (step != 200) return true;
    // The length is kept between ticks, so a payload that arrives late does not cause its first
    // two bytes to be read as a second length. A length of 0 hands the hook an empty payload.
    if (reconnectPayloadLength == -2) {
        if (!Need(2)) return false;
        reconnectPayloadLength = U16(Take(2), 0);
    }
    if (!Need(static_cast<size_t>(reconnectPayloadLength))) return false;
    std::vector<uint8_t> payload = Take(static_cast<size_t>(reconnectPayloadLength));
    StopWith(15);
    client_.SetState(client_state::kInGame);
    if (hooks.reconnectPayload) hooks.reconnectPayload(payload);
    return true;
}

bool LoginFlow::StepReadQueueValue() { return ReadField(210, 2, queuePosition, 90); }

bool LoginFlow::StepReadNoticeLength() { return ReadField(220, 2, messageLength, 230); }

bool LoginFlow::StepOpenNoticeUrl() {
    if (step != 230) return true;
    if (!Need(messageLength)) return false;
    std::vector<uint8_t> bytes = Take(messageLength);
    std::vector<uint8_t> text;
    IsaacCipher* in = connection->InCipher();
    for (uint8_t b : bytes) {
        const uint32_t k = in ? in->Next() : 0;
        // A byte equal to its key byte decodes to 0 and ends the text; the bytes after it do not
        // advance the cipher. Otherwise the subtraction wraps: 0x10 less 0xF8 gives 0x18.
        if (b == static_cast<uint8_t>(k)) break;
        text.push_back(static_cast<uint8_t>(b - k));
    }
    // The loop stops before storing a terminator, and ReadString needs one.
    text.push_back(0);
    ByteBuffer buffer(text.size());
    buffer.WriteBytes(text.data(), text.size());
    buffer.SetPosition(0);
    String url;
    buffer.ReadString(url);
    if (hooks.openUrl) hooks.openUrl(std::string(url.CStr(), url.Length()));
    SetResult(pendingCode);
    // A lobby login outside the game goes on waiting for the next reply code; any other login ends
    // here with its link closed.
    if (kind == kKindLobby && client_.GetState() != client_state::kInGame) {
        step = 90;
        return true;
    }
    step = 0;
    connection->Close();
    reconnect = false;
    return false;
}

bool LoginFlow::StepValueReply() {
    if (step != 240) return true;
    if (!Need(4)) return false;
    std::vector<uint8_t> b = Take(4);
    // Stored before EndWith, so the listener told of 53 can read the value.
    resultValue = static_cast<int32_t>(static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]);
    EndWith(53);
    return true;
}

bool LoginFlow::StepReadChunkLength() { return ReadField(250, 2, variablesLength, 260); }

// Steps 250, 260 and 270 form a loop, one chunk a round, until DecodeVarChunk reports the last.
bool LoginFlow::StepReadChunk() {
    if (step != 260) return true;
    if (!Need(variablesLength)) return false;
    variablesPayload = Take(variablesLength);
    step = 270;
    return true;
}

bool LoginFlow::StepApplyVarChunk() {
    if (step != 270) return true;
    std::vector<LoginVar> vars;
    bool last = false;
    try {
        // The whole chunk is decoded before any value is applied, so a malformed one changes
        // nothing; values from earlier chunks stay.
        last = DecodeVarChunk(variablesPayload.data(), variablesPayload.size(), hooks.varTypes, vars);
    } catch (const KelException& e) {
        failureReason = std::string("the login server's variables are malformed: ") + e.Message();
        variablesPayload.clear();
        EndWith(22);
        return true;
    }
    for (const LoginVar& v : vars)
        if (hooks.setPlayerVar) hooks.setPlayerVar(v);
    variablesPayload.clear();
    variablesLength = 0;
    if (!last) {
        step = 250;
        return false;
    }
    SendOpcode(kOpLoginContinue, false, 130);
    return true;
}

bool LoginFlow::StepAwaitWebToken() {
    if (step != 290) return true;
    std::string text;
    // -2 means still waiting. -1, which also stands for a missing hook, and 1401 to 1406 end the
    // login with 65. Any other outcome continues with the text as session token, and 1407 also
    // raises a flag.
    const int32_t outcome = hooks.takeWebOutcome ? hooks.takeWebOutcome(authMode, text) : -1;
    if (outcome == -2) return false;
    if (outcome == -1 || (outcome >= 1401 && outcome <= 1406)) {
        step = 0;
        SetResult(65);
        if (hooks.revokeRefreshToken) hooks.revokeRefreshToken();
        return true;
    }
    webTokenFlag = outcome == 1407;
    accountFlagPending = false;
    sessionToken = std::move(text);
    step = 80;
    return true;
}

bool LoginFlow::StepReadTokenByte() { return ReadField(300, 1, tokenGrantLength, 310); }

bool LoginFlow::StepExchangeToken() {
    if (step != 310) return true;
    if (!Need(tokenGrantLength)) return false;
    std::vector<uint8_t> bytes = Take(tokenGrantLength);
    IsaacCipher* in = connection->InCipher();
    // Each byte takes one key word, so the cipher advances by exactly the length of the grant and
    // stays in step for what follows.
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(b - (in ? in->Next() : 0));
    std::vector<std::string> texts;
    ByteBuffer buffer(bytes.size());
    if (!bytes.empty()) buffer.WriteBytes(bytes.data(), bytes.size());
    buffer.SetPosition(0);
    try {
        for (int i = 0; i < 5; ++i) {
            String s;
            buffer.ReadString(s);
            texts.emplace_back(s.CStr(), s.Length());
        }
        // The value is dropped; the read only makes a grant without these eight bytes fail as
        // malformed.
        buffer.ReadU64();
    } catch (const KelException& e) {
        failureReason = std::string("the login server's token grant is malformed: ") + e.Message();
        EndWith(22);
        return true;
    }
    if (hooks.storeDisplayName) hooks.storeDisplayName(texts[4]);
    if (hooks.exchangeTokenGrant) hooks.exchangeTokenGrant(texts);
    // The link stays open and the server's next reply code decides how the login goes on.
    step = 90;
    return true;
}

}  // namespace kel
