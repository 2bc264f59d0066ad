// Whirlpool and CRC-32 over the same 64 MiB of random bytes, beside OpenSSL's
// Whirlpool and zlib's CRC-32, to keep the checks of downloads within reach of
// the reference libraries. The Whirlpool row names the block kernel the
// processor check chose: the AVX-512 one and the table ones stand in
// different places against OpenSSL, so figures from different processors
// compare only with the same kernel. A second row runs the x86-64 table
// kernel whatever the check chose. A third takes turns with OpenSSL on each
// 4 MiB of the same bytes and gives the ratio of the two times: on a shared
// machine the rows run one after the other see different loads, the turns
// the same.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "cache/worker/crc32.h"
#include "cache/worker/whirlpool.h"
#include "openssl_whirlpool.h"

namespace {

const std::vector<uint8_t>& Data() {
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> d(64u << 20);
        std::mt19937_64 rng(1);
        for (size_t i = 0; i < d.size(); i += 8) {
            const uint64_t v = rng();
            for (int b = 0; b < 8; ++b) d[i + b] = static_cast<uint8_t>(v >> (8 * b));
        }
        return d;
    }();
    return data;
}

void BM_WhirlpoolOwn(benchmark::State& state) {
    const auto& data = Data();
    uint8_t digest[64];
    for (auto _ : state) {
        kel::Whirlpool::Digest(data.data(), data.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    switch (kel::WhirlpoolActiveKernel()) {
        case kel::WhirlpoolKernel::kAvx512:
            state.SetLabel("avx512 kernel");
            break;
        case kel::WhirlpoolKernel::kX86Table:
            state.SetLabel("x86-64 table kernel");
            break;
        case kel::WhirlpoolKernel::kPortable:
            state.SetLabel("portable table kernel");
            break;
    }
}

// The table kernel on a processor whose check picks the AVX-512 one, so that
// one machine gives both places against OpenSSL.
void BM_WhirlpoolOwnTable(benchmark::State& state) {
    if (!kel::WhirlpoolKernelSupported(kel::WhirlpoolKernel::kX86Table)) {
        state.SkipWithError("not an x86-64 processor");
        return;
    }
    const auto& data = Data();
    uint8_t digest[64];
    kel::WhirlpoolForceKernel(kel::WhirlpoolKernel::kX86Table);
    for (auto _ : state) {
        kel::Whirlpool::Digest(data.data(), data.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    kel::WhirlpoolUseCheckedKernel();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.SetLabel("x86-64 table kernel");
}

void BM_WhirlpoolOpenSsl(benchmark::State& state) {
    EVP_MD* md = kel::FetchOpenSslWhirlpool();
    if (md == nullptr) {
        state.SkipWithError("OpenSSL's legacy provider has no whirlpool");
        return;
    }
    const auto& data = Data();
    uint8_t digest[64];
    unsigned length = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    for (auto _ : state) {
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, data.data(), data.size());
        EVP_DigestFinal_ex(ctx, digest, &length);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_WhirlpoolOwnBesideOpenSsl(benchmark::State& state) {
    EVP_MD* md = kel::FetchOpenSslWhirlpool();
    if (md == nullptr) {
        state.SkipWithError("OpenSSL's legacy provider has no whirlpool");
        return;
    }
    const auto& data = Data();
    constexpr size_t kTurn = 4u << 20;
    uint8_t own[64], peer[64];
    unsigned length = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    double ownSeconds = 0, peerSeconds = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        for (size_t at = 0; at < data.size(); at += kTurn) {
            const auto start = Clock::now();
            kel::Whirlpool::Digest(data.data() + at, kTurn, own);
            benchmark::DoNotOptimize(own);
            const auto middle = Clock::now();
            EVP_DigestInit_ex(ctx, md, nullptr);
            EVP_DigestUpdate(ctx, data.data() + at, kTurn);
            EVP_DigestFinal_ex(ctx, peer, &length);
            benchmark::DoNotOptimize(peer);
            const auto end = Clock::now();
            ownSeconds += std::chrono::duration<double>(middle - start).count();
            peerSeconds += std::chrono::duration<double>(end - middle).count();
        }
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size() * 2));
    state.counters["own_over_openssl"] = ownSeconds / peerSeconds;
    state.counters["own_MBps"] = static_cast<double>(state.iterations() * data.size()) / ownSeconds / 1e6;
    state.counters["openssl_MBps"] =
        static_cast<double>(state.iterations() * data.size()) / peerSeconds / 1e6;
}

void BM_Crc32Own(benchmark::State& state) {
    const auto& data = Data();
    for (auto _ : state) benchmark::DoNotOptimize(kel::Crc32(data.data(), data.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_Crc32Zlib(benchmark::State& state) {
    const auto& data = Data();
    for (auto _ : state) benchmark::DoNotOptimize(crc32_z(0, data.data(), data.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

}  // namespace

BENCHMARK(BM_WhirlpoolOwn)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WhirlpoolOwnTable)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WhirlpoolOpenSsl)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WhirlpoolOwnBesideOpenSsl)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Crc32Own)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32Zlib)->Unit(benchmark::kMillisecond);
