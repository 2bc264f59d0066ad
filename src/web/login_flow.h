// LoginFlow, one login attempt from the first connect to the lobby or the
// game: a step machine whose handlers run from the client tick, reading the
// server's replies from the link without blocking and moving the step on.
// Results are kept per kind (lobby, game) and reported to the callback.
// Passwords, tokens and trust values stay in memory and the credential
// store; nothing here writes them to a log or a settings group.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/crypto/isaac.h"
#include "platform/client.h"
#include "platform/client_state_listener.h"
#include "platform/settings_group.h"
#include "web/login_blocks.h"
#include "web/login_link.h"
#include "web/login_replies.h"

namespace kel {

class ServerConnector;
struct ServerEndpoint;

// What the flow asks of the rest of the client; every hook may be empty.
struct LoginHooks {
    std::function<int64_t()> steadyMs;
    std::function<bool(const std::string&)> openUrl;
    // True while an archive's index is still pending (the login waits).
    std::function<bool(int)> archivePending;
    std::function<bool(int32_t accountKey, uint32_t& value)> findTrust;
    std::function<void(int32_t accountKey, uint32_t value)> storeTrust;
    std::function<void()> revokeRefreshToken;
    // The web sign-in: whether an access token is held, asking for a play
    // session, the outcome of the token source of a mode (-2 while pending)
    // with its text, whether a token reply is pending, and a grant exchange.
    std::function<bool()> hasAccessToken;
    std::function<void()> requestPlaySession;
    std::function<int32_t(int32_t mode, std::string& text)> takeWebOutcome;
    std::function<bool()> tokenReplyPending;
    std::function<void(const std::vector<std::string>& texts)> exchangeTokenGrant;
    // Player variables: their types, the store emptied by reply 2, the values.
    LoginVarTypes varTypes;
    std::function<void()> clearPlayerVars;
    // The same reply drops the client variables' changes not yet sent.
    std::function<void()> clearPendingVariableChanges;
    std::function<void(const LoginVar&)> setPlayerVar;
    std::function<void(const std::vector<uint8_t>&)> reconnectPayload;
    // The final reply, applied before the step ends and the state changes.
    std::function<void(const FinalReply&)> finalReply;
    // An abandoned attempt: the one-time sign-in stops, and the login's
    // music, jingle and sounds stop; called before the state changes.
    std::function<void()> abandoned;
    // The launcher's logged-in flag: cleared by every reset.
    std::function<void(bool)> loggedIn;
    // The account key kept under "atotp" in the "login" group.
    std::function<bool(int32_t&)> loadAccountKey;
    std::function<void(int32_t)> storeAccountKey;
    std::function<void(const std::string&)> storeDisplayName;
    std::function<bool()> secondConnectionBusy;
};

// Main thread only.
class LoginFlow final : public ClientStateListener {
public:
    static constexpr int32_t kKindLobby = 1;
    static constexpr int32_t kKindGame = 2;
    // The block could not be made (the key refused it); `failureReason` says why.
    static constexpr int32_t kResultBlockRefused = -7;
    // While a lost game session is re-established, the attempt after one
    // whose connect failed waits this long (the first retry the first
    // figure): a game server on its way back refuses connects for a few
    // seconds, and four attempts at once would end the game before it is up.
    // An attempt that ran into its time limit has waited already.
    static constexpr int64_t kReconnectPauseMs[3] = {1000, 2000, 4000};

    using Handler = bool (LoginFlow::*)();

    explicit LoginFlow(Client& client);
    ~LoginFlow() override;
    LoginFlow(const LoginFlow&) = delete;
    LoginFlow& operator=(const LoginFlow&) = delete;

    // The links of the two login kinds (game, lobby) and the endpoints.
    void Attach(ServerConnector* connector) { connector_ = connector; }
    LoginLink& GameLink() { return *gameLink_; }
    LoginLink& LobbyLink() { return *lobbyLink_; }
    void SetLinks(std::unique_ptr<LoginLink> game, std::unique_ptr<LoginLink> lobby);

