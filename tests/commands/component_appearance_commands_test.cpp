// Appearance commands on real components: the graphic's image variant fields,
// its image size while the sprite loads, the caret measures of a text laid
// out with a font the game-data builder encodes, and the six object commands
// over item records of the builder. Each case a script and what it leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>

#include "../script/command_fixture.h"
#include "asset/image/sprite_file_table.h"
#include "asset/texture/texture_manager.h"
#include "command_fixture.h"
#include "gamedata/record_encoders.h"
#include "script/script_opcode_table.h"
#include "ui/graphic_component.h"
#include "ui/model_component.h"
#include "ui/shape_components.h"
#include "ui/text_component.h"

namespace kel::commands_test {
namespace {

// Advances 6, the space 4; ascent (the font's line height) 10; metric byte 3,
// the caret's vertical offset, 9.
SharedRef<FontMetrics> TestFont(int32_t id, int32_t baseline) {
    Json::Value font;
    font["widths"]["all"] = 6;
    // Key 32 is the character code of the space and overrides the width under "all".
    font["widths"]["32"] = 4;
    font["heights"]["all"] = 8;
    font["tops"] = 2;
    font["x"]["all"] = 0;
    font["x"]["step"] = 8;
    font["y"] = 0;
    font["baseline"] = baseline;
    // The 9 in third place is the y of a caret on the first row; the second row's 19 is that 9
    // plus the line height of 10.
    for (int v : {1, 2, 9, 3}) font["metrics"].append(v);
    font["scale"] = 1;
    // The font is encoded to file bytes and decoded again, so the measures below rest on the same
    // decoder that reads a font file.
    const gamedata::Bytes bytes = gamedata::EncodeFontMetrics(font);
    ByteBuffer file(bytes.size());
    std::memcpy(file.Data(), bytes.data(), bytes.size());
    return DecodeFontMetricsFile(file, id);
}

struct AppearanceCommands : CommandFixture {
    void SetUp() override {
        // The base goes first: it installs the command context and builds the rectangle that Run
        // falls back on when no component is given.
        CommandFixture::SetUp();
        engine.registry.Font(7) = TestFont(7, 10);
        // With a line height of 0 the rows of font 8 have no distance between them. No font is
        // registered as 99, which a test below uses for a missing one.
        engine.registry.Font(8) = TestFont(8, 0);
    }
    // Makes a text that belongs to no interface group, so Run must be handed it directly. A
    // lineHeight of 0 means the font's own line height is used.
    std::shared_ptr<TextComponent> MakeText(const std::string& text, int32_t width, uint8_t lineHeight = 0,
                                            int32_t font = 7) {
        auto t = std::make_shared<TextComponent>(&host, &cache, 4, 0);
        t->text = text;
        t->fontId = font;
        t->lineHeight = lineHeight;
        // Set by hand because no layout pass runs over this component; the wrapping takes its
        // width from here, and 0 means no wrapping.
        t->computedWidth = width;
        return t;
    }
    std::shared_ptr<GraphicComponent> MakeGraphic() { return std::make_shared<GraphicComponent>(&host, &cache, 5, 0); }
};

TEST_F(AppearanceCommands, ImageVariantSettersStoreTheirFieldsOnGraphicsOnly) {
    auto graphic = MakeGraphic();
    graphic->spriteId = 3;
    // 718 keeps only the low byte of its value, so 258 becomes 258 - 256 = 2.
    ASSERT_TRUE(Run(Push({258}) + Op(718) + Push({0x00FF8040}) + Op(714) + Push({1}) + Op(917), graphic));
    EXPECT_EQ(graphic->variantLevel, 2) << "low 8 bits of the outline";
    EXPECT_EQ(graphic->variantWord, 0x00FF8040u);
    EXPECT_EQ(graphic->variantFlag, 1);
    // Sprite, image flag, outline and shadow all land in the image key.
    EXPECT_EQ(graphic->VariantKey(), 3u | 1u << 18 | 2u << 19 | uint64_t{0x00FF8040} << 21);
    // The flag is 1 from the run before, so the 2 must clear it and not merely be ignored. With
    // the other two fields at 0 as well, only the sprite id is left in the key.
    ASSERT_TRUE(Run(Push({2}) + Op(917) + Push({0}) + Op(714) + Push({0}) + Op(718), graphic));
    EXPECT_EQ(graphic->VariantKey(), 3u) << "a flag of 2 is not set";
    EXPECT_TRUE(TakenInts().empty());

    // The same setters on a text or the rectangle pop their value and change nothing.
    auto text = MakeText("a", 10);
    // A text has none of the three fields, so the empty int stack is what shows that each setter
    // popped its operand.
    ASSERT_TRUE(Run(Push({2}) + Op(718) + Push({5}) + Op(714) + Push({1}) + Op(917), text));
    EXPECT_TRUE(TakenInts().empty());
}

TEST_F(AppearanceCommands, SpriteSizeWaitsOnlyForARealSprite) {
    // No sprite: nothing to wait for.
    auto none = MakeGraphic();
    ASSERT_TRUE(Run(Op(1228), none));
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{0, 0}));
    // Another type pushes 0, 0 as well.
    ASSERT_TRUE(Run(Op(1228)));
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{0, 0}));

    // A sprite whose image never arrives keeps the script waiting on the
    // instruction with its stacks untouched.
    testing::SpriteFileTable files;
    // This local manager hides the fixture's member of the same name, which has no file table.
    TextureManager textures(&files, 256);
    GraphicServices services;
    services.textures = &textures;
    GraphicComponent::SetServices(&services);
    auto waiting = MakeGraphic();
    waiting->spriteId = 9;
    ScriptState state;
    // The 77 is a marker: a handler that popped or pushed anything before giving up would change
    // the depth or the top value.
    state.intStack.Push(77);
    ComponentRef ref = waiting;
    const ScriptOpcodeEntry& active = ScriptOpcodeTable::At(1228);
    state.Active().component = ToSharedRef(ref);
    // The handler is called directly because Run cannot show this result: a suspended script would
    // not reach the instruction that takes the stacks. Since the instruction is tried again later,
    // it must leave the stacks as it found them.
    EXPECT_EQ(active.handler(engine.client, state), ScriptStatus::Suspend);
    EXPECT_EQ(state.intStack.Depth(), 1u);
    EXPECT_EQ(state.intStack.At(0), 77);
    // The services pointer is shared by all graphics and points at locals of this test, so it must
    // be cleared before they go out of scope.
    GraphicComponent::SetServices(nullptr);
}

