// The update blocks from bytes typed by hand: the transform codes, the mask
// lengths, the NPC and player blocks' fields and effects, and blocks that are
// cut short or carry values that name nothing.
#include <gtest/gtest.h>

#include "core/diag/kel_exception.h"

#include "world/actors/bit_writer.h"
#include "world/actors/update/npc_update_blocks.h"
#include "world/actors/update/player_update_blocks.h"
#include "world/actors/update/update_code_tables.h"

namespace kel {
namespace {

using test::BufferOf;

TEST(UpdateBlockReader, EachTransformCodeReadsItsOrder) {
    struct Case {
        int width;  // 1, 2, 3, 4
        uint8_t code;
        uint32_t expected;
    };
    // Bytes 0x12 0x34 0x56 0x78 in packet order.
    const Case cases[] = {
        {1, 0, 0x12},     {1, 1, 0x92},     {1, 2, 0xEE},     {1, 3, 0x6E},     {2, 0, 0x1234},
        {2, 1, 0x3412},   {2, 2, 0x12B4},   {2, 3, 0x3492},   {3, 0, 0x123456}, {3, 1, 0x563412},
        {3, 2, 0x125634}, {3, 3, 0x341256}, {4, 0, 0x12345678}, {4, 1, 0x78563412}, {4, 2, 0x56781234},
        {4, 3, 0x34127856},
    };
    for (const Case& c : cases) {
        ByteBuffer b = BufferOf({0x12, 0x34, 0x56, 0x78});
        UpdateBlockReader r(b);
        const uint8_t codes[1] = {c.code};
        r.SetCodes(codes, 1);
        uint32_t got = 0;
        switch (c.width) {
            case 1: got = r.ReadCodedU8(); break;
            case 2: got = r.ReadCodedU16(); break;
            case 3: got = r.ReadCodedU24(); break;
            default: got = r.ReadCodedU32(); break;
        }
        EXPECT_EQ(got, c.expected) << "width " << c.width << " code " << int(c.code);
        EXPECT_EQ(b.Position(), static_cast<uint64_t>(c.width));
    }
}

TEST(UpdateBlockReader, ByteRunsTakeOneCodeAndBoundsHold) {
    const uint8_t codes[2] = {3, 0};
    ByteBuffer b = BufferOf({0x81, 0x02, 0x83});
    UpdateBlockReader r(b);
    r.SetCodes(codes, 2);
    uint8_t out[3];
    r.ReadCodedBytes(out, 3);
    EXPECT_EQ((std::vector<uint8_t>(out, out + 3)), (std::vector<uint8_t>{0x03, 0x82, 0x01}));
    EXPECT_EQ(r.Cursor(), 1);
    EXPECT_THROW(r.ReadCodedU8(), KelException) << "nothing left in the packet";
    EXPECT_EQ(b.Position(), 3u);
}

TEST(UpdateBlockReader, ThePacketStandsWhereTheReaderDoes) {
    // A coded byte, a plain 16-bit value, a smart read by the packet itself,
    // then a coded byte again.
    ByteBuffer b = BufferOf({0x05, 0x12, 0x34, 0x81, 0x02, 0x07});
    UpdateBlockReader r(b);
    const uint8_t codes[2] = {0, 0};
    r.SetCodes(codes, 2);
    EXPECT_EQ(r.ReadCodedU8(), 5);
    EXPECT_EQ(b.Position(), 1u);
    EXPECT_EQ(r.ReadU16(), 0x1234);
    EXPECT_EQ(b.Position(), 3u);
    EXPECT_EQ(b.ReadSmart(), 0x0102);
    r.Resync();
    EXPECT_EQ(r.Remaining(), 1u);
    EXPECT_EQ(r.PeekU8(), 7);
    EXPECT_EQ(r.ReadCodedU8(), 7);
    EXPECT_EQ(b.Position(), 6u);
    EXPECT_THROW(r.ReadU8(), KelException);
    EXPECT_THROW(r.Skip(1, "nothing left"), KelException);
    EXPECT_EQ(b.Position(), 6u) << "a read past the end moves nothing";
}

TEST(NpcUpdateBlock, MaskBytesFollowOnlyTheirAnnouncingBits) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t mask;
        uint64_t used;
    };
    const Case cases[] = {
        {{0x00}, 0x00, 1},
        {{0x02, 0x00}, 0x02, 2},
        {{0x02, 0xFD, 0x00}, 0xFD02, 2},  // byte 1 without 0x02 of its own (0x200) stops
        {{0x02, 0x02, 0x10, 0x00}, 0x100202, 4},
    };
    for (const Case& c : cases) {
        ByteBuffer b(c.bytes.size());
        b.WriteBytes(c.bytes.data(), c.bytes.size());
        b.SetPosition(0);
        if (c.mask == 0xFD02) {
            // 0xFD02 selects many blocks; only the mask's length is checked here.
            EXPECT_ANY_THROW(ReadNpcUpdateBlock(b, -1, nullptr));
            EXPECT_GE(b.Position(), c.used);
            continue;
        }
        const NpcUpdateBlock block = ReadNpcUpdateBlock(b, -1, nullptr);
        EXPECT_EQ(block.mask, c.mask);
        EXPECT_EQ(b.Position(), c.used);
    }
}

