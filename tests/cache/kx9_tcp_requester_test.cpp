// The update link's queues and response framing over a real loopback socket:
// the test plays the server, reading 6-byte requests and writing blocks.
#include "cache/worker/kx9_tcp_requester.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/memory/shared_block.h"
#include "platform/socket/socket_stream.h"

namespace kel {
namespace {

using Bytes = std::vector<uint8_t>;

// Most significant byte first: the shifts run 24, 16, 8, 0, so 250,000 (0x0003D090) is appended as
// 00 03 D0 90.
void PutU32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

// A connected pair: the requester's stream and the server's end.
class Link {
public:
    Link() {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed address leaves the port at 0, so bind picks a free one, and getsockname below
        // reads it back for the host string. Tests running side by side therefore do not compete
        // for a fixed port.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener, 1);
        socklen_t len = sizeof a;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        const std::string host = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
        stream = MakeShared<SocketStream>(host.c_str(), 4194304, 10240, -1, -1, true);
        // One thread can play both ends because the kernel completes a connection into the listen
        // backlog before accept is called. Closing the listener afterwards leaves the accepted
        // socket open.
        server = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        requester.SetSocket(stream);
    }
    ~Link() { ::close(server); }

    // Loops because send may take part of the bytes. MSG_NOSIGNAL turns a write to a closed peer
    // into an error, where SIGPIPE would end the whole test program. The tests send their blocks
    // before they pump, on the same thread, so what is sent must fit in what the connection can
    // buffer.
    void ServerSend(const Bytes& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(server, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            ASSERT_GT(n, 0);
            done += static_cast<size_t>(n);
        }
    }
    // Blocks until n bytes have come, so ask only for what the requester has already been made to
    // send. If the link closes or fails first, the result is shorter than n and a comparison with
    // the expected bytes fails.
    Bytes ServerRead(size_t n) {
        Bytes out(n);
        size_t done = 0;
        while (done < n) {
            ssize_t got = ::recv(server, out.data() + done, n - done, 0);
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        out.resize(done);
        return out;
    }
    // Runs receive steps until `done` holds or the link fails.
    template <typename Pred>
    bool Pump(Pred done) {
        // The step limit keeps a test from hanging when the awaited bytes do not come. False can
        // thus mean a failed link or a condition that stayed unmet; a caller that must tell them
        // apart checks the stream's state.
        for (int i = 0; i < 100000 && !done(); ++i) {
            if (!requester.ReceiveStep(1000)) return false;
            std::this_thread::yield();
        }
        // Evaluated once more so that a condition met by the very last step still counts.
        return done();
    }

    SharedRef<SocketStream> stream;
    int server = -1;
    Kx9TcpRequester requester;
};

struct Received {
    uint32_t archive = 0, group = 0;
    bool urgent = false;
    Bytes response;
    Bytes body;
};

// The vector is captured by reference and must still exist whenever a callback runs. Response and
// body are copied out, so the tests can check them after the callback has returned.
Kx9ResponseCallback Recorder(std::vector<Received>& out) {
    return [&out](uint32_t archive, uint32_t group, const SharedRef<ByteBuffer>& response, ByteBuffer& body,
                  bool urgent) {
        Received r;
        r.archive = archive;
        r.group = group;
        r.urgent = urgent;
        // Copies the whole buffer, including the trailer asked for in the request, which is why
        // the sizes expected below add 2 where the request's third argument was 2.
        r.response.assign(response->Data(), response->Data() + response->Length());
        r.body.assign(body.Data(), body.Data() + body.Length());
        out.push_back(std::move(r));
    };
}

// The server's side of one response: blocks of at most 102,400 bytes, each
// opening with the 5-byte header; the top bit of the group marks the normal queue.
std::vector<Bytes> Blocks(uint8_t archive, uint32_t group, bool urgent, const Bytes& container) {
    std::vector<Bytes> blocks;
    size_t at = 0;
    while (at < container.size()) {
        Bytes b{archive};
        PutU32(b, urgent ? group : (group | 0x80000000u));
        // The 5 header bytes count towards the block size, leaving 102,395 for data: a container
        // of 150,009 bytes splits into 102,395 and 47,614. size_t{...} gives std::min two operands
        // of the same type.
        const size_t take = std::min(container.size() - at, size_t{Kx9TcpRequester::kBlockBytes} - 5);
        b.insert(b.end(), container.begin() + static_cast<long>(at),
                 container.begin() + static_cast<long>(at + take));
        at += take;
        blocks.push_back(std::move(b));
    }
    return blocks;
}

// The length field counts the payload alone, and the unpacked length exists only for types other
// than 0, so the header is 5 or 9 bytes. 150,000 bytes of type 2 with unpacked length 999 open
// with 02, 00 02 49 F0, 00 00 03 E7.
Bytes Container(uint8_t type, const Bytes& payload, uint32_t unpacked = 0) {
    Bytes c{type};
    PutU32(c, static_cast<uint32_t>(payload.size()));
    if (type != 0) PutU32(c, unpacked);
    c.insert(c.end(), payload.begin(), payload.end());
    return c;
}

TEST(Kx9TcpRequester, SendsSixByteRequestsUrgentFirst) {
    Link link;
    std::vector<Received> got;
    ASSERT_TRUE(link.requester.Request(7, 0x010203, 2, false, Recorder(got), ByteBuffer(), 2));
    ASSERT_TRUE(link.requester.Request(3, 9, 2, true, Recorder(got), ByteBuffer(), 0));
    ASSERT_TRUE(link.requester.Request(255, 255, 0, true, Recorder(got), ByteBuffer(), 1));
    link.requester.SendStep();
    // The first byte of a request holds the priority in its upper four bits and the urgent flag in
    // bit 0: (1 << 4) | 1 = 0x11 for archive 255, 2 << 4 = 0x20 for the normal one. Archive and
    // four-byte group follow. The normal request was made first but goes last, and group 9
    // precedes 255.
    const Bytes expected = {0x01, 3, 0, 0, 0, 9, 0x11, 255, 0, 0, 0, 255, 0x20, 7, 0, 1, 2, 3};
    EXPECT_EQ(link.ServerRead(18), expected);
    link.requester.SendStep();  // nothing is sent twice on one connection
    link.requester.ResetAfterHandshake();
    link.requester.SendStep();
    EXPECT_EQ(link.ServerRead(18), expected) << "after a new handshake everything goes again";
}

// A 250,000-byte stored container comes as 5 + 5 + 102,390, then 5 + 102,395,
// then 5 + 45,215.
TEST(Kx9TcpRequester, LongResponseIsReassembledAcrossBlocks) {
    Link link;
    std::vector<Received> got;
    ByteBuffer body(3);
    // The buffer given with a request is handed back to its callback; this marker shows that its
    // contents survive the reassembly.
    body.Data()[0] = 'b';
    ASSERT_TRUE(link.requester.Request(5, 1234, 2, true, Recorder(got), std::move(body), 0));
    link.requester.SendStep();
    link.ServerRead(6);
    Bytes payload(250000);
    // i * 7 alone repeats every 256 bytes. The second term changes every 512, so data put down 512
    // bytes off would not match.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    const std::vector<Bytes> blocks = Blocks(5, 1234, true, Container(0, payload));
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].size(), 102400u);
    EXPECT_EQ(blocks[1].size(), 102400u);
    EXPECT_EQ(blocks[2].size(), 5u + 45215u);
    for (const Bytes& b : blocks) link.ServerSend(b);
    ASSERT_TRUE(link.Pump([&] { return !got.empty(); }));
    ASSERT_EQ(got.size(), 1u);
    const Received& r = got[0];
    EXPECT_EQ(r.archive, 5u);
    EXPECT_EQ(r.group, 1234u);
    EXPECT_TRUE(r.urgent);
    // Payload, the 5-byte container header and the 2 trailer bytes; the block headers are stripped
    // and do not count.
    ASSERT_EQ(r.response.size(), 250000u + 5 + 2);
    EXPECT_EQ(Bytes(r.response.begin(), r.response.begin() + 5), Bytes({0, 0, 0x03, 0xD0, 0x90}));
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), r.response.begin() + 5));
    EXPECT_EQ(r.response[250005], 0);
    EXPECT_EQ(r.response[250006], 0) << "the trailer stays zero";
    EXPECT_EQ(r.body[0], 'b');
    EXPECT_TRUE(link.requester.UrgentQueue().Empty());
}

