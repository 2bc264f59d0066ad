// A streamed sound's segments through one decoder worker driven by hand:
// what comes out must be the whole stream, as the decoder reads it in one
// piece, however the stream is cut into segments.
#include <gtest/gtest.h>

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/audio_test_support.h"
#include "audio/vorbis_worker.h"

namespace kel {
namespace {

struct Decoded {
    std::vector<float> left;
    int64_t consumed = 0;
};

void Send(VorbisWorker& w, uint8_t command, const kx9peer::Bytes& bytes) {
    ByteBuffer m(bytes.size() + 1);
    m.Data()[0] = command;
    std::memcpy(m.Data() + 1, bytes.data(), bytes.size());
    w.OnMessage(m);
}

// Open with the first segment, then continue with each later one once the
// last is consumed, as a voice feeds its slot.
Decoded DecodeInSegments(const std::vector<kx9peer::Bytes>& segments, int rounds = 1) {
    Decoded out;
    int64_t fed = 0;
    VorbisWorker w;
    w.SetResultCallback([&](ByteBuffer& m) {
        const uint8_t* p = m.Data();
        auto u32 = [p](size_t at) {
            return static_cast<uint32_t>(p[at]) << 24 | static_cast<uint32_t>(p[at + 1]) << 16 |
                   static_cast<uint32_t>(p[at + 2]) << 8 | p[at + 3];
        };
        fed += u32(1);
        if (p[0] != kResultFrame) return;
        const uint32_t frames = u32(5), channels = p[9];
        const float* s = reinterpret_cast<const float*>(p + 16);
        for (uint32_t j = 0; j < frames; ++j) out.left.push_back(s[j * channels]);
    });
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < segments.size(); ++i) {
            fed = 0;
            Send(w, round == 0 && i == 0 ? kVorbisOpen : kVorbisContinue, segments[i]);
            w.DecodeStep();
            EXPECT_EQ(fed, static_cast<int64_t>(segments[i].size()))
                << "segment " << i << " is consumed whole";
            out.consumed += fed;
        }
    }
    return out;
}

std::vector<float> DecodeWhole(const kx9peer::Bytes& stream) {
    int channels = 0, rate = 0;
    short* pcm = nullptr;
    const int frames =
        stb_vorbis_decode_memory(stream.data(), static_cast<int>(stream.size()), &channels, &rate, &pcm);
    std::vector<float> left;
    for (int j = 0; j < frames; ++j) left.push_back(pcm[j * channels] / 32768.0f);
    free(pcm);
    return left;
}

// The segments as the sound asset hands them over: each streamed file's
// bytes without the first file's header.
// Noise fills many pages where a tone alone fits in one.
gamedata::SoundSamples NoiseThenTone(double seconds) {
    gamedata::SoundSamples s = audiotest::Tone(500, 0);
    gamedata::AppendNoise(s, seconds, 0.3, 7);
    gamedata::AppendTone(s, 500, 0.5, 0.5);
    return s;
}

std::vector<kx9peer::Bytes> Segments(const gamedata::OggPages& pages, size_t perSegment) {
    std::vector<kx9peer::Bytes> out;
    size_t from = 0, to = std::min(pages.pages.size(), pages.headerPages + perSegment);
    while (from < pages.pages.size()) {
        out.push_back(gamedata::JoinPages(pages, from, to));
        from = to;
        to = std::min(pages.pages.size(), from + perSegment);
    }
    return out;
}

TEST(VorbisWorkerTest, EachCutOfAStreamDecodesToTheWholeStream) {
    const gamedata::OggPages pages = gamedata::EncodeVorbis(NoiseThenTone(1.5));
    const std::vector<float> whole = DecodeWhole(gamedata::JoinPages(pages, 0, pages.pages.size()));
    ASSERT_GT(whole.size(), 80000u);
    for (size_t perSegment : {size_t{1}, size_t{2}, size_t{5}, pages.pages.size()}) {
        SCOPED_TRACE("pages a segment: " + std::to_string(perSegment));
        const auto segments = Segments(pages, perSegment);
        const Decoded d = DecodeInSegments(segments);
        // The push decoder holds back the last frame's tail; nothing else
        // may go missing at a cut.
        ASSERT_LE(d.left.size(), whole.size());
        EXPECT_LT(whole.size() - d.left.size(), 2048u) << segments.size() << " segments";
        size_t worst = 0;
        for (size_t j = 0; j < d.left.size(); ++j)
            if (std::fabs(d.left[j] - whole[j]) > 0.002f) ++worst;
        EXPECT_EQ(worst, 0u) << "samples that differ from the stream read whole";
    }
}

