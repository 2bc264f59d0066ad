// ByteBuffer decode throughput in bytes of input per second: compact integers
// as the definition and packet decoders read them, and 0-terminated Windows-1252
// strings converted to UTF-8, with every read bounds-checked.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "core/text/byte_buffer.h"
#include "core/text/string.h"

namespace kel {
namespace {

// Times ByteBuffer's readers over about 1 MiB of input prepared before the timer starts. The
// generators use fixed seeds, so every run decodes the same bytes, and they trim the buffer to
// what was written. Each benchmark then rewinds to position 0 in every iteration and reads to the
// end, and reports input bytes rather than values, which makes readers of different widths
// comparable.
constexpr uint64_t kInputBytes = 1 << 20;

// The bytes written so far, in a buffer of exactly that length.
ByteBuffer Written(const ByteBuffer& scratch) {
    // The position after the last write is the number of bytes written. Without this trim the read
    // loops, which run until the buffer is used up, would also decode the unwritten tail.
    ByteBuffer exact(scratch.Position());
    std::memcpy(exact.Data(), scratch.Data(), scratch.Position());
    return exact;
}

// Smart integers, a quarter of them in their long form.
ByteBuffer SmartInput(bool big) {
    ByteBuffer buffer(kInputBytes);
    std::mt19937 random(7);
    // Four bytes is the widest value written here, so every write fits and at most three bytes are
    // left over.
    while (buffer.Remaining() >= 4) {
        bool longForm = random() % 4 == 0;
        // Big form: two bytes for 0 to 0x7FFE, or four bytes with the top bit set as the mark of
        // the long form. With one long value in four that averages 2.5 bytes, or roughly 420000
        // values per pass.
        if (big) {
            if (longForm)
                buffer.WriteU32(0x80000000u | (random() & 0x7FFFFFFF));
            else
                buffer.WriteU16(static_cast<uint16_t>(random() % 0x7FFF));
        } else {
            // Small form: one byte up to 0x7F, or two with the top bit set, so 0x1234 is stored as
            // 0x9234. The average is 1.25 bytes, roughly 840000 values per pass.
            if (longForm)
                buffer.WriteU16(static_cast<uint16_t>(0x8000 | (random() & 0x7FFF)));
            else
                buffer.WriteU8(static_cast<uint8_t>(random() & 0x7F));
        }
    }
    return Written(buffer);
}

// Names and chat-sized texts of 4 to 28 bytes, one in eight bytes above 0x7F.
ByteBuffer StringInput() {
    ByteBuffer buffer(kInputBytes);
    std::mt19937 random(11);
    // The longest string takes 28 bytes and its terminator, 29 in all, so one more always fits
    // while over 30 remain.
    while (buffer.Remaining() > 30) {
        uint32_t length = 4 + random() % 25;
        for (uint32_t i = 0; i < length; ++i) {
            // Neither branch can yield 0: the high bytes run from 0x80 to 0xFF and the rest are
            // letters. The only terminator is the one written after the loop.
            uint8_t byte = random() % 8 == 0 ? static_cast<uint8_t>(0x80 + random() % 0x80)
                                             : static_cast<uint8_t>('a' + random() % 26);
            buffer.WriteU8(byte);
        }
        buffer.WriteU8(0);
    }
    return Written(buffer);
}

void BM_ReadSmart(benchmark::State& state) {
    ByteBuffer input = SmartInput(false);
    // The sum is handed to DoNotOptimize so that the compiler cannot drop the reads.
    uint64_t sum = 0;
    for (auto _ : state) {
        input.SetPosition(0);
        while (input.Remaining() > 0) sum += input.ReadSmart();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.Length()));
}
BENCHMARK(BM_ReadSmart);

void BM_ReadBigSmart(benchmark::State& state) {
    ByteBuffer input = SmartInput(true);
    int64_t sum = 0;
    for (auto _ : state) {
        input.SetPosition(0);
        while (input.Remaining() > 0) sum += input.ReadBigSmart();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.Length()));
}
BENCHMARK(BM_ReadBigSmart);

void BM_ReadSignedSmart(benchmark::State& state) {
    // The same bytes as in BM_ReadSmart, so the two rates differ only by the reader.
    ByteBuffer input = SmartInput(false);
    int64_t sum = 0;
    for (auto _ : state) {
        input.SetPosition(0);
        while (input.Remaining() > 0) sum += input.ReadSignedSmart();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.Length()));
}
BENCHMARK(BM_ReadSignedSmart);

void BM_ReadU32(benchmark::State& state) {
    ByteBuffer input(kInputBytes);
    // 131 is odd, so the low byte goes through all 256 values before repeating: 0, 131, 6, 137 and
    // so on. The length is a multiple of 4, which gives 262144 reads and no remainder.
    for (uint64_t i = 0; i < kInputBytes; ++i) input.Data()[i] = static_cast<uint8_t>(i * 131);
    uint64_t sum = 0;
    for (auto _ : state) {
        input.SetPosition(0);
        while (input.Remaining() >= 4) sum += input.ReadU32();
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.Length()));
}
BENCHMARK(BM_ReadU32);

void BM_ReadString(benchmark::State& state) {
    ByteBuffer input = StringInput();
    const uint64_t end = input.Length();
    // One String takes every result, so its construction is not part of the loop.
    String text;
    for (auto _ : state) {
        input.SetPosition(0);
        while (input.Position() < end) benchmark::DoNotOptimize(input.ReadString(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * end));
}
BENCHMARK(BM_ReadString);

void BM_ReadPooledString(benchmark::State& state) {
    // The seed is fixed, so these are the strings of BM_ReadString, and from the second iteration
    // on each of them has been read before.
    ByteBuffer input = StringInput();
    const uint64_t end = input.Length();
    PooledString text;
    for (auto _ : state) {
        input.SetPosition(0);
        while (input.Position() < end) benchmark::DoNotOptimize(input.ReadPooledString(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * end));
}
BENCHMARK(BM_ReadPooledString);

}  // namespace
}  // namespace kel