TEST(Kx9TcpRequester, BlocksOfTwoRequestsInterleave) {
    Link link;
    std::vector<Received> got;
    link.requester.Request(2, 10, 0, true, Recorder(got), ByteBuffer(), 0);
    link.requester.Request(2, 10, 0, false, Recorder(got), ByteBuffer(), 1);  // covered by the urgent one
    link.requester.Request(3, 10, 0, false, Recorder(got), ByteBuffer(), 1);
    EXPECT_EQ(link.requester.NormalQueue().Size(), 1u);
    link.requester.SendStep();
    link.ServerRead(12);
    // The fill bytes are not real compressed data and the unpacked lengths do not match them: the
    // requester frames a container without unpacking it.
    Bytes a(150000, 0xAA), b(120000, 0xBB);
    const std::vector<Bytes> ua = Blocks(2, 10, true, Container(2, a, 999));
    const std::vector<Bytes> nb = Blocks(3, 10, false, Container(1, b, 777));
    // Both requests are for group 10, so the archive byte and the top bit of the group must route
    // the blocks. The normal response ends with the third block sent and the urgent one with the
    // fourth, hence archive 3 is recorded first.
    link.ServerSend(nb[0]);
    link.ServerSend(ua[0]);
    link.ServerSend(nb[1]);
    link.ServerSend(ua[1]);
    ASSERT_TRUE(link.Pump([&] { return got.size() == 2; }));
    EXPECT_EQ(got[0].archive, 3u);
    EXPECT_FALSE(got[0].urgent);
    EXPECT_EQ(got[0].response.size(), 120000u + 9);
    EXPECT_EQ(got[0].response.back(), 0xBB);
    EXPECT_EQ(got[1].archive, 2u);
    EXPECT_TRUE(got[1].urgent);
    EXPECT_EQ(got[1].response.size(), 150000u + 9);
    // Last byte of the big-endian unpacked length at offsets 5 to 8: 999 is 0x3E7, so 0xE7.
    EXPECT_EQ(got[1].response[8], 999 & 0xFF);
}

