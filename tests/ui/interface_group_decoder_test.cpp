// The interface record reader against records typed byte by byte: every type
// block, both record layouts, hooks with their arguments, key bindings, op
// cursors, parameters, parent links, and a record cut at every byte.
#include <gtest/gtest.h>

#include "script/script_value.h"

#include "core/diag/kel_exception.h"
#include "ui/component_factory.h"
#include "ui/container_component.h"
#include "ui/graphic_component.h"
#include "ui/interface_group_decoder.h"
#include "ui/model_component.h"
#include "ui/shape_components.h"
#include "ui/text_component.h"
#include "ui_test_support.h"

namespace kel {
namespace {

using test::Hex;

// Fields 18-37 with nothing in them: a record layout of version 0 or more,
// and the oldest one (no hover cursor, no parameters, no hook 39).
const std::string kTailNew = "000000 00 00 00 00 000000 00 ffff 00 00 " + std::string(21 * 3, ' ') +
                             "000000000000000000000000000000000000000000 0000000000";
// The last two runs are hook and watch-list counts: 20 zero bytes here against 21 in the newer
// tail, then five watch lists in both. Before them come the event mask, the end of the key list,
// the menu name, the op count byte, the button text, three drag bytes and the target verb.
const std::string kTailOld = "000000 00 00 00 00 000000 00 0000000000000000000000000000000000000000 0000000000";

// Header fields 1-16 with all modes 0: version, type byte, content type,
// width, height, parent index, flags.
std::string Head(const std::string& version, const std::string& type, const std::string& size,
                 const std::string& parent, const std::string& flags) {
    // The fields come to 16 bytes before the parent index: version 1, type 1, content type 2,
    // position 4, size 4, modes 4. DecodeChain patches the parent at that offset, so a field added
    // or widened here moves it. With all modes zero the header has no aspect pair, unlike
    // kFullText, whose width mode 4 brings 0010 0009.
    return version + type + "0000" + "0000 0000" + size + "00000000" + parent + flags;
}

// The full text record: a name, every header field, a text block of version
// 3, an event mask with the target group, two key bindings, three op texts
// with two cursors, parameters, hooks 36, 4 and 39 with arguments and watch
// lists 1 and 4.
const std::string kFullText =
    "03 84 62746e00 0000 | fff6 0014 00c8 001e | 04 00 01 02 | 0010 0009 | 0001 | 03"
    "| 0001 00 486900 0c 01 02 01 00ff8000 20 03"
    "| 000801"
    "| 10 05 41 08  bf ff 0d 00  00"
    "| 446f6f7200 | 23 | 204f70656e0900 436c6f736500 00 | 03 0007 00 0005"
    "| 4f6b00 | 05 0a 01 | 55736500 | 0007 0009 ffff | 0021"
    "| 01 000102 fffffffe | 02 000103 00 7800 000104 01"
    "| 03 00 00000064 00 0000002a 01 7300 | 01 00 00000065 | 00 00 00 00 00 00 00 00"
    "| 02 00 00000066 07 | 00 00 00 00 00 00 00 00 00 00"
    "| 02 00000005 00000006 00 00 01 ffffffff 00";
// Parent ffff makes this a root, and the container block is just two 16-bit scroll extents. Tests
// place it at the index their other records name as parent: file 1 for kFullText, file 3 in the
// linking test.
const std::string kRootContainer = Head("00", "00", "0064 0032", "ffff", "00") + "0000 0000" + kTailNew;

// Its address goes to the component factory. At namespace scope it outlives the groups that the
// tests hold as locals.
test::FakeHost host;

// Each string becomes one file, and its position in the list is the component index that parent
// fields refer to. The default id 7 is what the tests expect in component ids and error messages.
// A KelException from the decoder passes straight through to the caller.
InterfaceGroup Decode(const std::vector<std::string>& records, int32_t id = 7) {
    std::vector<ByteBuffer> files;
    for (const std::string& r : records) files.push_back(test::Buffer(Hex(r)));
    InterfaceGroup group;
    DecodeInterfaceGroup(group, nullptr, id, 0, files, MakeComponentFactory(&host));
    return group;
}

// An index past the end throws from at(). A wrong class throws the runtime_error, and so does an
// entry with no component, since dynamic_cast of null gives null. The group owns the component, so
// the reference is good only while a group or another shared handle keeps it alive.
template <typename T>
T& As(const InterfaceGroup& group, size_t index) {
    auto* component = dynamic_cast<T*>(group.components.at(index).component.get());
    if (!component) throw std::runtime_error("component " + std::to_string(index) + " has another class");
    return *component;
}

// The values in kFullText are mostly distinct and non-zero, so a field read at the wrong offset or
// stored in the wrong member shows up here. The second record is needed because the text names
// component 1 as its parent.
TEST(InterfaceGroupDecoder, FullRecordFillsEveryField) {
    const InterfaceGroup group = Decode({kFullText, kRootContainer});
    auto& t = As<TextComponent>(group, 0);
    // The type byte 84 is type 4, text, with the top bit saying that a name follows. Records
    // without that bit go straight on to the content type.
    EXPECT_EQ(t.name, "btn");
    EXPECT_EQ(t.interfaceId, 7);
    EXPECT_EQ(t.componentIndex, 0);
    EXPECT_EQ(t.ComponentId(), 7 << 16);
    // Positions are signed 16-bit values: fff6 is 65526 - 65536 = -10.
    EXPECT_EQ(t.xValue, -10);
    EXPECT_EQ(t.yValue, 20);
    EXPECT_EQ(t.widthValue, 200);
    EXPECT_EQ(t.heightValue, 30);
    EXPECT_EQ(t.widthMode, 4);
    EXPECT_EQ(t.xMode, 1);
    EXPECT_EQ(t.yMode, 2);
    EXPECT_EQ(t.aspectWidth, 16);
    EXPECT_EQ(t.aspectHeight, 9);
    EXPECT_EQ(t.parentIndex, 1);
    // One flags byte, 03, gives both values: bit 0 is hidden and bit 1 is opaque.
    EXPECT_EQ(t.hidden, 1);
    EXPECT_EQ(t.opaque, 1);
    // Text block.
    EXPECT_EQ(t.fontId, 1);
    EXPECT_EQ(t.textFlag, 0);
    EXPECT_EQ(t.text, "Hi");
    EXPECT_EQ(t.lineHeight, 12);
    EXPECT_EQ(t.horizontalAlignment, 1);
    EXPECT_EQ(t.verticalAlignment, 2);
    EXPECT_EQ(t.shadow, 1);
    EXPECT_EQ(t.colour, 0xff8000u);
    // The record stores transparency, the component opacity: 0x20 is 32, so the result is 223, and
    // a stored 0 means fully opaque.
    EXPECT_EQ(t.opacity, 255 - 0x20);
    EXPECT_EQ(t.maxLines, 3);
    // Event pair and target group.
    EXPECT_EQ(t.eventMask, 0x801u);
    EXPECT_EQ(t.targetParameter, 7);
    EXPECT_EQ(t.targetModeCode, 9);
    EXPECT_EQ(t.targetModeCursor, 0xffff);
    // Key bindings: slot 1 and the target op (slot 11).
    ASSERT_TRUE(t.keyTable);
    // An entry starts with the slot in the high four bits and a 12-bit repeat interval in the
    // rest: 10 05 is slot 1, interval 5, and bf ff is slot 11, interval 0xfff. Key and modifier
    // bytes follow. Slots count from 1 but the arrays from 0, so slot 11 is found at index 10.
    EXPECT_EQ(t.keyTable->active, 1);
    EXPECT_EQ(t.keyTable->repeatIntervals[0], 5);
    EXPECT_EQ(t.keyTable->keyCodes[0], (std::vector<int32_t>{0x41}));
    EXPECT_EQ(t.keyTable->modifierMasks[0], (std::vector<int32_t>{8}));
    EXPECT_EQ(t.keyTable->repeatIntervals[10], -1) << "0xfff is no repeat";
    EXPECT_EQ(t.keyTable->keyCodes[10], (std::vector<int32_t>{13}));
    // Ops.
    EXPECT_EQ(t.menuName, "Door");
    // The first text is stored with a leading space and a trailing tab, which the decoder strips.
    // The empty third text still keeps its place, so positions go on matching op numbers.
    EXPECT_EQ(t.opTexts, (std::vector<std::string>{"Open", "Close", ""}));
    // The count byte 23 holds two counts: three texts in the low half, two cursors in the high
    // half. The first pair, index 3 with cursor 7, makes the list four long; the second puts 5 at
    // index 0. Slots that no pair names stay -1.
    EXPECT_EQ(t.opCursors, (std::vector<int32_t>{5, -1, -1, 7}));
    EXPECT_EQ(t.buttonText, "Ok");
    EXPECT_EQ(t.dragDeadZone, 5);
    EXPECT_EQ(t.dragDeadTime, 10);
    EXPECT_EQ(t.dragRenderMode, 1);
    EXPECT_EQ(t.targetVerb, "Use");
    EXPECT_EQ(t.hoverCursor, 0x21);
    // Parameters: an int, a string, and a marked entry with no string.
    ASSERT_TRUE(t.params);
    // Integer parameters come first, then strings, each list with its own count and three-byte
    // keys. A string entry has a marker byte after its key: 00 is followed by the text, 01 by
    // nothing, which still leaves an entry with an empty string.
    ASSERT_NE(t.params->Find(0x102), nullptr);
    EXPECT_EQ(t.params->Find(0x102)->AsInt(), -2);
    ASSERT_NE(t.params->Find(0x103), nullptr);
    EXPECT_EQ(std::string(t.params->Find(0x103)->AsString().CStr()), "x");
    ASSERT_NE(t.params->Find(0x104), nullptr);
    EXPECT_EQ(t.params->Find(0x104)->AsString().Length(), 0u);
    // Hooks with their arguments.
    ASSERT_TRUE(t.hooks);
    // Hooks have no kind in the record: the kind follows from the field's position, the first
    // being 36 and the second 4. The count 03 includes the script id, so two arguments remain:
    // kind 0 with a four-byte integer and kind 1 with a terminated string.
    const ComponentHook* load = t.hooks->Find(36);
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->scriptId, 100);
    ASSERT_EQ(load->arguments.size(), 2u);
    EXPECT_EQ(load->arguments[0].AsInt(), 42);
    EXPECT_EQ(std::string(load->arguments[1].AsString().CStr()), "s");
    // Typed as the script engine binds them to the script's locals.
    EXPECT_TRUE(IsScriptInt(load->arguments[0]));
    EXPECT_TRUE(IsScriptString(load->arguments[1]));
    ASSERT_NE(t.hooks->Find(4), nullptr);
    EXPECT_EQ(t.hooks->Find(4)->scriptId, 101);
    const ComponentHook* op = t.hooks->Find(39);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->scriptId, 102);
    ASSERT_EQ(op->arguments.size(), 1u);
    EXPECT_TRUE(op->arguments[0].IsEmpty()) << "an unknown argument kind carries no value";
    EXPECT_EQ(t.hooks->Find(6), nullptr);
    // There is one bit per hook kind. The constants are 64 bits wide because shifting a 32-bit one
    // by 36 or 39 would be undefined.
    EXPECT_EQ(t.hooks->PresenceMask(), (uint64_t{1} << 36) | (uint64_t{1} << 4) | (uint64_t{1} << 39));
    EXPECT_EQ(t.hooks->watchLists[0], (std::vector<int32_t>{5, 6}));
    EXPECT_EQ(t.hooks->watchLists[3], (std::vector<int32_t>{-1}));
    // Linked under the container of file 1.
    auto& root = As<ContainerComponent>(group, 1);
    // The text record comes first in file order but is no root, because its parent exists and is a
    // container.
    ASSERT_EQ(group.roots.size(), 1u);
    EXPECT_EQ(group.roots[0].component.get(), &root);
    ASSERT_EQ(root.staticChildren.size(), 1u);
    EXPECT_EQ(root.staticChildren[0].component.get(), &t);
    EXPECT_EQ(root.staticChildren[0].hidden, 1) << "the entry copies the hidden flag";
}

