// The sequence list's frame sets and skeletal animations, loaded from a
// cache stand-in through the model library's codec: sparse groups, shared
// bases, the 5 ms retry, curves dropped or read past, and damaged files that
// fail their one animation.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "cache/client/archive_index.h"
#include "core/captured_log.h"
#include "core/diag/logger.h"
#include "core/memory/shared_block.h"
#include "defs/registry/definition_source.h"
#include "defs/types/anim/sequence_animation_sources.h"
#include "kx9/index_writer.h"
#include "model/anim/animation_data_codec.h"
#include "model/anim/animation_frame.h"
#include "model/anim/curve_animation.h"
#include "model/anim_file_source.h"
#include "model/anim_test_support.h"

namespace kel {
namespace {

using testing::BaseFile;
using testing::Bytes;
using testing::FileSource;
using testing::FrameFile;
using testing::gNow;
using test::CapturedLog;
using testing::TestClock;

// Loads frame sets and skeletal animations through the real codec from an in-memory source, and
// checks what is kept, retried or given up. The fixture joins the source, two side caches and a
// clock that moves only when a test changes gNow. Tests place files, ask for a group, move the
// clock and compare the source's request count to see whether the cache was asked again. Damaged
// files are also checked for a single log line.
struct Fixture {
    // The sources object is given the address of the source and both caches, so it is declared
    // last and destroyed first.
    Fixture() : skeletal(256, false), frameSets(256, false), sources(&source, skeletal, frameSets) {
        sources.codec = &AnimationDataCodec::Instance();
        sources.clock = &TestClock;
        gNow = 100;
    }
    FileSource source;
    SideCache skeletal;
    SideCache frameSets;
    SequenceAnimationSources sources;
};

TEST(SequenceAnimationSources, FrameSetOfASparseGroupSharesItsBase) {
    Fixture t;
    t.source.SetFile(1, 9, 0, BaseFile());
    for (uint32_t file : {0u, 1u, 5u})
        t.source.SetFile(48, 3, file, FrameFile(0x40 + static_cast<int>(file)));
    EXPECT_FALSE(t.sources.GetFrameSet(3)) << "the index is not held yet";
    t.source.IndexFrames();
    // 102 is 2 ms after the first attempt, so the call is refused even though the index is now
    // there; 112 is past the window.
    gNow += 2;
    EXPECT_FALSE(t.sources.GetFrameSet(3)) << "within 5 ms of the last attempt";
    gNow += 10;
    SharedRef<FrameSet> set = t.sources.GetFrameSet(3);
    ASSERT_TRUE(set);
    ASSERT_TRUE(set->complete);
    // The list is sized by the highest file number, 5 + 1 = 6, and absent files leave null
    // entries, so a file number can be used as the index.
    ASSERT_EQ(set->keyframes.size(), 6u);
    for (size_t i : {2u, 3u, 4u}) EXPECT_FALSE(set->keyframes[i]) << i;
    const auto& f5 = static_cast<const AnimationFrame&>(*set->keyframes[5]);
    const auto& f0 = static_cast<const AnimationFrame&>(*set->keyframes[0]);
    ASSERT_TRUE(f5.decoded);
    // File 5 was made with 0x45, and 0x45 less 0x40 gives 5.
    EXPECT_FLOAT_EQ(f5.entries[0].value.x, 5);
    EXPECT_EQ(f5.base.Get(), f0.base.Get()) << "one base for the set";
    // The raw bytes are dropped once the set is complete.
    EXPECT_TRUE(set->fileBytes.empty());
    const int before = t.source.requests;
    EXPECT_EQ(t.sources.GetFrameSet(3).Get(), set.Get());
    EXPECT_EQ(t.source.requests, before) << "a complete set asks nothing";
}

TEST(SequenceAnimationSources, ADamagedFrameFailsItsSetOnce) {
    Fixture t;
    t.source.SetFile(1, 9, 0, BaseFile());
    t.source.SetFile(48, 4, 0, FrameFile(0x41));
    // File 0 is sound and only this one is damaged, yet the whole set fails.
    t.source.SetFile(48, 4, 1, Bytes().u8({0}).u16(9).u16(0x7fff).u8({1}));
    t.source.IndexFrames();
    CapturedLog log;
    EXPECT_FALSE(t.sources.GetFrameSet(4));
    // Far beyond the 5 ms window, so an unchanged request count means the failure is remembered,
    // not that a retry is merely delayed.
    gNow += 100;
    const int before = t.source.requests;
    EXPECT_FALSE(t.sources.GetFrameSet(4));
    EXPECT_EQ(t.source.requests, before) << "a failed set is not asked for again";
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Frame set 4 is damaged"), std::string::npos) << lines[0];
}

// A curve body with a single key at tick 0; the value lets a test recognise which curve landed in
// a slot.
Bytes CurveBody(float value) {
    Bytes f;
    f.u16(1).u8({0, 0, 0, 0}).u16(0).f32(value).f32(1).f32(1).f32(1).f32(1);
    return f;
}

TEST(SequenceAnimationSources, SkeletalCurvesFillTheirSlotsAndBadOnesAreReadPast) {
    Fixture t;
    t.source.SetFile(1, 9, 0, BaseFile());
    Bytes f;
    // The header gives 4 frames and then 4 curves, which must match the number appended below.
    f.u8({0}).u16(9).u16(65535).u16(4).u8({0}).u16(4);
    f.u8({1, 0x41, 1});  // type 1, target 1, component 1: slot 0 of 3
    // Bodies follow their heads without a length, so a dropped curve must still be read in full to
    // find the next one.
    for (uint8_t b : CurveBody(2.5f).b) f.u8({b});
    f.u8({3, 0x41, 14});  // type 3, component 14: slot 4, read and dropped
    for (uint8_t b : CurveBody(9).b) f.u8({b});
    f.u8({1, 0x45, 2});  // target 5 is past the base
    for (uint8_t b : CurveBody(9).b) f.u8({b});
    f.u8({1, 0x41, 2});  // slot 1
    // Finding 7 in slot 1 proves that the reader was still in step after two dropped curves.
    for (uint8_t b : CurveBody(7).b) f.u8({b});
    t.source.SetFile(56, 12, 0, f);
    gNow = 100;
    EXPECT_FALSE(t.sources.GetSkeletalAnimation(13)) << "no such group";
    const int asked = t.source.requests;
    EXPECT_FALSE(t.sources.GetSkeletalAnimation(13));
    EXPECT_EQ(t.source.requests, asked) << "a second call within 5 ms asks the cache nothing";
    // Loads at the same clock time at which 13 was just refused, so the retry window is kept per
    // animation.
    SharedRef<SkeletalAnimation> a = t.sources.GetSkeletalAnimation(12);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->typeThreeSeen);
    EXPECT_EQ(a->header.frameCount, 4);
    EXPECT_FALSE(a->fileBytes);
    const auto& curves = static_cast<const CurveAnimation&>(*a->curves);
    // Channels are indexed by target: target 0 has no curves, and target 1 has three slots.
    ASSERT_EQ(curves.channels.size(), 2u);
    EXPECT_TRUE(curves.channels[0].empty());
    ASSERT_EQ(curves.channels[1].size(), 3u);
    EXPECT_FLOAT_EQ(curves.channels[1][0].keys[0].value, 2.5f);
    EXPECT_FLOAT_EQ(curves.channels[1][1].keys[0].value, 7);
    // No curve named this slot, so it exists without keys; the dropped curves' value 9 went
    // nowhere.
    EXPECT_TRUE(curves.channels[1][2].keys.empty());
}

TEST(SequenceAnimationSources, ADamagedSkeletalFileFailsWithOneLogLine) {
    Fixture t;
    t.source.SetFile(1, 9, 0, BaseFile());
    Bytes f;
    // The curve count claims 0x4000 = 16384 curves, but only one three-byte head follows.
    f.u8({0}).u16(9).u16(0).u16(4).u8({0}).u16(0x4000).u8({1, 0x41, 1});
    t.source.SetFile(56, 12, 0, f);
    CapturedLog log;
    EXPECT_FALSE(t.sources.GetSkeletalAnimation(12));
    gNow += 100;
    const int before = t.source.requests;
    EXPECT_FALSE(t.sources.GetSkeletalAnimation(12));
    EXPECT_EQ(t.source.requests, before);
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("archive 56 group 12"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace kel
