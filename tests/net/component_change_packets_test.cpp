// The component change packets, written by the loopback server's encoders
// (and two typed by hand), into a real change log: each kind's record, its
// key and its slots, the change counter, and the edges of the byte forms.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gameserver/component_packets.h"
#include "net/component_change_packets.h"
#include "net/sub_interface_packets.h"
#include "script/component_change_log.h"
#include "script/script_value.h"

namespace kel {
namespace {

namespace gs = ::gameserver;
namespace k = change_kind;

constexpr uint32_t kId = 13u << 16 | 7;

// Packets go straight to the installed handlers without a connection. The services return fixed
// values that the expected records can name, and all state lives in the fixture, so each test
// starts with an empty log.
class ComponentChangePacketsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ComponentChangePacketServices s;
        s.changeLog = [this] { return &log; };
        // The two packets that name the local player carry no index; 42 in their records shows
        // that it came from here.
        s.localPlayerIndex = [] { return 42; };
        // The base is in tiles and a marker's record is in 512ths of a tile: offset 4 on x gives
        // (3200 + 4) * 512 = 1640448.
        s.sceneBase = [](int32_t& x, int32_t& z) {
            x = 3200;
            z = 3100;
            return true;
        };
        // The item passed in comes back as the first value, so a record built from this view also
        // shows which item the handler asked for.
        s.itemView = [this](int32_t item, ItemViewValues& out) {
            if (!itemsKnown) return false;
            out = {item, 2, 3, 4, 5, 6};
            return true;
        };
        s.setModelZoom = [this](uint32_t id, int32_t zoom) { zooms.push_back({id, zoom}); };
        InstallComponentChangePackets(handlers, s);
    }
    // Writing moves the position, so it goes back to 0 before the handler reads. A failed ASSERT
    // here leaves only this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE. The
    // last check catches a handler that leaves bytes unread although its record looks right.
    void Send(int32_t opcode, const gs::Payload& payload) {
        ByteBuffer buffer(payload.size());
        if (!payload.empty()) buffer.WriteBytes(payload.data(), payload.size());
        buffer.SetPosition(0);
        const ServerPacketHandler* handler = handlers.Handler(opcode);
        ASSERT_NE(handler, nullptr);
        EXPECT_EQ((*handler)(buffer, static_cast<int32_t>(payload.size()), nullptr), PacketResult::Done);
        EXPECT_EQ(buffer.Position(), payload.size()) << "opcode " << opcode << " read its whole payload";
    }
    // The int slots of a record, empty ones as nullopt.
    std::vector<std::optional<int32_t>> Slots(int32_t kind, uint32_t key) {
        const ComponentChangeRecord* r = log.Find(kind, static_cast<int32_t>(key));
        // A missing record gives an empty list, which differs from a record whose three slots are
        // empty, so it cannot match an expected S by accident.
        if (!r) return {};
        std::vector<std::optional<int32_t>> out;
        for (const AnyValue& v : r->values)
            out.push_back(IsScriptInt(v) ? std::optional<int32_t>(v.AsInt()) : std::nullopt);
        return out;
    }

    ServerPacketTable handlers;
    ComponentChangeLog log;
    // Set to false, it makes the item service report that it has no definition.
    bool itemsKnown = true;
    std::vector<std::pair<uint32_t, int32_t>> zooms;
};

using S = std::vector<std::optional<int32_t>>;
constexpr std::nullopt_t kNone = std::nullopt;

