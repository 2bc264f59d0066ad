// The game link's figures, each beside a peer measured in the same run:
// ISAAC values against OpenSSL's RAND_bytes, XTEA against a plain XOR copy,
// server packets decoded and dispatched from the loopback server (small and
// 5 KB ones, and a mix of the state packets through their own handlers)
// against the same bytes read raw, and the idle tick of the packet step
// against one bare readable-bytes query on the socket.
#include <benchmark/benchmark.h>
#include <openssl/rand.h>
#include <sys/ioctl.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "core/crypto/isaac.h"
#include "core/crypto/xtea.h"
#include "core/memory/shared_block.h"
#include "gameserver/component_packets.h"
#include "gameserver/game_server.h"
#include "gameserver/state_packets.h"
#include "net/component_value_packets.h"
#include "net/local_record_packets.h"
#include "net/marker_packet.h"
#include "net/packet_handler_owner.h"
#include "net/tagged_object_packets.h"
#include "platform/client.h"
#include "world/actors/camera/camera_system.h"
#include "world/actors/player_ref.h"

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
        // One call fills the whole array, 4096 bytes or 1024 values of four bytes, which matches
        // the item count of the ISAAC loop.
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
        // Encrypts in place, so a pass works on the previous pass's output. 65536 is a multiple of
        // XTEA's 8-byte block, which leaves no odd tail.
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
    // Declaration order matters here: owner is built on a reference to client, so client comes
    // first, and with members destroyed in reverse the owner is gone before the client and the
    // server.
    gameserver::GameServer server;
    BenchClient client;
    PacketHandlerOwner owner{client};
    std::shared_ptr<gameserver::GameSession> session;

    // Connects, sends the seed, installs the ciphers and waits for the server's side of the link,
    // in that order. A step that fails returns false, and the benchmarks then skip with an error
    // instead of timing a link that isn't up.
    bool Open() {
        if (!server.Start()) return false;
        ServerConnection& link = *owner.gameConnection;
        link.BeginConnect("127.0.0.1", server.Port(), 3000);
        ConnectProgress progress;
        while ((progress = link.PollConnect()) == ConnectProgress::Pending) std::this_thread::yield();
        if (progress != ConnectProgress::Connected) return false;
        // The same four numbers as seed, written out big-endian: 0, 0, 0, 9 is 9 and 0, 0, 0, 6 is
        // 6. The two arrays must stay equal, or the two ends would run their ciphers from
        // different seeds.
        const uint8_t seedBytes[16] = {0, 0, 0, 9, 0, 0, 0, 8, 0, 0, 0, 7, 0, 0, 0, 6};
        const uint32_t seed[4] = {9, 8, 7, 6};
        if (!link.SendRaw(seedBytes, 16)) return false;
        link.InstallCiphers(seed);
        session = server.WaitForSession(1, 3000);
        return session != nullptr;
    }
};

// Packets per timed iteration. It is also the factor in the item counts, so the rates stay per
// packet if it is changed.
constexpr int kBatch = 100;

