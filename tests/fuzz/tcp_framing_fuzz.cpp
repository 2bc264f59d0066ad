// The update link's response framing: any byte stream from the server is
// reassembled or closes the link, never reads or writes out of bounds. One
// stream serves the whole run; each input comes through a fresh local socket
// pair put under it, so an input costs no connect, no ring and no ping entry;
// one requester, emptied between inputs, keeps its queues' storage.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "cache/worker/kx9_tcp_requester.h"
#include "core/memory/shared_block.h"
#include "platform/socket/socket_stream.h"

namespace {

// Port 0 refuses at once: the stream starts closed, with its ring and pending buffer.
kel::SharedRef<kel::SocketStream>& Stream() {
    static kel::SharedRef<kel::SocketStream> stream =
        kel::MakeShared<kel::SocketStream>("127.0.0.1:0", 1 << 20, 10240, -1, -1, true);
    return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 300000) return 0;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
    const int server = pair[1];
    kel::SharedRef<kel::SocketStream>& stream = Stream();
    stream->Close();
    stream->connection.fd = pair[0];
    stream->connection.connected = true;
    stream->state = kel::SocketStream::kConnected;

    static kel::Kx9TcpRequester requester;
    requester.TakeEntries();
    requester.SetSocket(stream);
    uint64_t delivered = 0;
    kel::Kx9ResponseCallback done = [&delivered](uint32_t, uint32_t, const kel::SharedRef<kel::ByteBuffer>& r,
                                                 kel::ByteBuffer&, bool) { delivered += r->Length(); };
    for (uint32_t g = 0; g < 4; ++g) {
        requester.Request(1, g, 2, true, done, kel::ByteBuffer(), 0);
        requester.Request(2, g, 0, false, done, kel::ByteBuffer(), 2);
    }
    requester.SendStep();
    // The server's end never blocks: what the socket cannot take waits until
    // the requester has read what is there.
    size_t sent = 0;
    bool open = true;
    while (sent < size && open) {
        const ssize_t n = ::send(server, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
        if (n > 0) sent += static_cast<size_t>(n);
        while (stream->Available() > 0 && (open = requester.ReceiveStep(0))) {
        }
    }
    ::shutdown(server, SHUT_WR);
    for (int i = 0; i < 4 && requester.ReceiveStep(0); ++i) {
    }
    ::close(server);
    stream->Close();
    return 0;
}
