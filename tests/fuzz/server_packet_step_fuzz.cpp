// The server packet step's framing: any byte stream from a server is framed,
// dispatched within its packet's bounds or ends the link; it never reads or
// writes outside a buffer. The first input byte picks plain or ciphered
// opcodes; every kind without a handler here gets one that reads variable
// entries to the end of its payload. Each input comes through a fresh local
// socket pair under one stream.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "core/memory/shared_block.h"
#include "net/packet_handler_owner.h"
#include "net/protocol/var_entries.h"
#include "platform/socket/socket_stream.h"

namespace {

class FuzzClient : public kel::Client {
public:
    void SetState(int32_t state) override { state_ = state; }
    int32_t GetState() const override { return state_; }

private:
    int32_t state_ = 30;
};

std::optional<kel::VarValueKind> KindOf(int32_t id) {
    return id < 1000 ? std::optional(static_cast<kel::VarValueKind>(1 + id % 4)) : std::nullopt;
}

kel::PacketHandlerOwner& Owner() {
    static FuzzClient client;
    static kel::PacketHandlerOwner* owner = [] {
        auto* made = new kel::PacketHandlerOwner(client);
        for (int32_t op = 0; op < kel::kServerPacketKindCount; ++op) {
            if (op == 111 || made->Handlers().Handler(op)) continue;
            made->Handlers().Install(op, [op](kel::ByteBuffer& payload, int32_t length, kel::IsaacCipher*) {
                if (op % 7 == 0) return kel::PacketResult::Invalid;
                kel::VarEntry entry;
                while (payload.Position() < static_cast<uint64_t>(length)) kel::ReadVarEntry(KindOf, entry, payload);
                return kel::PacketResult::Done;
            });
        }
        return made;
    }();
    return *owner;
}

kel::SharedRef<kel::SocketStream>& Stream() {
    static kel::SharedRef<kel::SocketStream> stream =
        kel::MakeShared<kel::SocketStream>("127.0.0.1:0", 1 << 20, 10240, -1, -1, true);
    return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 200000) return 0;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
    const int server = pair[1];
    kel::SharedRef<kel::SocketStream>& stream = Stream();
    stream->Close();
    stream->connection.fd = pair[0];
    stream->connection.connected = true;
    stream->state = kel::SocketStream::kConnected;

    kel::PacketHandlerOwner& owner = Owner();
    kel::ServerConnection& link = *owner.gameConnection;
    link.Attach(stream);
    if (data[0] & 1) {
        const uint32_t seed[4] = {data[0], 2, 3, 4};
        link.InstallCiphers(seed);
    } else {
        link.InstallCiphers(nullptr, nullptr);
    }
    size_t sent = 1;
    while (sent < size && link.IsConnected()) {
        const ssize_t n = ::send(server, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
        if (n > 0) sent += static_cast<size_t>(n);
        for (int i = 0; i < 8 && link.IsConnected(); ++i) owner.ServerPacketStep(link);
    }
    for (int i = 0; i < 8 && link.IsConnected(); ++i) owner.ServerPacketStep(link);
    ::close(server);
    link.Close();
    return 0;
}
