// The master index's signature check against a key made by OpenSSL at run
// time: a correctly signed index verifies; a flipped byte anywhere, another
// key, a short signature block does not; malformed sizes throw.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cache/client/master_index.h"
#include "cache/worker/whirlpool.h"
#include "core/diag/kel_exception.h"

namespace kel {
namespace {

using Bytes = std::vector<uint8_t>;

// Rewrites the payload length field at bytes 1 to 4.
void SetPayload(Bytes& b, uint32_t payload) {
    // ASSERT_GE leaves only this helper when the buffer is too short, so the caller would carry on
    // with its bytes unchanged.
    ASSERT_GE(b.size(), 5u);
    // The field is big-endian: a payload of 161 is written as 0, 0, 0, 161.
    const uint8_t field[4] = {static_cast<uint8_t>(payload >> 24), static_cast<uint8_t>(payload >> 16),
                              static_cast<uint8_t>(payload >> 8), static_cast<uint8_t>(payload)};
    std::copy(field, field + 4, b.begin() + 1);
}

// Plain owning pointers without a destructor: a copy shares both numbers, so they are freed in one
// place only, TearDownTestSuite.
struct TestKey {
    BIGNUM* n = nullptr;
    BIGNUM* d = nullptr;
    std::string modulusHex;
};

TestKey MakeKey(int bits) {
    TestKey key;
    EVP_PKEY* pkey = EVP_RSA_gen(static_cast<unsigned>(bits));
    EXPECT_NE(pkey, nullptr);
    // With a null target OpenSSL allocates a new BIGNUM, so n and d stay valid after the EVP_PKEY
    // is freed below.
    EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_N, &key.n);
    EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_D, &key.d);
    char* hex = BN_bn2hex(key.n);
    // The text is copied into the string first, because the buffer from BN_bn2hex goes back to
    // OpenSSL on the next line.
    key.modulusHex = hex;
    OPENSSL_free(hex);
    EVP_PKEY_free(pkey);
    return key;
}

class MasterIndexSignature : public ::testing::Test {
public:
    // One archive's row, 80 bytes once written: four 32-bit numbers and a 64-byte digest that
    // counts up from digestSeed. The archive id is not stored; it is the row's position.
    struct Entry {
        uint32_t crc, version, value1, value2;
        uint8_t digestSeed;
    };

protected:
    // Runs once for the suite, since making RSA keys is slow. The tests share both keys and must
    // not change them.
    static void SetUpTestSuite() {
        key_ = MakeKey(2048);
        other_ = MakeKey(2048);
    }
    static void TearDownTestSuite() {
        for (TestKey* k : {&key_, &other_}) {
            BN_free(k->n);
            BN_clear_free(k->d);
        }
    }

    static void U32(Bytes& b, uint32_t v) {
        // Most significant byte first. The shift count must be signed, as the loop ends when it
        // reaches -8.
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
    }

    // Raw RSA with the private exponent over `block`, as minimal bytes.
    static Bytes SignBlock(const TestKey& key, const Bytes& block) {
        BN_CTX* ctx = BN_CTX_new();
        BIGNUM* m = BN_bin2bn(block.data(), static_cast<int>(block.size()), nullptr);
        BIGNUM* s = BN_new();
        // Computes block^d mod n without any padding. The block must be smaller than n, which
        // holds here: at most 65 bytes against a 256-byte modulus.
        BN_mod_exp(s, m, key.d, key.n, ctx);
        // Leading zero bytes are dropped, so a signature is now and then shorter than 256 bytes.
        // Tests must take its length from the built buffer and not assume it.
        Bytes out(static_cast<size_t>(BN_num_bytes(s)));
        BN_bn2bin(s, out.data());
        BN_free(s);
        BN_free(m);
        BN_CTX_free(ctx);
        return out;
    }

