// ISAAC, XTEA and the RSA block against published values and OpenSSL.
#include <openssl/bn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/crypto/isaac.h"
#include "core/crypto/rsa_block.h"
#include "core/crypto/xtea.h"

namespace kel {
namespace {

std::string Hex(uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

std::string HexBytes(const uint8_t* p, size_t n) {
    std::string out;
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", p[i]);
        out += two;
    }
    return out;
}

// Values from the generator's author and the login's expectations: the first
// output, and the order within and across batches.
TEST(Isaac, GivesThePublishedSequence) {
    struct Case {
        uint32_t seed[4];
        std::vector<std::string> first;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {"182600f3"}},
        {{1, 2, 3, 4}, {"daf8863e", "74a5cb37"}},
    };
    for (const Case& c : cases) {
        IsaacCipher isaac;
        isaac.Init(c.seed);
        for (size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(Hex(isaac.Next()), c.first[i]) << "value " << i;
    }
    // With a zero seed the second generation's first result opens the
    // author's published vector; it is handed out as the 512th value.
    IsaacCipher isaac;
    const uint32_t zero[4] = {0, 0, 0, 0};
    isaac.Init(zero);
    const uint32_t firstBatchLast = isaac.results[255];
    uint32_t values[512];
    for (uint32_t& v : values) v = isaac.Next();
    EXPECT_EQ(values[0], firstBatchLast);
    EXPECT_EQ(Hex(values[511]), "f650e4c8");
    EXPECT_EQ(Hex(values[510]), "e448e96d");
    EXPECT_EQ(Hex(values[509]), "98db2fb4");
    EXPECT_EQ(Hex(values[508]), "f5fad54f");
}

TEST(Isaac, PeekRunsTheGeneratorOnceAndDoesNotTake) {
    IsaacCipher isaac;
    const uint32_t seed[4] = {9, 8, 7, 6};
    isaac.Init(seed);
    IsaacCipher twin = isaac;
    for (int i = 0; i < 256; ++i) isaac.Next();
    EXPECT_EQ(isaac.count, 0u);
    const uint32_t peeked = isaac.Peek();
    EXPECT_EQ(isaac.count, 256u);
    const uint32_t c = isaac.c;
    EXPECT_EQ(isaac.Next(), peeked);
    EXPECT_EQ(isaac.c, c) << "the value after a peek came from a second generation";
    for (int i = 0; i < 257; ++i) twin.Next();
    EXPECT_EQ(twin.results[255], peeked);
}

TEST(Xtea, MatchesThePublishedVectorAndLeavesTheTailPlain) {
    const uint32_t key[4] = {0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F};
    uint8_t bytes[11] = {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0xAA, 0xBB, 0xCC};
    XteaEncrypt(bytes, sizeof bytes, key);
    EXPECT_EQ(HexBytes(bytes, sizeof bytes), "497df3d072612cb5aabbcc");
    XteaDecrypt(bytes, sizeof bytes, key);
    EXPECT_EQ(HexBytes(bytes, sizeof bytes), "4142434445464748aabbcc");
    uint8_t shortBlock[7] = {1, 2, 3, 4, 5, 6, 7};
    XteaEncrypt(shortBlock, sizeof shortBlock, key);
    EXPECT_EQ(HexBytes(shortBlock, sizeof shortBlock), "01020304050607");
}

ByteBuffer BufferOf(const std::vector<uint8_t>& bytes, size_t room = 0) {
    ByteBuffer b(bytes.size() + room);
    if (!bytes.empty()) std::memcpy(b.Data(), bytes.data(), bytes.size());
    b.SetPosition(bytes.size());
    return b;
}

TEST(RsaBlock, WritesLengthZeroAndTheResult) {
    struct Case {
        std::vector<uint8_t> message;
        uint32_t exponent;
        RsaResult result;
        std::string block;  // the buffer's bytes up to its position afterwards
    };
    // Modulus 3233 throughout.
    const Case cases[] = {
        {{}, 17, RsaResult::kDone, "000100"},             // the empty message is 0
        {{0x41}, 17, RsaResult::kDone, "0003000ae6"},     // 65^17 mod 3233 = 2790
        {{0x00, 0x0A}, 1, RsaResult::kDone, "0002000a"},  // leading zeros go
        {{0x0C, 0xA0}, 1, RsaResult::kDone, "0003000ca0"},     // 3232 still fits
        {{0x0C, 0xA1}, 17, RsaResult::kTooLong, "0ca1"},  // 3233 does not: left as it was
    };
    for (const Case& c : cases) {
        ByteBuffer buffer = BufferOf(c.message, 4);
        EXPECT_EQ(RsaEncrypt(buffer, BigInt::FromU32(c.exponent), BigInt::FromU32(3233)), c.result);
        EXPECT_EQ(HexBytes(buffer.Data(), buffer.Position()), c.block);
    }
    ByteBuffer noKey = BufferOf({1, 2, 3});
    EXPECT_EQ(RsaEncrypt(noKey, BigInt(), BigInt::FromU32(3233)), RsaResult::kFailed);
    EXPECT_EQ(HexBytes(noKey.Data(), noKey.Position()), "000100");
    EXPECT_EQ(RsaMessageLimit(BigInt::FromU32(3233)), 1u);
}

// A 1024-bit key made by OpenSSL: the block's bytes are OpenSSL's m^e mod n,
// and the block grows the buffer when the result is longer than the message.
TEST(RsaBlock, AgreesWithOpenSslOnA1024BitKey) {
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* p = BN_new();
    BIGNUM* q = BN_new();
    BIGNUM* n = BN_new();
    ASSERT_EQ(BN_generate_prime_ex(p, 512, 0, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(BN_generate_prime_ex(q, 512, 0, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(BN_mul(n, p, q, ctx), 1);
    std::vector<uint8_t> nBytes(BN_num_bytes(n));
    BN_bn2bin(n, nBytes.data());
    const BigInt modulus = BigInt::FromBytes(nBytes.data(), nBytes.size());
    std::vector<uint8_t> message = {10};
    for (int i = 0; i < 40; ++i) message.push_back(static_cast<uint8_t>(i * 37 + 5));
    ASSERT_LE(message.size(), RsaMessageLimit(modulus));

    BIGNUM* m = BN_bin2bn(message.data(), static_cast<int>(message.size()), nullptr);
    BIGNUM* e = BN_new();
    BN_set_word(e, 65537);
    BIGNUM* c = BN_new();
    ASSERT_EQ(BN_mod_exp(c, m, e, n, ctx), 1);
    std::vector<uint8_t> want(BN_num_bytes(c));
    BN_bn2bin(c, want.data());

    ByteBuffer buffer = BufferOf(message);
    ASSERT_EQ(RsaEncrypt(buffer, BigInt::FromU32(65537), modulus), RsaResult::kDone);
    ASSERT_EQ(buffer.Position(), want.size() + 3);
    EXPECT_EQ((buffer.Data()[0] << 8 | buffer.Data()[1]), static_cast<int>(want.size() + 1));
    EXPECT_EQ(buffer.Data()[2], 0);
    EXPECT_EQ(HexBytes(buffer.Data() + 3, want.size()), HexBytes(want.data(), want.size()));
    for (BIGNUM* b : {p, q, n, m, e, c}) BN_free(b);
    BN_CTX_free(ctx);
}

}  // namespace
}  // namespace kel
