// Model component commands on a model component standing in the group as
// its second component (so its changes are tracked): each case a script
// and the fields it must leave, the change kinds it records and what stays
// on the stack; setters that check the type only pop on a rectangle.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>

#include "bench_context.h"  // ExpectOwnHandlers
#include "command_fixture.h"
#include "core/allocator_watch.h"
#include "model/model.h"
#include "ui/model_component.h"

namespace kel::commands_test {
namespace {

// Each case runs on a component built anew, and both `before` and `check` may be null. `ints` is
// compared exactly, so an empty list claims that the script left nothing on the int stack.
struct ModelCase {
    const char* what;
    // Runs after Fresh, so it only has to set the fields in which a case differs from the common
    // start.
    std::function<void(ModelComponent&)> before;
    std::string body;
    std::vector<int32_t> ints;
    std::function<void(ModelComponent&)> check;
    // Kinds the change log must hold for the component's own id (slot kinds
    // are checked apart).
    std::set<int32_t> kinds;
};

// The tests share one component, `model`, which takes slot 1 of the group that Build lays out.
// Fresh may be called again within a test: it replaces the component and empties the log, so every
// round of a loop starts from the same state.
struct ModelCommands : CommandFixture {
    void SetUp() override {
        CommandFixture::SetUp();
        Fresh();
    }
    // A model component in the rectangle's place, showing model 17 of a
    // drawn copy that must survive unless a case drops it.
    void Fresh() {
        // Build has to come first, because the model is put into the group it lays out.
        Build("");
        model = std::make_shared<ModelComponent>(&host, &cache, 6, 0);
        // The ids must match the slot the model is put in. ComponentId() is later pushed as the
        // argument of the by-id commands and used as the key into the change log.
        model->interfaceId = 5;
        model->componentIndex = 1;
        model->parentIndex = 0;
        model->modelId = 17;
        // With the flag at 0 here, a 1 found after a run comes from the script.
        model->rebuildModel = 0;
        group->components[1].component = model;
        // The tests compare the total number of pending changes, so nothing from the set-up may
        // remain in the log.
        log.Clear();
    }
    std::shared_ptr<ModelComponent> model;
};

TEST_F(ModelCommands, EachCommandChangesItsFieldsAndRecordsItsKinds) {
    const ModelCase cases[] = {
        {"model: kind 2 becomes 1 and keeps id 5",
         [](ModelComponent& m) { m.modelKind = 2, m.modelId = 5; },
         Push({5}) + "    op542\n    op242",
         {5},
         [](ModelComponent& m) {
             // The id was 5 before the run too, so the kind is what changes. op242 then answers 5
             // because the kind is 1; the next case leaves kind 2 in place and gets -1.
             EXPECT_EQ(m.modelKind, 1);
             EXPECT_EQ(m.modelId, 5);
         },
         {4}},
        {"model getter of another kind",
         [](ModelComponent& m) { m.modelKind = 2; },
         "    op242",
         {-1},
         nullptr,
         {}},
        {"an NPC model drops the override even for the same id",
         [](ModelComponent& m) {
             // Fresh already set id 17, so with kind 2 the script asks for exactly what the
             // component shows. The override must go even so, and the missing override is the
             // reason for a rebuild.
             m.modelKind = 2;
             m.npcOverride = std::make_unique<NpcModelOverride>();
         },
         Push({17}) + "    op112",
         {},
         [](ModelComponent& m) {
             EXPECT_EQ(m.npcOverride, nullptr);
             EXPECT_EQ(m.modelId, 17);
             EXPECT_EQ(m.rebuildModel, 1) << "the model is built again";
         },
         {4}},
        {"an NPC head",
         nullptr,
         Push({40}) + "    op70",
         {},
         [](ModelComponent& m) {
             EXPECT_EQ(m.modelKind, 6);
             EXPECT_EQ(m.modelId, 40);
         },
         {4}},
        {"the local player without one is player 0",
         nullptr,
         "    op98",
         {},
         [](ModelComponent& m) {
             EXPECT_EQ(m.modelKind, 3);
             EXPECT_EQ(m.modelId, 0);
             EXPECT_EQ(m.appearanceKey, 0);
         },
         {4}},
        {"a player by index with overrides",
         nullptr,
         Push({9}) + "    op266",
         {},
         [](ModelComponent& m) {
             EXPECT_EQ(m.modelKind, 5);
             EXPECT_EQ(m.modelId, 9);
         },
         {4}},
        {"a new animation restarts, the drawn copy stays",
         nullptr,
         Push({808}) + "    op519",
         {},
         [](ModelComponent& m) {
             // The next case sets 808 beforehand and runs the same script: rebuildModel then stays
             // 0, yet change kind 5 is logged both times.
             EXPECT_EQ(m.animationId, 808);
             EXPECT_EQ(m.rebuildModel, 1);
             EXPECT_EQ(m.reapplyAnimation, 0) << "from its first frame";
         },
         {5}},
        {"the same animation changes nothing but is recorded",
         [](ModelComponent& m) { m.animationId = 808; },
         Push({808}) + "    op519",
         {},
         [](ModelComponent& m) { EXPECT_EQ(m.rebuildModel, 0); },
         {5}},
        {"the view: rotation x 16777217 goes through a float",
         [](ModelComponent& m) { m.thirdViewOffset = 4; },
         Push({3, -7, 16777217, 300, 20, 650}) +
             "    op73\n    op88\n    op933\n    op958\n    op1085\n    op983\n"
             "    op1370",
         {3, -7, 16777216, 300, 20, 650},
         [](ModelComponent& m) {
             // 16777217 is 2^24 + 1, which a 32-bit float cannot hold, so the getter returns
             // 16777216. The offset of 4 set beforehand shows that the script writes a 0 instead
             // of leaving the field alone. The sixth value, 650, is the zoom, read by the same
             // op1370 as in the next case.
             EXPECT_EQ(m.thirdViewOffset, 0);
             EXPECT_EQ(m.rebuildModel, 0) << "the view needs no new model";
         },
         {8, 10}},
        {"zoom", nullptr, Push({1200}) + "    op796\n    op1370", {1200}, nullptr, {8}},
        {"screen offset: x pushed first",
         nullptr,
         Push({12, -4}) + "    op1131",
         {},
         [](ModelComponent& m) {
             // The empty kind set of this case is a claim as well: moving the offset leaves no
             // entry in the change log.
             EXPECT_EQ(m.offsetX, 12);
             EXPECT_EQ(m.offsetY, -4);
         },
         {}},
        {"extra values in push order",
         nullptr,
         Push({1, 2, 3, 4}) + "    op1049",
         {},
         [](ModelComponent& m) {
             EXPECT_EQ(m.extraValues, (std::array<int32_t, 4>{1, 2, 3, 4}));
         },
         {}},
        {"orthographic only by 1",
         nullptr,
         Push({2}) + "    op287",
         {},
         [](ModelComponent& m) { EXPECT_EQ(m.projectionSwitch, 0); },
         {}},
        {"light colours 300 and -5 are held to 0..1, the vector is normalised with y turned",
         nullptr,
         Push({512, 128, 64, 300, -5, 255, 3, 0, 4, 77}) + "    op527",
         {},
         [](ModelComponent& m) {
             // Intensities are given in 256ths: 512 / 256 = 2.0, 128 / 256 = 0.5 and 64 / 256 =
             // 0.25. Unlike the colours they are not held to 1.
             EXPECT_FLOAT_EQ(m.ambientIntensity, 2.0f);
             EXPECT_FLOAT_EQ(m.sunIntensity, 0.5f);
             EXPECT_FLOAT_EQ(m.thirdIntensity, 0.25f);
             // Colours are given in 255ths and then clamped: 300 would be about 1.18 and becomes
             // 1, -5 becomes 0, and 255 is 1 within rounding.
             EXPECT_FLOAT_EQ(m.lightColour[0], 1.0f);
             EXPECT_FLOAT_EQ(m.lightColour[1], 0.0f);
             EXPECT_NEAR(m.lightColour[2], 1.0f, 1e-6f);
             // The vector (3, 0, 4) has length 5, which gives 3 / 5 = 0.6 and 4 / 5 = 0.8. Its y
             // is 0, so this case does not show the change of sign.
             EXPECT_FLOAT_EQ(m.lightVector[0], 0.6f);
             EXPECT_FLOAT_EQ(m.lightVector[2], 0.8f);
             EXPECT_EQ(m.extraLight, 77);
         },
         {}},
        {"a zero light vector keeps the old direction",
         nullptr,
         Push({256, 256, 0, 255, 255, 255, 0, 0, 0, 1}) + "    op527",
         {},
         [](ModelComponent& m) {
             // This is the x the component had from its constructor. Dividing the zero vector by
             // its own length would give NaN in all three parts, which the next check would catch.
             EXPECT_FLOAT_EQ(m.lightVector[0], -0.70014006f);
             EXPECT_FALSE(std::isnan(m.lightVector[1]));
         },
         {}},
        {"the light reset restores every field",
         nullptr,
         Push({512, 128, 64, 10, 20, 30, 3, 0, 4, 77}) + "    op527\n    op145",
         {},
         [](ModelComponent& m) {
             // A newly built component supplies the expected values, so the reset is held to the
             // constructor's defaults and not to numbers copied into the test. It needs no host or
             // cache, because only its fields are read.
             ModelComponent fresh(nullptr, nullptr, 6, 0);
             EXPECT_EQ(m.ambientIntensity, fresh.ambientIntensity);
             EXPECT_EQ(m.sunIntensity, fresh.sunIntensity);
             EXPECT_EQ(m.thirdIntensity, fresh.thirdIntensity);
             EXPECT_EQ(m.lightColour, fresh.lightColour);
             EXPECT_EQ(m.lightVector, fresh.lightVector);
             EXPECT_EQ(m.extraLight, -1);
         },
         {}},
    };
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        if (c.before) c.before(*model);
        ASSERT_TRUE(Run(c.body, model));
        EXPECT_EQ(TakenInts(), c.ints);
        if (c.check) c.check(*model);
        for (int32_t kind : c.kinds) EXPECT_TRUE(log.IsPending(kind, model->ComponentId())) << kind;
        // The loop above finds each expected kind, and the equal count rules out any further
        // entry, so together they compare the whole log.
        EXPECT_EQ(log.PendingCount(), c.kinds.size());
    }
}

TEST_F(ModelCommands, ModelKindChangesDropTheDrawnCopyAndTheViewDoesNot) {
    // A drawn copy stands for "something on screen": a kind or id change
    // must release it, a slot change must keep it till the new model is ready.
    const struct {
        const char* what;
        std::string body;
        bool dropped;
    } cases[] = {
        {"a new id", Push({18}) + "    op542", true},
        {"the same id", Push({17}) + "    op542", false},
        {"another kind", Push({17}) + "    op70", true},
        {"a recolour", Push({0, 100, 200}) + "    op948", false},
        {"the zoom", Push({3}) + "    op796", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        // An empty Model is enough, because the test only asks whether the component still holds
        // the pointer.
        model->drawnModel = MakeShared<Model>();
        ASSERT_TRUE(Run(c.body, model));
        EXPECT_EQ(!model->drawnModel, c.dropped);
    }
}

// Slots run from 0 to 4. For a slot in that range the lists are made and the change is logged even
// when the pair itself is refused; for other slots the arguments are popped and nothing else
// happens.
TEST_F(ModelCommands, RecolourAndRetextureSlots) {
    const struct {
        const char* what;
        uint16_t op;
        std::initializer_list<int32_t> pushed;
        bool lists;
        int32_t slot;
        // What the slot holds afterwards, not what was pushed. A refused pair leaves 0 and 0, and
        // a retexture keeps the low 16 bits: 0x1FFFF becomes 0xFFFF and -2 becomes 0xFFFE.
        uint16_t find, replace;
        bool recorded;
    } cases[] = {
        {"slot 5 only pops", 948, {5, 100, 200}, false, 0, 0, 0, false},
        {"slot -1 only pops", 948, {-1, 100, 200}, false, 0, 0, 0, false},
        {"find 0xFFFF makes the lists, stores nothing, still records",
         948,
         {2, 0xFFFF, 4},
         true,
         2,
         0,
         0,
         true},
        {"replace -1 is kept as 0xFFFF", 948, {0, 100, -1}, true, 0, 100, 0xFFFF, true},
        {"replace -2 is refused", 948, {1, 100, -2}, true, 1, 0, 0, true},
        {"retextures take any 16 bits", 1232, {4, 0x1FFFF, -2}, true, 4, 0xFFFF, 0xFFFE, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        ASSERT_TRUE(Run(Push(c.pushed) + Op(c.op), model));
        EXPECT_EQ(TakenInts(), std::vector<int32_t>{});
        const bool recolour = c.op == 948;
        const auto& finds = recolour ? model->recolourFind : model->retextureFind;
        const auto& replaces = recolour ? model->recolourReplace : model->retextureReplace;
        // Both lists are made at their full length of five on the first valid slot, so later
        // writes never have to grow them.
        ASSERT_EQ(finds.size(), c.lists ? 5u : 0u);
        ASSERT_EQ(replaces.size(), finds.size());
        if (c.lists) {
            EXPECT_EQ(finds[static_cast<size_t>(c.slot)], c.find);
            EXPECT_EQ(replaces[static_cast<size_t>(c.slot)], c.replace);
        }
        const int32_t key = model->ComponentId() | (c.slot * 5);
        // Recolours are logged as kind 18 and retextures as kind 17.
        EXPECT_EQ(log.IsPending(recolour ? 18 : 17, key), c.recorded);
        EXPECT_EQ(log.PendingCount(), c.recorded ? 1u : 0u);
    }
}

TEST_F(ModelCommands, APartNumberPastAnyModelListGrowsNothing) {
    model->modelKind = 2;
    model->npcOverride = std::make_unique<NpcModelOverride>();
    // A model list counts its parts in one byte: 255 is the last part.
    ASSERT_TRUE(Run(Push({255, 7}) + "    op843", model));
    ASSERT_EQ(model->npcOverride->modelIds.size(), 255u);
    EXPECT_EQ(model->npcOverride->modelIds.back(), 7);
    test::AllocatorWatch watch(test::AllocatorWatch::kCreatorThread);
    // The limit is 1 MiB. A list of 2000000000 four-byte ids would need about 8 GB and be refused,
    // whereas one of 256 ids would slip under the limit; the size check at the end covers that
    // case.
    watch.refuseAbove = 1 << 20;
    for (int32_t part : {256, 2000000000, INT32_MAX}) {
        // Run must still succeed: a part number that is too large is ignored and does not end the
        // script.
        EXPECT_TRUE(Run(Push({part, 8}) + "    op843", model)) << part;
        EXPECT_TRUE(Run(Push({part, 8}) + "    op623", model)) << part;
    }
    watch.Stop();
    EXPECT_EQ(watch.refusedLarge.load(), 0) << "no list was grown for them";
    EXPECT_EQ(model->npcOverride->modelIds.size(), 255u);
}

TEST_F(ModelCommands, TheTypeCheckedCommandsOnlyPopOnARectangle) {
    // Puts the rectangle back into the slot that SetUp gave to the model.
    Build("");
    ASSERT_TRUE(Run(Push({5}) + "    op542\n" + Push({0, 100, 200}) + "    op948\n" + Push({0, 1, 2}) +
                        "    op1232\n    op242",
                    button_));
    // The single -1 is the answer of op242 for a component that is no model. A setter that left
    // one of its arguments behind would show up here as a further value.
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{-1}));
    EXPECT_EQ(log.PendingCount(), 0u);
}

TEST_F(ModelCommands, TheNpcOverrideGrowsItsPartsAndKeepsItsStamp) {
    model->modelKind = 2;
    auto two = std::make_unique<NpcModelOverride>();
    two->modelIds = {100, 101};
    two->recolourReplace = {1, 2, 3};
    model->npcOverride = std::move(two);
    ASSERT_TRUE(Run(Push({4, 555}) + "    op843", model));
    ASSERT_NE(model->npcOverride, nullptr);
    // Part numbers count from 1, so part 4 is written to index 3. The list grows from two entries
    // to four, and the skipped part 3 is filled with -1.
    EXPECT_EQ(model->npcOverride->modelIds, (std::vector<int32_t>{100, 101, -1, 555}));
    EXPECT_EQ(model->npcOverride->partValues.size(), 0u) << "the model list keeps no transforms";
    const uint64_t first = model->npcOverride->key;
    EXPECT_EQ(first & 0xFFFFFFFFu, 0xFFFFFFFFu);

    // Slot numbers count from 1; one past the list writes nothing.
    ASSERT_TRUE(Run(
        Push({2, 77}) + "    op399\n" + Push({9, 78}) + "    op399\n" + Push({0, 79}) + "    op399", model));
    // Slot 2 is index 1 and becomes 77. Slot 9 lies past the three entries and slot 0 before the
    // first, so 78 and 79 are dropped without growing the list.
    EXPECT_EQ(model->npcOverride->recolourReplace, (std::vector<uint16_t>{1, 77, 3}));
    EXPECT_NE(model->npcOverride->key, first) << "every change takes a new stamp";
    EXPECT_EQ(model->rebuildModel, 1);
}

TEST_F(ModelCommands, AHeadPartTransformStartsFromUnitScales) {
    model->modelKind = 6;
    // Part 3, model 900, scale 3/2, rotation (1, 2, 3), translation (4, 5, 6).
    ASSERT_TRUE(Run(Push({3, 900, 3, 2, 1, 2, 3, 4, 5, 6}) + "    op657\n" +
                        Push({1, 901, 5, 0, 0, 0, 0, 0, 0, 0}) + "    op657",
                    model));
    // The test sets no override itself, so the commands must have put one in place.
    const NpcModelOverride& o = *model->npcOverride;
    EXPECT_TRUE(o.hasTransforms);
    EXPECT_EQ(o.modelIds, (std::vector<int32_t>{901, -1, 900}));
    // Part 3 gets 3 / 2 = 1.5. Part 2 was never named and keeps the scale 1, as does part 1, whose
    // pair 5 / 0 must not be divided.
    EXPECT_EQ(o.partValues, (std::vector<float>{1.0f, 1.0f, 1.5f})) << "a divisor of 0 keeps the scale";
    EXPECT_EQ(o.partVectorsA[2].x, 1.0f);
    EXPECT_EQ(o.partVectorsA[2].z, 3.0f);
    EXPECT_EQ(o.partVectorsB[2].y, 5.0f);
    EXPECT_EQ(o.partVectorsB[0].x, 0.0f);
}

TEST_F(ModelCommands, TheByIdFormReachesTheSameComponent) {
    // The script runs with the rectangle as its component, so the zoom can only reach the model
    // through the pushed id, which goes on top of the value.
    ASSERT_TRUE(
        Run(Push({250, model->ComponentId()}) + "    op617\n" + Push({model->ComponentId()}) + "    op473",
            button_));
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{250}));
    EXPECT_EQ(model->zoom, 250);
}

TEST(ComponentModelCommandTable, EachOpcodeHasItsOwnHandler) {
    // These are 56 opcodes: 28 commands, each with one form for the active component and one by
    // id.
    ExpectOwnHandlers({24,  70,  73,   88,   98,   112,  145,  176,  242,  266,  287,  317,  394,  399,
                       445, 473, 486,  489,  519,  527,  542,  547,  577,  617,  623,  635,  657,  671,
                       737, 773, 796,  812,  843,  852,  875,  905,  933,  948,  954,  958,  980,  983,
                       997, 998, 1041, 1049, 1053, 1061, 1079, 1085, 1131, 1155, 1232, 1288, 1370, 1376});
}

}  // namespace
}  // namespace kel::commands_test
