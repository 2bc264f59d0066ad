// The appearance model's cache of four looks: which entry a store refreshes
// or replaces, and which looks count as one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfx/scene/appearance_model.h"
#include "model/model.h"

namespace kel {
namespace {

// Drives the appearance cache with small hand-made requests and explicit times, then looks at its
// entries directly. Look builds a request that varies by kit and one colour byte, and Stored makes
// it current and offers a fresh model for it. The tests follow which entry is replaced, refreshed
// or found, and check the equality that decides between them.
AppearanceRequest Look(int32_t kit, uint8_t colourB = 0) {
    AppearanceRequest r;
    r.slots = {{kit, -1}, {-1, -1}, {kit + 1, -1}};
    r.coloursA = {1, 2, 3};
    r.coloursB = {colourB, 0};
    return r;
}

// StoreInCache takes no key: it files the model under the current request, so SetRequest must come
// first. The model returned is the one offered, which the cache need not have kept.
SharedRef<Model> Stored(AppearanceModel& a, const AppearanceRequest& look, int64_t now) {
    a.SetRequest(look);
    SharedRef<Model> m = ModelPool::Acquire();
    a.StoreInCache(m, now);
    return m;
}

TEST(AppearanceModelCache, AFifthLookReplacesTheLeastRecentlyUsedOne) {
    AppearanceModel a;
    std::vector<SharedRef<Model>> models;
    for (int32_t i = 0; i < 4; ++i) models.push_back(Stored(a, Look(10 * i), 100 + i));
    // Look 0 used again: look 1 is now the oldest.
    a.SetRequest(Look(0));
    EXPECT_EQ(a.FindInCache(200).Get(), models[0].Get());
    // The lookup moved look 0's time from 100 to 200, leaving 200, 101, 102 and 103. The store
    // takes over the entry stamped 101 in place, so kit 50 appears second rather than last.
    const SharedRef<Model> fifth = Stored(a, Look(50), 300);
    std::vector<int32_t> kits;
    for (const AppearanceCacheEntry& e : a.Cache()) kits.push_back(e.key.slots[0].kitId);
    EXPECT_EQ(kits, (std::vector<int32_t>{0, 50, 20, 30}));
    a.SetRequest(Look(10));
    EXPECT_FALSE(a.FindInCache(301)) << "look 1 went";
    a.SetRequest(Look(50));
    EXPECT_EQ(a.FindInCache(302).Get(), fifth.Get());
}

TEST(AppearanceModelCache, StoringAnEqualLookOnlyRefreshesItsTime) {
    AppearanceModel a;
    const SharedRef<Model> first = Stored(a, Look(3), 100);
    Stored(a, Look(3), 150);
    int filled = 0;
    // A stamp of -1 marks an entry that holds no look.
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
    o->worn[1].bodyModels[2] = 7;
    overridden.overrides = {nullptr, o};
    AppearanceRequest overriddenAlike = Look(3);
    // A copy in its own allocation: the two requests hold different pointers with equal contents,
    // so comparing pointers would tell them apart.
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
    // The same one-byte difference must also hold in the cache, where the second store fills a new
    // entry instead of refreshing the first.
    Stored(a, Look(3), 1);
    Stored(a, Look(3, 1), 2);
    int filled = 0;
    for (const AppearanceCacheEntry& e : a.Cache()) filled += e.stamp != -1;
    EXPECT_EQ(filled, 2);
}

}  // namespace
}  // namespace kel
