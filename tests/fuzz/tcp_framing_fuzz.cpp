// The update link's response framing: any byte stream from the server is
// reassembled or closes the link, never reads or writes out of bounds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "cache/worker/kx9_tcp_requester.h"
#include "core/memory/shared_block.h"
#include "platform/socket/socket_stream.h"

namespace {

int Listener(uint16_t& port) {
    static int fd = -1;
    static uint16_t bound = 0;
    if (fd == -1) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 16);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        bound = ntohs(a.sin_port);
    }
    port = bound;
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 300000) return 0;
    uint16_t port = 0;
    const int listener = Listener(port);
    const std::string host = "127.0.0.1:" + std::to_string(port);
    kel::SharedRef<kel::SocketStream> stream =
        kel::MakeShared<kel::SocketStream>(host.c_str(), 1 << 20, 10240, -1, -1, true);
    const int server = ::accept(listener, nullptr, nullptr);
    if (stream->state != kel::SocketStream::kConnected || server < 0) {
        if (server >= 0) ::close(server);
        return 0;
    }
    kel::Kx9TcpRequester requester;
    requester.SetSocket(stream);
    uint64_t delivered = 0;
    kel::Kx9ResponseCallback done = [&delivered](uint32_t, uint32_t, const kel::SharedRef<kel::ByteBuffer>& r,
                                                 kel::ByteBuffer&, bool) { delivered += r->Length(); };
    for (uint32_t g = 0; g < 4; ++g) {
        requester.Request(1, g, 2, true, done, kel::ByteBuffer(), 0);
        requester.Request(2, g, 0, false, done, kel::ByteBuffer(), 2);
    }
    requester.SendStep();
    size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(server, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
        while (stream->Available() > 0 && requester.ReceiveStep(0)) {
        }
    }
    ::shutdown(server, SHUT_WR);
    for (int i = 0; i < 4 && requester.ReceiveStep(0); ++i) {
    }
    ::close(server);
    return 0;
}
