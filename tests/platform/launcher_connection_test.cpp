// The client's end of the launcher link against a raw launcher over real
// FIFOs: the bytes on the wire, the handshake and its refusal, the requests
// handed to the main thread, broken and refused pipes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher_test_util.h"
#include "platform/launcher/launcher_connection.h"
#include "platform/diagnostic_sink.h"

namespace kel {
namespace {

using launcher_test::Hex;
using launcher_test::RawLauncher;
using launcher_test::RecordingHost;
using Bytes = std::vector<uint8_t>;

Bytes Header(uint16_t opcode, uint16_t version = 1) {
    return {static_cast<uint8_t>(opcode >> 8), static_cast<uint8_t>(opcode),
            static_cast<uint8_t>(version >> 8), static_cast<uint8_t>(version)};
}

void Append(Bytes& to, const std::string& text, bool zero = true) {
    to.insert(to.end(), text.begin(), text.end());
    if (zero) to.push_back(0);
}

void AppendU16(Bytes& to, uint16_t v) {
    to.push_back(static_cast<uint8_t>(v >> 8));
    to.push_back(static_cast<uint8_t>(v));
}

Bytes EndCodeReply(uint64_t endCode, uint16_t version = 1) {
    Bytes reply = Header(1, version);
    for (int shift = 56; shift >= 0; shift -= 8) reply.push_back(static_cast<uint8_t>(endCode >> shift));
    return reply;
}

// A connection and a raw launcher; Link() runs the handshake to state 2.
class LauncherConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        id = launcher_test::FreshLauncherId();
        launcher = std::make_unique<RawLauncher>(id);
        connection = std::make_unique<LauncherConnection>(host, id);
    }
    void TearDown() override {
        connection.reset();
        launcher.reset();
    }

    void Link(const Bytes& reply) {
        connection->Start();
        launcher->Open();
        ASSERT_EQ(Hex(launcher->ReadFrame()), "06 00 00 00 00 04 00 03");
        launcher->WriteFrame(reply);
        ASSERT_EQ(connection->WaitForLink(5000), LauncherConnection::kLinked) << connection->Failure();
    }
    void Link() {
        Bytes reply = EndCodeReply(0);
        Append(reply, "/tmp/cache-a");
        Append(reply, "/tmp/user-a");
        Link(reply);
    }

    uint64_t id = 0;
    RecordingHost host;
    std::unique_ptr<RawLauncher> launcher;
    std::unique_ptr<LauncherConnection> connection;
};

TEST(LauncherNamesTest, StemAndPathsFollowTheLauncherId) {
    std::string stem = LauncherConnection::StemFor(6699);
    EXPECT_EQ(stem, "Tq9LauncherConnection_1A2B");
    EXPECT_EQ(LauncherPipe::PipePath(stem, true), "/tmp/Tq9LauncherConnection_1A2B_i");
    EXPECT_EQ(LauncherPipe::PipePath(stem, false), "/tmp/Tq9LauncherConnection_1A2B_o");
}

TEST_F(LauncherConnectionTest, HandshakeBringsFoldersWindowSettingsAndResetToTheMainThread) {
    Bytes reply = EndCodeReply(0, 2);
    Append(reply, "/tmp/cache-b");
    Append(reply, "/tmp/user-b");
    AppendU16(reply, 4);  // launcher version
    reply.push_back(1);   // settings reset
    AppendU16(reply, 7);  // title, sizes, saved rectangle
    Append(reply, "Myr Test");
    for (uint16_t v : {640, 480, 1920, 1080, 1280, 720}) AppendU16(reply, v);
    AppendU16(reply, 16);
    for (int i = 0; i < 16; ++i) reply.push_back(static_cast<uint8_t>(i));
    Link(reply);

    EXPECT_EQ(host.moves, (std::vector<std::string>{"cache /tmp/cache-b", "user /tmp/user-b"}));
    for (auto thread : host.moveThreads) EXPECT_EQ(thread, std::this_thread::get_id());
    EXPECT_TRUE(host.resetRequested);
    EXPECT_EQ(host.window.title, "Myr Test");
    EXPECT_TRUE(host.window.startHidden);
    int32_t expected[6] = {640, 480, 1920, 1080, 1280, 720};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(host.window.limits[i], expected[i]) << "limit " << i;
    EXPECT_EQ(host.window.width, 1280.0f);
    EXPECT_EQ(host.window.height, 720.0f);
    ASSERT_EQ(host.window.savedRect.size(), 16u);
    EXPECT_EQ(host.window.savedRect[15], 15);
    // No folder-change messages during the handshake.
    connection->SendStage(1);
    EXPECT_EQ(Hex(launcher->ReadFrame()), "05 00 00 16 00 01 01");
}

