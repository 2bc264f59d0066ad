// Animated scenery: which animation an object plays (the server's first,
// then its definition's one or weighted pick, the shown definition before
// the base), and the set-up that gives it an animation set once its model
// is built, with the server's animation queued on the action channel, the
// byte that keeps the base channel empty, and the wait of a server's
// object for its first pose.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "defs/types/scenery_definition.h"
#include "model/anim/particle_emitter_points.h"
#include "model/entity_test_support.h"
#include "model/model.h"
#include "scene_draw/scene_node.h"
#include "world/scene/batched_scenery_object_entity.h"
#include "world/scene/scenery_animation_set.h"
#include "world/scene/scenery_entity.h"
#include "world/scene/scenery_object_placement.h"

namespace kel {
namespace {

// Frame sets never arrive: the set-up's choices are all this looks at.
class NoFrameSets final : public AnimationAssetOwner {
public:
    LoadStatus RequestFrameSet(SequenceDefinition&, DefinitionRegistry*, int32_t, const SharedRef<Model>&,
                               AnimationDataHandle&) override {
        return LoadStatus::kNotYet;
    }
};

// Animations as opcodes 24 and 106 leave them: (id, share of 65,535).
SharedRef<SceneryDefinition> Def(std::initializer_list<WeightedModel> animations) {
    SharedRef<SceneryDefinition> d = MakeShared<SceneryDefinition>(nullptr, 1);
    d->weightedModels.Resize(static_cast<uint32_t>(animations.size()), WeightedModel{});
    uint32_t i = 0;
    for (const WeightedModel& a : animations) d->weightedModels.Set(i++, a);
    return d;
}

class SceneryAnimationTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (SceneNode::nodePool == nullptr) SceneNode::CreatePools();
    }
    void TearDown() override {
        for (auto& e : objects) e.reset();
    }
    // An object of `base` showing `shown` (the base when null).
    SceneryObjectEntity& Object(const SharedRef<SceneryDefinition>& base,
                                const SharedRef<SceneryDefinition>& shown = {}) {
        SharedRef<SceneryObjectPlacement> p =
            SceneryObjectPlacement::Make(0, 2, 2, 1, 10, 0, SceneryObjectTransform{}, false, 1, false);
        p->definition = SharedRef<Definition>(base);
        SceneNode* node = SceneNode::Create(*SceneNode::nodePool, 8);
        auto e = std::make_unique<SceneryObjectEntity>(node, SharedRef<WorldScene>(), *p, 50, 50, 0, 0);
        e->ownsNode = true;
        if (shown) e->shownDefinition = SharedRef<Definition>(shown);
        objects.push_back(std::move(e));
        return *objects.back();
    }
    // The animated model as the scenery build hands it over.
    static void Built(SceneryObjectEntity& e) {
        SharedRef<Model> m = ModelPool::Acquire();
        ASSERT_TRUE(m);
        m->SetState(kModelSlotsAssigned);
        e.animationModel.Assign(m);
    }
    NoFrameSets frameSets;
    // Sequences whose frame sets are ready at once.
    kel::testing::SequenceOwner sequences;
    std::vector<std::unique_ptr<SceneryObjectEntity>> objects;
};

TEST_F(SceneryAnimationTest, TheServersAnimationWinsThenTheShownDefinitionsThenTheBases) {
    struct Case {
        const char* what;
        std::initializer_list<WeightedModel> base, shown;
        bool variant;  // shows a definition of its own
        int32_t override;
        int32_t pick, single;
    };
    const Case cases[] = {
        {"a still object", {}, {}, false, -1, -1, -1},
        {"one animation", {{7, 100}}, {}, false, -1, 7, 7},
        {"the shown variant's own", {{7, 100}}, {{8, 100}}, true, -1, 8, 8},
        {"the base's when the variant has none", {{7, 100}}, {}, true, -1, 7, 7},
        {"the server's over the definition's", {{7, 100}}, {}, false, 9, 9, 7},
        {"the server's on a still object", {}, {}, false, 9, 9, -1},
    };
    for (const Case& c : cases) {
        SharedRef<SceneryDefinition> shown = c.variant ? Def(c.shown) : SharedRef<SceneryDefinition>();
        SceneryObjectEntity& e = Object(Def(c.base), shown);
        if (c.override != -1) e.SetAnimationOverride(c.override, 0, 0, 0);
        EXPECT_EQ(e.PickRandomAnimation(), c.pick) << c.what;
        EXPECT_EQ(e.SingleAnimation(), c.single) << c.what;
        EXPECT_EQ(e.Animated(), c.pick != -1 || c.single != -1) << c.what;
    }
}

