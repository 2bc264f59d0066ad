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

// Reads exactly 64 bytes and returns 128 digits, in upper case because the expected strings are
// compared as text.
std::string HexDigest(const uint8_t* d) {
    std::string s;
    // Two digits and the terminating zero that snprintf writes.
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
        // The size is printed instead of the input, which is a million characters long in the last
        // case.
        EXPECT_EQ(WhirlpoolHex(c.input), c.digest) << "input of " << c.input.size() << " bytes";
    }
    // Eight times "1234567890": 80 bytes, so the length lands in a second block.
    std::string eighty;
    // After the first block of 64 bytes 16 are left; with the padding byte and the 32-byte length
    // they take 49 bytes of the second.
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
    // Runs before the first suite is set up, so the providers are there when the fixture fetches
    // its digest. A failed load leaves null here and shows up later as a missing digest.
    void SetUp() override {
        legacy_ = OSSL_PROVIDER_load(nullptr, "legacy");
        default_ = OSSL_PROVIDER_load(nullptr, "default");
    }
    void TearDown() override {
        // Unloading is skipped for a provider that did not load.
        if (legacy_ != nullptr) OSSL_PROVIDER_unload(legacy_);
        if (default_ != nullptr) OSSL_PROVIDER_unload(default_);
    }

private:
    OSSL_PROVIDER* legacy_ = nullptr;
    OSSL_PROVIDER* default_ = nullptr;
};
::testing::Environment* const kOpenSslProviders = ::testing::AddGlobalTestEnvironment(new OpenSslProviders);

// The digest is fetched once for the suite and shared by its tests. It is released when the suite
// ends, before the environment unloads the provider it came from.
class IntegrityWhirlpoolOpenSsl : public ::testing::Test {
protected:
    static void SetUpTestSuite() { md_ = EVP_MD_fetch(nullptr, "whirlpool", nullptr); }
    static void TearDownTestSuite() {
        EVP_MD_free(md_);
        md_ = nullptr;
    }
    // Needs md_ to be set, which is why each test asserts it first. A fresh context for each call
    // keeps one digest's state out of the next.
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
// A static member declared without inline needs this one definition outside the class.
EVP_MD* IntegrityWhirlpoolOpenSsl::md_ = nullptr;

TEST_F(IntegrityWhirlpoolOpenSsl, RandomInputsInRandomSlicesMatch) {
    ASSERT_NE(md_, nullptr) << "OpenSSL's legacy provider has no whirlpool";
    std::mt19937 rng(20261215);
    // The first 200 rounds take each length from 0 to 199 once; the other 100 draw lengths below
    // 5000.
    for (int round = 0; round < 300; ++round) {
        // Lengths around the block size and the 32-byte length field matter most.
        const size_t n = round < 200 ? static_cast<size_t>(round) : rng() % 5000;
        std::vector<uint8_t> data(n);
        for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
        Whirlpool hash;
        size_t at = 0;
        while (at < n) {
            // Slices of 0 to 129 bytes can be empty, end inside a block or cover more than two
            // blocks of 64. An empty slice just makes the loop go round again.
            const size_t take = std::min<size_t>(n - at, rng() % 130);
            hash.Update(data.data() + at, take);
            at += take;
        }
        uint8_t d[64];
        hash.Final(d);
        ASSERT_EQ(HexDigest(d), Reference(data.data(), n)) << "length " << n;
    }
}

// The lengths where block and tail handling change, at aligned and odd starts.
const size_t kEdgeLengths[] = {0, 1, 15, 16, 31, 32, 33, 63, 64, 65, 127, 128, 129, 4095, 4096, 1u << 20,
                               (1u << 20) + 13};
// Largest start plus longest length is 15 + 2^20 + 13, which stays inside the 2^20 + 64 bytes the
// kernel tests allocate.
const size_t kStarts[] = {0, 1, 3, 7, 8, 15};

// The same size and seed give the same bytes, so a failure can be repeated.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> data(n);
    std::mt19937 rng(seed);
    for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
    return data;
}

// Every block kernel this processor runs, forced in turn, over the edge
// lengths at every start.
TEST_F(IntegrityWhirlpoolOpenSsl, EveryKernelMatchesOnEdgeLengthsAndStarts) {
    ASSERT_NE(md_, nullptr) << "OpenSSL's legacy provider has no whirlpool";
    const std::vector<uint8_t> data = RandomBytes((1u << 20) + 64, 3);
    int checked = 0;
    for (WhirlpoolKernel kernel : {WhirlpoolKernel::kPortable, WhirlpoolKernel::kX86Table, WhirlpoolKernel::kAvx512}) {
        // A kernel the processor cannot run is passed over; the count below keeps the test from
        // passing when none was checked.
        if (!WhirlpoolKernelSupported(kernel)) continue;
        WhirlpoolForceKernel(kernel);
        // Shows that the force took hold; otherwise the loop could compare one kernel several
        // times under different names.
        ASSERT_EQ(WhirlpoolActiveKernel(), kernel);
        ++checked;
        for (size_t start : kStarts) {
            for (size_t n : kEdgeLengths) {
                uint8_t d[64];
                Whirlpool::Digest(data.data() + start, n, d);
                ASSERT_EQ(HexDigest(d), Reference(data.data() + start, n))
                    << "kernel " << static_cast<int>(kernel) << " length " << n << " from " << start;
            }
        }
    }
    // Gives up the forced choice, so that later digests do not run on the last kernel tried.
    WhirlpoolUseCheckedKernel();
    EXPECT_GE(checked, 1);
}

