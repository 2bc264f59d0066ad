// The sprite texture cache on a real GL context over a table of sprite
// files: which id a reference asks for, a sprite placed once and then found
// without a request, the recency order and the budget's evictions, a damaged
// file left out; and the map-area list read from hand-typed bytes, with a
// missing group counting as loaded and empty.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "asset/image/sprite_file_table.h"
#include "asset/texture/texture_manager.h"
#include "cache/client/archive_index.h"
#include "core/text/byte_buffer.h"
#include "gamedata/image_encoders.h"
#include "kx9/index_writer.h"
#include "render/canvas/canvas_gl_fixture.h"
#include "ui/sprite_texture_cache.h"

namespace kel::test {
namespace {

// The single frame fills the whole sprite, so the width passed in is the width the placed texture
// reports later; the cases below tell sprites apart by it.
std::vector<uint8_t> RedSprite(uint16_t w, uint16_t h) {
    gamedata::PaletteSpriteFrame frame;
    frame.width = w;
    frame.height = h;
    // The cast comes before the multiplication because two uint16_t values are promoted to int,
    // which 65535 * 65535 would overflow.
    frame.indices.assign(size_t(w) * h, 1);
    return gamedata::EncodePaletteSprite(w, h, {0xFF0000}, {frame});
}

class SpriteTextureCacheTest : public CanvasGlFixture {
protected:
    void SetUp() override {
        // A fatal failure in the base only returns from the base's own SetUp; the macro makes this
        // one return too, so no texture object is built without a context.
        ASSERT_NO_FATAL_FAILURE(CanvasGlFixture::SetUp());
        textures_ = std::make_unique<TextureManager>(&files_, 256);
        cache_ = std::make_unique<SpriteTextureCache>(&files_, textures_.get());
    }
    void TearDown() override {
        // The cache goes first because it holds a plain pointer to the texture manager, and both
        // go before the base takes the GL context down.
        cache_.reset();
        textures_.reset();
        CanvasGlFixture::TearDown();
    }
    // Declared first and so destroyed last: the manager and the cache both hold its address.
    testing::SpriteFileTable files_;
    std::unique_ptr<TextureManager> textures_;
    std::unique_ptr<SpriteTextureCache> cache_;
};

TEST_F(SpriteTextureCacheTest, AReferencePicksItsSpriteAndAPlacedOneIsNotAskedForAgain) {
    files_.Arrive(3, RedSprite(4, 2));
    files_.Arrive(7, RedSprite(5, 5));
    struct Case {
        SpriteReference reference;
        bool alternative;
        int32_t width;  // 0: the empty entry
    };
    // {3, -1} with the alternative wanted falls back to the primary, width 4; {3, 7} gives 5 or 4
    // depending on the flag. Sprite 3 is wanted twice, and the second time must come from the
    // cache.
    const Case cases[] = {
        {{-1, -1}, false, 0}, {{-1, -1}, true, 0}, {{3, -1}, true, 4}, {{3, 7}, true, 5}, {{3, 7}, false, 4},
    };
    for (const Case& c : cases) {
        const SharedRef<TextureEntry>& entry = cache_->Get(c.reference, c.alternative);
        if (c.width == 0) {
            EXPECT_FALSE(entry) << c.reference.primary;
            continue;
        }
        ASSERT_TRUE(entry && entry->IsValid()) << c.reference.primary << "/" << c.reference.alternative;
        // An entry holds no size itself; it names a page and a slot on that page, and the slot
        // carries the image's measurements.
        EXPECT_EQ(entry->page->slots[size_t(entry->slot)].imageWidth, c.width);
    }
    // -1 never reached the files; 3 and 7 were asked for once each.
    EXPECT_EQ(files_.requests.size(), 2u);
    EXPECT_EQ(files_.requests[3], 1);
    EXPECT_EQ(files_.requests[7], 1);
}

TEST_F(SpriteTextureCacheTest, AFramePlacedInItsSpriteKeepsItsOffsets) {
    // A 3 x 2 frame at (1, 2) of a 7 x 5 sprite: 1 left, 2 above, 3 right, 1 below.
    gamedata::PaletteSpriteFrame frame;
    frame.left = 1;
    frame.top = 2;
    frame.width = 3;
    frame.height = 2;
    frame.indices.assign(6, 1);
    files_.Arrive(4, gamedata::EncodePaletteSprite(7, 5, {0xFF0000}, {frame}));
    const SharedRef<TextureEntry>& entry = cache_->Get({4, -1});
    ASSERT_TRUE(entry && entry->IsValid());
    const TextureSlot& slot = entry->page->slots[size_t(entry->slot)];
    EXPECT_EQ(slot.imageWidth, 3);
    EXPECT_EQ(slot.imageHeight, 2);
    // The margins run left, top, right, bottom. The last two are what the frame leaves over: 7 - 1
    // - 3 = 3 and 5 - 2 - 2 = 1.
    EXPECT_EQ(std::vector<int32_t>(slot.margins, slot.margins + 4), (std::vector<int32_t>{1, 2, 3, 1}));
}

TEST_F(SpriteTextureCacheTest, AFileNotThereYetIsAskedForUntilItComesAndADamagedOneIsLeftOut) {
    EXPECT_FALSE(cache_->Get({5, -1}));
    EXPECT_FALSE(cache_->Get({5, -1}));
    // A miss is not remembered, so each Get before the file arrives makes a request of its own.
    EXPECT_EQ(files_.requests[5], 2);
    files_.Arrive(5, RedSprite(2, 2));
    EXPECT_TRUE(cache_->Get({5, -1}));
    // Three bytes arrive but do not decode, so the result is the same empty entry as for a file
    // still on its way, and nothing is stored: the size below counts sprite 5 alone.
    files_.Arrive(6, {1, 2, 3});
    EXPECT_FALSE(cache_->Get({6, -1}));
    EXPECT_FALSE(cache_->Contains(6));
    EXPECT_EQ(cache_->Size(), 1u);
}

TEST_F(SpriteTextureCacheTest, AHitMovesToTheFrontAndTheBudgetDropsTheLeastRecentlyUsed) {
    for (uint32_t id : {1u, 2u, 3u}) files_.Arrive(id, RedSprite(2, 2));
    // Budget() reports the places still free: 2 at first, 0 once sprites 1 and 2 are in. The
    // second Get of 1 is a hit, so it changes the order but takes no place.
    cache_->EnableBudget(2);
    cache_->Get({1, -1});
    cache_->Get({2, -1});
    cache_->Get({1, -1});
    EXPECT_EQ(cache_->RecencyOrder(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(cache_->Budget(), 0);
    // Sprite 2 is at the back by now, so it makes way for 3; one place is freed and one taken,
    // which leaves the budget at 0.
    cache_->Get({3, -1});
    EXPECT_EQ(cache_->RecencyOrder(), (std::vector<int32_t>{3, 1}));
    EXPECT_EQ(cache_->Budget(), 0);
    // Preload leaves a cached sprite alone and asks for a missing one.
    const int64_t before = cache_->requests;
    cache_->Preload(3);
    EXPECT_EQ(cache_->requests, before);
    // Sprite 2 was evicted above, so finding it afterwards means it was placed a second time.
    // Neither the -1 nor sprite 9, which never arrives, makes the call fail.
    const int32_t ids[4] = {2, -1, 9, 3};
    EXPECT_TRUE(cache_->GetWithPreload(ids, 2));
    EXPECT_TRUE(cache_->Contains(2));
}

// Archive 42 with one named group; its file is the bytes given.
class AreaFiles final : public DefinitionSource {
public:
    AreaFiles(const char* name, std::vector<uint8_t> file) : file_(std::move(file)) {
        kx9peer::IndexGroup group;
        group.id = 4;
        group.nameHash = NameHash(name);
        group.fileIds = {0};
        const kx9peer::Bytes bytes = kx9peer::EncodeArchiveIndex(1, kx9peer::kIndexNames, {group});
        ByteBuffer buffer(bytes.size());
        buffer.WriteBytes(bytes.data(), bytes.size());
        // Writing left the position at the end, and the decoder reads from the current position.
        buffer.SetPosition(0);
        // EXPECT and not ASSERT, because ASSERT returns from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(ArchiveIndex::DecodeWithHeader(index_, buffer));
    }
    bool HasMasterIndex() const override { return true; }
    uint32_t ArchiveCount() const override { return 60; }
    // The count lets a test show that a loaded list returns without coming back to the archive.
    LoadStatus IndexStatus(uint32_t) override {
        ++indexAsks;
        return LoadStatus::kReady;
    }
    const ArchiveIndex& Index(uint32_t) const override { return index_; }
    bool PollArchiveOpen(uint32_t) override { return true; }
    // The output is set only on kReady, and each call then hands out a fresh buffer at position 0,
    // so one reader cannot disturb the next.
    LoadStatus RequestFile(SharedRef<ByteBuffer>& out, uint32_t archive, uint32_t group, uint32_t,
                           uint8_t) override {
        if (archive != 42 || group != 4) return LoadStatus::kFailed;
        if (!ready) return LoadStatus::kNotYet;
        out = MakeShared<ByteBuffer>(file_.size());
        if (!file_.empty()) out->WriteBytes(file_.data(), file_.size());
        out->SetPosition(0);
        return LoadStatus::kReady;
    }
    LoadStatus EnsureGroupLoaded(uint32_t, uint32_t, uint8_t) override { return LoadStatus::kReady; }
    void ForgetGroup(uint32_t, uint32_t) override {}
    const ArchiveDescriptor* Descriptor(uint32_t) const override { return nullptr; }
    std::unique_ptr<DefinitionArchive> MakeArchive(uint32_t) override { return nullptr; }

    bool ready = false;
    int indexAsks = 0;

private:
    std::vector<uint8_t> file_;
    ArchiveIndex index_;
};

TEST(MapAreaData, TheNamedGroupsElementsAreReadOnceAndAMissingGroupIsLoadedAndEmpty) {
    // Two elements: level 1 at (3200, 3201) value 513 flag 1; level 0 at
    // (5, 6) value 2, flag byte 2 (not 1).
    const std::vector<uint8_t> file = {0x00, 0x02, 0x13, 0x20, 0x0C, 0x81, 0x02, 0x01,
                                       0x01, 0x00, 0x01, 0x40, 0x06, 0x00, 0x02, 0x02};
    AreaFiles files("valley", file);
    MapAreaData area;
    area.groupName = "valley";
    // The index is ready but the file is not, so the request must stay open: the same object
    // succeeds on the next call.
    EXPECT_FALSE(area.Request(&files));
    files.ready = true;
    EXPECT_TRUE(area.Request(&files));
    ASSERT_EQ(area.elements.size(), 2u);
    EXPECT_EQ(area.elements[0].coordinate.level, 1);
    EXPECT_EQ(area.elements[0].coordinate.x, 3200u);
    EXPECT_EQ(area.elements[0].coordinate.z, 3201u);
    EXPECT_EQ(area.elements[0].value, 513);
    EXPECT_EQ(area.elements[0].flag, 1);
    EXPECT_EQ(area.elements[1].coordinate.x, 5u);
    EXPECT_EQ(area.elements[1].coordinate.z, 6u);
    // The file's flag byte is 2 here; only 1 counts as set, so it reads as 0.
    EXPECT_EQ(area.elements[1].flag, 0);
    // Loaded: the archive is not asked again.
    const int asks = files.indexAsks;
    EXPECT_TRUE(area.Request(&files));
    EXPECT_EQ(files.indexAsks, asks);

    MapAreaData missing;
    missing.groupName = "nowhere";
    // A name absent from the index will not turn up later, so the request reports success and a
    // caller does not wait for ever.
    EXPECT_TRUE(missing.Request(&files));
    EXPECT_TRUE(missing.loaded);
    EXPECT_TRUE(missing.elements.empty());
}

TEST(MapAreaData, AFileShorterThanItsCountIsRefusedAndLeavesTheListAlone) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool ok;
        size_t count;
    };
    // An element takes seven bytes after the two-byte count. One element with six bytes is
    // therefore refused, as is a count of 0xFFFF followed by bytes for one.
    const Case cases[] = {
        {{}, false, 1},
        {{0x00}, false, 1},
        {{0x00, 0x00}, true, 0},
        {{0x00, 0x01, 0, 0, 0, 0, 0, 0}, false, 1},
        {{0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0}, false, 1},
    };
    for (const Case& c : cases) {
        ByteBuffer buffer(c.bytes.size());
        if (!c.bytes.empty()) buffer.WriteBytes(c.bytes.data(), c.bytes.size());
        buffer.SetPosition(0);
        // One element is there beforehand, so a refusal shows as 1 and a valid empty file, which
        // replaces the list, as 0.
        std::vector<MapAreaElement> out(1);
        EXPECT_EQ(DecodeMapAreaFile(buffer, out), c.ok) << c.bytes.size();
        EXPECT_EQ(out.size(), c.count) << c.bytes.size();
    }
}

}  // namespace
}  // namespace kel::test
