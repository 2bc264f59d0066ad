// The sprite store and the sprite cache by id: frame textures read back from
// their pages, slots that load only once enabled, the reset of a context
// loss, and the cache's keys and least-recently-used eviction.
#include "asset/image/sprite_store.h"
#include "asset/image/sprite_cache.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "cache/image_test_util.h"
#include "asset/image/sprite_file_table.h"
#include "asset/texture/texture_manager.h"
#include "gamedata/image_encoders.h"
#include "gl/gl_checked_context.h"

namespace kel {
namespace {

using testing::SamePixels;
using testing::SpriteFileTable;

// Feeds encoded palette sprites through an in-memory file table and checks what the sprite store
// and the cache by id make of them. TwoFrames supplies the bytes, a test marks a group as arrived,
// and loads through the store put the frames into 64-texel pages that Read copies back from the
// driver. Table, texture manager and store are joined by raw pointers, so they are built in that
// order and released in reverse. The current markup table lives outside the fixture and can
// outlast a test, so a test that needs it absent has to clear it first.
std::vector<uint8_t> TwoFrames() {
    // A 2 x 1 frame at (1, 1) on a 4 x 3 canvas and an empty frame.
    gamedata::PaletteSpriteFrame a, empty;
    // On the 4 x 3 canvas this leaves one texel free on all four sides: 4 - 1 - 2 = 1 across and 3
    // - 1 - 1 = 1 down.
    a.left = 1, a.top = 1, a.width = 2, a.height = 1;
    a.indices = {1, 2};
    // No indices are needed, since 0 x 3 texels is nothing; the height is kept so that tests can
    // see it survive without a texture.
    empty.width = 0, empty.height = 3;
    return gamedata::EncodePaletteSprite(4, 3, {0x102030, 0x405060}, {a, empty});
}

class SpriteHolders : public test::GlCheckedContext {
protected:
    void SetUp() override {
        // The base set-up goes first because the manager and store work on the GL context.
        test::GlCheckedContext::SetUp();
        textures = std::make_unique<TextureManager>(&files, 64);
        store = std::make_unique<SpriteStore>(textures.get(), &files);
    }
    void BeforeContextGoes() override {
        // The store points into the manager, so it has to go before it, and both have to go while
        // their GL textures can still be deleted.
        store.reset();
        textures.reset();
    }
    // Reads the whole page and cuts out the entry's rectangle, giving tightly packed RGBA rows.
    // The entry must already be placed, as its page and slot are used unchecked.
    std::vector<uint8_t> Read(const TextureEntry& entry) {
        const TexturePage& page = *entry.page;
        const TextureSlot& slot = page.slots[static_cast<size_t>(entry.slot)];
        std::vector<uint8_t> all(static_cast<size_t>(page.size) * page.size * 4);
        glBindTexture(GL_TEXTURE_2D, page.texture->Name());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, all.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        std::vector<uint8_t> out;
        for (int32_t y = slot.y; y < slot.y + slot.height; ++y)
            out.insert(out.end(), &all[(static_cast<size_t>(y) * page.size + slot.x) * 4],
                       &all[(static_cast<size_t>(y) * page.size + slot.x + slot.width) * 4]);
        return out;
    }

