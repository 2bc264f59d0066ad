// Two decoders whose cost could grow faster than their input, each beside a
// peer in the same run: a database column index of descending int keys (the
// worst order for a reader that inserts each key at its sorted place) against
// a plain read of the same bytes followed by std::sort of the keys, and an
// enumeration record of nothing but dense-array opcodes naming the largest
// array against a plain walk over the same bytes. The ratios decode / peer
// should stay flat as the inputs grow.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "core/text/byte_buffer.h"
#include "defs/types/db_index.h"
#include "defs/types/records/enum_definition.h"

namespace kel {
namespace {

void PutVarint(std::vector<uint8_t>& out, uint32_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v));
}

ByteBuffer Held(const std::vector<uint8_t>& bytes) {
    ByteBuffer b(bytes.size());
    b.WriteBytes(bytes.data(), bytes.size());
    return b;
}

// An int-keyed index of `count` entries, keys descending, one row each.
ByteBuffer DescendingIndex(uint32_t count) {
    std::vector<uint8_t> bytes{0};
    PutVarint(bytes, count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t key = count - i;
        for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<uint8_t>(key >> s));
        PutVarint(bytes, 1);
        PutVarint(bytes, i);
    }
    return Held(bytes);
}

void DbIndexDescending(benchmark::State& state) {
    ByteBuffer file = DescendingIndex(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) {
        file.SetPosition(0);
        benchmark::DoNotOptimize(DecodeDbIndex(file));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The least a sorted index needs: every field read, the keys sorted.
void PeerReadAndSort(benchmark::State& state) {
    ByteBuffer file = DescendingIndex(static_cast<uint32_t>(state.range(0)));
    auto varint = [&file] {
        uint32_t v = 0;
        for (uint32_t shift = 0;; shift += 7) {
            const uint8_t b = file.ReadU8();
            v |= static_cast<uint32_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) return v;
        }
    };
    for (auto _ : state) {
        file.SetPosition(1);
        const uint32_t count = varint();
        std::vector<std::pair<int32_t, std::vector<uint32_t>>> entries(count);
        for (auto& e : entries) {
            e.first = static_cast<int32_t>(file.ReadU32());
            e.second.resize(varint());
            for (uint32_t& r : e.second) r = varint();
        }
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        benchmark::DoNotOptimize(entries.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(DbIndexDescending)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerReadAndSort)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond);

// A record of `bytes` bytes: opcode 8 arrays of 65,535 entries with none set.
ByteBuffer DenseOpcodes(size_t bytes) {
    std::vector<uint8_t> out;
    while (out.size() + 6 <= bytes) out.insert(out.end(), {8, 0xFF, 0xFF, 0, 0});
    out.push_back(0);
    return Held(out);
}

void EnumDenseOpcodes(benchmark::State& state) {
    ByteBuffer file = DenseOpcodes(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        file.SetPosition(0);
        EnumDefinition record(nullptr, 1);
        benchmark::DoNotOptimize(record.Decode(file));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void PeerWalkDenseOpcodes(benchmark::State& state) {
    ByteBuffer file = DenseOpcodes(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        file.SetPosition(0);
        uint32_t sum = 0;
        while (file.Remaining() != 0) sum += file.ReadU8();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(EnumDenseOpcodes)->Arg(1024)->Arg(16384)->Unit(benchmark::kMicrosecond);
BENCHMARK(PeerWalkDenseOpcodes)->Arg(1024)->Arg(16384)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kel
