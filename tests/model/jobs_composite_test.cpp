// The composite model job on a worker thread, from hand-typed part files:
// what each part edit does to the decoded positions and colours, worked out
// by hand, the mirror, tint and kit sets, the parts moved into the result,
// and the paths that publish nothing or fail.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "build_test_support.h"
#include "core/diag/logger.h"
#include "core/memory/shared_block.h"
#include "defs/types/models/model_build_params.h"
#include "model/jobs/composite_model_job.h"
#include "model/jobs/model_resource.h"
#include "model_file_fixtures.h"

namespace kel {
namespace {

using model_fixtures::kFullMesh;
using model_fixtures::kPlainMesh;

// Runs the composite model job on real threads and checks the geometry it leaves in the build
// record's model. Params wraps each part file in a buffer rewound to its start and adds a fresh
// model; a test then sets the edits it wants, and RunOnWorker runs the job to its end before
// anything is read. Results are looked at in two places: the record's model for the meshes, and
// the job's published result, which stays empty when there is nothing to publish or the build
// fails.
SharedRef<ByteBuffer> File(const std::vector<uint8_t>& bytes) {
    SharedRef<ByteBuffer> b = MakeShared<ByteBuffer>(bytes.size());
    b->WriteBytes(bytes.data(), bytes.size());
    b->SetPosition(0);
    return b;
}

// A build record over `parts` into a fresh model, to level 1 (no materials).
SharedRef<ModelBuildParams> Params(std::initializer_list<std::vector<uint8_t>> parts) {
    // Each call makes new buffers from the bytes, so two records share a part file just where a
    // test pushes the same handle into both.
    SharedRef<ModelBuildParams> p = MakeShared<ModelBuildParams>();
    for (const auto& bytes : parts) p->partFiles.push_back(File(bytes));
    p->model = ModelPool::Acquire();
    p->targetLevel = 1;
    return p;
}

struct Ran {
    // Starts as not yet, so a run that never stored its status cannot be taken for a success.
    LoadStatus status = LoadStatus::kNotYet;
    SharedRef<void> result;
};

// Runs a job on a thread of its own, as an asset worker would.
Ran RunOnWorker(const SharedRef<ModelBuildParams>& params) {
    SharedRef<AssetJob> job = MakePooledShared<CompositeModelJobPool>();
    // A null record leaves the job without any input, which is how the test for a missing record
    // reaches that path.
    if (params) job->SetInput(SharedRef<void>(params));
    Ran ran;
    std::thread worker([&] { ran.status = job->Run(nullptr); });
    // The join makes the worker's writes visible here; status and result must not be read before
    // it.
    worker.join();
    ran.result = job->Result();
    return ran;
}

const MeshGeometry& GeometryOf(const Model& model, size_t mesh = 0) {
    return model.meshes[mesh]->Geometry();
}

// The tolerance absorbs float rounding, such as the cosine of a float quarter turn not being
// exactly zero.
void ExpectPosition(const GeometryVertex& v, float x, float y, float z, const char* what) {
    EXPECT_NEAR(v.x, x, 1e-4f) << what;
    EXPECT_NEAR(v.y, y, 1e-4f) << what;
    EXPECT_NEAR(v.z, z, 1e-4f) << what;
}

TEST(CompositeModelJob, BuildsAnItemFromOnePartWithEveryEditCheckedByHand) {
    SharedRef<ModelBuildParams> p = Params({kFullMesh});
    // A quarter turn about Y, then (1, 0, 0), then twice the size.
    p->partRotations = {Float3{std::numbers::pi_v<float> / 2, 0, 0}};
    // The offset is added after the turn and before the scale. (0, 0, 10) turns to (10, 0, 0),
    // moves to x = 11 and doubles to 22; scaling before the move would give 21.
    p->partOffsets = {Float3{1, 0, 0}};
    p->scale = Float3{2, 2, 2};
    AssignU16(p->recolourFind, std::vector<uint16_t>{0x1234});
    AssignU16(p->recolourReplace, std::vector<uint16_t>{0x0042});
    AssignU16(p->retextureFind, std::vector<uint16_t>{0xFFFF});
    AssignU16(p->retextureReplace, std::vector<uint16_t>{7});
    // 64 out of 128 halves the low seven bits: 66 becomes 33 (0x21) and 120 becomes 60 (0x3C),
    // while hue and saturation above them stay. The recolour has to run first, because a halved
    // 0x1234 would be 0x121A and no longer match the find value.
    p->lightness = 64;
    p->modelId = 77;
    const Ran ran = RunOnWorker(p);
    EXPECT_EQ(ran.status, LoadStatus::kReady);
    ASSERT_TRUE(ran.result);
    EXPECT_EQ(AssetRefCast<ModelResultHolder>(ran.result)->model.Get(), p->model.Get());
    const Model& m = *p->model;
    ASSERT_EQ(m.meshes.Size(), 1u);
    const MeshGeometry& g = GeometryOf(m);
    ASSERT_EQ(g.positions.Size(), 4u);
    // (x, y, z) turned a quarter about Y is (z, y, -x); then +1 on x; then x2.
    ExpectPosition(g.positions[0], 2, 0, -20, "(10, 0, 0)");
    ExpectPosition(g.positions[1], 2, 20, 0, "(0, 10, 0)");
    ExpectPosition(g.positions[2], 22, 0, 0, "(0, 0, 10)");
    ExpectPosition(g.positions[3], -18, -20, 20, "(-10, -10, -10)");
    // 0x1234 became 0x0042 (lightness 66), then every lightness halved:
    // 0x0042 -> 0x0021, 0x5678 (lightness 120) -> 0x563C.
    EXPECT_EQ(std::vector<uint16_t>(g.faceColours.begin(), g.faceColours.end()),
              (std::vector<uint16_t>{0x0021, 0x563C}));
    // Without this check an empty batch list would let the loop below pass without testing
    // anything.
    ASSERT_FALSE(m.meshes[0]->drawBatches.Empty());
    for (const DrawBatch& b : m.meshes[0]->drawBatches) {
        EXPECT_EQ(b.materialId, 7) << "no material (0xFFFF) became 7";
        EXPECT_EQ(b.modelId, 77);
        EXPECT_EQ(b.tint, 64) << "the lightness factor is every batch's tint";
    }
    EXPECT_EQ(m.modelId, 77);
    EXPECT_EQ(m.State(), kModelDecoded) << "level 1: no materials";
    EXPECT_EQ(g.vertexDataChanged, 0);
    // A mesh moved out of its part must point at the model that now holds it.
    EXPECT_EQ(m.meshes[0]->owner, &m);
}

TEST(CompositeModelJob, SkipsEditsWhoseValuesChangeNothingNaNIncluded) {
    struct Case {
        const char* what;
        Float3 offset;
        float x0;  // x of the first vertex, (10, 0, 0) decoded
    };
    const float nan = std::nanf("");
    // Three offsets on the same vertex at x = 10. A NaN does not by itself count as a change, so
    // (0, NaN, 0) is skipped like a zero offset; once x is 1 the whole offset is applied and x
    // becomes 11. Only x is compared, as a NaN added to y leaves nothing to compare there.
    const Case cases[] = {
        {"zero offset", {0, 0, 0}, 10},
        {"a NaN among zeros counts as zero", {0, nan, 0}, 10},
        {"a NaN beside a value is applied", {1, nan, 0}, 11},
    };
    for (const Case& c : cases) {
        SharedRef<ModelBuildParams> p = Params({kFullMesh});
        p->partOffsets = {c.offset};
        p->partScales = {1.0f};
        const Ran ran = RunOnWorker(p);
        ASSERT_EQ(ran.status, LoadStatus::kReady) << c.what;
        EXPECT_NEAR(GeometryOf(*p->model).positions[0].x, c.x0, 1e-4f) << c.what;
    }
}

TEST(CompositeModelJob, MirrorsAlongZ) {
    SharedRef<ModelBuildParams> p = Params({kPlainMesh});
    p->mirror = 1;
    ASSERT_EQ(RunOnWorker(p).status, LoadStatus::kReady);
    const MeshGeometry& g = GeometryOf(*p->model);
    // Negating one axis turns every triangle inside out, so the last two indices are swapped to
    // keep its front side in front.
    EXPECT_EQ(std::vector<uint16_t>(g.indexLists[0].begin(), g.indexLists[0].end()),
              (std::vector<uint16_t>{0, 2, 1}));
    ExpectPosition(g.positions[0], 1, 2, -3, "(1, 2, 3)");
    ExpectPosition(g.positions[2], 0, 0, -100, "(0, 0, 100)");
    EXPECT_EQ(g.attributes[2].normal[2], 127) << "normal z -127 negated";
    EXPECT_EQ(g.attributes[0].tangent[2], -3);
    EXPECT_EQ(g.attributes[0].tangent[3], 127) << "handedness 4 becomes 127";
}

TEST(CompositeModelJob, TintBlendsEachComponentTowardsItsTarget) {
    // The file's colours: 0x1234 (hue 4, saturation 4, lightness 52) and
    // 0x5678 (hue 21, saturation 4, lightness 120).
    struct Case {
        const char* what;
        // A target of -1 leaves its component alone, hence the signed type. The others move by
        // amount x (target - old) >> 7, so an amount of 128 reaches the target: 4 + (128 x 6 >> 7)
        // = 10.
        int8_t hue, saturation, lightness;
        uint8_t amount;
        uint16_t first, second;
    };
    const Case cases[] = {
        {"full weight reaches the targets", 10, 2, 100, 128, 10 << 10 | 2 << 7 | 100,
         10 << 10 | 2 << 7 | 100},
        // 4 + (64 x 59 >> 7) = 33; 21 + (64 x 42 >> 7) = 42.
        {"half weight towards hue 63 only", 63, -1, -1, 64, 33 << 10 | 4 << 7 | 52, 42 << 10 | 4 << 7 | 120},
        // 52 + (32 x -52 >> 7) = 39; 120 + (32 x -120 >> 7) = 90.
        {"a quarter towards black", -1, -1, 0, 32, 4 << 10 | 4 << 7 | 39, 21 << 10 | 4 << 7 | 90},
    };
    for (const Case& c : cases) {
        SharedRef<ModelBuildParams> p = Params({kFullMesh});
        p->tintHue = c.hue;
        p->tintSaturation = c.saturation;
        p->tintLightness = c.lightness;
        p->tintAmount = c.amount;
        ASSERT_EQ(RunOnWorker(p).status, LoadStatus::kReady) << c.what;
        const MeshGeometry& g = GeometryOf(*p->model);
        EXPECT_EQ(g.faceColours[0], c.first) << c.what;
        EXPECT_EQ(g.faceColours[1], c.second) << c.what;
    }
}

TEST(CompositeModelJob, KitSetsReplaceByTheChosenPaletteEntry) {
    SharedRef<ModelBuildParams> p = Params({kFullMesh});
    // One entry per slot, choosing which palette colour replaces that slot's find values. Slot 0
    // picks entry 1, so 0x1234 becomes 0x2222; slot 1 picks entry 5 of a palette of two, so 0x5678
    // stays.
    ByteArray indices;
    indices.Resize(10);
    indices[0] = 1;
    indices[1] = 5;  // past its palette: no change
    U16ArrayList find;
    find.items.resize(10);
    find[0].Resize(1);
    find[0][0] = 0x1234;
    find[1].Resize(1);
    find[1][0] = 0x5678;
    // Indexed by slot, then by find value within the slot, then by the chosen entry.
    U16ArrayListList palettes;
    palettes.items.resize(10);
    palettes[0].items.resize(1);
    palettes[0][0].Resize(2);
    palettes[0][0][0] = 0x1111;
    palettes[0][0][1] = 0x2222;
    palettes[1].items.resize(1);
    palettes[1][0].Resize(2);
    // This call carries the colour lists and AssignLists below the material ones; the names differ
    // by a digit, so take care not to swap them.
    p->AssignLists2(indices, find, palettes);
    U16ArrayList materials;
    materials.items.resize(10);
    materials[2].Resize(1);
    materials[2][0] = 0xFFFF;
    U16ArrayListList materialPalettes;
    materialPalettes.items.resize(10);
    materialPalettes[2].items.resize(1);
    materialPalettes[2][0].Resize(1);
    materialPalettes[2][0][0] = 12;
    ByteArray textureIndices;
    textureIndices.Resize(10);
    p->AssignLists(textureIndices, materials, materialPalettes);
    ASSERT_EQ(RunOnWorker(p).status, LoadStatus::kReady);
    const Model& m = *p->model;
    EXPECT_EQ(GeometryOf(m).faceColours[0], 0x2222);
    EXPECT_EQ(GeometryOf(m).faceColours[1], 0x5678);
    EXPECT_EQ(m.meshes[0]->drawBatches[0].materialId, 12) << "no material became 12";
}

TEST(CompositeModelJob, AShortKitSetHasItsMissingSlotsSkipped) {
    SharedRef<ModelBuildParams> p = Params({kFullMesh});
    ByteArray indices;
    indices.Resize(10);
    U16ArrayList find;
    find.items.resize(2);  // two slots, not ten
    // Slot 1 has two find values but a palette for the first alone. 0x5678 therefore becomes entry
    // 0 of that palette, 0x0007, and 0x1234 has no replacement and stays. Slot 0 has nothing to
    // find.
    find[1].Resize(2);
    find[1][0] = 0x5678;
    find[1][1] = 0x1234;
    U16ArrayListList palettes;
    palettes.items.resize(2);
    palettes[1].items.resize(1);  // a palette for the first find value only
    palettes[1][0].Resize(1);
    palettes[1][0][0] = 0x0007;
    p->AssignLists2(indices, find, palettes);
    ASSERT_EQ(RunOnWorker(p).status, LoadStatus::kReady);
    EXPECT_EQ(GeometryOf(*p->model).faceColours[0], 0x1234);
    EXPECT_EQ(GeometryOf(*p->model).faceColours[1], 0x0007);
}

TEST(CompositeModelJob, AnOverridesColoursWinOverAPaletteTheDefinitionsDoNot) {
    // The two runs differ in the flag alone. With a palette present, the plain find and replace
    // pair takes effect when the override is set, giving 0x0001; otherwise 0x1234 is left as it
    // was.
    for (uint8_t override : {0, 1}) {
        SharedRef<ModelBuildParams> p = Params({kFullMesh});
        AssignU16(p->recolourFind, std::vector<uint16_t>{0x1234});
        AssignU16(p->recolourReplace, std::vector<uint16_t>{0x0001});
        AssignBytes(p->recolourPalette, std::vector<uint8_t>{3});
        p->recolourOverride = override;
        ASSERT_EQ(RunOnWorker(p).status, LoadStatus::kReady);
        EXPECT_EQ(GeometryOf(*p->model).faceColours[0], override ? 0x0001 : 0x1234) << int(override);
    }
}

TEST(CompositeModelJob, MovesEveryPartIntoTheResultInOrder) {
    SharedRef<ModelBuildParams> p = Params({kPlainMesh, kFullMesh, kPlainMesh});
    // Two offsets for three parts: a part past the end of the list is simply not moved. The vertex
    // counts 3, 4, 3 below show that the parts kept their order.
    p->partOffsets = {Float3{0, 0, 0}, Float3{0, 5, 0}};
    ASSERT_EQ(RunOnWorker(p).status, LoadStatus::kReady);
    const Model& m = *p->model;
    ASSERT_EQ(m.meshes.Size(), 3u);
    EXPECT_EQ(GeometryOf(m, 0).positions.Size(), 3u);
    EXPECT_EQ(GeometryOf(m, 1).positions.Size(), 4u);
    EXPECT_NEAR(GeometryOf(m, 1).positions[0].y, 5.0f, 1e-4f) << "part 2's own offset";
    EXPECT_NEAR(GeometryOf(m, 2).positions[0].y, 2.0f, 1e-4f) << "part 3 has none";
    for (const ModelMeshPtr& mesh : m.meshes) EXPECT_EQ(mesh->owner, &m);
    EXPECT_EQ(m.State(), kModelDecoded);
}

// Two scenery builds can name one part, and the archive hands both the same
// file: jobs on two workers at once must each decode it whole, and leave the
// shared file's position where it was.
TEST(CompositeModelJob, JobsSharingAPartFileDecodeItWholeOnTwoWorkers) {
    const SharedRef<ByteBuffer> shared = File(kFullMesh);
    // A position other than 0 exposes a job that reads from wherever the shared buffer stands, or
    // that moves it and does not put it back.
    shared->SetPosition(7);
    for (int round = 0; round < 50; ++round) {
        SharedRef<ModelBuildParams> a = Params({kPlainMesh}), b = Params({kPlainMesh});
        a->partFiles.push_back(shared);
        b->partFiles.push_back(shared);
        SharedRef<AssetJob> jobs[2] = {MakePooledShared<CompositeModelJobPool>(),
                                       MakePooledShared<CompositeModelJobPool>()};
        jobs[0]->SetInput(SharedRef<void>(a));
        jobs[1]->SetInput(SharedRef<void>(b));
        // Each thread writes its own element, so the two statuses need no lock; both joins come
        // before either is read.
        LoadStatus status[2] = {LoadStatus::kNotYet, LoadStatus::kNotYet};
        std::thread first([&] { status[0] = jobs[0]->Run(nullptr); });
        std::thread second([&] { status[1] = jobs[1]->Run(nullptr); });
        first.join();
        second.join();
        for (const SharedRef<ModelBuildParams>& p : {a, b}) {
            // A failed ASSERT returns from the test, which is possible here because both threads
            // are joined: destroying a joinable std::thread terminates the program.
            ASSERT_EQ(p->model->meshes.Size(), 2u) << "round " << round;
            EXPECT_EQ(GeometryOf(*p->model, 1).positions.Size(), 4u) << "round " << round;
        }
        EXPECT_EQ(status[0], LoadStatus::kReady);
        EXPECT_EQ(status[1], LoadStatus::kReady);
        EXPECT_EQ(shared->Position(), 7u) << "the shared file's own position";
    }
}

TEST(CompositeModelJob, PublishesNothingWithoutARecordOrAModelAndAnEmptyModelWithoutParts) {
    // A missing record, a missing model and an empty part list all report ready, so callers must
    // look at the result to tell them apart: the first two publish none, the third publishes a
    // model without meshes.
    const Ran none = RunOnWorker(SharedRef<ModelBuildParams>());
    EXPECT_EQ(none.status, LoadStatus::kReady);
    EXPECT_FALSE(none.result);
    SharedRef<ModelBuildParams> noModel = Params({kPlainMesh});
    noModel->model.Reset();
    const Ran withoutModel = RunOnWorker(noModel);
    EXPECT_EQ(withoutModel.status, LoadStatus::kReady);
    EXPECT_FALSE(withoutModel.result);
    SharedRef<ModelBuildParams> empty = Params({});
    const Ran noParts = RunOnWorker(empty);
    EXPECT_EQ(noParts.status, LoadStatus::kReady);
    ASSERT_TRUE(noParts.result);
    EXPECT_TRUE(empty->model->meshes.Empty());
}

TEST(CompositeModelJob, APartThatDoesNotDecodeIsLoggedAndLeavesTheModelEmpty) {
    std::vector<uint8_t> cut(kFullMesh.begin(), kFullMesh.begin() + 30);
    // The broken part comes second, so the first has already been decoded when the job fails and
    // its mesh has to be discarded.
    SharedRef<ModelBuildParams> p = Params({kPlainMesh, cut});
    p->modelId = 5;
    FILE* log = std::tmpfile();
    Logger::Instance().SetOutput(log);
    const Ran ran = RunOnWorker(p);
    // The logger is detached before the file is read and closed, so that it does not keep a
    // pointer to a closed stream.
    Logger::Instance().SetOutput(nullptr);
    EXPECT_EQ(ran.status, LoadStatus::kFailed);
    EXPECT_FALSE(ran.result);
    EXPECT_TRUE(p->model->meshes.Empty()) << "the first part's mesh is not left behind";
    EXPECT_EQ(p->model->State(), kModelEmpty);
    std::rewind(log);
    std::string text(4096, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), log));
    std::fclose(log);
    // Parts are counted from 1 in the message, so the cut file at index 1 is part 2.
    EXPECT_NE(text.find("Composite model 5 (2 parts): build failed: part 2 of 2 does not decode"),
              std::string::npos)
        << text;
    EXPECT_TRUE(p->lock.try_lock()) << "the record is unlocked after a failure";
    p->lock.unlock();
}

}  // namespace
}  // namespace kel
