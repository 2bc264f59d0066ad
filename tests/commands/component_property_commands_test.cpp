// Property commands on real components: each case a script and what it must
// leave on the stacks and in the component; changes of tracked components are
// held in the change log, those of dynamic children are not; a command with
// no component ends the run.
#include <gtest/gtest.h>

#include <functional>

#include "command_fixture.h"
#include "ui/container_component.h"
#include "ui/graphic_component.h"
#include "ui/shape_components.h"
#include "ui/text_component.h"

namespace kel::commands_test {
namespace {

// One row of the rectangle's table: the body is run, the integer stack must then equal ints, and
// check looks at the component. An empty ints list is a claim too, that the commands popped their
// arguments and left nothing behind.
struct PropertyCase {
    const char* what;
    std::string body;
    std::vector<int32_t> ints;
    // May be empty, as in the rows that give nullptr; the loop tests it before the call, since
    // calling an empty std::function throws.
    std::function<void(InterfaceComponent&)> check;
};

TEST_F(CommandFixture, PropertyCommandsOnTheRectangle) {
    // Push puts its values on the stack from left to right, so op6 takes 40, 50, 9, -3 as x, y, x
    // mode, y mode. A value too large for a byte wraps: transparency 300 is 44 in its low byte,
    // stored as opacity 255 - 44 = 211 and read back as 44.
    const PropertyCase cases[] = {
        {"position modes are clamped", Push({40, 50, 9, -3}) + "    op6", {},
         [](InterfaceComponent& c) {
             // Modes are held within 0 to 5: 9 falls to 5 and -3 rises to 0.
             EXPECT_EQ(c.xMode, 5);
             EXPECT_EQ(c.yMode, 0);
             EXPECT_EQ(c.xValue, 40);
             // Mode 5 from the 200-wide parent: 200 - 50 - (200 * 40 >> 14).
             EXPECT_EQ(c.computedX, 150);
             EXPECT_EQ(c.computedY, 50);
         }},
        {"size mode 7 stores 4, mode 3 keeps the width", Push({20, 16, 3, 7}) + "    op748", {},
         [](InterfaceComponent& c) {
             EXPECT_EQ(c.widthMode, 3);
             EXPECT_EQ(c.heightMode, 4);
             // 20 was pushed as the width value, but in mode 3 the laid-out width stays what it
             // was.
             EXPECT_EQ(c.computedWidth, 50);
         }},
        {"aspect ratio: width pushed first", Push({4, 3}) + "    op331", {},
         [](InterfaceComponent& c) {
             EXPECT_EQ(c.aspectWidth, 4);
             EXPECT_EQ(c.aspectHeight, 3);
         }},
        {"laid-out place and size", "    op1087\n    op779\n    op1267\n    op751", {10, 10, 50, 30}, nullptr},
        {"hidden only by 1", Push({2}) + "    op107\n    op775\n" + Push({1}) + "    op107\n    op775", {0, 1},
         nullptr},
        {"parent is the root container", "    op1260", {5 << 16}, nullptr},
        {"safe area", Push({1}) + "    op1295", {}, [](InterfaceComponent& c) { EXPECT_EQ(c.safeArea, 1); }},
        {"colour", Push({0xFF8800}) + "    op250\n    op260", {0xFF8800}, nullptr},
        {"transparency 300 stores opacity 211", Push({300}) + "    op590\n    op629", {44},
         [](InterfaceComponent& c) { EXPECT_EQ(c.opacity, 211); }},
        {"filled", Push({1}) + "    op1222", {},
         [](InterfaceComponent& c) { EXPECT_EQ(dynamic_cast<RectangleData&>(c).filled, 1); }},
        {"scroll on a rectangle pops and pushes 0", Push({5, 6}) + "    op1094\n    op715", {0}, nullptr},
        {"text on a rectangle", "    PushConstant string \"hi\"\n    op901\n    op58", {}, nullptr},
        {"text style on a rectangle leaves -1", Push({1, 2, 3}) + "    op402", {-1}, nullptr},
        {"sprite getter on a rectangle", "    op1065\n    op984\n    op823", {-1, 0, -1}, nullptr},
        {"object count without object", "    op520\n    op1090", {-1, 0}, nullptr},
        {"op 3 text grows the list, op 11 only pops",
         "    PushConstant string \"Use\"\n" + Push({3}) + "    op1137\n    PushConstant string \"x\"\n" + Push({11}) +
             "    op1137",
         {},
         [](InterfaceComponent& c) { EXPECT_EQ(c.opTexts, (std::vector<std::string>{"", "", "Use"})); }},
        {"op 4 cursor on an empty list", Push({4, 9}) + "    op931", {},
         [](InterfaceComponent& c) { EXPECT_EQ(c.opCursors, (std::vector<int32_t>{-1, -1, -1, 9})); }},
        {"button and op-base texts, hover cursor",
         "    PushConstant string \"Go\"\n    op1296\n    PushConstant string \"Cast\"\n    op1056\n" +
             Push({70000}) + "    op1173",
         {},
         [](InterfaceComponent& c) {
             EXPECT_EQ(c.buttonText, "Go");
             EXPECT_EQ(c.targetVerb, "Cast");
             EXPECT_EQ(c.hoverCursor, 70000 & 0xFFFF);
         }},
    };
    for (const PropertyCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Built before each row, because the rows change the same component and some, such as the
        // one reading place and size 10, 10, 50, 30, count on its first values.
        Build("");
        ASSERT_TRUE(Run(c.body));
        // Oldest value first: the row that hides by 2 and then by 1 reads 0, 1.
        EXPECT_EQ(TakenInts(), c.ints);
        if (c.check) c.check(*button_);
    }
}

TEST_F(CommandFixture, TextAndGraphicCommandsOnTheirTypes) {
    auto text = std::make_shared<TextComponent>(&host, &cache, 4, 0);
    // The text is passed to Run as the active component. The setters come first and the two
    // getters last, so that op58 and op823 give back what op901 and op891 stored.
    ASSERT_TRUE(Run("    PushConstant string \"<col=ff0000>Hi\"\n    op901\n" + Push({3}) + "    op891\n" +
                        Push({1, 2, 12}) + "    op402\n" + Push({0}) + "    op576\n    op58\n    op823",
                    text));
    EXPECT_EQ(text->text, "<col=ff0000>Hi");
    EXPECT_EQ(text->lineHeight, 12);
    EXPECT_EQ(text->verticalAlignment, 2);
    EXPECT_EQ(text->textFlag, 0);
    EXPECT_EQ(TakenTexts(), (std::vector<std::string>{"<col=ff0000>Hi"}));
    // Just the 3 of op823: op402 pushes nothing on a text, where on a rectangle it leaves -1.
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{3}));

