// LoginConnection, the second connection of the login screen: in client
// state 23 it opens the lobby link, logs in with one LobbyLinkLogin block,
// installs the ISAAC ciphers on a reply of 2 and then keeps the link for the
// server packet step and the script commands. A small step machine of its
// own, stepped once per client tick.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/client.h"
#include "platform/client_state_listener.h"
#include "web/login_blocks.h"
#include "web/login_link.h"

namespace kel {

class ServerConnector;

// Main thread only.
class LoginConnection final : public ClientStateListener {
public:
    static constexpr int32_t kStateIdle = 0;
    static constexpr int32_t kStateConnect = 10;
    static constexpr int32_t kStateSendBlock = 15;
    static constexpr int32_t kStateAwaitReply = 20;
    static constexpr int32_t kStateLinked = 30;
    // 40 seconds of client ticks in one state before a retry.
    static constexpr int32_t kTimeoutTicks = 2000;
    static constexpr int32_t kMaxRetries = 3;
    static constexpr int32_t kResultCreated = -2;
    static constexpr int32_t kResultRunning = -3;
    static constexpr int32_t kResultGaveUp = -5;
    // No block could be made (the login key refused it); `failureReason` says why.
    static constexpr int32_t kResultBlockRefused = -7;

    explicit LoginConnection(Client& client);
    ~LoginConnection() override;
    LoginConnection(const LoginConnection&) = delete;
    LoginConnection& operator=(const LoginConnection&) = delete;

    // The lobby link it runs on (its own view of it), the connector holding
    // the lobby endpoint, and what the block copies from the client and the
    // key it is wrapped with (both owned by the login flow).
    void Attach(std::unique_ptr<LoginLink> link, ServerConnector* connector, LoginClientFacts* facts,
                const LoginRsaKey* key);
    LoginLink* Link() { return link_.get(); }

    // Entering state 23 starts a login from the connect; state 10 gives the link up.
    void OnStateChanged(int32_t oldState, int32_t newState) override;
    // The client tick's step.
    void Tick();
    void SendLoginBlock();
    // Closes the link; a new attempt on the other port, or gives up after the third.
    void Retry();

    bool Linked() const { return state == kStateLinked; }
    const std::string& FailureReason() const { return failureReason; }

    // State, main thread only; the script commands read the result, the
    // status values and the message, and set the script flag.
    uint32_t seedWords[4] = {};
    int32_t tickCounter = 0;
    int32_t retryCounter = 0;
    int32_t state = kStateIdle;
    int32_t result = kResultCreated;
    int32_t statusValues[3] = {-2, -2, -2};
    int32_t messageStatus = -2;
    std::string message;
    uint8_t scriptFlag = 0;
    std::string failureReason;
    int32_t timeoutTicks = kTimeoutTicks;

    // A fresh local player reference replaces the client's once the block is sent.
    std::function<void()> replaceLocalPlayer;
    // Random words; the platform's secure source unless a test gives its own.
    std::function<uint32_t()> secureRandom;
    std::function<int32_t(int32_t bound)> randomBelow;

private:
    [[maybe_unused]] Client& client_;
    std::unique_ptr<LoginLink> link_;
    ServerConnector* connector_ = nullptr;
    LoginClientFacts* facts_ = nullptr;
    const LoginRsaKey* key_ = nullptr;
};

}  // namespace kel
