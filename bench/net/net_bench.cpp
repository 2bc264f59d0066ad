// The game link's figures, each beside a peer measured in the same run:
// ISAAC values against OpenSSL's RAND_bytes, XTEA against a plain XOR copy,
// server packets decoded and dispatched from the loopback server (small and
// 5 KB ones) against the same bytes read raw, and the idle tick of the packet
// step against one bare readable-bytes query on the socket.
#include <benchmark/benchmark.h>
#include <openssl/rand.h>
#include <sys/ioctl.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "core/crypto/isaac.h"
#include "core/crypto/xtea.h"
#include "gameserver/game_server.h"
#include "net/packet_handler_owner.h"
#include "platform/client.h"

namespace {

using namespace kel;

void BM_IsaacValues(benchmark::State& state) {
    const uint32_t seed[4] = {1, 2, 3, 4};
    IsaacCipher cipher;
    cipher.Init(seed);
    for (auto _ : state) {
        uint32_t sum = 0;
        for (int i = 0; i < 1024; ++i) sum += cipher.Next();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_IsaacValues);

void BM_OpenSslRandValues(benchmark::State& state) {
    uint32_t values[1024];
    for (auto _ : state) {
        RAND_bytes(reinterpret_cast<unsigned char*>(values), sizeof values);
        benchmark::DoNotOptimize(values);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_OpenSslRandValues);

void BM_XteaEncrypt(benchmark::State& state) {
    std::vector<uint8_t> bytes(65536, 0x5A);
    const uint32_t key[4] = {1, 2, 3, 4};
    for (auto _ : state) {
        XteaEncrypt(bytes.data(), bytes.size(), key);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_XteaEncrypt);

void BM_XorCopy(benchmark::State& state) {
    std::vector<uint8_t> in(65536, 0x5A), out(65536);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        for (size_t i = 0; i < out.size(); ++i) out[i] ^= 0x3C;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}
BENCHMARK(BM_XorCopy);

class BenchClient : public Client {
public:
    void SetState(int32_t state) override { state_ = state; }
    int32_t GetState() const override { return state_; }

private:
    int32_t state_ = 30;
};

// A link to the loopback server with its ciphers installed.
struct BenchLink {
    gameserver::GameServer server;
    BenchClient client;
    PacketHandlerOwner owner{client};
    std::shared_ptr<gameserver::GameSession> session;

    bool Open() {
        if (!server.Start()) return false;
        ServerConnection& link = *owner.gameConnection;
        link.BeginConnect("127.0.0.1", server.Port(), 3000);
        ConnectProgress progress;
        while ((progress = link.PollConnect()) == ConnectProgress::Pending) std::this_thread::yield();
        if (progress != ConnectProgress::Connected) return false;
        const uint8_t seedBytes[16] = {0, 0, 0, 9, 0, 0, 0, 8, 0, 0, 0, 7, 0, 0, 0, 6};
        const uint32_t seed[4] = {9, 8, 7, 6};
        if (!link.SendRaw(seedBytes, 16)) return false;
        link.InstallCiphers(seed);
        session = server.WaitForSession(1, 3000);
        return session != nullptr;
    }
};

constexpr int kBatch = 100;

// A batch of encoded packets goes out in one write; the step takes them in.
void DispatchBatches(benchmark::State& state, int32_t opcode, size_t payloadSize, bool raw) {
    BenchLink link;
    if (!link.Open()) {
        state.SkipWithError("no loopback link");
        return;
    }
    int64_t handled = 0;
    link.owner.Handlers().Install(opcode, [&](ByteBuffer& payload, int32_t length, IsaacCipher*) {
        benchmark::DoNotOptimize(payload.Data()[length > 0 ? length - 1 : 0]);
        ++handled;
        return PacketResult::Done;
    });
    std::vector<uint8_t> payload(payloadSize, 0x11);
    ServerConnection& connection = *link.owner.gameConnection;
    std::vector<uint8_t> sink(payloadSize + 8);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<uint8_t> bytes;
        for (int i = 0; i < kBatch; ++i) {
            std::vector<uint8_t> one = link.session->EncodePacket(opcode, payload);
            bytes.insert(bytes.end(), one.begin(), one.end());
        }
        link.session->SendRaw(bytes);
        state.ResumeTiming();
        if (raw) {
            // The peer: the same bytes read off the socket with no framing.
            size_t got = 0;
            std::vector<uint8_t> all(bytes.size());
            while (got < bytes.size()) got += connection.ReceiveRaw(all.data() + got, bytes.size() - got);
            handled += kBatch;
        } else {
            int64_t target = handled + kBatch;
            while (handled < target) link.owner.ServerPacketStep(connection);
        }
    }
    if (!raw) {
        // Keep the cipher in step: nothing is left half read.
        benchmark::DoNotOptimize(connection.receivedBytes);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_DispatchSmallPackets(benchmark::State& state) { DispatchBatches(state, 12, 0, false); }
void BM_RawReadSmallPackets(benchmark::State& state) { DispatchBatches(state, 12, 0, true); }
void BM_Dispatch5KPackets(benchmark::State& state) { DispatchBatches(state, 7, 5000, false); }
void BM_RawRead5KPackets(benchmark::State& state) { DispatchBatches(state, 7, 5000, true); }
BENCHMARK(BM_DispatchSmallPackets)->UseRealTime();
BENCHMARK(BM_RawReadSmallPackets)->UseRealTime();
BENCHMARK(BM_Dispatch5KPackets)->UseRealTime();
BENCHMARK(BM_RawRead5KPackets)->UseRealTime();

void BM_IdleTick(benchmark::State& state) {
    BenchLink link;
    if (!link.Open()) {
        state.SkipWithError("no loopback link");
        return;
    }
    for (auto _ : state) link.owner.Tick(true);
}
BENCHMARK(BM_IdleTick);

void BM_BareReadableQuery(benchmark::State& state) {
    BenchLink link;
    if (!link.Open()) {
        state.SkipWithError("no loopback link");
        return;
    }
    int fd = link.owner.gameConnection->Socket()->connection.fd;
    for (auto _ : state) {
        int readable = 0;
        ::ioctl(fd, FIONREAD, &readable);
        benchmark::DoNotOptimize(readable);
    }
}
BENCHMARK(BM_BareReadableQuery);

}  // namespace
