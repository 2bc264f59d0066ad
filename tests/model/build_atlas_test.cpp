// What model building relies on outside the model: free squares and slot
// codes of an atlas page, the renderer's material records converted from the
// material files by the tick, the atlas entries of material ids and the test
// that the material data is there at all.
#include <gtest/gtest.h>

#include <memory>

#include "asset/texture/definition_group_memory.h"
#include "asset/texture/texture_cache.h"
#include "gl/device/gl_device.h"
#include "render/model_material.h"
#include "render/renderer.h"

namespace kel::test {
namespace {

// An 8 x 8 grid of 32-texel cells with a border of one cell, no defaults.
std::unique_ptr<TextureAtlas> EmptyPage() {
    AtlasParameters p;
    p.cellSize = 32;
    p.cellsPerRow = 8;
    // Both margins are equal, so the squares come out the same size whichever format the page
    // chooses.
    p.marginUncompressed = 1;
    p.marginCompressed = 1;
    // Id -1 and no owning cache make this a thread page, and kind 1 is the uncompressed key.
    auto page = std::make_unique<TextureAtlas>(p, -1, 1, nullptr, false);
    page->ChooseFlags();
    // Sets all 8 x 8 cells to empty, so that placement starts from a known page.
    page->cells.assign(64, AtlasCell{});
    return page;
}

// Where a texture went, in cells; a column of -1 means that no square was free.
struct Placed {
    int32_t column, row;
};

// Asks for `count` areas of one size, one after the other, and marks each one found under id 100 +
// i. Finding alone reserves nothing, so without the marking later requests would not see the
// earlier textures. A refusal is recorded but marks nothing.
std::vector<Placed> PlaceAll(TextureAtlas& page, uint32_t size, int count) {
    std::vector<Placed> out;
    for (int i = 0; i < count; ++i) {
        const AtlasPosition at = page.FindFreeArea(size);
        out.push_back({at.column, at.row});
        if (at.column >= 0) page.MarkArea(100 + i, size, at);
    }
    return out;
}

TEST(AtlasPlacementTest, FindsFreeSquaresFirstFitResumingWhereTheSizeWentLast) {
    auto page = EmptyPage();
    // 64 texels are two cells, plus a border cell on each side: 4 x 4.
    const std::vector<Placed> got = PlaceAll(*page, 64, 5);
    // Four 4 x 4 squares fill the 8 x 8 page exactly, so the fifth request has to be refused.
    const Placed want[] = {{0, 0}, {4, 0}, {0, 4}, {4, 4}, {-1, -1}};
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].column, want[i].column) << "texture " << i;
        EXPECT_EQ(got[i].row, want[i].row) << "texture " << i;
    }
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col) {
            const AtlasCell& cell = page->cells[static_cast<size_t>(row * 8 + col)];
            // Works out the owner from the quarter of the page: row 2, column 5 gives 100 + 0 + 1
            // = 101. Checking all 64 cells shows that the border cells are marked for their
            // texture too, not just the two by two in the middle.
            EXPECT_EQ(cell.textureId, 100 + (row / 4) * 2 + col / 4) << col << "," << row;
            EXPECT_EQ(cell.sizeValue, 64u);
        }
    ASSERT_EQ(page->textures.count(101), 1u);
    // The recorded position is the corner of the whole square, border included.
    EXPECT_EQ(page->textures[101].column, 4);
    EXPECT_EQ(page->textures[101].row, 0);
}

TEST(AtlasPlacementTest, LeavesTheLastRowAndColumnEmptyOnDevicesWithTheEdgeQuirk) {
    // The device is passed to neither the page nor PlaceAll, so its flags reach the placement
    // through state outside these calls. The flag is therefore set before anything is placed.
    GlDevice device;
    device.atlasEdgeQuirk = true;
    auto page = EmptyPage();
    // Only one 4 x 4 square fits inside the first 7 x 7 cells.
    const std::vector<Placed> got = PlaceAll(*page, 64, 2);
    EXPECT_EQ(got[0].column, 0);
    EXPECT_EQ(got[1].column, -1) << "a square touching the last column or row is refused";
    // The same page, still holding the first texture, offers the square at column 4 as soon as the
    // flag is off, so it was the flag that refused it and not a lack of free cells.
    device.atlasEdgeQuirk = false;
    EXPECT_EQ(page->FindFreeArea(64).column, 4);
}

