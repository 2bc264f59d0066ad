// Entity model sets: base and action animations through their pending
// slots, the layers they set up, the instance cache and its ageing, starts
// held by cycle tickets, and the emitter points handed to a particle system.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "model/anim/entity_model_set.h"
#include "model/anim/particle_emitter_points.h"
#include "model/entity_test_support.h"
#include "model/model.h"

namespace kel {
namespace {

using testing::FrameOf;
using testing::SequenceOwner;

// The world's ticket registry lies above the model library: these tickets
// settle when the test says so.
struct TicketLog {
    // Looking up a cycle that was never set inserts false, so cycles are unsettled until a test
    // says otherwise.
    std::map<uint32_t, bool> settled;  // by cycle
    std::vector<uint32_t> registered;
    bool laterWaiting = false;
    int done = 0;
};
// The maker is a lambda without captures, so tickets reach the log through this pointer. It is
// valid only while a Tickets object lives.
TicketLog* gTickets = nullptr;

// Cycle 0 stands for a ticket that is not registered. Such a ticket counts as settled and has no
// later ticket waiting.
class TestTicket final : public SlotTicket {
public:
    void Register(uint32_t c) override {
        cycle_ = c;
        gTickets->registered.push_back(c);
    }
    void MarkDone() override { ++gTickets->done; }
    // The test for 0 comes first, so an unregistered ticket neither reads the global log nor adds
    // an entry to it.
    bool IsSettled(uint32_t) override { return cycle_ == 0 || gTickets->settled[cycle_]; }
    void Release() override { cycle_ = 0; }
    bool LaterTicketWaiting() override { return cycle_ != 0 && gTickets->laterWaiting; }

private:
    uint32_t cycle_ = 0;
};

// Installs the ticket maker for one test and removes it again. Declare it before the model set:
// locals are destroyed in reverse order, so the set's tickets go while the log still exists.
struct Tickets {
    Tickets() {
        gTickets = &log;
        SlotTicket::SetMaker([]() -> std::unique_ptr<SlotTicket> { return std::make_unique<TestTicket>(); });
    }
    ~Tickets() {
        SlotTicket::SetMaker(nullptr);
        gTickets = nullptr;
    }
    TicketLog log;
};

// Every model gets a new revision, also when the pool hands out one that was used before. The set
// passes the revision as the variant of its frame-set requests.
SharedRef<Model> NewModel() {
    SharedRef<Model> m = ModelPool::Acquire();
    m->revision = Model::NextRevision();
    return m;
}

class TestSet final : public EntityModelSet {
public:
    explicit TestSet(SequenceOwner& owner) : EntityModelSet(nullptr, &owner, nullptr, 0, false, {}) {}
    ~TestSet() override = default;

    // Both halves of the pair are the same model, and there is always one to show, so these tests
    // never meet a set without a model.
    bool GetBaseModels(EntityModelPair& out, int32_t) override {
        out = {baseShown, baseShown};
        return true;
    }
    bool GetActionModels(EntityModelPair& out, int32_t) override {
        out = {actionShown, actionShown};
        return true;
    }
    void OnAnimationCleared(int32_t id) override { cleared.push_back(id); }
    // After false is returned the set clears the action, and OnAnimationCleared then gets the same
    // id.
    bool OnActionFinished(int32_t id, AnimationInstance&) override {
        finished.push_back(id);
        return false;
    }

