// The update server over real sockets on 127.0.0.1, driven by a small client
// written here from the wire formats: handshake, control messages, 6-byte
// requests, block framing, urgent overtaking normal, the HTTP form, and each
// way the server can be told to misbehave.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include "build_paths.h"

#include <cstring>
#include <map>

#include "kx9/update_server.h"
#include "peer_test_util.h"

namespace kel::kx9peer {
namespace {

using namespace std::chrono_literals;
using testing::Hex;
using testing::SampleBytes;
using testing::TempDir;

// A blocking client socket; every read gives up after 10 s so a fault in the
// server fails the test instead of hanging it.
class TestLink {
public:
    explicit TestLink(uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        timeval tv{10, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~TestLink() { close(fd_); }
    bool Connected() const { return connected_; }

    void Send(const Bytes& b) { ASSERT_EQ(send(fd_, b.data(), b.size(), MSG_NOSIGNAL), ssize_t(b.size())); }
    void Send(const std::string& s) { Send(Bytes(s.begin(), s.end())); }

    // Exactly n bytes, or fewer when the peer closed first.
    Bytes Read(size_t n) {
        Bytes out(n);
        size_t got = 0;
        while (got < n) {
            ssize_t r = recv(fd_, out.data() + got, n - got, 0);
            if (r <= 0) break;
            got += size_t(r);
        }
        out.resize(got);
        return out;
    }
    Bytes ReadToClose() {
        Bytes out;
        uint8_t buf[65536];
        for (;;) {
            ssize_t r = recv(fd_, buf, sizeof buf, 0);
            if (r <= 0) break;
            out.insert(out.end(), buf, buf + r);
        }
        return out;
    }
    // True when nothing arrives within the wait: used only to see a stall.
    bool Quiet(int ms) {
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, ms) == 0;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// The blob the client sends: opcode, count, 910, 1, a string, a byte, 0.
Bytes Blob() {
    Bytes b = {15, 0};
    PutU32(b, 910);
    PutU32(b, 1);
    for (char c : std::string("0123456789abcdef")) b.push_back(uint8_t(c));
    b.push_back(2);
    b.push_back(0);
    b[1] = uint8_t(b.size() - 2);
    return b;
}

const Bytes kControl = {6, 0, 0, 4, 0, 0, 3, 0, 0, 4, 0, 0};

Bytes Request(uint32_t archive, uint32_t group, bool urgent, uint32_t priority) {
    Bytes b;
    PutU8(b, (priority << 4) | (urgent ? 1 : 0));
    PutU8(b, archive);
    PutU32(b, group);
    return b;
}

// One block as it came off the wire.
struct Block {
    uint32_t archive;
    uint32_t group;  // as sent, top bit included
    size_t size;     // header included
};

// Reassembles responses from blocks the way the wire format defines them.
struct Reassembler {
    std::map<ServedKey, Bytes> done;
    std::vector<Block> blocks;

    // Reads blocks until `count` responses are complete; false on a short read.
    bool ReadResponses(TestLink& link, size_t count) {
        std::map<ServedKey, std::pair<Bytes, size_t>> open;  // bytes so far, total expected
        size_t completed = 0;
        while (completed < count) {
            Bytes h = link.Read(5);
            if (h.size() < 5) return false;
            Block blk{h[0], GetU32(h.data() + 1), 5};
            ServedKey key{blk.archive, blk.group & 0x7fffffffu};
            auto& [bytes, total] = open[key];
            if (bytes.empty()) {
                Bytes ch = link.Read(5);
                if (ch.size() < 5) return false;
                bytes = ch;
                total = 5 + GetU32(ch.data() + 1) + (ch[0] == 0 ? 0 : 4);
                blk.size += 5;
            }
            size_t n = std::min(total - bytes.size(), kBlockSize - blk.size);
            Bytes data = link.Read(n);
            bytes.insert(bytes.end(), data.begin(), data.end());
            blk.size += data.size();
            blocks.push_back(blk);
            if (data.size() < n) return false;
            if (bytes.size() == total) {
                done[key] = bytes;
                open.erase(key);
                ++completed;
            }
        }
        return true;
    }
};

class Kx9UpdateServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        EVP_PKEY* key = GenerateRsaKey(2048);
        std::vector<SourceArchive> archives(1);
        archives[0].id = 3;
        archives[0].groups.resize(3);
        archives[0].groups[0].id = 0;
        archives[0].groups[0].files[0] = SampleBytes(250000, 1);  // a stored container of length 250,000
        archives[0].groups[1].id = 1;
        archives[0].groups[1].files[0] = SampleBytes(40, 2);
        archives[0].groups[2].id = 2;
        archives[0].groups[2].files[0] = SampleBytes(300000, 3);
        BuildOptions options;
        options.groupType = 0;
        data_ = new ServedData(BuildData(archives, options, key));
        EVP_PKEY_free(key);
    }
    static void TearDownTestSuite() {
        delete data_;
        data_ = nullptr;
    }

    void StartServer(Kx9ServerOptions options = {}) {
        server_ = std::make_unique<Kx9UpdateServer>(*data_, options);
        server_->Start();
    }
    // Connects and completes the handshake and the two control messages.
    std::unique_ptr<TestLink> OpenReady() {
        auto link = std::make_unique<TestLink>(server_->TcpPort());
        EXPECT_TRUE(link->Connected());
        link->Send(Blob());
        Bytes answer = link->Read(1 + 27 * 4);
        EXPECT_EQ(answer.size(), 1u + 27 * 4);
        EXPECT_EQ(answer.empty() ? -1 : answer[0], 0) << "status byte";
        link->Send(kControl);
        return link;
    }
    const Bytes& Item(uint32_t archive, uint32_t group) { return data_->at({archive, group}); }

    static ServedData* data_;
    std::unique_ptr<Kx9UpdateServer> server_;
};
ServedData* Kx9UpdateServerTest::data_ = nullptr;

TEST_F(Kx9UpdateServerTest, HandshakeControlMessagesAndRequestsAreRecorded) {
    StartServer();
    auto link = OpenReady();
    link->Send(Request(3, 1, true, 2));
    Reassembler r;
    ASSERT_TRUE(r.ReadResponses(*link, 1));
    EXPECT_EQ(r.done[ServedKey(3, 1)], Item(3, 1));
    Kx9ServerStats stats = server_->Stats();
    ASSERT_EQ(stats.handshakes.size(), 1u);
    EXPECT_EQ(Hex(stats.handshakes[0].data(), stats.handshakes[0].size()), Hex(Blob().data(), Blob().size()));
    ASSERT_EQ(stats.controlMessages.size(), 2u);
    EXPECT_EQ(Hex(stats.controlMessages[0].data(), 6), "060000040000");
    EXPECT_EQ(Hex(stats.controlMessages[1].data(), 6), "030000040000");
    ASSERT_EQ(stats.requests.size(), 1u);
    EXPECT_EQ(stats.requests[0].archive, 3u);
    EXPECT_EQ(stats.requests[0].group, 1u);
    EXPECT_TRUE(stats.requests[0].urgent);
    EXPECT_EQ(stats.requests[0].priority, 2u);
    EXPECT_TRUE(stats.requests[0].known);
}

TEST_F(Kx9UpdateServerTest, LargeResponseIsCutIntoBlocks) {
    StartServer();
    auto link = OpenReady();
    ASSERT_EQ(Item(3, 0).size(), 250005u);
    link->Send(Request(3, 0, true, 0));
    Reassembler r;
    ASSERT_TRUE(r.ReadResponses(*link, 1));
    ASSERT_EQ(r.blocks.size(), 3u);
    // 5 + 5 + 102,390, then 5 + 102,395, then 5 + 45,215.
    EXPECT_EQ(r.blocks[0].size, 102400u);
    EXPECT_EQ(r.blocks[1].size, 102400u);
    EXPECT_EQ(r.blocks[2].size, 5u + 45215u);
    for (const Block& b : r.blocks) EXPECT_EQ(b.group, 0u) << "urgent: top bit clear";
    EXPECT_EQ(r.done[ServedKey(3, 0)], Item(3, 0));
}

TEST_F(Kx9UpdateServerTest, IndexesAndNormalQueueHeaders) {
    StartServer();
    auto link = OpenReady();
    link->Send(Request(255, 255, false, 2));
    link->Send(Request(255, 3, false, 0));
    link->Send(Request(9, 9, false, 0));  // unknown: no answer
    Reassembler r;
    ASSERT_TRUE(r.ReadResponses(*link, 2));
    EXPECT_EQ(r.done[std::make_pair(255u, 255u)], Item(255, 255));
    EXPECT_EQ(r.done[std::make_pair(255u, 3u)], Item(255, 3));
    for (const Block& b : r.blocks) EXPECT_EQ(b.group & 0x80000000u, 0x80000000u) << "normal: top bit set";
    ASSERT_TRUE(server_->WaitForRequests(3, 10s));
    EXPECT_FALSE(server_->Stats().requests[2].known);
}

TEST_F(Kx9UpdateServerTest, UrgentOvertakesNormalAtABlockBoundary) {
    StartServer();
    Kx9ServerFaults faults;
    faults.stallAfterBlocks = 1;
    server_->SetFaults(faults);
    auto link = OpenReady();
    link->Send(Request(3, 2, false, 1));
    ASSERT_TRUE(server_->WaitForBlocks(1, 10s));
    link->Send(Request(3, 1, true, 0));
    ASSERT_TRUE(server_->WaitForRequests(2, 10s));
    server_->Resume();
    Reassembler r;
    ASSERT_TRUE(r.ReadResponses(*link, 2));
    ASSERT_EQ(r.blocks.size(), 4u);
    std::vector<uint32_t> order;
    for (const Block& b : r.blocks) order.push_back(b.group);
    EXPECT_EQ(order, (std::vector<uint32_t>{0x80000002u, 1u, 0x80000002u, 0x80000002u}));
    EXPECT_EQ(r.done[ServedKey(3, 2)], Item(3, 2));
    EXPECT_EQ(r.done[ServedKey(3, 1)], Item(3, 1));
}

TEST_F(Kx9UpdateServerTest, StallHoldsTheLinkUntilResumed) {
    StartServer();
    Kx9ServerFaults faults;
    faults.stallAfterBlocks = 1;
    server_->SetFaults(faults);
    auto link = OpenReady();
    link->Send(Request(3, 0, true, 0));
    Bytes first = link->Read(kBlockSize);
    ASSERT_EQ(first.size(), kBlockSize);
    EXPECT_TRUE(link->Quiet(100)) << "bytes arrived during a stall";
    server_->Resume();
    Bytes rest = link->Read(250005 + 3 * 5 - kBlockSize);
    EXPECT_EQ(rest.size(), 250005u + 15 - kBlockSize);
}

TEST_F(Kx9UpdateServerTest, RefusedHandshakeSendsTheStatusAndCloses) {
    StartServer();
    Kx9ServerFaults faults;
    faults.refuseStatus = 7;
    server_->SetFaults(faults);
    TestLink link(server_->TcpPort());
    link.Send(Blob());
    Bytes got = link.ReadToClose();
    EXPECT_EQ(Hex(got.data(), got.size()), "07");
}

TEST_F(Kx9UpdateServerTest, WithoutABlobTheStatusComesAtConnect) {
    Kx9ServerOptions options;
    options.expectHandshake = false;
    options.answerWords = 3;
    StartServer(options);
    TestLink link(server_->TcpPort());
    EXPECT_EQ(link.Read(13).size(), 13u);
    link.Send(kControl);
    link.Send(Request(3, 1, false, 0));
    Reassembler r;
    ASSERT_TRUE(r.ReadResponses(link, 1));
    EXPECT_EQ(r.done[ServedKey(3, 1)], Item(3, 1));
}

TEST_F(Kx9UpdateServerTest, DropClosesTheLinkMidGroup) {
    StartServer();
    Kx9ServerFaults faults;
    faults.dropItem = {3, 0};
    faults.dropAfter = 150000;
    server_->SetFaults(faults);
    auto link = OpenReady();
    link->Send(Request(3, 0, true, 0));
    Bytes got = link->ReadToClose();
    // Two block headers and 150,000 bytes of the container, then the close.
    EXPECT_EQ(got.size(), 150000u + 10);
}

TEST_F(Kx9UpdateServerTest, CorruptionBreaksTheCrcOrOnlyTheDigest) {
    struct Case {
        bool crc;
        const char* what;
    };
    for (Case c : {Case{true, "crc"}, Case{false, "digest"}}) {
        SCOPED_TRACE(c.what);
        StartServer();
        Kx9ServerFaults faults;
        (c.crc ? faults.crcItem : faults.digestItem) = {3, 2};
        server_->SetFaults(faults);
        auto link = OpenReady();
        link->Send(Request(3, 2, false, 0));
        Reassembler r;
        ASSERT_TRUE(r.ReadResponses(*link, 1));
        const Bytes& got = r.done[ServedKey(3, 2)];
        ASSERT_EQ(got.size(), Item(3, 2).size());
        EXPECT_EQ(Hex(got.data(), 9), Hex(Item(3, 2).data(), 9)) << "container header intact";
        EXPECT_EQ(Crc32(got) == Crc32(Item(3, 2)), !c.crc);
        EXPECT_NE(Hex(Whirlpool(got).data(), 64), Hex(Whirlpool(Item(3, 2)).data(), 64));
        link.reset();
        server_->Stop();
    }
}

// A GET over a raw socket; gives the whole answer, headers included.
std::string HttpGet(uint16_t port, const std::string& target) {
    TestLink link(port);
    link.Send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n");
    Bytes got = link.ReadToClose();
    return std::string(got.begin(), got.end());
}

TEST_F(Kx9UpdateServerTest, HttpFormServesItemsAsOctetStreams) {
    StartServer();
    std::string answer = HttpGet(server_->HttpPort(), "/ms?m=0&a=3&g=1&c=-5&v=3");
    const Bytes& item = Item(3, 1);
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                       std::to_string(item.size()) + "\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(answer, head + std::string(item.begin(), item.end()));
    std::string master = HttpGet(server_->HttpPort(), "/ms?m=0&a=255&g=255&c=0&v=0");
    EXPECT_NE(master.find(std::string(Item(255, 255).begin(), Item(255, 255).end())), std::string::npos);
    std::string prefixed = HttpGet(server_->HttpPort(), "/kx9/ms?m=0&a=3&g=1&c=0&v=0");
    EXPECT_EQ(prefixed.substr(prefixed.find("\r\n\r\n") + 4), std::string(item.begin(), item.end()))
        << "a base URL with a path";
    EXPECT_EQ(HttpGet(server_->HttpPort(), "/ms?m=0&a=3&g=99&c=0&v=0").rfind("HTTP/1.1 404", 0), 0u);
    EXPECT_EQ(HttpGet(server_->HttpPort(), "/ms?m=0&a=3&g=1&c=0").rfind("HTTP/1.1 404", 0), 0u);
    EXPECT_EQ(HttpGet(server_->HttpPort(), "/other").rfind("HTTP/1.1 404", 0), 0u);
    ASSERT_TRUE(server_->WaitForHttp(6, 10s));
    EXPECT_EQ(server_->Stats().httpTargets[0], "/ms?m=0&a=3&g=1&c=-5&v=3");

    Kx9ServerFaults faults;
    faults.httpContentType = "text/html";
    faults.httpStatus = 503;
    server_->SetFaults(faults);
    answer = HttpGet(server_->HttpPort(), "/ms?m=0&a=3&g=1&c=0&v=1");
    EXPECT_EQ(answer.rfind("HTTP/1.1 503 Error\r\nContent-Type: text/html\r\n", 0), 0u)
        << answer.substr(0, 80);
}

TEST_F(Kx9UpdateServerTest, SharedPortTellsHttpFromTheBlob) {
    Kx9ServerOptions options;
    options.httpOnTcpPort = true;
    StartServer(options);
    EXPECT_EQ(server_->HttpPort(), server_->TcpPort());
    auto link = OpenReady();
    std::string answer = HttpGet(server_->TcpPort(), "/ms?m=0&a=255&g=255&c=0&v=0");
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4),
              std::string(Item(255, 255).begin(), Item(255, 255).end()));
    link->Send(Request(3, 1, false, 0));
    Reassembler r;
    ASSERT_TRUE(r.ReadResponses(*link, 1));
    EXPECT_EQ(r.done[ServedKey(3, 1)], Item(3, 1));
}

TEST_F(Kx9UpdateServerTest, HttpDropCutsTheBody) {
    StartServer();
    Kx9ServerFaults faults;
    faults.dropItem = {3, 0};
    faults.dropAfter = 1000;
    server_->SetFaults(faults);
    std::string answer = HttpGet(server_->HttpPort(), "/ms?m=0&a=3&g=0&c=0&v=1");
    size_t body = answer.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_NE(answer.find("Content-Length: 250005\r\n"), std::string::npos);
    EXPECT_EQ(answer.size() - body - 4, 1000u);
}

// The executable: built data on disk, served on the ports it prints.
TEST_F(Kx9UpdateServerTest, ExecutableServesAFolder) {
    TempDir dir;
    WriteServedData(*data_, dir.Path());
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        std::string tool = std::string(kel::test_paths::kToolsDir) + "/kx9-update-server";
        execl(tool.c_str(), tool.c_str(), "--data", dir.Path().c_str(), "--refuse-handshake", "26", nullptr);
        _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    unsigned tcp = 0, http = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "kx9-update-server: tcp 127.0.0.1:%u http http://127.0.0.1:%u", &tcp,
                          &http),
              2)
        << line;
    {
        TestLink link{uint16_t(tcp)};
        link.Send(Blob());
        Bytes got = link.ReadToClose();
        EXPECT_EQ(Hex(got.data(), got.size()), "1A");
    }
    std::string answer = HttpGet(uint16_t(http), "/ms?m=0&a=255&g=3&c=0&v=0");
    EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4),
              std::string(Item(255, 3).begin(), Item(255, 3).end()));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
}  // namespace kel::kx9peer