TEST_F(LauncherConnectionTest, ProgressStagesAndWindowRectOnTheWire) {
    Link();
    connection->SendLoadingProgress(100.0f);
    connection->SendLoadingProgress(100.0f);
    connection->SendLoadingProgress(NAN);
    connection->SendStage(8);
    connection->SendStage(8);
    connection->SendWindowRect(100, 50, 801, 600);
    connection->OnWindowShown();
    connection->OnWindowShown();
    connection->SendLoginState(true);
    connection->SendFatalError(1);
    EXPECT_EQ(Hex(launcher->ReadFrame()), "08 00 00 0D 00 01 42 C8 00 00");
    EXPECT_EQ(Hex(launcher->ReadFrame()), "05 00 00 16 00 01 08");
    EXPECT_EQ(Hex(launcher->ReadFrame()),
              "1A 00 00 1A 00 01 01 F4 01 5E 00 10 00 00 00 64 00 00 00 32 00 00 03 21 00 00 02 58");
    EXPECT_EQ(Hex(launcher->ReadFrame()), "04 00 00 03 00 01");
    EXPECT_EQ(Hex(launcher->ReadFrame()), "04 00 00 04 00 01");
    EXPECT_EQ(Hex(launcher->ReadFrame()), "05 00 00 18 00 01 01");
    EXPECT_TRUE(connection->RequestClose());
    EXPECT_EQ(Hex(launcher->ReadFrame()), "04 00 00 20 00 01");
    EXPECT_EQ(host.quitCount, 0);
}

TEST_F(LauncherConnectionTest, FileMoveMessagesWriteNullPathsAsEmpty) {
    ByteBuffer starting, done;
    connection->BuildFileMoveStarting(starting, "/a", nullptr);
    connection->BuildFileMoveDone(done, 2, nullptr, "/b");
    EXPECT_EQ(Hex(Bytes(starting.Data(), starting.Data() + starting.Position())), "00 11 00 01 2F 61 00 00");
    EXPECT_EQ(Hex(Bytes(done.Data(), done.Data() + done.Position())), "00 12 00 01 00 02 00 2F 62 00");
}

TEST_F(LauncherConnectionTest, NonZeroEndCodeSendsFullProgressAndGoodbyeAndStopsTheWaitAtOnce) {
    connection->Start();
    launcher->Open();
    ASSERT_EQ(Hex(launcher->ReadFrame()), "06 00 00 00 00 04 00 03");
    launcher->WriteFrame(EndCodeReply(5));
    auto begin = std::chrono::steady_clock::now();
    // The wait ends with the link, not with its time-out.
    EXPECT_EQ(connection->WaitForLink(60000), LauncherConnection::kIdle);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
    EXPECT_TRUE(connection->EndRequested());
    EXPECT_NE(connection->Failure().find("end code 5"), std::string::npos) << connection->Failure();
    EXPECT_EQ(Hex(launcher->ReadFrame()), "08 00 00 0D 00 01 42 C8 00 00");
    EXPECT_EQ(Hex(launcher->ReadFrame()), "04 00 00 0C 00 01");
    EXPECT_TRUE(launcher->ReadFrame().empty());
    EXPECT_TRUE(launcher->eof) << "the client's writing end stayed open";
    EXPECT_TRUE(host.WaitForQuit());
    EXPECT_FALSE(host.running);
}

TEST_F(LauncherConnectionTest, AnotherOpcodeBeforeTheReplyEndsTheLink) {
    connection->Start();
    launcher->Open();
    ASSERT_EQ(Hex(launcher->ReadFrame()), "06 00 00 00 00 04 00 03");
    launcher->WriteFrame(Header(11));
    EXPECT_EQ(connection->WaitForLink(60000), LauncherConnection::kIdle);
    EXPECT_TRUE(host.WaitForQuit());
    EXPECT_TRUE(launcher->ReadFrame().empty());
    EXPECT_TRUE(launcher->eof);
}

TEST_F(LauncherConnectionTest, ALauncherThatClosesItsPipeEndsTheLink) {
    Link();
    launcher->CloseWrite();
    EXPECT_TRUE(host.WaitForQuit());
    EXPECT_EQ(connection->GetState(), LauncherConnection::kIdle);
}