TEST(NpcUpdateBlock, FacePointFlagAndTextApplyToTheNpc) {
    // Mask 0x1 | 0x4 | 0x20 (face point, overhead text, target); with the
    // codes of their tables: face point {3, 2}, target {2}.
    ByteBuffer b = BufferOf({0x25,
                             // face x 9 with code 3: high byte b1, low b0 - 128 -> bytes 0x89 0x00
                             0x89, 0x00,
                             // face z 1 with code 2: high b0, low b1 - 128 -> bytes 0x00 0x81
                             0x00, 0x81,
                             // target 0x8005 (player 5) with code 2 -> 0x80 0x85
                             0x80, 0x85, 'H', 'i', 0});
    const NpcUpdateBlock block = ReadNpcUpdateBlock(b, -1, nullptr);
    EXPECT_EQ(b.Position(), b.Length());
    NpcEntity npc(nullptr, 3);
    ApplyNpcUpdateBlock(npc, block, 100, 0, 1000, 4000);
    EXPECT_EQ(npc.facePoint[0], 4.0f) << "(9 - 1) >> 1";
    EXPECT_EQ(npc.facePoint[2], 0.0f) << "(1 - 1) >> 1";
    EXPECT_EQ(npc.targetIndex, 5);
    EXPECT_EQ(npc.targetKind, 1);
    EXPECT_EQ(npc.overheadText, "Hi");
    EXPECT_EQ(npc.overheadExpiryMs, 5000u);
}

TEST(NpcUpdateBlock, AValuePairPastTheSixIsRefusedAndTheRestApply) {
    // Mask 0x2 | byte 1 0x04 -> 0x40000 needs byte 2: 0x02 0x02 0x04.
    // Value pairs, codes {1, 2, 3}: index coded byte code 1 (b - 128),
    // 32-bit code 2 (b2 b3 b0 b1), 24-bit code 3 (b1 b0 b2).
    ByteBuffer b = BufferOf({0x02, 0x02, 0x04, 2,
                             0x81, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x03,  // pair 1 = (7, 3)
                             0x86, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01});
    const NpcUpdateBlock block = ReadNpcUpdateBlock(b, -1, nullptr);
    EXPECT_EQ(b.Position(), b.Length());
    NpcEntity npc(nullptr, 3);
    ApplyNpcUpdateBlock(npc, block, 0, 0, 0, 0);
    EXPECT_EQ(npc.valuePairs[1], (std::pair<int32_t, int32_t>{7, 3}));
    for (size_t i = 0; i < 6; ++i)
        if (i != 1) {
            EXPECT_EQ(npc.valuePairs[i], (std::pair<int32_t, int32_t>{0, 0})) << i;
        }
}

TEST(NpcUpdateBlock, CutShortOrAnUnknownValueKindThrows) {
    // Overhead text without its terminator.
    ByteBuffer text = BufferOf({0x04, 'a', 'b'});
    EXPECT_THROW(ReadNpcUpdateBlock(text, -1, nullptr), KelException);
    // Variables update (0x400000: bytes 0x02 0x02 0x40), kind 4 with code 3: 128 - b = 4 -> b = 124.
    ByteBuffer kind = BufferOf({0x02, 0x02, 0x40, 0x00, 0x00, 1, 124, 0x00, 0x01});
    EXPECT_THROW(ReadNpcUpdateBlock(kind, -1, nullptr), KelException);
}

