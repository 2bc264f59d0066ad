// The billboard merge: the pairwise test's steps, and a merge's rebased
// indices, coalesced batches and renumbered labels (label C doubled in its
// vertex byte), checked by hand.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "merge_fixtures.h"

namespace kel {
namespace {

using merge_test::MakeBillboard;
using merge_test::MakePage;
using merge_test::Material;
using merge_test::SetLabels;

// Used for its address: one row points b's material record here while a keeps the pointer the
// fixture left it with. The record itself holds default values.
const MaterialRecord kOtherRecord{};

// One row of the pairwise table. setup edits two freshly built one-quad billboards, a being the
// one that is asked and b its argument; the two flags are passed to CanMergeWith in this order,
// and merges is the expected answer.
struct PairCase {
    std::string name;
    std::function<void(BillboardMesh& a, BillboardMesh& b)> setup;
    bool checkLimits;
    bool checkGroups;
    bool merges;
};

// Both billboards start out alike, so a refusal comes from what the row's setup changes. The label
// rows count in next-index values: SetLabels with a count of n leaves that field at n + 1, which
// is why 27 labels appear as 28 in a row's name.
TEST(MergeBillboard, CanMergeWithRefusesAtEachStep) {
    const std::vector<PairCase> cases = {
        {"identical billboards", [](BillboardMesh&, BillboardMesh&) {}, true, true, true},
        {"alpha mode", [](BillboardMesh&, BillboardMesh& b) { b.drawState.alphaMode = &AlphaMode::Cutout; },
         true, true, false},
        {"material record",
         [](BillboardMesh&, BillboardMesh& b) { b.drawState.materialRecord = &kOtherRecord; }, true, true,
         false},
        // Unlike a triangle mesh's, compared in every alpha mode.
        {"alpha cutoff when opaque", [](BillboardMesh&, BillboardMesh& b) { b.drawState.alphaCutoff = 3; },
         true, true, false},
        {"material pointer",
         [](BillboardMesh&, BillboardMesh& b) {
             b.material.passFilter = &MeshPassFilter::SkipWithoutFeature;
         },
         true, true, false},
        {"material value", [](BillboardMesh&, BillboardMesh& b) { b.material.materialValue = 1.0f; }, true,
         true, false},
        {"render flag bit 0", [](BillboardMesh&, BillboardMesh& b) { b.drawState.renderFlags |= 1; }, true,
         true, false},
        {"render flag bit 8 is not compared",
         [](BillboardMesh&, BillboardMesh& b) { b.drawState.renderFlags |= 256; }, true, true, true},
        {"label B 28 + 28",
         [](BillboardMesh& a, BillboardMesh& b) {
             // 28 + 28 = 56 still passes for label B; the next row goes one higher.
             SetLabels(a.Geometry().labelBMap, a.Geometry().nextLabelB, 1, 27);
             SetLabels(b.Geometry().labelBMap, b.Geometry().nextLabelB, 1, 27);
         },
         true, true, true},
        {"label B 28 + 29",
         [](BillboardMesh& a, BillboardMesh& b) {
             SetLabels(a.Geometry().labelBMap, a.Geometry().nextLabelB, 1, 27);
             // The sum of 57 is refused although both maps number their labels from 1 up and
             // together hold just 28 different ones. Shared labels earn no discount here, unlike
             // the vertex groups of a triangle mesh.
             SetLabels(b.Geometry().labelBMap, b.Geometry().nextLabelB, 1, 28);
         },
         true, true, false},
        {"label A 16 + 17",
         [](BillboardMesh& a, BillboardMesh& b) {
             SetLabels(a.Geometry().labelAMap, a.Geometry().nextLabelA, 1, 15);
             // 16 + 17 = 33 is refused, again with 15 labels in common.
             SetLabels(b.Geometry().labelAMap, b.Geometry().nextLabelA, 1, 16);
         },
         true, true, false},
        {"label C 5 + 5",
         [](BillboardMesh& a, BillboardMesh& b) {
             SetLabels(a.Geometry().labelCMap, a.Geometry().nextLabelC, 1, 4);
             // Label C has a much lower limit: 5 + 5 = 10 passes, and the 11 of the next row does
             // not.
             SetLabels(b.Geometry().labelCMap, b.Geometry().nextLabelC, 1, 4);
         },
         true, true, true},
        {"label C 5 + 6",
         [](BillboardMesh& a, BillboardMesh& b) {
             SetLabels(a.Geometry().labelCMap, a.Geometry().nextLabelC, 1, 4);
             SetLabels(b.Geometry().labelCMap, b.Geometry().nextLabelC, 1, 5);
         },
         true, true, false},
        {"label C 5 + 6 without the group check",
         [](BillboardMesh& a, BillboardMesh& b) {
             // The same pair as in the row above, now accepted: the label C limit hangs on
             // checkGroups, and checkLimits, still true, does not bring it back.
             SetLabels(a.Geometry().labelCMap, a.Geometry().nextLabelC, 1, 4);
             SetLabels(b.Geometry().labelCMap, b.Geometry().nextLabelC, 1, 5);
         },
         true, false, true},
        {"materials that fit no page",
         [](BillboardMesh& a, BillboardMesh& b) {
             // All else matches, so it is the atlas that refuses: the default page cannot take two
             // separate textures of size 4096.
             a.materialEntries.PushBack(Material(1, 4096, 10));
             b.materialEntries.PushBack(Material(2, 4096, 11));
         },
         true, true, false},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(c.name);
        Model model;
        BillboardMeshPtr a = MakeBillboard(model, 1);
        BillboardMeshPtr b = MakeBillboard(model, 1);
        c.setup(*a, *b);
        // CanMergeWith may place materials on the page it is given, so each row gets a new one and
        // no row depends on what an earlier one left behind.
        auto page = MakePage();
        EXPECT_EQ(a->CanMergeWith(*b, c.checkLimits, c.checkGroups, *page), c.merges);
    }
}

TEST(MergeBillboard, IndexAndVertexLimits) {
    auto page = MakePage();
    Model model;
    // 10,922 quads hold 65,532 indices and 43,688 vertices.
    BillboardMeshPtr big = MakeBillboard(model, 10922);
    BillboardMeshPtr one = MakeBillboard(model, 1);
    // One more quad makes 65,538 indices, past 65,535, while the 43,692 vertices still fit. The
    // index count alone refuses, and the next line shows that checkLimits turns that off.
    EXPECT_FALSE(big->CanMergeWith(*one, true, true, *page));
    EXPECT_TRUE(big->CanMergeWith(*one, false, true, *page));

    // Few indices but many vertices: 16-bit rebasing would wrap.
    BillboardMeshPtr a = MakeBillboard(model, 1);
    BillboardMeshPtr b = MakeBillboard(model, 1);
    // With the four vertices of its quad, a reaches 40,004 and b 26,004, together 66,008, while
    // the indices add up to just 12.
    for (int i = 0; i < 40000; ++i) a->Geometry().vertices.PushBack(BillboardVertex{});
    for (int i = 0; i < 26000; ++i) b->Geometry().vertices.PushBack(BillboardVertex{});
    EXPECT_FALSE(a->CanMergeWith(*b, true, true, *page));
    // MergeFrom refuses such a pair by itself, without relying on an earlier CanMergeWith. The two
    // counts below show that it does so before appending vertices or indices.
    EXPECT_FALSE(a->MergeFrom(*b, true));
    EXPECT_EQ(a->Geometry().VertexCount(), 40004u);
    EXPECT_EQ(a->Geometry().indices.Size(), 6u);
}

// The destination is one quad, the source two, so source vertices move up by 4 and source indices
// by 6 positions. Labels 20 and 300 exist on both sides under different indexes, which forces a
// translation through the label rather than a plain offset.
TEST(MergeBillboard, MergeRebasesAndRenumbersLabels) {
    Model model;
    BillboardMeshPtr d = MakeBillboard(model, 1);
    BillboardGeometry& dg = d->Geometry();
    // The map goes from label to dense index. Indexes start at 1 because a vertex uses 0 for no
    // label, and the next-index field must stay one above the highest index in use.
    dg.labelBMap.FindOrInsert(uint16_t{20}, uint16_t{1});
    dg.nextLabelB = 2;
    dg.labelCMap.FindOrInsert(uint16_t{300}, uint16_t{1});
    dg.nextLabelC = 2;
    d->drawBatches[0].materialId = 3;
    d->drawBatches[0].secondMaterialId = 4;

    BillboardMeshPtr s = MakeBillboard(model, 2);
    BillboardGeometry& sg = s->Geometry();
    sg.labelBMap.FindOrInsert(uint16_t{21}, uint16_t{1});
    sg.labelBMap.FindOrInsert(uint16_t{20}, uint16_t{2});
    sg.nextLabelB = 3;
    sg.labelAMap.FindOrInsert(uint16_t{5}, uint16_t{1});
    sg.nextLabelA = 2;
    sg.labelCMap.FindOrInsert(uint16_t{301}, uint16_t{1});
    sg.labelCMap.FindOrInsert(uint16_t{300}, uint16_t{2});
    sg.nextLabelC = 3;
    const uint8_t labelB[8] = {1, 1, 2, 2, 0, 0, 7, 0};  // 7: no such index in the source
    const uint8_t labelA[8] = {1, 0, 1, 0, 1, 0, 1, 0};
    const uint8_t labelC[8] = {2, 4, 0, 2, 4, 0, 2, 4};  // doubled
    for (int i = 0; i < 8; ++i) {
        sg.vertices[i].labelB = labelB[i];
        sg.vertices[i].labelA = labelA[i];
        sg.vertices[i].labelCTwice = labelC[i];
    }
    // The fixture's single batch is replaced by one batch per quad. The first agrees with the
    // destination's batch in model and both materials; the second differs in its second material
    // alone, which must be enough to keep it apart.
    s->drawBatches.Clear();
    DrawBatch sameMaterials;
    sameMaterials.modelId = 1;
    sameMaterials.materialId = 3;
    sameMaterials.secondMaterialId = 4;
    sameMaterials.lods[0] = BatchSpan{0, 6};
    sameMaterials.vertices = BatchSpan{0, 4};
    DrawBatch otherSecond = sameMaterials;
    otherSecond.secondMaterialId = 9;
    otherSecond.lods[0] = BatchSpan{6, 12};
    otherSecond.vertices = BatchSpan{4, 8};
    s->drawBatches.PushBack(sameMaterials);
    s->drawBatches.PushBack(otherSecond);
    d->drawState.renderFlags = 0;
    // Bit 8 is set on the source only, so that the last checks can tell whether it leaked into the
    // destination.
    s->drawState.renderFlags = 1 << 8;
    d->materialBits = 4;

    ASSERT_TRUE(d->MergeFrom(*s, true));

    // The quad pattern 0 1 2 2 1 3 repeats with bases 0, 4 and 8: the source's own bases 0 and 4,
    // each raised by the destination's 4 vertices.
    EXPECT_EQ(std::vector<uint16_t>(dg.indices.begin(), dg.indices.end()),
              (std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7, 8, 9, 10, 10, 9, 11}));
    EXPECT_EQ(dg.VertexCount(), 12u);
    EXPECT_EQ(dg.quadColours.Size(), 3u);
    ASSERT_EQ(d->drawBatches.Size(), 2u);
    // The source span 0..6 becomes 6..12 and starts where the destination's batch ends, so that
    // batch is extended to 12 and no new one is added. Its vertices grow the same way, from 4 to
    // 8.
    EXPECT_EQ(d->drawBatches[0].lods[0].end, 12u);
    EXPECT_EQ(d->drawBatches[0].vertices.end, 8u);
    EXPECT_EQ(d->drawBatches[1].secondMaterialId, 9);
    EXPECT_EQ(d->drawBatches[1].lods[0].first, 12u);
    EXPECT_EQ(d->drawBatches[1].lods[0].end, 18u);
    EXPECT_EQ(d->drawBatches[1].vertices.first, 8u);
    EXPECT_EQ(d->drawBatches[1].vertices.end, 12u);