// The code is the row in the high byte and the column in the low one, with 42 slots to a row. Slot
// 43 is row 1, column 1, so 0x0101; slot 1763 is 41 x 42 + 41, so 0x2929.
TEST(AtlasPlacementTest, GivesSlotCodesByRowAndColumn) {
    auto page = EmptyPage();
    struct Case {
        int32_t slot;
        uint32_t code;
    };
    const Case cases[] = {{0, 0x0000}, {41, 0x0029}, {42, 0x0100}, {43, 0x0101}, {1763, 0x2929}};
    for (const Case& c : cases) {
        AtlasMaterialRecord record;
        record.id = 500 + c.slot;
        record.slot = c.slot;
        page->materials[record.id] = record;
        // Starts from a value that no case expects, so a call that wrote nothing would show.
        uint32_t code = 0xFFFF;
        EXPECT_TRUE(page->SlotCode(record.id, code));
        EXPECT_EQ(code, c.code) << "slot " << c.slot;
    }
    uint32_t code = 0xFFFF;
    EXPECT_FALSE(page->SlotCode(7, code));
    EXPECT_EQ(code, 0u) << "an absent material reads as slot 0";
}

// The failing call holds one request that fits and one that cannot: 512 texels are sixteen cells
// of 32, and the page is eight wide. Both must leave no trace, while the material from the earlier
// call stays.
TEST(AtlasPlacementTest, UndoesOnlyTheFailedCall) {
    auto page = EmptyPage();
    MaterialRequest first;
    first.materialId = 1;
    first.textures[0] = 11;
    first.sizes[0] = 64;
    ASSERT_TRUE(page->AddMaterials({first}));
    // Both copies keep the first request's 64-texel size and its unset slots until the lines below
    // change them.
    MaterialRequest second = first, tooLarge = first;
    second.materialId = 2;
    second.textures[0] = 12;
    tooLarge.materialId = 3;
    tooLarge.textures[0] = 13;
    tooLarge.sizes[0] = 512;
    EXPECT_FALSE(page->AddMaterials({second, tooLarge}));
    EXPECT_EQ(page->materials.count(1), 1u) << "what an earlier call placed stays";
    EXPECT_EQ(page->materials.count(2), 0u);
    EXPECT_EQ(page->textures.count(12), 0u);
    // Texture 11 holds the square at column 0. Column 4 can only be the answer if the square tried
    // for texture 12 was given back.
    EXPECT_EQ(page->FindFreeArea(64).column, 4) << "the failed call's square is free again";
}