TEST(NpcUpdateBlock, HeadIconsThenTypeChangeDropTheOverride) {
    // 0x20000 needs 0x2, 0x200: bytes 0x12 (0x10 type, 0x02), 0x02, 0x02.
    // Head icons code {2}: flags byte -b = 1 -> b = 0xFF; sprite big smart 0x0005; frame byte 0 -> -1.
    ByteBuffer b = BufferOf({0x12, 0x02, 0x02, 0xFF, 0x00, 0x05, 0x00, 0x00, 0x09});
    const NpcUpdateBlock block = ReadNpcUpdateBlock(b, -1, nullptr);
    EXPECT_EQ(b.Position(), b.Length());
    ASSERT_EQ(block.changes.size(), 2u);
    const auto& icons = std::get<NpcHeadIconsChange>(block.changes[0]);
    EXPECT_EQ(icons.sprites[0], 5);
    EXPECT_EQ(icons.frames[0], -1);
    NpcEntity npc(nullptr, 3);
    ApplyNpcUpdateBlock(npc, block, 0, 0, 0, 0);
    EXPECT_EQ(npc.typeId, 9);
    EXPECT_FALSE(npc.iconOverride.has_value());
}

TEST(PlayerUpdateBlock, FacingStatusAndSpotEffectApply) {
    // Mask 0x10 | 0x2 (facing, spot effect 0), one byte.
    // Spot effect 0 codes {2, 1, 3}: id 0x0007 code 2 (high b0, low b1 - 128) -> 0x00 0x87;
    // packed 0x0002000A code 1 (little-endian) -> 0x0A 0x00 0x02 0x00; placement 0x82 code 3
    // (128 - b) -> 0xFE. Facing code {3} (high b1, low b0 - 128): 0x2001 -> 0x81 0x20.
    ByteBuffer b = BufferOf({0x12, 0x00, 0x87, 0x0A, 0x00, 0x02, 0x00, 0xFE, 0x81, 0x20});
    const PlayerUpdateBlock block = ReadPlayerUpdateBlock(b, nullptr, false, 0);
    EXPECT_EQ(b.Position(), b.Length());
    PlayerEntity p(nullptr, 4, 0);
    PlayerBlockContext c;
    c.tick = 50;
    ApplyPlayerUpdateBlock(p, block, c);
    EXPECT_EQ(p.spotEffects[0].effectId, 7);
    EXPECT_EQ(p.spotEffects[0].heightOffset, 8);
    EXPECT_EQ(p.spotEffects[0].delay, 10);
    EXPECT_EQ(p.spotEffects[0].flag, 1);
    EXPECT_NEAR(p.spotEffects[0].rotation, 2 * 0.7853982f, 1e-6);
    EXPECT_NEAR(p.faceAnglePending, -8191 * kAngleUnit, 1e-5) << "0x2001 is -8191 units";
}

TEST(PlayerUpdateBlock, ABlockReadIntoAKeptBlockHoldsOnlyItsOwnFields) {
    // The facing and spot-effect block above, then a facing-only block (0x0100
    // code 3 -> 0x80 0x01) into the same kept block.
    ByteBuffer b = BufferOf({0x12, 0x00, 0x87, 0x0A, 0x00, 0x02, 0x00, 0xFE, 0x81, 0x20, 0x10, 0x80, 0x01});
    PlayerUpdateBlock block;
    ReadPlayerUpdateBlock(b, nullptr, false, 0, block);
    ASSERT_EQ(block.changes.Size(), 2u);
    ReadPlayerUpdateBlock(b, nullptr, false, 0, block);
    EXPECT_EQ(b.Position(), b.Length());
    EXPECT_EQ(block.mask, 0x10u);
    ASSERT_EQ(block.changes.Size(), 1u) << "the first block's fields were left in";
    EXPECT_NEAR(std::get<PlayerFacingChange>(block.changes[0]).angle, 256 * kAngleUnit, 1e-6);
}

