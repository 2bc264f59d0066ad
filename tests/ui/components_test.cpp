// The component factory's class table and what each ordinary class does:
// initial values, scroll clamps, child removal, the draws of containers,
// rectangles, lines and texts through the canvas, and the object count text.
#include <gtest/gtest.h>

#include "ui/component_factory.h"
#include "ui/container_component.h"
#include "ui/graphic_component.h"
#include "ui/model_component.h"
#include "ui/shape_components.h"
#include "ui/special_component_places.h"
#include "ui/text_component.h"
#include "ui_test_support.h"

namespace kel {
namespace {

// Builds components through the factory or directly, sets their fields by hand and checks what the
// getters return, what reaches the canvas and which text comes out. The shared host serves tests
// that only read or change component state. Tests that draw or change the host's answers make a
// FakeHost of their own, so recorded calls, language and item data never carry over. The fake
// canvas records each call as one string, which makes both the arguments and the order of draws
// comparable. The pool tests at the end count free slots, so they need components of earlier tests
// to be gone by then.
test::FakeHost host;

// The match is on the exact dynamic class: a class derived from T does not pass. A null reference
// has to answer false before it is dereferenced, so that a missing class shows up as a failed row
// and not as a crash.
template <typename T>
bool Is(const ComponentRef& ref) {
    if (!ref) return false;
    const auto& component = *ref;
    return typeid(component) == typeid(T);
}

TEST(ComponentFactory, ClassByContentTypeThenType) {
    struct Case {
        uint16_t content;
        uint8_t type;
        bool (*check)(const ComponentRef&);
        const char* what;
    };
    // Several content types appear twice because they take effect only together with a component
    // type: 1338 gives the minimap on type 0 but a plain rectangle on type 3. 1405 gives a
    // different special class for type 0 than for type 3. Content types that don't apply fall back
    // to the class of the type alone.
    const Case cases[] = {
        {0, 0, Is<ContainerComponent>, "container"},
        {0, 3, Is<RectangleComponent>, "rectangle"},
        {0, 4, Is<TextComponent>, "text"},
        {0, 5, Is<GraphicComponent>, "graphic"},
        {0, 6, Is<ModelComponent>, "model"},
        {0, 9, Is<LineComponent>, "line"},
        {1337, 0, Is<GameViewPlace>, "game view"},
        {1403, 0, Is<GameViewPlace>, "second game view"},
        {1338, 0, Is<MinimapPlace>, "minimap"},
        {1338, 3, Is<RectangleComponent>, "minimap content on a rectangle"},
        {1339, 5, Is<RotatingGraphicComponent>, "rotating graphic"},
        {1339, 0, Is<ContainerComponent>, "rotating graphic content on a container"},
        {1400, 0, Is<WorldMapPlace>, "world map"},
        {1401, 0, Is<WorldMapOverviewPlace>, "world map overview"},
        {1405, 0, Is<HotspotComponent>, "scrollable hotspot"},
        {1405, 3, Is<TextHotspotComponent>, "text hotspot of a rectangle type"},
        {1406, 4, Is<TargetTextComponent>, "target text"},
        {1406, 0, Is<ContainerComponent>, "target text content on a container"},
        {1408, 0, Is<HueBarComponent>, "hue bar"},
        {1409, 0, Is<ShadeFieldComponent>, "shade field"},
        {1404, 4, Is<TextComponent>, "an unlisted content type"},
    };
    // The factory takes the type before the content type, the reverse of the table's columns. Each
    // component is a temporary, so it is gone before the next row.
    for (const Case& c : cases) EXPECT_TRUE(c.check(CreateComponent(&host, nullptr, c.type, c.content))) << c.what;
    // Types without a class yield a null reference. The cast to int prints the type as a number,
    // since a uint8_t would be streamed as a character.
    for (uint8_t type : {1, 2, 7, 8, 10, 127}) EXPECT_FALSE(CreateComponent(&host, nullptr, type, 0)) << int(type);
    EXPECT_FALSE(CreateComponent(&host, nullptr, 2, 1338)) << "a special content type of a type without class";
}

TEST(ComponentFactory, WantsInputOnlyForSpecialClassesOtherThanTheColourFields) {
    EXPECT_FALSE(CreateComponent(&host, nullptr, 0, 0)->WantsInput());
    EXPECT_FALSE(CreateComponent(&host, nullptr, 4, 0)->WantsInput());
    EXPECT_TRUE(CreateComponent(&host, nullptr, 0, 1337)->WantsInput());
    EXPECT_TRUE(CreateComponent(&host, nullptr, 5, 1339)->WantsInput());
    EXPECT_TRUE(CreateComponent(&host, nullptr, 4, 1406)->WantsInput());
    // The hue bar is a special class too, yet it takes no input, so being special is not enough to
    // decide this.
    EXPECT_FALSE(CreateComponent(&host, nullptr, 0, 1408)->WantsInput());
}

TEST(ComponentBase, FreshComponentValues) {
    const ComponentRef text = CreateComponent(&host, nullptr, 4, 0);
    EXPECT_EQ(text->GetWidth(), 0);
    EXPECT_EQ(text->GetHeight(), 0);
    EXPECT_EQ(text->GetObjectId(), -1);
    EXPECT_EQ(text->GetObjectCount(), 0);
    EXPECT_EQ(text->GetScrollX(), 0);
    EXPECT_EQ(text->ComponentId(), -1);
    EXPECT_EQ(text->opacity, 255);
    EXPECT_EQ(text->targetParameter, -1);
    EXPECT_EQ(text->opDataByte, 255);
    EXPECT_EQ(text->scrollDragExponent, 8);
    // The cast is valid only because type 4 with content 0 creates a TextComponent, as the class
    // table test checks.
    EXPECT_EQ(static_cast<TextComponent&>(*text).textFlag, 1);
    const ComponentRef line = CreateComponent(&host, nullptr, 9, 0);
    EXPECT_EQ(line->GetWidth(), 1);
    EXPECT_EQ(line->GetHeight(), 1);
    EXPECT_EQ(static_cast<LineComponent&>(*line).lineWidth, 1);
    // A line reports its computed width plus one: 0 gives the 1 seen above, 10 gives 11.
    line->computedWidth = 10;
    EXPECT_EQ(line->GetWidth(), 11);
    // Containers have no object.
    const ComponentRef box = CreateComponent(&host, nullptr, 0, 0);
    // The setter can be called on any component through the base, but a container ignores it and
    // goes on reporting -1.
    box->SetObjectId(5);
    EXPECT_EQ(box->GetObjectId(), -1);
}

TEST(ScrollableComponent, ScrollClamps) {
    struct Case {
        int32_t stored, extent, size, expected;
    };
    // The upper limit is the extent less the size, but at least 0. An extent of 50 over a size of
    // 100 leaves no room, so 5 reads as 0; 200 over 100 leaves 100, so 150 reads as 100 and 40
    // stays. Negative values read as 0.
    for (const Case& c : {Case{5, 50, 100, 0}, Case{-5, 200, 100, 0}, Case{150, 200, 100, 100},
                          Case{40, 200, 100, 40}}) {
        ContainerComponent box(&host, nullptr, 0, 0);
        box.scrollX = c.stored;
        box.scrollWidth = c.extent;
        box.computedWidth = c.size;
        box.scrollY = c.stored;
        box.scrollHeight = c.extent;
        box.computedHeight = c.size;
        EXPECT_EQ(box.GetScrollX(), c.expected) << c.stored << " in " << c.extent << " over " << c.size;
        EXPECT_EQ(box.GetScrollY(), c.expected);
        EXPECT_EQ(box.scrollX, c.stored) << "reading leaves the stored value";
    }
}

TEST(ScrollableComponent, RemoveDynamicChild) {
    ContainerComponent box(&host, nullptr, 0, 0);
    const ComponentRef a = CreateComponent(&host, nullptr, 3, 0);
    const ComponentRef b = CreateComponent(&host, nullptr, 3, 0);
    a->dynamicChildSlot = 0;
    b->dynamicChildSlot = 1;
    // The first member of an entry is its hidden flag. Slot 2 is already free, and the draw order
    // lists the children in reverse of their slots, so an index that is right for one list is
    // wrong for the other.
    box.dynamicChildren = {{0, a}, {0, b}, {1, nullptr}};
    box.dynamicDrawOrder = {{0, b}, {0, a}};
    box.RemoveDynamicChild(5);
    box.RemoveDynamicChild(2);
    box.RemoveDynamicChild(-1);
    EXPECT_EQ(box.dynamicChildren[0].component, a) << "slots past the end or free change nothing";
    // Removal empties the entry and does not erase it, so the slot numbers of other children stay
    // valid. In the draw order b sits at position 0 although its slot is 1; that entry is the one
    // emptied, and a stays at position 1.
    box.RemoveDynamicChild(1);
    EXPECT_FALSE(box.dynamicChildren[1].component);
    EXPECT_EQ(box.dynamicChildren[1].hidden, 1);
    EXPECT_FALSE(box.dynamicDrawOrder[0].component);
    EXPECT_EQ(box.dynamicDrawOrder[1].component, a);
}

TEST(ContainerComponent, DrawsChildrenScrolledThenDynamicThenAttachedInterface) {
    test::FakeHost h;
    ContainerComponent box(&h, nullptr, 0, 0);
    box.interfaceId = 4;
    box.componentIndex = 2;
    box.computedWidth = 100;
    box.computedHeight = 80;
    box.scrollWidth = 300;
    box.scrollHeight = 300;
    box.scrollX = 10;
    box.scrollY = 20;
    auto rect = std::make_shared<RectangleComponent>(&h, nullptr, 3, 0);
    rect->computedWidth = 5;
    rect->computedHeight = 6;
    rect->filled = 1;
    rect->colour = 0x102030;
    box.staticChildren = {{0, rect}};
    box.dynamicChildren = {{0, rect}};
    // The container's packed id: interface 4 in the upper 16 bits, component index 2 in the lower.
    // It has to agree with the two fields set on the box for the attachment to be found.
    h.attachedTo = 4 << 16 | 2;
    h.attached = {9, 0};
    // Children start at the box's position less its scroll, 50 - 10 and 60 - 20, hence 40 40. The
    // clip stays at the unscrolled box, 50 60 with size 100 by 80. Static and dynamic children go
    // out as two separate lists, static first.
    box.Draw(50, 60);
    EXPECT_EQ(h.canvas.calls, (std::vector<std::string>{"list 1 at 40 40 clip 50 60 100 80",
                                                        "fill 40 40 5 6 102030ff 1",
                                                        "list 1 at 40 40 clip 50 60 100 80",
                                                        "fill 40 40 5 6 102030ff 1"}))
        << "an attached interface still loading is left out";
    h.canvas.calls.clear();
    h.attachedReady = true;
    h.attachedRoots = {{0, rect}};
    box.dynamicChildren.clear();
    // The second entry is hidden: it counts towards the list's 2 entries but produces no fill.
    box.staticDrawOrder = {{0, rect}, {1, rect}};
    box.Draw(50, 60);
    EXPECT_EQ(h.canvas.calls, (std::vector<std::string>{"list 2 at 40 40 clip 50 60 100 80",
                                                        "fill 40 40 5 6 102030ff 1",
                                                        "list 1 at 40 40 clip 50 60 100 80",
                                                        "fill 40 40 5 6 102030ff 1"}))
        << "the draw order wins over the children; the attached interface comes last";
    h.canvas.calls.clear();
    h.attached.flag = 1;
    box.Draw(50, 60);
    // What remains is the static list and its one fill.
    EXPECT_EQ(h.canvas.calls.size(), 2u) << "an attachment with its flag set is not drawn";
}

TEST(ShapeComponents, RectangleAndLineDraws) {
    test::FakeHost h;
    RectangleComponent rect(&h, nullptr, 3, 0);
    rect.computedWidth = 30;
    rect.computedHeight = 20;
    rect.colour = 0xff0000;
    // Opacity becomes the low byte of the drawn colour: 128 is 80 in hex, giving ff000080. The
    // last number of the outline and fill calls is 1 only at opacity 255.
    rect.opacity = 128;
    rect.Draw(1, 2);
    rect.filled = 1;
    rect.Draw(1, 2);
    rect.opacity = 255;
    rect.Draw(1, 2);
    LineComponent line(&h, nullptr, 9, 0);
    // The end point uses the computed size, not GetWidth with its extra pixel: with width 0 both
    // ends have x 5, and y runs from 6 to 26.
    line.computedWidth = 0;
    line.computedHeight = 20;
    line.colour = 0x00ff00;
    line.lineWidth = 3;
    line.Draw(5, 6);
    // Mirroring swaps the y values of the two ends, so the line runs from 26 to 6.
    line.mirrored = 1;
    line.Draw(5, 6);
    EXPECT_EQ(h.canvas.calls, (std::vector<std::string>{
                                  "outline 1 2 30 20 1 ff000080 0",
                                  "fill 1 2 30 20 ff000080 0",
                                  "fill 1 2 30 20 ff0000ff 1",
                                  "line 00ff00ff 1 0 5 6 5 26 3",
                                  "line 00ff00ff 1 0 5 26 5 6 3",
                              }));
}

TEST(TextComponent, DrawsItsTextInItsStyle) {
    test::FakeHost h;
    TextComponent text(&h, nullptr, 4, 0);
    text.fontId = 1;
    text.text = "Hello";
    text.computedWidth = 100;
    text.computedHeight = 20;
    text.horizontalAlignment = 1;
    text.verticalAlignment = 2;
    text.lineHeight = 14;
    text.maxLines = 2;
    text.colour = 0xffff00;
    text.opacity = 200;
    text.Draw(3, 4);
    // The shadow takes the text's own opacity, 200, where the call said none before.
    text.shadow = 1;
    text.Draw(3, 4);
    EXPECT_EQ(h.canvas.calls, (std::vector<std::string>{"text 3 4 1 100 20 1 2 14 2 ffff00c8 none 0 |Hello",
                                                        "text 3 4 1 100 20 1 2 14 2 ffff00c8 200 0 |Hello"}));
}

TEST(TextComponent, NothingWhileTheFontLoadsOrFullyTransparent) {
    test::FakeHost h;
    TextComponent text(&h, nullptr, 4, 0);
    text.text = "x";
    text.fontId = 2;
    // The object would call for an item definition, which makes the lookup counter show how far
    // the draw got.
    text.objectId = 5;
    text.Draw(0, 0);
    EXPECT_EQ(h.itemLookups, 0) << "no definition is looked up while the font loads";
    text.fontId = 1;
    text.opacity = 0;
    text.Draw(0, 0);
    EXPECT_TRUE(h.canvas.calls.empty());
}

TEST(TextComponent, AwaitingComponentShowsTheWaitingText) {
    test::FakeHost h;
    TextComponent text(&h, nullptr, 4, 0);
    h.awaiting = &text;
    std::string shown;
    // Languages 4 and 5 give an empty text but still return true, unlike an unknown item, which
    // returns false. The first element is spelled out as a pair so that the list's type can be
    // deduced.
    for (auto [language, expected] : {std::pair{0, "Loading - please wait."}, {1, "Ladevorgang - bitte warte."},
                                      {4, ""}, {5, ""}, {6, "Cargando. Por favor, espera."}}) {
        h.language = language;
        ASSERT_TRUE(text.TextToDraw(shown));
        EXPECT_EQ(shown, expected) << language;
    }
}

TEST(TextComponent, ObjectNameAndCount) {
    test::FakeHost h;
    TextComponent text(&h, nullptr, 4, 0);
    text.text = "own";
    text.SetObjectId(995);
    h.itemIdKnown = 995;
    h.itemName = "Coins";
    struct Case {
        bool stackable;
        int32_t count;
        int32_t language;
        const char* expected;
    };
    // An object's name replaces the component's own text. The count is left out for -1 and for a
    // single item that doesn't stack. Below 100000 it is written in full; from there it is cut to
    // thousands without rounding, so 9999999 becomes 9,999K, and from 10000000 to millions in
    // another colour. Language 1 marks thousands with T instead of K.
    const Case cases[] = {
        {false, 1, 0, "Coins"},
        {true, 1, 0, "<col=ff9040>Coins</col> x <col=ffff00>1</col>"},
        {false, 2, 0, "<col=ff9040>Coins</col> x <col=ffff00>2</col>"},
        {true, 99999, 0, "<col=ff9040>Coins</col> x <col=ffff00>99,999</col>"},
        {true, 100000, 0, "<col=ff9040>Coins</col> x  <col=ffffff>100K (100,000)</col>"},
        {true, 150000, 1, "<col=ff9040>Coins</col> x  <col=ffffff>150T (150,000)</col>"},
        {true, 9999999, 0, "<col=ff9040>Coins</col> x  <col=ffffff>9,999K (9,999,999)</col>"},
        {true, 10000000, 1, "<col=ff9040>Coins</col> x  <col=00ff80>10M (10,000,000)</col>"},
        {true, -1, 0, "Coins"},
    };
    std::string shown;
    for (const Case& c : cases) {
        h.itemStackable = c.stackable;
        h.language = c.language;
        text.SetObjectCount(c.count);
        ASSERT_TRUE(text.TextToDraw(shown));
        EXPECT_EQ(shown, c.expected) << c.count;
    }
    text.SetObjectId(996);
    EXPECT_FALSE(text.TextToDraw(shown)) << "an unknown item draws nothing";
}

TEST(GraphicComponent, ObjectSettersAndFlags) {
    GraphicComponent g(&host, nullptr, 5, 0);
    g.SetObjectCount(3);
    EXPECT_EQ(g.GetObjectCount(), 3);
    EXPECT_EQ(g.countSet, 1);
    // The sum is 0x20001, whose low 17 bits are 1.
    g.spriteId = 0x1ffff + 2;
    g.SetObjectId(12);
    EXPECT_EQ(g.VariantKey(), 1u | 1u << 17) << "the sprite id keeps 17 bits; an object sets bit 17";
}

TEST(ModelComponent, ResetDropsTheCacheAndAsksForARebuild) {
    ModelComponent m(&host, nullptr, 6, 0);
    // Any non-null reference will do, because only its presence is checked.
    m.loadedModel = std::make_shared<int>(1);
    m.modelInstance = std::make_shared<int>(2);
    m.builtKey = 44;
    m.ResetModel();
    EXPECT_FALSE(m.loadedModel);
    EXPECT_FALSE(m.modelInstance);
    EXPECT_EQ(m.rebuildModel, 1);
    EXPECT_EQ(m.reapplyAnimation, 1);
    EXPECT_EQ(m.builtKey, 44) << "the caller stores the new key";
    // A second reset on an empty cache must be harmless.
    m.ResetModel();
    EXPECT_FALSE(m.loadedModel);
    // Setting the same object id keeps the cache.
    m.rebuildModel = 0;
    m.loadedModel = std::make_shared<int>(3);
    // A fresh model's object id is already -1, so this changes nothing.
    m.SetObjectId(-1);
    EXPECT_TRUE(m.loadedModel);
    m.SetObjectId(7);
    EXPECT_FALSE(m.loadedModel);
    EXPECT_EQ(m.GetObjectId(), 7);
    m.loadedModel = std::make_shared<int>(3);
    m.ReleaseCachedResourcesUnlessKept(1);
    EXPECT_TRUE(m.loadedModel) << "a non-zero flag keeps the cached references";
    m.ReleaseCachedResourcesUnlessKept(0);
    EXPECT_FALSE(m.loadedModel);
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

TEST(ComponentFactory, PooledTypesUseTheirPoolThenTheHeap) {
#if MYR_POOL_PASSTHROUGH
    GTEST_SKIP() << "every pool hands its blocks to the heap in this build";
#else
    // The vector below holds every free slot at once, so the next model cannot come from the pool.
    const size_t before = FreePooledSlots(6);
    std::vector<ComponentRef> models;
    for (size_t i = 0; i < before; ++i) models.push_back(CreateComponent(&host, nullptr, 6, 0));
    EXPECT_EQ(FreePooledSlots(6), 0u);
    ComponentRef beyond = CreateComponent(&host, nullptr, 6, 0);
    ASSERT_TRUE(beyond) << "a full pool falls back to the heap";
    beyond.reset();
    EXPECT_EQ(FreePooledSlots(6), 0u) << "freeing a heap block leaves the pool alone";
    models.pop_back();
    EXPECT_EQ(FreePooledSlots(6), 1u);
    models.clear();
    EXPECT_EQ(FreePooledSlots(6), before);
    // Equal to the pool's full size only if earlier tests released all their models.
    EXPECT_EQ(before, 48u) << "no model is alive outside this test";
    // The special classes never come from a pool.
    const size_t containers = FreePooledSlots(0);
    // The view has to stay alive across the next check, or a slot it had taken would already be
    // back.
    const ComponentRef view = CreateComponent(&host, nullptr, 0, 1337);
    EXPECT_EQ(FreePooledSlots(0), containers);
#endif
}

TEST(ComponentFactory, PooledComponentsKeepWhatTheWalkReadsOnOneCacheLine) {
#if MYR_POOL_PASSTHROUGH
    GTEST_SKIP() << "every pool hands its blocks to the heap in this build";
#else
    for (const uint8_t type : {0, 3, 4, 5, 6, 9}) {
        const ComponentRef c = CreateComponent(&host, nullptr, type, 0);
        ASSERT_TRUE(c);
        // The type must start a 64-byte line and the input step must begin 63 bytes later, on that
        // line's last byte. Adding, resizing or moving a field between them can break either
        // check.
        const auto first = reinterpret_cast<uintptr_t>(&c->type);
        const auto last = reinterpret_cast<uintptr_t>(&c->inputStep);
        EXPECT_EQ(first % 64, 0u) << "type " << int(type);
        EXPECT_EQ(last - first, 63u) << "type " << int(type);
        EXPECT_EQ(c->inputStep, 0) << "the ordinary classes have no input step";
    }
#endif
}

}  // namespace
}  // namespace kel