// A compressed container of length 0 still carries its 4-byte unpacked length;
// the next response must be read from the right place.
TEST(Kx9TcpRequester, EmptyContainersCompleteWithoutLosingStep) {
    Link link;
    std::vector<Received> got;
    link.requester.Request(1, 1, 2, true, Recorder(got), ByteBuffer(), 0);
    link.requester.Request(1, 2, 2, true, Recorder(got), ByteBuffer(), 0);
    link.requester.Request(1, 3, 2, true, Recorder(got), ByteBuffer(), 0);
    link.requester.SendStep();
    link.ServerRead(18);
    for (const Bytes& blk : Blocks(1, 1, true, Container(0, {}))) link.ServerSend(blk);
    // This block is 14 bytes, 5 of block header and 9 of container header. A reader that finished
    // after the length field would take the four remaining zeros for the start of the next block
    // header.
    for (const Bytes& blk : Blocks(1, 2, true, Container(2, {}, 0))) link.ServerSend(blk);
    for (const Bytes& blk : Blocks(1, 3, true, Container(0, {1, 2, 3}))) link.ServerSend(blk);
    ASSERT_TRUE(link.Pump([&] { return got.size() == 3; })) << "the stream fell out of step";
    EXPECT_EQ(got[0].response.size(), 5u + 2);
    EXPECT_EQ(got[1].response.size(), 9u + 2);
    EXPECT_EQ(got[2].response.size(), 8u + 2);
    EXPECT_EQ(got[2].response[5], 1);
}