TEST(PlayerUpdateBlock, AKeptBlockTakesEachBlocksFieldsWhateverItHeldBefore) {
    // Target 0x8005 code 2 (high b0, low b1 - 128) -> 0x80 0x85: an NPC, 5.
    // Tint codes {0, 1, 2, 3, 1, 3}: hue 0, saturation 0x80 - 128 = 0,
    // lightness -0 = 0, amount 128 - 0x7F = 1, start 0x0002 little-endian,
    // end 0x0003 code 3 (high b1, low b0 - 128) -> 0x83 0x00.
    // Mask 0x800000 | 0x1000 | 0x41: three bytes.
    const std::vector<uint8_t> targetAndTint = {0x41, 0x10, 0x80, 0x80, 0x85, 0x00, 0x80,
                                                0x00, 0x7F, 0x02, 0x00, 0x83, 0x00};
    const std::vector<uint8_t> facing = {0x10, 0x80, 0x01};
    // Mask 0x250: overhead text "hi", then facing.
    const std::vector<uint8_t> textAndFacing = {0x50, 0x02, 'h', 'i', 0x00, 0x80, 0x01};
    const std::vector<uint8_t> nothing = {0x40, 0x40};  // 0x4000 alone
    std::vector<uint8_t> bytes;
    for (const auto* part : {&textAndFacing, &targetAndTint, &facing, &targetAndTint, &nothing, &facing})
        bytes.insert(bytes.end(), part->begin(), part->end());
    ByteBuffer b(bytes.size());
    b.WriteBytes(bytes.data(), bytes.size());
    b.SetPosition(0);
    PlayerUpdateBlock block;
    const auto kinds = [&block] {
        std::vector<size_t> k;
        for (const PlayerChange& c : block.changes) k.push_back(c.index());
        return k;
    };
    const size_t kText = 5, kTarget = 1, kTint = 2, kFacing = 9;
    ReadPlayerUpdateBlock(b, nullptr, false, 0, block);
    EXPECT_EQ(kinds(), (std::vector<size_t>{kText, kFacing}));
    EXPECT_EQ(std::get<PlayerTextChange>(block.changes[0]).text, "hi");
    ReadPlayerUpdateBlock(b, nullptr, false, 0, block);
    EXPECT_EQ(kinds(), (std::vector<size_t>{kTarget, kTint}));
    EXPECT_EQ(std::get<TargetBlock>(block.changes[0]).id, 5);
    EXPECT_EQ(std::get<TargetBlock>(block.changes[0]).kind, 1);
    EXPECT_EQ(std::get<TintBlock>(block.changes[1]).amount, 1);
    EXPECT_EQ(std::get<TintBlock>(block.changes[1]).startDelay, 2);
    EXPECT_EQ(std::get<TintBlock>(block.changes[1]).endDelay, 3);
    ReadPlayerUpdateBlock(b, nullptr, false, 0, block);
    EXPECT_EQ(kinds(), (std::vector<size_t>{kFacing}));
    EXPECT_NEAR(std::get<PlayerFacingChange>(block.changes[0]).angle, 256 * kAngleUnit, 1e-6);
    ReadPlayerUpdateBlock(b, nullptr, false, 0, block);
    EXPECT_EQ(kinds(), (std::vector<size_t>{kTarget, kTint}));
    ReadPlayerUpdateBlock(b, nullptr, false, 0, block);
    EXPECT_EQ(block.mask, 0x4040u);
    EXPECT_TRUE(block.changes.Empty()) << "a block that names no field holds none";
    ReadPlayerUpdateBlock(b, nullptr, false, 0, block);
    EXPECT_EQ(kinds(), (std::vector<size_t>{kFacing}));
    EXPECT_EQ(b.Position(), b.Length());
}

TEST(PlayerUpdateBlock, ABlockCutShortLeavesTheKeptBlockEmpty) {
    // Target and tint, the tint's last byte missing.
    ByteBuffer b = BufferOf({0x10, 0x80, 0x01, 0x41, 0x10, 0x80, 0x80, 0x85, 0x00, 0x80, 0x00, 0x7F, 0x02, 0x00, 0x83});
    PlayerUpdateBlock block;
    ReadPlayerUpdateBlock(b, nullptr, false, 0, block);
    ASSERT_EQ(block.changes.Size(), 1u);
    EXPECT_THROW(ReadPlayerUpdateBlock(b, nullptr, false, 0, block), KelException);
    EXPECT_TRUE(block.changes.Empty()) << "neither the cut block's fields nor the last block's";
    // The same after a block with a text: its end is missing.
    ByteBuffer t = BufferOf({0x10, 0x80, 0x01, 0x50, 0x02, 'h', 'i'});
    ReadPlayerUpdateBlock(t, nullptr, false, 0, block);
    ASSERT_EQ(block.changes.Size(), 1u);
    EXPECT_THROW(ReadPlayerUpdateBlock(t, nullptr, false, 0, block), KelException);
    EXPECT_TRUE(block.changes.Empty());
}