    // Two separate models, so comparing ShownModel with them tells whether the base or the action
    // is on show.
    SharedRef<Model> baseShown = NewModel();
    SharedRef<Model> actionShown = NewModel();
    std::vector<int32_t> cleared, finished;
};

TEST(EntityModelSet, SetAnimationKeepsAPendingIdAndRefusesTheCurrentOne) {
    SequenceOwner owner;
    owner.Add(3, {5, 5, 5});
    owner.Add(7, {5, 5});
    TestSet set(owner);
    EXPECT_FALSE(set.SetAnimation(false, -1, 0, false));
    ASSERT_TRUE(set.SetAnimation(false, 7, 7, false));
    // The repeated id is accepted, but its delay of 2 is dropped and the 7 stays.
    EXPECT_TRUE(set.SetAnimation(false, 7, 2, false)) << "already pending: accepted";
    EXPECT_EQ(set.action.pending.restartDelay, 7u) << "and unchanged";
    ASSERT_TRUE(set.SetAnimation(false, 3, 0, false));
    EXPECT_EQ(set.action.pending.restartDelay, 7u) << "a delay of 0 keeps the one before";
    // SetAnimation fills just the pending slot; Update moves it to the current one. The second
    // argument of Update is the current tick.
    set.Update(1, 0, false, 0);
    ASSERT_EQ(set.action.current.animationId, 3);
    EXPECT_FALSE(set.SetAnimation(false, 3, 0, false)) << "already current: refused";
}

TEST(EntityModelSet, BaseAnimationShowsItsModelAndRestartsWhenItEnds) {
    SequenceOwner owner;
    owner.Add(3, {5, 5, 5});
    TestSet set(owner);
    set.SetBaseAnimation(3, 0, false);
    EXPECT_TRUE(set.Update(1, 0, false, 0));
    EXPECT_EQ(set.ShownModel().Get(), set.baseShown.Get());
    EXPECT_EQ(set.base.current.animationId, 3);
    EXPECT_EQ(set.base.pending.animationId, -1);
    EXPECT_TRUE(set.State().poseStale) << "a base model shown anew is posed through the layers";
    set.Update(1, 7, false, 0);
    // A reference into the set's own state, so the checks after the next Update read the new
    // values through it.
    const AnimationLayer& l = set.State().layers[0];
    EXPECT_EQ(FrameOf(l.current), 1);
    EXPECT_EQ(l.tick, 7);
    EXPECT_EQ(set.base.current.restartCount, 0);
    // The three frames last 15 ticks from tick 0, so tick 16 is past the end. The restart happens
    // within this update, which is why the layer already shows frame 0.
    set.Update(1, 16, false, 0);
    EXPECT_EQ(set.base.current.restartCount, 1) << "finished at tick 16, restarted at once";
    EXPECT_EQ(FrameOf(l.current), 0);
    EXPECT_FALSE(set.State().layers[1].active);
}

TEST(EntityModelSet, ActionBlendsOrReplacesAndReturnsToTheBaseWhenItEnds) {
    // With 0 the base stays on layer 0 beside the action on layer 1. With 1 layer 0 is inactive
    // while the action runs.
    for (uint8_t baseBlend : {0, 1}) {
        SequenceOwner owner;
        owner.Add(3, {5, 5, 5});
        owner.Add(8, {2, 2});
        TestSet set(owner);
        set.SetBaseAnimation(3, baseBlend, false);
        set.Update(1, 0, false, 0);
        ASSERT_TRUE(set.SetAnimation(false, 8, 0, false));
        set.Update(1, 1, false, 0);
        ASSERT_EQ(set.action.current.animationId, 8);
        EXPECT_EQ(set.ShownModel().Get(), set.actionShown.Get());
        EXPECT_TRUE(set.State().layers[1].active);
        EXPECT_EQ(set.State().layers[0].active, baseBlend == 0)
            << "blend byte 1: the action replaces the base";
        // The action lasts 2 + 2 = 4 ticks from tick 1, so it is over by tick 5. One update has to
        // end it, report it, clear layer 1 and show the base again.
        set.Update(1, 10, false, 0);
        EXPECT_EQ(set.finished, (std::vector<int32_t>{8}));
        EXPECT_EQ(set.cleared, (std::vector<int32_t>{8}));
        EXPECT_EQ(set.action.current.animationId, -1);
        EXPECT_EQ(set.ShownModel().Get(), set.baseShown.Get()) << "back to the base in the same update";
        EXPECT_TRUE(set.State().layers[0].active);
        EXPECT_FALSE(set.State().layers[1].active);
    }
}

TEST(EntityModelSet, ActionThatStopsForMovementEndsAndMovementIsHeldByItsRules) {
    SequenceOwner owner;
    owner.Add(3, {5, 5, 5});
    owner.Add(8, {5, 5}).blendModeA = 3;
    owner.Add(9, {5, 5}).blendModeA = 0;
    TestSet set(owner);
    set.SetBaseAnimation(3, 0, false);
    set.Update(1, 0, false, 0);
    set.SetAnimation(false, 8, 0, false);
    // The action becomes current and meets the movement in the same update, so it ends long before
    // its 10 ticks are over.
    set.Update(1, 1, false, 1);
    EXPECT_EQ(set.finished, (std::vector<int32_t>{8}));
    EXPECT_EQ(set.action.current.animationId, -1);
    set.SetAnimation(false, 9, 0, false);
    set.Update(1, 2, false, 0);
    ASSERT_EQ(set.action.current.animationId, 9);
    // Rule 0 lets the action run on but refuses movement; an entity standing still is allowed.
    EXPECT_FALSE(set.action.AllowsMovement(1));
    EXPECT_TRUE(set.action.AllowsMovement(0));
}

TEST(EntityModelSet, CachesInstancesByAnimationAndModelAndEvictsTheOldest) {
    SequenceOwner owner;
    for (int32_t id = 1; id <= 17; ++id) owner.Add(id, {5, 5});
    TestSet set(owner);
    int32_t now = 0;
    for (int32_t id = 1; id <= 17; ++id) {
        set.SetBaseAnimation(id, 0, false);
        // The tick grows by 3 for each id, so the entries differ in age and animation 1, started
        // at tick 3, is the oldest when the 17th needs a place.
        set.Update(1, now += 3, false, 0);
        ASSERT_EQ(set.base.current.animationId, id);
    }
    EXPECT_EQ(set.CachedInstances(), 16u) << "a budget of 16";
    EXPECT_EQ(set.RemainingBudget(), 0);
    // The number of requests counts cache misses: a cached instance keeps its player and asks for
    // no frame set again.
    const size_t requests = owner.requests.size();
    // Animation 17 is already current; `true` sets it again all the same, so that the cache is
    // asked for it.
    set.SetBaseAnimation(17, 0, true);
    set.Update(1, now += 3, false, 0);
    EXPECT_EQ(owner.requests.size(), requests) << "17 is cached: no new frame-set request";
    set.SetBaseAnimation(1, 0, false);
    set.Update(1, now += 3, false, 0);
    EXPECT_EQ(owner.requests.size(), requests + 1) << "1 was evicted by the 17th pair";
    EXPECT_EQ(owner.requests.back().second, set.baseShown->revision) << "the model revision is the variant";

    // Another source model is another key.
    set.baseShown = NewModel();
    // The id is unchanged, so the extra request can come only from the new base model.
    set.SetBaseAnimation(1, 0, true);
    set.Update(1, now += 3, false, 0);
    EXPECT_EQ(owner.requests.size(), requests + 2);

    // The tick stands still over these 1001 updates, so idle entries age by updates and not by
    // ticks. One entry is left and the budget is back at 16 - 1 = 15.
    for (int i = 0; i < 1001; ++i) set.Update(1, now, false, 0);
    EXPECT_EQ(set.CachedInstances(), 1u) << "idle entries age out; the one still playing stays";
    EXPECT_EQ(set.RemainingBudget(), 15);
}

TEST(EntityModelSet, ABoundActionStartsOnlyOnceItsCycleIsSettled) {
    Tickets tickets;
    SequenceOwner owner;
    owner.Add(3, {5, 5, 5});
    owner.Add(8, {5, 5});
    TestSet set(owner);
    set.SetBaseAnimation(3, 0, false);
    set.Update(1, 0, false, 0);
    // The cycle has to be in the pending slot before the call, because SetAnimation with `true`
    // registers the slot's ticket for it.
    set.action.pending.ticketCycle = 12;
    ASSERT_TRUE(set.SetAnimation(true, 8, 0, false));
    EXPECT_EQ(tickets.log.registered, (std::vector<uint32_t>{12}));

    tickets.log.laterWaiting = true;
    set.Update(1, 1, false, 0);
    EXPECT_EQ(set.action.pending.animationId, 8) << "a later ticket of its cycle holds the swap back";
    // No instance is made yet either, so a held action has not begun to use up its ticks.
    EXPECT_FALSE(set.action.pending.instance);

    tickets.log.laterWaiting = false;
    // Two gates follow each other: with no later ticket waiting the action becomes current, but it
    // is shown only once its own cycle is settled.
    set.Update(1, 2, false, 0);
    ASSERT_EQ(set.action.current.animationId, 8);
    EXPECT_EQ(set.ShownModel().Get(), set.baseShown.Get()) << "not settled: the base goes on";
    EXPECT_FALSE(set.State().layers[1].active);

    tickets.log.settled[12] = true;
    set.Update(1, 3, false, 0);
    EXPECT_EQ(set.ShownModel().Get(), set.actionShown.Get());
    EXPECT_TRUE(set.State().layers[1].active);
    EXPECT_EQ(FrameOf(set.State().layers[1].current), 0) << "the action starts at its settling";
}

// Records what a particle system is handed.
class RecordingParticles final : public ParticleEmitterSystem {
public:
    bool ContextActive() const override { return true; }
    bool AddEmitter(const SharedRef<ModelEmitter>& e, const float world[3][3], int32_t,
                    bool marked) override {
        // The first row of `world` is the emitter's position; the other two rows are not recorded.
        added.push_back({e->emitterId, {world[0][0], world[0][1], world[0][2]}, marked});
        return true;
    }
    size_t EmitterCount() const override { return keys.size(); }
    int32_t EmitterKey(size_t i) const override { return keys[i]; }
    // Later emitters move down by one index, so a caller that removes while walking forward has to
    // look at the same index again.
    void RemoveEmitter(size_t i) override { keys.erase(keys.begin() + static_cast<ptrdiff_t>(i)); }

