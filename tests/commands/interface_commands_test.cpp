// Interface commands: ops run from scripts raise the op hook and send the op
// packet when the mask allows, the op range is checked, interface names and
// counts, op keys by id, and the markup escape.
#include <gtest/gtest.h>

#include <cstdint>

#include "command_fixture.h"

namespace kel::commands_test {
namespace {

constexpr int32_t kRect = 5 << 16 | 1;
constexpr int32_t kRootBox = 5 << 16;

TEST_F(CommandFixture, ScriptsRunComponentOps) {
    button_->hooks = std::make_unique<ComponentHookTable>();
    button_->hooks->Set(38, 38, {});
    button_->eventMask = 1u << 4;
    // Op 4 by its own opcode, then op 2 through the numbered form.
    ASSERT_TRUE(Run(Push({kRect, -1}) + "    op546\n" + Push({kRect, -1, 2}) + "    op613\n" + Push({3}) +
                    "    op457"));
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].opIndex, 4);
    EXPECT_EQ(events[1].opIndex, 2);
    EXPECT_EQ(events[2].opIndex, 3);
    // Only op 4 is enabled in the mask; a rectangle has no object (-1).
    EXPECT_EQ(sink.packets, (std::vector<std::string>{"29: 127 255 255 255 0 5 0 1"}));
    // A missing component does nothing for the fixed ops; the numbered form
    // and a bad op end the run.
    EXPECT_TRUE(Run(Push({9 << 16, -1}) + "    op546"));
    EXPECT_FALSE(Run(Push({kRect, -1, 11}) + "    op613"));
    EXPECT_FALSE(Run(Push({0}) + "    op457"));
}

TEST_F(CommandFixture, InterfaceNamesCountsAndTheRoot) {
    group->components[0].component->name = "panel:main";
    ASSERT_TRUE(Run(Push({0x70005}) + "    op1256\n" + Push({9}) + "    op1256\n" + Push({5}) +
                    "    op273\n    op484"));
    EXPECT_EQ(TakenTexts(), (std::vector<std::string>{"panel", ""}));
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{2, 5}));
    EXPECT_FALSE(Run(Push({9}) + "    op273"));
}

TEST_F(CommandFixture, OpKeysById) {
    ASSERT_TRUE(Run(Push({3, 84, 8, kRect}) + "    op313"));
    ASSERT_TRUE(button_->keyTable);
    EXPECT_EQ(button_->keyTable->keyCodes[2], (std::vector<int32_t>{84}));
    EXPECT_EQ(button_->keyTable->modifierMasks[2], (std::vector<int32_t>{8}));
    EXPECT_EQ(button_->keyTable->active, 1);
    EXPECT_FALSE(Run(Push({11, 84, 8, kRect}) + "    op313"));
}

TEST_F(CommandFixture, MarkupEscapeAndEmptyTexts) {
    ASSERT_TRUE(Run("    PushConstant string \"<b>\xc3\xa9x>\"\n    op1358\n" + Push({1}) + "    op1097\n" +
                    Push({1, 2}) + "    op699"));
    ASSERT_EQ(TakenTexts().size(), 11u);
    EXPECT_EQ(TakenTexts()[0], "<lt>b<gt>\xc3\xa9x<gt>");
    for (size_t i = 1; i < 11; ++i) EXPECT_EQ(TakenTexts()[i], "");
}

// Groups 3 and 4 beside group 5: one 40 x 20 container filling half its
// host's width, to open inside the rectangle and the root container.
struct SubInterfaceCommands : CommandFixture {
    void SetUp() override {
        CommandFixture::SetUp();
        for (size_t id : {3u, 4u}) {
            const auto bytes = gamedata::EncodeInterfaceComponent(test::ParseJson(
                R"({"version": 3, "type": "container", "modes": [2, 0, 0, 0], "width": 8192, "height": 20,
                    "block": {}})"));
            table[id] = {test::Buffer(std::vector<uint8_t>(bytes.begin(), bytes.end()))};
        }
    }
    ComponentRef Top(int32_t id) {
        LoadStatus status = LoadStatus::kNotYet;
        return cache.GetComponent(status, id << 16);
    }
};

TEST_F(SubInterfaceCommands, OpenQueryAndCloseFromScripts) {
    // Only the root at first.
    ASSERT_TRUE(Run("    op693\n" + Push({0}) + "    op1431\n" + Push({1}) + "    op1431\n" + Push({kRect}) +
                    "    op119"));
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{1, 5, -1, 0}));

    ASSERT_TRUE(Run(Push({kRect, 3}) + "    op37"));
    const SubInterfaceRef& opened = subInterfaces.Find(kRect);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->kind, SubInterface::kScriptKind);
    EXPECT_EQ(opened->scriptFlag, 1);
    EXPECT_EQ(opened->state, SubInterface::kOpen);
    // Laid out inside the 50 x 30 rectangle.
    EXPECT_EQ(Top(3)->computedWidth, 25);

    struct Case {
        const char* what;
        std::string body;
        std::vector<int32_t> ints;
    };
    const Case cases[] = {
        {"count and list",
         "    op693\n" + Push({0}) + "    op1431\n" + Push({1}) + "    op1431\n" + Push({2}) + "    op1431",
         {2, 5, 3, -1}},
        {"hosts", Push({kRect}) + "    op119\n" + Push({kRootBox}) + "    op119", {1, 0}},
        {"shown interface",
         Push({kRect, 3}) + "    op65\n" + Push({kRect, 4}) + "    op110\n" + Push({kRect, 3}) + "    op110",
         {1, 0, 1}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Run(c.body)) << c.what;
        EXPECT_EQ(TakenInts(), c.ints) << c.what;
    }

    // The top-level component's parent is its host, and layout finds it there.
    ASSERT_TRUE(Run("    op1260", Top(3)));
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{kRect}));
    // A quarter of the host's 50 wide, not of the 800 wide canvas.
    ASSERT_TRUE(Run(Push({4096, 20, 2, 0}) + "    op748", Top(3)));
    EXPECT_EQ(Top(3)->computedWidth, 12);

    // A closing record counts in the list but no host shows it.
    opened->state = SubInterface::kClosing;
    ASSERT_TRUE(Run(Push({kRect}) + "    op119\n    op693"));
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{0, 2}));
    opened->state = SubInterface::kOpen;

    ASSERT_TRUE(Run(Push({kRect}) + "    op1230\n" + Push({kRect}) + "    op119\n    op693"));
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{0, 1}));
    EXPECT_FALSE(subInterfaces.Find(kRect));

    // Without a root nothing is open.
    subHost.rootId = -1;
    ASSERT_TRUE(Run("    op693\n" + Push({0}) + "    op1431"));
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{0, -1}));
}

