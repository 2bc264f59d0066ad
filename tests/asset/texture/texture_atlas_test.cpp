// Material atlases on a real GL context: placement and full-grid behaviour,
// uploads read back from GL, settings blocks held back until their textures
// settle, every arrived texture uploaded in its frame, rebuilds on a settings change and after the
// GL objects were released, and texture sets becoming usable.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "asset/texture/texture_atlas_set.h"
#include "asset/texture/texture_cache.h"
#include "gl/device/gl_device.h"
#include "gl/gl_checked_context.h"
#include "gl/textures/pixel_buffer_pool.h"
#include "texture_test_support.h"

namespace kel {
namespace {

using gamedata::RgbaImage;
using Bytes = std::vector<uint8_t>;

// A small grid: 16 cells of 16 texels (256 x 256), margins of one cell.
AtlasParameters SmallGrid() {
    AtlasParameters p;
    p.cellSize = 16;
    p.cellsPerRow = 16;
    p.marginUncompressed = 1;
    p.marginCompressed = 1;
    p.limitA[0] = p.limitA[1] = 9;
    p.limitB[0] = p.limitB[1] = 9;
    return p;
}

MaterialRequest Material(int32_t id, int32_t texture, uint32_t size, uint8_t immediate = 0) {
    MaterialRequest r;
    r.materialId = id;
    r.immediate = immediate;
    r.textures[0] = texture;
    r.sizes[0] = texture >= 0 ? size : 0;
    return r;
}

// Bytes of a rectangle of a level of an RGBA8 texture.
Bytes ReadRect(const Texture& texture, int level, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    GLint width = 0, height = 0;
    glBindTexture(GL_TEXTURE_2D, texture.Name());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &height);
    Bytes all(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, all.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    Bytes out;
    for (uint32_t row = y; row < y + h; ++row)
        out.insert(out.end(), all.begin() + (row * static_cast<uint32_t>(width) + x) * 4,
                   all.begin() + (row * static_cast<uint32_t>(width) + x + w) * 4);
    return out;
}

class TextureAtlasTest : public test::GlCheckedContext {
protected:
    void SetUp() override {
        GlCheckedContext::SetUp();
        cache_ = std::make_unique<TextureCache>(&source_);
        registry_ = std::make_unique<TextureAtlasSet>(cache_.get());
        registry_->parameters = SmallGrid();
        registry_->textureCompression = false;
    }
    void BeforeContextGoes() override {
        sets_.clear();
        registry_.reset();
        cache_.reset();
        // Its buffers belong to this context.
        PixelBufferPool::Destroy();
    }
    // A texture of side `side` with its whole chain in the raw archive.
    RgbaImage PutTexture(int32_t id, uint32_t side) {
        RgbaImage image = test::PatternImage(side, side, static_cast<uint32_t>(id), true);
        source_.Put(kRawTextureArchive, static_cast<uint32_t>(id), gamedata::RawContainer({gamedata::MipChain(image)}));
        return image;
    }
    // One frame of the program: the uploads, the ageing, the staged sends.
    void Frame() {
        registry_->UploadPending();
        registry_->AgeUploads();
        device_->RunPerFrameResources();
    }
    // Enough frames with nothing new that every staged region reached GL.
    void Settle() {
        for (int i = 0; i < 8; ++i) device_->RunPerFrameResources();
        glFinish();
    }
    SharedRef<TextureSet> Request(std::vector<MaterialRequest> list, int32_t kind = 1) {
        SharedRef<TextureSet> set = TextureSet::Request(*registry_, kind, list);
        sets_.push_back(set);
        return set;
    }
    Bytes SettingsBlock(TextureAtlas& atlas, int32_t materialId) {
        const int32_t slot = atlas.materials.at(materialId).slot;
        return ReadRect(*atlas.settingsTexture_, 0, static_cast<uint32_t>(slot % 42 * 3),
                        static_cast<uint32_t>(slot / 42 * 3), 3, 3);
    }
    Bytes Expected(TextureAtlas& atlas, int32_t materialId) {
        MaterialSettingsBlock block;
        block.FromDefinition(nullptr);
        int32_t cells[3];
        uint32_t sizes[3];
        atlas.GetMaterialPositions(materialId, cells);
        atlas.GetMaterialSizes(materialId, sizes);
        int32_t x[3], y[3];
        uint32_t s[3];
        for (int r = 0; r < 3; ++r) {
            x[r] = 1 + cells[r] % 16;
            y[r] = 1 + cells[r] / 16;
            s[r] = sizes[r] / 16;
        }
        block.SetTexturePositions(x, y, s);
        return Bytes(block.texels, block.texels + 36);
    }

