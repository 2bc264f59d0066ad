// BigInt: byte forms, text parsing and modular exponentiation, on values that
// can be checked by hand (the textbook RSA key n = 3233, e = 17, d = 2753).
#include <gtest/gtest.h>

#include <string>

#include "core/bytes_hex.h"
#include "core/diag/kel_exception.h"
#include "core/math/big_int.h"

namespace kel {
namespace {

// The length is passed on because the bytes may contain zeros, as in 01 00 for 256. Zero and a
// null value both give an empty string, so tests that must tell them apart also check IsNull.
std::string HexOf(const BigInt& value) {
    String bytes = BigInt::ToBytes(value);
    return test::Hex(reinterpret_cast<const uint8_t*>(bytes.CStr()), bytes.Length());
}

TEST(BigIntBytes, MinimalBigEndian) {
    struct Case {
        const char* text;
        int radix;
        const char* bytes;
    } cases[] = {
        {"0", 10, ""},
        {"256", 10, "01 00"},
        {"10001", 16, "01 00 01"},
        {"00ff", 16, "FF"},
        {"DeadBeef", 16, "DE AD BE EF"},
        {"123456789012345678901234567890", 10, "01 8E E9 0F F6 C3 73 E0 EE 4E 3F 0A D2"},
    };
    // Leading zero digits disappear and the digits' case does not matter. Zero has no bytes at all
    // rather than a single 00.
    for (const Case& c : cases) EXPECT_EQ(HexOf(BigInt::FromText(c.text, c.radix)), c.bytes) << c.text;
    const uint8_t raw[] = {0x00, 0x00, 0x0A};
    EXPECT_EQ(HexOf(BigInt::FromBytes(raw, sizeof raw)), "0A");
    EXPECT_EQ(HexOf(BigInt::FromBytes(nullptr, 0)), "");
    EXPECT_EQ(HexOf(BigInt::FromU32(0x01020304)), "01 02 03 04");
    BigInt null;
    EXPECT_TRUE(null.IsNull());
    EXPECT_EQ(HexOf(null), "");
    // Deleting a null value must be harmless and leave it null.
    BigInt::Delete(null);
    EXPECT_TRUE(null.IsNull());
}

TEST(BigIntBytes, CopiesAreIndependent) {
    BigInt a = BigInt::FromU32(300);
    BigInt b = a;
    a = BigInt::FromU32(7);
    // 300 is 0x012C. b must keep it after a is given a new value, so the two cannot share storage
    // that assignment changes.
    EXPECT_EQ(HexOf(b), "01 2C");
    EXPECT_EQ(HexOf(a), "07");
    b = BigInt();
    EXPECT_TRUE(b.IsNull());
}

TEST(BigIntText, BadTextThrows) {
    for (const char* text : {"", "12 3", "0x10", "1g", "-5"}) {
        // Radix 16 accepts neither a prefix, a sign, a space nor an empty text, and g lies just
        // past the last digit f.
        EXPECT_THROW(BigInt::FromText(text, 16), KelException) << '"' << text << '"';
    }
    // The digit a is valid in radix 16, so this shows that the limit follows the radix.
    EXPECT_THROW(BigInt::FromText("12a", 10), KelException);
}

TEST(BigIntPowMod, KnownResults) {
    struct Case {
        uint32_t base, exponent, modulus, result;
    } cases[] = {
        {4, 13, 497, 445},      {65, 17, 3233, 2790},  // textbook RSA: encrypt
        {2790, 2753, 3233, 65},                        // and decrypt
        {10, 1, 65537, 10},                            // exponent 1 below the modulus gives the message
        {7, 0, 13, 1},          {0, 5, 13, 0},
    };
    for (const Case& c : cases) {
        BigInt r =
            BigInt::PowMod(BigInt::FromU32(c.base), BigInt::FromU32(c.exponent), BigInt::FromU32(c.modulus));
        // 4^13 is 67108864, which is 497 x 135027 + 445, hence the first result. The hex form is
        // used only in the failure message.
        EXPECT_EQ(BigInt::Compare(r, BigInt::FromU32(c.result)), 0)
            << c.base << "^" << c.exponent << " mod " << c.modulus << " gave " << HexOf(r);
    }
}

TEST(BigIntPowMod, RefusedOperationsGiveZero) {
    BigInt zeroModulus = BigInt::PowMod(BigInt::FromU32(3), BigInt::FromU32(3), BigInt::FromU32(0));
    // A refused operation gives a real zero, not a null value. Both print as an empty string, so
    // this check has to come before the next one.
    ASSERT_FALSE(zeroModulus.IsNull());
    EXPECT_EQ(HexOf(zeroModulus), "");
    BigInt nullInput = BigInt::PowMod(BigInt(), BigInt::FromU32(3), BigInt::FromU32(7));
    ASSERT_FALSE(nullInput.IsNull());
    EXPECT_EQ(HexOf(nullInput), "");
}

TEST(BigIntPowMod, LargeRoundTrip) {
    // (m^5)^d mod p for the prime p = 2^127 - 1 with d = 5^-1 mod (p - 1).
    BigInt p = BigInt::FromText("7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", 16);
    // 5 x d is 4 x (p - 1) + 1, so by Fermat's little theorem m^(5d) is m again modulo p. This
    // needs m below p, and m has 31 hex digits against 32.
    BigInt d = BigInt::FromText("136112946768375385385349842972707284581", 10);
    BigInt m = BigInt::FromText("123456789ABCDEF0123456789ABCDEF", 16);
    BigInt c = BigInt::PowMod(m, BigInt::FromU32(5), p);
    BigInt back = BigInt::PowMod(c, d, p);
    EXPECT_EQ(HexOf(back), HexOf(m));
    // The leading 7 gives 3 bits and the other 31 digits give 4 each: 3 + 124 = 127.
    EXPECT_EQ(p.BitCount(), 127u);
}

}  // namespace
}  // namespace kel