TEST(Kx9TcpRequester, DamagedFramingClosesTheLinkAndKeepsTheEntries) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Nothing asked for archive 9, group 77, so the 5-byte block header alone must be enough to
    // refuse it. The other cases name the outstanding request and get as far as the container
    // header.
    Bytes unknown{9};
    PutU32(unknown, 77);
    Bytes badType{1};
    PutU32(badType, 1);
    badType.push_back(4);
    PutU32(badType, 0);
    Bytes negative{1};
    PutU32(negative, 1);
    negative.push_back(0);
    PutU32(negative, 0x80000000u);
    // One byte past the bound of 256 MiB, and what the old 1 GiB bound let in.
    Bytes overBound{1};
    PutU32(overBound, 1);
    overBound.push_back(0);
    PutU32(overBound, (256u << 20) + 1);
    // Type 2 would go on with an unpacked length, but none is sent: the refusal has to come from
    // the type and length alone.
    Bytes gibibyte{1};
    PutU32(gibibyte, 1);
    gibibyte.push_back(2);
    PutU32(gibibyte, 1u << 30);
    const Case cases[] = {{"unknown request", unknown},
                          {"type 4", badType},
                          {"negative length", negative},
                          {"length 256 MiB + 1", overBound},
                          {"length 1 GiB", gibibyte}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new link for each case, since the one before ends closed.
        Link link;
        std::vector<Received> got;
        link.requester.Request(1, 1, 2, true, Recorder(got), ByteBuffer(), 0);
        link.requester.SendStep();
        link.ServerRead(6);
        link.ServerSend(c.bytes);
        // The condition cannot hold, so Pump runs until the link fails or its steps run out. The
        // kClosed check below tells the two apart.
        EXPECT_FALSE(link.Pump([] { return false; }));
        EXPECT_EQ(link.stream->state, SocketStream::kClosed);
        EXPECT_TRUE(got.empty());
        EXPECT_EQ(link.requester.UrgentQueue().Size(), 1u) << "entries wait for the next connection";
    }
}

// The header's length is only the server's word: what a response holds grows
// with the bytes that arrive, so headers declaring the bound cost little.
TEST(Kx9TcpRequester, ADeclaredLengthReservesOnlyWhatHasArrived) {
    Link link;
    std::vector<Received> got;
    for (uint32_t g = 0; g < 3; ++g) link.requester.Request(1, g, 2, true, Recorder(got), ByteBuffer(), 0);
    link.requester.SendStep();
    link.ServerRead(18);
    Bytes start(1000, 0x5A);
    for (uint32_t g = 0; g < 3; ++g) {
        Bytes block{1};
        PutU32(block, g);
        block.push_back(0);
        // Exactly the bound, which is still accepted; one byte more is refused in the test above.
        PutU32(block, 256u << 20);
        block.insert(block.end(), start.begin(), start.end());
        // A short block ends the turn of this response; the next one opens with its own header.
        block.resize(Kx9TcpRequester::kBlockBytes, 0x5A);
        link.ServerSend(block);
    }
    // A reference, not a copy, so the condition below sees the entries change while Pump receives.
    const Vector<Kx9TcpEntry>& queue = link.requester.UrgentQueue();
    ASSERT_TRUE(link.Pump([&] {
        for (const Kx9TcpEntry& e : queue)
            if (!e.response || e.response->Position() != Kx9TcpRequester::kBlockBytes - 5) return false;
        return true;
    }));
    ASSERT_EQ(queue.Size(), 3u);
    for (const Kx9TcpEntry& e : queue) {
        // The full expected size is kept as a number, 268,435,456 + 7 = 268,435,463, while the
        // buffer checked next may hold at most 204,800 bytes.
        EXPECT_EQ(e.responseLength, (256u << 20) + 5 + 2u) << "group " << e.group;
        EXPECT_LE(e.response->Length(), 2u * Kx9TcpRequester::kBlockBytes) << "group " << e.group;
        EXPECT_EQ(e.response->Data()[4999], 0x5A) << "group " << e.group;
    }
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(link.stream->state, SocketStream::kConnected);
}

