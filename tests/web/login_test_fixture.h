// A login flow wired to the loopback server's login side on 127.0.0.1: a
// client that only keeps its state, the connector's endpoints on the
// server's two ports, and a tick loop that waits for a condition.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "gameserver/login_server.h"
#include "gameserver/login_test_key.h"
#include "platform/client.h"
#include "web/login_flow.h"
#include "web/server_connector.h"

namespace kel::test {

class StateClient final : public Client {
public:
    void SetState(int32_t newState) override {
        for (auto it = listeners.rbegin(); it != listeners.rend(); ++it) (*it)->OnStateChanged(state, newState);
        state = newState;
        states.push_back(newState);
    }
    int32_t GetState() const override { return state; }
    int32_t state = client_state::kLoginScreen;
    std::vector<ClientStateListener*> listeners;
    std::vector<int32_t> states;
};

class LoginFixture : public ::testing::Test {
protected:
    LoginFixture()
        : connector(nullptr, ServerEndpoint(nullptr, 1, "127.0.0.1", EndpointKind::kWorld, 0, 0),
                    ServerEndpoint(nullptr, 2, "127.0.0.1", EndpointKind::kLobby, 0, 0),
                    ServerEndpoint(nullptr, 3, "127.0.0.1", EndpointKind::kUpdate, 0, 0)),
          flow(client) {}

    void SetUp() override {
        ASSERT_TRUE(server.Listen(0, 0));
        for (ServerEndpoint* e : {connector.worldEndpoint.Get(), connector.lobbyEndpoint.Get(),
                                   connector.defaultWorld.Get(), connector.defaultLobby.Get()}) {
            e->port = server.Port();
            e->alternatePort = server.AlternatePort();
            e->useAlternatePort = 0;
        }
        flow.Attach(&connector);
        flow.rsaKey = LoginRsaKey::FromHex(gameserver::kLoginTestPublicExponent, gameserver::kLoginTestModulus);
        flow.resultCallback = [this](int32_t code) { results.push_back(code); };
        flow.hooks.setPlayerVar = [this](const LoginVar& v) { vars.push_back(v); };
        client.listeners.push_back(&flow);
    }
    void TearDown() override { server.Stop(); }

    // Ticks until `done` holds or `ticks` ran out; one tick a millisecond.
    bool TickUntil(const std::function<bool()>& done, int ticks = 3000) {
        for (int i = 0; i < ticks; ++i) {
            if (done()) return true;
            flow.Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    bool Idle() { return flow.step == 0; }

    gameserver::LoginServer server;
    StateClient client;
    ServerConnector connector;
    LoginFlow flow;
    std::vector<int32_t> results;
    std::vector<LoginVar> vars;
};

}  // namespace kel::test