TEST_F(AppearanceCommands, CharPositionFollowsTheWrappedLines) {
    // "ab cd" in 15 pixels: "ab " (6 + 6 + 4) and "cd"; lines 10 apart.
    const struct {
        const char* what;
        std::string text;
        int32_t width;
        uint8_t lineHeight;
        // Counts characters of the raw text, in which the break tag takes four. In the break cases
        // 2 stands before the tag and 6 just after it, both at the start of the second line; 7 is
        // past the c and so 6 pixels in.
        int32_t index;
        // x, then y. Index 4 with a line height byte of 12 is one character into the second line:
        // x 6, y 9 + 12 = 21. Without a width, index 5 is past all five characters: 6 + 6 + 4 + 6
        // + 6 = 28. An empty text gives 0, 0 without the vertical offset.
        std::vector<int32_t> point;
    } cases[] = {
        {"before the first character: the vertical offset", "ab cd", 15, 0, 0, {0, 9}},
        {"a line height byte moves the caret before the first character down", "ab cd", 15, 12, 0, {0, 21}},
        {"but not the caret after the first", "ab cd", 15, 12, 1, {6, 9}},
        {"negative index as 0", "ab cd", 15, 0, -4, {0, 9}},
        {"inside the first line", "ab cd", 15, 0, 2, {12, 9}},
        {"after the space the caret starts the second line", "ab cd", 15, 0, 3, {0, 19}},
        {"second line, line height byte 12", "ab cd", 15, 12, 4, {6, 21}},
        {"past the end: the end of the last line", "ab cd", 15, 0, 99, {12, 19}},
        {"no width: one line", "ab cd", 0, 0, 5, {28, 9}},
        {"after a break the next line begins", "ab<br>cd", 100, 0, 2, {0, 19}},
        {"after the break's tag still at its start", "ab<br>cd", 100, 0, 6, {0, 19}},
        {"one character into it", "ab<br>cd", 100, 0, 7, {6, 19}},
        {"an empty text", "", 100, 0, 3, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Run(Push({c.index}) + Op(95), MakeText(c.text, c.width, c.lineHeight)));
        EXPECT_EQ(TakenInts(), c.point);
    }
}