TEST(InterfaceGroupDecoder, OldestLayoutHasNoHoverCursorParametersOrHook39) {
    // Hook field 20 of the old layout is kind 22; reading a 21st field would
    // take the watch lists for it.
    const std::string record = Head("ff", "00", "0010 0010", "ffff", "02") + "0000 0000 01" +
                               "000000 00 00 00 00 000000 00" + "00000000000000000000000000000000000000" +
                               "01 00 00000077" + "0000000000";
    // Version ff is -1 as a signed byte, which selects the layout before version 0. Here 19 empty
    // hook counts come before the one that is set, so it is the twentieth field.
    const InterfaceGroup group = Decode({record});
    auto& c = As<ContainerComponent>(group, 0);
    EXPECT_EQ(c.opaque, 1) << "the container block gives the old layout's opaque flag";
    // Nothing in this record sets the cursor, so the value is the default, the same ffff that
    // newer records store for none.
    EXPECT_EQ(c.hoverCursor, 0xffff);
    EXPECT_FALSE(c.params);
    ASSERT_TRUE(c.hooks);
    ASSERT_NE(c.hooks->Find(22), nullptr);
    EXPECT_EQ(c.hooks->Find(22)->scriptId, 0x77);
}

TEST(InterfaceGroupDecoder, VersionZeroContainerTakesOpaqueFromFlags) {
    const InterfaceGroup group = Decode({Head("00", "00", "0010 0010", "ffff", "02") + "0123 0045" + kTailNew});
    auto& c = As<ContainerComponent>(group, 0);
    EXPECT_EQ(c.opaque, 1);
    EXPECT_EQ(c.scrollWidth, 0x123);
    EXPECT_EQ(c.scrollHeight, 0x45);
    EXPECT_FALSE(c.hooks) << "no hook present: no table";
    EXPECT_FALSE(c.keyTable);
}

