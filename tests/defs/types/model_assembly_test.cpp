// The item, NPC and spot-effect model getters over a type list and a models
// archive of hand-typed files: what a build is asked to make, the pending
// build through the getter until ready (a spot effect's is built at once),
// the caches, failures, and the hand overrides of a kit-based entity. The model library sits above these
// tests, so its build service is a recording one here and its models are stand-ins the caches never look
// inside.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "core/memory/shared_block.h"
#include "defs/types/item_definition.h"
#include "defs/types/models/asset_handle.h"
#include "defs/types/models/entity_model_composer.h"
#include "defs/types/models/model_build_service.h"
#include "defs/types/models/npc_model_override.h"
#include "defs/types/npc_definition.h"
#include "defs/types/records/spot_effect_definition.h"
#include "defs/types/scenery_definition.h"
#include "record_fixture.h"
#include "stand_in_model.h"

namespace kel {
namespace {

using types_test::StandInModel;

using types_test::Bytes;
using types_test::DecodeMore;
using types_test::RecordFixture;

// A build as the asset manager's step would leave it; the test moves it on.
class RecordedBuild final : public BuildResource<Model> {
public:
    // Lets a test end a build with a good result code while its model is still short of the state
    // asked for.
    bool reachedTarget = true;

protected:
    bool BuiltIsComplete(const Model&) const override { return reachedTarget; }
};

// One entry for each Create call, in call order, so an index into the list names a build by when
// it was asked for.
struct Made {
    int32_t priority;
    uint8_t level;
    uint8_t merge;
    std::vector<std::vector<uint8_t>> files;
    std::vector<int32_t> ids;
    // The build and its parameters are shared with the getter, not copied. A test can therefore
    // move on the very build that is being polled, and sees values the getter writes into the
    // parameters after Create has returned.
    SharedRef<RecordedBuild> build;
    SharedRef<ModelBuildParams> params;
    bool submitted = false;
};

// Copies into a vector so that gtest can compare and print the contents.
std::vector<uint16_t> List(const U16Array& a) {
    return std::vector<uint16_t>(a.begin(), a.end());
}

// A build run at once, as the getter asked for it.
struct BuiltNow {
    // The values are copied out of the parameters during the call, so later changes to those
    // parameters do not alter what was recorded.
    std::vector<std::vector<uint8_t>> files;
    int32_t modelId = -1;
    uint8_t merge = 0;
    Float3 scale;
    std::vector<uint16_t> recolourFind, recolourReplace, retextureFind, retextureReplace;
    uint16_t lightness = 0;
    uint8_t lightnessAtZero = 0;
};

// Stands in for the model library. Create and Submit log builds that stay unfinished until the
// test calls Finish, while BuildNow logs and answers in the same call. No file bytes are parsed,
// so any bytes will do as a model file.
class RecordingBuildService final : public ModelBuildService {
public:
    bool ModelsEnabled() const override { return enabled; }
    bool CanSubmit(int32_t) const override { return room; }
    ModelBuild Create(int32_t priority, uint8_t level, uint8_t merge,
                      std::vector<SharedRef<ByteBuffer>>& files, const std::vector<int32_t>& ids) override {
        Made m{priority, level, merge, {}, ids, MakeShared<RecordedBuild>(), MakeShared<ModelBuildParams>()};
        for (auto& f : files) m.files.emplace_back(f->Data(), f->Data() + f->Length());
        // The bytes were copied above, and the caller's list is then left empty, so nothing after
        // Create can rely on the list still holding the part files.
        files.clear();
        // The model is in place from the start, but the build's state is not yet done, so a getter
        // must go by the state and not by whether a model is present.
        m.build->built = StandInModel();
        made.push_back(m);
        return ModelBuild{m.build, m.params, m.build->built};
    }
    void Submit(ModelBuild& build) override {
        // Matches on the shared build object, because the ModelBuild passed in is only a handle to
        // it. An entry that was created but never submitted keeps its flag false.
        for (Made& m : made)
            if (m.build.Get() == build.resource.Get()) m.submitted = true;
    }
    bool FinishComposite(Model&) override { return true; }
    // Keeps what it was asked to build now; a stand-in model unless told
    // that the build fails.
    SharedRef<Model> BuildNow(ModelBuildParams& p) override {
        BuiltNow b;
        // Empty file references are skipped, so the recorded list can be shorter than the list of
        // parts.
        for (auto& f : p.partFiles)
            if (f) b.files.emplace_back(f->Data(), f->Data() + f->Length());
        b.modelId = p.modelId;
        b.merge = p.mergeMeshes;
        b.scale = p.scale;
        b.recolourFind = List(p.recolourFind);
        b.recolourReplace = List(p.recolourReplace);
        b.retextureFind = List(p.retextureFind);
        b.retextureReplace = List(p.retextureReplace);
        b.lightness = p.lightness;
        b.lightnessAtZero = p.lightnessAtZero;
        // Recorded before the failure is decided, so a build that fails still counts as an
        // attempt.
        builtNow.push_back(b);
        return buildNowFails ? SharedRef<Model>() : StandInModel();
    }
    // Plays the part of the workers: it only changes the build's state, result and completeness.
    // The getter notices at its next call, so the caches stay as they are until then.
    void Finish(size_t i, int32_t result = 0, bool reachedTarget = true) {
        made[i].build->state = BuildResource<Model>::kDone;
        made[i].build->resultCode = result;
        made[i].build->reachedTarget = reachedTarget;
    }