    void Begin(int32_t kind, LoginLink* link, const std::string& userName, const std::string& password,
               const std::string& authCode, bool trustDevice, bool reconnect, bool browserMode, bool resume,
               int64_t linkedAccountId);
    void LoginWithPassword(const std::string& userName, const std::string& password,
                           const std::string& authCode, bool trustDevice);
    void LoginWithToken(const std::string& authCode, bool trustDevice);
    // A lobby login with typed credentials (the direct login's first half).
    void LobbyLoginWithPassword(const std::string& userName, const std::string& password,
                                const std::string& authCode = "", bool trustDevice = false);
    void Relogin(bool reconnect, const std::string& authCode, bool trustDevice);
    void ReloginIfIdle();
    // Abandons the attempt: client state 10, or with `relogin` 40 and a new lobby login.
    void Reset(bool relogin);
    void Cancel();
    void OnStateChanged(int32_t oldState, int32_t newState) override;

    // The client tick's driver: time-outs and retries, then one handler.
    void Tick();

    void SetResult(int32_t code);
    void NotifyResult(int32_t code) {
        if (resultCallback) resultCallback(code);
    }
    bool Busy() const { return step != 0; }
    // The direct login: the application fills the credentials, then asks.
    void StartDirectLogin() { directLoginAsked = true; }

    // Opens the "login" group (the last account key under "atotp", the
    // display name under "dn") and the "totp" group an older client left its
    // trust values in.
    void OpenSettings(StorageOwner& owner);
    // Keeps `name` under "dn" when it differs from the value held there.
    void StoreDisplayName(const std::string& name);

    // The blocks' view of the flow.
    LoginBlockInput BlockInput() const;
    const std::string& FailureReason() const { return failureReason; }

    // Step handlers, one a tick; the driver does not look at the result.
    bool StepConnect();
    bool StepNone() { return false; }
    bool StepSendHello();
    bool StepFirstReply();
    bool StepReadUrlLength();
    bool StepOpenSignInPage();
    bool StepWaitBrowserDone();
    bool StepReadLinkedAccount();
    bool StepSendLoginBlock();
    bool StepReadReplyCode();
    bool StepReplyCode();
    bool StepSendContinue();
    bool StepRetryDelay();
    bool StepReadFinalCode();
    bool StepSubCode();
    bool StepReadLobbyByte();
    bool StepFinalReply();
    bool StepSubCodeDetail();
    bool StepReconnectReply();
    bool StepReadQueueValue();
    bool StepReadNoticeLength();
    bool StepOpenNoticeUrl();
    bool StepValueReply();
    bool StepReadChunkLength();
    bool StepReadChunk();
    bool StepApplyVarChunk();
    bool StepSendKeyBlock();
    bool StepAwaitWebToken();
    bool StepReadTokenByte();
    bool StepExchangeToken();