// A rectangle block is colour, fill byte, transparency; a line block is width, colour, mirror
// byte. The rectangle's 0x40 gives opacity 255 - 64 = 191.
TEST(InterfaceGroupDecoder, ShapeBlocks) {
    const InterfaceGroup group = Decode({Head("00", "03", "0010 0010", "ffff", "00") + "00ff0000 01 40" + kTailNew,
                                         Head("00", "09", "0010 0010", "ffff", "00") + "05 00112233 01" + kTailNew,
                                         Head("00", "03", "0010 0010", "ffff", "00") + "00000001 02 00" + kTailNew});
    auto& rect = As<RectangleComponent>(group, 0);
    EXPECT_EQ(rect.colour, 0xff0000u);
    EXPECT_EQ(rect.filled, 1);
    EXPECT_EQ(rect.opacity, 255 - 0x40);
    auto& line = As<LineComponent>(group, 1);
    EXPECT_EQ(line.lineWidth, 5);
    EXPECT_EQ(line.colour, 0x112233u);
    EXPECT_EQ(line.mirrored, 1);
    EXPECT_EQ(As<RectangleComponent>(group, 2).filled, 0) << "only 1 means filled";
}

TEST(InterfaceGroupDecoder, TextBlockByVersion) {
    // The three blocks differ in length: version 1 adds the line limit at the end, and version 2
    // also puts a flag byte after the font. A wrong version test would shift the fields behind it.
    const InterfaceGroup group =
        Decode({Head("ff", "04", "0010 0010", "ffff", "00") + "7fff 00 00 00 00 00 00000000 00" + kTailOld,
                Head("01", "04", "0010 0010", "ffff", "00") + "0002 00 00 00 00 00 00000000 00 07" + kTailNew,
                Head("02", "04", "0010 0010", "ffff", "00") + "8001 0000 01 00 00 00 00 00 00000000 00 00" + kTailNew});
    auto& old = As<TextComponent>(group, 0);
    // A font of 7fff is the two-byte form's value for none and becomes -1. When the top bit of the
    // first byte is set, four bytes are read and that bit is dropped, so 80010000 gives 0x10000.
    EXPECT_EQ(old.fontId, -1);
    EXPECT_EQ(old.textFlag, 1) << "no flag byte before version 2";
    EXPECT_EQ(old.maxLines, 0) << "no line limit byte before version 0";
    EXPECT_EQ(As<TextComponent>(group, 1).maxLines, 7);
    EXPECT_EQ(As<TextComponent>(group, 1).textFlag, 1);
    EXPECT_EQ(As<TextComponent>(group, 2).fontId, 0x10000) << "a four-byte big smart";
    EXPECT_EQ(As<TextComponent>(group, 2).textFlag, 1);
}