TEST_F(SceneryAnimationTest, AWeightedListPicksByItsShares) {
    // Weights 1 and 3 as opcode 106 leaves them.
    SceneryObjectEntity& e = Object(Def({{20, 16383}, {21, 49151}}));
    std::srand(5);
    std::map<int32_t, int> picked;
    for (int i = 0; i < 8000; ++i) ++picked[e.PickRandomAnimation()];
    EXPECT_EQ(picked.count(-1), 0u) << "the shares cover every draw";
    EXPECT_NEAR(picked[20], 2000, 200);
    EXPECT_NEAR(picked[21], 6000, 200);
    EXPECT_EQ(e.SingleAnimation(), -1) << "a list of two has no single animation";
}

TEST_F(SceneryAnimationTest, TheSetUpGivesAnAnimatedObjectItsSetOnceItsModelIsBuilt) {
    // Still: nothing to set up.
    SceneryObjectEntity& still = Object(Def({}));
    EXPECT_TRUE(still.SetUpAnimation(nullptr, nullptr, &frameSets));
    EXPECT_FALSE(still.animation);

    // Animated, but its model cannot be built (no shapes): it stands still.
    SceneryObjectEntity& unbuilt = Object(Def({{7, 100}}));
    EXPECT_TRUE(unbuilt.SetUpAnimation(nullptr, nullptr, &frameSets));
    EXPECT_FALSE(unbuilt.animation);

    // Built: the set plays the single animation on its base channel.
    SceneryObjectEntity& sign = Object(Def({{7, 100}}));
    ASSERT_NO_FATAL_FAILURE(Built(sign));
    EXPECT_TRUE(sign.SetUpAnimation(nullptr, nullptr, &frameSets));
    ASSERT_TRUE(sign.animation);
    EXPECT_EQ(sign.animation->base.pending.animationId, 7);
    EXPECT_EQ(sign.animation->action.pending.animationId, -1);
    EXPECT_EQ(&sign.animation->object, &sign);

    // The server's animation goes to the action channel once, bound to its
    // cycle, and the override is spent.
    sign.SetAnimationOverride(12, 40, 3, 900);
    EXPECT_EQ(sign.PickRandomAnimation(), 12);
    EXPECT_TRUE(sign.SetUpAnimation(nullptr, nullptr, &frameSets));
    EXPECT_EQ(sign.animation->action.pending.animationId, 12);
    EXPECT_EQ(sign.animation->action.pending.ticketCycle, 40u);
    EXPECT_EQ(sign.animationOverride[0], -1);
    EXPECT_EQ(sign.PickRandomAnimation(), 7) << "then the definition's again";
    EXPECT_EQ(sign.animation->base.pending.animationId, 7) << "the base channel keeps its own";

    // A still object the server animates gets a set for that alone.
    SceneryObjectEntity& rock = Object(Def({}));
    ASSERT_NO_FATAL_FAILURE(Built(rock));
    rock.SetAnimationOverride(12, 0, 0, 0);
    EXPECT_TRUE(rock.SetUpAnimation(nullptr, nullptr, &frameSets));
    ASSERT_TRUE(rock.animation);
    EXPECT_EQ(rock.animation->base.pending.animationId, -1);
    EXPECT_EQ(rock.animation->action.pending.animationId, 12);
    EXPECT_FALSE(rock.animation->Idle());

    // Released, the object lets go of its set and its animated model.
    sign.ReleaseResources();
    EXPECT_FALSE(sign.animation);
    EXPECT_FALSE(sign.animationModel.value);
}