TEST(VorbisWorkerTest, ARepeatFromTheFirstSegmentStartsTheStreamAgain) {
    const gamedata::OggPages pages = gamedata::EncodeVorbis(NoiseThenTone(1.5));
    const auto segments = Segments(pages, 1);
    ASSERT_GE(segments.size(), 3u);
    const size_t once = DecodeInSegments(segments).left.size();
    const Decoded twice = DecodeInSegments(segments, 2);
    // The repeat skips its headers and resynchronises: at most its first
    // audio page and the held-back tail are lost.
    EXPECT_GT(twice.left.size(), 2 * once - 8192);
    EXPECT_LE(twice.left.size(), 2 * once + 2048);
    EXPECT_GT(audiotest::ToneLevel(twice.left, twice.left.size() - 8820, 4410, 500, 44100), 0.3)
        << "the second round plays the tone";
}

TEST(VorbisWorkerTest, AHolderThatKeepsItsResultsHoldsTheDecodingBack) {
    gamedata::SoundSamples silence = audiotest::Tone(500, 0);
    gamedata::AppendSilence(silence, 30.0);
    const gamedata::OggPages pages = gamedata::EncodeVorbis(silence);
    VorbisWorker w;
    int frames = 0;
    w.SetHoldingResultCallback([&](ByteBuffer& m) { frames += m.Data()[0] == kResultFrame; });
    // Thirty seconds in one segment: over a thousand frames.
    Send(w, kVorbisOpen, gamedata::JoinPages(pages, 0, pages.pages.size()));
    for (int step = 0; step < 3; ++step) w.DecodeStep();
    EXPECT_EQ(w.ResultsOut(), VorbisWorker::kLookAhead);
    EXPECT_EQ(frames, VorbisWorker::kLookAhead) << "no more than the look-ahead is decoded ahead of play";
    // Each result played lets one more be decoded.
    for (int i = 0; i < 10; ++i) w.ReleaseResult();
    w.DecodeStep();
    EXPECT_EQ(frames, VorbisWorker::kLookAhead + 10);
    EXPECT_EQ(w.ResultsOut(), VorbisWorker::kLookAhead);
    // A callback that does not hold its results gives each back at once.
    w.SetResultCallback([&](ByteBuffer& m) { frames += m.Data()[0] == kResultFrame; });
    for (int i = 0; i < VorbisWorker::kLookAhead; ++i) w.ReleaseResult();
    w.DecodeStep();
    EXPECT_GT(frames, 1000) << "the rest of the segment is decoded";
    EXPECT_EQ(w.ResultsOut(), 0);
}

// The slot checks need the real pools: under MYR_POOL_PASSTHROUGH every
// message is a heap block.
#if !MYR_POOL_PASSTHROUGH
TEST(VorbisWorkerTest, MessagesTakeTheirBlocksFromTheirPoolsAndTheHeapWhenThoseAreFull) {
    ObjectPool& commands = VorbisCommandPool::Instance();
    ObjectPool& results = VorbisResultPool::Instance();
    ASSERT_EQ(commands.Capacity(), 8);
    ASSERT_EQ(results.Capacity(), 2048);
    const int32_t before = commands.Count();
    std::vector<SharedRef<ByteBuffer>> held;
    for (int i = before; i < 8; ++i) held.push_back(MakeCommandMessage(3));
    EXPECT_EQ(commands.Count(), 8);
    EXPECT_TRUE(commands.Holds(held.back().Get()));
    // Past the eighth: a whole message of its own, from the heap.
    SharedRef<ByteBuffer> extra = MakeCommandMessage(40);
    ASSERT_TRUE(extra);
    EXPECT_FALSE(commands.Holds(extra.Get()));
    EXPECT_EQ(extra->Length(), 40u);
    extra->Data()[39] = 7;
    EXPECT_EQ(commands.Count(), 8);
    // Each block given back is free again for the next message.
    held.pop_back();
    EXPECT_EQ(commands.Count(), 7);
    SharedRef<ByteBuffer> again = MakeCommandMessage(3);
    EXPECT_TRUE(commands.Holds(again.Get()));
    again.Reset();
    extra.Reset();
    held.clear();
    EXPECT_EQ(commands.Count(), before);

    // The worker's results are the result pool's while they are out.
    const gamedata::OggPages pages = gamedata::EncodeVorbis(NoiseThenTone(0.5));
    const int32_t resultsBefore = results.Count();
    VorbisWorker w;
    int frames = 0, all = 0, pooled = 0;
    w.SetResultCallback([&](ByteBuffer& m) {
        frames += m.Data()[0] == kResultFrame;
        ++all;
        pooled += results.Holds(&m);
    });
    Send(w, kVorbisOpen, gamedata::JoinPages(pages, 0, pages.pages.size()));
    w.DecodeStep();
    EXPECT_GT(frames, 10);
    EXPECT_EQ(pooled, all);
    EXPECT_EQ(results.Count(), resultsBefore) << "every result given back";
}
#endif

}  // namespace
}  // namespace kel