    test::MemoryTextureSource source_;
    std::unique_ptr<TextureCache> cache_;
    std::unique_ptr<TextureAtlasSet> registry_;
    std::vector<SharedRef<TextureSet>> sets_;
};

TEST_F(TextureAtlasTest, TexturesTheCacheHoldsAreUploadedWhenPlaced) {
    const RgbaImage image = PutTexture(100, 32);
    SharedRef<TextureSet> set = Request({Material(7, 100, 32)});
    ASSERT_TRUE(set);
    TextureAtlas& atlas = *set->atlas;
    EXPECT_EQ(atlas.flags & TextureFlags::kFormatBits, TextureFlags::Rgba8);
    const AtlasTextureRecord& record = atlas.textures.at(100);
    EXPECT_EQ(record.useCount, 1);
    EXPECT_TRUE(atlas.pendingUploads.empty()) << "delivered at once, never pending";
    EXPECT_FALSE(set->Usable()) << "its texels are staged, not yet in GL";
    Settle();
    EXPECT_TRUE(set->Usable());
    const auto chain = gamedata::MipChain(image);
    for (int l = 0; l < 3; ++l) {
        const uint32_t side = 32u >> l;
        EXPECT_EQ(ReadRect(*atlas.atlasTexture_, l, record.column * 16u >> l, record.row * 16u >> l, side, side),
                  chain[static_cast<size_t>(l)].texels)
            << "level " << l;
    }
    EXPECT_EQ(SettingsBlock(atlas, 7), Expected(atlas, 7)) << "complete: the block itself, no placeholder";
    // The default textures: -2 is (0, 128, 255, 128) over its whole area.
    const AtlasTextureRecord& two = atlas.textures.at(-2);
    const Bytes defaults = ReadRect(*atlas.atlasTexture_, 0, two.column * 16u, 0, 96, 96);
    for (size_t i = 0; i < defaults.size(); i += 4)
        ASSERT_TRUE(defaults[i] == 0 && defaults[i + 1] == 128 && defaults[i + 2] == 255 && defaults[i + 3] == 128)
            << "default texel " << i / 4;
}

TEST_F(TextureAtlasTest, LateTexturesUploadInTheirFrameAndTheirBlockFiveFramesLater) {
    PutTexture(101, 16);
    source_.pending.insert({kRawTextureArchive, 101});
    SharedRef<TextureSet> set = Request({Material(8, 101, 16)});
    TextureAtlas& atlas = *set->atlas;
    EXPECT_EQ(atlas.pendingUploads.count(101), 1u);
    EXPECT_FALSE(set->Usable());
    Settle();
    EXPECT_EQ(SettingsBlock(atlas, 8), Bytes(atlas.placeholderTwo.texels, atlas.placeholderTwo.texels + 36))
        << "a placeholder until the texture is there";
    for (int frame = 0; frame < 3; ++frame) Frame();
    EXPECT_EQ(atlas.pendingUploads.count(101), 1u);
    source_.pending.clear();
    Frame();  // uploaded in this frame
    EXPECT_EQ(atlas.pendingUploads.count(101), 0u);
    EXPECT_EQ(atlas.recentlyUploaded.count(101), 1u);
    for (int frame = 0; frame < 4; ++frame) {
        Frame();
        ASSERT_EQ(atlas.pendingBlocks.count(8), 1u) << "frame " << frame + 1 << " after the upload";
    }
    Frame();
    EXPECT_EQ(atlas.pendingBlocks.count(8), 0u) << "five frames after the upload";
    Settle();
    EXPECT_EQ(SettingsBlock(atlas, 8), Expected(atlas, 8));
    for (int frame = 0; frame < 4; ++frame) Frame();
    EXPECT_TRUE(set->Usable()) << "settled once the recent map lets it go";
}

TEST_F(TextureAtlasTest, KnownMaterialsAndSharedTexturesPlaceNothingNew) {
    PutTexture(102, 16);
    SharedRef<TextureSet> first = Request({Material(9, 102, 16), Material(10, 102, 16)});
    TextureAtlas& atlas = *first->atlas;
    EXPECT_EQ(atlas.textures.at(102).useCount, 2) << "two materials, one area";
    const size_t cells = atlas.textures.size();
    SharedRef<TextureSet> second = Request({Material(9, 102, 16)});
    EXPECT_EQ(second->atlas.Get(), first->atlas.Get());
    EXPECT_EQ(atlas.textures.size(), cells);
    EXPECT_EQ(atlas.materials.at(9).useCount, 2);
    // A role of texture -1 points at the default texture and is never pending.
    SharedRef<TextureSet> plain = Request({Material(11, -1, 0)});
    EXPECT_TRUE(atlas.pendingUploads.empty());
    int32_t positions[3];
    atlas.GetMaterialPositions(11, positions);
    EXPECT_EQ(positions[0], atlas.textures.at(-1).column);
    // Releasing one sharer keeps the area.
    sets_.clear();
    first.Reset();
    Frame();
    EXPECT_EQ(atlas.textures.count(102), 1u);
    EXPECT_EQ(atlas.materials.count(10), 0u) << "material 10 had only the first set";
    second.Reset();
    Frame();
    EXPECT_EQ(atlas.textures.count(102), 0u);
    EXPECT_EQ(atlas.cells[static_cast<size_t>(6 * 16)].textureId, -1);
}

TEST_F(TextureAtlasTest, AFullGridOrFullSlotsUndoTheWholeCall) {
    TextureAtlas atlas(SmallGrid(), -1, 1, cache_.get(), false);
    atlas.InitLayout();
    // Areas of 4 + 2 cells: below the defaults (rows 0 to 5) two fit side by side.
    std::vector<MaterialRequest> fits;
    for (int32_t i = 0; i < 2; ++i) fits.push_back(Material(200 + i, 300 + i, 64));
    ASSERT_TRUE(atlas.AddMaterials(fits));
    std::vector<AtlasCell> before = atlas.cells;
    const size_t textures = atlas.textures.size();
    std::vector<MaterialRequest> tooMany = {Material(210, 310, 16), Material(211, 311, 64)};
    EXPECT_FALSE(atlas.AddMaterials(tooMany));
    EXPECT_EQ(atlas.textures.size(), textures);
    EXPECT_EQ(atlas.materials.count(210), 0u);
    for (size_t i = 0; i < before.size(); ++i) ASSERT_EQ(atlas.cells[i].textureId, before[i].textureId) << "cell " << i;
    EXPECT_EQ(atlas.usedSlots, 6);

    // 1760 materials besides the defaults fill the slots.
    std::vector<MaterialRequest> many;
    for (int32_t i = 0; i < 1758; ++i) many.push_back(Material(1000 + i, -1, 0));
    ASSERT_TRUE(atlas.AddMaterials(many));
    EXPECT_EQ(atlas.usedSlots, TextureAtlas::kSettingsSlots);
    EXPECT_FALSE(atlas.AddMaterials({Material(5000, 400, 16), Material(5001, -1, 0)}));
    EXPECT_EQ(atlas.textures.count(400), 0u);
    for (const AtlasCell& cell : atlas.cells) ASSERT_NE(cell.textureId, 400) << "the marked area is free again";
    EXPECT_TRUE(atlas.AddMaterials({Material(200, -1, 0)})) << "known materials still fit";
}

TEST_F(TextureAtlasTest, SkippedLevelsShiftTheChainDown) {
    registry_->parameters.cellSize = 64;
    registry_->parameters.cellsPerRow = 16;  // 1024, kept at 512
    registry_->parameters.skippedLevels = 1;
    const RgbaImage image = PutTexture(103, 256);
    SharedRef<TextureSet> set = Request({Material(12, 103, 256)});
    TextureAtlas& atlas = *set->atlas;
    ASSERT_GE(atlas.atlasLevels, 8u);
    Settle();
    const AtlasTextureRecord& record = atlas.textures.at(103);
    const auto chain = gamedata::MipChain(image);
    for (uint32_t l = 1; l < 9; ++l) {
        const uint32_t side = 256u >> l;
        EXPECT_EQ(ReadRect(*atlas.atlasTexture_, static_cast<int>(l - 1), (record.column * 64u) >> l,
                           (record.row * 64u) >> l, side, side),
                  chain[l].texels)
            << "texture level " << l << " in atlas level " << l - 1;
    }
}

TEST_F(TextureAtlasTest, EveryTextureWhoseDataArrivedUploadsInThatFrame) {
    // Cells of 128 texels without margins (2048 x 2048): six 512 x 512
    // chains in one atlas and three in an atlas of another kind, 12 MiB of
    // texels arriving in the same frame.
    registry_->parameters.cellSize = 128;
    registry_->parameters.marginUncompressed = 0;
    std::vector<RgbaImage> images;
    std::vector<MaterialRequest> first, second;
    for (int32_t i = 0; i < 9; ++i) {
        images.push_back(PutTexture(130 + i, 512));
        source_.pending.insert({kRawTextureArchive, static_cast<uint32_t>(130 + i)});
        (i < 6 ? first : second).push_back(Material(40 + i, 130 + i, 512));
    }
    TextureAtlas& a = *Request(first, 1)->atlas;
    TextureAtlas& b = *Request(second, 2)->atlas;
    ASSERT_NE(&a, &b);
    ASSERT_EQ(a.pendingUploads.size(), 6u);
    ASSERT_EQ(b.pendingUploads.size(), 3u);
    Frame();
    EXPECT_EQ(a.pendingUploads.size(), 6u) << "nothing arrived, nothing goes";
    source_.pending.clear();
    Frame();
    EXPECT_TRUE(a.pendingUploads.empty());
    EXPECT_TRUE(b.pendingUploads.empty());
    EXPECT_FALSE(a.dirty);
    EXPECT_EQ(a.recentlyUploaded.size(), 6u);
    EXPECT_EQ(b.recentlyUploaded.size(), 3u);
    Settle();
    for (int32_t i = 0; i < 9; ++i) {
        TextureAtlas& atlas = i < 6 ? a : b;
        const AtlasTextureRecord& record = atlas.textures.at(130 + i);
        const auto chain = gamedata::MipChain(images[static_cast<size_t>(i)]);
        for (int l : {0, 8}) {
            const uint32_t side = 512u >> l;
            EXPECT_EQ(ReadRect(*atlas.atlasTexture_, l, record.column * 128u >> l, record.row * 128u >> l, side, side),
                      chain[static_cast<size_t>(l)].texels)
                << "texture " << 130 + i << ", level " << l;
        }
    }
}

TEST_F(TextureAtlasTest, ReleasedGlObjectsAreRebuiltAndStreamedBack) {
    const RgbaImage image = PutTexture(104, 16);
    SharedRef<TextureSet> set = Request({Material(13, 104, 16)});
    TextureAtlas& atlas = *set->atlas;
    registry_->ReleaseAll();
    EXPECT_FALSE(atlas.HasGl());
    EXPECT_EQ(atlas.textures.count(104), 1u) << "the tables stay";
    Frame();  // nothing to upload into
    registry_->RebuildAll();
    ASSERT_TRUE(atlas.HasGl());
    EXPECT_EQ(atlas.pendingUploads.count(104), 1u);
    EXPECT_EQ(atlas.pendingBlocks.count(13), 1u);
    Frame();
    Settle();
    const AtlasTextureRecord& record = atlas.textures.at(104);
    EXPECT_EQ(ReadRect(*atlas.atlasTexture_, 0, record.column * 16u, record.row * 16u, 16, 16), image.texels);
    EXPECT_EQ(SettingsBlock(atlas, 13), Bytes(atlas.placeholderTwo.texels, atlas.placeholderTwo.texels + 36));
    for (int frame = 0; frame < 5; ++frame) Frame();
    Settle();
    EXPECT_EQ(SettingsBlock(atlas, 13), Expected(atlas, 13));
}

TEST_F(TextureAtlasTest, TurningCompressionOnRebuildsInTheBlockFormat) {
    if (!device_->hasDxtCompression) GTEST_SKIP() << "the driver lacks S3TC";
    const RgbaImage image = test::PatternImage(16, 16, 5, true);
    source_.Put(kRawTextureArchive, 105, gamedata::RawContainer({{image}}));
    source_.Put(kDdsArchive, 105, gamedata::DdsContainer({{image}}, gamedata::BlockFormat::Bc3));
    SharedRef<TextureSet> set = Request({Material(14, 105, 16)}, 0);
    TextureAtlas& atlas = *set->atlas;
    EXPECT_EQ(atlas.flags & TextureFlags::kFormatBits, TextureFlags::Rgba8);
    registry_->textureCompression = true;
    registry_->ReleaseAll();
    registry_->RebuildAll();
    EXPECT_EQ(atlas.flags & TextureFlags::kFormatBits, TextureFlags::Bc3);
    EXPECT_EQ(atlas.Format() == TextureFormat::DXT5 || atlas.Format() == TextureFormat::SRGB_DXT5, true);
    Frame();
    Settle();
    const AtlasTextureRecord& record = atlas.textures.at(105);
    const Bytes blocks = gamedata::EncodeBlocks(image, gamedata::BlockFormat::Bc3);
    const Bytes expected = test::DecodeLevel(blocks.data(), 16, 16, test::Blocks::Bc3);
    const Bytes got = ReadRect(*atlas.atlasTexture_, 0, record.column * 16u, record.row * 16u, 16, 16);
    ASSERT_EQ(got.size(), expected.size());
    // sRGB decoding may shift the colour channels; alpha is linear in both.
    for (size_t i = 3; i < got.size(); i += 4) EXPECT_NEAR(got[i], expected[i], 2) << "texel " << i / 4;
}

TEST_F(TextureAtlasTest, BlockTexturesOffTheEightTexelGridKeepOnlyTheirTopLevel) {
    if (!device_->hasDxtCompression) GTEST_SKIP() << "the driver lacks S3TC";
    registry_->textureCompression = true;
    registry_->parameters.cellSize = 4;
    registry_->parameters.cellsPerRow = 64;  // 256 texels
    registry_->parameters.marginCompressed = 1;
    const std::vector<RgbaImage> chain = gamedata::MipChain(test::PatternImage(16, 16, 6, true));
    source_.Put(kDdsArchive, 106, gamedata::DdsContainer({chain}, gamedata::BlockFormat::Bc3));
    // A 4-texel texture (three cells with its margins) right of the defaults
    // pushes the next area to column 27: x = 108, a multiple of 4 but not of 8.
    SharedRef<TextureSet> first = Request({Material(16, 998, 4)}, 0);
    SharedRef<TextureSet> set = Request({Material(15, 106, 16)}, 0);
    ASSERT_EQ(set->atlas.Get(), first->atlas.Get());
    TextureAtlas& atlas = *set->atlas;
    const AtlasTextureRecord& record = atlas.textures.at(106);
    ASSERT_EQ(record.column, 27);
    ASSERT_EQ(record.row, 0);
    EXPECT_EQ(atlas.uploadedBytes, 16u * 16u) << "level 0 alone: 16 x 16 texels at one byte each";
}

TEST_F(TextureAtlasTest, NewAtlasesTakeTheSmallestFreeId) {
    PutTexture(130, 16);
    registry_->records.push_back({0, MakeShared<TextureAtlas>(SmallGrid(), 0, 1, cache_.get(), true)});
    registry_->records.push_back({1, SharedRef<TextureAtlas>()});
    registry_->records.push_back({2, MakeShared<TextureAtlas>(SmallGrid(), 2, 1, cache_.get(), true)});
    for (auto& r : registry_->records)
        if (r.atlas) r.atlas->InitLayout();
    // Atlas 0 and 2 have no GL textures and are full of nothing; kind 0 has none.
    SharedRef<TextureSet> set = Request({Material(40, 130, 16)}, 0);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->atlasId, 1);
    ASSERT_EQ(registry_->records.size(), 3u);
    EXPECT_EQ(registry_->records[1].atlas.Get(), set->atlas.Get());
    // A list of default materials alone is served by any atlas of the kind.
    SharedRef<TextureSet> defaults = Request({Material(-2, -1, 0)}, 1);
    EXPECT_EQ(defaults->atlasId, 0);
    EXPECT_FALSE(TextureSet::Request(*registry_, 1, {}));
    // A material with no users does not make its atlas serve the list.
    TextureAtlas& zero = *registry_->records[0].atlas;
    ASSERT_TRUE(zero.AddMaterials({Material(41, -1, 0)}));
    EXPECT_FALSE(zero.Serves({Material(41, -1, 0)}));
    // An emptied record leaves the registry in the next frame.
    registry_->records[2].atlas.Reset();
    Frame();
    EXPECT_EQ(registry_->records.size(), 2u);
}

// A list that not even an empty atlas can take gets no set, and each asking
// leaves no atlas behind: otherwise every request of it would keep another
// full-size atlas alive in the registry.
TEST_F(TextureAtlasTest, AListNoNewAtlasTakesLeavesNoAtlasBehind) {
    PutTexture(131, 16);
    // 512 texels need 32 cells plus the margins; the grid has 16 a row.
    for (int ask = 0; ask < 3; ++ask) {
        EXPECT_FALSE(Request({Material(50, 131, 512)})) << "ask " << ask;
        size_t atlases = 0;
        for (const auto& record : registry_->records) atlases += record.atlas ? 1 : 0;
        EXPECT_EQ(atlases, 0u) << "ask " << ask;
    }
    Frame();
    EXPECT_TRUE(registry_->records.empty());
    // A list that fits is served as before, by the first free id.
    SharedRef<TextureSet> set = Request({Material(51, 131, 16)});
    ASSERT_TRUE(set);
    EXPECT_EQ(set->atlasId, 0);
}

// A thread's trial atlas starts again empty once full: the call that found it
// full fails, and the same list then takes the slots from 0.
TEST(ThreadTrialAtlasTest, FullAtlasIsClearedAndTheSameListThenFits) {
    std::thread([] {
        TextureAtlas& page = TextureAtlas::ForThread(SmallGrid(), 1, false);
        ASSERT_EQ(page.usedSlots, 4) << "the four reserved materials";
        std::vector<MaterialRequest> many;
        for (int32_t i = 0; i < 1760; ++i) many.push_back(Material(1000 + i, -1, 0));
        ASSERT_TRUE(page.AddMaterials(many));
        ASSERT_EQ(page.usedSlots, TextureAtlas::kSettingsSlots);
        EXPECT_TRUE(page.pendingBlocks.empty()) << "a trial atlas keeps no settings blocks";
        EXPECT_TRUE(page.placeholderCopies.empty());

        const std::vector<MaterialRequest> list = {Material(7, 70, 64), Material(8, -1, 0)};
        EXPECT_FALSE(page.AddMaterials(list));
        EXPECT_EQ(page.usedSlots, 0);
        EXPECT_TRUE(page.materials.empty()) << "the reserved materials go too";
        EXPECT_TRUE(page.textures.empty());
        for (const AtlasCell& cell : page.cells) ASSERT_EQ(cell.textureId, -1);

        ASSERT_TRUE(page.AddMaterials(list));
        EXPECT_EQ(page.materials.at(7).slot, 0);
        EXPECT_EQ(page.materials.at(8).slot, 1);
        EXPECT_EQ(page.usedSlots, 2);
        EXPECT_EQ(page.FindFreeArea(64).column, 6) << "the texture's area is held: 4 + 2 cells";

        // No room for a texture clears it the same way.
        EXPECT_FALSE(page.AddMaterials({Material(9, 90, 4096)}));
        EXPECT_TRUE(page.materials.empty());
        EXPECT_EQ(page.usedSlots, 0);
    }).join();
}

// First fit, row by row: a cell in the way moves the scan on by the
// footprint of its texture, counted from that cell, even when the texture
// began further left.
TEST(ThreadTrialAtlasTest, TheScanJumpsPastTheFirstCellInTheWay) {
    std::thread([] {
        TextureAtlas& page = TextureAtlas::ForThread(SmallGrid(), 1, false);
        page.ClearLayout();
        // Footprints with 16 texels a cell and a border of 1: 16 -> 3, 32 -> 4, 64 -> 6.
        page.MarkArea(1, 16, AtlasPosition{0, 0});  // columns 0-2, rows 0-2
        page.MarkArea(2, 64, AtlasPosition{1, 3});  // columns 1-6, rows 3-8
        // Row 0: column 0 is taken (jump 3); the square at column 3 meets
        // texture 2 at (3, 3), so the scan goes on at 3 + 6 = 9.
        const AtlasPosition at = page.FindFreeArea(32);
        EXPECT_EQ(at.column, 9);
        EXPECT_EQ(at.row, 0);
        page.ClearLayout();
    }).join();
}

// The estimate of a list's fit: k = c (N - d) / (m + c h) areas a row, true
// while the textures and the three defaults are fewer than k squared.
TEST(AtlasEstimateTest, CountsAreasARowFromTheLargestTexture) {
    struct {
        const char* name;
        uint32_t cells, cellSize;
        uint32_t flags;  // 0: compressed, the second border doubled
        bool edgeQuirk;
        uint32_t textures, largest;
        bool fits;
    } const cases[] = {
        // m = 128, t = 5, h = 2: k = 512 / 192 = 2, and 5 is not below 4.
        {"two 128 textures", 16, 32, 0, false, 2, 128, false},
        {"no textures", 16, 32, 0, false, 0, 0, true},
        // Uncompressed: h = 1; k = 544 / 176 = 3, or 512 / 176 = 2 without the edge.
        {"uncompressed, whole row", 17, 32, TextureFlags::Rgba8, false, 1, 144, true},
        {"uncompressed, edge kept free", 17, 32, TextureFlags::Rgba8, true, 1, 144, false},
    };
    std::optional<GlDevice> own;
    GlDevice& device = GlDevice::Get() != nullptr ? *GlDevice::Get() : own.emplace();
    const bool kept = device.atlasEdgeQuirk;
    for (const auto& c : cases) {
        AtlasParameters p;
        p.cellsPerRow = c.cells;
        p.cellSize = c.cellSize;
        p.marginUncompressed = 1;
        p.marginCompressed = 1;
        TextureAtlas atlas(p, -1, 1, nullptr, false);
        atlas.flags = c.flags;
        device.atlasEdgeQuirk = c.edgeQuirk;
        EXPECT_EQ(atlas.EstimateFits(c.textures, c.largest), c.fits) << c.name;
    }
    device.atlasEdgeQuirk = kept;
}

}  // namespace
}  // namespace kel