TEST(Kx9TcpRequester, QueueRules) {
    // No socket is set: requests are queued and ordered without a connection.
    Kx9TcpRequester r;
    std::vector<Received> got;
    auto cb = Recorder(got);
    // An urgent request takes over an unsent normal one.
    EXPECT_TRUE(r.Request(1, 5, 2, false, cb, ByteBuffer(), 2));
    EXPECT_TRUE(r.Request(1, 5, 2, true, cb, ByteBuffer(), 1));
    EXPECT_EQ(r.NormalQueue().Size(), 0u);
    ASSERT_EQ(r.UrgentQueue().Size(), 1u);
    // A less urgent token keeps the old entry; a more urgent one replaces it.
    EXPECT_TRUE(r.Request(1, 5, 2, true, cb, ByteBuffer(), 3));
    // A lower number is more urgent: 3 leaves the entry at 1, and 0 then replaces it. The queue
    // keeps one entry per key either way.
    EXPECT_EQ(r.UrgentQueue()[0].priority, 1);
    EXPECT_TRUE(r.Request(1, 5, 2, true, cb, ByteBuffer(), 0));
    EXPECT_EQ(r.UrgentQueue()[0].priority, 0);
    // Keys sort by group, then archive.
    EXPECT_TRUE(r.Request(2, 4, 2, true, cb, ByteBuffer(), 0));
    // Archive 2 comes before archive 1 here because its group, 4, is below 5; the archive decides
    // only between equal groups.
    EXPECT_EQ(r.UrgentQueue()[0].group, 4u);
    // Only the low 24 bits of the group make the key.
    EXPECT_TRUE(r.Request(1, 5 | (1u << 24), 2, true, cb, ByteBuffer(), 0));
    // 5 | (1 << 24) is 0x01000005, whose low 24 bits are 5 again, so it meets the existing entry
    // and the queue still holds just groups 4 and 5.
    EXPECT_EQ(r.UrgentQueue().Size(), 2u);

    Kx9TcpRequester full;
    for (uint32_t g = 0; g < 500; ++g) ASSERT_TRUE(full.Request(1, g, 2, false, cb, ByteBuffer(), 2));
    EXPECT_FALSE(full.Request(1, 500, 2, false, cb, ByteBuffer(), 2)) << "the 501st is refused";
    EXPECT_TRUE(full.Request(1, 500, 2, true, cb, ByteBuffer(), 2)) << "the urgent queue has its own limit";
}

TEST(Kx9TcpRequester, TakenEntriesComeBackUnsentInSendOrder) {
    Kx9TcpRequester r;
    std::vector<Received> got;
    r.Request(1, 9, 2, false, Recorder(got), ByteBuffer(), 2);
    r.Request(1, 3, 2, true, Recorder(got), ByteBuffer(), 0);
    // Taking the entries empties both queues into one list, urgent before normal, so group 3 comes
    // first although group 9 was requested earlier.
    Vector<Kx9TcpEntry> all = r.TakeEntries();
    ASSERT_EQ(all.Size(), 2u);
    EXPECT_EQ(all[0].group, 3u);
    EXPECT_EQ(all[1].group, 9u);
    EXPECT_FALSE(r.HasEntries());
}

}  // namespace
}  // namespace kel
