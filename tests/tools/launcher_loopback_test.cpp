// The loopback launcher against the client's launcher link, both in this
// process over real FIFOs: two framing codes written apart check each other.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../platform/launcher_test_util.h"
#include "launcher/loopback_launcher.h"
#include "platform/launcher/launcher_connection.h"

namespace {

using launcherpeer::HandshakeAnswer;
using launcherpeer::LoopbackLauncher;
using launcherpeer::Message;

// Turns the next message into text so that a test can compare it with one string. When Receive
// fails, the two fallback strings tell a closed client from a silent one, so a test can also
// expect the end of the stream.
std::string NextLine(LoopbackLauncher& launcher) {
    Message m;
    if (!launcher.Receive(m, 5000)) return launcher.ClientClosed() ? "(closed)" : "(nothing)";
    return LoopbackLauncher::Describe(m);
}

class LauncherLoopbackTest : public ::testing::Test {
protected:
    // Both ends get the same id, which is how they meet. Start comes before Open because Open
    // waits on this same thread for the client's end; in the other order nothing would be there to
    // answer. A failed ASSERT here also keeps the test body from running.
    void SetUp() override {
        id = launcher_test::FreshLauncherId();
        launcher = std::make_unique<LoopbackLauncher>(id);
        connection = std::make_unique<kel::LauncherConnection>(host, id);
        connection->Start();
        ASSERT_TRUE(launcher->Open(5000));
    }