// An index at either end of the int range names no open interface.
TEST_F(SubInterfaceCommands, AnOpenInterfaceIndexAtTheEndsOfTheIntRangeNamesNone) {
    ASSERT_TRUE(Run(Push({0}) + "    op1431\n" + Push({INT32_MIN}) + "    op1431\n" + Push({INT32_MAX}) +
                    "    op1431\n" + Push({-1}) + "    op1431"));
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{5, -1, -1, -1}));
}

// A pinned image is asked for once and counted by its entry until the
// component's interface closes.
TEST_F(SubInterfaceCommands, PinnedImagesLastUntilTheirInterfaceCloses) {
    ASSERT_TRUE(Run(Push({kRect, 3}) + "    op37"));
    const int32_t top3 = 3 << 16;
    const auto pending = [&](int64_t key) -> const TextureEntry* {
        for (const SharedRef<TextureEntry>& e : textures.Pending())
            if (e->key == key) return e.Get();
        return nullptr;
    };
    // Image 40 for interface 3's top, twice; flag 1 gives image 40 | bit 18
    // for the rectangle of the root interface.
    ASSERT_TRUE(Run(Push({top3, 40, 0}) + "    op665\n" + Push({top3, 40, 0}) + "    op665\n" +
                    Push({kRect, 40, 1}) + "    op665"));
    EXPECT_TRUE(textures.HasComponentImage(top3, 40));
    EXPECT_TRUE(textures.HasComponentImage(kRect, 40 | 0x40000));
    EXPECT_FALSE(textures.HasComponentImage(kRect, 40));
    ASSERT_NE(pending(40), nullptr) << "asked for at once";
    EXPECT_EQ(pending(40)->keyListCount, 1) << "the second pin of the same image adds nothing";
    ASSERT_NE(pending(40 | 0x40000), nullptr);
    EXPECT_EQ(pending(40 | 0x40000)->keyListCount, 1);
    // A component the interface does not have pins nothing.
    ASSERT_TRUE(Run(Push({top3 | 9, 41, 0}) + "    op665\n" + Push({-1, 41, 0}) + "    op665"));
    EXPECT_FALSE(textures.HasComponentImage(top3 | 9, 41));
    EXPECT_EQ(pending(41), nullptr);
    // Closing interface 3 lets its pin go; the root's stays.
    ASSERT_TRUE(Run(Push({kRect}) + "    op1230"));
    EXPECT_FALSE(textures.HasComponentImage(top3, 40));
    EXPECT_EQ(pending(40)->keyListCount, 0);
    EXPECT_TRUE(textures.HasComponentImage(kRect, 40 | 0x40000));
    EXPECT_EQ(pending(40 | 0x40000)->keyListCount, 1);
}

TEST_F(SubInterfaceCommands, ScriptsCloseOnlyTheirOwnButCloseModalClosesTheServers) {
    ASSERT_TRUE(
        subInterfaces.Open(std::make_shared<SubInterface>(4, kRootBox, SubInterface::kModalKind), false));
    ASSERT_TRUE(Run(Push({kRootBox}) + "    op1230\n" + Push({kRootBox}) + "    op119"));
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{1}));
    EXPECT_TRUE(sink.packets.empty());

    ASSERT_TRUE(Run("    op651\n" + Push({kRootBox}) + "    op119"));
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{0}));
    EXPECT_EQ(sink.packets, (std::vector<std::string>{"57:"}));
    // The empty packet goes out with nothing to close, too.
    ASSERT_TRUE(Run("    op651"));
    EXPECT_EQ(sink.packets.size(), 2u);
}

TEST_F(SubInterfaceCommands, OneAnswerUntilTheServerReplies) {
    // By id, then a second component while the first is awaited: one packet.
    ASSERT_TRUE(Run(Push({kRect}) + "    op712\n" + Push({kRootBox}) + "    op712\n    op222"));
    EXPECT_EQ(sink.packets, (std::vector<std::string>{"98: 255 127 0 5 0 1"}));
    EXPECT_EQ(subInterfaces.AnsweredComponent(), button_);
    // Close-modal empties it; the active component's answer then goes out.
    sink.packets.clear();
    ASSERT_TRUE(Run("    op651\n    op222"));
    EXPECT_EQ(sink.packets, (std::vector<std::string>{"57:", "98: 255 127 0 5 0 1"}));
    // A missing component ends the run.
    EXPECT_FALSE(Run(Push({9 << 16}) + "    op712"));
}

}  // namespace
}  // namespace kel::commands_test
