// Sample buffers and the channel mix: rates, pan, wrapping and zeroing.
#include "audio/audio_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/memory/shared_block.h"

namespace kel {
namespace {

// Checks the ring arithmetic of the sample buffers and the mixing of one channel into another by
// reading the stored samples back. Samples are written straight into channel memory and count as
// readable only after CommitWritten, so the tests fill first and commit afterwards. MixChannel
// adds to the destination, reports its counts in a MixResult and leaves both buffers' positions to
// the caller. To start a ring at a chosen place, a test commits and consumes the same number of
// frames.
void Fill(AudioBuffer& b, uint32_t channel, std::initializer_list<float> values) {
    float* d = b.ChannelData(channel);
    uint32_t i = 0;
    for (float v : values) d[(b.WritePosition(channel) + i++) % b.CapacityFrames()] = v;
}

TEST(MixChannelTest, ConvertsRatesAsTheRuleSays) {
    struct Case {
        uint32_t srcRate, dstRate;
        std::vector<float> src;
        std::vector<float> expected;  // the first frames of channel 0, pan -1, gain 1
        // Written is the source length times dstRate / srcRate: 2 frames from 11025 to 44100 give
        // 8, of which `expected` lists only the first five.
        uint32_t written, consumed;
    };
    const Case cases[] = {
        {44100, 44100, {1, 2, 3}, {1, 2, 3}, 3, 3},
        // Ratio 2: every sample twice, no interpolation.
        {22050, 44100, {1, 2, 3}, {1, 1, 2, 2, 3, 3}, 6, 3},
        // 11025 into 44100 interpolates by quarters.
        {11025, 44100, {0, 4}, {0, 1, 2, 3, 4}, 8, 2},
    };
    for (const Case& c : cases) {
        AudioBuffer src(16, 1, c.srcRate, SampleFormat::kF32Planar);
        uint32_t i = 0;
        for (float v : c.src) src.ChannelData(0)[i++] = v;
        src.CommitWritten(static_cast<uint32_t>(c.src.size()));
        AudioBuffer dst(64, 2, c.dstRate, SampleFormat::kF32Planar);
        MixResult r;
        MixChannel(dst, src, 0, 0, 1.0f, -1.0f, false, r);
        ASSERT_EQ(r.framesWritten, c.written) << c.srcRate << " -> " << c.dstRate;
        EXPECT_EQ(r.framesConsumed, c.consumed);
        for (size_t k = 0; k < c.expected.size(); ++k)
            EXPECT_NEAR(dst.ChannelData(0)[k], c.expected[k], 1e-5) << c.srcRate << " frame " << k;
    }
}

TEST(MixChannelTest, EverySampleIsTheOldOnePlusTheSourceTimesTheGain) {
    // Lengths around the four-sample steps, from ring positions that split
    // the mix into runs of every remainder; pan -1 gives the left channel
    // the gain itself, so each sample must be exactly d + s * gain.
    struct Case {
        uint32_t frames, dstStart, srcStart;
    };
    // The source ring holds 32 frames, so the cases of 64 mix 32. {64, 60, 3} splits into runs of
    // 4, 25 and 3: the destination wraps after 4 frames, the source after 29.
    const Case cases[] = {{1, 0, 0}, {3, 0, 0},  {4, 0, 0},  {5, 0, 0},   {7, 2, 0},   {8, 0, 3},
                          {9, 13, 0}, {13, 5, 7}, {16, 9, 14}, {31, 1, 17}, {64, 60, 3}, {64, 0, 0}};
    const float gain = 0.3f;
    for (const Case& c : cases) {
        AudioBuffer dst(64, 1, 44100, SampleFormat::kF32Planar);
        AudioBuffer src(32, 1, 44100, SampleFormat::kF32Planar);
        // Old contents differ from sample to sample, so a mix that overwrote instead of adding
        // would show.
        for (uint32_t k = 0; k < 64; ++k) dst.ChannelData(0)[k] = 0.25f * static_cast<float>(k % 7) - 0.5f;
        for (uint32_t k = 0; k < 32; ++k) src.ChannelData(0)[k] = 0.1f + 0.013f * static_cast<float>(k);
        dst.CommitWritten(c.dstStart);
        // Consumed without zeroing: the position moves on but the pattern must stay for the
        // comparison.
        dst.Consume(c.dstStart, false);
        src.CommitWritten(c.srcStart);
        src.Consume(c.srcStart, false);
        src.CommitWritten(std::min(c.frames, 32u));
        const std::vector<float> before(dst.ChannelData(0), dst.ChannelData(0) + 64);
        MixResult r;
        MixChannel(dst, src, 0, 0, gain, -1.0f, false, r);
        const uint32_t n = std::min(c.frames, 32u);
        ASSERT_EQ(r.framesWritten, n);
        for (uint32_t k = 0; k < 64; ++k) {
            // Inverts the ring mapping: with dstStart 60, slot 2 holds frame (2 + 64 - 60) % 64 =
            // 6.
            const uint32_t i = (k + 64 - c.dstStart) % 64;  // frame of the mix that lands here
            const float expected =
                i < n ? before[k] + src.ChannelData(0)[(c.srcStart + i) % 32] * gain : before[k];
            // All 64 slots are compared exactly, not within a tolerance, so a write outside the
            // mixed range fails as well.
            ASSERT_EQ(dst.ChannelData(0)[k], expected)
                << c.frames << " frames from " << c.dstStart << " / " << c.srcStart << ", sample " << k;
        }
    }
}

// Halving the rate needs two source frames for one output frame. The single frame here yields
// nothing but still counts as consumed, so it cannot hold up the source.
TEST(MixChannelTest, TooFewSourceFramesAreDroppedWithoutWriting) {
    AudioBuffer src(4, 1, 48000, SampleFormat::kF32Planar);
    src.ChannelData(0)[0] = 1.0f;
    src.CommitWritten(1);
    AudioBuffer dst(16, 1, 24000, SampleFormat::kF32Planar);
    MixResult r;
    MixChannel(dst, src, 0, 0, 1.0f, 0.0f, false, r);
    EXPECT_EQ(r.framesWritten, 0u);
    EXPECT_EQ(r.framesConsumed, 1u);
    EXPECT_EQ(dst.ChannelData(0)[0], 0.0f);
}

TEST(MixChannelTest, PanIsConstantPower) {
    struct Case {
        float pan, left, right;
    };
    // The squares of the two channel gains add up to 1: at the centre 0.7071 squared is one half
    // on each side.
    for (const Case& c : {Case{-1.0f, 1.0f, 0.0f}, Case{0.0f, 0.70710677f, 0.70710677f}, Case{1.0f, 0.0f, 1.0f}}) {
        AudioBuffer src(4, 1, 44100, SampleFormat::kF32Planar);
        src.ChannelData(0)[0] = 1.0f;
        src.CommitWritten(1);
        AudioBuffer dst(4, 2, 44100, SampleFormat::kF32Planar);
        MixResult r;
        MixChannel(dst, src, 0, 0, 0.5f, c.pan, false, r);
        // Reads the same source frame again for the right channel, which works because mixing does
        // not consume it.
        MixChannel(dst, src, 0, 1, 0.5f, c.pan, false, r);
        EXPECT_NEAR(dst.ChannelData(0)[0], 0.5f * c.left, 1e-5) << "pan " << c.pan;
        EXPECT_NEAR(dst.ChannelData(1)[0], 0.5f * c.right, 1e-5) << "pan " << c.pan;
    }
}

TEST(MixChannelTest, ASilentMixCountsLikeAnAudibleOne) {
    AudioBuffer src(8, 1, 22050, SampleFormat::kF32Planar);
    Fill(src, 0, {1, 1, 1, 1});
    src.CommitWritten(4);
    AudioBuffer dst(16, 1, 44100, SampleFormat::kF32Planar);
    MixResult r;
    MixChannel(dst, src, 0, 0, 1.0f, 0.0f, true, r);
    // Four frames at 22050 last as long as eight at 44100, so a muted sound keeps its place in
    // time.
    EXPECT_EQ(r.framesWritten, 8u);
    EXPECT_EQ(r.framesConsumed, 4u);
    EXPECT_EQ(dst.ChannelData(0)[0], 0.0f);
}

TEST(AudioBufferTest, AWriteAtTheEndWrapsToTheStart) {
    AudioBuffer dst(400, 1, 44100, SampleFormat::kF32Planar);
    dst.CommitWritten(300);
    dst.Consume(300, false);
    EXPECT_EQ(dst.WritePosition(0), 300u);
    AudioBuffer src(300, 1, 44100, SampleFormat::kF32Planar);
    for (int i = 0; i < 300; ++i) src.ChannelData(0)[i] = static_cast<float>(i + 1);
    src.CommitWritten(300);
    MixResult r;
    MixChannel(dst, src, 0, 0, 1.0f, -1.0f, false, r);
    ASSERT_EQ(r.framesWritten, 300u);
    // From position 300 the first 100 samples fill slots 300 to 399; sample 101 goes to slot 0 and
    // sample 300 to slot 199.
    EXPECT_EQ(dst.ChannelData(0)[399], 100.0f);
    EXPECT_EQ(dst.ChannelData(0)[0], 101.0f);
    EXPECT_EQ(dst.ChannelData(0)[199], 300.0f);
    dst.CommitWritten(300);
    EXPECT_EQ(dst.FramesReadable(0), 300u);
    EXPECT_EQ(dst.FramesFree(0), 100u);
    // Consumed with zeroing in two pieces, so the next mix starts from silence.
    dst.Consume(300, true);
    EXPECT_EQ(dst.ChannelData(0)[399], 0.0f);
    EXPECT_EQ(dst.ChannelData(0)[0], 0.0f);
    EXPECT_EQ(dst.ChannelData(0)[199], 0.0f);
}

// Pitch is in 256ths of the base rate: 512 doubles it. Pitch 0 acts as 1 rather than stopping the
// sound, and each call starts from the base rate, so 256 brings back 44100 after 172.
TEST(AudioBufferTest, PitchScalesTheBaseRate) {
    AudioBuffer b(4, 1, 44100, SampleFormat::kF32Planar);
    b.SetPitch(512);
    EXPECT_EQ(b.Rate(), 88200u);
    b.SetPitch(0);
    EXPECT_EQ(b.Rate(), 172u);  // 44100 / 256, truncated
    b.SetPitch(256);
    EXPECT_EQ(b.Rate(), 44100u);
}

TEST(AudioBufferTest, InterleavedShortsReadNormalised) {
    AudioBuffer b(4, 2, 44100, SampleFormat::kS16Interleaved);
    int16_t* s = b.Record(0).Shorts();
    s[0] = 32767;
    s[1] = -16384;
    // Channels alternate, so with two of them index 2 is channel 0 of frame 1.
    s[2] = 100;
    EXPECT_NEAR(b.ReadSample(0, 0, true), 1.0f, 1e-4);
    EXPECT_NEAR(b.ReadSample(1, 0, true), -0.5f, 1e-4);
    EXPECT_EQ(b.ReadSample(0, 1, false), 100.0f);
    EXPECT_EQ(b.ReadSample(2, 0, false), 0.0f) << "no third channel";
}

// A cursor's frames count from its offset: from 5, 3 of the 8 are left and its frame 1 is the
// sound's frame 6. Pitch is set on the cursor.
TEST(BufferCursorTest, ReadsTheSharedSoundFromItsOwnOffset) {
    SharedRef<AudioBuffer> sound = MakeShared<AudioBuffer>(8, 1, 22050, SampleFormat::kF32Planar);
    for (int i = 0; i < 8; ++i) sound->ChannelData(0)[i] = static_cast<float>(i);
    sound->CommitWritten(8);
    BufferCursor a(sound, 0, 22050), b(sound, 5, 22050);
    EXPECT_EQ(a.FramesReadable(0), 8u);
    EXPECT_EQ(b.FramesReadable(0), 3u);
    EXPECT_EQ(b.ReadSample(0, 1, false), 6.0f);
    b.SetPitch(512);
    EXPECT_EQ(b.Rate(), 44100u);
}

}  // namespace
}  // namespace kel
