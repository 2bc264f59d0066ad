// The world pings of the login screen through the application, against a
// name server that holds its answers: turning the pings off and shutting the
// client down go on while a look-up is still running.
#include <gtest/gtest.h>

#include <memory>

#include "app/loopback_app_fixture.h"
#include "net/held_name_server.h"
#include "net/socket/host_resolver.h"
#include "web/server_connector.h"

namespace kel::test {
namespace {

class WorldPingsApp : public LoopbackAppTest {};

// The script turns the pings off while a world's host is being looked up:
// the next tick drops the resolver and returns with the look-up still held,
// and so does the shut-down of a client whose next look-up is held.
TEST_F(WorldPingsApp, NeitherTheTickNorTheShutDownWaitsForALookUp) {
    HeldNameServer nameServer;
    std::unique_ptr<MyrApp> started;
    uint32_t tick = 0;
    ASSERT_NO_FATAL_FAILURE(StartReady(started, tick));
    MyrApp& app = *started;
    ASSERT_TRUE(TickUntil(app, tick, [&] { return app.GetState() == client_state::kLoginScreen; }));
    ServerConnector& connector = *app.connection.serverConnector;
    WorldListEntry slow{"slow.example:43594"};
    connector.worlds.PushBack(&slow);
    connector.pingsWanted = 1;
    ASSERT_TRUE(TickUntil(app, tick, [&] { return HeldNameServer::HeldNow() == 1; }));

    connector.pingsWanted = 0;
    ++tick;
    app.TickClient(tick, tick, true);
    EXPECT_FALSE(connector.resolverService);
    EXPECT_EQ(HeldNameServer::HeldNow(), 1) << "the tick waited for the look-up";

    // A new resolver files the host again: a second look-up is held.
    connector.pingsWanted = 1;
    ASSERT_TRUE(TickUntil(app, tick, [&] { return HeldNameServer::HeldNow() == 2; }));
    started->Shutdown();
    started.reset();
    EXPECT_EQ(HeldNameServer::HeldNow(), 2) << "the shut-down waited for the look-up";

    HeldNameServer::Release();
    EXPECT_TRUE(HeldNameServer::WaitForWorkersToEnd()) << HostResolver::RunningWorkers() << " still running";
}

}  // namespace
}  // namespace kel::test