    auto graphic = std::make_shared<GraphicComponent>(&host, &cache, 5, 0);
    // Set beforehand so that the -1 after the run shows the object was dropped.
    graphic->objectId = 12;
    ASSERT_TRUE(Run(Push({44}) + "    op1187\n" + Push({70000}) + "    op578\n    op984\n    op1065", graphic));
    EXPECT_EQ(graphic->objectId, -1);
    // op984 is read first and gives the low 16 bits, 70000 - 65536 = 4464; then op1065 gives the
    // 44.
    EXPECT_EQ(TakenInts(), (std::vector<int32_t>{4464, 44}));
}

TEST_F(CommandFixture, ScrollPositionIsClampedToTheScrollSize) {
    const ComponentRef root = group->components[0].component;
    // With 100 here the largest position is the scroll width less 100: 300 gives 200, while 50
    // gives a negative limit that counts as 0.
    root->computedWidth = 100;
    const struct {
        int32_t scrollWidth, x, stored;
    } cases[] = {{300, 500, 200}, {50, 500, 0}, {300, -4, 0}};
    for (const auto& c : cases) {
        // The scroll size goes first, since the position is clamped against it.
        ASSERT_TRUE(Run(Push({c.scrollWidth, 0}) + "    op295\n" + Push({c.x, 0}) + "    op1094\n    op715", root));
        EXPECT_EQ(TakenInts(), (std::vector<int32_t>{c.stored})) << c.scrollWidth << " " << c.x;
    }
}

TEST_F(CommandFixture, ScrollSizeLaysEveryChildOutAgainstIt) {
    // The root is 200 x 200; the button takes the extent less 20 and half its
    // height, a dynamic child half the width: all follow the 500 x 400 scroll
    // size, not the root's own size.
    const ComponentRef root = group->components[0].component;
    auto* container = root->AsScrollable();
    ASSERT_NE(container, nullptr);
    // Mode 1 is the extent less the value: 500 - 20 = 480.
    button_->widthMode = 1;
    button_->widthValue = 20;
    // Mode 2 is a share of the extent in 16384ths: 400 * 8192 >> 14 = 200.
    button_->heightMode = 2;
    button_->heightValue = 8192;
    auto child = std::make_shared<RectangleComponent>(&host, &cache, 3, 0);
    child->interfaceId = 5;
    child->dynamicChildSlot = 0;
    child->widthMode = 2;
    child->widthValue = 8192;
    child->heightValue = 7;
    // Mode 2 of a position counts from the far edge: 500 - 250 - 0 = 250.
    child->xMode = 2;
    container->dynamicChildren.push_back(ComponentEntry{0, child});
    ASSERT_TRUE(Run(Push({500, 400}) + "    op295", root));
    EXPECT_EQ(button_->computedWidth, 480);
    EXPECT_EQ(button_->computedHeight, 200);
    EXPECT_EQ(child->computedWidth, 250);
    EXPECT_EQ(child->computedX, 250) << "from the far edge of the scroll width";
    EXPECT_EQ(child->computedHeight, 7);
    container->dynamicChildren.clear();
}