    // Label B: 20 keeps 1, 21 takes 2. Label A: 5 takes 1. Label C: 300
    // keeps 1, 301 takes 2, stored doubled.
    EXPECT_EQ(dg.labelBMap.Find(21)->value, 2);
    EXPECT_EQ(dg.nextLabelB, 3);
    EXPECT_EQ(dg.labelAMap.Find(5)->value, 1);
    EXPECT_EQ(dg.nextLabelA, 2);
    EXPECT_EQ(dg.labelCMap.Find(301)->value, 2);
    EXPECT_EQ(dg.nextLabelC, 3);
    // Source index 1 is label 21 and becomes 2; source index 2 is label 20 and becomes 1. The 0
    // stays 0, and the 7, which no source label has, also becomes 0.
    const uint8_t wantB[8] = {2, 2, 1, 1, 0, 0, 0, 0};
    const uint8_t wantA[8] = {1, 0, 1, 0, 1, 0, 1, 0};
    // The byte is halved, translated and doubled again: 2 is index 1, label 301, new index 2,
    // stored as 4; 4 is index 2, label 300, new index 1, stored as 2.
    const uint8_t wantC[8] = {4, 2, 0, 4, 2, 0, 4, 2};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(dg.vertices[4 + i].labelB, wantB[i]) << "vertex " << i;
        EXPECT_EQ(dg.vertices[4 + i].labelA, wantA[i]) << "vertex " << i;
        EXPECT_EQ(dg.vertices[4 + i].labelCTwice, wantC[i]) << "vertex " << i;
    }
    // The vertex lists follow label B under its new indexes and hold merged vertex numbers: source
    // vertices 2 and 3 carry label 20 and appear as 6 and 7.
    const Vector<uint16_t>& one = dg.groupVertices.Find(1)->value;
    EXPECT_EQ(std::vector<uint16_t>(one.begin(), one.end()), (std::vector<uint16_t>{6, 7}));
    const Vector<uint16_t>& two = dg.groupVertices.Find(2)->value;
    EXPECT_EQ(std::vector<uint16_t>(two.begin(), two.end()), (std::vector<uint16_t>{4, 5}));
    // A billboard's flags and material bits are its own.
    EXPECT_EQ(d->drawState.renderFlags, 0u);
    EXPECT_EQ(d->materialBits, 4);
}