TEST(IntegrityCrc32, CheckValueAndEmpty) {
    // 0xCBF43926 is the usual check value of CRC-32 over these nine digits. The next line pins
    // down that a null pointer with length 0 gives 0.
    EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32(nullptr, 0), 0u);
    EXPECT_EQ(Crc32("a", 1), 0xE8B7BE43u);
}

TEST(IntegrityCrc32, RandomInputsMatchZlibAndContinue) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        const size_t n = round < 40 ? static_cast<size_t>(round) : rng() % 20000;
        // One byte more than the input leaves room for the odd start, and for n = 0 the pointer is
        // still a valid one past the end.
        std::vector<uint8_t> data(n + 1);
        for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
        // An odd start shows that unaligned input is read correctly.
        const uint8_t* p = data.data() + 1;
        const uint32_t expected = static_cast<uint32_t>(crc32(0, p, static_cast<uInt>(n)));
        ASSERT_EQ(Crc32(p, n), expected) << "length " << n;
        // A remainder by zero is undefined, so the empty input gets its split of 0 directly.
        const size_t split = n == 0 ? 0 : rng() % n;
        // The finished CRC of the first part goes in as it is, and the result must equal the CRC
        // of both parts in one go.
        ASSERT_EQ(Crc32Update(Crc32(p, split), p + split, n - split), expected) << "split at " << split;
    }
}

// Both kernels, whatever the processor chose, against zlib over the edge
// lengths at every start, and continued from a CRC that is not zero.
TEST(IntegrityCrc32, BothKernelsMatchZlibOnEdgeLengths) {
    const std::vector<uint8_t> data = RandomBytes((1u << 20) + 64, 11);
    std::vector<Crc32Kernel> kernels{Crc32Kernel::kTable};
    // Without the check the test would run instructions this processor may not have.
    if (Crc32ClmulSupported()) kernels.push_back(Crc32Kernel::kClmul);
    for (Crc32Kernel kernel : kernels) {
        const int k = static_cast<int>(kernel);
        for (size_t start : kStarts) {
            for (size_t n : kEdgeLengths) {
                const uint8_t* p = data.data() + start;
                // crc32_z is zlib's CRC-32 with a size_t length.
                const uint32_t expected = static_cast<uint32_t>(crc32_z(0, p, n));
                ASSERT_EQ(Crc32UpdateWith(kernel, 0, p, n), expected)
                    << "kernel " << k << " length " << n << " from " << start;
                // Any value but zero would do: it shows that the kernel takes the running CRC into
                // account, which a start from 0 cannot.
                const uint32_t seed = 0x9E3779B9u;
                ASSERT_EQ(Crc32UpdateWith(kernel, seed, p, n), static_cast<uint32_t>(crc32_z(seed, p, n)))
                    << "kernel " << k << " continued, length " << n << " from " << start;
            }
        }
    }
    // Comes after the loop, so the table kernel has been compared by the time the test is reported
    // as skipped.
    if (!Crc32ClmulSupported()) GTEST_SKIP() << "no carry-less multiply here: the table kernel alone was checked";
}

// A processor without carry-less multiply gets the table kernel through
// Crc32 itself, with the same values; lifting the force restores the choice.
TEST(IntegrityCrc32, ForcedFallBackRunsTheTableKernel) {
    const std::vector<uint8_t> data = RandomBytes(100000, 5);
    // Remembered before the force, to compare with what is active once it is lifted.
    const Crc32Kernel chosen = Crc32ActiveKernel();
    EXPECT_EQ(chosen, Crc32ClmulSupported() ? Crc32Kernel::kClmul : Crc32Kernel::kTable);
    Crc32ForceTable(true);
    EXPECT_EQ(Crc32ActiveKernel(), Crc32Kernel::kTable);
    // The longest input, 99999 bytes from offset 1, ends exactly at the end of the 100000 bytes.
    for (size_t n : {size_t{0}, size_t{1}, size_t{64}, size_t{65}, size_t{99999}}) {
        EXPECT_EQ(Crc32(data.data() + 1, n), static_cast<uint32_t>(crc32_z(0, data.data() + 1, n)))
            << "length " << n;
    }
    // The force must be lifted here, or later calls of Crc32 would stay on the table kernel.
    Crc32ForceTable(false);
    EXPECT_EQ(Crc32ActiveKernel(), chosen);
}

}  // namespace
}  // namespace kel