TEST(InterfaceGroupDecoder, NamedGraphicAndItsBlockByVersion) {
    const std::string block = "00000007 0010 03 10 02 00000001 01 00 00abcdef";
    // Both records share one block, but the second has version 3 and one more byte. Were that byte
    // read for version 0, or skipped for version 3, the tail would be read one byte out of step.
    const InterfaceGroup group = Decode({"00 85 4100 0000 0000 0000 0010 0010 00000000 ffff 00" + block + kTailNew,
                                         Head("03", "05", "0010 0010", "ffff", "00") + block + "01" + kTailNew});
    auto& g = As<GraphicComponent>(group, 0);
    EXPECT_EQ(g.name, "A");
    EXPECT_EQ(g.spriteId, 7);
    EXPECT_EQ(g.angle, 16);
    // Tiling and the variant flag share the block's byte 03, as bits 0 and 1.
    EXPECT_EQ(g.tiled, 1);
    EXPECT_EQ(g.variantFlag, 1);
    EXPECT_EQ(g.opacity, 255 - 16);
    EXPECT_EQ(g.variantLevel, 2);
    EXPECT_EQ(g.variantWord, 1u);
    EXPECT_EQ(g.verticalOrientation, 1);
    EXPECT_EQ(g.horizontalOrientation, 0);
    EXPECT_EQ(g.colour, 0xabcdefu);
    EXPECT_EQ(g.extraFlag, 0);
    // The sprite id fills the low bits. The variant level starts at bit 19 and has two bits before
    // the next part at bit 21, so level 2 sets bit 20. The whole key is 0x340007.
    EXPECT_EQ(g.VariantKey(), 7u | 1u << 18 | 2u << 19 | 1u << 21);
    EXPECT_EQ(As<GraphicComponent>(group, 1).extraFlag, 1) << "version 3 has the extra flag";
}