TEST_F(AppearanceCommands, CharAtFindsTheNearestBoundary) {
    const struct {
        const char* what;
        std::string text;
        int32_t width;
        uint8_t lineHeight;
        // y picks the row by the line step and is held to the rows there are: with a step of 12, y
        // 11 is row 0 and y 12 is row 1. x then picks the nearest boundary in that row; 9 lies
        // midway between 6 and 12 and goes to 12.
        int32_t x, y;
        // Counted from the start of the whole text. The second line starts at 3, so x 7 there
        // gives 3 + 1 = 4, and an x left of a line gives its start less 1, which is -1 on the
        // first line.
        int32_t index;
    } cases[] = {
        {"x 0 is the start of the line", "ab cd", 15, 0, 0, 0, 0},
        {"left of the first line", "ab cd", 15, 0, -3, 0, -1},
        {"left of the second line is the last of the first", "ab cd", 15, 0, -3, 10, 2},
        {"nearer the first boundary", "ab cd", 15, 0, 7, 0, 1},
        {"nearer the second", "ab cd", 15, 0, 10, 0, 2},
        {"a tie goes to the later boundary", "ab cd", 15, 0, 9, 0, 2},
        {"second line", "ab cd", 15, 0, 7, 12, 4},
        {"below the last line answers on the last line", "ab cd", 15, 0, 50, 500, 5},
        {"above the text is the first line", "ab cd", 15, 0, 7, -40, 1},
        {"a line height byte of 12", "ab cd", 15, 12, 0, 11, 0},
        {"a line height byte of 12, second row", "ab cd", 15, 12, 0, 12, 3},
        {"no width: one line", "ab cd", 0, 0, 50, 30, 5},
        {"a lone break at the end is taken off", "ab<br>", 100, 0, 50, 10, 2},
        {"an empty text", "", 100, 0, 5, 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Run(Push({c.x, c.y}) + Op(111), MakeText(c.text, c.width, c.lineHeight)));
        EXPECT_EQ(TakenInts(), (std::vector<int32_t>{c.index}));
    }
}

TEST_F(AppearanceCommands, TextMeasuresWithoutTextFontOrLineStep) {
    // A font whose line height is 0 leaves every point on the first row.
    ASSERT_TRUE(Run(Push({7, 40}) + Op(111) + Push({4}) + Op(95), MakeText("ab cd", 15, 0, 8)));
    // The 1 is the boundary nearest x 7. The caret at index 4 is still one character into the
    // second line, x 6, but with no step between rows its y stays at 9.
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{1, 6, 9}));
    // A font the registry does not hold, and a component that is no text.
    ASSERT_TRUE(Run(Push({7, 0}) + Op(111) + Push({2}) + Op(95), MakeText("ab cd", 15, 0, 99)));
    // One 0 from opcode 111 and two from 95: a measure that cannot be made still pushes as many
    // values as one that can, so the script's stack stays in step.
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{0, 0, 0}));
    ASSERT_TRUE(Run(Push({7, 0}) + Op(111) + Push({2}) + Op(95)));
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{0, 0, 0}));
}