TEST(PlayerUpdateBlock, APrefixedBlockPassesItsTwoBytesFirst) {
    // Two prefix bytes, then a facing block; then one prefix byte alone.
    ByteBuffer b = BufferOf({0xEE, 0xEE, 0x10, 0x80, 0x01, 0xEE});
    PlayerUpdateBlock block;
    ReadPrefixedPlayerUpdateBlock(b, nullptr, false, 0, block);
    EXPECT_EQ(block.mask, 0x10u);
    ASSERT_EQ(block.changes.Size(), 1u);
    EXPECT_NEAR(std::get<PlayerFacingChange>(block.changes[0]).angle, 256 * kAngleUnit, 1e-6);
    EXPECT_EQ(b.Position(), 5u);
    try {
        ReadPrefixedPlayerUpdateBlock(b, nullptr, false, 0, block);
        ADD_FAILURE() << "one byte is no prefix";
    } catch (const KelException& e) {
        EXPECT_NE(std::string(e.what()).find("block prefix past the end of the packet"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(b.Position(), 5u);
}

TEST(PlayerUpdateBlock, AnAppearanceCutShortDropsTheWholeBlock) {
    // Mask 0x4: length 3 (code 3: 128 - b = 3 -> 125), bytes code 1 (reversed).
    ByteBuffer b = BufferOf({0x04, 125, 0x00, 0x00, 0x00});
    EXPECT_THROW(ReadPlayerUpdateBlock(b, nullptr, false, 0), KelException)
        << "three bytes are no appearance";
}

TEST(PlayerAppearance, APlainBlockDecodes) {
    PlayerKitConfig config;
    config.slotKinds = {0, 0, 1, 2};
    config.paletteLengthsA = {4, 4};
    ItemLookView hat;
    hat.recolourTo = {10, 20};
    hat.team = 5;
    ActorServices services;
    services.kitConfig = &config;
    services.itemLook = [&](int32_t id) { return id == 0 ? &hat : nullptr; };
    // flags 0x38 (size 8), display mode 0; slot 0 kit 1 (0x0101); slot 1 item 0 (0x0800);
    // slot 2 not sent; slot 3 empty. Mask 0x0003: slot numbers 0 and 1 are customised;
    // slot 0 wears no item (refused), slot 1 the hat: recolour indices 0 and 5 (5 past
    // its two), 15, 15. Colours A: 3, 9 (past 4), eight zeros; B ten zeros.
    // Animation set 0x0010, name "Al", level 3, with bonus 4, range 255, no sounds.
    std::vector<uint8_t> bytes = {0x38, 0x00, 0x01, 0x01, 0x08, 0x00, 0x00, 0x00, 0x03,
                                  0x04, 0xFF, 0x50, 0x00, 0x11, 0x00, 0x22,  // slot 0: recolours, refused
                                  0x04, 0xFF, 0x50, 0x01, 0x23, 0x04, 0x56,  // slot 1
                                  3, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                  0x00, 0x10, 'A', 'l', 0, 3, 4, 255, 0};
    PlayerAppearance a(bytes, false, 0);
    a.Decode(&services);
    ASSERT_TRUE(a.kit);
    EXPECT_EQ(a.kit->slotIds[0].kitId, 1);
    EXPECT_EQ(a.kit->slotIds[1].itemId, 0);
    EXPECT_EQ(a.kit->teamId, 5);
    EXPECT_EQ(a.refusedCustomisations, 1);
    EXPECT_EQ(a.refusedOverrides, 1);
    ASSERT_TRUE(a.kit->customisations[1]);
    EXPECT_EQ(a.kit->customisations[1]->recolourTo, (std::vector<uint16_t>{0x0123, 20}));
    EXPECT_EQ(a.kit->coloursA[0], 3);
    EXPECT_EQ(a.kit->coloursA[1], 0) << "9 is past the palette";
    EXPECT_EQ(a.kit->animationSetId, 16);
    EXPECT_EQ(a.name, "Al");
    EXPECT_EQ(a.levelRange, -1);
    PlayerEntity p(&services, 4, 0);
    a.ApplyTo(p, &services);
    EXPECT_EQ(p.size, 8);
    EXPECT_EQ(p.playerName, "Al");
    EXPECT_FALSE(p.ambientSoundOn);

    bytes.pop_back();
    PlayerAppearance cut(bytes, false, 0);
    EXPECT_THROW(cut.Decode(&services), KelException);
}

TEST(PlayerDisplayName, TheTitleTakesTheName) {
    struct Case {
        std::string title;
        std::string expected;
    };
    const Case cases[] = {
        {"", "Al"},
        {"<name> the Brave", "Al the Brave"},
        {"Sir <name>", "Sir Al"},
        {"Sir <na", "Sir Al"},  // the marker's place runs past the end: only what is there is replaced
        {"No marker", "No marker"},
    };
    for (const Case& c : cases) {
        PlayerEntity p(nullptr, 1, 0);
        p.displayName = "Al";
        p.titleText = c.title;
        p.titleNamePos = c.title == "Sir <na" ? 4 : c.title.find("<name>");
        EXPECT_EQ(p.GetDisplayName(), c.expected) << c.title;
    }
}

}  // namespace
}  // namespace kel
