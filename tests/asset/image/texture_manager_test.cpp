// The texture manager on the real driver: images placed in page textures and
// read back with glGetTexImage texel for texel, with their borders, outlines
// and shadows; page packing and full pages; pending entries, key lists and
// the page reset.
#include "asset/texture/texture_manager.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cache/image_test_util.h"
#include "asset/image/sprite_file_table.h"
#include "gamedata/image_encoders.h"
#include "gl/device/gl_device.h"
#include "gl/gl_checked_context.h"

namespace kel {
namespace {

using testing::SamePixels;
using testing::SpriteFileTable;

// A picture typed as rows of letters: r red, k black, w white, g the green
// shadow (alpha 0), b blue, . clear.
std::vector<uint8_t> Grid(const std::vector<std::string>& rows) {
    // Four bytes per letter, rows from top to bottom, which is the layout ReadSlot returns, so the
    // two can be compared directly.
    std::vector<uint8_t> out;
    for (const std::string& row : rows)
        for (char c : row) {
            switch (c) {
                case 'r':
                    out.insert(out.end(), {255, 0, 0, 255});
                    break;
                case 'k':
                    out.insert(out.end(), {0, 0, 0, 255});
                    break;
                case 'w':
                    out.insert(out.end(), {255, 255, 255, 255});
                    break;
                case 'g':
                    // Differs from a clear texel in the green byte alone, so a comparison has to
                    // look at colour even where alpha is 0.
                    out.insert(out.end(), {0, 255, 0, 0});
                    break;
                case 'b':
                    out.insert(out.end(), {0, 0, 255, 255});
                    break;
                // Any other letter is clear as well, so a mistyped one shows up as a missing texel
                // and not as an error.
                default:
                    out.insert(out.end(), {0, 0, 0, 0});
                    break;
            }
        }
    return out;
}

// A one-frame palette sprite of the grid's opaque texels.
std::vector<uint8_t> SpriteOf(const std::vector<std::string>& rows) {
    // Takes its width from the first row, so there must be at least one row and all must be
    // equally long. Frame and canvas have the same size, which leaves no margins.
    gamedata::PaletteSpriteFrame frame;
    frame.width = static_cast<uint16_t>(rows[0].size());
    frame.height = static_cast<uint16_t>(rows.size());
    // Palette entries are numbered from 1, with index 0 left for clear: "rb." becomes 1, 2, 0.
    // Letters other than r and b turn clear too.
    std::vector<uint32_t> colours = {0xFF0000, 0x0000FF};
    for (const std::string& row : rows)
        for (char c : row) frame.indices.push_back(c == 'r' ? 1 : c == 'b' ? 2 : 0);
    return gamedata::EncodePaletteSprite(frame.width, frame.height, colours, {frame});
}

// Gives each test a file table and a manager with 64-texel pages, small enough for a few images to
// fill one.
class TextureManagerGl : public test::GlCheckedContext {
protected:
    // The placed rectangle of an entry, read back from its page texture.
    std::vector<uint8_t> ReadSlot(const TextureEntry& entry) {
        // The entry must be valid, since its page and slot are followed unchecked.
        const TexturePage& page = *entry.page;
        const TextureSlot& slot = page.slots[static_cast<size_t>(entry.slot)];
        std::vector<uint8_t> all(static_cast<size_t>(page.size) * page.size * 4);
        glBindTexture(GL_TEXTURE_2D, page.texture->Name());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, all.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        std::vector<uint8_t> out;
        for (int32_t y = slot.y; y < slot.y + slot.height; ++y) {
            // Rows of the page are page.size texels long, so a slot at (3, 2) in a 64-texel page
            // starts at byte (2 * 64 + 3) * 4 = 524.
            const uint8_t* row = &all[(static_cast<size_t>(y) * page.size + slot.x) * 4];
            out.insert(out.end(), row, row + static_cast<size_t>(slot.width) * 4);
        }
        return out;
    }
    // The pages own GL textures, so the manager is released while the context is still there to
    // delete them.
    void BeforeContextGoes() override { textures.reset(); }

