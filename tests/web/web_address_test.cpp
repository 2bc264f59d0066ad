// Endpoint base addresses, the connector's endpoint changes and the web page
// addresses by environment.
#include "web/web_address.h"

#include <gtest/gtest.h>

#include "web/server_connector.h"
#include "web/server_endpoint.h"

namespace kel {
namespace {

const int32_t kLive = 0, kTest2 = 2, kLocal = 4;

TEST(ServerEndpointBaseUrl, ByEnvironmentKindAndTls) {
    EndpointConfig live{&kLive, false}, test{&kTest2, false}, tls{&kTest2, true};
    struct Case {
        const EndpointConfig* config;
        EndpointKind kind;
        int32_t node;
        const char* url;
    } cases[] = {
        {&live, EndpointKind::kWorld, 12, "http://w.example:80"},
        {&test, EndpointKind::kWorld, 12, "http://w.example:7012"},
        {&test, EndpointKind::kLobby, 12, "http://w.example:12012"},
        {&test, EndpointKind::kWorld, 60000, "http://w.example:1464"},
        {&tls, EndpointKind::kLobby, 12, "https://w.example:443"},
    };
    for (const Case& c : cases) {
        ServerEndpoint endpoint(c.config, c.node, "w.example", c.kind, 43594, 443);
        EXPECT_STREQ(endpoint.BaseUrl().CStr(), c.url);
    }
}

TEST(ServerConnectorEndpoints, SetChooseApplyAndSwitch) {
    EndpointConfig config{&kLocal, false};
    ServerEndpoint world(&config, 1, "world", EndpointKind::kWorld, 100, 101);
    ServerEndpoint lobby(&config, 2, "lobby", EndpointKind::kLobby, 200, 201);
    ServerEndpoint update(&config, 3, "update", EndpointKind::kUpdate, 300, 301);
    ServerConnector connector(nullptr, world, lobby, update);

    connector.worldEndpoint->useAlternatePort = 0;
    EXPECT_EQ(connector.SetEndpoint(9, "w9", 900, 901), 1);
    EXPECT_STREQ(connector.worldEndpoint->host.CStr(), "w9");
    EXPECT_EQ(connector.worldEndpoint->ActivePort(), 900) << "the flag stays as it was";
    EXPECT_EQ(connector.worldEndpoint->kind, EndpointKind::kWorld);
    EXPECT_STREQ(connector.defaultWorld->host.CStr(), "world") << "the default copy is untouched";

    ServerEndpoint none(&config, -1, "nowhere", EndpointKind::kWorld, 1, 2);
    connector.SetChosenWorld(none);
    connector.ApplyChosenWorld();
    EXPECT_STREQ(connector.worldEndpoint->host.CStr(), "w9") << "node -1 means none chosen";

    ServerEndpoint chosen(&config, 5, "w5", EndpointKind::kWorld, 500, 501);
    chosen.useAlternatePort = 0;
    connector.SetChosenWorld(chosen);
    EXPECT_EQ(connector.chosenWorld->useAlternatePort, 1) << "a copy starts with the flag set";
    connector.ApplyChosenWorld();
    EXPECT_EQ(connector.worldEndpoint->nodeId, 5);
    EXPECT_EQ(connector.worldEndpoint->alternatePort, 501);

    connector.SwitchWorld(7, "w7", 700, 701, 1);
    EXPECT_EQ(connector.restorePreviousWorld, 1);
    EXPECT_STREQ(connector.previousWorld->host.CStr(), "w5");
    EXPECT_STREQ(connector.worldEndpoint->host.CStr(), "w7");

    connector.lobbyEndpoint = nullptr;
    connector.SetLobbyEndpoint(4, "l4", 400, 401);
    EXPECT_EQ(connector.lobbyEndpoint->kind, EndpointKind::kLobby);
    EXPECT_EQ(connector.lobbyEndpoint->useAlternatePort, 1);
}

TEST(WebServiceUrl, HostByEnvironment) {
    const int32_t tokens[] = {0, 1, 2, 3, 4, 5, 10};
    const char* expected[] = {
        "https://services.vornhaven.com/l=3/a=7/",     "https://services-qa.vornhaven.com/l=3/a=7/",
        "https://services-rc.vornhaven.com/l=3/a=7/",  "https://services-wip.vornhaven.com/l=3/a=7/",
        "https://local.vornhaven.com/l=3/a=7/",        "https://services-int.vornhaven.com/l=3/a=7/",
        "https://services.vornhaven.com/l=3/a=7/",
    };
    for (size_t i = 0; i < 7; ++i) {
        WebAddressContext context{&tokens[i], "vornhaven", 3, 7, ""};
        EXPECT_STREQ(BuildWebServiceUrl(context, "services", true).CStr(), expected[i]) << tokens[i];
    }
    WebAddressContext withP{&kLive, "vornhaven", 0, 0, "x1"};
    EXPECT_STREQ(BuildWebServiceUrl(withP, "www", false).CStr(), "http://www.vornhaven.com/l=0/a=0/p=x1/");
    EXPECT_STREQ(AccountCreationUrl(withP, true).CStr(),
                 "https://secure.vornhaven.com/l=0/a=0/p=x1/"
                 "m=account-creation/g=vornhaven/create_account?mod=vh-mobile&ssl=1&dest=/mobile/play");
}

}  // namespace
}  // namespace kel