// Item 1: icon zoom 1000, angles 65535 (-1 signed), 300 and 12, offsets -5 and 7.
struct ObjectCommands : AppearanceCommands {
    void SetUp() override {
        AppearanceCommands::SetUp();
        // The angle 65535 does not fit a signed 16-bit number and must reach the model as 65535 -
        // 65536 = -1.
        world.Put(10, 1, script_test::Entity("item", R"({"name": "Rune", "spriteZoom": 1000, "spriteAngleA": 65535,
            "spriteAngleB": 300, "spriteAngleC": 12, "spriteOffsetA": -5, "spriteOffsetB": 7})"));
    }
    // The two widths decide how the icon's zoom is scaled: reference is used when it is set, and
    // widthValue only when reference is 0.
    std::shared_ptr<ModelComponent> MakeModel(int32_t reference, int32_t widthValue) {
        auto m = std::make_shared<ModelComponent>(&host, &cache, 6, 0);
        m->widthReference = reference;
        m->widthValue = widthValue;
        return m;
    }
    script_test::CommandWorld world;
};

TEST_F(ObjectCommands, GraphicsTakeTheCountModeAndPlayerLookOfTheirCommand) {
    const struct {
        int opcode;
        // The six opcodes cover each pairing of two looks with three count modes.
        uint8_t look, mode;
    } cases[] = {{1281, 0, 0}, {1402, 0, 1}, {240, 0, 2}, {129, 1, 0}, {224, 1, 1}, {646, 1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opcode);
        auto graphic = MakeGraphic();
        // Cleared first, so that the 1 expected below can only come from the command.
        graphic->countSet = 0;
        // 520 and 1090 read the object id and the count back, so the setter is checked through
        // script as well as on the fields.
        ASSERT_TRUE(Run(Push({1, 25}) + Op(c.opcode) + Op(520) + Op(1090), graphic));
        EXPECT_EQ(TakenInts(), (std::vector<int32_t>{1, 25}));
        EXPECT_EQ(graphic->usePlayerAppearance, c.look);
        EXPECT_EQ(graphic->countMode, c.mode);
        EXPECT_EQ(graphic->countSet, 1);
    }
}

TEST_F(ObjectCommands, ModelsTakeTheItemsIconCamera) {
    const struct {
        const char* what;
        int32_t reference, widthValue;
        bool ready;
        // The icon's zoom times 32 over the width in use: 1000 * 32 / 64 = 500 and 1000 * 32 / 40
        // = 800. A width of 0 or less is never divided by.
        int32_t zoom;
    } cases[] = {
        {"per reference width", 64, 40, true, 1000 * 32 / 64},
        {"per width value without one", 0, 40, true, 1000 * 32 / 40},
        {"neither: unscaled", 0, 0, true, 1000},
        {"a negative width value: unscaled", 0, -5, true, 1000},
        {"registry not ready: the empty item's zoom", 0, 0, false, 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        world.registryReady = c.ready;
        auto model = MakeModel(c.reference, c.widthValue);
        ASSERT_TRUE(Run(Push({1, 3}) + Op(224), model));
        EXPECT_EQ(model->zoom, c.zoom);
        EXPECT_EQ(model->objectId, 1);
        EXPECT_EQ(model->objectCount, 3);
        EXPECT_EQ(model->usePlayerAppearance, 1);
        // The angles and offsets below are those of item 1, which is not what the model is given
        // when the registry is not ready. The id and count are stored either way.
        if (!c.ready) continue;
        EXPECT_EQ(model->angleX, -1) << "icon angles are signed";
        EXPECT_EQ(model->angleY, 300);
        EXPECT_EQ(model->angleZ, 12);
        EXPECT_EQ(model->offsetX, -5);
        EXPECT_EQ(model->offsetY, 7);
        EXPECT_EQ(model->offsetZ, 0);
    }
}

TEST_F(ObjectCommands, NoObjectTurnsAModelBackToAnEmptyModelOfKindOne) {
    auto model = MakeModel(0, 0);
    // Each field starts at a value the command must change, apart from the zoom, which it must
    // leave alone.
    model->modelKind = 2;
    model->modelId = 7;
    model->objectId = 1;
    model->rebuildModel = 0;
    model->zoom = 55;
    ASSERT_TRUE(Run(Push({-1, 9}) + Op(1281) + Op(1090), model));
    EXPECT_EQ(model->modelKind, 1);
    EXPECT_EQ(model->modelId, -1);
    EXPECT_EQ(model->objectId, -1);
    EXPECT_EQ(model->rebuildModel, 1);
    EXPECT_EQ(model->zoom, 55) << "the count and the settings are not used";
    // 1090 reads the count as 0, not the 9 that was pushed with the object.
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{0}));

    // A graphic drops its object; a text keeps the id and count it is given.
    auto graphic = MakeGraphic();
    graphic->objectId = 1;
    ASSERT_TRUE(Run(Push({-1, 9}) + Op(1402), graphic));
    EXPECT_EQ(graphic->objectId, -1);
    // With a real object 1402 sets count mode 1; with -1 the mode stays 0.
    EXPECT_EQ(graphic->countMode, 0);
    auto text = MakeText("", 10);
    ASSERT_TRUE(Run(Push({1, 4}) + Op(646), text));
    EXPECT_EQ(text->objectId, 1);
    EXPECT_EQ(text->objectCount, 4);
}