    // Has to stand before the manager, whose initializer takes its address.
    SpriteFileTable files;
    std::unique_ptr<TextureManager> textures = std::make_unique<TextureManager>(&files, 64);
};

TEST_F(TextureManagerGl, NewPageHoldsOneFreeRectangleAndAnRgba8Texture) {
    // A page can be made without a manager, which lets this and the carving tests look at its
    // bookkeeping alone.
    TexturePage page(nullptr, 0, 4096, 0, 15000);
    ASSERT_EQ(page.freeRects.size(), 1u);
    EXPECT_EQ(page.freeRects[0].width, 4096);
    EXPECT_EQ(page.slots.size(), 256u);
    EXPECT_EQ(page.entries.size(), 256u);
    EXPECT_EQ(page.freeSlotCount, 0);
    EXPECT_EQ(page.slotMarks[255].second, 0x8000000000000000ull);
    // The counter holds the number of the last allocation, so -1 lets the first one become 0.
    EXPECT_EQ(page.allocationCounter, -1);
    EXPECT_EQ(page.area, int64_t{4096} * 4096);
    ASSERT_NE(page.texture->Name(), 0u);
    // Size and format are asked of the driver, so the check covers the storage really allocated
    // and not just the page's own fields.
    GLint w = 0, h = 0, format = 0;
    glBindTexture(GL_TEXTURE_2D, page.texture->Name());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(w, 4096);
    EXPECT_EQ(h, 4096);
    EXPECT_EQ(format, GL_RGBA8);
    EXPECT_EQ(page.texture->levelCount, 1u);
    page.Reserve(256);
    EXPECT_EQ(page.slots.size(), 256u) << "reserving the current size changes nothing";
    // Doubling 256 gives 512, which already covers 300.
    page.Reserve(300);
    EXPECT_EQ(page.slots.size(), 512u) << "growth at least doubles";
}

// One request against a given free list: the rectangle it should get and the free list it should
// leave, in exact order.
struct CarveCase {
    const char* name;
    std::vector<PageRect> free;
    int32_t w, h;
    PageRect placed;
    std::vector<PageRect> left;
};

// Order counts, because the free list's order decides which rectangle wins a tie.
bool SameRects(const std::vector<PageRect>& a, const std::vector<PageRect>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].width != b[i].width || a[i].height != b[i].height)
            return false;
    return true;
}

// Writes rectangles as (x,y,width,height) for failure messages.
std::string Rects(const std::vector<PageRect>& rects) {
    std::string out;
    for (const PageRect& r : rects)
        out += "(" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
               std::to_string(r.height) + ")";
    return out;
}

TEST_F(TextureManagerGl, FreeRectanglesAreChosenAndSplitByTheShorterLeftover) {
    // A free rectangle is scored by the smaller of its two leftovers, and the lowest score wins.
    // The one chosen leaves the list, then its right part and its lower part are added at the end,
    // without empty ones. The larger leftover gets the full side: 10 x 20 in 64 x 64 leaves 54
    // across and 44 down, so the right part is 64 high; 20 x 10 leaves 44 and 54, so the lower
    // part is 64 wide. An exact fit wins even over an earlier rectangle that also scores 0.
    const CarveCase cases[] = {
        // Equal leftovers: the right part keeps the full height.
        {"square on a fresh page", {{0, 0, 64, 64}}, 16, 16, {0, 0, 16, 16}, {{16, 0, 48, 64}, {0, 16, 16, 48}}},
        {"wider leftover", {{0, 0, 64, 64}}, 10, 20, {0, 0, 10, 20}, {{10, 0, 54, 64}, {0, 20, 10, 44}}},
        {"deeper leftover", {{0, 0, 64, 64}}, 20, 10, {0, 0, 20, 10}, {{20, 0, 44, 10}, {0, 10, 64, 54}}},
        // Both leave 10 on their short side: the first is taken, whatever the long side.
        {"tie on the short side", {{0, 0, 20, 40}, {30, 0, 30, 20}}, 10, 10, {0, 0, 10, 10},
         {{30, 0, 30, 20}, {10, 0, 10, 10}, {0, 10, 20, 30}}},
        {"exact fit after a closer short side", {{0, 0, 10, 30}, {20, 0, 10, 10}}, 10, 10, {20, 0, 10, 10},
         {{0, 0, 10, 30}}},
        {"only the width left over", {{0, 0, 64, 8}}, 24, 8, {0, 0, 24, 8}, {{24, 0, 40, 8}}},
        {"too small in one direction", {{0, 0, 8, 64}, {8, 0, 56, 12}}, 12, 12, {8, 0, 12, 12},
         {{0, 0, 8, 64}, {20, 0, 44, 12}}},
    };
    for (const CarveCase& c : cases) {
        TexturePage page(nullptr, 0, 64, 0, 15000);
        // Replaces the page's single free rectangle, so that a case can start from a list that
        // would otherwise take several allocations to reach.
        page.freeRects = c.free;
        PageRect out;
        ASSERT_TRUE(page.Carve(c.w, c.h, out)) << c.name;
        EXPECT_TRUE(SameRects({out}, {c.placed})) << c.name << ": placed " << Rects({out});
        EXPECT_TRUE(SameRects(page.freeRects, c.left))
            << c.name << ": left " << Rects(page.freeRects) << ", expected " << Rects(c.left);
    }
    TexturePage page(nullptr, 0, 64, 0, 15000);
    PageRect out;
    EXPECT_FALSE(page.Carve(65, 1, out)) << "larger than the page";
    // A request that fits nowhere must leave the free list as it was, so the caller can go on to
    // another page.
    EXPECT_EQ(page.freeRects.size(), 1u);
    EXPECT_EQ(page.allocationCounter, -1) << "a refused request is no allocation";
}

