// The server base URL: the game connection's endpoint when there is one,
// otherwise built from the client's configuration. The application shell is
// not part of this library, so a small host stands in for its client fields.
#include <gtest/gtest.h>

#include <string>

#include "core/text/host_services.h"
#include "core/text_test_support.h"

namespace kel {
namespace {

using test::Text;

class ConfiguredHost : public HostServices {
public:
    bool connected = false;
    const ServerEndpoint* endpoint = nullptr;
    bool tls = false;
    String host = String::FromCString("world.example.net");
    bool defaultEnvironment = true;
    uint32_t world = 0;
    mutable int endpointCalls = 0;

    bool HasGameConnection() const override { return connected; }
    const ServerEndpoint* GameConnectionEndpoint() const override { return endpoint; }
    String EndpointBaseUrl(const ServerEndpoint& e) const override {
        ++endpointCalls;
        EXPECT_EQ(&e, endpoint);
        return String::FromCString("https://endpoint.example.net:43594");
    }
    bool ConfiguredTls() const override { return tls; }
    String ConfiguredHostName() const override { return String::FromRange(host.Begin(), host.End()); }
    bool InDefaultEnvironment() const override { return defaultEnvironment; }
    uint32_t ConfiguredWorld() const override { return world; }
};

TEST(CurrentServerBaseUrl, BuiltFromTheConfiguration) {
    struct Case {
        bool tls;
        bool defaultEnvironment;
        uint32_t world;
        const char* expected;
    };
    const Case cases[] = {
        {false, true, 0, "http://world.example.net:80"},
        {false, true, 57, "http://world.example.net:80"},  // the world number does not matter here
        {true, true, 1, "https://world.example.net:80"},
        {false, false, 1, "http://world.example.net:7001"},
        {true, false, 300, "https://world.example.net:7300"},
        {false, false, 58536, "http://world.example.net:0"},     // 65536 kept to 16 bits
        {false, false, 60000, "http://world.example.net:1464"},  // 67000 kept to 16 bits
    };
    for (const Case& c : cases) {
        ConfiguredHost host;
        host.tls = c.tls;
        host.defaultEnvironment = c.defaultEnvironment;
        host.world = c.world;
        String url = String::FromCString("previous text");
        CurrentServerBaseUrl(url, host);
        EXPECT_EQ(Text(url), c.expected)
            << "tls " << c.tls << ", default " << c.defaultEnvironment << ", world " << c.world;
        EXPECT_EQ(url.Capacity(), 200u);
    }
}

TEST(CurrentServerBaseUrl, ConnectionEndpointWins) {
    ConfiguredHost host;
    host.connected = true;
    String url = String::FromCString("previous text");
    host.CurrentServerBaseUrl(url);
    EXPECT_EQ(url.Length(), 0u) << "a connection without an endpoint yet gives an empty text";
    EXPECT_EQ(host.endpointCalls, 0);

    // The endpoint is opaque here: only its identity travels back to the host.
    int standIn = 0;
    host.endpoint = reinterpret_cast<const ServerEndpoint*>(&standIn);
    host.CurrentServerBaseUrl(url);
    EXPECT_EQ(Text(url), "https://endpoint.example.net:43594");
    EXPECT_EQ(host.endpointCalls, 1);
}

}  // namespace
}  // namespace kel