TEST_F(LauncherConnectionTest, ALauncherThatStopsReadingLosesTheLinkWithoutSigpipe) {
    Link();
    launcher->CloseRead();
    connection->SendStage(3);
    EXPECT_TRUE(host.WaitForQuit());
    EXPECT_FALSE(connection->Writer().IsOpen());
}

TEST_F(LauncherConnectionTest, ALauncherThatNeverReadsDoesNotBlockTheSender) {
    Link();
    // Far more than the pipe holds: every send returns at once, and past the
    // queue's bound the link is given up.
    std::string path(200, 'p');
    size_t sent = 0;
    for (int i = 0; i < 10000; ++i) {
        ByteBuffer move;
        connection->BuildFileMoveStarting(move, path.c_str(), path.c_str());
        if (connection->Send(move)) ++sent;
    }
    EXPECT_TRUE(host.WaitForQuit());
    EXPECT_GT(sent, 1000u);
    EXPECT_LT(sent, 10000u);
    EXPECT_NE(connection->Writer().Failure().find("stopped reading"), std::string::npos)
        << connection->Writer().Failure();
}

TEST_F(LauncherConnectionTest, FramesCutIntoSingleBytesAndFramesSharingAReadAreWhole) {
    connection->Start();
    launcher->Open();
    ASSERT_EQ(Hex(launcher->ReadFrame()), "06 00 00 00 00 04 00 03");
    Bytes reply = EndCodeReply(0);
    Append(reply, "/tmp/c");
    Append(reply, "/tmp/u");
    Bytes frame{static_cast<uint8_t>(reply.size()), 0};
    frame.insert(frame.end(), reply.begin(), reply.end());
    for (uint8_t b : frame) launcher->Write({b});
    ASSERT_EQ(connection->WaitForLink(5000), LauncherConnection::kLinked) << connection->Failure();
    // Two show requests in one write.
    Bytes both{5, 0, 0, 31, 0, 1, 1, 5, 0, 0, 31, 0, 1, 0};
    launcher->Write(both);
    ASSERT_TRUE(host.WaitForPosted(2));
    host.RunPosted();
    EXPECT_EQ(host.shows, (std::vector<bool>{true, false}));
}

TEST_F(LauncherConnectionTest, MalformedMessagesAreIgnoredWithoutHarm) {
    Link();
    Bytes unterminated = Header(14);
    Append(unterminated, "/tmp/no-end", false);
    Bytes oneString = Header(14);
    Append(oneString, "/tmp/only-cache");
    const std::vector<Bytes> cases = {
        {},                   // empty frame
        {0, 31},              // shorter than a header
        Header(31),           // show without its byte
        unterminated,         // folder string without its zero
        oneString,            // user folder missing
        Header(999),          // unknown opcode
        Header(1),            // a second handshake reply
        {0, 10, 0, 1, 7, 7},  // skipped value
    };
    for (const Bytes& message : cases) launcher->WriteFrame(message);
    launcher->WriteFrame(Header(11));
    ASSERT_TRUE(host.WaitForQuit());
    EXPECT_EQ(host.PostedCount(), 0u) << "a malformed request was acted on";
    EXPECT_EQ(connection->GetState(), LauncherConnection::kLinked);
}

TEST_F(LauncherConnectionTest, TooLongAMessageIsRefusedAndTheLinkStays) {
    Link();
    ByteBuffer huge = BeginLauncherMessage(17, 1, 70000);
    huge.SetPosition(70004);
    std::string reported;
    {
        // The sender's fault reaches the diagnostic sink with its call stack.
        AppDiagnosticSink sink;
        sink.output = [&](const char* text) { reported = text; };
        EXPECT_FALSE(connection->Send(huge));
    }
    EXPECT_NE(connection->Writer().Failure().find("longer than a frame"), std::string::npos);
    EXPECT_NE(reported.find("launcher message of 70004 bytes not sent"), std::string::npos) << reported;
    EXPECT_NE(reported.find(",-- callstack --"), std::string::npos) << reported;
    connection->SendStage(4);
    EXPECT_EQ(Hex(launcher->ReadFrame()), "05 00 00 16 00 01 04");
}

