// Animation instances: readiness through the owner, the layer set-up handed
// to the animation state, the definition's movement rules and the sounds of
// the frames reached.
#include <gtest/gtest.h>

#include <tuple>

#include "asset/asset_manager.h"
#include "asset/asset_test_support.h"
#include "model/anim/animation_instance_baker.h"
#include "model/anim/animation_player_pool.h"
#include "model/anim/animation_state.h"
#include "model/entity_test_support.h"

namespace kel {
namespace {

using testing::FrameOf;
using testing::SequenceOwner;

// The animation clock starts at `now`: prepared at 100 and advanced to 107, the instance stands at
// tick 7. Prepare is given no owner, so the instance goes by the pointer from Init, and `owner`
// has to outlive it. A failed Prepare is reported with EXPECT because ASSERT cannot be used in a
// function that returns a value.
SharedRef<AnimationInstance> Ready(SequenceOwner& owner, int32_t id, uint32_t delay, int32_t now) {
    SharedRef<AnimationInstance> i = AnimationInstancePool::Acquire();
    i->Init(&owner, nullptr, id, delay, AnimationPlayer::kCounted, false, false);
    EXPECT_TRUE(i->Prepare(nullptr, 0, {}, now));
    return i;
}

TEST(AnimationInstance, PreparesThroughItsOwnerAndRequestsAgainForANewVariant) {
    SequenceOwner owner;
    owner.Add(3, {5, 5, 5});
    SharedRef<AnimationInstance> i = AnimationInstancePool::Acquire();
    // FindSequence returns an empty reference for id 9, so Prepare fails before a frame set is
    // asked for. That is why the request list checked below begins with {3, 1}.
    i->Init(&owner, nullptr, 9, 0, 0, false, false);
    EXPECT_FALSE(i->HasDefinition());
    EXPECT_FALSE(i->Prepare(nullptr, 1, {}, 0)) << "no sequence 9";
    i->Init(&owner, nullptr, 3, 0, 0, false, false);
    // While `ready` is false the owner logs the request and answers kNotYet. The refused call with
    // variant 1 therefore leaves {3, 1} in the list, and the later call with variant 2 adds {3,
    // 2}.
    owner.ready = false;
    EXPECT_FALSE(i->Prepare(nullptr, 1, {}, 0));
    owner.ready = true;
    // The count is taken before this instance gets its player, so the last check compares against
    // a baseline and does not depend on players held elsewhere.
    const int32_t players = AnimationPlayerPool::InUse();
    ASSERT_TRUE(i->Prepare(nullptr, 2, {}, 0));
    EXPECT_EQ(i->variant, 2);
    EXPECT_EQ(owner.requests, (std::vector<std::pair<int32_t, int32_t>>{{3, 1}, {3, 2}}));
    EXPECT_EQ(i->Player()->FrameCount(), 3u);
    EXPECT_EQ(i->Player()->maxLoops, 99u);
    EXPECT_TRUE(i->Prepare(nullptr, 5, {}, 0)) << "a player is kept once made";
    EXPECT_EQ(owner.requests.size(), 2u);
    i.Reset();
    EXPECT_EQ(AnimationPlayerPool::InUse(), players) << "the player goes back with the instance";
}

// What SetLayer got: frames, tick, frame start and end.
struct LayerCase {
    const char* what;
    // `delay` is a number of ticks, while `advanceTo` is an absolute tick on the clock that starts
    // at 100.
    uint32_t delay;
    int32_t advanceTo;
    // Frames are numbered as FrameOf gives them. `tick` and `frameStart` count from the start of
    // the animation: at 107 the tick is 7, which lies in frame 1, and that frame starts at 5.
    int current, next, tick, frameStart;
};

TEST(AnimationInstance, SetsUpTheLayerFromThePlayer) {
    // Durations 5, 5, 5 from tick 100: frame ends at 5, 10 and 15.
    const LayerCase cases[] = {
        {"frame 0, two ticks in", 0, 102, 0, 1, 2, 0},
        {"frame 1, two ticks in", 0, 107, 1, 2, 7, 5},
        {"frame 2 previews itself", 0, 112, 2, 2, 12, 10},
        {"finished: the last frame at the second-to-last end", 0, 140, 2, 2, 10, 10},
        {"still in its delay: frame 0 at tick 0", 10, 104, 0, 0, 0, 0},
    };
    for (const LayerCase& c : cases) {
        // Owner, instance and state are new for each case, so no layer value can be left over from
        // the case before. With a delay of 10 the first frame begins at 110, so at 104 the layer
        // shows frame 0 and names it as the next frame too.
        SequenceOwner owner;
        owner.Add(3, {5, 5, 5});
        SharedRef<AnimationInstance> i = Ready(owner, 3, c.delay, 100);
        i->Advance(c.advanceTo, 0);
        AnimationState state;
        i->SetupAnimationLayer(0, state, false);
        const AnimationLayer& l = state.layers[0];
        EXPECT_TRUE(l.active) << c.what;
        EXPECT_EQ(FrameOf(l.current), c.current) << c.what;
        EXPECT_EQ(FrameOf(l.next), c.next) << c.what;
        EXPECT_EQ(l.tick, c.tick) << c.what;
        EXPECT_EQ(l.frameStart, c.frameStart) << c.what;
        // The end is that of the whole set, 5 + 5 + 5 = 15, whichever frame is shown; for frame 0
        // it is not 5.
        EXPECT_EQ(l.frameEnd, 15) << c.what;
    }
}

TEST(AnimationInstance, WithoutBlendClearsTheOtherLayerAndAnEmptySetPlaysNothing) {
    SequenceOwner owner;
    owner.Add(3, {5, 5, 5});
    owner.Add(4, {});
    SharedRef<AnimationInstance> i = Ready(owner, 3, 0, 0);
    AnimationState state;
    // With `true` the other layer is left alone, with `false` it is cleared. Layer 1 has to be
    // filled first, or the clearing below would prove nothing.
    i->SetupAnimationLayer(1, state, true);
    ASSERT_TRUE(state.layers[1].active);
    i->SetupAnimationLayer(0, state, false);
    EXPECT_FALSE(state.layers[1].active);
    EXPECT_EQ(state.layers[1].tick, -1);
    EXPECT_FALSE(state.layers[1].current);

    // Prepare succeeds even for a set without frames, so the empty case shows up only when the
    // layer is set up. Layer 0 still holds frame 0 of animation 3 here, and the values of -1 show
    // that it is overwritten rather than kept.
    SharedRef<AnimationInstance> empty = Ready(owner, 4, 0, 0);
    empty->SetupAnimationLayer(0, state, false);
    EXPECT_EQ(state.layers[0].tick, -1);
    EXPECT_EQ(state.layers[0].frameStart, -1);
    EXPECT_EQ(state.layers[0].frameEnd, -1);
    EXPECT_FALSE(state.layers[0].current);
    EXPECT_EQ(state.colourMode, 2);
}

TEST(AnimationInstance, MovingBehaviourStopsOrHoldsThePlayer) {
    SequenceOwner owner;
    // Add returns the stored definition, so its movement rule can be set afterwards. Here 3 stops
    // the instance for good and 1 holds it while the entity moves.
    owner.Add(3, {5, 5, 5}).blendModeA = 3;
    owner.Add(4, {5, 5, 5}).blendModeA = 1;
    SharedRef<AnimationInstance> stops = Ready(owner, 3, 0, 0);
    // The second argument says whether the entity moves. Without the stop, tick 7 would be past
    // the 5 ticks of frame 0 and the player would stand on frame 1.
    stops->Advance(7, 1);
    EXPECT_TRUE(stops->stoppedForMovement);
    EXPECT_EQ(stops->Player()->frame, 0u) << "a stopped instance does not advance";

    SharedRef<AnimationInstance> holds = Ready(owner, 4, 0, 0);
    holds->Advance(7, 0);
    ASSERT_EQ(holds->Player()->frame, 1u);
    // The ticks spent moving must not count. If they did, tick 12 would already show frame 2, and
    // tick 21 would lie past the end at 15.
    for (int32_t t : {8, 12, 20}) holds->Advance(t, 1);
    EXPECT_EQ(holds->Player()->frame, 1u) << "held while moving";
    holds->Advance(21, 0);
    EXPECT_EQ(holds->Player()->frame, 1u) << "goes on from the same frame";
    holds->Advance(26, 0);
    EXPECT_EQ(holds->Player()->frame, 2u);
}

// Fields stand in the order of the sound handler's arguments. In a packed sound value the id
// starts at bit 8, `three` takes the three bits from bit 5, and `five` the five bits below.
struct Sound {
    int32_t id, three, volume, range, five, rate;
    bool operator==(const Sound&) const = default;
};

TEST(AnimationInstance, PlaysTheSoundsOfEveryFrameReachedOnce) {
    SequenceOwner owner;
    // Ten one-tick frames, the last seven looping: frame 9 steps back to 3.
    SequenceDefinition& s = owner.Add(3, std::vector<uint32_t>(10, 1));
    // The loop offset counts back from the end: 10 - 7 = 3 is the frame a wrap goes to.
    s.loopOffset = 7;
    s.frameSounds = MakeShared<FrameSoundTable>();
    // Each frame gets a list of one sound whose id is the frame number, so the list of ids heard
    // reads as a list of frames.
    for (uint32_t f = 0; f < 10; ++f) s.frameSounds->sounds.push_back({f << 8});
    SharedRef<AnimationInstance> i = Ready(owner, 3, 0, 0);
    std::vector<int32_t> heard;
    i->soundHandler = [&](int32_t id, int32_t, int32_t, int32_t, int32_t, int32_t) { heard.push_back(id); };
    // Frame k is reached at tick k + 1; tick 11 wraps from frame 9 to 3.
    for (int32_t t = 1; t <= 13; ++t) i->Advance(t, 0);
    // Thirteen ticks give twelve sounds: the wrap at tick 11 lands on frame 3 without a sound, and
    // ticks 12 and 13 add 4 and 5.
    EXPECT_EQ(heard, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 4, 5}));
    // A wrap to frame 0 plays frame 0 again.
    SequenceDefinition& r = owner.Add(4, {1, 1});
    // Two frames with an offset of 2 wrap to 2 - 2 = 0. Of the shared ten-entry table only the
    // first two entries are reached.
    r.loopOffset = 2;
    r.frameSounds = s.frameSounds;
    SharedRef<AnimationInstance> j = Ready(owner, 4, 0, 0);
    // The copied handler still refers to the same `heard`, so it has to be emptied before the
    // second instance plays.
    heard.clear();
    j->soundHandler = i->soundHandler;
    for (int32_t t = 1; t <= 4; ++t) j->Advance(t, 0);
    EXPECT_EQ(heard, (std::vector<int32_t>{0, 1, 0, 1}));
}