TEST_F(SceneryAnimationTest, TheSkipByteLeavesTheBaseChannelEmptyAtTheSetUp) {
    struct Case {
        const char* what;
        std::initializer_list<WeightedModel> animations;
        bool skip;
        int32_t base, action;
    };
    const Case cases[] = {
        {"one animation on the base channel", {{7, 100}}, false, 7, -1},
        {"skipped: nothing on the base channel", {{7, 100}}, true, -1, -1},
    };
    for (const Case& c : cases) {
        SharedRef<SceneryDefinition> d = Def(c.animations);
        d->flag200 = c.skip ? 1 : 0;
        SceneryObjectEntity& e = Object(d);
        ASSERT_NO_FATAL_FAILURE(Built(e));
        EXPECT_EQ(e.SkipsBaseChannel(), c.skip) << c.what;
        EXPECT_TRUE(e.SetUpAnimation(nullptr, nullptr, &frameSets)) << c.what;
        ASSERT_TRUE(e.animation) << c.what;
        EXPECT_EQ(e.animation->base.pending.animationId, c.base) << c.what;
        EXPECT_EQ(e.animation->action.pending.animationId, c.action) << c.what;
    }
    // The server's animation still reaches a skipping object's action channel.
    SharedRef<SceneryDefinition> d = Def({{7, 100}});
    d->flag200 = 1;
    SceneryObjectEntity& spun = Object(d);
    ASSERT_NO_FATAL_FAILURE(Built(spun));
    spun.SetAnimationOverride(12, 0, 0, 0);
    EXPECT_TRUE(spun.SetUpAnimation(nullptr, nullptr, &frameSets));
    ASSERT_TRUE(spun.animation);
    EXPECT_EQ(spun.animation->base.pending.animationId, -1);
    EXPECT_EQ(spun.animation->action.pending.animationId, 12);
}

TEST_F(SceneryAnimationTest, AServersObjectWaitsForItsAnimationBeforeItIsDrawn) {
    SharedRef<SceneryObjectChange> change = SceneryObjectChange::Create(2, 1, -1, 0, 3202, 3220, 10, 0);
    ASSERT_TRUE(change);
    SceneNode* node = SceneNode::Create(*SceneNode::nodePool, 8);
    SharedRef<SceneryDefinition> d = Def({{7, 100}});
    SceneryObjectEntity added(node, SharedRef<WorldScene>(), *change, SharedRef<Definition>(d), 0, 0);
    added.ownsNode = true;
    EXPECT_EQ(added.changePending, 1) << "made by a change";
    EXPECT_FALSE(added.ChangeAnimationApplied()) << "animated, and no set yet";

    struct Case {
        const char* what;
        std::initializer_list<WeightedModel> animations;
        bool built;
        bool applied;
    };
    const Case cases[] = {
        {"a still object has nothing to wait for", {}, false, true},
        {"an animated object without a set waits", {{7, 100}}, false, false},
        {"its animation still waits for its frames", {{7, 100}}, true, false},
    };
    for (const Case& c : cases) {
        SceneryObjectEntity& e = Object(Def(c.animations));
        EXPECT_EQ(e.changePending, 0) << "placed objects wait for no change";
        if (c.built) {
            ASSERT_NO_FATAL_FAILURE(Built(e));
            ASSERT_TRUE(e.SetUpAnimation(nullptr, nullptr, &frameSets));
            ASSERT_TRUE(e.animation) << c.what;
        }
        EXPECT_EQ(e.ChangeAnimationApplied(), c.applied) << c.what;
    }
    // A set whose channels are all empty poses nothing to wait for.
    SceneryObjectEntity& e = Object(Def({{7, 100}}));
    ASSERT_NO_FATAL_FAILURE(Built(e));
    ASSERT_TRUE(e.SetUpAnimation(nullptr, nullptr, &frameSets));
    e.animation->Reset();
    EXPECT_TRUE(e.ChangeAnimationApplied());
}

// Records where a particle system is told its emitters stand.
class RecordingParticles final : public ParticleEmitterSystem {
public:
    bool ContextActive() const override { return true; }
    bool AddEmitter(const SharedRef<ModelEmitter>& e, const float world[3][3], int32_t, bool) override {
        added.push_back({e->emitterId, Vec3f{world[0][0], world[0][1], world[0][2]}});
        return true;
    }
    size_t EmitterCount() const override { return 0; }
    int32_t EmitterKey(size_t) const override { return -1; }
    void RemoveEmitter(size_t) override {}
    std::vector<std::pair<uint16_t, Vec3f>> added;
};
RecordingParticles* gParticles = nullptr;