TEST_F(LauncherConnectionTest, WindowAndFolderRequestsRunOnTheMainThread) {
    Link();
    host.moves.clear();
    Bytes folders = Header(14);
    Append(folders, "/tmp/cache-new");
    Append(folders, "");
    launcher->WriteFrame({0, 31, 0, 1, 0});
    launcher->WriteFrame(folders);
    launcher->WriteFrame(Header(20));
    ASSERT_TRUE(host.WaitForPosted(3));
    EXPECT_TRUE(host.shows.empty()) << "the reading thread showed the window";
    EXPECT_TRUE(host.moves.empty()) << "the reading thread moved a folder";
    host.RunPosted();
    EXPECT_EQ(host.shows, (std::vector<bool>{false}));
    EXPECT_EQ(host.showThreads[0], std::this_thread::get_id());
    // The empty user folder is refused; the cache folder moves.
    EXPECT_EQ(host.moves, (std::vector<std::string>{"cache /tmp/cache-new"}));
    EXPECT_NE(connection->Failure().find("empty user folder"), std::string::npos) << connection->Failure();
    EXPECT_EQ(Hex(launcher->ReadFrame()), "04 00 00 10 00 01");
    EXPECT_EQ(Hex(launcher->ReadFrame()), "04 00 00 13 00 01");
    EXPECT_EQ(Hex(launcher->ReadFrame()),
              "14 00 00 15 00 01 01 02 03 04 05 06 07 08 00 00 00 00 00 00 01 C8");
}

TEST_F(LauncherConnectionTest, FolderMessageWithNoBytesSendsNothing) {
    Link();
    launcher->WriteFrame(Header(14));
    launcher->WriteFrame(Header(11));
    ASSERT_TRUE(host.WaitForQuit());
    EXPECT_EQ(host.PostedCount(), 0u);
}

// A pipe that is not this user's own FIFO is refused before anything is
// read or written.
struct RefusedCase {
    const char* name;
    bool onWritingEnd;
    const char* expected;
    void (*plant)(const std::string& path);
};

class RefusedPipeTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedPipeTest, IsRefusedWithAClearError) {
    const RefusedCase& c = GetParam();
    if (std::string(c.name) == "other_owner" && ::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a FIFO away";
    uint64_t id = launcher_test::FreshLauncherId();
    RawLauncher launcher(id);
    std::string path = c.onWritingEnd ? launcher.readPath : launcher.writePath;
    ::unlink(path.c_str());
    c.plant(path);
    RecordingHost host;
    {
        LauncherConnection connection(host, id);
        connection.Start();
        EXPECT_EQ(connection.WaitForLink(5000), LauncherConnection::kFailed);
        std::string failure = connection.Failure();
        EXPECT_NE(failure.find(path), std::string::npos) << failure;
        EXPECT_NE(failure.find(c.expected), std::string::npos) << failure;
        EXPECT_TRUE(host.WaitForQuit());
        EXPECT_FALSE(connection.RequestClose());
    }
    ::unlink(path.c_str());
    ::unlink((path + ".target").c_str());
}

void PlantFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ::close(fd);
}
void PlantLink(const std::string& path) {
    ::mkfifo((path + ".target").c_str(), 0600);
    ::symlink((path + ".target").c_str(), path.c_str());
}
void PlantOpenFifo(const std::string& path) {
    ::mkfifo(path.c_str(), 0600);
    ::chmod(path.c_str(), 0622);
}
void PlantForeignFifo(const std::string& path) {
    ::mkfifo(path.c_str(), 0600);
    if (::chown(path.c_str(), 65534, 65534) != 0) ::perror("chown");
}
void PlantNothing(const std::string&) {}

INSTANTIATE_TEST_SUITE_P(
    Pipes, RefusedPipeTest,
    ::testing::Values(RefusedCase{"regular_file", false, "is not a FIFO", PlantFile},
                      RefusedCase{"regular_file_write", true, "is not a FIFO", PlantFile},
                      RefusedCase{"symlink", false, "symbolic link", PlantLink},
                      RefusedCase{"group_writable", false, "written by other users", PlantOpenFifo},
                      RefusedCase{"other_owner", false, "belongs to user 65534", PlantForeignFifo},
                      RefusedCase{"missing", false, "cannot be opened", PlantNothing}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LauncherConnectionLifeTest, DestroyedWhileTheWritingEndWaitsForItsReader) {
    uint64_t id = launcher_test::FreshLauncherId();
    RawLauncher launcher(id);
    RecordingHost host;
    auto connection = std::make_unique<LauncherConnection>(host, id);
    connection->Start();
    EXPECT_EQ(connection->WaitForLink(0), LauncherConnection::kIdle);
    EXPECT_EQ(CurrentLauncherLink(), connection.get());
    connection.reset();
    EXPECT_EQ(CurrentLauncherLink(), nullptr);
    EXPECT_EQ(host.quitCount, 0);
}

}  // namespace
}  // namespace kel
