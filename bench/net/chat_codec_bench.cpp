// The chat text codec beside zlib on the same chat lines, in one run: coding
// a batch of lines (the codec's Huffman codes against deflate of each line)
// and reading them back (the codec's tree walk against inflate). Each figure
// counts the lines' text bytes, so the ratio of the two rates is the codec's
// speed against zlib's.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "core/text/byte_buffer.h"
#include "gameserver/chat_packets.h"
#include "net/chat/huffman_codec.h"

namespace {

using namespace kel;

// The one batch that both codecs work on and TextBytes measures, built on the first call and
// handed out by reference, so the four rates rest on the same text.
const std::vector<std::string>& Lines() {
    static const std::vector<std::string> lines = [] {
        const char* samples[] = {"hi",
                                 "Anyone want to trade logs for ore?",
                                 "Meet me by the lake, I'll be there in five minutes.",
                                 "lol",
                                 "Selling 200 oak logs, 40 each! Pm me.",
                                 "Has anyone seen the farmer's lost cow? It was by the east shore.",
                                 "gg",
                                 "Who's up for a run to the north woods tonight?"};
        std::vector<std::string> out;
        // Eight samples taken in turn over 32 places put each sample in the batch four times.
        for (int i = 0; i < 32; ++i) out.push_back(samples[i % 8]);
        return out;
    }();
    return lines;
}

size_t TextBytes() {
    size_t n = 0;
    for (const std::string& l : Lines()) n += l.size();
    return n;
}

// Built once and shared by the encode and decode benchmarks, so lines are read back with the code
// lengths they were coded with. Both fetch it before their timed loop, which keeps loading the
// table out of the figures.
HuffmanCodec& Codec() {
    static HuffmanCodec codec = [] {
        HuffmanCodec c({});
        const std::vector<uint8_t> table = gameserver::DefaultChatCodeLengths();
        c.LoadTable(table.data(), table.size());
        return c;
    }();
    return codec;
}

void BM_ChatEncode(benchmark::State& state) {
    HuffmanCodec& codec = Codec();
    ByteBuffer out(64 * 1024);
    for (auto _ : state) {
        // Encode writes on from the buffer's position; rewinding makes each pass overwrite the
        // same bytes instead of moving further through the 64 KB.
        out.SetPosition(0);
        for (const std::string& l : Lines()) codec.Encode(out, l);
        benchmark::DoNotOptimize(out.Data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TextBytes()));
}
BENCHMARK(BM_ChatEncode);

void BM_ZlibDeflate(benchmark::State& state) {
    std::vector<uint8_t> out(64 * 1024);
    for (auto _ : state) {
        for (const std::string& l : Lines()) {
            // compress2 reads size as the room in out and then overwrites it with the packed
            // length, so it has to be set again for each line. Left alone, the next line would
            // have just the previous line's packed length as its room.
            uLongf size = static_cast<uLongf>(out.size());
            compress2(out.data(), &size, reinterpret_cast<const Bytef*>(l.data()), static_cast<uLong>(l.size()),
                      Z_DEFAULT_COMPRESSION);
            benchmark::DoNotOptimize(size);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TextBytes()));
}
BENCHMARK(BM_ZlibDeflate);

void BM_ChatDecode(benchmark::State& state) {
    HuffmanCodec& codec = Codec();
    ByteBuffer coded(64 * 1024);
    for (const std::string& l : Lines()) codec.Encode(coded, l);
    // The coded lines lie back to back, so the position after the last one is what tells the timed
    // loop to stop.
    const uint64_t end = coded.Position();
    std::string text;
    for (auto _ : state) {
        coded.SetPosition(0);
        while (coded.Position() < end) codec.Decode(text, coded);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TextBytes()));
}
BENCHMARK(BM_ChatDecode);

void BM_ZlibInflate(benchmark::State& state) {
    std::vector<std::vector<uint8_t>> packed;
    for (const std::string& l : Lines()) {
        // compressBound gives the worst-case packed size; the resize below cuts the buffer to the
        // real length, because uncompress is later given p.size() as its input length.
        std::vector<uint8_t> out(compressBound(static_cast<uLong>(l.size())));
        uLongf size = static_cast<uLongf>(out.size());
        compress2(out.data(), &size, reinterpret_cast<const Bytef*>(l.data()), static_cast<uLong>(l.size()),
                  Z_DEFAULT_COMPRESSION);
        out.resize(size);
        packed.push_back(std::move(out));
    }
    std::vector<uint8_t> text(4096);
    for (auto _ : state) {
        for (const std::vector<uint8_t>& p : packed) {
            // Room for 4096 bytes on the way in, the unpacked length on the way out; the longest
            // sample is under 100 characters.
            uLongf size = static_cast<uLongf>(text.size());
            uncompress(text.data(), &size, p.data(), static_cast<uLong>(p.size()));
            benchmark::DoNotOptimize(size);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TextBytes()));
}
BENCHMARK(BM_ZlibInflate);

}  // namespace
