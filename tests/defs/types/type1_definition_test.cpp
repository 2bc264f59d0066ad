// Type 1 records from hand-typed bytes.
#include "defs/types/type1_definition.h"

#include "record_fixture.h"

namespace kel {
namespace {

using types_test::DecodeAlone;

TEST(Type1Definition, DefaultsAndEveryOpcode) {
    auto empty = DecodeAlone<Type1Definition>({0});
    EXPECT_EQ(empty->legacyValue, 0);
    EXPECT_EQ(empty->refId, -1);
    EXPECT_FLOAT_EQ(empty->scale, 1.0f);
    EXPECT_TRUE(empty->primaryFlag);
    EXPECT_TRUE(empty->secondaryFlag);
    // Opcode 1's three operand bytes leave legacyValue at its default. 0xFFFE is read unsigned as
    // 65534, and 0x0100, or 256, becomes a scale of 2.0.
    auto all = DecodeAlone<Type1Definition>({1, 0x12, 0x34, 0x56, 2, 0xFF, 0xFE, 3, 0x01, 0x00, 4, 0});
    EXPECT_EQ(all->legacyValue, 0);
    EXPECT_EQ(all->refId, 65534);
    EXPECT_FLOAT_EQ(all->scale, 2.0f);
    EXPECT_FALSE(all->primaryFlag);
    EXPECT_TRUE(all->secondaryFlag);
    // The operand 0xFFFF turns into -1, so the record ends up with the same refId as one without
    // opcode 2.
    EXPECT_EQ(DecodeAlone<Type1Definition>({2, 0xFF, 0xFF, 3, 0, 0, 0})->refId, -1);
    EXPECT_FLOAT_EQ(DecodeAlone<Type1Definition>({3, 0, 0, 0})->scale, 0.0f);
}

TEST(Type1Definition, OpcodeOneSkipsThreeBytes) {
    ByteBuffer b(5);
    const uint8_t bytes[] = {1, 0x12, 0x34, 0x56, 0};
    b.WriteBytes(bytes, 5);
    b.SetPosition(0);
    Type1Definition d(nullptr, 1);
    EXPECT_EQ(d.Decode(b), LoadStatus::kReady);
    // Five bytes are the opcode, its three operands and the terminator; a shorter skip would take
    // 0x12 for the next opcode.
    EXPECT_EQ(b.Position(), 5u);
}

TEST(Type1Definition, ACutRecordFailsAtEveryOperand) {
    types_test::ExpectEveryCutFails<Type1Definition>({1, 0x12, 0x34, 0x56, 2, 0xFF, 0xFE, 3, 0x01, 0x00, 4, 0});
}

}  // namespace
}  // namespace kel
