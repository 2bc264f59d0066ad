// The appearance model's cache of four looks: which entry a store refreshes
// or replaces, and which looks count as one; and the looks that need no
// model build: nothing shown, or a part whose definition is not there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "defs/registry/definition_registry.h"
#include "defs/types/models/appearance_configuration.h"
#include "defs/types/models/entity_model_composer.h"
#include "defs/types/models/model_build_service.h"
#include "gl/resources/gl_resource.h"
#include "model/model.h"
#include "scene_draw/appearance_model.h"

namespace kel {
namespace {

// Builds three slots: the kit, an empty one, and the next kit, with -1 for an id that is not set.
// Look(10) therefore holds {10, -1}, {-1, -1}, {11, -1}. The second argument changes one byte of
// coloursB and leaves the slots alike.
AppearanceRequest Look(int32_t kit, uint8_t colourB = 0) {
    AppearanceRequest r;
    r.slots = {{kit, -1}, {-1, -1}, {kit + 1, -1}};
    r.coloursA = {1, 2, 3};
    r.coloursB = {colourB, 0};
    return r;
}

// The look has to be set first, because StoreInCache takes no key and files the model under the
// current request. The returned reference lets a test compare addresses later, even when the cache
// kept another model.
SharedRef<Model> Stored(AppearanceModel& a, const AppearanceRequest& look, int64_t now) {
    a.SetRequest(look);
    SharedRef<Model> m = ModelPool::Acquire();
    a.StoreInCache(m, now);
    return m;
}

// Looks 0 to 3 carry kits 0, 10, 20, 30 and stamps 100 to 103. A find at 200 leaves stamp 101, kit
// 10, as the oldest, so the store at 300 must take entry 1.
TEST(AppearanceModelCache, AFifthLookReplacesTheLeastRecentlyUsedOne) {
    AppearanceModel a;
    std::vector<SharedRef<Model>> models;
    for (int32_t i = 0; i < 4; ++i) models.push_back(Stored(a, Look(10 * i), 100 + i));
    // Look 0 used again: look 1 is now the oldest.
    a.SetRequest(Look(0));
    // A hit also renews the entry's stamp. Without this lookup, entry 0 with stamp 100 would be
    // the oldest and would be replaced instead.
    EXPECT_EQ(a.FindInCache(200).Get(), models[0].Get());
    const SharedRef<Model> fifth = Stored(a, Look(50), 300);
    std::vector<int32_t> kits;
    for (const AppearanceCacheEntry& e : a.Cache()) kits.push_back(e.key.slots[0].kitId);
    // The order matters: the new look takes over the index of the one it replaces, and the other
    // three entries stay where they were.
    EXPECT_EQ(kits, (std::vector<int32_t>{0, 50, 20, 30}));
    a.SetRequest(Look(10));
    EXPECT_FALSE(a.FindInCache(301)) << "look 1 went";
    a.SetRequest(Look(50));
    EXPECT_EQ(a.FindInCache(302).Get(), fifth.Get());
}

TEST(AppearanceModelCache, StoringAnEqualLookOnlyRefreshesItsTime) {
    AppearanceModel a;
    const SharedRef<Model> first = Stored(a, Look(3), 100);
    // The second model returned here is not kept, since the cache stays with the first one and
    // takes over only the time, 150.
    Stored(a, Look(3), 150);
    int filled = 0;
    // A stamp of -1 marks an entry that was never filled, so each comparison adds 0 or 1 to the
    // count.
    for (const AppearanceCacheEntry& e : a.Cache()) filled += e.stamp != -1;
    EXPECT_EQ(filled, 1);
    EXPECT_EQ(a.Cache()[0].stamp, 150);
    EXPECT_EQ(a.Cache()[0].model.Get(), first.Get()) << "the new model is dropped";
}

TEST(AppearanceModelCache, LooksDifferingInOneByteOrOneOverrideAreTwo) {
    struct Case {
        std::string what;
        AppearanceRequest other;
        bool equal;
    };
    AppearanceRequest overridden = Look(3);
    auto o = std::make_shared<SlotOverride>();
    // A single changed id inside the override is enough to tell this look from the plain Look(3).
    o->worn[1].bodyModels[2] = 7;
    overridden.overrides = {nullptr, o};
    AppearanceRequest overriddenAlike = Look(3);
    // A copy at another address with the same contents. Comparing the pointers would call the two
    // looks different; comparing what they point to finds them equal.
    auto same = std::make_shared<SlotOverride>(*o);
    overriddenAlike.overrides = {nullptr, same};
    AppearanceRequest otherBody = Look(3);
    otherBody.bodyType = 1;
    const std::vector<Case> cases = {
        {"the same look", Look(3), true},
        {"one byte of colours B", Look(3, 1), false},
        {"another kit", Look(4), false},
        {"another body type", otherBody, false},
        {"an override where none was", overridden, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppearanceModel::RequestsEqual(Look(3), c.other), c.equal) << c.what;
    EXPECT_TRUE(AppearanceModel::RequestsEqual(overridden, overriddenAlike)) << "equal overrides by value";
    AppearanceModel a;
    // The cache has to draw the same line as RequestsEqual: two looks one colour byte apart fill
    // two entries, and neither refreshes the other.
    Stored(a, Look(3), 1);
    Stored(a, Look(3, 1), 2);
    int filled = 0;
    for (const AppearanceCacheEntry& e : a.Cache()) filled += e.stamp != -1;
    EXPECT_EQ(filled, 2);
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

// Only asked whether models can be built: these looks never need a build.
class NoBuilds final : public ModelBuildService {
public:
    // This and CanSubmit answer yes, so a look that stays waiting in these tests is not waiting
    // because the service turned it down.
    bool ModelsEnabled() const override { return true; }
    bool CanSubmit(int32_t) const override { return true; }
    ModelBuild Create(int32_t, uint8_t, uint8_t, std::vector<SharedRef<ByteBuffer>>&,
                      const std::vector<int32_t>&) override {
        // Create and BuildNow share one counter, so a count of zero rules out both ways of asking
        // for a model.
        ++created;
        return {};
    }
    void Submit(ModelBuild&) override {}
    bool FinishComposite(Model&) override { return false; }
    SharedRef<Model> BuildNow(ModelBuildParams&) override {
        ++created;
        return {};
    }
    int created = 0;
};

// The status is what both the body and the head refresh must answer for these slots.
struct LookCase {
    const char* what;
    std::vector<AppearanceSlot> slots;
    LoadStatus status;
};

// Both kinds, body and head, answer alike for these looks.
void CheckLooks(std::initializer_list<LookCase> cases) {
    for (const LookCase& c : cases)
        for (const bool head : {false, true}) {
            const std::string what = std::string(c.what) + (head ? " (head)" : " (body)");
            // The registry is marked ready but holds no definitions, so any kit or item id a look
            // names is missing from it, while a look of -1 ids asks nothing of it. Registry,
            // service and model are new for each case and kind, so no cached composite carries
            // over.
            DefinitionRegistry registry;
            registry.state = DefinitionRegistry::kReady;
            NoBuilds builds;
            AppearanceModel a;
            AppearanceRequest look;
            look.slots = c.slots;
            a.SetRequest(look);
            // The head goes through Refresh and the body through RefreshWithBounds. Each fills its
            // own cache, which is why the check below picks HeadCache or Cache by the same flag.
            auto refresh = [&](AssetHandle<Model>& out) {
                return head ? a.Refresh(&builds, &registry, out)
                            : a.RefreshWithBounds(&builds, &registry, out);
            };
            AssetHandle<Model> out;
            EXPECT_EQ(refresh(out), c.status) << what;
            EXPECT_EQ(builds.created, 0) << what;
            if (c.status != LoadStatus::kReady) {
                // A look still waiting must leave the handle empty, so there is no composite to
                // examine and the cache checks are skipped.
                EXPECT_FALSE(out.value) << what;
                continue;
            }
            ASSERT_TRUE(out.value) << what;
            EXPECT_EQ(out.value->State(), kModelReady) << what;
            EXPECT_TRUE(out.value->meshes.Empty()) << what;
            const auto& cache = head ? a.HeadCache() : a.Cache();
            EXPECT_EQ(cache[0].model.Get(), out.value.Get()) << what << ": kept like any other";
            // A fresh handle, so the matching address has to come from the appearance itself and
            // not from what the caller already held.
            AssetHandle<Model> again;
            EXPECT_EQ(refresh(again), LoadStatus::kReady) << what;
            EXPECT_EQ(again.value.Get(), out.value.Get()) << what << ": asked again, the same composite";
        }
}

TEST(AppearanceModelRefresh, ALookThatShowsNothingIsAnEmptyComposite) {
    CheckLooks({
        {"no slots", {}, LoadStatus::kReady},
        {"every slot empty", {{-1, -1}, {-1, -1}}, LoadStatus::kReady},
    });
}

// The first three ids belong to the body and the last two to the head, and each group ends at its
// first -1. For {10, -1, 12, -1, 21} the body gets only 10, as 12 comes after a gap, and the head
// gets nothing, as its first id is missing.
TEST(AppearanceWornModels, EachShowsOnlyAfterTheOnesBeforeIt) {
    struct Case {
        int32_t ids[5];
        std::vector<int32_t> body, head;
    };
    const Case cases[] = {
        {{10, 11, 12, 20, 21}, {10, 11, 12}, {20, 21}},
        {{10, 11, -1, 20, -1}, {10, 11}, {20}},
        {{10, -1, 12, -1, 21}, {10}, {}},
        {{-1, 11, 12, -1, -1}, {}, {}},
        {{-1, -1, -1, 20, 21}, {}, {20, 21}},
    };
    for (const Case& c : cases)
        for (const bool head : {false, true}) {
            // The list starts with a 7 to show that models are appended after what is there, and
            // that the returned count leaves the earlier entry out.
            std::vector<int32_t> out = {7};
            const size_t added = AppendWornModels(c.ids, head, out);
            std::vector<int32_t> want = {7};
            const std::vector<int32_t>& shown = head ? c.head : c.body;
            want.insert(want.end(), shown.begin(), shown.end());
            EXPECT_EQ(out, want) << c.ids[0] << ", " << c.ids[1] << ", " << c.ids[2] << ", " << c.ids[3]
                                 << ", " << c.ids[4] << (head ? " head" : " body");
            EXPECT_EQ(added, shown.size());
        }
}

TEST(AppearanceModelRefresh, APartWhoseDefinitionIsMissingKeepsTheLookWaiting) {
    CheckLooks({
        {"a kit the registry lacks", {{-1, -1}, {5, -1}}, LoadStatus::kNotYet},
        {"an item the registry lacks", {{-1, 9}}, LoadStatus::kNotYet},
    });
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

// A hand's override on the appearance's own slots, those of Look(10): kit
// 10, empty, kit 11. The hands change item ids only: an item put into a
// kit's slot leaves the kit id, and a kit's slot has no item to hide.
// What SetPart answers and leaves, and what the restore gives back.
TEST(AppearanceHands, SetPartAndRestoreAnswerWhetherASlotChanged) {
    struct Case {
        const char* what;
        int32_t slot;
        int32_t v;
        std::vector<uint32_t> hidden;
        bool changed;
        AppearanceSlot inSlot;
        bool restored;
    };
    // The slots start as {10, -1}, {-1, -1}, {11, -1}. Putting 20 into slot 0 gives {10, 20}. The
    // value 65535 stands for an emptied hand and sets the item to -1, which these slots hold
    // already, so nothing changes and there is nothing to restore.
    const Case cases[] = {
        {"an item into a kit's slot", 0, 20, {}, true, {10, 20}, true},
        {"an emptied hand on an empty slot", 1, 65535, {}, false, {-1, -1}, false},
        {"an item into an empty slot beside a kit", 1, 20, {2}, true, {-1, 20}, true},
        {"an emptied hand on a kit's slot", 2, 65535, {}, false, {11, -1}, false},
        {"the hidden slot past the look", 1, 65535, {7}, false, {-1, -1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the appearance, whose composer is given its address, so that it is
        // destroyed after it.
        AppearanceConfiguration config;
        config.mainHandSlot = c.slot;
        AppearanceModel a;
        a.composer.configuration = &config;
        a.SetRequest(Look(10));
        EntityModelComposer& m = a.composer;
        EXPECT_EQ(m.SetPart(m.mainHand, m.slots[static_cast<size_t>(c.slot)], c.v, c.slot, c.hidden),
                  c.changed);
        EXPECT_TRUE(m.mainHand.active) << "active even when nothing changed";
        EXPECT_FALSE(m.offHand.active);
        // The override is made through the composer but read back through the request: both show
        // the same slots.
        EXPECT_EQ(a.Request().slots[static_cast<size_t>(c.slot)], c.inSlot);
        // A hidden index may lie past the look's three slots, like the 7 in the last case, so only
        // indexes below 3 are looked up.
        for (uint32_t k : c.hidden)
            if (k < 3) {
                EXPECT_EQ(a.Request().slots[k], Look(10).slots[k]) << "a kit's slot stays";
            }
        // The restore ends the override in every case, but answers true only where SetPart had
        // changed a slot.
        EXPECT_EQ(m.ApplyPendingSlot(1), c.restored);
        EXPECT_FALSE(m.mainHand.active);
        EXPECT_TRUE(AppearanceModel::RequestsEqual(a.Request(), Look(10))) << "the look is back";
        EXPECT_FALSE(m.ApplyPendingSlot(1)) << "a second restore has nothing to give back";
    }
}

// A hand's change empties the composites it touches; the restored look is
// found in the cache of four, the composite from before, with no build.
TEST(AppearanceHands, ARestoredLookIsTheCachedCompositeFromBefore) {
    DefinitionRegistry registry;
    registry.state = DefinitionRegistry::kReady;
    NoBuilds builds;
    AppearanceConfiguration config;
    config.mainHandSlot = 1;
    AppearanceModel a;
    a.composer.configuration = &config;
    AppearanceRequest look;
    // With every slot empty the composite is ready at once, so this look can enter the cache
    // without a build.
    look.slots = {{-1, -1}, {-1, -1}};
    a.SetRequest(look);
    AssetHandle<Model> before;
    ASSERT_EQ(a.RefreshWithBounds(&builds, &registry, before), LoadStatus::kReady);
    EntityModelComposer& m = a.composer;
    // An item the registry lacks keeps the held look waiting.
    ASSERT_TRUE(m.SetPart(m.mainHand, m.slots[1], 9, 1, {}));
    EXPECT_TRUE(m.combined[0].Empty()) << "the composite was not dropped";
    AssetHandle<Model> held;
    EXPECT_EQ(a.RefreshWithBounds(&builds, &registry, held), LoadStatus::kNotYet);
    ASSERT_TRUE(m.ApplyPendingSlot(1));
    AssetHandle<Model> after;
    ASSERT_EQ(a.RefreshWithBounds(&builds, &registry, after), LoadStatus::kReady);
    // The held composite was dropped when the hand changed, so the same address can only come from
    // the cache entry stored by the first refresh.
    EXPECT_EQ(after.value.Get(), before.value.Get()) << "not the composite from before";
    EXPECT_EQ(builds.created, 0);
}

// A lost device empties the appearance of every model built for it: both
// kinds' cached looks, the worn parts, the composites and the slots' parts.
// The look stays, and the next refresh builds a new composite. Any other
// device event changes nothing.
TEST(AppearanceModelRelease, ALostDeviceEmptiesTheAppearanceButKeepsTheLook) {
    DefinitionRegistry registry;
    registry.state = DefinitionRegistry::kReady;
    NoBuilds builds;
    AppearanceModel a;
    AppearanceRequest look;
    look.slots = {{-1, -1}, {-1, -1}};
    look.coloursA = {1, 2};
    a.SetRequest(look);
    AssetHandle<Model> body, head;
    ASSERT_EQ(a.RefreshWithBounds(&builds, &registry, body), LoadStatus::kReady);
    ASSERT_EQ(a.Refresh(&builds, &registry, head), LoadStatus::kReady);
    EntityModelComposer& m = a.composer;
    m.itemModels.cache.Put(ModelPool::Acquire(), 5);
    // An all-empty look loads no parts of its own, so a model is put by hand into the second
    // slot's holder of each kind, giving the release something to empty.
    for (auto& holders : m.slotModels) holders[1].value = ModelPool::Acquire();
    // An entry counts as filled if it has a stamp or a model, so one that was only half cleared,
    // with its stamp reset but its model kept, still shows up.
    auto filled = [](const std::array<AppearanceCacheEntry, AppearanceModel::kCacheEntries>& cache) {
        int n = 0;
        for (const AppearanceCacheEntry& e : cache) n += e.stamp != -1 || e.model;
        return n;
    };

    // The event that must change nothing goes first, while everything is still filled; after the
    // loss there would be nothing left to compare.
    a.OnContextEvent(kGlContextRestored);
    EXPECT_EQ(filled(a.Cache()), 1);
    EXPECT_EQ(filled(a.HeadCache()), 1);
    EXPECT_EQ(m.itemModels.cache.Size(), 1u);
    EXPECT_FALSE(m.combined[0].Empty());

    a.OnContextEvent(kGlContextLost);
    EXPECT_EQ(filled(a.Cache()), 0);
    EXPECT_EQ(filled(a.HeadCache()), 0);
    EXPECT_EQ(m.itemModels.cache.Size(), 0u);
    // The removed models must also give back their weight, or the emptied cache would have less
    // room than a new one.
    EXPECT_EQ(m.itemModels.cache.FreeWeight(), EntityModelComposer::kItemCacheCapacity);
    for (int kind = 0; kind < 2; ++kind) {
        EXPECT_TRUE(m.combined[kind].Empty()) << "kind " << kind;
        // The holders are emptied but not removed: the list keeps one for each slot of the look,
        // which itself stays.
        ASSERT_EQ(m.slotModels[kind].size(), 2u) << "one holder per slot";
        for (const AssetHandle<Model>& h : m.slotModels[kind]) EXPECT_TRUE(h.Empty()) << "kind " << kind;
    }
    EXPECT_TRUE(AppearanceModel::RequestsEqual(a.Request(), look)) << "the look went too";

    AssetHandle<Model> again;
    ASSERT_EQ(a.RefreshWithBounds(&builds, &registry, again), LoadStatus::kReady);
    ASSERT_TRUE(again.value);
    // The handle from before the loss still refers to the old composite, so a different address
    // shows that a new one was made.
    EXPECT_NE(again.value.Get(), body.value.Get()) << "the composite from before the loss came back";
    EXPECT_EQ(filled(a.Cache()), 1);
}

}  // namespace
}  // namespace kel