TEST(InterfaceGroupDecoder, ModelBlockLayouts) {
    // Width mode 1 brings the width reference; height mode 0 leaves it out.
    const std::string twoAxis = "00 06 0000 0000 0000 0010 0010 01 00 00 00 ffff 00"
                                "80000100 0d fffe 0003 0010 0020 0030 0400 7fff 0040";
    const std::string threeAxis = Head("00", "06", "0010 0010", "ffff", "00") +
                                  "0005 02 0001 0002 0003 0004 0005 0006 ffff 0009";
    const InterfaceGroup group = Decode({twoAxis + kTailNew, threeAxis + kTailNew});
    // The flags byte decides the layout. 0d has bits 0, 2 and 3 set and gives two offsets; 02 has
    // only bit 1 set and gives a third offset, for z, before the angles.
    auto& m = As<ModelComponent>(group, 0);
    EXPECT_EQ(m.modelKind, 1);
    EXPECT_EQ(m.modelId, 256);
    EXPECT_EQ(m.offsetX, -2);
    EXPECT_EQ(m.offsetY, 3);
    EXPECT_EQ(m.angleX, 16);
    EXPECT_EQ(m.angleY, 32);
    EXPECT_EQ(m.angleZ, 48);
    EXPECT_EQ(m.zoom, 1024);
    EXPECT_EQ(m.threeAxis, 0);
    EXPECT_EQ(m.projectionSwitch, 1);
    EXPECT_EQ(m.depthTestSwitch, 1);
    // As with fonts, 7fff stands for none and is stored as -1. The width reference comes right
    // after it.
    EXPECT_EQ(m.animationId, -1);
    EXPECT_EQ(m.widthReference, 0x40);
    auto& three = As<ModelComponent>(group, 1);
    EXPECT_EQ(three.modelId, 5);
    EXPECT_EQ(three.threeAxis, 1);
    EXPECT_EQ(three.offsetZ, 3);
    EXPECT_EQ(three.angleZ, 6);
    EXPECT_EQ(three.zoom, -1) << "the three-axis zoom is signed";
    EXPECT_EQ(three.animationId, 9);
}

// Key binding entries (the list's end byte added), op counts and cursors,
// with the rest of the record empty.
std::string WithKeysAndOps(const std::string& keys, const std::string& ops) {
    // A lone 00 already is the end byte. A second one would be taken for the empty menu name and
    // push the ops one byte along.
    const std::string list = keys == "00" ? keys : keys + "00";
    return Head("00", "00", "0010 0010", "ffff", "00") + "0000 0000" + "000000" + list + "00" + ops +
           "00 000000 00 ffff 00 00" + "000000000000000000000000000000000000000000 0000000000";
}

