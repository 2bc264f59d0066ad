// The host resolver's answers, its port rules, its worker limit and its end
// while a look-up is still running.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net/held_name_server.h"
#include "net/socket/host_resolver.h"

namespace kel::test {

namespace {

HostAnswer WaitFor(HostResolver& resolver, const std::string& host) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    HostAnswer answer;
    while (!(answer = resolver.Lookup(host)).done && std::chrono::steady_clock::now() < deadline) {
        resolver.Request(host);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return answer;
}

}  // namespace

TEST(HostResolver, AnswersLoopbackAndKeepsOneEntryPerHost) {
    HostResolver resolver;
    EXPECT_FALSE(resolver.Lookup("127.0.0.1").done) << "never requested";
    resolver.Request("127.0.0.1:43594");
    resolver.Request("127.0.0.1:43594");
    HostAnswer answer = WaitFor(resolver, "127.0.0.1:43594");
    ASSERT_TRUE(answer.done);
    EXPECT_FALSE(answer.failed);
    ASSERT_EQ(answer.addresses.size(), 1u);
    EXPECT_EQ(answer.addresses[0].kind, NetAddress::kIpv4);
    EXPECT_EQ(answer.addresses[0].bytes[0], 127);
    EXPECT_EQ(answer.addresses[0].bytes[3], 1);
    EXPECT_EQ(resolver.Entries(), 1u);
}

TEST(HostResolver, PortsOutsideTheRangeFailWithoutALookup) {
    std::vector<NetAddress> addresses;
    for (const char* host : {"127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:http", "127.0.0.1:"})
        EXPECT_FALSE(HostResolver::Resolve(host, addresses)) << host;
    for (const char* host : {"127.0.0.1:1", "127.0.0.1:65535", "localhost"})
        EXPECT_TRUE(HostResolver::Resolve(host, addresses)) << host;
    EXPECT_FALSE(HostResolver::Resolve("127.0.0.1:" + std::string(600, '1'), addresses));
}

TEST(HostResolver, AFailedHostIsAnsweredAndNotRetried) {
    HostResolver resolver;
    HostAnswer answer = WaitFor(resolver, "no-such-host.invalid:80");
    ASSERT_TRUE(answer.done);
    EXPECT_TRUE(answer.failed);
    EXPECT_TRUE(answer.addresses.empty());
    resolver.Request("no-such-host.invalid:80");
    EXPECT_TRUE(resolver.Lookup("no-such-host.invalid:80").done);
}

TEST(HostResolver, NoMoreThanEightWorkers) {
    HostResolver resolver;
    for (int i = 0; i < 20; ++i) resolver.Request("127.0.0." + std::to_string(i + 1) + ":80");
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(WaitFor(resolver, "127.0.0." + std::to_string(i + 1) + ":80").done);
    EXPECT_LE(resolver.LiveWorkers(), 8);
}

// Letting the resolver go while a look-up runs returns at once; the worker
// keeps the table until its look-up returns, then ends on its own.
TEST(HostResolver, GoingAwayNeverWaitsForALookUpInProgress) {
    HeldNameServer nameServer;
    auto resolver = std::make_unique<HostResolver>();
    resolver->Request("slow.example:43594");
    ASSERT_TRUE(HeldNameServer::WaitForLookUp());
    resolver.reset();
    EXPECT_EQ(HeldNameServer::HeldNow(), 1) << "the resolver waited for the look-up to end";
    EXPECT_EQ(HostResolver::RunningWorkers(), 1);
    HeldNameServer::Release();
    EXPECT_TRUE(HeldNameServer::WaitForWorkersToEnd()) << HostResolver::RunningWorkers() << " still running";
}

// Resolvers made and let go while their look-ups hang leave their workers
// running; past two resolvers' worth no new one starts until they end.
TEST(HostResolver, ResolversLetGoCannotPileUpWorkers) {
    HeldNameServer nameServer;
    for (int i = 0; i < 40; ++i) {
        HostResolver resolver;
        resolver.Request("slow" + std::to_string(i) + ".example:80");
        while (HeldNameServer::HeldNow() < std::min(i + 1, HostResolver::kMaxRunningWorkers) &&
               HostResolver::RunningWorkers() > HeldNameServer::HeldNow())
            std::this_thread::yield();
    }
    EXPECT_EQ(HostResolver::RunningWorkers(), HostResolver::kMaxRunningWorkers);
    HeldNameServer::Release();
    EXPECT_TRUE(HeldNameServer::WaitForWorkersToEnd());
}

}  // namespace kel::test