    // The reply's bytes: type, payload length, count, entries, signature.
    static Bytes Build(const std::vector<Entry>& entries, const TestKey& key, uint8_t lead = 10,
                       size_t digestBytes = 64) {
        // The signed part starts at the count byte, so the container type and the payload length
        // lie outside the signature. One byte holds the count, which limits a test to 255 entries.
        Bytes signedPart{static_cast<uint8_t>(entries.size())};
        for (const Entry& e : entries) {
            U32(signedPart, e.crc);
            U32(signedPart, e.version);
            U32(signedPart, e.value1);
            U32(signedPart, e.value2);
            for (int i = 0; i < 64; ++i) signedPart.push_back(static_cast<uint8_t>(e.digestSeed + i));
        }
        uint8_t digest[64];
        Whirlpool::Digest(signedPart.data(), signedPart.size(), digest);
        // The block becomes a number when it is signed, so a lead of 0 vanishes and at most the 64
        // digest bytes come back; any other lead gives 65.
        Bytes block{lead};
        block.insert(block.end(), digest, digest + digestBytes);
        Bytes signature = SignBlock(key, block);
        Bytes out{0};
        // The payload leaves out the five header bytes: two entries give 1 + 160 signed bytes,
        // plus the signature.
        U32(out, static_cast<uint32_t>(signedPart.size() + signature.size()));
        out.insert(out.end(), signedPart.begin(), signedPart.end());
        out.insert(out.end(), signature.begin(), signature.end());
        return out;
    }

    static MasterIndexKey Key(const TestKey& key) {
        // The exponent is hexadecimal, 65537, which is the one EVP_RSA_gen uses for its keys.
        return MasterIndexKey::FromHex("10001", key.modulusHex.c_str());
    }

    static TestKey key_;
    static TestKey other_;
};
TestKey MasterIndexSignature::key_;
TestKey MasterIndexSignature::other_;

const std::vector<MasterIndexSignature::Entry> kTwoArchives = {{0x11111111, 5, 7, 8, 1},
                                                               {0x22222222, 9, 70, 80, 2}};

TEST_F(MasterIndexSignature, ValidSignatureFillsEveryEntry) {
    Bytes bytes = Build(kTwoArchives, key_);
    MasterIndex index;
    ASSERT_TRUE(VerifyMasterIndex(index, Key(key_), bytes.data(), bytes.size()));
    EXPECT_EQ(index.highestArchiveId, 1u);
    // There is one slot more than there are archives, and the last stays null: ids 0 and 1 give
    // three slots.
    ASSERT_EQ(index.entries.Size(), 3u);
    EXPECT_EQ(index.entries[2], nullptr);
    const MasterIndexEntry* second = index.Entry(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->crc, 0x22222222u);
    EXPECT_EQ(second->version, 9u);
    EXPECT_EQ(second->masterValue1, 70u);
    EXPECT_EQ(second->masterValue2, 80u);
    ASSERT_EQ(second->digest.Count(), 64u);
    EXPECT_EQ(second->digest[0], 2);
    // The second archive's seed is 2, so its last digest byte is 2 + 63 = 65.
    EXPECT_EQ(second->digest[63], 65);
    EXPECT_EQ(index.Entry(0)->crc, 0x11111111u);
}

TEST_F(MasterIndexSignature, NoEntriesWithValidSignatureGivesOneEmptySlot) {
    // The signed part is then the single count byte 0, and the digest covers just that.
    Bytes bytes = Build({}, key_);
    MasterIndex index;
    ASSERT_TRUE(VerifyMasterIndex(index, Key(key_), bytes.data(), bytes.size()));
    EXPECT_EQ(index.entries.Size(), 1u);
    EXPECT_EQ(index.Entry(0), nullptr);
}

TEST_F(MasterIndexSignature, FlippedByteAnywhereFails) {
    const Bytes good = Build(kTwoArchives, key_);
    const MasterIndexKey key = Key(key_);
    // Byte 0 is the container type, which nothing checks; bytes 1 to 4 are the
    // payload length, whose changes throw or fail.
    for (size_t i = 5; i < good.size(); ++i) {
        // Flipping byte 5 turns the count from 2 into 3. The payload still has room for 240 entry
        // bytes and a remainder read as the signature, so the check returns false and does not
        // throw.
        Bytes bad = good;
        bad[i] ^= 0x01;
        MasterIndex index;
        EXPECT_FALSE(VerifyMasterIndex(index, key, bad.data(), bad.size())) << "byte " << i << " flipped";
        EXPECT_FALSE(index.Verified()) << "byte " << i;
    }
}