// A batch of encoded packets goes out in one write; the step takes them in.
void DispatchBatches(benchmark::State& state, int32_t opcode, size_t payloadSize, bool raw) {
    BenchLink link;
    if (!link.Open()) {
        state.SkipWithError("no loopback link");
        return;
    }
    // Runs on over all iterations and isn't reset; the dispatch loop sets its target relative to
    // it, 100 for the first batch and 200 for the second.
    int64_t handled = 0;
    // Does next to nothing beyond counting, which leaves reading, decoding and dispatch as the
    // cost measured. It captures locals by reference, so the link must not be stepped once this
    // function has returned.
    link.owner.Handlers().Install(opcode, [&](ByteBuffer& payload, int32_t length, IsaacCipher*) {
        // An empty packet has no byte to touch (and may have no buffer).
        if (length > 0) benchmark::DoNotOptimize(payload.Data()[length - 1]);
        ++handled;
        return PacketResult::Done;
    });
    std::vector<uint8_t> payload(payloadSize, 0x11);
    ServerConnection& connection = *link.owner.gameConnection;
    std::vector<uint8_t> sink(payloadSize + 8);
    for (auto _ : state) {
        // Encoding and sending stay outside the clock: what is timed begins once the batch has
        // been handed to the socket.
        state.PauseTiming();
        std::vector<uint8_t> bytes;
        for (int i = 0; i < kBatch; ++i) {
            std::vector<uint8_t> one = link.session->EncodePacket(opcode, payload);
            bytes.insert(bytes.end(), one.begin(), one.end());
        }
        link.session->SendRaw(bytes);
        state.ResumeTiming();
        // A run is raw from start to end. Raw reads go past the packet step, so the client's
        // cipher doesn't advance with the server's, and packets dispatched later on the same link
        // could not be decoded.
        if (raw) {
            // The peer: the same bytes read off the socket with no framing.
            size_t got = 0;
            std::vector<uint8_t> all(bytes.size());
            while (got < bytes.size()) got += connection.ReceiveRaw(all.data() + got, bytes.size() - got);
            handled += kBatch;
        } else {
            // One step need not take in the whole batch, so the loop goes on stepping until the
            // handler has counted all 100.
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

void BM_DispatchSmallPackets(benchmark::State& state) {
    DispatchBatches(state, 12, 0, false);
}
void BM_RawReadSmallPackets(benchmark::State& state) {
    DispatchBatches(state, 12, 0, true);
}
void BM_Dispatch5KPackets(benchmark::State& state) {
    DispatchBatches(state, 7, 5000, false);
}
void BM_RawRead5KPackets(benchmark::State& state) {
    DispatchBatches(state, 7, 5000, true);
}
// Rates use wall time, so time spent waiting on the socket off the CPU counts too. The dispatched
// and raw runs of a pair take the same opcode and payload size, which keeps them comparable.
BENCHMARK(BM_DispatchSmallPackets)->UseRealTime();
BENCHMARK(BM_RawReadSmallPackets)->UseRealTime();
BENCHMARK(BM_Dispatch5KPackets)->UseRealTime();
BENCHMARK(BM_RawRead5KPackets)->UseRealTime();

// The packets a game session sends most, each into the client state its
// handler keeps: the local player's record, the camera and minimap values,
// component values and event settings, and the tagged objects' fades.
// A tagged object that keeps the last fade a packet started.
struct FadeRecord final : TaggedSceneObject {
    explicit FadeRecord(int32_t t) : tag(t) {}
    int32_t Tag() const override { return tag; }
    void FadeFactor(float target, int32_t t) override {
        factor = target;
        ticks = t;
    }
    // Shares ticks with FadeFactor, so ticks belongs to whichever fade came last, while factor and
    // value are kept apart. The bool is dropped.
    void FadeValue(uint32_t target, bool, int32_t t) override {
        value = target;
        ticks = t;
    }
    int32_t tag = 0, ticks = 0;
    float factor = 0.0f;
    uint32_t value = 0;
};

// Client state for the mix's handlers. Install hands out this and the addresses of members, so the
// object must not be moved afterwards and has to live as long as packets are dispatched. The input
// member is built from queues and tracker and so must be declared after them.
struct MixState {
    PlayerRef player;
    CameraSystem camera;
    MinimapServerState minimap;
    ComponentEventQueues queues;
    ChangeTracker tracker;
    ComponentInput input{queues, tracker};
    std::vector<SharedRef<FadeRecord>> tagged;
    uint32_t lastValue = 0;

    void Install(ServerPacketTable& handlers) {
        LocalRecordPacketServices record;
        record.localPlayer = [this] { return &player; };
        record.camera = &camera;
        record.minimap = &minimap;
        record.minimapFlag = [](bool) {};
        InstallLocalRecordPackets(handlers, record);
        ComponentValuePacketServices values;
        values.setServerValue = [this](int32_t, uint32_t v) { lastValue = v; };
        values.ownEventSetting = [](int32_t, EventMaskRecord& out) {
            out = {0x10, 5};
            return true;
        };
        values.input = [this] { return &input; };
        InstallComponentValuePackets(handlers, values);
        // Tags 0 to 7, one object each, so findTagged gives one object for those and an empty list
        // for other tags.
        for (int32_t tag = 0; tag < 8; ++tag) tagged.push_back(MakeShared<FadeRecord>(tag));
        TaggedObjectPacketServices fades;
        fades.findTagged = [this](int32_t tag) {
            std::vector<SharedRef<TaggedSceneObject>> found;
            for (const auto& o : tagged)
                if (o->Tag() == tag) found.emplace_back(o);
            return found;
        };
        InstallTaggedObjectPackets(handlers, fades);
    }
};

std::vector<std::pair<int32_t, gameserver::Payload>> PacketMix() {
    namespace gs = ::gameserver;
    // The component's number packs two halves: 13 in the high 16 bits and 7 in the low, which
    // makes 13 x 65536 + 7 = 851975.
    const uint32_t component = 13u << 16 | 7;
    return {
        {126, gs::LocalPlayerChatState(5, false)},
        {141, gs::LocalPlayerValueA(20)},
        {134, gs::LocalPlayerValueB(7)},
        {150, gs::LocalPlayerValueC(-300)},
        {110, gs::LocalPlayerValueD(0x01020304)},
        {47, gs::CameraSystemValue(9)},
        {137, gs::MinimapMode(2)},
        {52, gs::ComponentValues(13, 0, {1, 2, 3, 4, 5, 6, 7, 8})},
        {179, gs::ComponentEventParam(component, 0, 3, 77)},
        {155, gs::ComponentEventMask(component, 0xFFFF, 3, 0x42)},
        {144, gs::TaggedFactorFade(50, 400, 3)},
        {107, gs::TaggedValueFade(4, 0x11223344, 400)},
    };
}

// Follows DispatchBatches, but with the state handlers of MixState. Those add to no counter here,
// so progress is read from the owner's packetsHandled.
void DispatchMix(benchmark::State& state, bool raw) {
    BenchLink link;
    if (!link.Open()) {
        state.SkipWithError("no loopback link");
        return;
    }
    MixState mix;
    mix.Install(link.owner.Handlers());
    const auto kinds = PacketMix();
    ServerConnection& connection = *link.owner.gameConnection;
    std::vector<uint8_t> all;
    for (auto _ : state) {
        state.PauseTiming();
        // The server's cipher moves on with every packet: each batch is encoded anew.
        std::vector<uint8_t> bytes;
        for (int i = 0; i < kBatch; ++i) {
            // Twelve kinds go round in turn over 100 packets: 8 full rounds make 96, and the first
            // four kinds get a ninth packet.
            const auto& k = kinds[static_cast<size_t>(i) % kinds.size()];
            std::vector<uint8_t> one = link.session->EncodePacket(k.first, k.second);
            bytes.insert(bytes.end(), one.begin(), one.end());
        }
        // Sized while the clock is stopped, so the raw read pays for no allocation.
        all.resize(bytes.size());
        link.session->SendRaw(bytes);
        state.ResumeTiming();
        if (raw) {
            size_t got = 0;
            while (got < bytes.size()) got += connection.ReceiveRaw(all.data() + got, bytes.size() - got);
            benchmark::DoNotOptimize(all.data());
        } else {
            const uint64_t target = link.owner.packetsHandled + kBatch;
            while (link.owner.packetsHandled < target) link.owner.ServerPacketStep(connection);
        }
    }
    benchmark::DoNotOptimize(mix.lastValue);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_DispatchPacketMix(benchmark::State& state) {
    DispatchMix(state, false);
}
void BM_RawReadPacketMix(benchmark::State& state) {
    DispatchMix(state, true);
}
BENCHMARK(BM_DispatchPacketMix)->UseRealTime();
BENCHMARK(BM_RawReadPacketMix)->UseRealTime();

// This benchmark has the server send no packets after Open, so a tick is timed with no packet to
// handle.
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
    // Looked up once before the loop, so that the query is what gets timed. FIONREAD reports the
    // number of waiting bytes and consumes none; the descriptor still belongs to the link.
    int fd = link.owner.gameConnection->Socket()->connection.fd;
    for (auto _ : state) {
        int readable = 0;
        ::ioctl(fd, FIONREAD, &readable);
        benchmark::DoNotOptimize(readable);
    }
}
BENCHMARK(BM_BareReadableQuery);

}  // namespace