// The commands lay the rectangle out at once against the root's own 200 x 200;
// the next relayout of the root lays it out against the root's 500 x 400
// scroll size, as every relayout does.
TEST_F(CommandFixture, ARelayoutAfterAPlaceOrSizeCommandLaysItOutAgainstTheScrollSize) {
    // before runs ahead of the first relayout and command after it. The atOnce fields are compared
    // right after the command, x and width after a second relayout.
    struct Case {
        const char* what;
        std::string before, command;
        int32_t atOnceX, atOnceWidth, x, width;
    };
    // In the aspect row the height is half of 200, so 100, and 2:1 makes the width 200; against
    // the scroll height of 400 it is 200 and the width 400.
    const Case cases[] = {
        {"position from the far edge", "", Push({10, 0, 2, 0}) + "    op6", 200 - 50 - 10, 50, 500 - 50 - 10,
         50},
        {"width the extent less 20", "", Push({20, 30, 1, 0}) + "    op748", 10, 180, 10, 480},
        // Height half the extent's, width from it at 2:1.
        {"aspect ratio", Push({0, 8192, 4, 2}) + "    op748", Push({2, 1}) + "    op331", 10, 200, 10, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Build("");
        const ComponentRef root = group->components[0].component;
        manager.rootGroup = group;
        ASSERT_TRUE(Run(Push({500, 400}) + "    op295", root));
        if (!c.before.empty()) {
            ASSERT_TRUE(Run(c.before));
        }
        // Asks for the layout that Update then does, so that the command below starts from a
        // rectangle laid out against the scroll size.
        manager.relayout = 1;
        manager.Update(true);
        ASSERT_TRUE(Run(c.command));
        EXPECT_EQ(button_->computedX, c.atOnceX);
        EXPECT_EQ(button_->computedWidth, c.atOnceWidth);
        manager.relayout = 1;
        manager.Update(true);
        EXPECT_EQ(button_->computedX, c.x);
        EXPECT_EQ(button_->computedWidth, c.width);
    }
    manager.rootGroup.reset();
}

TEST_F(CommandFixture, ChangesOfTrackedComponentsAreHeldInTheLog) {
    ASSERT_TRUE(Run(Push({0xFF}) + "    op250\n" + Push({1}) + "    op107\n" + Push({1, 2, 0, 0}) + "    op6"));
    const int32_t id = button_->ComponentId();
    for (int32_t kind : {6, 7, 11}) EXPECT_TRUE(log.IsPending(kind, id)) << kind;
    EXPECT_EQ(log.PendingCount(), 3u);

    // The by-id form reaches the same component.
    ASSERT_TRUE(Run(Push({0x12, id}) + "    op1208"));
    EXPECT_EQ(button_->colour, 0x12u);

    auto child = std::make_shared<RectangleComponent>(&host, &cache, 3, 0);
    child->interfaceId = 5;
    child->componentIndex = 0;
    child->dynamicChildSlot = 0;
    ASSERT_TRUE(Run(Push({0xFF}) + "    op250", child));
    // Still 3: the child's colour is not recorded, and the rectangle's second colour made no new
    // record beside the one pending for it.
    EXPECT_EQ(log.RecordCount(), 3u);
}

TEST_F(CommandFixture, TheResizeHookIsQueuedOneLevelDeeper) {
    button_->hooks = std::make_unique<ComponentHookTable>();
    button_->hooks->Set(43, 99, {});
    ASSERT_TRUE(Run("    op428"));
    ASSERT_EQ(queues.Events(ComponentEventQueues::kFirst).size(), 1u);
    EXPECT_EQ(queues.Events(ComponentEventQueues::kFirst)[0].scriptId, 99);
    EXPECT_EQ(queues.Events(ComponentEventQueues::kFirst)[0].eventDepth, 1);
}

TEST_F(CommandFixture, ACommandWithoutComponentEndsTheRunChangingNothing) {
    // Id -1 names no component, and 9 << 16 is in interface 9 while the test's components are in
    // 5. The 1 must not fall to the rectangle either, as the last check shows.
    EXPECT_FALSE(Run(Push({1, -1}) + "    op28"));
    EXPECT_FALSE(Run(Push({1, 9 << 16}) + "    op28"));
    EXPECT_EQ(button_->hidden, 0);
}

}  // namespace
}  // namespace kel::commands_test
