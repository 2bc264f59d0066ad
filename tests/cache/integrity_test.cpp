// CRC-32 and Whirlpool: published vectors, and random inputs in random slices
// against zlib's CRC-32 and OpenSSL's Whirlpool.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "cache/worker/crc32.h"
#include "cache/worker/whirlpool.h"
#include "core/bytes_hex.h"

namespace kel {
namespace {

std::string HexDigest(const uint8_t* d) {
    std::string s;
    char hex[3];
    for (int i = 0; i < 64; ++i) {
        std::snprintf(hex, sizeof hex, "%02X", d[i]);
        s += hex;
    }
    return s;
}

std::string WhirlpoolHex(const std::string& text) {
    uint8_t d[64];
    Whirlpool::Digest(text.data(), text.size(), d);
    return HexDigest(d);
}

TEST(IntegrityWhirlpool, PublishedVectors) {
    struct Case {
        std::string input;
        const char* digest;
    } cases[] = {
        {"",
         "19FA61D75522A4669B44E39C1D2E1726C530232130D407F89AFEE0964997F7A73E83BE698B288FEBCF88E3E03C4F0757EA8"
         "964E59B63D93708B138CC42A66EB3"},
        {"a",
         "8ACA2602792AEC6F11A67206531FB7D7F0DFF59413145E6973C45001D0087B42D11BC645413AEFF63A42391A39145A591A9"
         "2200D560195E53B478584FDAE231A"},
        {"abc",
         "4E2448A4C6F486BB16B6562C73B4020BF3043E3A731BCE721AE1B303D97E6D4C7181EEBDB6C57E277D0E34957114CBD6C79"
         "7FC9D95D8B582D225292076D4EEF5"},
        {"message digest",
         "378C84A4126E2DC6E56DCC7458377AAC838D00032230F53CE1F5700C0FFB4D3B8421557659EF55C106B4B52AC5A4AAA692E"
         "D920052838F3362E86DBD37A8903E"},
        {"abcdefghijklmnopqrstuvwxyz",
         "F1D754662636FFE92C82EBB9212A484A8D38631EAD4238F5442EE13B8054E41B08BF2A9251C30B6A0B8AAE86177AB4A6F68"
         "F673E7207865D5D9819A3DBA4EB3B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "DC37E008CF9EE69BF11F00ED9ABA26901DD7C28CDEC066CC6AF42E40F82F3A1E08EBA26629129D8FB7CB57211B9281A6551"
         "7CC879D7B962142C65F5A7AF01467"},
        {std::string(1000000, 'a'),
         "0C99005BEB57EFF50A7CF005560DDF5D29057FD86B20BFD62DECA0F1CCEA4AF51FC15490EDDC47AF32BB2B66C34FF9AD8C6"
         "008AD677F77126953B226E4ED8B01"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WhirlpoolHex(c.input), c.digest) << "input of " << c.input.size() << " bytes";
    }
    // Eight times "1234567890": 80 bytes, so the length lands in a second block.
    std::string eighty;
    for (int i = 0; i < 8; ++i) eighty += "1234567890";
    EXPECT_EQ(WhirlpoolHex(eighty),
              "466EF18BABB0154D25B9D38A6414F5C08784372BCCB204D6549C4AFADB6014294D5BD8DF2A6C44E538CD047B2681A5"
              "1A2C60481E88C5A20B2C2A80CF3A9A083B");
}

// OpenSSL keeps Whirlpool in its legacy provider. Loading one provider by
// hand ends the implicit default one, so both are loaded for the whole run and
// unloaded after the last suite (the RSA tests need the default one).
class OpenSslProviders : public ::testing::Environment {
public:
    void SetUp() override {
        legacy_ = OSSL_PROVIDER_load(nullptr, "legacy");
        default_ = OSSL_PROVIDER_load(nullptr, "default");
    }
    void TearDown() override {
        if (legacy_ != nullptr) OSSL_PROVIDER_unload(legacy_);
        if (default_ != nullptr) OSSL_PROVIDER_unload(default_);
    }

private:
    OSSL_PROVIDER* legacy_ = nullptr;
    OSSL_PROVIDER* default_ = nullptr;
};
::testing::Environment* const kOpenSslProviders = ::testing::AddGlobalTestEnvironment(new OpenSslProviders);

class IntegrityWhirlpoolOpenSsl : public ::testing::Test {
protected:
    static void SetUpTestSuite() { md_ = EVP_MD_fetch(nullptr, "whirlpool", nullptr); }
    static void TearDownTestSuite() {
        EVP_MD_free(md_);
        md_ = nullptr;
    }
    static std::string Reference(const uint8_t* data, size_t n) {
        uint8_t d[64];
        unsigned len = 0;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, md_, nullptr);
        EVP_DigestUpdate(ctx, data, n);
        EVP_DigestFinal_ex(ctx, d, &len);
        EVP_MD_CTX_free(ctx);
        return HexDigest(d);
    }
    static EVP_MD* md_;
};
EVP_MD* IntegrityWhirlpoolOpenSsl::md_ = nullptr;

TEST_F(IntegrityWhirlpoolOpenSsl, RandomInputsInRandomSlicesMatch) {
    ASSERT_NE(md_, nullptr) << "OpenSSL's legacy provider has no whirlpool";
    std::mt19937 rng(20261215);
    for (int round = 0; round < 300; ++round) {
        // Lengths around the block size and the 32-byte length field matter most.
        const size_t n = round < 200 ? static_cast<size_t>(round) : rng() % 5000;
        std::vector<uint8_t> data(n);
        for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
        Whirlpool hash;
        size_t at = 0;
        while (at < n) {
            const size_t take = std::min<size_t>(n - at, rng() % 130);
            hash.Update(data.data() + at, take);
            at += take;
        }
        uint8_t d[64];
        hash.Final(d);
        ASSERT_EQ(HexDigest(d), Reference(data.data(), n)) << "length " << n;
    }
}

TEST(IntegrityCrc32, CheckValueAndEmpty) {
    EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32(nullptr, 0), 0u);
    EXPECT_EQ(Crc32("a", 1), 0xE8B7BE43u);
}

TEST(IntegrityCrc32, RandomInputsMatchZlibAndContinue) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        const size_t n = round < 40 ? static_cast<size_t>(round) : rng() % 20000;
        std::vector<uint8_t> data(n + 1);
        for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
        // An odd start shows that unaligned input is read correctly.
        const uint8_t* p = data.data() + 1;
        const uint32_t expected = static_cast<uint32_t>(crc32(0, p, static_cast<uInt>(n)));
        ASSERT_EQ(Crc32(p, n), expected) << "length " << n;
        const size_t split = n == 0 ? 0 : rng() % n;
        ASSERT_EQ(Crc32Update(Crc32(p, split), p + split, n - split), expected) << "split at " << split;
    }
}

}  // namespace
}  // namespace kel
