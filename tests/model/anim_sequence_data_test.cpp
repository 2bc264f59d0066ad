// A sequence's animation data by model key: keyframes gathered from frame
// sets or sampled from a skeletal animation on a real thread pool, baked
// into frame sets by a builder that bakes at once in place of the asset
// workers, and kept in the sequence's own cache.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "asset/asset_test_support.h"

#include "core/threads/thread_pool.h"
#include "defs/types/anim/sequence_animation_request.h"
#include "defs/types/definition_type_factory.h"
#include "defs/types/records/sequence_definition.h"
#include "defs/types/type_lists.h"
#include "model/anim/animation_data_codec.h"
#include "model/anim/animation_frame_set.h"
#include "model/anim_file_source.h"
#include "model/anim_test_support.h"

namespace kel {
namespace {

using testing::BaseFile;
using testing::Bytes;
using testing::FileSource;
using testing::FrameFile;

// Drives a sequence's animation request from keyframe sources to baked frame sets, with a builder
// that finishes inside Submit so that results can be checked at once. The fixture wires an
// in-memory file source, a hand-set clock and the real codec into a sequence list. Each request
// goes through the fixture's Get, which keeps the request object on the sequence, so repeated
// calls meet the same cache and the same outstanding jobs. The builder's record of submitted model
// keys shows whether an answer was built or came from the cache.
class DoneResource final : public SequenceAnimationResource {};

// Bakes on submission, as the asset workers would later.
class BakingBuilder final : public SequenceAnimationBuilder {
public:
    SharedRef<BuildResource<SequenceAnimationData>> Submit(uint32_t modelKey,
                                                           std::vector<SharedRef<Keyframe>> keyframes,
                                                           const std::vector<int32_t>& durations,
                                                           const SharedRef<CurveSet>& curves) override {
        // Recorded for each call, so a test can tell a cached answer from a new build by the
        // length of this list.
        submitted.push_back(modelKey);
        lastKeyframes = keyframes;
        std::vector<SharedRef<AnimationFrame>> frames;
        for (const auto& k : keyframes) {
            // A null keyframe still takes a place, so frame i stays paired with duration i.
            if (!k) {
                frames.emplace_back();
                continue;
            }
            // Adopt takes over a reference without adding one. Without this AddRef the keyframe's
            // handle and the new one would both release the same count.
            k.Block()->AddRef();
            frames.push_back(
                SharedRef<AnimationFrame>::Adopt(k.Block(), static_cast<AnimationFrame*>(k.Get())));
        }
        // Converts signed durations to unsigned ticks, so they must not be negative.
        std::vector<uint32_t> ticks(durations.begin(), durations.end());
        SharedRef<AnimationFrameSet> set = MakeShared<AnimationFrameSet>();
        SharedRef<CurveAnimation> curveAnimation;
        // Curves are null for a sequence without a skeletal animation, and the set is then built
        // with a null curve animation.
        if (curves) {
            curves.Block()->AddRef();
            curveAnimation =
                SharedRef<CurveAnimation>::Adopt(curves.Block(), static_cast<CurveAnimation*>(curves.Get()));
        }
        AnimationFrameSet::Build(*set, frames, ticks, BonePoints{}, curveAnimation);
        SharedRef<DoneResource> resource = MakeShared<DoneResource>();
        // Already done on return, so the request can take the built data within the same call.
        resource->state = BuildResource<SequenceAnimationData>::kDone;
        resource->built = set;
        return resource;
    }
    const SharedRef<SequenceAnimationData>& EmptyData() override {
        // One static instance gives the same pointer on every call, which lets a test compare by
        // identity.
        static const SharedRef<SequenceAnimationData> empty(AnimationFrameSet::Empty());
        return empty;
    }
    std::vector<uint32_t> submitted;
    std::vector<SharedRef<Keyframe>> lastKeyframes;
};

struct Fixture {
    Fixture() {
        factory.animationCodec = &AnimationDataCodec::Instance();
        TypeListInputs in;
        in.source = &source;
        // Ownership moves from the factory's general pointer to the concrete list type; the cast
        // holds only while this type number creates a SequenceDefinitionList.
        list.reset(static_cast<SequenceDefinitionList*>(factory.Create(12, 1, in).release()));
        // Time moves only when a test changes gNow.
        list->animationSources.clock = &testing::TestClock;
        testing::gNow = 100;
        source.SetFile(1, 9, 0, BaseFile());
    }
    LoadStatus Get(SequenceDefinition& s, AnimationDataHandle& h, uint32_t key, ThreadPool& pool) {
        // Created on first use and then kept, since the cache and the jobs still out belong to
        // this object.
        if (!s.animationData) s.animationData = std::make_unique<SequenceAnimationRequest>();
        return s.animationData->GetAnimationData(s, *list, builder, h, key, pool);
    }
    // Declared before the list that is given its address, so it is destroyed after it.
    FileSource source;
    DefinitionTypeFactory factory;
    std::unique_ptr<SequenceDefinitionList> list;
    BakingBuilder builder;
};

const AnimationFrameSet& SetOf(const AnimationDataHandle& h) {
    // Valid because the builder above hands out nothing but AnimationFrameSet; the handle must
    // hold a value.
    return static_cast<const AnimationFrameSet&>(*h.value);
}

TEST(SequenceAnimationData, FrameSetKeyframesAreSharedBetweenModelKeysAndCached) {
    Fixture t;
    // The byte less 0x40 is the x translation: file 0 moves by 1, file 1 by 2.
    for (uint32_t file : {0u, 1u}) t.source.SetFile(48, 3, file, FrameFile(0x41 + static_cast<int>(file)));
    // Must follow SetFile, as the index lists the files present at this moment.
    t.source.IndexFrames();
    ThreadPool pool(2);
    SequenceDefinition seq(nullptr, 5);
    // The upper 16 bits name the frame set and the lower 16 the file in it, so this plays set 3's
    // file 1 and then its file 0.
    seq.frameIds = {3u << 16 | 1, 3u << 16 | 0};
    seq.frameDurations = {4, 6};
    AnimationDataHandle a;
    ASSERT_EQ(t.Get(seq, a, 7, pool), LoadStatus::kReady) << "complete frame sets and no skeleton: at once";
    ASSERT_TRUE(a.value);
    EXPECT_TRUE(a.value->Ready());
    EXPECT_EQ(SetOf(a).frames.size(), 2u);
    EXPECT_EQ(SetOf(a).totalTicks, 10);
    EXPECT_FLOAT_EQ(SetOf(a).frames[0]->pose.matrices[0].m[9], 2) << "frame 0 plays file 1";
    // Copied because the next Submit overwrites the list. The copy also keeps the keyframes alive,
    // so equal addresses below mean the same objects.
    const auto firstKeyframes = t.builder.lastKeyframes;
    AnimationDataHandle b;
    ASSERT_EQ(t.Get(seq, b, 8, pool), LoadStatus::kReady);
    EXPECT_EQ(t.builder.submitted, (std::vector<uint32_t>{7, 8}));
    EXPECT_NE(a.value.Get(), b.value.Get()) << "one build per model key";
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(t.builder.lastKeyframes[i].Get(), firstKeyframes[i].Get()) << i;
    AnimationDataHandle again;
    ASSERT_EQ(t.Get(seq, again, 7, pool), LoadStatus::kReady);
    EXPECT_EQ(again.value.Get(), a.value.Get()) << "from the sequence's cache";
    EXPECT_EQ(t.builder.submitted.size(), 2u);
}

TEST(SequenceAnimationData, EveryFramesSetIsAskedForWhileAnEarlierOneWaits) {
    Fixture t;
    t.source.SetFile(48, 3, 0, FrameFile(0x41));
    t.source.SetFile(48, 4, 0, FrameFile(0x42));
    t.source.IndexFrames();
    t.source.files.erase({48, 3, 0});  // listed in the index, still on its way
    ThreadPool pool(1);
    SequenceDefinition seq(nullptr, 9);
    seq.frameIds = {3u << 16, 4u << 16};
    seq.frameDurations = {2, 2};
    AnimationDataHandle h;
    EXPECT_EQ(t.Get(seq, h, 1, pool), LoadStatus::kNotYet);
    // Set 3 alone makes the answer kNotYet; finding set 4 here proves that the lookup did not stop
    // at the first gap.
    auto* cached = t.list->Cache(SequenceDefinitionList::kFrameSetCache).cache.Find(4);
    ASSERT_NE(cached, nullptr) << "frame 1's set is asked for in the same call";
    EXPECT_TRUE(static_cast<const FrameSet&>(*cached->handle).complete);
    EXPECT_TRUE(t.builder.submitted.empty());
}

TEST(SequenceAnimationData, NoFramesAndNoSkeletonGiveTheSharedEmptyData) {
    Fixture t;
    ThreadPool pool(1);
    SequenceDefinition seq(nullptr, 6);
    AnimationDataHandle h;
    EXPECT_EQ(t.Get(seq, h, 1, pool), LoadStatus::kReady);
    EXPECT_EQ(h.value.Get(), t.builder.EmptyData().Get());
    EXPECT_TRUE(t.builder.submitted.empty());
}

TEST(SequenceAnimationData, MissingFrameSetsWaitAndSkeletalFramesAreSampledOnThePool) {
    Fixture t;
    ThreadPool pool(1);
    SequenceDefinition frames(nullptr, 7);
    frames.frameIds = {4u << 16};
    frames.frameDurations = {3};
    AnimationDataHandle none;
    EXPECT_EQ(t.Get(frames, none, 1, pool), LoadStatus::kNotYet) << "frame set 4 is not there";

    // Ten frames of a line curve on the Translate; the pool's one worker is
    // held so that the second call finds its job still out.
    Bytes f;
    // The header gives 10 frames and 1 curve; the curve is of type 1, target 1 (0x41 less 0x40)
    // and component 1.
    f.u8({0}).u16(9).u16(65535).u16(10).u8({0}).u16(1).u8({1, 0x41, 1});
    // Two keys, value 0 at tick 0 and value 9 at tick 9, span the ten frames.
    f.u16(2)
        .u8({0, 0, 0, 0})
        .u16(0)
        .f32(0)
        .f32(1)
        .f32(1)
        .f32(1)
        .f32(1)
        .u16(9)
        .f32(9)
        .f32(1)
        .f32(1)
        .f32(1)
        .f32(1);
    t.source.SetFile(56, 12, 0, f);
    SequenceDefinition seq(nullptr, 8);
    seq.skeletalAnimationId = 12;
    testing::Gate gate;
    // Submitted before the request, so the only worker is taken and the sampling job has to queue.
    auto held = pool.Submit([&] { gate.Wait(); });
    AnimationDataHandle h;
    EXPECT_EQ(t.Get(seq, h, 3, pool), LoadStatus::kNotYet);
    EXPECT_EQ(seq.animationData->JobsOut(), 1u);
    EXPECT_EQ(t.Get(seq, h, 3, pool), LoadStatus::kNotYet);
    EXPECT_EQ(seq.animationData->JobsOut(), 1u) << "no new jobs while one is out";
    // Must come before held.get(), which would otherwise block for ever.
    gate.Open();
    held.get();
    LoadStatus status = LoadStatus::kNotYet;
    // Sampled frames are picked up by a later Get, hence the polling. The limit of 500 rounds of 2
    // ms makes a lost job fail the test instead of hanging it.
    for (int i = 0; i < 500 && status != LoadStatus::kReady; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        status = t.Get(seq, h, 3, pool);
    }
    ASSERT_EQ(status, LoadStatus::kReady);
    // The sequence began with no durations; sampling filled them in.
    EXPECT_EQ(seq.frameDurations, std::vector<int32_t>(10, 1)) << "every sampled frame lasts one tick";
    const AnimationFrameSet& set = SetOf(h);
    ASSERT_EQ(set.frames.size(), 10u);
    EXPECT_TRUE(set.hasRange);
    EXPECT_EQ(set.FrameCount(), 10u);
    EXPECT_EQ(set.totalTicks, 10);
}

TEST(SequenceAnimationData, SkeletalSamplingSplitsIntoOneRangePerWorker) {
    ThreadPool four(4), eight(8);
    auto sizes = [](const TaskRangeList& ranges) {
        std::vector<uint64_t> out;
        for (const TaskRange& r : ranges) out.push_back(r.end - r.first);
        return out;
    };
    // 10 / 4 is 2 with 2 left over, and the first two ranges take one extra each.
    EXPECT_EQ(sizes(four.SplitRange(10, 0)), (std::vector<uint64_t>{3, 3, 2, 2}));
    // With fewer items than workers there are only as many ranges as items, none of them empty.
    EXPECT_EQ(sizes(eight.SplitRange(3, 0)), (std::vector<uint64_t>{1, 1, 1}));
}

}  // namespace
}  // namespace kel
