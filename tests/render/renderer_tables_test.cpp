// The renderer's tick reading the definition tables once their groups are
// held; the world vertex layouts built from the shader inputs and registered
// by start-up; the layout table's cases; the atlas size row reaching
// the atlases.
#include <gtest/gtest.h>

#include <vector>

#include "asset/texture/definition_group_memory.h"
#include "core/text/text_conversion.h"
#include "platform/text_utils.h"
#include "render/pending_draw_contexts.h"
#include "render/sky_drawable.h"
#include "render/terrain_drawable.h"
#include "renderer_test_fixture.h"

namespace kel::test {
namespace {

// A format-0 material: size code 0, no flags, wrap modes J1 = 1 and J2 = 2.
const std::vector<uint8_t> kMaterial = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x11, 0x00,
                                        0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};

// The two tables load independently, each on the first tick that finds its own group held. The
// three ticks below step through that: neither group, the materials alone, then both.
TEST(RendererTickTest, LoadsBothTablesOnceTheirGroupsAreHeld) {
    // The texture definitions live in one table for the whole process, so a table built by an
    // earlier test would fail the checks that it is not built yet.
    TextureDefinitionTable::Process() = TextureDefinitionTable();
    Renderer renderer;
    // The renderer takes ownership below, but moving the unique_ptr leaves the object at its
    // address, so this reference can go on changing the pending groups for as long as the renderer
    // keeps the source.
    auto owned = std::make_unique<MemoryDefinitionSource>();
    MemoryDefinitionSource& source = *owned;
    source.Put(kMaterialArchive, 2, kMaterial);
    source.Put(kTextureDefinitionArchive, 1, {0x02, 0x00, 0x7F, 0x00, 0x3F, 0x00});
    source.pending = {kMaterialArchive, kTextureDefinitionArchive};
    renderer.definitionSource = std::move(owned);

    renderer.Tick();
    EXPECT_TRUE(renderer.materialDefinitions.records.empty());
    EXPECT_FALSE(TextureDefinitionTable::Process().built);
    EXPECT_EQ(renderer.atlases->definitions->Find(2), nullptr);

    // Releasing one group alone shows that the material table does not wait for the texture
    // definitions, and that the texture table stays unbuilt until its own group comes.
    source.pending.erase(kMaterialArchive);
    renderer.Tick();
    // The single material was put under 2, and the table is indexed by id, so it grows to three
    // records, 0 to 2.
    ASSERT_EQ(renderer.materialDefinitions.records.size(), 3u);
    EXPECT_EQ(renderer.materialsLoaded, 1);
    // The atlases pack their settings blocks from this table.
    const MaterialDefinition* d = renderer.atlases->definitions->Find(2);
    ASSERT_NE(d, nullptr);
    // The material's wrap modes 1 and 2 must come out in this order, S from J1 and T from J2;
    // swapping them would still load but would fail here.
    EXPECT_EQ(d->wrapS, TextureWrap::Repeat);
    EXPECT_EQ(d->wrapT, TextureWrap::Mirrored);
    EXPECT_FALSE(TextureDefinitionTable::Process().built);

    source.pending.clear();
    renderer.Tick();
    const TextureDefinitionTable& textures = TextureDefinitionTable::Process();
    ASSERT_TRUE(textures.built);
    EXPECT_EQ(textures.count, 2);
    EXPECT_TRUE(textures.entries[1].loaded);
    EXPECT_EQ(textures.entries[1].width, 128);
    EXPECT_EQ(textures.entries[1].height, 64);

    // Built once: a later tick asks for neither group again.
    const int materialAsks = source.asks[kMaterialArchive];
    const int textureAsks = source.asks[kTextureDefinitionArchive];
    // A second read would find material 5 and grow the table to six records. The ask counts and
    // the size of 3 together show that the later tick neither asks nor reloads.
    source.Put(kMaterialArchive, 5, kMaterial);
    renderer.Tick();
    EXPECT_EQ(source.asks[kMaterialArchive], materialAsks);
    EXPECT_EQ(source.asks[kTextureDefinitionArchive], textureAsks);
    EXPECT_EQ(renderer.materialDefinitions.records.size(), 3u);
    // Puts the process's table back to unbuilt, so that tests running later do not see this one's
    // entries.
    TextureDefinitionTable::Process() = TextureDefinitionTable();
}

// Returns by value, so two calls with equal elements give layouts with the same hash at different
// addresses. The table test below relies on that to tell a layout from its twin.
VertexLayout Layout(std::initializer_list<VertexElement> elements) {
    std::vector<VertexElement> list(elements);
    VertexLayout layout;
    layout.SetElements(list.data(), static_cast<uint32_t>(list.size()));
    return layout;
}

// The table holds plain pointers to the layouts, and the ones here are locals. Whatever is
// registered must be removed before the test returns, or a later lookup of that id would give a
// pointer to a dead object.
TEST(VertexLayoutTableTest, TheFirstLayoutUnderAnIdStaysUntilAnyLayoutOfThatIdIsRemoved) {
    const VertexLayout a = Layout({{0, "aPos", 2, false, 0, 0}});
    const VertexLayout twin = Layout({{0, "aPos", 2, false, 0, 0}});
    const VertexLayout b = Layout({{0, "aPos", 2, false, 0, 0}, {0, "aColour", 3, false, 10, 0}});
    const uint32_t id = RegisterVertexLayout(a);
    EXPECT_EQ(id, a.Hash());
    // Registering an equal layout is not an error: it returns the same id and leaves the first
    // pointer in place.
    EXPECT_EQ(RegisterVertexLayout(twin), id);
    EXPECT_EQ(FindVertexLayout(id), &a) << "the table points at the first layout, not at a copy";
    RegisterVertexLayout(b);
    EXPECT_EQ(FindVertexLayout(b.Hash()), &b);

    // Any layout of the id removes the one registered.
    RemoveVertexLayout(twin);
    EXPECT_EQ(FindVertexLayout(id), nullptr);
    EXPECT_EQ(FindVertexLayout(b.Hash()), &b) << "the other id is untouched";
    // Only b is still registered at this point, since removing the twin has already taken out a.
    RemoveVertexLayout(b);

    // An id removed before it was registered leaves an empty entry, which a
    // later layout fills.
    const VertexLayout c = Layout({{0, "aTexCoord", 1, false, 5, 0}});
    // The size is measured and not assumed, because the table belongs to the process and other
    // tests may have left entries in it. It counts entries, empty ones included.
    const size_t before = VertexLayoutTable::Size();
    RemoveVertexLayout(c);
    EXPECT_EQ(VertexLayoutTable::Size(), before + 1);
    EXPECT_EQ(FindVertexLayout(c.Hash()), nullptr);
    RegisterVertexLayout(c);
    EXPECT_EQ(FindVertexLayout(c.Hash()), &c);
    // Registering fills the empty entry in place, so the count stays one above the starting size
    // and does not reach two.
    EXPECT_EQ(VertexLayoutTable::Size(), before + 1);
    RemoveVertexLayout(c);
}

// The id list hash of elements typed from the descriptors (stream 0).
uint32_t IdOf(std::initializer_list<IdStringRecord> records) {
    std::vector<IdStringRecord> list(records);
    return HashIdStringList(list.data(), list.size());
}

class RendererLayoutsTest : public RendererFixture {};

TEST_F(RendererLayoutsTest, StartUpRegistersTheWorldLayoutsUnderTheirListIds) {
    // A fatal assertion inside a helper only leaves the helper. The wrapper stops the test as
    // well, which would otherwise go on to use a renderer that was not made.
    ASSERT_NO_FATAL_FAILURE(Open(64, 48));
    const WorldVertexLayouts& l = renderer_->worldLayouts;
    struct Case {
        const char* what;
        const VertexLayout* layout;
        uint32_t id;
    };
    // The expected ids are hashed from element lists typed out here, independently of the layouts
    // under test, so a changed name, stream or format in a layout shows up as a different id.
    const Case cases[] = {
        {"water", &l.water,
         IdOf({{0, "aWaterPosition_Depth", 16, 0, 0, 0},
               {0, "aVertexColour", 12, 1, 10, 0},
               {0, "aWaterFlow", 14, 0, 14, 0}})},
        // The position first, as the terrain mesher packs its 8-byte vertex.
        {"terrain position", &l.terrainPosition,
         IdOf({{0, "aVertexPosition", 15, 0, 0, 0}, {0, "aDummy0", 17, 0, 15, 0}})},
        {"terrain", &l.terrain,
         IdOf({{0, "aVertexPosition", 15, 0, 0, 0},
               {0, "aDummy0", 17, 0, 15, 0},
               {0, "aMaterialSettingsSlotXY_MaterialSettingsSlotXY2", 12, 0, 14, 0},
               {0, "aMaterialSettingsSlotXY3", 18, 0, 14, 0},
               {0, "aVertexNormal_FogProportion", 8, 1, 3, 0},
               {0, "aTextureScale", 12, 0, 14, 0},
               {0, "aVertexColour", 12, 1, 10, 0},
               {0, "aTextureWeight", 12, 0, 14, 0},
               {0, "aMaterialProperties", 12, 0, 14, 0}})},
        {"mesh", &l.mesh,
         IdOf({{0, "aVertexPosition_BoneLabel", 16, 0, 0, 0},
               {1, "aTextureUV", 26, 0, 5, 0},
               {1, "aVertexNormal_BatchFlags", 8, 1, 3, 0},
               {1, "aVertexTangent", 8, 1, 6, 0},
               {1, "aVertexColour", 12, 1, 10, 0},
               {1, "aVertexColourUnwhitenedRGB_TilePositionLevel", 12, 1, 10, 0},
               {1, "aMaterialSettingsSlotXY_TilePositionXZ", 12, 0, 14, 0}})},
        {"model", &l.model,
         IdOf({{0, "aVertexPositionDepthOffset", 16, 0, 0, 0},
               {0, "aVertexColour", 12, 1, 10, 0},
               {0, "aBillboardSize", 1, 0, 14, 0},
               {0, "aMaterialSettingsSlotXY_UV", 12, 0, 14, 0},
               {0, "aBone_Label_BillboardLabel", 11, 0, 14, 0},
               {0, "aDummy0", 9, 0, 15, 0}})},
        {"model, float positions", &l.modelFloat,
         IdOf({{0, "aVertexPositionDepthOffset", 3, 0, 0, 0},
               {0, "aVertexColour", 12, 1, 10, 0},
               {0, "aBillboardSize", 1, 0, 14, 0},
               {0, "aMaterialSettingsSlotXY_UV", 12, 0, 14, 0},
               {0, "aBone_Label_BillboardLabel", 11, 0, 14, 0},
               {0, "aDummy0", 9, 0, 15, 0}})},
        {"sky", &l.sky,
         IdOf({{0, "aVertexPosition2D", 1, 0, 0, 0},
               {0, "aVertexNormal", 2, 0, 3, 0},
               {0, "aScatteringViewDirection", 2, 0, 14, 0}})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.layout->Hash(), c.id) << c.what;
        const VertexLayout* found = FindVertexLayout(c.id);
        ASSERT_NE(found, nullptr) << c.what;
        // Counts are compared and not addresses: the table keeps whichever layout came first under
        // an id, and that may be another object with the same elements.
        EXPECT_EQ(found->ElementCount(), c.layout->ElementCount()) << c.what;
    }
    // The two lists differ in one number only, the 16 or 3 of the position element, and that alone
    // has to give a separate id.
    EXPECT_NE(l.model.Hash(), l.modelFloat.Hash());
    // Packed positions in stream 0, the attribute records in stream 1.
    EXPECT_EQ(l.mesh.streamCount, 2);
    EXPECT_EQ(l.mesh.strides[0], 8u);
    // Six elements share the 24 bytes of stream 1; the position is the only element in stream 0.
    EXPECT_EQ(l.mesh.strides[1], 24u);
    // The billboard vertex: 28 bytes packed, 36 with float positions.
    EXPECT_EQ(l.model.strides[0], 28u);
    // The 8 extra bytes are the position alone, 16 bytes of floats against 8 of shorts. The
    // elements after it are the same in both layouts and only move up by 8.
    EXPECT_EQ(l.modelFloat.strides[0], 36u);
    EXPECT_EQ(l.model.offsets[1], 8u) << "four shorts before the colour";
    EXPECT_EQ(l.modelFloat.offsets[1], 16u) << "four floats before the colour";
    // The sky's layout is there too, and the draw contexts hold theirs.
    const auto* sky = static_cast<SkyDrawContext*>(renderer_->GetDrawContext(DrawContextKind::Sky));
    // The cast is right only because the kind asked for matches the class. The context has a
    // layout of its own, so it is matched by hash.
    EXPECT_EQ(sky->layout.Hash(), l.sky.Hash());
    EXPECT_EQ(sky->layout.strides[0], SkyDrawContext::kVertexBytes);
    // The terrain draws with the registered layouts, whose strides are its vertices'.
    EXPECT_EQ(&TerrainVertexLayouts::Get().surface, &WorldVertexLayouts::Shared().terrain);
    EXPECT_EQ(TerrainVertexLayouts::Get().surface.Hash(), l.terrain.Hash());
    EXPECT_EQ(TerrainVertexLayouts::Get().position.Hash(), l.terrainPosition.Hash());
    EXPECT_EQ(l.terrain.strides[0], TerrainVertexLayouts::kSurfaceStride);
    EXPECT_EQ(l.terrainPosition.strides[0], TerrainVertexLayouts::kPositionStride);
    EXPECT_EQ(l.terrainPosition.offsets[0], 0u) << "the position at the start of the vertex";
    const auto* models = static_cast<ModelDrawContext*>(renderer_->GetDrawContext(DrawContextKind::Models));
    // The context's wide layout is the one with float positions, whose stride is 36.
    EXPECT_EQ(models->layoutWide.Hash(), l.modelFloat.Hash());
}

TEST_F(RendererLayoutsTest, TheChosenAtlasRowReachesANewAtlas) {
    ASSERT_NO_FATAL_FAILURE(Open(64, 48));
    // The row is worked out again from the device's own values, so the test holds on whatever
    // driver it runs on and does not fix a row number.
    const int32_t row =
        ChooseAtlasSizeRow(device_->videoMemoryTier, device_->hasDxtCompression, device_->hasEtc2Compression,
                           device_->vendorCode, device_->maxTextureSize);
    EXPECT_EQ(renderer_->atlasSizeRow, row);
    // A row is read by position, so the order of its nine values is a contract with the record:
    // reordering the columns means changing the code that fills the record and these checks
    // together.
    const AtlasSizeRow& values = kAtlasSizeRows[row];
    const AtlasParameters& record = renderer_->textureCache->atlasSize;
    EXPECT_EQ(record.cellSize, uint32_t(values[0]));
    EXPECT_EQ(record.cellsPerRow, uint32_t(values[1]));
    EXPECT_EQ(record.marginUncompressed, uint32_t(values[2]));
    EXPECT_EQ(record.marginCompressed, uint32_t(values[3]));
    EXPECT_EQ(record.limitA[0], uint32_t(values[4]));
    EXPECT_EQ(record.limitA[1], uint32_t(values[5]));
    EXPECT_EQ(record.limitB[0], uint32_t(values[6]));
    EXPECT_EQ(record.limitB[1], uint32_t(values[7]));
    EXPECT_EQ(record.skippedLevels, uint32_t(values[8]));

    MaterialRequest request;
    request.materialId = 3;
    const SharedRef<TextureSet> set = TextureSet::Request(*renderer_->atlases, 0, {request});
    ASSERT_TRUE(set);
    ASSERT_TRUE(set->atlas);
    // The cell size is expected as a literal 16 and not as the row's first value, whereas the
    // cells per row and the skipped levels must be those of the chosen row.
    EXPECT_EQ(set->atlas->parameters.cellSize, 16u);
    EXPECT_EQ(set->atlas->parameters.cellsPerRow, uint32_t(values[1]));
    EXPECT_EQ(set->atlas->parameters.skippedLevels, uint32_t(values[8]));
}

}  // namespace
}  // namespace kel::test