    // State, main thread only.
    int32_t step = 0;
    std::function<void(int32_t)> resultCallback;
    int32_t kind = 0;
    LoginLink* connection = nullptr;
    bool resumeWithStoredKey = false;
    uint64_t serverKey = 0;
    uint32_t loginKey[4] = {};
    // The key of the last header written, sent again while re-establishing
    // a game session.
    uint32_t previousLoginKey[4] = {};
    IsaacCipher random;
    std::string userName;
    std::string password;
    std::string authCode;
    bool trustDevice = true;
    bool hasTrustValue = false;
    uint32_t trustValue = 0;
    int32_t accountKey = 0;
    int32_t tickCounter = 0;
    int32_t retries = 0;
    // The steady time before which the next connect waits; -1 none.
    int64_t retryAtMs = -1;
    uint8_t replyLength = 0;
    uint16_t messageLength = 0;
    int32_t pendingCode = 0;
    uint32_t loginTick = 0;
    int32_t resultValue = 0;
    bool reconnect = false;
    int32_t authMode = 0;
    int32_t accountKeyOverride = -1;
    int64_t linkedAccountId = -1;
    uint16_t pageBlockLength = 0;
    uint64_t linkedAccountKey = 0;
    uint64_t clientSessionId = 0;
    bool tokenLogin = false;
    std::string sessionToken;
    uint8_t tokenGrantLength = 0;
    int32_t worldResult = -2;
    int32_t lobbyResult = -2;
    int32_t retryDelayTicks = 0;
    int32_t detail1 = -1;
    int32_t detail2 = -1;
    uint16_t queuePosition = 0;
    bool resetRelogin = false;
    uint8_t replyCode = 0;
    uint8_t subCode = 0;
    bool autoWorldSelectDisabled = false;
    // Set by "enabledesktopsso" only; nothing clears it.
    bool oneTimeLoginOnDesktop = false;
    std::vector<uint8_t> variablesPayload;
    uint16_t variablesLength = 0;
    int32_t reconnectPayloadLength = -2;
    int32_t savedWorldResult = -2;
    int32_t savedDetail1 = -1;
    int32_t savedDetail2 = -1;
    bool webTokenFlag = false;
    // A script marked the account flag word pending (2) until the next token answer.
    bool accountFlagPending = false;
    // The world or login method the scripts last started with (-1 none),
    // kept between logins: a start to the same one keeps the linked account
    // for the next attempt, another drops it.
    int32_t lastTarget = -1;
    // The alternate-region sign-in; nothing sets it yet, so the region flag
    // follows the mode value and the sign-in mode alone.
    bool alternateRegion = false;
    int32_t previousWorld = -1;
    std::vector<uint8_t> missingArchives;
    std::string failureReason;
    bool directLoginAsked = false;
    int32_t ticksPerSecond = 50;
    int32_t environment = -1;  // the launcher's environment entry; 4 is a local set-up
    uint32_t clientTick = 0;

    SettingsGroup loginGroup;
    SettingsGroup totpGroup;  // read only to move its values into the credential store
    static constexpr const char* kAccountKeyName = "atotp";
    static constexpr const char* kDisplayNameKey = "dn";

    LoginHooks hooks;
    LoginClientFacts facts;
    LoginRsaKey rsaKey;

private:
    void EndWith(int32_t code);
    // The kind's result, without reporting it.
    void StoreKindResult(int32_t code);
    // Ends the attempt with `code`, reported, the connection left as it is.
    void StopWith(int32_t code);
    // The ending of a sub-code that is not a success.
    void EndSubCode(int32_t code);
    // The handshake's plain reads at step `own`: `n` bytes, big-endian, into
    // `out`, then step `next`; false while the bytes are not there.
    template <class T>
    bool ReadField(int32_t own, size_t n, T& out, int32_t next);
    // A game login that re-establishes the running game (client state 35 or 36).
    bool ReestablishingGame() const;
    int64_t NowMs() const { return hooks.steadyMs ? hooks.steadyMs() : 0; }
    void FailSend();
    // Sends the one-byte packet `op` and moves to `next`; a failed send ends with 22.
    bool SendOpcode(uint8_t op, bool clearQueue, int32_t next);
    ServerEndpoint* EndpointOfKind();
    bool Need(size_t n) { return connection && connection->BytesAvailable() >= n; }
    std::vector<uint8_t> Take(size_t n);
    // The request step empties the connection's send queue first; the key block does not.
    bool SendBlock(const LoginBlock& block, bool clearQueue);
    void ChooseLoginKey();
    void KeyHeaderWritten();
    // The connector's and the region's fields of the login block.
    void FillConnectorFacts(LoginBlockInput& in);

    Client& client_;
    ServerConnector* connector_ = nullptr;
    std::unique_ptr<LoginLink> gameLink_;
    std::unique_ptr<LoginLink> lobbyLink_;
    std::map<int32_t, Handler> stepTable_;
};

}  // namespace kel