TEST_F(ObjectCommands, TrackedComponentsRecordTheThreeObjectKinds) {
    // On the rectangle nothing is shown, but the change is still held.
    ASSERT_TRUE(Run(Push({1, 2}) + Op(1281)));
    const int32_t id = button_->ComponentId();
    for (int32_t kind : {8, 9, 10}) EXPECT_TRUE(log.IsPending(kind, id)) << kind;
    EXPECT_EQ(log.PendingCount(), 3u);
    // The by-id form pops the id before the object and count.
    ASSERT_TRUE(Run(Push({-1, 0, id}) + Op(1128)));
    EXPECT_TRUE(TakenInts().empty());
    // The same three kinds for the same component are already pending, and recording them again
    // adds no entries.
    EXPECT_EQ(log.PendingCount(), 3u);
}

TEST(AppearanceCommandTable, EveryOpcodeOfTheFamilyHasItsOwnHandler) {
    ScriptOpcodeTable::Fill(ScriptCommandFamilies());
    // Active and by-id opcodes of every appearance and text command.
    const uint16_t ours[] = {260, 802, 250, 1208, 629, 1365, 590, 639, 1222, 666, 279, 2, 325, 959, 1187,
                             357, 1065, 1262, 578, 525, 984, 1220, 23, 1252, 81, 1209, 3, 758, 718, 198,
                             714, 477, 917, 180, 1331, 864, 1228, 970, 58, 367, 901, 1202, 891, 286, 823,
                             328, 1043, 589, 402, 975, 538, 814, 1129, 360, 576, 760, 1417, 202, 95, 374,
                             111, 991, 520, 437, 1090, 634, 1281, 1128, 1402, 782, 240, 220, 129, 848, 224,
                             1196, 646, 882};
    // Guards the list itself: an opcode dropped from it by accident would otherwise go unchecked
    // without a failure.
    EXPECT_EQ(std::size(ours), 78u);
    std::map<ScriptHandler, uint16_t> owner;
    for (uint16_t op : ours) {
        const ScriptHandler handler = ScriptOpcodeTable::At(op).handler;
        EXPECT_FALSE(ScriptOpcodeTable::IsStandIn(handler)) << "opcode " << op;
        // When the handler is already a key, emplace returns the entry that holds it, which lets
        // the message name both opcodes.
        const auto [it, fresh] = owner.emplace(handler, op);
        EXPECT_TRUE(fresh) << "opcodes " << it->second << " and " << op << " share a handler";
    }
}

}  // namespace
}  // namespace kel::commands_test