// The second case names slot 1 but has interval, key and modifiers all zero, so it ends up like an
// empty list. Code that uses keyTable can take a non-null table to mean that something is bound.
TEST(InterfaceGroupDecoder, KeyBindingsThatBindNothingLeaveNoTable) {
    for (const char* keys : {"00", "10 00 00 00"}) {
        const InterfaceGroup group = Decode({WithKeysAndOps(keys, "00")});
        EXPECT_FALSE(As<ContainerComponent>(group, 0).keyTable) << keys;
    }
}

TEST(InterfaceGroupDecoder, KeyBindingOutsideTheOpSlotsFailsTheGroup) {
    // The slots here are 0, 12 and 15, which would be indexes -1, 11 and 14 in arrays of 11. The
    // byte 05 does not end the list, because only its slot half is zero.
    for (const char* keys : {"05 00 41 00", "c0 00 41 00", "f0 00 41 00"}) {
        EXPECT_THROW(Decode({WithKeysAndOps(keys, "00")}), KelException) << keys;
    }
    // Slot 11 is the last one that fits.
    EXPECT_TRUE(As<ContainerComponent>(Decode({WithKeysAndOps("b0 00 41 00", "00")}), 0).keyTable);
}

TEST(InterfaceGroupDecoder, SecondOpCursorOutsideTheListIsDropped) {
    // The high half of 20 asks for two cursors. The first, at index 0, makes the list one long, so
    // index 3 has no place in it. Below, f1 starts with index 1, which leaves room for index 0.
    const InterfaceGroup group = Decode({WithKeysAndOps("00", "20 | 00 0005 03 0007")});
    EXPECT_EQ(As<ContainerComponent>(group, 0).opCursors, (std::vector<int32_t>{5}));
    const InterfaceGroup three = Decode({WithKeysAndOps("00", "f1 00 | 01 0009 00 0003")});
    EXPECT_EQ(As<ContainerComponent>(three, 0).opCursors, (std::vector<int32_t>{3, 9}))
        << "a cursor count of 15 reads two entries";
}

TEST(InterfaceGroupDecoder, UnknownTypeLeavesAnEmptyEntry) {
    // The rest of a type-2 file is not read, whatever it holds.
    const InterfaceGroup group = Decode({"00 02 0000 ffffffff", "", kRootContainer});
    // Entries are kept for files that give no component, because parent indexes count files:
    // dropping one would shift the components after it.
    ASSERT_EQ(group.components.size(), 3u);
    EXPECT_FALSE(group.components[0].component);
    EXPECT_EQ(group.components[0].hidden, 1);
    EXPECT_FALSE(group.components[1].component) << "an empty file is a missing component";
    EXPECT_TRUE(group.components[2].component);
}

TEST(InterfaceGroupDecoder, ChildrenLinkInFileOrderOnlyUnderContainers) {
    // The three parents are component 3, the container; component 0, itself a rectangle; and 0x63,
    // which is 99 and past the five files. Both children precede their container in the file
    // order, so links can be made only once the records are decoded.
    const std::string child = Head("00", "03", "0010 0010", "0003", "00") + "00000000 00 00" + kTailNew;
    const std::string underRect = Head("00", "03", "0010 0010", "0000", "00") + "00000000 00 00" + kTailNew;
    const std::string orphan = Head("00", "03", "0010 0010", "0063", "00") + "00000000 00 00" + kTailNew;
    const InterfaceGroup group = Decode({child, underRect, child, kRootContainer, orphan});
    auto& root = As<ContainerComponent>(group, 3);
    ASSERT_EQ(root.staticChildren.size(), 2u);
    EXPECT_EQ(root.staticChildren[0].component, group.components[0].component);
    EXPECT_EQ(root.staticChildren[1].component, group.components[2].component);
    EXPECT_EQ(group.roots.size(), 1u) << "children of a rectangle and of no component stay out of the tree";
    EXPECT_TRUE(group.components[1].component);
    EXPECT_TRUE(group.components[4].component);
}

TEST(InterfaceGroupDecoder, ParentCycleFailsTheGroup) {
    const auto container = [](const char* parent) {
        return Head("00", "00", "0010 0010", parent, "00") + "0000 0000" + kTailNew;
    };
    // The cases are a loop of two, a loop of one, and a loop of three beside a proper root, which
    // shows that one good root does not save the group. The last case is the same kind of chain
    // with an end, and it must decode.
    EXPECT_THROW(Decode({container("0001"), container("0000")}), KelException);
    EXPECT_THROW(Decode({container("0000")}), KelException) << "a container that is its own parent";
    EXPECT_THROW(Decode({container("ffff"), container("0002"), container("0003"), container("0001")}), KelException);
    EXPECT_NO_THROW(Decode({container("ffff"), container("0000"), container("0001")}));
}