TEST_F(MasterIndexSignature, AnyNonZeroFirstByteBeforeTheDigestVerifies) {
    // Signers put different values before the digest; only the length counts.
    for (const uint8_t lead : {1, 10, 11, 0x80, 0xFF}) {
        Bytes bytes = Build(kTwoArchives, key_, lead);
        MasterIndex index;
        // The unary plus turns the byte into an int, so a failure prints a number and not a
        // character.
        EXPECT_TRUE(VerifyMasterIndex(index, Key(key_), bytes.data(), bytes.size())) << "first byte " << +lead;
        EXPECT_EQ(index.entries.Size(), 3u) << "first byte " << +lead;
    }
}

TEST_F(MasterIndexSignature, WrongKeyOrShortBlockFails) {
    // usesOtherKey picks the key for checking, not for signing, so the first two rows cover a
    // mismatch from both sides.
    struct Case {
        const char* what;
        Bytes bytes;
        bool usesOtherKey;
    } cases[] = {
        {"signed with another key", Build(kTwoArchives, other_), false},
        {"checked with another key", Build(kTwoArchives, key_), true},
        {"lead byte 0 (64 bytes after decryption)", Build(kTwoArchives, key_, 0), false},
        {"63 digest bytes", Build(kTwoArchives, key_, 10, 63), false},
    };
    for (const Case& c : cases) {
        MasterIndex index;
        EXPECT_FALSE(
            VerifyMasterIndex(index, Key(c.usesOtherKey ? other_ : key_), c.bytes.data(), c.bytes.size()))
            << c.what;
        EXPECT_TRUE(index.entries.Empty()) << c.what;
    }
    // A key without values verifies nothing.
    Bytes good = Build(kTwoArchives, key_);
    MasterIndex index;
    EXPECT_FALSE(VerifyMasterIndex(index, MasterIndexKey{}, good.data(), good.size()));
}

TEST_F(MasterIndexSignature, SignatureNotBelowTheModulusFails) {
    Bytes bytes = Build(kTwoArchives, key_);
    // Replace the signature by the modulus itself.
    const size_t signedEnd = 5 + 1 + 80 * 2;
    Bytes modulus(static_cast<size_t>(BN_num_bytes(key_.n)));
    BN_bn2bin(key_.n, modulus.data());
    bytes.resize(signedEnd);
    bytes.insert(bytes.end(), modulus.begin(), modulus.end());
    // The modulus is 256 bytes long but the signature it replaces may have been shorter, so the
    // length field must be set again. Otherwise the sizes could disagree and the call might fail
    // for that reason.
    SetPayload(bytes, static_cast<uint32_t>(bytes.size() - 5));
    MasterIndex index;
    EXPECT_FALSE(VerifyMasterIndex(index, Key(key_), bytes.data(), bytes.size()));
}

TEST_F(MasterIndexSignature, MalformedSizesThrow) {
    const Bytes good = Build(kTwoArchives, key_);
    // Changes the length field alone; the buffer keeps its size, so the field and the real length
    // disagree.
    auto withPayload = [&](uint32_t payload) {
        Bytes b = good;
        SetPayload(b, payload);
        return b;
    };
    // The good file has 161 signed bytes after its header. A payload of size - 4 claims one byte
    // too many, 161 leaves nothing for a signature, 100 ends inside the second entry, and the
    // 90-byte cut keeps 85 of the 161.
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"five bytes", Bytes(good.begin(), good.begin() + 5)},
        {"payload past the end", withPayload(static_cast<uint32_t>(good.size() - 4))},
        {"payload without room for a signature", withPayload(1 + 160)},
        {"payload shorter than the entries", withPayload(100)},
        {"cut inside the entries", Bytes(good.begin(), good.begin() + 90)},
    };
    for (const Case& c : cases) {
        MasterIndex index;
        EXPECT_THROW(VerifyMasterIndex(index, Key(key_), c.bytes.data(), c.bytes.size()), KelException)
            << c.what;
        // A throw must leave the index as empty as a failed check does.
        EXPECT_TRUE(index.entries.Empty()) << c.what;
    }
}

TEST(MasterIndexKeySetting, ProgramKeyIsA4096BitModulusAndBadTextThrows) {
    MasterIndexKey key = MasterIndexKey::ProgramKey();
    EXPECT_EQ(key.modulus.BitCount(), 4096u);
    // 0x10001 needs three bytes, so this pins the exponent's length but not its value.
    EXPECT_EQ(BigInt::ToBytes(key.exponent).Length(), 3u);
    EXPECT_THROW(MasterIndexKey::FromHex("10001", "12G4"), KelException);
}

}  // namespace
}  // namespace kel
