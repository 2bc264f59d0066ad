// Verified, unpacked groups fetched from the project's own update server on
// 127.0.0.1, next to what the same bytes cost when they are only checked and
// unpacked with the reference libraries on one thread (zlib's CRC-32,
// OpenSSL's Whirlpool, zlib's inflate), and next to the raw loopback TCP
// throughput of the same bytes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "openssl_whirlpool.h"
#include "cache/client/archive_table.h"
#include "cache/kx9_client.h"
#include "cache/worker/kx9_worker_job.h"
#include "cache/worker/message_pool.h"
#include "core/memory/shared_block.h"
#include "core/threads/thread_registry.h"
#include "kx9/data_builder.h"
#include "kx9/index_writer.h"
#include "kx9/update_server.h"

namespace kel {
namespace {

// Measures how fast 400 groups of 64 KiB get from a local update server into a client, checked and
// unpacked, and sets two baselines beside it. One does the checking and inflating alone on a
// single thread, the other only moves the same number of bytes over loopback TCP. All three draw
// on one set of served data, built once on first use and ahead of the timed loops. The fetch and
// the single-thread run report unpacked bytes, the TCP run wire bytes.
constexpr uint32_t kGroups = 400;
constexpr size_t kGroupBytes = 64 * 1024;

// Bytes that compress about two to one, like game data.
kx9peer::Bytes GroupBytes(uint32_t g) {
    kx9peer::Bytes b(kGroupBytes);
    // The group number seeds the generator, so the odd bytes differ from group to group.
    uint32_t x = g * 2654435761u + 1;
    for (size_t i = 0; i < b.size(); ++i) {
        x = x * 1103515245u + 12345u;
        // Odd positions take the generator's high byte, which hardly compresses. Even ones hold i
        // / 512, constant over long stretches: 2 for i from 1024 to 1535.
        b[i] = (i & 1) ? static_cast<uint8_t>(x >> 24) : static_cast<uint8_t>(i >> 9);
    }
    return b;
}

struct Served {
    Served() {
        key.reset(kx9peer::GenerateRsaKey(2048));
        kx9peer::SourceArchive archive{2, {}};
        for (uint32_t g = 0; g < kGroups; ++g) {
            kx9peer::SourceGroup group;
            group.id = g;
            group.files[0] = GroupBytes(g);
            archive.groups.push_back(group);
        }
        kx9peer::BuildOptions options;
        options.groupType = 2;
        data = kx9peer::BuildData({archive}, options, key.get());
        // Adds up the packed containers of the groups only, so the index data is not part of the
        // wire size.
        for (uint32_t g = 0; g < kGroups; ++g) wireBytes += data[{2, g}].size();
    }
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key{nullptr, EVP_PKEY_free};
    kx9peer::ServedData data;
    uint64_t wireBytes = 0;
};

Served& Data() {
    // Key generation and packing are slow, so they happen once and the result is shared by all the
    // benchmarks.
    static Served served;
    return served;
}

void BM_FetchVerifiedGroups(benchmark::State& state) {
    Served& served = Data();
    for (auto _ : state) {
        // Server, client, worker and index are set up anew each round with the timer stopped, so a
        // round cannot reuse groups the previous client had received.
        state.PauseTiming();
        kx9peer::Kx9UpdateServer server(served.data);
        server.Start();
        std::unique_ptr<ArchiveTable> table(RegisterArchives(nullptr));
        // The modulus comes from the same key the data was built with, so what the client checks
        // against matches what is served. The exponent is in hex: 10001 is 65537.
        Kx9Client client(*table,
                         MasterIndexKey::FromHex("10001", kx9peer::RsaModulusHex(served.key.get()).c_str()));
        ThreadRegistry registry;
        SharedRef<Kx9WorkerJob> worker = MakeShared<Kx9WorkerJob>();
        const std::string host = "127.0.0.1:" + std::to_string(server.TcpPort());
        // The connect message is a type byte, three 0-terminated strings (the middle one empty)
        // and seven fixed bytes. A host of 15 characters gives 1 + 16 + 1 + 16 + 7 = 41 bytes.
        std::vector<uint8_t> m{kKx9Connect};
        for (const std::string& s : {host, std::string(), host}) {
            m.insert(m.end(), s.begin(), s.end());
            m.push_back(0);
        }
        m.insert(m.end(), {1, 0, 2, 15, 0, 0, 27});
        SharedRef<ByteBuffer> connect = MakeMessageBuffer(m.size());
        connect->WriteBytes(m.data(), m.size());
        // The client gets the worker and its connect message before the thread that runs the
        // worker is started.
        client.SetWorker(worker, connect);
        StartNamedWorkerThread(registry, "Kx9WorkerThread", worker);
        const ArchiveDescriptor& archive = *table->Get(2);
        // Groups are requested only once the archive's index is ready. Nothing advances on the
        // main thread unless it is serviced and ticked here, and the sleep costs nothing in the
        // result because the timer is stopped.
        while (client.GetArchiveIndexStatus(archive) != LoadStatus::kReady) {
            registry.ServiceMainThread();
            client.Tick();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        state.ResumeTiming();
        std::vector<bool> got(kGroups);
        uint32_t count = 0;
        while (count < kGroups) {
            registry.ServiceMainThread();
            client.Tick();
            for (uint32_t g = 0; g < kGroups; ++g) {
                // RequestGroup is repeated each round until it reports ready. Delivered groups are
                // skipped, so each one is counted once and count reaches kGroups exactly when all
                // have arrived.
                if (got[g]) continue;
                SharedRef<ByteBuffer> out;
                if (client.RequestGroup(out, archive, g, 0, 1, true, false) == LoadStatus::kReady) {
                    got[g] = true;
                    ++count;
                }
            }
        }
        // Teardown is not timed either. The client and the workers stop before the server they
        // talk to.
        state.PauseTiming();
        client.Shutdown();
        registry.StopAllWorkers();
        server.Stop();
        // The library stops the timer itself when the loop ends, so it has to be running again by
        // then.
        state.ResumeTiming();
    }
    // Unpacked size, 400 * 65536 = 26214400 bytes a round. The compressed size is reported
    // separately as wire_MB.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kGroups * kGroupBytes);
    state.counters["wire_MB"] = static_cast<double>(served.wireBytes) / 1e6;
}
// Much of the work happens on other threads, which this thread's CPU time would miss, so wall time
// is used.
BENCHMARK(BM_FetchVerifiedGroups)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The peer of the fetch: every served group's container checked with zlib's
// CRC-32 and OpenSSL's Whirlpool and inflated with zlib, on this thread alone.
void BM_VerifyUnpackSingleThread(benchmark::State& state) {
    // Fetched before the served data is built, so a missing algorithm skips the benchmark without
    // that cost. The caller owns the digest and frees it after the loop.
    EVP_MD* md = kel::FetchOpenSslWhirlpool();
    if (md == nullptr) {
        state.SkipWithError("OpenSSL's legacy provider has no whirlpool");
        return;
    }
    Served& served = Data();
    std::vector<uint8_t> out(kGroupBytes);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    for (auto _ : state) {
        for (uint32_t g = 0; g < kGroups; ++g) {
            const kx9peer::Bytes& c = served.data[{2, g}];
            benchmark::DoNotOptimize(crc32_z(0, c.data(), c.size()));
            uint8_t digest[64];
            unsigned length = 0;
            // Initialising again resets the context, which lets one context serve every group.
            EVP_DigestInit_ex(ctx, md, nullptr);
            EVP_DigestUpdate(ctx, c.data(), c.size());
            EVP_DigestFinal_ex(ctx, digest, &length);
            benchmark::DoNotOptimize(digest);
            // Type 2: 9 header bytes, a 10-byte gzip member header, raw
            // deflate, an 8-byte member trailer.
            z_stream z{};
            // Negative window bits select raw deflate, so zlib neither expects a header nor checks
            // the trailer.
            inflateInit2(&z, -15);
            z.next_in = const_cast<Bytef*>(c.data() + 19);
            // 19 bytes are skipped in front and 8 behind, 27 in all: a container of 33000 bytes
            // holds 32973 bytes of deflate data.
            z.avail_in = static_cast<uInt>(c.size() - 27);
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("a served group does not inflate");
            inflateEnd(&z);
            benchmark::DoNotOptimize(out.data());
        }
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kGroups * kGroupBytes);
}
BENCHMARK(BM_VerifyUnpackSingleThread)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same wire bytes through one loopback TCP connection, read as they come.
void BM_RawLoopbackTcp(benchmark::State& state) {
    const uint64_t total = Data().wireBytes;
    std::vector<uint8_t> chunk(1 << 16, 0x5A);
    for (auto _ : state) {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0, so the system picks a free one. The getsockname call below writes it
        // back into this address, which the sender then connects to.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener, 1);
        socklen_t len = sizeof a;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        // Started only after listen, so the connection can wait in the backlog until accept. It
        // captures locals by reference and is joined before they go out of scope.
        std::thread sender([&] {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            uint64_t sent = 0;
            while (sent < total) {
                // The last send is cut to what is left: a total of 100000 goes as 65536 and then
                // 34464. A send may also take less than asked, so the result is added and not the
                // request.
                const ssize_t n = ::send(fd, chunk.data(), std::min<uint64_t>(chunk.size(), total - sent), 0);
                if (n <= 0) break;
                sent += static_cast<uint64_t>(n);
            }
            ::close(fd);
        });
        const int fd = ::accept(listener, nullptr, nullptr);
        std::vector<uint8_t> in(1 << 16);
        uint64_t got = 0;
        while (got < total) {
            // TCP keeps no message boundaries, so each call returns whatever has arrived and the
            // loop counts bytes up to the total.
            const ssize_t n = ::recv(fd, in.data(), in.size(), 0);
            if (n <= 0) break;
            got += static_cast<uint64_t>(n);
        }
        sender.join();
        ::close(fd);
        ::close(listener);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}
BENCHMARK(BM_RawLoopbackTcp)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace kel