TEST_F(ComponentChangePacketsTest, EachKindWritesItsRecord) {
    struct Case {
        int32_t opcode;
        gs::Payload payload;
        int32_t kind;
        // Usually the component id itself, but the two model table packets use another key: 7 | 15
        // and 7 | 10 both make the low half 15, so a search with plain kId would miss them. The
        // tile marker belongs to no component and uses 0.
        uint32_t key;
        S slots;
    };
    // A 15-bit colour has five bits a channel, each shifted left by 3: 31 becomes 0xF8, and 1, 2,
    // 3 become 0x08, 0x10, 0x18. Bit 15 is ignored, so 0x8000 is black. A model reference n is
    // stored as -n - 2: 0 gives -2 and 3 gives -5. The flags are on for 1 alone, so 2 or 3 reads
    // as 0. A marker offset of 255 on x stores -1 in both slots.
    const std::vector<Case> cases = {
        {116, gs::ComponentModel1(kId, 1210), k::kModel, kId, {1210, 1, -1}},
        {189, gs::ComponentModel2(kId, 0x01020304), k::kModel, kId, {0x01020304, 2, -1}},
        {62, gs::ComponentModel3(kId, 0xABCD, 77), k::kModel, kId, {0xABCD, 3, 77}},
        {43, gs::ComponentModel3Self(kId), k::kModel, kId, {42, 3, 0}},
        {100, gs::ComponentModel5(kId, 300, 0x11223344), k::kModel, kId, {300, 5, 0x11223344}},
        {151, gs::ComponentModel5Self(kId), k::kModel, kId, {42, 5, 0}},
        {180, gs::ComponentModel5Ref(kId, 0), k::kModel, kId, {-2, 5, 0}},
        {180, gs::ComponentModel5Ref(kId, 3), k::kModel, kId, {-5, 5, 0}},
        {130, gs::ComponentModel7(kId, 0x00120034, 9), k::kModel, kId, {0x00120034, 7, 9}},
        {103, gs::ComponentAnimation(kId, 808), k::kAnimation, kId, {808, kNone, kNone}},
        {140, gs::ComponentColour(kId, 0x7FFF), k::kColour, kId, {0xF8F8F8, kNone, kNone}},
        {140, gs::ComponentColour(kId, 0x8000), k::kColour, kId, {0, kNone, kNone}},
        // Red 1, green 2, blue 3.
        {140, gs::ComponentColour(kId, 1 << 10 | 2 << 5 | 3), k::kColour, kId, {0x081018, kNone, kNone}},
        {109, gs::ComponentHidden(kId, 1), k::kHidden, kId, {1, kNone, kNone}},
        {109, gs::ComponentHidden(kId, 2), k::kHidden, kId, {0, kNone, kNone}},
        {112, gs::ComponentModelView(kId, 10, 20, 500), k::kModelView, kId, {10, 20, 500}},
        {72, gs::ComponentPosition(kId, -5, -300), k::kPosition, kId, {-5, -300, kNone}},
        {79, gs::ComponentScroll(kId, 65000), k::kScroll, kId, {65000, kNone, kNone}},
        {183, gs::ComponentSprite(kId, 0x00010203), k::kSprite, kId, {0x00010203, kNone, kNone}},
        {31, gs::ComponentTextValue(kId, 0xCAFE), k::kTextValue, kId, {0xCAFE, kNone, kNone}},
        {63, gs::ComponentModelTableA(kId, 3, 111, 222), k::kModelTableA, kId | 15, {3, 111, 222}},
        {108, gs::ComponentModelTableB(kId, 2, 333, 444), k::kModelTableB, kId | 10, {2, 333, 444}},
        {184, gs::ComponentSpriteFlag(kId, 1), k::kSpriteFlag, kId, {1, kNone, kNone}},
        {184, gs::ComponentSpriteFlag(kId, 3), k::kSpriteFlag, kId, {0, kNone, kNone}},
        {165, gs::ComponentTextFlag(kId, 1), k::kTextFlag, kId, {1, kNone, kNone}},
        {165, gs::ComponentTextFlag(kId, 0), k::kTextFlag, kId, {0, kNone, kNone}},
        {94, gs::TileMarker(4, 9), k::kTileMarker, 0, {(3200 + 4) * 512, (3100 + 9) * 512, kNone}},
        {94, gs::TileMarker(255, 9), k::kTileMarker, 0, {-1, -1, kNone}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("opcode " + std::to_string(c.opcode));
        // Many cases share a kind and key; without the clear, a packet that wrote nothing could
        // pass on the record of the case before, and the count of 1 below would not hold.
        log.Clear();
        // Read after the clear, so the check measures this packet's step whatever the clear does
        // to the counter.
        const uint32_t before = log.updateCounter;
        ASSERT_NO_FATAL_FAILURE(Send(c.opcode, c.payload));
        EXPECT_EQ(Slots(c.kind, c.key), c.slots);
        EXPECT_EQ(log.ImmediateCount(), 1u) << "the record waits for the replay";
        // The tile marker alone leaves the counter.
        EXPECT_EQ(log.updateCounter, before + (c.opcode == 94 ? 0u : 1u));
    }
    EXPECT_EQ(log.confirmFlag, 1);
}

TEST_F(ComponentChangePacketsTest, TextAndItemAndZoom) {
    // The code page's e-acute arrives as UTF-8.
    ASSERT_NO_FATAL_FAILURE(Send(181, gs::ComponentText(kId, "Lake \xE9tude")));
    const ComponentChangeRecord* text = log.Find(k::kText, static_cast<int32_t>(kId));
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(IsScriptString(text->values[0]));
    // 0xE9 is above 0x7F and takes two bytes in UTF-8: 0xC0 | 0xE9 >> 6 = 0xC3, then 0x80 | 0xE9 &
    // 0x3F = 0xA9. The escapes end at the t because it is no hex digit; a letter from a to f there
    // would be read into them.
    EXPECT_STREQ(text->values[0].AsString().CStr(), "Lake \xC3\xA9tude");

    // Item 0xFFFF is -1; the picture camera of the item's definition follows.
    ASSERT_NO_FATAL_FAILURE(Send(158, gs::ComponentItem(kId, 0xFFFF, 25)));
    EXPECT_EQ(Slots(k::kItem, kId), (S{-1, 25, kNone}));
    // The view's six values are split over two records, three in each. The -1 in front shows that
    // 0xFFFF was turned into -1 before the definition was looked up.
    EXPECT_EQ(Slots(k::kModelView, kId), (S{-1, 2, 3}));
    EXPECT_EQ(Slots(k::kModelOffset, kId), (S{4, 5, 6}));
    // Without the definition only the item and its count change.
    log.Clear();
    itemsKnown = false;
    ASSERT_NO_FATAL_FAILURE(Send(158, gs::ComponentItem(kId, 995, 1)));
    EXPECT_EQ(Slots(k::kItem, kId), (S{995, 1, kNone}));
    // The clear above matters here: the view record of the first item had the same key and would
    // still be found.
    EXPECT_EQ(log.Find(k::kModelView, static_cast<int32_t>(kId)), nullptr);

    log.Clear();
    ASSERT_NO_FATAL_FAILURE(Send(135, gs::ComponentModelViewC(kId, 1234)));
    EXPECT_EQ(zooms, (std::vector<std::pair<uint32_t, int32_t>>{{kId, 1234}}));
    EXPECT_EQ(log.RecordCount(), 0u) << "the zoom is written directly";
}

// The encoders could share a mistake with the handlers and the tests above would still pass; bytes
// written out by hand check the wire form on its own. The log is not cleared in between, as each
// packet writes a different kind.
TEST_F(ComponentChangePacketsTest, BytesTypedByHand) {
    // Colour: id in bytes b2 b3 b0 b1, then 0x7C00 low byte first +128.
    ASSERT_NO_FATAL_FAILURE(Send(140, {0x0D, 0x00, 0x07, 0x00, 0x80, 0x7C}));
    // 0x80 less 128 is 0, so the colour is 0x7C00: red 31, green and blue 0.
    EXPECT_EQ(Slots(k::kColour, kId), (S{0xF80000, kNone, kNone}));
    // Text flag: wire byte 127 is 1; the id low byte first.
    ASSERT_NO_FATAL_FAILURE(Send(165, {127, 0x07, 0x00, 0x0D, 0x00}));
    EXPECT_EQ(Slots(k::kTextFlag, kId), (S{1, kNone, kNone}));
    // Tile marker: wire byte 129 takes the marker away whatever follows.
    ASSERT_NO_FATAL_FAILURE(Send(94, {129, 5}));
    EXPECT_EQ(Slots(k::kTileMarker, 0), (S{-1, -1, kNone}));
}

TEST_F(ComponentChangePacketsTest, AShortPayloadThrowsAndWritesNothing) {
    gs::Payload cut = gs::ComponentModel1(kId, 5);
    cut.pop_back();
    ByteBuffer buffer(cut.size());
    buffer.WriteBytes(cut.data(), cut.size());
    buffer.SetPosition(0);
    // The handler has to read its whole payload before it touches the log. Had it written as it
    // read, the id and part of the model would leave a record or a counted change behind the
    // exception.
    EXPECT_THROW((*handlers.Handler(116))(buffer, static_cast<int32_t>(cut.size()), nullptr), KelException);
    EXPECT_EQ(log.RecordCount(), 0u);
    EXPECT_EQ(log.updateCounter, 0u);
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

// A fixed-size kind whose payload ends inside the bytes it skips is malformed:
// it neither moves past its payload nor takes effect.
TEST(InterfacePacketSkips, ASetRootShorterThanItsSkipThrows) {
    int32_t root = -1;
    SubInterfacePacketServices links;
    links.setRoot = [&root](int32_t id) { root = id; };
    ServerPacketTable handlers;
    InstallSubInterfacePackets(handlers, links);
    const gs::Payload whole = gs::SetRootInterface(13);
    // One length stops early in the payload and the other a single byte short of its end, so a
    // skip that is checked only at its start would be caught too.
    for (size_t length : {size_t{2}, whole.size() - 1}) {
        ByteBuffer buffer(length);
        buffer.WriteBytes(whole.data(), length);
        buffer.SetPosition(0);
        EXPECT_THROW(
            (*handlers.Handler(kSetRootInterfaceOpcode))(buffer, static_cast<int32_t>(length), nullptr),
            KelException);
        EXPECT_LE(buffer.Position(), length);
    }
    // Neither short payload reached setRoot; the whole one below does, so the refusals come from
    // the length and not from the setup.
    EXPECT_EQ(root, -1);
    ByteBuffer buffer(whole.size());
    buffer.WriteBytes(whole.data(), whole.size());
    buffer.SetPosition(0);
    EXPECT_EQ(
        (*handlers.Handler(kSetRootInterfaceOpcode))(buffer, static_cast<int32_t>(whole.size()), nullptr),
        PacketResult::Done);
    EXPECT_EQ(root, 13);
}

}  // namespace
}  // namespace kel