    uint64_t id = 0;
    // Declared before the connection, which reports to it: members are destroyed in reverse order,
    // so the host outlives the connection.
    launcher_test::RecordingHost host;
    std::unique_ptr<LoopbackLauncher> launcher;
    std::unique_ptr<kel::LauncherConnection> connection;
};

TEST_F(LauncherLoopbackTest, ASessionFromHandshakeToGoodbye) {
    HandshakeAnswer answer;
    answer.cacheFolder = "/tmp/loop-cache";
    answer.userFolder = "/tmp/loop-user";
    answer.settingsReset = true;
    answer.sendTitle = true;
    answer.title = "Loopback";
    answer.sendSizes = true;
    // Three width and height pairs; the last, 1024 by 768, is the one the window width is checked
    // against below.
    uint16_t sizes[6] = {320, 240, 2560, 1440, 1024, 768};
    std::copy(sizes, sizes + 6, answer.sizes);
    // Sixteen raw bytes, expected back unchanged. Read as big-endian 32-bit numbers they are 10,
    // 20, 1024 and 768, since 4 * 256 is 1024 and 3 * 256 is 768.
    answer.savedRect = {0, 0, 0, 10, 0, 0, 0, 20, 0, 0, 4, 0, 0, 0, 3, 0};
    ASSERT_TRUE(launcher->Handshake(answer, 5000));
    ASSERT_EQ(connection->WaitForLink(5000), kel::LauncherConnection::kLinked) << connection->Failure();
    EXPECT_EQ(host.moves, (std::vector<std::string>{"cache /tmp/loop-cache", "user /tmp/loop-user"}));
    EXPECT_TRUE(host.resetRequested);
    EXPECT_EQ(host.window.title, "Loopback");
    EXPECT_EQ(host.window.width, 1024.0f);
    EXPECT_EQ(host.window.savedRect, answer.savedRect);

    connection->SendLoadingProgress(3.0f);
    connection->SendLoadingProgress(25.0f);
    connection->SendWindowRect(10, 20, 1024, 768);
    connection->OnWindowShown();
    EXPECT_EQ(NextLine(*launcher), "LoadingProgress 3.0");
    EXPECT_EQ(NextLine(*launcher), "LoadingProgress 25.0");
    // The centre is derived from the corner and size: 10 + 1024 / 2 = 522 and 20 + 768 / 2 = 404.
    EXPECT_EQ(NextLine(*launcher), "WindowRect centre 522,404 x 10 y 20 width 1024 height 768");
    EXPECT_EQ(NextLine(*launcher), "WindowShown");

    ASSERT_TRUE(launcher->SendSkippedValue());
    ASSERT_TRUE(launcher->SendShowWindow(true));
    ASSERT_TRUE(launcher->SendFolders("/tmp/loop-cache-2", "/tmp/loop-user-2"));
    ASSERT_TRUE(launcher->SendQueryDiskUsage());
    // Four messages went out but three posts are awaited. The wait must precede RunPosted, which
    // runs the posted work on this thread; the replies read below depend on it.
    ASSERT_TRUE(host.WaitForPosted(3));
    host.RunPosted();
    EXPECT_EQ(host.shows, (std::vector<bool>{true}));
    EXPECT_EQ(NextLine(*launcher), "FoldersChanging");
    EXPECT_EQ(NextLine(*launcher), "FoldersChanged");
    // The cache figure is 0x0102030405060708: eight different bytes, so a swapped or cut-off byte
    // would change the number.
    EXPECT_EQ(NextLine(*launcher), "DiskUsage cache 72623859790382856 user 456");
    EXPECT_EQ(host.moves.back(), "user /tmp/loop-user-2");

    {
        kel::ByteBuffer move;
        connection->BuildFileMoveDone(move, 0, "/tmp/a.db", "/tmp/b.db");
        connection->Send(move);
        EXPECT_EQ(NextLine(*launcher), "FileMoveDone result 0 \"/tmp/a.db\" \"/tmp/b.db\"");
    }

    ASSERT_TRUE(launcher->SendQuit());
    EXPECT_TRUE(host.WaitForQuit());
    for (int stage = 0; stage < 30; ++stage) {
        connection->SendStage(stage);
        // Stage 8 is sent twice, yet the loop below expects each stage once, so the repeat must
        // not reach the launcher.
        if (stage == 8) connection->SendStage(8);
    }
    // Closing comes before any stage is read: messages already sent must still arrive, in order,
    // ahead of the goodbye.
    connection->Close();
    for (int stage = 0; stage < 30; ++stage)
        EXPECT_EQ(NextLine(*launcher), "ShutdownStage " + std::to_string(stage));
    EXPECT_EQ(NextLine(*launcher), "Goodbye");
    EXPECT_EQ(NextLine(*launcher), "(closed)");
}

TEST_F(LauncherLoopbackTest, AnEndCodeEndsTheStart) {
    HandshakeAnswer answer;
    answer.endCode = 3;
    ASSERT_TRUE(launcher->Handshake(answer, 5000));
    // The handshake itself succeeds; the end code shows only here, as an idle link instead of a
    // linked one. The client still finishes its progress and says goodbye before closing.
    EXPECT_EQ(connection->WaitForLink(60000), kel::LauncherConnection::kIdle);
    EXPECT_EQ(NextLine(*launcher), "LoadingProgress 100.0");
    EXPECT_EQ(NextLine(*launcher), "Goodbye");
    EXPECT_EQ(NextLine(*launcher), "(closed)");
    EXPECT_TRUE(host.WaitForQuit());
}

TEST_F(LauncherLoopbackTest, AnOlderLauncherSendsNoWindowSettings) {
    HandshakeAnswer answer;
    answer.launcherVersion = 3;
    answer.sendTitle = true;  // not sent by a version 3 launcher
    answer.title = "ignored";
    ASSERT_TRUE(launcher->Handshake(answer, 5000));
    ASSERT_EQ(connection->WaitForLink(5000), kel::LauncherConnection::kLinked);
    EXPECT_TRUE(host.window.title.empty());
    EXPECT_FALSE(host.window.startHidden);
    // Empty folder paths are refused: nothing moves.
    EXPECT_TRUE(host.moves.empty());
}

TEST(LauncherLoopbackArgumentsTest, TheClientGetsLauncherAndTheIdInHex) {
    // The low byte varies while the rest stays fixed, so the id always holds hex letters and its
    // decimal form could not pass for it.
    LoopbackLauncher launcher(0x1A2B00 + (launcher_test::FreshLauncherId() & 0xFF));
    auto args = launcher.ClientArguments("/opt/myrclient", {"26", "1", "50", "3"});
    // The program, its four own arguments and the launcher pair make seven, with the pair last.
    ASSERT_EQ(args.size(), 7u);
    EXPECT_EQ(args[0], "/opt/myrclient");
    EXPECT_EQ(args[4], "3");
    EXPECT_EQ(args[5], "launcher");
    char hex[32];
    // Lower case with no 0x prefix, for example 1a2b07. The cast makes the argument match %llx
    // whatever type the id has.
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(launcher.Id()));
    EXPECT_EQ(args[6], hex);
}

}  // namespace