TEST(AnimationInstance, ChoosesAmongAFramesSoundsWithItsParameters) {
    for (bool withTables : {false, true}) {
        SequenceOwner owner;
        SequenceDefinition& s = owner.Add(3, {1, 1});
        s.frameSounds = MakeShared<FrameSoundTable>();
        // Frame 0 has no sounds and frame 1 has two. The first value is packed, 10 << 8 | 2 << 5 |
        // 3, and its low bits serve both choices; the second is a plain id, 11.
        s.frameSounds->sounds = {{}, {10u << 8 | 2u << 5 | 3u, 11u}};
        s.frameSounds->soundExtra = 6;
        // Entry 1 of each table belongs to frame 1. Equal minimum and maximum rates leave 300 as
        // the one possible result. Without tables the volume falls back to 255 and the rate to
        // 256.
        if (withTables) {
            s.frameSounds->volumes = {0, 40};
            s.frameSounds->rateMin = {0, 300};
            s.frameSounds->rateMax = {0, 300};
        }
        std::vector<Sound> heard;
        // Each run uses a new instance and reaches frame 1 once, at tick 2, so 40 runs give
        // exactly 40 sounds. Were the two equally likely, missing one of them would have a chance
        // of about 2 in 2^40.
        for (int run = 0; run < 40; ++run) {
            SharedRef<AnimationInstance> i = Ready(owner, 3, 0, 0);
            i->soundHandler = [&](int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
                heard.push_back({a, b, c, d, e, f});
            };
            i->Advance(1, 0);
            i->Advance(2, 0);
        }
        ASSERT_EQ(heard.size(), 40u);
        bool ten = false, eleven = false;
        for (const Sound& h : heard) {
            ten |= h.id == 10;
            eleven |= h.id == 11;
            EXPECT_TRUE(h.id == 10 || h.id == 11) << h.id;
            EXPECT_EQ(std::tie(h.three, h.five, h.range), std::make_tuple(2, 3, 6));
            EXPECT_EQ(h.volume, withTables ? 40 : 255);
            EXPECT_EQ(h.rate, withTables ? 300 : 256);
        }
        EXPECT_TRUE(ten && eleven) << "both sounds are chosen over 40 plays";
    }
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

TEST(AnimationInstanceBaker, BakesTheGatheredKeyframesIntoAReadyFrameSetOnTheAssetWorkers) {
    AssetManager assets(nullptr, nullptr);
    AnimationInstanceBaker baker(&assets);
    SequenceDefinition sequence(nullptr, 3);
    AnimationDataHandle handle;
    // A missing registry is answered with kNotYet rather than a failure, so a caller can ask again
    // later.
    EXPECT_EQ(baker.RequestFrameSet(sequence, nullptr, 1, {}, handle), LoadStatus::kNotYet)
        << "no registry yet";

    const SharedRef<FrameBase> base = testing::MakeBase({kTransformTranslate}, {{0}});
    std::vector<SharedRef<Keyframe>> keyframes;
    for (float x : {3.0f, 5.0f})
        keyframes.push_back(testing::MakeFrame(base, {testing::Entry(0, Vec3f{x, 0, 0})}));
    // Submit only queues the bake. It finishes during the manager's passes, which PassUntil runs
    // until the resource reports that it is done.
    SharedRef<BuildResource<SequenceAnimationData>> built = baker.Submit(7, keyframes, {4, -1}, {});
    ASSERT_TRUE(built);
    EXPECT_FALSE(built->Finished()) << "the bake waits for the manager";
    EXPECT_EQ(assets.PendingCount(), 1u);
    ASSERT_TRUE(testing::PassUntil(assets, [&] { return built->Finished(); }));
    ASSERT_TRUE(built->Succeeded());
    // The resource is typed by its base, SequenceAnimationData. The cast holds because the baker
    // builds an AnimationFrameSet, and success is asserted first so that `built` can be
    // dereferenced.
    const auto& set = static_cast<const AnimationFrameSet&>(*built->built);
    ASSERT_EQ(set.frames.size(), 2u);
    EXPECT_EQ(set.durations, (std::vector<uint32_t>{4, 0})) << "a negative duration counts 0";
    EXPECT_EQ(set.totalTicks, 4);
    EXPECT_FLOAT_EQ(set.frames[1]->pose.matrices[0].m[9], 5.0f);
    EXPECT_FALSE(baker.EmptyData()->Ready()) << "nothing to play: never a player";

    AnimationInstanceBaker idle(nullptr);
    EXPECT_FALSE(idle.Submit(7, keyframes, {4, -1}, {})) << "no asset manager: no bake";
}

}  // namespace
}  // namespace kel