    struct Added {
        uint16_t id;
        Vec3f at;
        bool marked;
    };
    std::vector<Added> added;
    std::vector<int32_t> keys;
};

// The system handed out last, or null once it has been released. The source's functions capture
// nothing, so tests reach the system through this pointer.
RecordingParticles* gParticles = nullptr;

struct ParticleSource {
    ParticleSource() {
        ParticleEmitterSystem::Source s;
        s.acquire = [](Renderer*) -> ParticleEmitterSystem* { return gParticles = new RecordingParticles(); };
        s.release = [](ParticleEmitterSystem* p) {
            // Only the latest system clears the pointer, so releasing an older one does not hide a
            // newer one.
            if (p == gParticles) gParticles = nullptr;
            delete p;
        };
        ParticleEmitterSystem::SetSource(s);
    }
    ~ParticleSource() { ParticleEmitterSystem::SetSource({}); }
};

// The label names the bone that moves the point: -1 for none, 0 for bone 0. All points lie at (10,
// 20, 30).
void AddPoint(Model& m, uint16_t id, int16_t label) {
    EmitterPoint p;
    p.x = 10;
    p.y = 20;
    p.z = 30;
    p.label = label;
    m.pointEmitters.PushBack(ModelEmitter::CreatePoint(id, p));
}

TEST(EntityModelSet, EmitterPointsArePosedByTheirBoneAndPlacedByTheTransform) {
    SharedRef<Model> m = NewModel();
    AddPoint(*m, 4, -1);
    AddPoint(*m, 5, 0);
    Matrix4 t = Matrix4::Identity;
    t.At(3, 0) = 100;  // moved 100 along x
    const EmitterOverride overrides[] = {{4, 1}, {5, 0}};

    SequenceOwner owner;
    owner.Add(3, {5, 5});
    SharedRef<AnimationInstance> i = AnimationInstancePool::Acquire();
    i->Init(&owner, nullptr, 3, 0, 0, false, false);
    ASSERT_TRUE(i->Prepare(nullptr, 0, {}, 0));
    // Frame i moves the bone by i + 1, so frame 1 gives 2. Point 5 then lands at x = 10 + 2 + 100
    // = 112, while point 4, without a bone, stays at 110.
    i->Advance(7, 0);  // frame 1: bone 0 moved by (2, 0, 0)
    AnimationState posed;
    i->SetupAnimationLayer(0, posed, false);

    struct Case {
        const AnimationState* state;
        float boneX;
    };
    // The null state is the unposed case: both points end at x = 110.
    for (const Case& c : {Case{nullptr, 0}, Case{&posed, 2}}) {
        RecordingParticles p;
        m->AttachParticleEmitters(p, t, c.state, overrides, 0);
        ASSERT_EQ(p.added.size(), 2u);
        EXPECT_EQ(p.added[0].at.x, 110) << "no bone: the transform alone";
        EXPECT_EQ(p.added[0].at.y, 20);
        EXPECT_TRUE(p.added[0].marked);
        EXPECT_EQ(p.added[1].at.x, 110 + c.boneX);
        EXPECT_EQ(p.added[1].at.z, 30);
        EXPECT_FALSE(p.added[1].marked) << "value 0 does not mark";
    }
}

TEST(EntityModelSet, KeepsEmittingFromTheBaseModelWhileThePendingActionIsNotSettled) {
    Tickets tickets;
    // Declared before the set, so the source is still installed when the set is destroyed.
    ParticleSource source;
    SequenceOwner owner;
    owner.Add(3, {5, 5, 5});
    owner.Add(8, {5, 5});
    TestSet set(owner);
    // The points have to be there before the first update, since it is the shown model's emitter
    // points that make the set take a particle system.
    AddPoint(*set.baseShown, 1, -1);
    AddPoint(*set.actionShown, 2, -1);
    set.SetBaseAnimation(3, 0, false);
    set.Update(1, 0, false, 0);
    ASSERT_NE(gParticles, nullptr) << "a shown model with emitter points takes a system";
    set.action.pending.ticketCycle = 12;
    set.SetAnimation(true, 8, 0, false);
    set.Update(1, 1, false, 0);
    // The action is already set but its cycle is open, so the emitter handed over is number 1 of
    // the base model.
    set.UpdateParticleEmitters(Matrix4::Identity, 1);
    ASSERT_EQ(gParticles->added.size(), 1u);
    EXPECT_EQ(gParticles->added[0].id, 1);
    tickets.log.settled[12] = true;
    set.Update(1, 2, false, 0);
    // Pretends that emitters of both models are alive. The action's model has point 2 only, so the
    // next update drops key 1.
    gParticles->keys = {1, 2};
    set.Update(1, 3, false, 0);
    EXPECT_EQ(gParticles->keys, (std::vector<int32_t>{2})) << "emitters the shown model lacks are removed";
    set.UpdateParticleEmitters(Matrix4::Identity, 1);
    EXPECT_EQ(gParticles->added.back().id, 2);
    set.Reset();
    EXPECT_EQ(gParticles, nullptr) << "the reset returns the system";
    EXPECT_FALSE(set.ShownModel());
}

}  // namespace
}  // namespace kel