// In these cases 32 stands for uncompressed, 2 for S3TC and 4 for ETC2, and 128 is added for sRGB
// on owned pages only: 32 + 128 = 160 and 4 + 128 = 132, while the thread pages ignore it. With no
// compression at hand an owned page falls back to 32, but a thread page gives 0.
TEST(AtlasPageFormatTest, ChoosesTheFormatFromTheKeyTheOwnerAndTheDevice) {
    struct Case {
        const char* what;
        int32_t kind;  // 1: the uncompressed key
        bool owned;
        bool setting;  // the owner's compression setting, or the page's own flag
        int32_t id;    // -1 for the thread pages
        bool s3tc, etc2, srgb;
        uint32_t want;
    };
    const Case cases[] = {
        {"uncompressed key", 1, false, true, -1, true, false, true, 32},
        {"uncompressed key, registry page, sRGB", 1, true, true, 0, true, false, true, 160},
        {"thread page, S3TC", 0, false, true, -1, true, false, true, 2},
        {"thread page, ETC2 only", 0, false, true, -1, false, true, true, 4},
        {"thread page, neither", 0, false, true, -1, false, false, false, 0},
        {"thread page, flag off", 0, false, false, -1, true, false, true, 32},
        {"owned, setting on, S3TC", 0, true, true, 0, true, false, false, 2},
        {"owned, setting off", 0, true, false, 0, true, false, false, 32},
        {"owned, setting on, ETC2, sRGB", 0, true, true, 3, false, true, true, 132},
        {"owned, neither", 0, true, true, 0, false, false, false, 32},
    };
    TextureCache cache(nullptr);
    for (const Case& c : cases) {
        // A new device for each case, so no capability carries over from the one before.
        GlDevice device;
        device.hasDxtCompression = c.s3tc;
        device.hasEtc2Compression = c.etc2;
        device.hasSrgbTextures = c.srgb;
        TextureAtlas page(AtlasParameters{}, c.id, c.kind, c.owned ? &cache : nullptr, c.setting);
        // An owned page takes the setting through a pointer, so it needs a named variable that is
        // still alive when ChooseFlags() runs. A thread page goes by the flag given to its
        // constructor.
        const bool setting = c.setting;
        if (c.owned) page.textureCompression = &setting;
        page.ChooseFlags();
        EXPECT_EQ(page.flags, c.want) << c.what;
    }
}

// A format-0 material: size code 1 (128), flag A0 with id A1 9, flags B
// F0, F1 and F2, mode G 1, mode H 1 with H1 0x80.
const std::vector<uint8_t> kTexturedMaterial = {0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00,
                                                0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00,
                                                0x0D, 0x00, 0x01, 0x01, 0x80, 0x00, 0x00};

TEST(MaterialRecordTest, TheTickConvertsEveryMaterialFile) {
    // The definition table is shared by the whole process. Emptying it first keeps an earlier
    // test's definitions from making MaterialsLoaded() true too soon.
    TextureDefinitionTable::Process() = TextureDefinitionTable();
    Renderer renderer;
    auto owned = std::make_unique<MemoryDefinitionSource>();
    // Ownership moves to the renderer below; this reference lets the test go on changing the
    // source's files afterwards.
    MemoryDefinitionSource& source = *owned;
    source.Put(kMaterialArchive, 1, kTexturedMaterial);
    source.Put(kMaterialArchive, 3, {0x00, 0x01});  // cut short
    // Holds the texture definitions back, so the first tick can convert the materials alone.
    source.pending = {kTextureDefinitionArchive};
    renderer.definitionSource = std::move(owned);
    EXPECT_FALSE(renderer.MaterialsLoaded());

    renderer.Tick();
    // The table is sized by the highest file id, 3, plus one; ids 0 and 2 have no file but still
    // take a place.
    ASSERT_EQ(renderer.materialTable.Count(), 4u);
    EXPECT_FALSE(renderer.MaterialsLoaded()) << "the texture definitions are not read yet";
    const MaterialRecord& m = renderer.materialTable.Get(1);
    EXPECT_TRUE(m.defined);
    EXPECT_EQ(m.materialId, 1);
    EXPECT_EQ(m.textureSize, 128u);
    EXPECT_EQ(m.textureAFlag, 1);
    EXPECT_EQ(m.textureAId, 9);
    EXPECT_EQ(m.textureBFlag, 0);
    EXPECT_EQ(m.switch1, 1);
    EXPECT_EQ(m.switch6, 1);
    EXPECT_EQ(m.switch7, 1);
    EXPECT_EQ(m.alphaMode, 1);
    EXPECT_EQ(m.alphaCutoff, 0x80);
    EXPECT_FALSE(renderer.materialTable.records[3].defined) << "a damaged file leaves its id empty";
    // Compares addresses: Get() hands out the default record itself for an undefined id, whereas
    // `records[3]` above reads the raw entry.
    EXPECT_EQ(&renderer.materialTable.Get(3), &renderer.materialTable.defaultRecord);
    EXPECT_TRUE(renderer.materialTable.defaultRecord.defined);
    EXPECT_EQ(renderer.materialTable.defaultRecord.materialId, -1);

    // With the definitions present and nothing pending, the second tick completes the loading.
    source.Put(kTextureDefinitionArchive, 0, {0x00});
    source.pending.clear();
    renderer.Tick();
    EXPECT_TRUE(renderer.MaterialsLoaded());
    // Shows that MaterialsLoaded() looks at the shared table each time instead of remembering its
    // answer, and leaves the table empty for the next test.
    TextureDefinitionTable::Process() = TextureDefinitionTable();
    EXPECT_FALSE(renderer.MaterialsLoaded());
}

