// The second connection's step machine.
#include "web/login_connection.h"

#include "core/math/random_state.h"
#include "platform/secure_random.h"
#include "web/server_connector.h"

namespace kel {

// Logs in once over the lobby link as a small state machine. Tick dispatches on the state,
// SendLoginBlock makes and sends the one block, and Retry sends a failure back to the connect
// until the retries run out. Attach has to supply a link and a connector before the connect step
// can move on. The seed words drawn for the block stay in the object because the reply step starts
// the ciphers from them. The result holds a negative local code or the server's reply byte.
LoginConnection::LoginConnection(Client& client)
    : secureRandom([] { return NextThreadSecureRandom(); }),
      randomBelow([](int32_t bound) { return RandomBelow(bound); }),
      client_(client) {}

LoginConnection::~LoginConnection() = default;

void LoginConnection::Attach(std::unique_ptr<LoginLink> link, ServerConnector* connector,
                             LoginClientFacts* facts, const LoginRsaKey* key) {
    link_ = std::move(link);
    connector_ = connector;
    facts_ = facts;
    key_ = key;
}

void LoginConnection::OnStateChanged(int32_t, int32_t newState) {
    if (newState == client_state::kLoginSecondConnection) {
        tickCounter = 0;
        retryCounter = 0;
        state = kStateConnect;
        result = kResultRunning;
        for (int32_t& v : statusValues) v = -2;
        messageStatus = -2;
        failureReason.clear();
    } else if (newState == client_state::kLoginScreen) {
        state = kStateIdle;
    }
}

void LoginConnection::Retry() {
    if (link_) link_->Close();
    // One login connects at most four times: with the port flag at 0, the attempts use 0, 1, 0 and
    // 1.
    if (retryCounter < kMaxRetries) {
        if (connector_ && connector_->lobbyEndpoint)
            connector_->lobbyEndpoint->useAlternatePort = connector_->lobbyEndpoint->useAlternatePort ? 0 : 1;
        tickCounter = 0;
        ++retryCounter;
        state = kStateConnect;
    } else {
        state = kStateIdle;
        result = kResultGaveUp;
    }
}

void LoginConnection::Tick() {
    if (state == kStateIdle) return;
    if (state == kStateLinked) {
        // Ticks in the linked state are not counted: only a lost link ends it.
        if (!link_ || !link_->IsConnected()) state = kStateIdle;
        return;
    }
    // The count restarts only with a new login or a retry, so the limit covers connect, send and
    // reply together. After Retry the switch sees the new state and may connect in this same tick.
    if (++tickCounter > timeoutTicks) Retry();
    switch (state) {
        case kStateConnect:
            if (link_ && connector_ && connector_->lobbyEndpoint) {
                const ServerEndpoint& lobby = *connector_->lobbyEndpoint;
                link_->Connect(lobby.host.CStr(), lobby.ActivePort());
                link_->ClearQueue();
                state = kStateSendBlock;
            }
            break;
        case kStateSendBlock:
            SendLoginBlock();
            break;
        case kStateAwaitReply: {
            if (!link_->IsConnected()) {
                Retry();
                break;
            }
            // Silence is no failure here; the running tick count turns it into a retry.
            if (link_->BytesAvailable() < 1) break;
            uint8_t reply = 0;
            link_->Read(&reply, 1);
            result = reply;
            if (reply != 2) {
                // A refusal ends the link quietly; the scripts read the byte.
                link_->Close();
                state = kStateIdle;
                break;
            }
            // These must still be the words sent in the block, or the two ends' ciphers would not
            // match.
            link_->InstallCiphers(seedWords);
            state = kStateLinked;
            link_->ClearQueue();
            // A failed flush replaces the linked state just set: Retry moves to the connect or to
            // idle.
            if (!link_->Flush()) Retry();
            break;
        }
        default:
            break;
    }
}

void LoginConnection::SendLoginBlock() {
    // While the connect is pending the state stays, so the next tick asks again.
    if (!link_ || link_->IsConnecting()) return;
    if (!link_->IsConnected()) {
        Retry();
        return;
    }
    link_->ClearQueue();
    for (uint32_t& w : seedWords) w = secureRandom();
    uint32_t filler[11];
    for (int i = 0; i < 10; ++i) {
        // Two draws make one word: 1 and then 2 give 0x00010002.
        const uint32_t high = static_cast<uint32_t>(randomBelow(65535));
        filler[i] = high << 16 | static_cast<uint32_t>(randomBelow(65535));
    }
    filler[10] = static_cast<uint32_t>(randomBelow(65535));
    static const LoginClientFacts kNoFacts;
    if (facts_ && facts_->refresh) facts_->refresh(*facts_);
    const LoginRsaKey key = key_ ? *key_ : LoginRsaKey::Program();
    const LoginBlock block = BuildLobbyLinkLogin(seedWords, filler, facts_ ? *facts_ : kNoFacts, key);
    if (!block.ok) {
        // Nothing goes out without its RSA part: the login ends with the reason.
        link_->Close();
        failureReason = block.reason;
        result = kResultBlockRefused;
        state = kStateIdle;
        return;
    }
    link_->Queue(block.bytes.data(), block.bytes.size());
    if (!link_->Flush()) {
        Retry();
        return;
    }
    if (replaceLocalPlayer) replaceLocalPlayer();
    state = kStateAwaitReply;
}

}  // namespace kel