// Allocations are numbered from 0 within a page and kept with their
// rectangles; the page's free area shrinks by each one.
TEST_F(TextureManagerGl, AllocationsAreNumberedAndKept) {
    TexturePage page(nullptr, 0, 64, 0, 15000);
    PageRect first, second;
    // Started at 99 so that the expected 0 can only come from Carve writing it.
    uint64_t a = 99, b = 99;
    ASSERT_TRUE(page.Carve(10, 20, first, &a));
    ASSERT_TRUE(page.Carve(30, 4, second, &b));
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 1u);
    ASSERT_EQ(page.allocations.size(), 2u);
    EXPECT_TRUE(SameRects({page.allocations.at(0)}, {{0, 0, 10, 20}}));
    EXPECT_TRUE(SameRects({page.allocations.at(1)}, {second}));
    // 4096 - 200 - 120 = 3776 texels remain.
    EXPECT_EQ(page.area, 64 * 64 - 10 * 20 - 30 * 4);
}

// Large pages drop to 2048 on the lowest video memory tier, whatever the
// system memory tier says; every page stays within the largest texture.
TEST(TexturePageCap, FollowsTheVideoMemoryTier) {
    // A largest texture size of 0 sets no limit, so the last case still gets the tier's 2048. With
    // 1024 the texture limit is the smaller one and wins over the tier.
    struct {
        int maxTexture, videoTier, systemTier, cap;
    } const cases[] = {
        {16384, 0, 3, 2048}, {16384, 1, 0, 16384}, {16384, 3, 3, 16384}, {1024, 0, 0, 1024}, {0, 0, 1, 2048},
    };
    // The run's device when it has one (one device at a time), set back after.
    std::optional<GlDevice> own;
    // This test has no context fixture, so a device may not exist yet; the optional then makes one
    // that lasts until the test ends.
    GlDevice& device = GlDevice::Get() != nullptr ? *GlDevice::Get() : own.emplace();
    const int kept[3] = {device.maxTextureSize, device.videoMemoryTier, device.systemMemoryTier};
    for (const auto& c : cases) {
        device.maxTextureSize = c.maxTexture;
        device.videoMemoryTier = c.videoTier;
        device.systemMemoryTier = c.systemTier;
        EXPECT_EQ(TextureManager::PageCap(device), c.cap) << c.maxTexture << " video tier " << c.videoTier;
        // No file source is needed to ask for a page size. A cap of 2048 leaves the 1536
        // untouched, while a cap of 1024 cuts it down.
        TextureManager manager(nullptr, TextureManager::PageCap(device));
        EXPECT_EQ(manager.PageSize(1), std::min(1536, c.cap));
    }
    // Other tests may share this device. The loop uses EXPECT and not ASSERT, so a failed case
    // can't return early and skip the restoring.
    device.maxTextureSize = kept[0];
    device.videoMemoryTier = kept[1];
    device.systemMemoryTier = kept[2];
}