TEST(MaterialRecordTest, MaterialIdsBecomeTheEntriesOfTheirTextures) {
    MaterialRecordTable table;
    MaterialRecord plainA, plainB, fourOnly, named;
    plainA.defined = plainB.defined = fourOnly.defined = named.defined = true;
    plainA.materialId = 0, plainA.textureAFlag = 1, plainA.textureAId = 20, plainA.textureSize = 256;
    // Has an id for texture A but not the flag, so 21 must not appear in the result; only texture
    // B, 22, does.
    plainB.materialId = 1, plainB.textureBFlag = 1, plainB.textureAId = 21, plainB.textureBId = 22;
    plainB.textureSize = 128;
    // `switch4` alone, without the B flag, is enough to bring in texture B.
    fourOnly.materialId = 2, fourOnly.switch4 = 1, fourOnly.textureBId = 23, fourOnly.textureSize = 64;
    named.materialId = 3, named.explicitTextures = 1;
    named.explicitIds[0] = 30, named.explicitIds[1] = 31, named.explicitIds[2] = 32;
    named.explicitSizes[0] = 64, named.explicitSizes[1] = 128, named.explicitSizes[2] = 512;
    // Records are looked up by position, so each one stands at the index equal to its
    // `materialId`.
    table.records = {plainA, plainB, fourOnly, named};
    table.defaultRecord.defined = true;
    struct Case {
        int32_t id;
        MaterialRequest want;
    };
    // Every slot carries the caller's flag but the empty one (-1), which
    // carries 0.
    const Case cases[] = {
        {-1, {-1, 0, {-1, -1, -1}, {0, 0, 0}}},
        {0, {0, 6, {20, -1, -1}, {256, 0, 0}}},
        {1, {1, 6, {-1, 22, -1}, {0, 128, 0}}},
        {2, {2, 6, {-1, 23, -1}, {0, 64, 0}}},
        {3, {3, 6, {30, 31, 32}, {64, 128, 512}}},
        {9, {-1, 6, {-1, -1, -1}, {0, 0, 0}}},  // past the table: the default record
    };
    for (const Case& c : cases) {
        // The 6 is an arbitrary caller's flag, chosen so that its way into `immediate` can be
        // seen. It is kept even for id 9, where the default record supplies the rest.
        const MaterialRequest got = ModelMaterial::EntryFor(table, c.id, 6);
        EXPECT_EQ(got.materialId, c.want.materialId) << c.id;
        EXPECT_EQ(got.immediate, c.want.immediate) << c.id;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(got.textures[i], c.want.textures[i]) << c.id << " texture " << i;
            EXPECT_EQ(got.sizes[i], c.want.sizes[i]) << c.id << " size " << i;
        }
    }
    TextureAtlasSet atlases(nullptr);
    EXPECT_FALSE(ModelMaterial::RequestTextures(table, atlases, 0, {}, 0)) << "no ids, no set";
    const SharedRef<TextureSet> set = ModelMaterial::RequestTextures(table, atlases, 0, {-1, -1}, 0);
    ASSERT_TRUE(set) << "a list of only -1 still gets its set";
    // Equal ids are not merged: two entries of -1 make two requests.
    EXPECT_EQ(set->requests.size(), 2u);
}

}  // namespace
}  // namespace kel::test