TEST_F(SceneryAnimationTest, ThePosedModelsEmittersStandWhereTheObjectIsDrawn) {
    ParticleEmitterSystem::Source source;
    source.acquire = [](Renderer*) -> ParticleEmitterSystem* {
        return gParticles = new RecordingParticles();
    };
    source.release = [](ParticleEmitterSystem* p) {
        if (p == gParticles) gParticles = nullptr;
        delete p;
    };
    ParticleEmitterSystem::SetSource(source);
    struct Case {
        const char* what;
        bool tilted;
        Vec3f at;
    };
    const Case cases[] = {
        {"at the node", false, Vec3f{1010.0f, 20.0f, 2030.0f}},
        {"after a tilt's turn", true, Vec3f{1010.0f, 120.0f, 2030.0f}},
    };
    for (const Case& c : cases) {
        if (sequences.sequences.count(7) == 0) sequences.Add(7, {5, 5});
        SceneryObjectEntity& e = Object(Def({{7, 100}}));
        e.node->localPosition[0] = 1000.0f;
        e.node->localPosition[2] = 2000.0f;
        SceneNode::MarkSubtreeDirty(e.node);
        if (c.tilted) {
            e.attached = 1;
            e.attachment = Matrix4::Identity;
            e.attachment.At(3, 1) = 100.0f;
        }
        // The animated model as built, finished, with one emitter point.
        SharedRef<Model> m = ModelPool::Acquire();
        ASSERT_TRUE(m);
        m->revision = Model::NextRevision();
        m->SetState(kModelReady);
        EmitterPoint p;
        p.x = 10;
        p.y = 20;
        p.z = 30;
        p.label = -1;
        m->pointEmitters.PushBack(ModelEmitter::CreatePoint(4, p));
        e.animationModel.Assign(m);
        ASSERT_TRUE(e.SetUpAnimation(nullptr, nullptr, &sequences)) << c.what;
        ASSERT_TRUE(e.animation) << c.what;
        e.animation->Update(1, 0, false, 0);
        ASSERT_TRUE(e.animation->ShownModel()) << c.what;
        ASSERT_NE(e.animation->Particles(), nullptr) << "a posed model with emitter points takes a system";
        ASSERT_EQ(e.animation->Particles(), gParticles);
        e.AttachAnimationEmitters(1);
        ASSERT_EQ(gParticles->added.size(), 1u) << c.what;
        EXPECT_EQ(gParticles->added[0].first, 4) << c.what;
        EXPECT_FLOAT_EQ(gParticles->added[0].second.x, c.at.x) << c.what;
        EXPECT_FLOAT_EQ(gParticles->added[0].second.y, c.at.y) << c.what;
        EXPECT_FLOAT_EQ(gParticles->added[0].second.z, c.at.z) << c.what;
        e.ReleaseResources();
        EXPECT_EQ(gParticles, nullptr) << "released with the set";
    }
    ParticleEmitterSystem::SetSource({});
}

// A definition's no-draw bit keeps its objects in the views that leave
// small objects out, merged stand-ins too; any other stays subject to it.
TEST(ScenerySizeCulling, TheNoDrawBitKeepsAMergedObjectInViewsThatDropSmallOnes) {
    if (SceneNode::nodePool == nullptr) SceneNode::CreatePools();
    for (const bool noDraw : {false, true}) {
        SharedRef<SceneryDefinition> d = MakeShared<SceneryDefinition>(nullptr, 1);
        d->flag98 = noDraw ? 1 : 0;
        SceneNode* node = SceneNode::Create(*SceneNode::nodePool, 8);
        {
            BatchedSceneryObjectEntity e(node, SharedRef<WorldScene>(), 0, 2, 2, SharedRef<Definition>(d), 10,
                                         0, SceneryObjectTransform{}, 0, 0, 0, BoundingBox{}, 0);
            EXPECT_EQ((node->Flags() & kNodeSizeCulled) != 0, !noDraw) << "no-draw bit " << noDraw;
        }
        node->Destroy();
    }
}

}  // namespace
}  // namespace kel