// Containers each under the one before: a chain `count` deep, whose first
// record may point back at `loopTo` (0xffff: a plain chain).
InterfaceGroup DecodeChain(size_t count, uint16_t loopTo = 0xFFFF) {
    const std::vector<uint8_t> record = Hex(Head("00", "00", "0010 0010", "ffff", "00") + "0000 0000" + kTailNew);
    // This is the byte offset of the parent index in a record from Head without a name. The index
    // is stored high byte first.
    constexpr size_t kParentAt = 16;
    std::vector<ByteBuffer> files;
    for (size_t i = 0; i < count; ++i) {
        std::vector<uint8_t> bytes = record;
        // The largest count used is 65535, so i - 1 stays at or below 0xFFFD and never becomes
        // 0xFFFF, which would mean no parent.
        const uint16_t parent = i == 0 ? loopTo : static_cast<uint16_t>(i - 1);
        bytes[kParentAt] = static_cast<uint8_t>(parent >> 8);
        bytes[kParentAt + 1] = static_cast<uint8_t>(parent);
        files.push_back(test::Buffer(bytes));
    }
    InterfaceGroup group;
    DecodeInterfaceGroup(group, nullptr, 7, 0, files, MakeComponentFactory(&host));
    return group;
}

TEST(InterfaceGroupDecoder, AParentChainDeeperThanAnyInterfaceFailsTheGroup) {
    // 128 levels below the root decode; one more is refused, as is the
    // longest chain the 16-bit indexes allow and a loop at its far end.
    const InterfaceGroup deepest = DecodeChain(129);
    // Of 129 containers, number 128 is exactly 128 levels below the root, and number 127 holds it
    // as its one child.
    ASSERT_EQ(deepest.roots.size(), 1u);
    EXPECT_EQ(As<ContainerComponent>(deepest, 127).staticChildren.size(), 1u);
    for (size_t count : {130u, 65535u}) {
        try {
            DecodeChain(count);
            ADD_FAILURE() << count << " deep decoded";
        } catch (const KelException& e) {
            // Both lengths name component 129, the first whose chain passes the bound, so the
            // report does not depend on how much more follows.
            EXPECT_STREQ(e.Message(), "interface 7, component 129: its parent chain is more than 128 deep") << count;
        }
    }
    try {
        // 0xFFFE is 65534, the last index of this chain, so component 0 hangs under the far end
        // and the loop takes in all the records. The message must still call it a loop, although
        // the way round is much longer than 128 steps.
        DecodeChain(65535, 0xFFFE);
        ADD_FAILURE() << "a 65,535-long loop decoded";
    } catch (const KelException& e) {
        EXPECT_STREQ(e.Message(), "interface 7, component 0: its parent chain loops back to itself");
    }
}

TEST(InterfaceGroupDecoder, RecordCutAtAnyByteFailsWithItsPlace) {
    const std::vector<uint8_t> full = Hex(kFullText);
    // The uncut record must decode on its own, or the failures below would prove nothing about the
    // cut. Its parent, component 1, is absent here, which leaves it out of the tree but is no
    // error.
    ASSERT_NO_THROW(Decode({kFullText}));
    // Length 0 is left out because an empty file counts as a missing component and does not throw.
    for (size_t length = 1; length < full.size(); ++length) {
        std::vector<ByteBuffer> files;
        files.push_back(test::Buffer(std::vector<uint8_t>(full.begin(), full.begin() + length)));
        InterfaceGroup group;
        try {
            // Interface 9 rather than the usual 7 shows that the id in the message comes from the
            // argument. The offset's number is not compared, since it depends on which field the
            // cut falls in.
            DecodeInterfaceGroup(group, nullptr, 9, 0, files, MakeComponentFactory(&host));
            ADD_FAILURE() << "a record cut to " << length << " of " << full.size() << " bytes decoded";
        } catch (const KelException& e) {
            const std::string message = e.Message();
            EXPECT_NE(message.find("interface 9, component 0, offset"), std::string::npos) << message;
        }
    }
}

}  // namespace
}  // namespace kel
