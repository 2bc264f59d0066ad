// The login's own socket link against the loopback login server: a server
// that floods the link is held back by the kernel's window, not buffered
// without end in the client.
#include "web/login_socket_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "gameserver/login_server.h"

namespace kel {
namespace {

TEST(SocketLoginLink, AFloodingServerIsHeldInTheKernelNotInTheLink) {
    gameserver::LoginServer server;
    ASSERT_TRUE(server.Listen(0, 0));
    gameserver::LoginScript flood;
    flood.floodHello = true;
    server.SetScripts({flood});

    SocketLoginLink link;
    link.Connect("127.0.0.1", server.Port());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (link.IsConnecting() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(link.IsConnected());
    const uint8_t hello = 14;
    link.Queue(&hello, 1);
    ASSERT_TRUE(link.Flush());

    // The flood goes on while the link is polled; it takes a little each time.
    size_t most = 0;
    size_t read = 0;
    std::vector<uint8_t> piece(1000);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < end) {
        const size_t waiting = link.BytesAvailable();
        most = std::max(most, waiting);
        if (waiting >= piece.size()) {
            link.Read(piece.data(), piece.size());
            read += piece.size();
            ASSERT_EQ(piece[0], 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(link.IsConnected());
    EXPECT_GT(read, 100000u) << "the link stopped delivering";
    EXPECT_GE(most, 65537u) << "the longest reply piece must still fit";
    EXPECT_LE(most, SocketLoginLink::kMaxHeldBytes) << "the link buffered the flood";
    link.Close();
    server.Stop();
}

}  // namespace
}  // namespace kel