    // Declared ahead of the two objects that keep its address, so it is destroyed after them.
    SpriteFileTable files;
    std::unique_ptr<TextureManager> textures;
    std::unique_ptr<SpriteStore> store;
};

TEST_F(SpriteHolders, StoreLoadsFramesIntoTextures) {
    EXPECT_FALSE(store->Load(-1, true));
    EXPECT_TRUE(files.requests.empty()) << "id -1 asks the cache nothing";
    EXPECT_FALSE(store->Load(4, true)) << "not arrived yet";
    files.Arrive(4, TwoFrames());
    // The earlier attempt on the same id left no lasting failure behind: once the bytes are there,
    // the same call succeeds.
    SharedRef<SpriteFrameList> list = store->Load(4, true);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->frames.size(), 2u);
    EXPECT_EQ(list->frames[0].width, 2);
    ASSERT_TRUE(list->frames[0].texture && list->frames[0].texture->IsValid());
    EXPECT_TRUE(
        SamePixels({0x10, 0x20, 0x30, 255, 0x40, 0x50, 0x60, 255}, Read(*list->frames[0].texture), 2));
    const TextureSlot& slot =
        list->frames[0].texture->page->slots[static_cast<size_t>(list->frames[0].texture->slot)];
    EXPECT_EQ(slot.margins[0], 1);
    EXPECT_EQ(slot.margins[2], 1);
    // Frames loaded by the store get no replicated edge, so the slot is exactly 2 x 1 and Read
    // returns just two texels.
    EXPECT_EQ(slot.border, 0);
    EXPECT_EQ(list->frames[1].height, 3);
    EXPECT_FALSE(list->frames[1].texture) << "a frame of width 0 gets no texture";
    // The count so far includes the early attempt, so the check below compares against this number
    // and not against 1.
    const int asked = files.requests[4];
    EXPECT_EQ(store->Load(4, true), list) << "kept in the map";
    EXPECT_EQ(files.requests[4], asked);
    EXPECT_NE(store->Load(4, false), list) << "without the map it loads anew";
}

TEST_F(SpriteHolders, SlotsLoadOnlyOnceEnabledAndResetDropsTextures) {
    files.Arrive(4, TwoFrames());
    files.Arrive(9, TwoFrames());
    EXPECT_FALSE(store->GetSlot(2));
    // Asking while disabled must not fill the slot either, even though group 4 has already
    // arrived.
    EXPECT_FALSE(store->slots[2].frames);
    // An id of -1 marks a slot as having no sprite, so only slot 2 and the markup slot can load
    // here.
    std::array<int32_t, SpriteStore::kSlotCount> ids;
    ids.fill(-1);
    ids[2] = 4;
    ids[SpriteStore::kMarkupSlot] = 9;
    store->Enable(ids);
    SharedRef<SpriteFrameList> slot = store->GetSlot(2);
    ASSERT_TRUE(slot);
    EXPECT_EQ(store->GetSlot(2), slot);
    EXPECT_FALSE(store->GetSlot(3)) << "a slot without an id stays empty";

    // The list held in slot is shared with the store, which is how the test can see the loss reach
    // frames that others still hold.
    store->OnContextEvent(kGlContextLost);
    EXPECT_FALSE(store->Enabled());
    EXPECT_FALSE(slot->frames[0].texture) << "holders see the textures go";
    EXPECT_EQ(slot->frames[0].width, 2) << "the sizes stay";
    EXPECT_FALSE(store->slots[2].frames);
    ASSERT_TRUE(MarkupImageTable::Current());
    EXPECT_EQ(MarkupImageTable::Current()->entries.size(), 2u) << "one markup entry per frame of slot 7";
    EXPECT_FALSE(store->GetSlot(2)) << "disabled until the frame update enables it";
    store->Enable(ids);
    EXPECT_TRUE(store->GetSlot(2));
}

// The markup's image table is made from slot 7's frames once they arrive:
// one entry per frame, in frame order, with the frame's size and picture.
TEST_F(SpriteHolders, TheMarkupTableTakesSlot7sFramesOnceTheyArrive) {
    std::array<int32_t, SpriteStore::kSlotCount> ids;
    ids.fill(-1);
    ids[SpriteStore::kMarkupSlot] = 9;
    store->Enable(ids);
    // Clears whatever table is current, so that the checks below can't pass or fail on a table
    // left by an earlier test.
    MarkupImageTable::Current().Reset();
    EXPECT_FALSE(store->LoadMarkupTable()) << "not arrived yet";
    EXPECT_FALSE(MarkupImageTable::Current());
    files.Arrive(9, TwoFrames());
    ASSERT_TRUE(store->LoadMarkupTable());
    // This reference keeps the first table alive to the end, so a later table can't reuse its
    // address and the identity checks stay meaningful.
    const SharedRef<MarkupImageTable> table = MarkupImageTable::Current();
    ASSERT_TRUE(table);
    ASSERT_EQ(table->entries.size(), 2u);
    EXPECT_EQ(table->entries[0].width, 2);
    EXPECT_EQ(table->entries[0].height, 1);
    ASSERT_TRUE(table->entries[0].texture && table->entries[0].texture->IsValid());
    EXPECT_TRUE(
        SamePixels({0x10, 0x20, 0x30, 255, 0x40, 0x50, 0x60, 255}, Read(*table->entries[0].texture), 2));
    EXPECT_EQ(table->entries[1].height, 3);
    EXPECT_FALSE(table->entries[1].texture);
    EXPECT_TRUE(store->LoadMarkupTable());
    EXPECT_EQ(MarkupImageTable::Current(), table) << "made once";
    // A context loss leaves an empty table of the same size; the next load fills it again.
    store->OnContextEvent(kGlContextLost);
    // A current table is not proof of a loaded one: after a loss its entries are there without
    // pictures, so callers have to ask this instead.
    EXPECT_FALSE(store->MarkupTableLoaded());
    store->Enable(ids);
    ASSERT_TRUE(store->LoadMarkupTable());
    ASSERT_NE(MarkupImageTable::Current(), table);
    EXPECT_TRUE(MarkupImageTable::Current()->entries[0].texture);
    // The table holds textures of this context; dropping it here lets them go before the context
    // does.
    MarkupImageTable::Current().Reset();
}

TEST_F(SpriteHolders, CacheKeysTellVariantsApart) {
    SpriteCache cache(textures.get(), &files);
    files.Arrive(5, TwoFrames());
    SharedRef<SpriteVariant> variant = MakeShared<SpriteVariant>();
    const SharedRef<SpriteCacheItem>& plain = cache.Get(5);
    ASSERT_TRUE(plain);
    // The item keeps the file's bytes as they came, still encoded.
    EXPECT_EQ(plain->data->Length(), TwoFrames().size());
    const SharedRef<SpriteCacheItem>& varied = cache.Get(5, variant);
    ASSERT_TRUE(varied);
    EXPECT_TRUE(cache.Holds(5));
    // The variant adds 0x10000 to the key: 0x10000 + 5 = 0x10005, beside the plain key 5.
    EXPECT_TRUE(cache.Holds(0x10005));
    EXPECT_EQ(cache.Size(), 2u);
    EXPECT_EQ(cache.Get(5).Get(), plain.Get()) << "a hit returns the cached item";
    // The cache starts with room for 64 and each item costs 1, so two items leave 62; the repeated
    // hit cost nothing.
    EXPECT_EQ(cache.RemainingCharge(), 62);
}

TEST_F(SpriteHolders, CacheMissesLeaveItUnchanged) {
    SpriteCache cache(textures.get(), &files);
    EXPECT_FALSE(cache.Get(77)) << "group not held yet";
    EXPECT_EQ(cache.Size(), 0u);
    // The cache asks for the group through EnsureGroupLoaded, which counts separately from file
    // requests.
    EXPECT_EQ(files.ensures[77], 1);
    files.Unlist(78);
    EXPECT_FALSE(cache.Get(78));
    EXPECT_EQ(cache.Size(), 0u);
}

TEST_F(SpriteHolders, TheSixtyFifthKeyEvictsTheLeastRecentlyUsed) {
    SpriteCache cache(textures.get(), &files);
    for (uint32_t id = 0; id < 66; ++id) files.Arrive(id, TwoFrames());
    for (int32_t id = 0; id < 64; ++id) ASSERT_TRUE(cache.Get(id));
    EXPECT_EQ(cache.RemainingCharge(), 0);
    // The order from oldest to newest is now 1, 2, ... 63, 0, so id 64 pushes out 1 and id 65
    // pushes out 2.
    cache.Get(0);  // touched: protected from the next eviction
    ASSERT_TRUE(cache.Get(64));
    EXPECT_EQ(cache.Size(), 64u);
    EXPECT_TRUE(cache.Holds(0));
    EXPECT_FALSE(cache.Holds(1)) << "the least recently used went";
    ASSERT_TRUE(cache.Get(65));
    EXPECT_FALSE(cache.Holds(2));
    EXPECT_TRUE(cache.Holds(0));
}

TEST_F(SpriteHolders, ItemsDropTheirTexturesOnContextLoss) {
    SpriteCache cache(textures.get(), &files);
    files.Arrive(5, TwoFrames());
    const SharedRef<SpriteCacheItem>& item = cache.Get(5);
    ASSERT_TRUE(item);
    // An empty texture object is enough, as the test looks only at whether the item keeps its
    // reference.
    item->textures[0] = MakeShared<Texture2D>();
    // A restored context leaves the textures alone; the loss event is the one that drops them.
    item->OnContextEvent(kGlContextRestored);
    EXPECT_TRUE(item->textures[0]);
    item->OnContextEvent(kGlContextLost);
    EXPECT_FALSE(item->textures[0]);
}

}  // namespace
}  // namespace kel