TEST_F(TextureManagerGl, PixelImagesArePlacedAtOnceUnderKeysFromMinusTwo) {
    const std::vector<uint8_t> pixels = Grid({"rb.", "bkr"});
    // Four different values, so that a mixed-up order would show.
    const int32_t margins[4] = {1, 2, 3, 4};
    SharedRef<TextureEntry> first = textures->CreateFromPixels(pixels.data(), 3, 2, 0, margins);
    SharedRef<TextureEntry> second = textures->CreateFromPixels(pixels.data(), 3, 2, 0, margins);
    ASSERT_TRUE(first && first->IsValid());
    // Keys of pixel images count down from -2, clear of the image ids from 0 upwards and of -1,
    // which names no image.
    EXPECT_EQ(first->key, -2);
    EXPECT_EQ(second->key, -3);
    EXPECT_EQ(first->page, second->page);
    // The rectangle read back is exactly 3 x 2, so no edge texels were added around a pixel image.
    EXPECT_TRUE(SamePixels(pixels, ReadSlot(*first), 3));
    EXPECT_TRUE(SamePixels(pixels, ReadSlot(*second), 3));
    const TextureSlot& slot = first->page->slots[static_cast<size_t>(first->slot)];
    EXPECT_EQ(slot.margins[3], 4);
    // Slot coordinates are fractions of the page size: an image 3 texels wide spans 3 / 64 of it.
    EXPECT_FLOAT_EQ(slot.u, static_cast<float>(slot.x) / 64.0f);
    EXPECT_FLOAT_EQ(slot.du, 3.0f / 64.0f);
    EXPECT_EQ(slot.imageWidth, 3);
}

// The outline mode and shadow colour that go into the key, and the full rectangle expected for a
// single red texel.
struct DressCase {
    const char* name;
    uint32_t outline;
    uint32_t shadow;
    std::vector<std::string> expected;
};

class TextureManagerDress : public TextureManagerGl, public ::testing::WithParamInterface<DressCase> {};

