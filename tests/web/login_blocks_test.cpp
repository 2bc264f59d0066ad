// The login blocks byte by byte: the authenticator field, the settings and
// system-information blocks, the archive values and the key's limits.
#include <gtest/gtest.h>

#include <vector>

#include "gameserver/login_test_key.h"
#include "web/login_blocks.h"

namespace kel::test {
namespace {

// Only the bytes up to the position are returned, so a field written short shows up as a shorter
// vector and not as trailing zeros.
std::vector<uint8_t> Authenticator(const LoginBlockInput& in) {
    ByteBuffer b(5);
    WriteAuthenticator(b, in);
    return std::vector<uint8_t>(b.Data(), b.Data() + b.Position());
}

TEST(LoginBlocks, AuthenticatorFieldByCase) {
    struct Case {
        const char* code;
        bool trust;
        bool hasTrustValue;
        std::vector<uint8_t> bytes;
    };
    // The first byte tells the case: 1 is a code with trust, 3 a code without, 0 a stored trust
    // value, 2 neither. The code goes as a number, high byte first: 123456 is 0x01E240. A
    // six-digit code wins over a stored trust value, as the second row shows.
    const std::vector<Case> cases = {
        {"123456", true, false, {1, 0x01, 0xE2, 0x40, 0}},
        {"123456", false, true, {3, 0x01, 0xE2, 0x40, 0}},
        {"000042", true, false, {1, 0, 0, 42, 0}},
        {"12345", true, true, {0, 0xDE, 0xAD, 0xBE, 0xEF}},  // five characters are not a code
        {"", false, true, {0, 0xDE, 0xAD, 0xBE, 0xEF}},
        {"", false, false, {2, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        LoginBlockInput in;
        in.authCode = c.code;
        in.trustDevice = c.trust;
        in.hasTrustValue = c.hasTrustValue;
        // The value is set in every case, so the rows without DE AD BE EF prove that it is left
        // out and not merely zero.
        in.trustValue = 0xDEADBEEF;
        EXPECT_EQ(Authenticator(in), c.bytes) << "code \"" << c.code << "\"";
    }
}

TEST(LoginBlocks, SettingsBlockIsFiftyEightBytesInItsOrder) {
    LoginClientFacts facts;
    facts.setting = [](const char* name) {
        const std::string n(name);
        if (n == "AnimDetail") return 11;
        if (n == "MaxForegroundFps") return 0x1234;
        if (n == "InterfaceScale") return 0x0101;
        if (n == "VolumeLoginMusic") return 200;
        return 0;
    };
    const std::vector<uint8_t> b = SendLoginSettingsBlock(facts);
    // The checks below index up to byte 57, so a wrong size has to stop the test here.
    ASSERT_EQ(b.size(), 58u);
    EXPECT_EQ(b[0], 38);
    EXPECT_EQ(b[1], 11);
    EXPECT_EQ(b[6], 5);  // a constant field
    // Fields 37 to 40 are 16-bit: 36 one-byte fields come first.
    EXPECT_EQ(b[36], 0x12);
    EXPECT_EQ(b[37], 0x34);
    // Field 40 starts at 36 + 3 * 2 = 42, after the 16-bit fields 37 to 39.
    EXPECT_EQ(b[42], 0x01);
    EXPECT_EQ(b[43], 0x01);
    EXPECT_EQ(b[56], 200);
    EXPECT_EQ(b[57], 1);
}

TEST(LoginBlocks, SystemInfoBlockIsSizedByItsTexts) {
    LoginSystemInfo info;
    info.kind = 3;
    info.flag = 9;
    info.value4 = 0x0A0B0C;
    info.month = 12;
    info.year = 2026;
    info.texts[1] = "llvmpipe";
    info.texts[3] = "4.5";
    const std::vector<uint8_t> b = WriteSystemInfoBlock(info);
    // The fixed part of 52 already counts the zero bytes around each text, so only the characters
    // add to it: 8 for "llvmpipe" and 3 for "4.5".
    ASSERT_EQ(b.size(), 52u + 8 + 3);
    EXPECT_EQ(b[0], 7);
    EXPECT_EQ(b[1], 3);
    EXPECT_EQ(b[2], 1);  // any flag value but 0
    // Three bytes, high byte first: 0x0A0B0C becomes 0A 0B 0C.
    EXPECT_EQ(b[12], 0x0A);
    EXPECT_EQ(b[13], 0x0B);
    EXPECT_EQ(b[14], 0x0C);
    // Text 1 (empty) is 0 0, then text 2 is 0 "llvmpipe" 0.
    EXPECT_EQ(b[17], 0);
    EXPECT_EQ(b[18], 0);
    EXPECT_EQ(b[19], 0);
    EXPECT_EQ(b[20], 'l');
}

TEST(LoginBlocks, ArchiveValuesFollowTheirOrderWithConstantsBetween) {
    LoginClientFacts facts;
    // Adding 1000 keeps every CRC away from 0, so a constant word cannot be mistaken for an
    // archive's, and a wrong word names the archive it came from.
    facts.archiveCrc = [](int archive) { return static_cast<uint32_t>(archive + 1000); };
    ByteBuffer b(164);
    WriteArchiveValues(b, facts);
    ASSERT_EQ(b.Position(), 164u);
    // By hand: 0 is a constant word (archive 0 is not in the list), the
    // others the archive's CRC, here its id + 1000.
    const uint32_t expected[41] = {0,    1001, 1002, 1003, 1005, 0,    1008, 0,    1012, 1013, 1014,
                                   1016, 1017, 1018, 1019, 1020, 1021, 1022, 1023, 0,    0,    1026,
                                   1027, 1028, 1029, 0,    0,    0,    0,    0,    1040, 0,    1042,
                                   1047, 1048, 1049, 1052, 0,    1054, 1055, 1056};
    for (int i = 0; i < 41; ++i) {
        const uint8_t* p = b.Data() + 4 * i;
        // The first byte is widened to unsigned before its shift, since a byte of 0x80 or more
        // shifted by 24 would not fit an int. Word 1 is 00 00 03 E9, which gives 1001.
        EXPECT_EQ(static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3], expected[i]) << "word " << i;
    }
}

TEST(LoginBlocks, PasswordBoundFollowsTheModulus) {
    const LoginRsaKey key = LoginRsaKey::FromHex(gameserver::kLoginTestPublicExponent, gameserver::kLoginTestModulus);
    // 1024 bits hold 127 bytes below the modulus; 48 of them are fixed fields.
    EXPECT_EQ(MaxCredentialTextBytes(key), 127u - 48u);
    LoginBlockInput in;
    // One byte over the bound, here 80 characters against 79.
    in.password = std::string(MaxCredentialTextBytes(key) + 1, 'x');
    // The buffer is far larger than the block, so the refusal can only come from the key's limit.
    ByteBuffer out(600);
    std::string reason;
    EXPECT_FALSE(WriteCredentialBlock(out, in, key, reason));
    // A refused block leaves the buffer untouched, so no partial block is there to be sent.
    EXPECT_EQ(out.Position(), 0u);
    EXPECT_FALSE(reason.empty());
}

TEST(LoginBlocks, ProgramKeyIsAPublicThousandTwentyFourBitKey) {
    const LoginRsaKey key = LoginRsaKey::Program();
    EXPECT_EQ(key.modulus.BitCount(), 1024u);
    EXPECT_EQ(BigInt::Compare(key.exponent, BigInt::FromU32(65537)), 0);
}

}  // namespace
}  // namespace kel::test