TEST(MergeBillboard, MergeWithoutGroupsEmptiesAllThreeMaps) {
    Model model;
    BillboardMeshPtr d = MakeBillboard(model, 1);
    BillboardMeshPtr s = MakeBillboard(model, 1);
    BillboardGeometry& g = d->Geometry();
    SetLabels(g.labelAMap, g.nextLabelA, 1, 2);
    SetLabels(g.labelBMap, g.nextLabelB, 1, 2);
    SetLabels(g.labelCMap, g.nextLabelC, 1, 2);
    // Gives the vertex lists an entry, since an empty map could not show that the merge clears it.
    g.groupVertices.FindOrInsert(uint16_t{1}).position->value.PushBack(0);
    // With false, the destination loses its own labels too, although the source brings none, and
    // all three next-index fields return to 1.
    ASSERT_TRUE(d->MergeFrom(*s, false));
    EXPECT_TRUE(g.labelAMap.Empty());
    EXPECT_TRUE(g.labelBMap.Empty());
    EXPECT_TRUE(g.labelCMap.Empty());
    EXPECT_TRUE(g.groupVertices.Empty());
    EXPECT_EQ(g.nextLabelA, 1);
    EXPECT_EQ(g.nextLabelB, 1);
    EXPECT_EQ(g.nextLabelC, 1);
}

}  // namespace
}  // namespace kel
