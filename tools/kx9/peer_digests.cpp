// CRC-32 through zlib, Whirlpool through OpenSSL, and the CRC patch used to
// corrupt data without changing its CRC-32.
#include "kx9/peer_digests.h"

#include <openssl/evp.h>
#include <openssl/provider.h>
#include <zlib.h>

#include <cassert>
#include <mutex>

namespace kel::kx9peer {

uint32_t Crc32(const uint8_t* data, size_t size) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes at most a uInt per call.
    while (size > 0) {
        uInt step = size > (1u << 30) ? (1u << 30) : static_cast<uInt>(size);
        crc = crc32(crc, data, step);
        data += step;
        size -= step;
    }
    return static_cast<uint32_t>(crc);
}

void LoadOpenSslProviders() {
    // Held for the life of the process; kept reachable so leak checkers stay quiet.
    static OSSL_PROVIDER* defaultProvider = nullptr;
    static OSSL_PROVIDER* legacyProvider = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        // Loading one provider by hand stops the default one loading itself.
        defaultProvider = OSSL_PROVIDER_load(nullptr, "default");
        legacyProvider = OSSL_PROVIDER_load(nullptr, "legacy");
    });
    if (!defaultProvider || !legacyProvider)
        KEL_THROW(
            "OpenSSL: the default and legacy providers did not load; install the OpenSSL 3 legacy module");
}

Digest Whirlpool(const uint8_t* data, size_t size) {
    LoadOpenSslProviders();
    EVP_MD* md = EVP_MD_fetch(nullptr, "whirlpool", nullptr);
    if (!md) KEL_THROW("OpenSSL: no Whirlpool digest in the legacy provider");
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    Digest out{};
    unsigned int len = 0;
    bool ok = ctx && EVP_DigestInit_ex(ctx, md, nullptr) && EVP_DigestUpdate(ctx, data, size) &&
              EVP_DigestFinal_ex(ctx, out.data(), &len) && len == out.size();
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    if (!ok) KEL_THROW("OpenSSL: Whirlpool of %zu bytes failed", size);
    return out;
}

namespace {

// The reflected CRC register before the final complement, as zlib keeps it.
struct CrcTable {
    uint32_t t[256];
    uint8_t byTop[256];  // index i whose entry has this top byte; unique for CRC-32
    CrcTable() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
            byTop[c >> 24] = static_cast<uint8_t>(i);
        }
    }
    uint32_t Step(uint32_t reg, uint8_t byte) const { return (reg >> 8) ^ t[(reg ^ byte) & 0xff]; }
    uint32_t Unstep(uint32_t after, uint8_t byte) const {
        uint32_t i = byTop[after >> 24];
        return ((after ^ t[i]) << 8) | (i ^ byte);
    }
};

const CrcTable& Table() {
    static const CrcTable table;
    return table;
}

}  // namespace

void PatchForCrc(uint8_t* data, size_t size, size_t at, uint32_t crc) {
    assert(at + 4 <= size);
    const CrcTable& tab = Table();
    uint32_t before = 0xFFFFFFFFu;
    for (size_t i = 0; i < at; ++i) before = tab.Step(before, data[i]);
    // Walk back from the wanted final register over the bytes after the patch.
    uint32_t after = crc ^ 0xFFFFFFFFu;
    for (size_t i = size; i > at + 4; --i) after = tab.Unstep(after, data[i - 1]);
    // Four steps over zero bytes of (before ^ patch) must give `after`.
    for (int k = 0; k < 4; ++k) after = tab.Unstep(after, 0);
    uint32_t patch = after ^ before;
    for (int k = 0; k < 4; ++k) data[at + k] = static_cast<uint8_t>(patch >> (8 * k));
}

}  // namespace kel::kx9peer