    bool enabled = true;
    // Answers CanSubmit; false plays an asset manager with no place for another build.
    bool room = true;
    bool buildNowFails = false;
    // A reference into this list holds only until the next Create, which may move the entries. The
    // builds and parameters behind the shared references stay where they are.
    std::vector<Made> made;
    std::vector<BuiltNow> builtNow;
};

// Item 5 is an empty record with its model id set by hand. Index 47 lists models 300 and 301 but
// only 300 has its file, so 301 is a model that is known and has not arrived.
struct ItemFixture : RecordFixture {
    ItemFixture() : RecordFixture(10, {{5, {0}}, {6, {0}}}) {
        source.SetIndex(47, {{300, {0}}, {301, {0}}});
        source.SetFile(47, 300, 0, {1, 2, 3});
        item = Get<ItemDefinition>(5);
        item->modelId = 300;
    }
    // The base fixture holds the list by its general type; the cast gives access to the item model
    // cache.
    ItemDefinitionList& List() { return *dynamic_cast<ItemDefinitionList*>(list.get()); }
    ItemDefinition* item;
    RecordingBuildService service;
};

TEST(ItemModel, ABuildIsPolledThroughTheGetterUntilReadyThenServedFromTheCache) {
    ItemFixture f;
    // Recolours 10 -> 11 and 20 -> 21 (opcode 40), retexture 3 -> 0xFFFF (41).
    DecodeMore(*f.item, {40, 2, 0, 10, 0, 11, 0, 20, 0, 21, 41, 1, 0, 3, 0xFF, 0xFF, 0});
    f.item->ambient = -64;
    AssetHandle<Model> handle;
    EXPECT_EQ(f.item->GetModel(&f.service, handle, nullptr), LoadStatus::kNotYet);
    ASSERT_EQ(f.service.made.size(), 1u);
    const Made& m = f.service.made[0];
    EXPECT_TRUE(m.submitted);
    // Priority, level and merge are what the item getter chose. The scenery test further down
    // expects a different priority and level, so these values belong to the getter and not to the
    // service.
    EXPECT_EQ(m.priority, 4096);
    EXPECT_EQ(m.level, 4);
    EXPECT_EQ(m.merge, 1);
    EXPECT_EQ(m.files, (std::vector<std::vector<uint8_t>>{{1, 2, 3}}));
    EXPECT_EQ(m.ids, (std::vector<int32_t>{300}));
    EXPECT_EQ(List(m.params->recolourFind), (std::vector<uint16_t>{10, 20}));
    EXPECT_EQ(List(m.params->recolourReplace), (std::vector<uint16_t>{11, 21}));
    EXPECT_EQ(List(m.params->retextureReplace), (std::vector<uint16_t>{0xFFFF}));
    // Zero because the colours are the definition's own. Replacement lists from an NPC or scenery
    // override set it to 1.
    EXPECT_EQ(m.params->recolourOverride, 0);
    EXPECT_EQ(m.params->lightness, 0) << "ambient -64 gives 0";
    EXPECT_FLOAT_EQ(m.params->scale.y, 1.0f) << "no scale opcodes: the builder's default";
    EXPECT_EQ(m.params->itemFlag, 1);
    EXPECT_EQ(m.params->preferUncompressed, 0) << "items share the compressed atlas";
    EXPECT_EQ(f.List().models.pending.Size(), 1u);

    // While it runs, a second caller starts no second build.
    AssetHandle<Model> other;
    EXPECT_EQ(f.item->GetModel(&f.service, other, nullptr), LoadStatus::kNotYet);
    EXPECT_EQ(f.item->GetModel(&f.service, handle, nullptr), LoadStatus::kNotYet);
    EXPECT_EQ(f.service.made.size(), 1u);

    // Nothing is collected yet. The next call through a handle takes the model, removes the
    // pending entry and fills the cache.
    f.service.Finish(0);
    EXPECT_EQ(f.item->GetModel(&f.service, handle, nullptr), LoadStatus::kReady);
    EXPECT_EQ(handle.value.Get(), m.build->built.Get());
    EXPECT_FALSE(handle.pending);
    EXPECT_EQ(f.List().models.pending.Size(), 0u);
    // The cache key is the item's id, 5, and not its model id, 300.
    EXPECT_TRUE(f.List().models.cache.FindHandle(5));
    // This handle was waiting on the same build, whose pending entry is already gone, so its
    // answer has to come from the cache.
    EXPECT_EQ(f.item->GetModel(&f.service, other, nullptr), LoadStatus::kReady);
    EXPECT_EQ(other.value.Get(), m.build->built.Get());
    EXPECT_EQ(f.service.made.size(), 1u) << "the cache answers";
}

// The answer tells a caller whether asking again can help: not yet for a passing state, failed for
// a model that will not come. No case may start a build or leave anything in the handle, or a
// later call would poll a build that does not exist.
TEST(ItemModel, WhatHoldsABuildBack) {
    struct Case {
        const char* what;
        bool enabled;
        bool room;
        int32_t modelId;
        LoadStatus answer;
    };
    const Case cases[] = {
        {"models not enabled", false, true, 300, LoadStatus::kNotYet},
        {"asset manager full", true, false, 300, LoadStatus::kNotYet},
        {"no model", true, true, -1, LoadStatus::kFailed},
        {"file on its way", true, true, 301, LoadStatus::kNotYet},
        // As the update client answers: a file the index lacks never comes.
        {"file not in the index", true, true, 999, LoadStatus::kFailed},
    };
    for (const Case& c : cases) {
        // A fresh fixture for each case, so that no cached model or pending build from one case
        // can answer the next.
        ItemFixture f;
        f.service.enabled = c.enabled;
        f.service.room = c.room;
        f.item->modelId = c.modelId;
        AssetHandle<Model> handle;
        EXPECT_EQ(f.item->GetModel(&f.service, handle, nullptr), c.answer) << c.what;
        EXPECT_TRUE(f.service.made.empty()) << c.what;
        EXPECT_TRUE(handle.Empty()) << c.what;
    }
}

TEST(ItemModel, AFailedOrShortBuildLeavesNothingAndTheNextCallBuildsAgain) {
    // The first round ends with result code 2. The second ends with code 0 but with a model short
    // of its state, so a good result code alone is not enough to put a model in the cache.
    for (bool failed : {true, false}) {
        ItemFixture f;
        f.item->hasScale = 1;
        f.item->scale[0] = 2.0f;
        f.item->scale[1] = 3.0f;
        f.item->scale[2] = 4.0f;
        AssetHandle<Model> handle;
        EXPECT_EQ(f.item->GetModel(&f.service, handle, nullptr), LoadStatus::kNotYet);
        EXPECT_FLOAT_EQ(f.service.made[0].params->scale.z, 4.0f);
        EXPECT_EQ(f.service.made[0].params->lightness, 64) << "ambient 0 gives 64";
        f.service.Finish(0, failed ? 2 : 0, /*reachedTarget=*/!failed && false);
        // One call does two things here: it drops the bad build and starts a new one. That is why
        // the answer is not yet and not failed, and why a second build is already listed.
        EXPECT_EQ(f.item->GetModel(&f.service, handle, nullptr), LoadStatus::kNotYet);
        EXPECT_EQ(f.service.made.size(), 2u) << (failed ? "failed" : "short of its state") << ": built again";
        EXPECT_FALSE(f.List().models.cache.FindHandle(5));
    }
}

// The item is the same, but the composer's colours change how it looks, so its model must not be
// stored where plain callers would find it.
TEST(ItemModel, AComposerKeepsItsOwnCacheAndGivesItsColours) {
    ItemFixture f;
    AppearanceConfiguration config;
    // The configuration and the composer's choices have ten entries each, so that a choice and its
    // colour lists share one index. Only entry 0 gets a colour to look for.
    config.colourFind.items.resize(10);
    config.colourPalettes.items.resize(10);
    config.textureFind.items.resize(10);
    config.texturePalettes.items.resize(10);
    config.colourFind[0].Resize(1);
    config.colourFind[0][0] = 77;
    EntityModelComposer composer(&config, 4);
    composer.colourChoices.Resize(10);
    composer.colourChoices[0] = 2;
    AssetHandle<Model> plain;
    AssetHandle<Model> dressed;
    // Without a composer the build belongs to the list's cache; with one it belongs to the
    // composer's own. The builds are therefore made[0] and made[1] in this order.
    f.item->GetModel(&f.service, plain, nullptr);
    f.item->GetModel(&f.service, dressed, &composer);
    ASSERT_EQ(f.service.made.size(), 2u) << "one build per cache";
    EXPECT_TRUE(f.service.made[0].params->kitColourIndices.Empty());
    EXPECT_EQ(f.service.made[1].params->kitColourIndices[0], 2);
    EXPECT_EQ(f.service.made[1].params->kitColourFind[0][0], 77);
    EXPECT_EQ(f.service.made[1].params->kitTextureFind.Size(), 10u);
    f.service.Finish(0);
    f.service.Finish(1);
    // Both builds are done, but only a call that goes through a cache collects that cache's build.
    // The plain handle is not asked again, so the list's cache stays empty.
    EXPECT_EQ(f.item->GetModel(&f.service, dressed, &composer), LoadStatus::kReady);
    EXPECT_TRUE(composer.itemModels.cache.FindHandle(5));
    EXPECT_FALSE(f.List().models.cache.FindHandle(5))
        << "the list's build was not collected by the composer's call";
}

// Each model file holds one byte equal to its own id, so the recorded files show which parts were
// fetched and in what order.
struct NpcFixture : RecordFixture {
    NpcFixture() : RecordFixture(9, {{7, {0}}}) {
        source.SetIndex(47, {{40, {0}}, {41, {0}}, {42, {0}}});
        source.SetFile(47, 40, 0, {40});
        source.SetFile(47, 41, 0, {41});
        source.SetFile(47, 42, 0, {42});
        npc = Get<NpcDefinition>(7);
    }
    NpcDefinitionList& List() { return *dynamic_cast<NpcDefinitionList*>(list.get()); }
    NpcDefinition* npc;
    RecordingBuildService service;
};

TEST(NpcModel, SeveralPartsGoToOneBuildInPartOrder) {
    NpcFixture f;
    // Models 41, none, 40 (opcode 1), offsets of parts 0 and 2 (121), recolour
    // 5 -> 6 (40), palette 9 (42).
    DecodeMore(*f.npc, {1, 3, 0, 41, 0x7F, 0xFF, 0, 40, 121, 2, 0,  1, 2, 3,
                        2, 4, 5, 6,  40,   1,    0, 5,  0,   6, 42, 1, 9, 0});
    f.npc->scale[0] = f.npc->scale[2] = 2.0f;
    f.npc->tint = {10, 3, 100, 64};
    AssetHandle<Model> handle;
    EXPECT_EQ(f.npc->GetModel(&f.service, handle, nullptr, nullptr, nullptr), LoadStatus::kNotYet);
    ASSERT_EQ(f.service.made.size(), 1u);
    const Made& m = f.service.made[0];
    // The missing part gives no file, so there are two files for three ids. Offsets follow the id
    // list: part 2 finds its own at index 2 although its file is the second one.
    EXPECT_EQ(m.files, (std::vector<std::vector<uint8_t>>{{41}, {40}}));
    EXPECT_EQ(m.ids, (std::vector<int32_t>{41, -1, 40})) << "the -1 entries stay in the id list";
    const ModelBuildParams& p = *m.params;
    ASSERT_EQ(p.partOffsets.size(), 3u);
    EXPECT_FLOAT_EQ(p.partOffsets[2].y, 5.0f);
    // Only the x and z scales were set, so y keeps its default of 1.
    EXPECT_FLOAT_EQ(p.scale.x, 2.0f);
    EXPECT_FLOAT_EQ(p.scale.y, 1.0f);
    EXPECT_EQ(p.recolourOverride, 0);
    EXPECT_EQ(p.recolourPalette.Count(), 1u);
    EXPECT_EQ(p.lightness, 64);
    EXPECT_EQ(p.tintHue, 10);
    EXPECT_EQ(p.tintSaturation, 3);
    EXPECT_EQ(p.tintLightness, 100);
    EXPECT_EQ(p.tintAmount, 64);
    // For an NPC this is the definition's id, 7, and not the id of a model file, as several files
    // go into one model.
    EXPECT_EQ(p.modelId, 7);
    f.service.Finish(0);
    EXPECT_EQ(f.npc->GetModel(&f.service, handle, nullptr, nullptr, nullptr), LoadStatus::kReady);
    EXPECT_TRUE(f.List().bodyModels.cache.FindHandle(7));
}

TEST(NpcModel, AnOverrideReplacesPartsAndColoursUnderItsOwnKey) {
    NpcFixture f;
    // Model 40 (opcode 1), head model 42 (60), recolour 5 -> 6 (40), retexture 1 -> 2 (41).
    DecodeMore(*f.npc, {1, 1, 0, 40, 60, 1, 0, 42, 40, 1, 0, 5, 0, 6, 41, 1, 0, 1, 0, 2, 0});
    NpcModelOverride o;
    // The key becomes part of the cache key, in the bits above the NPC's id: 7 with 3 << 16 is
    // 196615. Overrides that differ in look need different keys, or one would be served the
    // other's model.
    o.key = 3;
    o.modelIds = {41, 42};
    o.partValues = {0.5f};
    // Only replacements are given. The values to find still come from the definition, so entry 0
    // here answers the definition's entry 0: 5 now becomes 8 and not 6.
    o.recolourReplace = {8};
    o.retextureReplace = {9};
    AssetHandle<Model> body;
    AssetHandle<Model> head;
    // The body is asked for first and the head second, which fixes their places in the list of
    // builds.
    f.npc->GetModel(&f.service, body, &o, nullptr, nullptr);
    f.npc->GetHeadModel(&f.service, head, &o, nullptr, nullptr);
    ASSERT_EQ(f.service.made.size(), 2u);
    const ModelBuildParams& b = *f.service.made[0].params;
    const ModelBuildParams& h = *f.service.made[1].params;
    EXPECT_EQ(f.service.made[1].ids, (std::vector<int32_t>{41, 42}))
        << "the override's list replaces the head list too";
    EXPECT_EQ(b.recolourOverride, 1);
    EXPECT_EQ(List(b.recolourFind), (std::vector<uint16_t>{5}));
    EXPECT_EQ(List(b.recolourReplace), (std::vector<uint16_t>{8}));
    EXPECT_EQ(List(b.retextureReplace), (std::vector<uint16_t>{9}));
    EXPECT_EQ(b.partScales, (std::vector<float>{0.5f}));
    EXPECT_TRUE(h.partScales.empty()) << "no per-part values for head models";
    EXPECT_TRUE(h.partOffsets.empty());
    EXPECT_FLOAT_EQ(h.scale.x, 1.0f);
    f.service.Finish(0);
    f.service.Finish(1);
    EXPECT_EQ(f.npc->GetModel(&f.service, body, &o, nullptr, nullptr), LoadStatus::kReady);
    EXPECT_TRUE(f.List().bodyModels.cache.FindHandle(7 | 3ull << 16));
    // The plain key stays free, so the same NPC without an override gets a build of its own and
    // not this altered model.
    EXPECT_FALSE(f.List().bodyModels.cache.FindHandle(7));
}

TEST(NpcModel, NoModelIsReadyWithNothingAndAMissingPartHoldsTheModelBack) {
    NpcFixture f;
    // An NPC with no parts at all to show is a finished answer with an empty handle. An item with
    // model id -1 fails instead, so callers must not treat the two getters alike.
    DecodeMore(*f.npc, {1, 2, 0x7F, 0xFF, 0x7F, 0xFF, 0});  // two parts naming no model
    AssetHandle<Model> handle;
    EXPECT_EQ(f.npc->GetModel(&f.service, handle, nullptr, nullptr, nullptr), LoadStatus::kReady);
    EXPECT_TRUE(handle.Empty());
    // Opcode 1 replaces the part list. File 40 is there, but 99 is in no index, and the NPC getter
    // still says not yet, where the item and scenery getters say failed.
    DecodeMore(*f.npc, {1, 2, 0, 40, 0, 99, 0});
    EXPECT_EQ(f.npc->GetModel(&f.service, handle, nullptr, nullptr, nullptr), LoadStatus::kNotYet);
    // The second call shows that the answer holds and does not turn into a build with the one part
    // that is there.
    EXPECT_EQ(f.npc->GetModel(&f.service, handle, nullptr, nullptr, nullptr), LoadStatus::kNotYet);
    EXPECT_TRUE(f.service.made.empty());
}

// Shapes and model lists run side by side: shape 10 uses {50, -1} and shape 4 uses {51}. Model 52
// is in the index without a file, so it counts as still loading.
struct SceneryFixture : RecordFixture {
    SceneryFixture() : RecordFixture(6, {{3, {0}}}) {
        source.SetIndex(47, {{50, {0}}, {51, {0}}, {52, {0}}});
        source.SetFile(47, 50, 0, {50});
        source.SetFile(47, 51, 0, {51});
        scenery = Get<SceneryDefinition>(3);
        scenery->shapes = {10, 4};
        scenery->modelLists = {{50, -1}, {51}};
    }
    SceneryDefinition* scenery;
    RecordingBuildService service;
};

TEST(SceneryModel, APlacementBuildsItsShapesPartsToStateThreeWithTheDefinitionsLooks) {
    SceneryFixture f;
    SceneryDefinition& d = *f.scenery;
    // All three axes differ in the offset and in the scale, so a swap or a wrong sign made by the
    // turn shows in the values checked below.
    d.offset[0] = 1, d.offset[1] = 2, d.offset[2] = 3;
    d.scale[0] = 0.5f, d.scale[1] = 1.0f, d.scale[2] = 2.0f;
    d.flag62 = 1;
    d.flag22 = 1;
    d.recolourFind = {10};
    d.recolourReplace = {11};
    d.recolourPalette = {7};
    d.retextureFind = {3};
    d.retextureReplace = {4};
    d.ambient = 80;
    d.tint[0] = 5, d.tint[1] = 6, d.tint[2] = 7, d.tint[3] = 8;
    AssetHandle<Model> wall;
    // Asks for shape 6 with one quarter turn and mirror byte 0. The definition has no entry for
    // shape 6 itself.
    EXPECT_EQ(d.GetModel(&f.service, wall, 6, 1, 0, nullptr), LoadStatus::kNotYet);
    ASSERT_EQ(f.service.made.size(), 1u);
    const Made& m = f.service.made[0];
    EXPECT_TRUE(m.submitted);
    EXPECT_EQ(m.priority, 8192);
    EXPECT_EQ(m.level, 3) << "the scene finishes scenery itself";
    EXPECT_EQ(m.merge, 1);
    EXPECT_EQ(m.files, (std::vector<std::vector<uint8_t>>{{51}})) << "shape 6 takes slot 4's list";
    const ModelBuildParams& p = *m.params;
    EXPECT_EQ(p.mirror, 1) << "mirror byte 0: the definition's flag";
    EXPECT_EQ(p.meshFlag, 1);
    EXPECT_EQ(p.recolourOverride, 0);
    EXPECT_EQ(List(p.recolourFind), (std::vector<uint16_t>{10}));
    EXPECT_EQ(List(p.recolourReplace), (std::vector<uint16_t>{11}));
    EXPECT_EQ(p.recolourPalette.Count(), 1u);
    EXPECT_EQ(List(p.retextureFind), (std::vector<uint16_t>{3}));
    EXPECT_EQ(List(p.retextureReplace), (std::vector<uint16_t>{4}));
    // Ambient 80 arrives as lightness 80. For items 64 is added on the way, so the two kinds of
    // definition store this value differently.
    EXPECT_EQ(p.lightness, 80);
    EXPECT_EQ(p.tintHue, 5);
    EXPECT_EQ(p.tintSaturation, 6);
    EXPECT_EQ(p.tintLightness, 7);
    EXPECT_EQ(p.tintAmount, 8);
    // With one turn the new x is the old z negated and the new z is the old x: (1, 2, 3) becomes
    // (-3, 2, 1). The scale swaps x and z in the same way but keeps its signs, so (0.5, 1, 2)
    // becomes (2, 1, 0.5).
    EXPECT_FLOAT_EQ(p.finalOffset.x, -3.0f) << "a quarter turn moves the offset";
    EXPECT_FLOAT_EQ(p.finalOffset.y, 2.0f);
    EXPECT_FLOAT_EQ(p.finalOffset.z, 1.0f);
    EXPECT_FLOAT_EQ(p.scale.x, 2.0f);
    EXPECT_FLOAT_EQ(p.scale.z, 0.5f);
    // The handle carries the running build, so the repeated call polls it and does not ask the
    // service for another.
    EXPECT_EQ(d.GetModel(&f.service, wall, 6, 1, 0, nullptr), LoadStatus::kNotYet) << "the handle's build";
    EXPECT_EQ(f.service.made.size(), 1u);
    f.service.Finish(0);
    EXPECT_EQ(d.GetModel(&f.service, wall, 6, 1, 0, nullptr), LoadStatus::kReady);
    EXPECT_EQ(wall.value.Get(), m.build->built.Get());

    // Shape 11 takes slot 10's list; its -1 entries stay in the id list.
    AssetHandle<Model> corner;
    // Made only after the last use of the reference to the first entry, since a second Create may
    // move the list's entries.
    d.GetModel(&f.service, corner, 11, 0, 2, nullptr);
    ASSERT_EQ(f.service.made.size(), 2u);
    EXPECT_EQ(f.service.made[1].files, (std::vector<std::vector<uint8_t>>{{50}}));
    EXPECT_EQ(f.service.made[1].ids, (std::vector<int32_t>{50, -1}));
    EXPECT_EQ(f.service.made[1].params->mirror, 2) << "a given mirror byte wins";
}

TEST(SceneryModel, AnOverrideReplacesPartsRecoloursAndRetextures) {
    SceneryFixture f;
    f.scenery->recolourFind = {10};
    f.scenery->recolourReplace = {11};
    f.scenery->retextureFind = {3};
    f.scenery->retextureReplace = {4};
    SceneryModelOverride o;
    // The order is the reverse of the model ids, and it must reach the build unchanged. Shape 10's
    // own list, {50, -1}, is not used at all.
    o.modelIds = {51, 50};
    o.recolours = {12};
    o.retextures = {9};
    AssetHandle<Model> handle;
    f.scenery->GetModel(&f.service, handle, 10, 0, 0, &o);
    ASSERT_EQ(f.service.made.size(), 1u);
    const ModelBuildParams& p = *f.service.made[0].params;
    EXPECT_EQ(f.service.made[0].ids, (std::vector<int32_t>{51, 50}));
    EXPECT_EQ(p.recolourOverride, 1);
    // The find list still comes from the definition; the override only gives what replaces it, so
    // 10 now becomes 12 and not 11.
    EXPECT_EQ(List(p.recolourFind), (std::vector<uint16_t>{10}));
    EXPECT_EQ(List(p.recolourReplace), (std::vector<uint16_t>{12}));
    EXPECT_EQ(List(p.retextureReplace), (std::vector<uint16_t>{9}));
    EXPECT_EQ(p.mirror, 0);
}

TEST(SceneryModel, WhatAnswersWithoutABuild) {
    struct Case {
        const char* what;
        std::vector<uint8_t> shapes;
        std::vector<std::vector<int32_t>> lists;
        uint8_t shape;
        LoadStatus want;
    };
    // An absent slot fails, while a slot that is present but names no model is ready with nothing.
    // In the last case 50 is ready, 99 does not exist and 52 is still loading: the answer is
    // failed, because the missing part cannot be waited for.
    const Case cases[] = {
        {"no entry for the shape's slot", {10, 4}, {{50}, {51}}, 2, LoadStatus::kFailed},
        {"an empty list", {10}, {{}}, 10, LoadStatus::kReady},
        {"a list of -1 only", {10}, {{-1, -1}}, 10, LoadStatus::kReady},
        {"a part still loading", {10}, {{50, 52}}, 10, LoadStatus::kNotYet},
        {"a part that does not exist, after a ready one", {10}, {{50, 99, 52}}, 10, LoadStatus::kFailed},
    };
    for (const Case& c : cases) {
        SceneryFixture f;
        f.scenery->shapes = c.shapes;
        f.scenery->modelLists = c.lists;
        AssetHandle<Model> handle;
        EXPECT_EQ(f.scenery->GetModel(&f.service, handle, c.shape, 0, 0, nullptr), c.want) << c.what;
        EXPECT_TRUE(handle.Empty()) << c.what;
        EXPECT_TRUE(f.service.made.empty()) << c.what;
    }
    // Uses the fixture's untouched lists, where model 50 has its file, so the full manager is the
    // one thing that holds the build back.
    SceneryFixture f;
    f.service.room = false;
    AssetHandle<Model> handle;
    EXPECT_EQ(f.scenery->GetModel(&f.service, handle, 10, 0, 0, nullptr), LoadStatus::kNotYet)
        << "manager full";
    EXPECT_TRUE(f.service.made.empty());
}

TEST(ModelBuildParams, SetRecoloursCopiesEvenFromItsOwnLists) {
    ModelBuildParams p;
    U16Array list;
    list.Resize(2);
    list[0] = 1;
    list[1] = 2;
    // The same array is given for both lists. The copies must be separate, or a change to one list
    // would reach the other.
    p.SetRecolours(list, list);
    EXPECT_NE(p.recolourFind.Data(), p.recolourReplace.Data()) << "two independent copies";
    EXPECT_EQ(List(p.recolourReplace), (std::vector<uint16_t>{1, 2}));
    U16Array other;
    other.Resize(1);
    other[0] = 9;
    // The second argument is the target's own find list, which the call has already overwritten
    // with {9} when it copies the replacements. The result is therefore {9} and not the {1, 2}
    // held before the call. A caller that wants the old values has to copy them first.
    p.SetRecolours(other, p.recolourFind);
    EXPECT_EQ(List(p.recolourReplace), (std::vector<uint16_t>{9})) << "the find list written first";
    p.SetRecolours(U16Array(), U16Array());
    EXPECT_EQ(p.recolourOverride, 1) << "set even with empty lists";
    // Three levels deep, with only entry [1][2] given a colour. A copy that shared any inner level
    // would show the 45 written to the source below.
    U16ArrayListList palettes;
    palettes.items.resize(2);
    palettes[1].items.resize(3);
    palettes[1][2].Resize(1);
    palettes[1][2][0] = 44;
    ByteArray indices;
    indices.Resize(2);
    p.AssignLists(indices, U16ArrayList(), palettes);
    EXPECT_EQ(p.kitTexturePalettes[1][2][0], 44);
    palettes[1][2][0] = 45;
    EXPECT_EQ(p.kitTexturePalettes[1][2][0], 44) << "a copy, not a share";
    EXPECT_TRUE(p.kitColourPalettes.Empty());
}

// The composer's hand overrides.
struct ComposerFixture {
    // Six slots. The main hand is slot 3 with item 10, and it hides slot 4, which holds item 11,
    // and slot 5, which is empty already.
    ComposerFixture() : composer(&config, 6) {
        config.mainHandSlot = 3;
        config.mainHandHidden = {4, 5};
        composer.slots[3].itemId = 10;
        composer.slots[4].itemId = 11;
        composer.slots[5].itemId = -1;
        // Every holder starts with a model, so an empty one after a call shows that the call
        // dropped it.
        for (auto& holders : composer.slotModels)
            for (AssetHandle<Model>& h : holders) h.value = StandInModel();
        for (AssetHandle<Model>& h : composer.combined) h.value = StandInModel();
    }
    // Sets the main hand as its owner would: the override state, the slot, its index and the list
    // of slots to hide must all belong to the same hand.
    bool Set(int32_t v) {
        return composer.SetPart(composer.mainHand, composer.slots[3], v, 3, config.mainHandHidden);
    }
    // Must stay declared before the composer, which gets its address. Members are built in
    // declaration order and destroyed in reverse, so the configuration exists for the whole life
    // of the composer.
    AppearanceConfiguration config;
    EntityModelComposer composer;
};

TEST(EntityModelComposer, AHandOverrideHidesItsSlotsAndARestoreBringsBackTheFirstState) {
    ComposerFixture f;
    EXPECT_TRUE(f.Set(20));
    EXPECT_EQ(f.composer.slots[3].itemId, 20);
    EXPECT_EQ(f.composer.slots[4].itemId, -1);
    EXPECT_TRUE(f.composer.slotModels[0][3].Empty());
    EXPECT_TRUE(f.composer.combined[0].Empty());
    // The override is already active, so this call must not save the state again. If it did, the
    // restore would bring back item 20 and not item 10.
    EXPECT_TRUE(f.Set(30));
    // The argument picks the hand: 1 is the main hand and 0 the off hand.
    EXPECT_TRUE(f.composer.ApplyPendingSlot(1));
    EXPECT_EQ(f.composer.slots[3].itemId, 10) << "the state from before the first override";
    EXPECT_EQ(f.composer.slots[4].itemId, 11);
    EXPECT_EQ(f.composer.slots[5].itemId, -1);
    EXPECT_FALSE(f.composer.mainHand.active);
    EXPECT_FALSE(f.composer.ApplyPendingSlot(1)) << "nothing active";
}

TEST(EntityModelComposer, SetPartEdgeCases) {
    {
        ComposerFixture f;
        f.config.mainHandHidden = {};
        f.composer.slots[3].itemId = -1;
        // 65535 stands for an empty hand and is stored as -1. The slot holds -1 already and there
        // is nothing to hide, so the call reports no change.
        EXPECT_FALSE(f.Set(65535)) << "65535 on an empty slot changes nothing";
        EXPECT_TRUE(f.composer.mainHand.active) << "but the override is active";
        EXPECT_FALSE(f.composer.ApplyPendingSlot(1)) << "same id, nothing saved: nothing restored";
    }
    {
        ComposerFixture f;
        // The answer is true because slot 4 changed, not slot 3. The hand's own models still fit
        // item 10, so they are not dropped.
        EXPECT_TRUE(f.Set(10)) << "the same id still hides the related slots";
        EXPECT_EQ(f.composer.slots[3].itemId, 10);
        EXPECT_FALSE(f.composer.slotModels[0][3].Empty()) << "the hand slot's holders stay";
        EXPECT_EQ(f.composer.slots[4].itemId, -1);
    }
    {
        ComposerFixture f;
        EXPECT_TRUE(f.Set(65535));
        EXPECT_EQ(f.composer.slots[3].itemId, -1);
    }
}

// Runs of hand overrides and restores on six slots: the main hand is slot 3
// (item 10), the off hand slot 1 (empty); slot 4 holds item 11, slot 5 is
// empty and slot 2 shows kit 7. Every holder starts full. After the run:
// each slot's item id, which slots keep an override and full holders, and
// whether the combined holders stayed.
TEST(EntityModelComposer, HandRunsLeaveTheSlotsAsTheOverrideRulesSay) {
    // The steps of a case run in order on one composer, and each is checked for its own answer, so
    // a wrong step is reported by its index even if the final state happens to match.
    enum Op { kSetMain, kSetOff, kRestoreMain, kRestoreOff };
    struct Step {
        Op op;
        int32_t v;  // the set's value
        bool answer;
    };
    struct Case {
        const char* what;
        // With an override on the slot even the same item id counts as a change, because the look
        // of the slot changes once the override is dropped.
        bool slot3Overridden;  // slot 3 starts with an override of its own
        std::vector<uint32_t> mainHidden;
        std::vector<Step> steps;
        std::array<int32_t, 6> items;
        std::array<bool, 6> overridden;
        // Checked for both kinds of slot model. A restore brings back ids and overrides but no
        // models, so a slot that was changed and then restored still has empty holders.
        std::array<bool, 6> holdersKept;
        bool combinedKept;
    };
    const bool T = true, F = false;
    // Take the run with two overrides and slot 4 hidden. Setting 10 changes only slot 4, and
    // setting 20 then changes slot 3. The restore returns items 10 and 11, while the holders of
    // slots 3 and 4 and the combined ones stay empty.
    const Case cases[] = {
        {"the same id on a slot without an override and nothing to hide",
         F,
         {},
         {{kSetMain, 10, F}},
         {-1, -1, -1, 10, 11, -1},
         {F, F, F, F, F, F},
         {T, T, T, T, T, T},
         T},
        {"the same id on a slot with an override: set again, the override dropped",
         T,
         {},
         {{kSetMain, 10, T}},
         {-1, -1, -1, 10, 11, -1},
         {F, F, F, F, F, F},
         {T, T, T, F, T, T},
         F},
        {"...and the restore gives the override back though the id did not change",
         T,
         {},
         {{kSetMain, 10, T}, {kRestoreMain, 0, T}},
         {-1, -1, -1, 10, 11, -1},
         {F, F, F, T, F, F},
         {T, T, T, F, T, T},
         F},
        {"a related slot already empty is left alone; a kit's slot has no item to hide",
         F,
         {2, 5},
         {{kSetMain, 20, T}},
         {-1, -1, -1, 20, 11, -1},
         {F, F, F, F, F, F},
         {T, T, T, F, T, T},
         F},
        {"the hand emptied hides the related slots",
         F,
         {4, 5},
         {{kSetMain, 65535, T}},
         {-1, -1, -1, -1, -1, -1},
         {F, F, F, F, F, F},
         {T, T, T, F, F, T},
         F},
        {"two overrides, one restore: the first state back",
         F,
         {4},
         {{kSetMain, 10, T}, {kSetMain, 20, T}, {kRestoreMain, 0, T}},
         {-1, -1, -1, 10, 11, -1},
         {F, F, F, F, F, F},
         {T, T, T, F, F, T},
         F},
        {"a restore of a hand never set gives nothing back",
         F,
         {4},
         {{kRestoreMain, 0, F}, {kRestoreOff, 0, F}},
         {-1, -1, -1, 10, 11, -1},
         {F, F, F, F, F, F},
         {T, T, T, T, T, T},
         T},
        {"the off hand restores its own slot, not the main hand's",
         F,
         {},
         {{kSetMain, 20, T}, {kSetOff, 30, T}, {kRestoreOff, 0, T}},
         {-1, -1, -1, 20, 11, -1},
         {F, F, F, F, F, F},
         {T, F, T, F, T, T},
         F},
        {"an emptied hand, then another item, then back",
         F,
         {},
         {{kSetMain, 65535, T}, {kSetMain, 40, T}, {kRestoreMain, 0, T}},
         {-1, -1, -1, 10, 11, -1},
         {F, F, F, F, F, F},
         {T, T, T, F, T, T},
         F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComposerFixture f;
        f.config.offHandSlot = 1;
        // Set before the first step, since each main hand step passes this list on to SetPart.
        f.config.mainHandHidden = c.mainHidden;
        f.composer.slots[2].kitId = 7;
        // Shared ownership lets the composer put this object aside and give it back later; the
        // test itself needs only to know whether the slot has one.
        const SlotOverrideRef own = std::make_shared<SlotOverride>();
        if (c.slot3Overridden) f.composer.parts[3] = own;
        for (const Step& step : c.steps) {
            EntityModelComposer& m = f.composer;
            bool answer = false;
            switch (step.op) {
                case kSetMain:
                    answer = m.SetPart(m.mainHand, m.slots[3], step.v, 3, f.config.mainHandHidden);
                    break;
                case kSetOff:
                    answer = m.SetPart(m.offHand, m.slots[1], step.v, 1, f.config.offHandHidden);
                    break;
                case kRestoreMain:
                    answer = m.ApplyPendingSlot(1);
                    break;
                case kRestoreOff:
                    answer = m.ApplyPendingSlot(0);
                    break;
            }
            // The loop goes by reference, so the difference of the addresses is the step's index
            // in the case.
            EXPECT_EQ(answer, step.answer) << "step " << (&step - c.steps.data());
        }
        for (size_t k = 0; k < 6; ++k) {
            EXPECT_EQ(f.composer.slots[k].itemId, c.items[k]) << "slot " << k;
            EXPECT_EQ(static_cast<bool>(f.composer.parts[k]), c.overridden[k]) << "slot " << k;
            // The bodies and the combined models both come in two kinds, and an item change has to
            // drop both, or one kind would go on showing the old item.
            for (int kind = 0; kind < 2; ++kind)
                EXPECT_EQ(!f.composer.slotModels[kind][k].Empty(), c.holdersKept[k])
                    << "slot " << k << " kind " << kind;
        }
        EXPECT_EQ(f.composer.slots[2].kitId, 7) << "the hands change item ids only";
        for (int kind = 0; kind < 2; ++kind)
            EXPECT_EQ(!f.composer.combined[kind].Empty(), c.combinedKept) << "kind " << kind;
    }
}

// The saved related slots stay after a restore; the next first override
// stores their state afresh, so a slot changed in between comes back as it
// was then, not as it was at the first run.
TEST(EntityModelComposer, ARestoreKeepsTheRelatedEntriesForTheNextRunToRefresh) {
    ComposerFixture f;
    ASSERT_TRUE(f.Set(20));
    ASSERT_TRUE(f.composer.ApplyPendingSlot(1));
    // A restore clears the saved id and override of the hand but leaves the entries of slots 4 and
    // 5 in place. Their presence alone therefore does not mean that an override is active.
    ASSERT_EQ(f.composer.mainHand.related.size(), 2u);
    EXPECT_EQ(f.composer.mainHand.savedItemId, -1);
    EXPECT_FALSE(f.composer.mainHand.savedPart);
    f.composer.slots[4].itemId = 12;
    // No override is active now, so this counts as a first one and saves the state again: slot 4
    // is stored with 12, over the 11 from the run before.
    ASSERT_TRUE(f.Set(20));
    ASSERT_TRUE(f.composer.ApplyPendingSlot(1));
    EXPECT_EQ(f.composer.slots[4].itemId, 12);
    // The entries are reused and not added again, otherwise there would be four after the second
    // run.
    EXPECT_EQ(f.composer.mainHand.related.size(), 2u) << "one entry per slot, in slot order";
    EXPECT_EQ(f.composer.mainHand.related[0].slot, 4u);
    EXPECT_EQ(f.composer.mainHand.related[1].slot, 5u);
}

// A restore reads the hand's slot from the configuration as it stands: with
// none configured only the related slots come back.
TEST(EntityModelComposer, ARestoreWithoutAConfiguredHandSlotPutsBackOnlyTheRelatedSlots) {
    ComposerFixture f;
    ASSERT_TRUE(f.Set(20));
    // Changed while the override is active. The hand slot is not remembered from the set, so slot
    // 3 keeps item 20, whereas slots 4 and 5 come back from entries that carry their own slot
    // numbers.
    f.config.mainHandSlot = -1;
    EXPECT_TRUE(f.composer.ApplyPendingSlot(1)) << "the related slots still come back";
    EXPECT_EQ(f.composer.slots[3].itemId, 20) << "no hand slot to put back";
    EXPECT_EQ(f.composer.slots[4].itemId, 11);
}

// Spot effect records by id over model file 300 (three bytes the recording
// service keeps); model 301 is on its way and 999 is in no index.
struct SpotFixture : RecordFixture {
    explicit SpotFixture(const std::map<int32_t, Bytes>& records) : RecordFixture(13, records) {
        source.SetIndex(47, {{300, {0}}, {301, {0}}});
        source.SetFile(47, 300, 0, {1, 2, 3});
    }
    SpotEffectDefinitionList& List() { return *dynamic_cast<SpotEffectDefinitionList*>(list.get()); }
    // Passes the caller's status on without resetting it, so a test can choose the value it holds
    // before the call. A record that is not found is reported and gives an empty model, and the
    // test goes on.
    SharedRef<Model> ModelOf(int32_t id, LoadStatus& status) {
        const SpotEffectDefinition* d = Get<SpotEffectDefinition>(id);
        EXPECT_TRUE(d) << "record " << id;
        return d ? d->GetModel(status, &service) : SharedRef<Model>();
    }
    RecordingBuildService service;
};

// Opcode 1 with model 300 (a two-byte big smart), then `more`, then the end.
Bytes SpotRecord(std::initializer_list<uint8_t> more = {}) {
    Bytes b(more);
    // 0x01 0x2C is 300. The top bit of the first byte is clear, which keeps the id in its two-byte
    // form.
    b.insert(b.begin(), {1, 0x01, 0x2C});
    b.push_back(0);
    return b;
}

TEST(SpotEffectModel, IsBuiltOnceAndServedFromTheCacheAsReadyTheSecondTime) {
    SpotFixture f({{5, SpotRecord()}});
    LoadStatus status = LoadStatus::kNotYet;
    const SharedRef<Model> first = f.ModelOf(5, status);
    EXPECT_EQ(status, LoadStatus::kReady);
    ASSERT_TRUE(first);
    ASSERT_EQ(f.service.builtNow.size(), 1u);
    EXPECT_EQ(f.service.builtNow[0].files, (std::vector<std::vector<uint8_t>>{{1, 2, 3}}));
    EXPECT_EQ(f.service.builtNow[0].modelId, 300);
    EXPECT_EQ(f.service.builtNow[0].merge, 1) << "compatible meshes are merged";
    EXPECT_TRUE(f.service.made.empty()) << "no build goes to the workers";
    EXPECT_EQ(f.List().models.Size(), 1u);

    // Put back so that ready has to be written by the second call. Serving from the cache must set
    // the status just as a build does.
    status = LoadStatus::kNotYet;
    const SharedRef<Model> second = f.ModelOf(5, status);
    EXPECT_EQ(status, LoadStatus::kReady);
    EXPECT_EQ(second.Get(), first.Get());
    EXPECT_EQ(f.service.builtNow.size(), 1u) << "the cache answers";
}

TEST(SpotEffectModel, TheBuildTakesTheRecordsScaleSubstitutionsAndLightness) {
    struct Case {
        const char* what;
        Bytes record;
        Float3 scale;
        std::vector<uint16_t> recolourFind, recolourReplace, retextureFind, retextureReplace;
        uint16_t lightness;
    };
    // The scales are divided by 128, so the bytes 0x01 0x80 are 384 and give 3. Lightness is
    // opcode 7's signed operand plus 64: 0x3F is 63 and gives 127, and 0xC0 is -64 and gives 0.
    const Case cases[] = {
        {"no edits: the builder's unit scale, lightness 64", SpotRecord(), {1, 1, 1}, {}, {}, {}, {}, 64},
        // Opcode 4 256/128 = 2 across x and z, opcode 5 64/128 = 0.5 up y.
        {"scaled", SpotRecord({4, 0x01, 0x00, 5, 0x00, 0x40}), {2, 0.5f, 2}, {}, {}, {}, {}, 64},
        {"only the vertical scale", SpotRecord({5, 0x01, 0x80}), {1, 3, 1}, {}, {}, {}, {}, 64},
        // Opcode 7 -64 gives lightness 0, which still applies.
        {"recoloured, retextured and darkened to 0",
         SpotRecord(
             {40, 1, 0x12, 0x34, 0x00, 0x42, 41, 2, 0xFF, 0xFF, 0x00, 0x07, 0x00, 0x03, 0x00, 0x04, 7, 0xC0}),
         {1, 1, 1},
         {0x1234},
         {0x0042},
         {0xFFFF, 3},
         {7, 4},
         0},
        {"lightness 127", SpotRecord({7, 0x3F}), {1, 1, 1}, {}, {}, {}, {}, 127},
    };
    for (const Case& c : cases) {
        SpotFixture f({{5, c.record}});
        LoadStatus status = LoadStatus::kNotYet;
        EXPECT_TRUE(f.ModelOf(5, status)) << c.what;
        ASSERT_EQ(f.service.builtNow.size(), 1u) << c.what;
        const BuiltNow& b = f.service.builtNow[0];
        EXPECT_FLOAT_EQ(b.scale.x, c.scale.x) << c.what;
        EXPECT_FLOAT_EQ(b.scale.y, c.scale.y) << c.what;
        EXPECT_FLOAT_EQ(b.scale.z, c.scale.z) << c.what;
        EXPECT_EQ(b.recolourFind, c.recolourFind) << c.what;
        EXPECT_EQ(b.recolourReplace, c.recolourReplace) << c.what;
        EXPECT_EQ(b.retextureFind, c.retextureFind) << c.what;
        EXPECT_EQ(b.retextureReplace, c.retextureReplace) << c.what;
        EXPECT_EQ(b.lightness, c.lightness) << c.what;
        // Set in every case, even where the lightness is 64. It lets the builder tell a lightness
        // of 0 that was asked for from none at all.
        EXPECT_EQ(b.lightnessAtZero, 1) << c.what;
    }
}

// The budget is 64 models: the 65th distinct one evicts the least recently
// used, which is not the first built once that one has been asked for again.
TEST(SpotEffectModel, TheSixtyFifthModelEvictsTheLeastRecentlyUsed) {
    std::map<int32_t, Bytes> records;
    // All 65 records name the same model file, yet each fills an entry of its own, because the
    // cache goes by the record's id.
    for (int32_t id = 0; id <= 64; ++id) records[id] = SpotRecord();
    SpotFixture f(records);
    LoadStatus status = LoadStatus::kNotYet;
    SharedRef<Model> firstOfOne;
    for (int32_t id = 0; id < 64; ++id) {
        SharedRef<Model> m = f.ModelOf(id, status);
        ASSERT_TRUE(m) << id;
        // Kept so that model 1 has an owner outside the cache when it is evicted.
        if (id == 1) firstOfOne = m;
    }
    ASSERT_EQ(f.List().models.Size(), 64u);
    // The read counts as a use. It moves model 0 to the front and leaves model 1 as the oldest, so
    // the next new model pushes out 1 and not 0.
    f.ModelOf(0, status);
    ASSERT_EQ(f.service.builtNow.size(), 64u) << "model 0 is served, now the most recent";

    EXPECT_TRUE(f.ModelOf(64, status));
    EXPECT_EQ(f.service.builtNow.size(), 65u);
    EXPECT_EQ(f.List().models.Size(), 64u);
    EXPECT_FALSE(f.List().models.FindHandle(1)) << "the least recently used went";
    // A count of one means that the cache has given up its reference and the test holds the last
    // one.
    EXPECT_TRUE(firstOfOne.Block() != nullptr && firstOfOne.UseCount() == 1)
        << "an evicted model lives on while its user holds it";
    f.ModelOf(0, status);
    EXPECT_EQ(f.service.builtNow.size(), 65u) << "model 0 stayed";
    const SharedRef<Model> again = f.ModelOf(1, status);
    EXPECT_EQ(status, LoadStatus::kReady);
    EXPECT_EQ(f.service.builtNow.size(), 66u) << "model 1 is built again";
    // The old model is still held, so its address cannot be reused and a different pointer proves
    // a new build.
    EXPECT_NE(again.Get(), firstOfOne.Get());
}

TEST(SpotEffectModel, WhatHoldsABuildBack) {
    struct Case {
        const char* what;
        bool enabled;
        bool buildFails;
        Bytes record;
        // The answer for each of the two values the status held before.
        LoadStatus afterNotYet, afterFailed;
    };
    // 0x012D is model 301 and 0x03E7 is model 999. Only the first case leaves the status
    // untouched; the others write their own answer whatever was there before.
    const Case cases[] = {
        {"models not enabled: the status stays", false, false, SpotRecord(), LoadStatus::kNotYet,
         LoadStatus::kFailed},
        // Model 301's file is indexed but not here yet.
        {"file on its way", true, false, {1, 0x01, 0x2D, 0}, LoadStatus::kNotYet, LoadStatus::kNotYet},
        {"file not in the index", true, false, {1, 0x03, 0xE7, 0}, LoadStatus::kFailed, LoadStatus::kFailed},
        {"no model", true, false, {0}, LoadStatus::kFailed, LoadStatus::kFailed},
        {"a file that will not build", true, true, SpotRecord(), LoadStatus::kFailed, LoadStatus::kFailed},
    };
    for (const Case& c : cases) {
        // Starting from both values separates an answer that was written from one that was merely
        // left standing.
        for (LoadStatus before : {LoadStatus::kNotYet, LoadStatus::kFailed}) {
            SpotFixture f({{5, c.record}});
            f.service.enabled = c.enabled;
            f.service.buildNowFails = c.buildFails;
            LoadStatus status = before;
            EXPECT_FALSE(f.ModelOf(5, status)) << c.what;
            EXPECT_EQ(status, before == LoadStatus::kNotYet ? c.afterNotYet : c.afterFailed) << c.what;
            // A failing build is tried once and logged, while the other cases stop before they
            // reach the service.
            EXPECT_EQ(f.service.builtNow.size(), c.buildFails ? 1u : 0u) << c.what;
            // A failure is not remembered in the cache.
            EXPECT_EQ(f.List().models.Size(), 0u) << c.what;
        }
    }
}

TEST(SpotEffectModel, AFallbackModelIsServedForEveryModelNotCached) {
    SpotFixture f({{5, SpotRecord()}, {6, SpotRecord()}});
    LoadStatus status = LoadStatus::kNotYet;
    // Built before the fallback is set, so record 5 has a cached model of its own and record 6 has
    // none.
    const SharedRef<Model> built = f.ModelOf(5, status);
    f.List().fallbackModel = StandInModel();
    status = LoadStatus::kNotYet;
    EXPECT_EQ(f.ModelOf(6, status).Get(), f.List().fallbackModel.Get());
    EXPECT_EQ(status, LoadStatus::kReady);
    EXPECT_EQ(f.ModelOf(5, status).Get(), built.Get()) << "a cached model comes first";
    // Serving the fallback started no build for record 6.
    EXPECT_EQ(f.service.builtNow.size(), 1u);
}

// The list's clear empties the cache; its age trim drops only the models
// nobody else holds.
TEST(SpotEffectModel, TheListsClearAndAgeTrimReachTheModels) {
    SpotFixture f({{5, SpotRecord()}, {6, SpotRecord()}});
    LoadStatus status = LoadStatus::kNotYet;
    // The test becomes a second owner of model 5. The result for record 6 is thrown away at once,
    // which leaves the cache as its only owner.
    SharedRef<Model> held = f.ModelOf(5, status);
    f.ModelOf(6, status);
    f.list->Trim(1);
    EXPECT_TRUE(f.List().models.FindHandle(5)) << "held elsewhere";
    EXPECT_FALSE(f.List().models.FindHandle(6)) << "only the cache held it";
    // Unlike the trim, a clear also drops a model that is held elsewhere; the holder keeps it, but
    // the cache no longer finds it.
    f.list->Clear();
    EXPECT_EQ(f.List().models.Size(), 0u);
    f.ModelOf(5, status);
    // Two builds before the trim and one after the clear.
    EXPECT_EQ(f.service.builtNow.size(), 3u) << "built again after the clear";
}

}  // namespace
}  // namespace kel
