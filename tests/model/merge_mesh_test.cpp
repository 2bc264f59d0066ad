// The triangle-mesh merge: which pairs the pairwise test refuses and at
// which step, the atlas estimate, and what a merge makes of the indices,
// batches, groups and flags of the two meshes, checked against values
// worked out by hand.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "merge_fixtures.h"
#include "model/merge/atlas_fit.h"
#include "model/merge/merge_limits.h"

namespace kel {
namespace {

using merge_test::MakeMesh;
using merge_test::MakePage;
using merge_test::Material;
using merge_test::SetLabels;

// Stands for a different record by its address; the row that uses it leaves a's pointer as it was
// built.
const MaterialRecord kOtherRecord{};

// One row of the pairwise table. setup edits two triangles of three vertices each, which are alike
// until then; CanMergeWith is called on a with b as its argument, and the two flags are passed on
// in this order.
struct PairCase {
    std::string name;
    std::function<void(ModelMesh& a, ModelMesh& b)> setup;
    bool checkLimits;
    bool checkGroups;
    bool merges;
};

// Each row changes as little as it can, so that its answer points to one step. In the group rows
// the numbers are next-index values, one more than the count given to SetLabels.
TEST(MergeMesh, CanMergeWithRefusesAtEachStep) {
    const std::vector<PairCase> cases = {
        {"identical meshes", [](ModelMesh&, ModelMesh&) {}, true, true, true},
        {"smooth-normals flag", [](ModelMesh&, ModelMesh& b) { b.Geometry().smoothNormals = 1; }, true, true,
         false},
        {"render flag bit 0", [](ModelMesh&, ModelMesh& b) { b.drawState.renderFlags |= 1; }, true, true,
         false},
        {"render flag bit 1 is not compared", [](ModelMesh&, ModelMesh& b) { b.drawState.renderFlags |= 2; },
         true, true, true},
        {"alpha mode", [](ModelMesh&, ModelMesh& b) { b.drawState.alphaMode = &AlphaMode::Blend; }, true,
         true, false},
        {"material record", [](ModelMesh&, ModelMesh& b) { b.drawState.materialRecord = &kOtherRecord; },
         true, true, false},
        {"render flag bit 7", [](ModelMesh&, ModelMesh& b) { b.drawState.renderFlags &= ~uint64_t{1 << 7}; },
         true, true, false},
        {"render flag bit 8", [](ModelMesh&, ModelMesh& b) { b.drawState.renderFlags |= 1 << 8; }, true, true,
         false},
        {"material pointer",
         [](ModelMesh&, ModelMesh& b) { b.material.passFilter = &MeshPassFilter::SkipWithFeature; }, true,
         true, false},
        {"render flag bit 10", [](ModelMesh&, ModelMesh& b) { b.drawState.renderFlags |= kMeshFlagCpuOnly; },
         true, true, false},
        {"reflection amount", [](ModelMesh&, ModelMesh& b) { b.material.reflectionAmount = 0.5f; }, true,
         true, false},
        {"refraction ratio", [](ModelMesh&, ModelMesh& b) { b.material.refractionRatio = 1.0f; }, true, true,
         false},
        {"material value", [](ModelMesh&, ModelMesh& b) { b.material.materialValue = 2.0f; }, true, true,
         false},
        {"fourth refraction value", [](ModelMesh&, ModelMesh& b) { b.material.refractionFourth = 1.0f; },
         true, true, false},
        {"alpha cutoff when opaque",
         [](ModelMesh& a, ModelMesh& b) {
             // The cutoffs differ, yet the pair passes: for a triangle mesh the cutoff counts in
             // cutout mode, as the next two rows show, and not in the mode the fixture leaves set.
             a.drawState.alphaCutoff = 10;
             b.drawState.alphaCutoff = 20;
         },
         true, true, true},
        {"alpha cutoff when cutout",
         [](ModelMesh& a, ModelMesh& b) {
             // Both meshes get the same mode, since otherwise the alpha mode step would refuse the
             // pair and the cutoff would go untested.
             a.drawState.alphaMode = b.drawState.alphaMode = &AlphaMode::Cutout;
             a.drawState.alphaCutoff = 10;
             b.drawState.alphaCutoff = 20;
         },
         true, true, false},
        {"equal cutoffs when cutout",
         [](ModelMesh& a, ModelMesh& b) {
             a.drawState.alphaMode = b.drawState.alphaMode = &AlphaMode::Cutout;
             a.drawState.alphaCutoff = b.drawState.alphaCutoff = 10;
         },
         true, true, true},
        {"face groups 16 + 16",
         [](ModelMesh& a, ModelMesh& b) {
             // 16 + 16 = 32 is the highest sum that passes for face groups.
             SetLabels(a.Geometry().faceGroupMap, a.Geometry().nextFaceGroup, 1, 15);
             SetLabels(b.Geometry().faceGroupMap, b.Geometry().nextFaceGroup, 1, 15);
         },
         true, true, true},
        {"face groups 16 + 17",
         [](ModelMesh& a, ModelMesh& b) {
             SetLabels(a.Geometry().faceGroupMap, a.Geometry().nextFaceGroup, 1, 15);
             // 16 + 17 = 33 is refused although 15 of the labels are the same in both maps: for
             // face groups the plain sum decides.
             SetLabels(b.Geometry().faceGroupMap, b.Geometry().nextFaceGroup, 1, 16);
         },
         true, true, false},
        {"face groups 16 + 17 without the group check",
         [](ModelMesh& a, ModelMesh& b) {
             // The pair from the row above passes once checkGroups is false, so the face group
             // limit belongs to that flag.
             SetLabels(a.Geometry().faceGroupMap, a.Geometry().nextFaceGroup, 1, 15);
             SetLabels(b.Geometry().faceGroupMap, b.Geometry().nextFaceGroup, 1, 16);
         },
         true, false, true},
        {"vertex groups 30 + 30 sharing 4 labels",
         [](ModelMesh& a, ModelMesh& b) {
             // For vertex groups, shared labels are taken off the sum. The maps hold labels
             // 100..128 and 125..153, which share 125 to 128, so 30 + 30 - 4 = 56 and the pair
             // just passes.
             SetLabels(a.Geometry().vertexGroupMap, a.Geometry().nextVertexGroup, 100, 29);
             SetLabels(b.Geometry().vertexGroupMap, b.Geometry().nextVertexGroup, 125, 29);
         },
         true, true, true},
        {"vertex groups 30 + 30 sharing 3 labels",
         [](ModelMesh& a, ModelMesh& b) {
             SetLabels(a.Geometry().vertexGroupMap, a.Geometry().nextVertexGroup, 100, 29);
             // Starting one label later leaves 126 to 128 in common: 30 + 30 - 3 = 57, one too
             // many.
             SetLabels(b.Geometry().vertexGroupMap, b.Geometry().nextVertexGroup, 126, 29);
         },
         true, true, false},
        {"vertex groups past 56 with one map empty",
         [](ModelMesh& a, ModelMesh& b) {
             SetLabels(a.Geometry().vertexGroupMap, a.Geometry().nextVertexGroup, 100, 29);
             b.Geometry().vertexGroupMap.Clear();
             // The next-index field is what counts, not the size of the map: 30 + 31 = 61 is
             // refused although b's map is empty and a's holds only 29 labels.
             b.Geometry().nextVertexGroup = 31;
         },
         true, true, false},
        {"vertex groups past 56 without the limit checks",
         [](ModelMesh& a, ModelMesh& b) {
             // 41 + 41 = 82 with nothing shared passes here. The vertex group limit therefore
             // hangs on checkLimits, and checkGroups, still true, does not enforce it; the face
             // group limit works the other way round.
             SetLabels(a.Geometry().vertexGroupMap, a.Geometry().nextVertexGroup, 100, 40);
             SetLabels(b.Geometry().vertexGroupMap, b.Geometry().nextVertexGroup, 200, 40);
         },
         false, true, true},
        {"materials that fit no page",
         [](ModelMesh& a, ModelMesh& b) {
             // Different material ids and different textures, so neither can stand in for the
             // other, and each is too large for the default page.
             a.materialEntries.PushBack(Material(10, 4096, 100));
             b.materialEntries.PushBack(Material(11, 4096, 101));
         },
         true, true, false},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        Model model;
        ModelMeshPtr a = MakeMesh(model, 3);
        ModelMeshPtr b = MakeMesh(model, 3);
        c.setup(*a, *b);
        // A new page for each row, because a check that reaches the atlas step can leave materials
        // on it.
        auto page = MakePage();
        EXPECT_EQ(a->CanMergeWith(*b, c.checkLimits, c.checkGroups, *page), c.merges);
    }
}

// Each row keeps one of the two counts tiny, so that only the other can decide. Both limits are
// 65,535 for the merged mesh, and a sum equal to the limit passes.
TEST(MergeMesh, IndexAndVertexLimits) {
    struct LimitCase {
        // The rows below are filled in this order: vertices then indices of a, followed by the
        // same for b.
        uint32_t verticesA, indicesA, verticesB, indicesB;
        bool checkLimits;
        bool merges;
    };
    const LimitCase cases[] = {
        {3, 30000, 3, 35535, true, true},
        {3, 30000, 3, 35536, true, false},
        {3, 30000, 3, 35536, false, true},
        // A merge past 65,535 vertices would rebase indices beyond 16 bits.
        {40000, 3, 25535, 3, true, true},
        {40000, 3, 25536, 3, true, false},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.verticesA << "/" << c.indicesA << " + " << c.verticesB << "/" << c.indicesB);
        Model model;
        ModelMeshPtr a = MakeMesh(model, c.verticesA, c.indicesA);
        ModelMeshPtr b = MakeMesh(model, c.verticesB, c.indicesB);
        auto page = MakePage();
        EXPECT_EQ(a->CanMergeWith(*b, c.checkLimits, true, *page), c.merges);
    }
}

// MergeFrom guards the 16-bit range itself, with no CanMergeWith before it. The same destination
// is used for both halves of the test, so the second half also depends on the refused merge having
// left it whole.
TEST(MergeMesh, MergePastSixteenBitVerticesIsRefusedAndChangesNothing) {
    Model model;
    // 40,000 + 30,000 = 70,000 vertices is over the limit, while the six indices are far from
    // theirs.
    ModelMeshPtr a = MakeMesh(model, 40000, 3);
    ModelMeshPtr b = MakeMesh(model, 30000, 0);
    // The last vertex of b: rebased by 40,000 it would wrap to 4,463.
    b->Geometry().indexLists[0].PushBack(29997);
    b->Geometry().indexLists[0].PushBack(29998);
    b->Geometry().indexLists[0].PushBack(29999);
    EXPECT_FALSE(a->MergeFrom(*b, true));
    EXPECT_EQ(a->Geometry().VertexCount(), 40000u);
    EXPECT_EQ(a->Geometry().indexLists[0].Size(), 3u);
    EXPECT_EQ(a->drawBatches.Size(), 1u);

    // At the limit the rebased indices are exact.
    ModelMeshPtr c = MakeMesh(model, 25535, 0);
    // This is c's last vertex. Raised by 40,000 it becomes 65,534, the highest index the merged
    // mesh can have, and it still fits in 16 bits.
    c->Geometry().indexLists[0].PushBack(25534);
    c->Geometry().indexLists[0].PushBack(0);
    c->Geometry().indexLists[0].PushBack(1);
    ASSERT_TRUE(a->MergeFrom(*c, true));
    const Vector<uint16_t>& merged = a->Geometry().indexLists[0];
    ASSERT_EQ(merged.Size(), 6u);
    EXPECT_EQ(merged[3], 65534);
    EXPECT_EQ(merged[4], 40000);
    EXPECT_EQ(merged[5], 40001);
}

// The atlas step has two stages: a quick estimate that may say yes without touching the page, and
// a trial placement when it does not. The first half of the test takes the second stage, the
// second half the first.
TEST(MergeMesh, EstimateAnswersWithoutThePageOrPlacesTheMaterials) {
    // 16 cells of 32 texels, a compressed border of one cell: two materials of
    // one 128-texel texture each give largest 128, 5 textures, border 2 and
    // 512 / 192 = 2 a row; 5 >= 4, so the page decides and takes both.
    AtlasParameters p;
    // The page is 16 * 32 = 512 texels wide. A border of one 32-texel cell on each side turns a
    // 128-texel texture into 128 + 64 = 192, the divisor in the sum above.
    p.cellSize = 32;
    p.cellsPerRow = 16;
    p.marginCompressed = 1;
    p.marginUncompressed = 1;
    auto page = MakePage(p, 0, true);
    ASSERT_EQ(page->flags, 0u);
    Model model;
    ModelMeshPtr a = MakeMesh(model, 3);
    ModelMeshPtr b = MakeMesh(model, 3);
    a->materialEntries.PushBack(Material(10, 128, 100));
    b->materialEntries.PushBack(Material(11, 128, 101));
    // A false here is no refusal; it only means that the estimate cannot vouch for the pair.
    // CanMergeWith still accepts, after placing the materials.
    EXPECT_FALSE(EstimateMaterialsFit(*page, a->materialEntries, b->materialEntries));
    EXPECT_TRUE(a->CanMergeWith(*b, true, true, *page));
    // A successful trial leaves both materials on the page, so whoever passes the same page to a
    // later check passes these along with it.
    EXPECT_EQ(page->materials.count(10), 1u);
    EXPECT_EQ(page->materials.count(11), 1u);

    // Small textures on a large page: the estimate vouches and the page is
    // not touched.
    auto large = MakePage();
    ModelMeshPtr c = MakeMesh(model, 3);
    ModelMeshPtr d = MakeMesh(model, 3);
    c->materialEntries.PushBack(Material(20, 64, 200));
    d->materialEntries.PushBack(Material(21, 64, 201));
    // Taken before the calls, so that the last check shows that CanMergeWith accepted on the
    // estimate alone and placed nothing.
    const size_t before = large->materials.size();
    EXPECT_TRUE(EstimateMaterialsFit(*large, c->materialEntries, d->materialEntries));
    EXPECT_TRUE(c->CanMergeWith(*d, true, true, *large));
    EXPECT_EQ(large->materials.size(), before);
}

// A failed trial does not go back to the state before it: material 5, placed by an earlier
// successful call, is lost as well. After a false, a caller must treat the page as empty.
TEST(MergeMesh, FailedTrialPlacementEmptiesThePage) {
    auto page = MakePage();
    std::vector<MaterialRequest> fits = {Material(5, 64, 50)};
    ASSERT_TRUE(TryPlaceMaterials(*page, fits));
    ASSERT_EQ(page->materials.count(5), 1u);
    std::vector<MaterialRequest> tooLarge = {Material(6, 4096, 60)};
    EXPECT_FALSE(TryPlaceMaterials(*page, tooLarge));
    EXPECT_TRUE(page->materials.empty());
    EXPECT_TRUE(page->textures.empty());
    EXPECT_EQ(page->usedSlots, 0);
    // The emptied page takes the next trial from the first slot.
    EXPECT_TRUE(TryPlaceMaterials(*page, fits));
    // Slot 0 shows that the slot numbering was reset along with the maps.
    EXPECT_EQ(page->materials.at(5).slot, 0);
}

// Destination: 3 vertices, two index lists, vertex label 7 as group 1.
// Source: 4 vertices, three index lists, labels 9 and 7 as groups 1 and 2,
// face label 4 as group 1, and two batches of which the first matches the
// destination's last.
TEST(MergeMesh, MergeRebasesIndicesBatchesAndGroups) {
    // The two meshes differ in render flag bit 8, which CanMergeWith would refuse. MergeFrom joins
    // them all the same, so comparing the pair is left to its caller.
    Model model;
    ModelMeshPtr d = MakeMesh(model, 3, 3);
    MeshGeometry& dg = d->Geometry();
    dg.indexListCount = 2;
    // MakeMesh filled this list with zeros; it is replaced so that both lists hold the real
    // triangle 0 1 2.
    dg.indexLists[0] = Vector<uint16_t>();
    for (uint16_t i : {0, 1, 2}) {
        dg.indexLists[0].PushBack(i);
        dg.indexLists[1].PushBack(i);
    }
    dg.vertexGroupMap.FindOrInsert(uint16_t{7}, uint16_t{1});
    dg.nextVertexGroup = 2;
    dg.positions[0].vertexGroup = 1;
    dg.positions[1].vertexGroup = 1;
    // These lists are kept by hand here and must agree with the group numbers just set on vertices
    // 0 and 1. The second FindOrInsert finds the entry the first one made.
    dg.groupVertices.FindOrInsert(uint16_t{1}).position->value.PushBack(0);
    dg.groupVertices.FindOrInsert(uint16_t{1}).position->value.PushBack(1);
    dg.bounds = BoundingBox{{0, 0, 0, 0}, {1, 1, 1}, 5.0f};
    d->drawBatches[0].materialId = 5;
    d->drawBatches[0].lods[1] = BatchSpan{0, 3};
    d->drawState.renderFlags = 0;
    d->materialBits = 8;
    // Gives the destination a pending request bit, so that the check after the merge can show it
    // was cleared.
    d->drawState.requests[2].requested.Set(4);
    d->materialEntries.PushBack(Material(5, 64, 50));

    ModelMeshPtr s = MakeMesh(model, 4, 0);
    MeshGeometry& sg = s->Geometry();
    sg.indexListCount = 3;
    for (uint16_t i : {0, 1, 2, 1, 2, 3}) sg.indexLists[0].PushBack(i);
    for (uint16_t i : {0, 1, 2}) sg.indexLists[1].PushBack(i);
    for (uint16_t i : {3, 2, 1}) sg.indexLists[2].PushBack(i);
    sg.vertexGroupMap.FindOrInsert(uint16_t{9}, uint16_t{1});
    // Label 7 is index 2 here but index 1 in the destination, so copying the numbers unchanged
    // would put these vertices in the wrong group.
    sg.vertexGroupMap.FindOrInsert(uint16_t{7}, uint16_t{2});
    sg.nextVertexGroup = 3;
    const uint8_t vertexGroups[4] = {1, 2, 0, 2};
    sg.faceGroupMap.FindOrInsert(uint16_t{4}, uint16_t{1});
    sg.nextFaceGroup = 2;
    const uint8_t faceGroups[4] = {1, 0, 1, 0};
    for (int i = 0; i < 4; ++i) {
        sg.positions[i].vertexGroup = vertexGroups[i];
        sg.positions[i].faceGroup = faceGroups[i];
    }
    sg.hasFaceAlpha = 1;
    sg.faceAlpha.PushBack(0x80);
    sg.bounds = BoundingBox{{2, -1, 2, 0}, {3, 3, 3}, 1.0f};
    // The first new batch has the destination batch's model and material and leaves the rest at
    // its defaults, so it can be joined. The second differs in both, and its sort layer and tint
    // are set so that their copying can be checked.
    s->drawBatches.Clear();
    DrawBatch first;
    first.modelId = 1;
    first.materialId = 5;
    first.lods[0] = BatchSpan{0, 3};
    first.lods[1] = BatchSpan{0, 3};
    first.vertices = BatchSpan{0, 3};
    DrawBatch second;
    second.modelId = 2;
    second.materialId = 6;
    second.sortLayer = 3;
    second.tint = 70;
    second.lods[0] = BatchSpan{3, 6};
    // An empty span that does not start at 0: it has to be moved like any other and stay empty.
    second.lods[1] = BatchSpan{3, 3};
    second.lods[2] = BatchSpan{0, 3};
    second.vertices = BatchSpan{1, 4};
    s->drawBatches.PushBack(first);
    s->drawBatches.PushBack(second);
    s->drawState.renderFlags = 1 << 8;
    s->materialEntries.PushBack(Material(6, 64, 60));

    ASSERT_TRUE(d->MergeFrom(*s, true));

    // The destination's two lists stay two; the source's third list is dropped rather than added.
    EXPECT_EQ(dg.indexListCount, 2u);
    // Source indices go up by 3, the destination's vertex count: 0 1 2 1 2 3 becomes 3 4 5 4 5 6.
    EXPECT_EQ(std::vector<uint16_t>(dg.indexLists[0].begin(), dg.indexLists[0].end()),
              (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 4, 5, 6}));
    EXPECT_EQ(std::vector<uint16_t>(dg.indexLists[1].begin(), dg.indexLists[1].end()),
              (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(dg.VertexCount(), 7u);
    EXPECT_EQ(dg.positions.Size(), 7u);
    EXPECT_EQ(dg.positions[3].x, 0.0f);

    ASSERT_EQ(d->drawBatches.Size(), 2u);
    const DrawBatch& joined = d->drawBatches[0];
    // The source's 0..3 moves to 3..6, right behind the destination's 0..3, and the two become
    // 0..6 in both lists. The vertex range grows to 6 in the same way.
    EXPECT_EQ(joined.lods[0].first, 0u);
    EXPECT_EQ(joined.lods[0].end, 6u);
    EXPECT_EQ(joined.lods[1].end, 6u);
    EXPECT_EQ(joined.vertices.end, 6u);
    const DrawBatch& added = d->drawBatches[1];
    EXPECT_EQ(added.modelId, 2);
    EXPECT_EQ(added.materialId, 6);
    EXPECT_EQ(added.secondMaterialId, 0);
    EXPECT_EQ(added.sortLayer, 3);
    EXPECT_EQ(added.tint, 70);
    // Spans move by the length the destination's list had before the merge, here 3, so 3..6
    // becomes 6..9.
    EXPECT_EQ(added.lods[0].first, 6u);
    EXPECT_EQ(added.lods[0].end, 9u);
    EXPECT_EQ(added.lods[1].first, 6u);
    EXPECT_EQ(added.lods[1].end, 6u);
    // Index list 2 is no longer counted, so its span is not taken.
    EXPECT_EQ(added.lods[2].first, 0u);
    EXPECT_EQ(added.lods[2].end, 0u);
    // Vertices 1..4 become 4..7. This overlaps the joined batch, which ends at 6, because the two
    // source triangles share vertices.
    EXPECT_EQ(added.vertices.first, 4u);
    EXPECT_EQ(added.vertices.end, 7u);

    // Label 7 keeps group 1; label 9 is new and takes group 2.
    EXPECT_EQ(dg.vertexGroupMap.Size(), 2u);
    EXPECT_EQ(dg.vertexGroupMap.Find(7)->value, 1);
    EXPECT_EQ(dg.vertexGroupMap.Find(9)->value, 2);
    EXPECT_EQ(dg.nextVertexGroup, 3);
    // The source's 1, 2, 0, 2 mean labels 9, 7, none and 7, which are 2, 1, 0, 1 in the
    // destination's numbering. Face label 4 is new there and takes 1, so the face numbers look
    // unchanged.
    const uint8_t expectedGroups[7] = {1, 1, 0, 2, 1, 0, 1};
    const uint8_t expectedFaces[7] = {0, 0, 0, 1, 0, 1, 0};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(dg.positions[i].vertexGroup, expectedGroups[i]) << "vertex " << i;
        EXPECT_EQ(dg.positions[i].faceGroup, expectedFaces[i]) << "vertex " << i;
    }
    EXPECT_EQ(dg.faceGroupMap.Find(4)->value, 1);
    EXPECT_EQ(dg.nextFaceGroup, 2);
    // Existing entries are kept and the source's vertices are added under their merged numbers: 1
    // and 3 with label 7 become 4 and 6, and vertex 0 with label 9 becomes 3.
    const Vector<uint16_t>& groupOne = dg.groupVertices.Find(1)->value;
    EXPECT_EQ(std::vector<uint16_t>(groupOne.begin(), groupOne.end()), (std::vector<uint16_t>{0, 1, 4, 6}));
    const Vector<uint16_t>& groupTwo = dg.groupVertices.Find(2)->value;
    EXPECT_EQ(std::vector<uint16_t>(groupTwo.begin(), groupTwo.end()), (std::vector<uint16_t>{3}));

    EXPECT_EQ(dg.hasFaceAlpha, 1);
    // The box becomes the union of both, taking its lower y and upper x from the source. The
    // radius is neither mesh's value, 5 or 1, but -1.
    EXPECT_EQ(dg.bounds.min[1], -1.0f);
    EXPECT_EQ(dg.bounds.max[0], 3.0f);
    EXPECT_EQ(dg.bounds.radius, -1.0f);
    // Unlike a billboard, a triangle mesh takes over the source's bit 8, and its material bits
    // gain the 2 on top of its own 8.
    EXPECT_EQ(d->drawState.renderFlags, uint64_t{1} << 8);
    EXPECT_EQ(d->materialBits, 8 | 2);
    EXPECT_EQ(d->drawState.requests[2].requested.words[0], 0u);
    ASSERT_EQ(d->materialEntries.Size(), 2u);
    EXPECT_EQ(d->materialEntries[1].materialId, 6);
    // The source is left as it was.
    EXPECT_EQ(sg.VertexCount(), 4u);
    // Still 1, while its copy at merged vertex 3 has become 2: the renumbering is done on the
    // copy.
    EXPECT_EQ(sg.positions[0].vertexGroup, 1);
}

TEST(MergeMesh, MergeWithoutGroupsEmptiesTheGroupMaps) {
    Model model;
    ModelMeshPtr d = MakeMesh(model, 3);
    ModelMeshPtr s = MakeMesh(model, 3);
    SetLabels(d->Geometry().vertexGroupMap, d->Geometry().nextVertexGroup, 1, 3);
    SetLabels(d->Geometry().faceGroupMap, d->Geometry().nextFaceGroup, 1, 2);
    d->Geometry().groupVertices.FindOrInsert(uint16_t{1}).position->value.PushBack(0);
    SetLabels(s->Geometry().vertexGroupMap, s->Geometry().nextVertexGroup, 5, 2);
    // Set to a number the source's map really contains, so an unchanged 2 in the merged mesh shows
    // that no translation took place.
    s->Geometry().positions[0].vertexGroup = 2;
    // With false, the destination's labels are dropped along with the source's, and both
    // next-index fields go back to 1.
    ASSERT_TRUE(d->MergeFrom(*s, false));
    const MeshGeometry& g = d->Geometry();
    EXPECT_TRUE(g.vertexGroupMap.Empty());
    EXPECT_TRUE(g.faceGroupMap.Empty());
    EXPECT_TRUE(g.groupVertices.Empty());
    EXPECT_EQ(g.nextVertexGroup, 1);
    EXPECT_EQ(g.nextFaceGroup, 1);
    // The appended vertex keeps the source's number, which nothing reads.
    EXPECT_EQ(g.positions[3].vertexGroup, 2);
}

}  // namespace
}  // namespace kel