// One texel with a border of 1 on each side makes a 3 x 3 red block. Outline modes 1 and 3 grow it
// to 5 x 5 with clear corners, and mode 2 adds a white ring for 7 x 7. The shadow also takes 5 x
// 5: it is the block moved one texel right and down, seen only where the block does not cover it.
TEST_P(TextureManagerDress, SpriteImagesGetBorderOutlineAndShadow) {
    const DressCase& c = GetParam();
    files.Arrive(5, SpriteOf({"r"}));
    SharedRef<TextureEntry> entry = textures->Acquire(MakeImageKey(5, false, c.outline, c.shadow));
    ASSERT_TRUE(entry && entry->IsValid()) << c.name;
    const TextureSlot& slot = entry->page->slots[static_cast<size_t>(entry->slot)];
    EXPECT_EQ(slot.width, static_cast<int32_t>(c.expected[0].size())) << c.name;
    // Border and image width describe the picture before outline or shadow, so they stay 1 while
    // the slot's width grows.
    EXPECT_EQ(slot.border, 1);
    EXPECT_EQ(slot.imageWidth, 1);
    EXPECT_TRUE(SamePixels(Grid(c.expected), ReadSlot(*entry), slot.width)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TextureManagerDress,
    ::testing::Values(
        DressCase{"border", 0, 0, {"rrr", "rrr", "rrr"}},
        DressCase{"black outline", 1, 0, {".kkk.", "krrrk", "krrrk", "krrrk", ".kkk."}},
        DressCase{"outline mode 3 is black too", 3, 0, {".kkk.", "krrrk", "krrrk", "krrrk", ".kkk."}},
        DressCase{"black and white outline",
                  2,
                  0,
                  {"..www..", ".wkkkw.", "wkrrrkw", "wkrrrkw", "wkrrrkw", ".wkkkw.", "..www.."}},
        DressCase{"shadow", 0, 0x00FF00, {".....", ".rrr.", ".rrrg", ".rrrg", "..ggg"}}),
    [](const ::testing::TestParamInfo<DressCase>& info) {
        // Test names in GoogleTest may hold letters, digits and underscores only, so "black
        // outline" becomes black_outline. The names must also stay distinct after this.
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

TEST_F(TextureManagerGl, BorderReplicatesEdgesAndCornersOfALargerImage) {
    files.Arrive(6, SpriteOf({"rb", "b."}));
    SharedRef<TextureEntry> entry = textures->Acquire(6);
    ASSERT_TRUE(entry && entry->IsValid());
    // The 2 x 2 image becomes 4 x 4: each corner texel fills a 2 x 2 block, and a clear one is
    // repeated as clear just like a coloured one.
    EXPECT_TRUE(SamePixels(Grid({"rrbb", "rrbb", "bb..", "bb.."}), ReadSlot(*entry), 4));
}

TEST_F(TextureManagerGl, PendingUntilTheGroupArrivesThenPlaced) {
    SharedRef<TextureEntry> a = textures->Acquire(9);
    // Asking twice before the group arrives must share one entry, or the image would be loaded and
    // placed twice.
    SharedRef<TextureEntry> b = textures->Acquire(9);
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b) << "the same pending entry";
    EXPECT_FALSE(a->IsValid());
    EXPECT_EQ(textures->Pending().size(), 1u);
    textures->RunPendingStep();
    EXPECT_EQ(textures->Pending().size(), 1u) << "still waiting for its group";
    files.Arrive(9, SpriteOf({"bb"}));
    textures->RunPendingStep();
    // The entry handed out earlier becomes valid itself, so holders need not ask again.
    EXPECT_TRUE(a->IsValid());
    EXPECT_TRUE(textures->Pending().empty());
    EXPECT_EQ(textures->Acquire(9), a) << "found in its page now";
    // A 2 x 1 image with its border takes 4 x 3 texels.
    EXPECT_TRUE(SamePixels(Grid({"bbbb", "bbbb", "bbbb"}), ReadSlot(*a), 4));
}

TEST_F(TextureManagerGl, KindOneKeysAreNeverLoaded) {
    // The true flag makes a key of the other kind. It is refused before anything is queued or
    // requested, as is -1.
    EXPECT_FALSE(textures->Acquire(MakeImageKey(3, true, 0, 0)));
    EXPECT_FALSE(textures->Acquire(-1));
    EXPECT_TRUE(textures->Pending().empty());
    EXPECT_EQ(files.requests[3], 0);
}

TEST_F(TextureManagerGl, UnwantedPendingEntriesAreDroppedUnlessAKeyListNamesThem) {
    // The returned reference is dropped, which leaves the pending list as the entry's only holder.
    textures->Acquire(11);  // let go at once
    textures->RegisterComponentImage(0x10002, 12);
    textures->Acquire(12);  // let go, but named by a component
    SharedRef<TextureEntry> held = textures->Acquire(13);
    EXPECT_EQ(textures->Pending().size(), 3u);
    // None of the three groups has arrived, so this step can place nothing: key 11 goes because
    // nobody wants it, 12 stays for the component's key list and 13 for the reference in held.
    textures->RunPendingStep();
    ASSERT_EQ(textures->Pending().size(), 2u);
    EXPECT_EQ(textures->Pending()[0]->key, 12);
    EXPECT_EQ(textures->Pending()[0]->keyListCount, 1);
    EXPECT_EQ(textures->Pending()[1], held);
    // With the component's list gone, nothing names key 12 any longer and the next step drops it.
    textures->DropComponentImages(0x10002);
    textures->RunPendingStep();
    EXPECT_EQ(textures->Pending().size(), 1u);
}

TEST_F(TextureManagerGl, MissingOrDamagedSpritesStopBeingAskedFor) {
    files.Unlist(20);
    // This group does arrive, but its four bytes do not decode to a sprite, so the failure comes
    // after the request and not from it.
    files.Arrive(21, {0x00, 0x00, 0x7F, 0xFF});
    SharedRef<TextureEntry> missing = textures->Acquire(20);
    SharedRef<TextureEntry> damaged = textures->Acquire(21);
    textures->RunPendingStep();
    // The second step would ask again if either entry were still queued; the counts below have to
    // stay at 1.
    textures->RunPendingStep();
    EXPECT_FALSE(missing->IsValid());
    EXPECT_FALSE(damaged->IsValid());
    EXPECT_TRUE(textures->Pending().empty());
    EXPECT_EQ(files.requests[20], 1);
    EXPECT_EQ(files.requests[21], 1);
}

TEST_F(TextureManagerGl, PagesFillAndANewOneIsMade) {
    // 64-texel pages take four 32 x 32 images; the fifth opens a second page.
    std::vector<SharedRef<TextureEntry>> entries;
    // Four images of 32 x 32 cover 4096 texels, exactly one 64 x 64 page, so the packing may not
    // waste any.
    std::vector<uint8_t> pixels(32 * 32 * 4);
    const int32_t margins[4] = {};
    for (int i = 0; i < 5; ++i) {
        // Red tells the images apart (0, 40, 80, 120, 160) and green follows the texel's position,
        // so a shifted or swapped image is noticed.
        for (size_t p = 0; p < pixels.size(); p += 4)
            pixels[p] = static_cast<uint8_t>(i * 40), pixels[p + 1] = static_cast<uint8_t>(p / 4),
            pixels[p + 3] = 255;
        entries.push_back(textures->CreateFromPixels(pixels.data(), 32, 32, 0, margins));
        ASSERT_TRUE(entries.back() && entries.back()->IsValid()) << i;
        EXPECT_TRUE(SamePixels(pixels, ReadSlot(*entries.back()), 32)) << "image " << i;
    }
    ASSERT_EQ(textures->Pages().size(), 2u);
    EXPECT_EQ(entries[4]->pageId, 1);
    // No two images of the first page overlap, and the earlier ones were not overwritten.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(entries[i]->pageId, 0);
        // The first red byte is read again after all five uploads, since the check inside the loop
        // ran before the later images were placed.
        EXPECT_EQ(ReadSlot(*entries[i])[0], i * 40) << "image " << i << " kept its texels";
    }
    // An image larger than a page fits nowhere.
    std::vector<uint8_t> big(65 * 1 * 4, 255);
    EXPECT_FALSE(textures->CreateFromPixels(big.data(), 65, 1, 0, margins));
}

TEST_F(TextureManagerGl, MixedSizesPackWithoutOverlap) {
    const int32_t margins[4] = {};
    std::vector<SharedRef<TextureEntry>> entries;
    const int sizes[][2] = {{30, 10}, {10, 30}, {20, 20}, {5, 40}, {40, 5}, {17, 3}, {3, 17}, {12, 12}};
    for (const auto& s : sizes) {
        // Each image is filled with width + height. Several sums are equal (the first three give
        // 40), so overlap is judged from the rectangles below and the texels only confirm the
        // contents.
        std::vector<uint8_t> pixels(static_cast<size_t>(s[0]) * s[1] * 4, static_cast<uint8_t>(s[0] + s[1]));
        entries.push_back(textures->CreateFromPixels(pixels.data(), s[0], s[1], 0, margins));
        ASSERT_TRUE(entries.back());
    }
    for (size_t i = 0; i < entries.size(); ++i)
        for (size_t j = i + 1; j < entries.size(); ++j) {
            // Equal coordinates on different pages are no conflict.
            if (entries[i]->page != entries[j]->page) continue;
            const TextureSlot& a = entries[i]->page->slots[static_cast<size_t>(entries[i]->slot)];
            const TextureSlot& b = entries[j]->page->slots[static_cast<size_t>(entries[j]->slot)];
            // Two rectangles are apart when one ends at or before the start of the other in x or
            // in y; sharing an edge is allowed.
            const bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y ||
                               b.y + b.height <= a.y;
            EXPECT_TRUE(apart) << "images " << i << " and " << j << " overlap";
        }
    // Byte 5 is the green byte of the second texel, which exists because even the narrowest image
    // is 3 texels wide.
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(ReadSlot(*entries[i])[5], static_cast<uint8_t>(sizes[i][0] + sizes[i][1])) << i;
}

TEST_F(TextureManagerGl, RequestedPageIsTheOnlyOneSearched) {
    files.Arrive(30, SpriteOf({"r"}));
    SharedRef<TextureEntry> plain = textures->Acquire(30);
    ASSERT_TRUE(plain->IsValid());
    TexturePage* firstPage = plain->page.Get();
    // A second page, asked for by name: the key is loaded into it anew.
    const int32_t margins[4] = {};
    // 62 texels wide: more than the 61 left beside the first image.
    std::vector<uint8_t> filler(62 * 40 * 4, 9);
    // The first image takes 3 x 3 with its border, so this one fits neither beside it nor, being
    // wider than 61, anywhere that would need sharing its columns; it opens the second page.
    SharedRef<TextureEntry> fill = textures->CreateFromPixels(filler.data(), 62, 40, 0, margins);
    ASSERT_TRUE(fill);
    SharedRef<TexturePage> other = fill->page;
    ASSERT_NE(other.Get(), firstPage);
    // Naming a page limits the search to it, so key 30 gets a second entry there although a valid
    // one exists elsewhere.
    SharedRef<TextureEntry> inOther = textures->Acquire(30, other);
    ASSERT_TRUE(inOther && inOther->IsValid());
    EXPECT_NE(inOther, plain);
    EXPECT_EQ(inOther->page, other);
    EXPECT_EQ(textures->Acquire(30, other), inOther);
    // Without a page the first entry is still found, so the copy in the other page did not replace
    // it.
    EXPECT_EQ(textures->Acquire(30), plain);
}

TEST_F(TextureManagerGl, ResetPagesReloadsCacheImagesLargestFirst) {
    files.Arrive(1, SpriteOf({"r"}));
    files.Arrive(2, SpriteOf({"bbb", "bbb"}));
    files.Arrive(3, SpriteOf({"rr"}));
    // Asked for as small, large, middle, so the order after the reset can't simply be the order of
    // asking. With borders they take 3 x 3 = 9, 5 x 4 = 20 and 4 x 3 = 12 texels.
    SharedRef<TextureEntry> small = textures->Acquire(1);
    SharedRef<TextureEntry> large = textures->Acquire(2);
    SharedRef<TextureEntry> middle = textures->Acquire(3);
    const int32_t margins[4] = {};
    const std::vector<uint8_t> pixels = Grid({"k"});
    SharedRef<TextureEntry> made = textures->CreateFromPixels(pixels.data(), 1, 1, 0, margins);
    // This reference keeps the page object alive past the reset, so that its texture can still be
    // looked at.
    SharedRef<TexturePage> oldPage = made->page;
    ASSERT_TRUE(small->IsValid() && large->IsValid() && middle->IsValid());

    textures->ResetPages();
    EXPECT_TRUE(textures->Pages().empty());
    // Three and not four: the pixel image has no file to be loaded from again, so it is not
    // queued.
    ASSERT_EQ(textures->Pending().size(), 3u);
    EXPECT_EQ(textures->Pending()[0], large);
    EXPECT_EQ(textures->Pending()[1], middle);
    EXPECT_EQ(textures->Pending()[2], small);
    EXPECT_FALSE(large->IsValid());
    EXPECT_EQ(made->page, oldPage) << "a pixel-made entry keeps its old page";
    EXPECT_EQ(oldPage->texture->Name(), 0u) << "whose texture is gone";

    // All groups have arrived, so one step places the three of them in the order of the queue.
    textures->RunPendingStep();
    EXPECT_TRUE(textures->Pending().empty());
    ASSERT_TRUE(large->IsValid());
    EXPECT_EQ(large->pageId, 0) << "page ids start again at 0";
    const TextureSlot& first = large->page->slots[static_cast<size_t>(large->slot)];
    EXPECT_EQ(first.x, 0) << "the largest image is placed first";
    EXPECT_EQ(first.y, 0);
    EXPECT_TRUE(SamePixels(Grid({"bbbbb", "bbbbb", "bbbbb", "bbbbb"}), ReadSlot(*large), 5));
    // The smallest came last and still has its texels, so nothing placed in the new page overwrote
    // another image.
    EXPECT_TRUE(SamePixels(Grid({"rrr", "rrr", "rrr"}), ReadSlot(*small), 3));
}

}  // namespace
}  // namespace kel
