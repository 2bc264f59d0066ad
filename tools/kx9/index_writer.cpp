// Archive index, server group layout and signed master index writers.
#include "kx9/index_writer.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <memory>

namespace kel::kx9peer {

int32_t NameHash(const std::string& name) {
    uint32_t h = 0;
    for (char c : name)
        h = h * 31u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    return static_cast<int32_t>(h);
}

void PutCompact(Bytes& out, uint32_t v) {
    if (v < 0x8000u) {
        PutU16(out, v);
        return;
    }
    if (v > 0x7fffffffu) KEL_THROW("archive index: %u does not fit a compact integer", v);
    PutU32(out, v | 0x80000000u);
}

Bytes EncodeArchiveIndex(int32_t revision, uint8_t flags, const std::vector<IndexGroup>& groups) {
    Bytes out;
    PutU8(out, 7);
    PutU32(out, static_cast<uint32_t>(revision));
    PutU8(out, flags);
    PutCompact(out, static_cast<uint32_t>(groups.size()));
    uint32_t prev = 0;
    for (size_t i = 0; i < groups.size(); ++i) {
        if (i > 0 && groups[i].id <= prev) KEL_THROW("archive index: group ids not ascending at %zu", i);
        PutCompact(out, groups[i].id - prev);
        prev = groups[i].id;
    }
    if (flags & kIndexNames)
        for (const IndexGroup& g : groups) PutU32(out, static_cast<uint32_t>(g.nameHash));
    for (const IndexGroup& g : groups) PutU32(out, g.crc);
    if (flags & kIndexExtra)
        for (const IndexGroup& g : groups) PutU32(out, g.extra);
    if (flags & kIndexDigests)
        for (const IndexGroup& g : groups) PutBytes(out, g.digest.data(), g.digest.size());
    if (flags & kIndexSizes)
        for (const IndexGroup& g : groups) {
            PutU32(out, g.unpackedSize);
            PutU32(out, g.packedSize);
        }
    for (const IndexGroup& g : groups) PutU32(out, static_cast<uint32_t>(g.version));
    for (const IndexGroup& g : groups) PutCompact(out, static_cast<uint32_t>(g.fileIds.size()));
    for (const IndexGroup& g : groups) {
        uint32_t last = 0;
        for (size_t j = 0; j < g.fileIds.size(); ++j) {
            if (j > 0 && g.fileIds[j] <= last)
                KEL_THROW("archive index: file ids of group %u not ascending", g.id);
            PutCompact(out, g.fileIds[j] - last);
            last = g.fileIds[j];
        }
    }
    return out;
}

Bytes EncodeServerGroup(const std::vector<Bytes>& files, uint32_t chunks) {
    if (chunks < 1 || chunks > 255) KEL_THROW("group layout: %u chunks, 1 to 255 allowed", chunks);
    auto slice = [&](size_t f, uint32_t c) {
        uint64_t n = files[f].size();
        return static_cast<uint32_t>(n * (c + 1) / chunks - n * c / chunks);
    };
    Bytes out;
    std::vector<size_t> read(files.size(), 0);
    for (uint32_t c = 0; c < chunks; ++c)
        for (size_t f = 0; f < files.size(); ++f) {
            uint32_t n = slice(f, c);
            PutBytes(out, files[f].data() + read[f], n);
            read[f] += n;
        }
    for (uint32_t c = 0; c < chunks; ++c) {
        int64_t running = 0;
        for (size_t f = 0; f < files.size(); ++f) {
            int64_t size = slice(f, c);
            PutU32(out, static_cast<uint32_t>(static_cast<int32_t>(size - running)));
            running = size;
        }
    }
    PutU8(out, chunks);
    return out;
}

namespace {

struct BnFree {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;

BnPtr KeyParam(EVP_PKEY* key, const char* name) {
    BIGNUM* bn = nullptr;
    if (!EVP_PKEY_get_bn_param(key, name, &bn))
        KEL_THROW("RSA key: no parameter %s (not a private RSA key?)", name);
    return BnPtr(bn);
}

}  // namespace

Bytes EncodeMasterIndex(const std::vector<MasterEntry>& entries, EVP_PKEY* key, uint8_t lead) {
    if (entries.size() > 255) KEL_THROW("master index: %zu entries, at most 255", entries.size());
    Bytes table;
    PutU8(table, static_cast<uint32_t>(entries.size()));
    for (const MasterEntry& e : entries) {
        PutU32(table, e.crc);
        PutU32(table, e.version);
        PutU32(table, e.value1);
        PutU32(table, e.value2);
        PutBytes(table, e.digest.data(), e.digest.size());
    }
    Digest digest = Whirlpool(table);
    uint8_t m[65];
    m[0] = lead;
    std::copy(digest.begin(), digest.end(), m + 1);

    BnPtr n = KeyParam(key, OSSL_PKEY_PARAM_RSA_N);
    BnPtr d = KeyParam(key, OSSL_PKEY_PARAM_RSA_D);
    BnPtr mb(BN_bin2bn(m, sizeof m, nullptr));
    BnPtr s(BN_new());
    BN_CTX* ctx = BN_CTX_new();
    bool ok = mb && s && ctx && BN_cmp(mb.get(), n.get()) < 0 &&
              BN_mod_exp(s.get(), mb.get(), d.get(), n.get(), ctx);
    BN_CTX_free(ctx);
    if (!ok) KEL_THROW("master index: the RSA private operation failed (modulus too small?)");
    Bytes signature(BN_num_bytes(n.get()));
    BN_bn2binpad(s.get(), signature.data(), static_cast<int>(signature.size()));

    Bytes out;
    PutU8(out, 0);
    PutU32(out, static_cast<uint32_t>(table.size() + signature.size()));
    PutBytes(out, table);
    PutBytes(out, signature);
    return out;
}

EVP_PKEY* GenerateRsaKey(int bits) {
    LoadOpenSslProviders();
    EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned int>(bits));
    if (!key) KEL_THROW("RSA: generating a %d-bit key failed", bits);
    return key;
}

EVP_PKEY* LoadRsaPrivateKey(const std::string& pemPath) {
    LoadOpenSslProviders();
    FILE* f = std::fopen(pemPath.c_str(), "rb");
    if (!f) KEL_THROW("RSA key %s: cannot open it", pemPath.c_str());
    EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        EVP_PKEY_free(key);
        KEL_THROW("RSA key %s: not a PEM RSA private key", pemPath.c_str());
    }
    return key;
}

void SaveRsaPrivateKey(EVP_PKEY* key, const std::string& pemPath) {
    FILE* f = std::fopen(pemPath.c_str(), "wb");
    if (!f) KEL_THROW("RSA key %s: cannot create it", pemPath.c_str());
    bool ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    ok = std::fclose(f) == 0 && ok;
    if (!ok) KEL_THROW("RSA key %s: writing failed", pemPath.c_str());
}

std::string RsaModulusHex(EVP_PKEY* key) {
    BnPtr n = KeyParam(key, OSSL_PKEY_PARAM_RSA_N);
    char* hex = BN_bn2hex(n.get());
    std::string out = hex ? hex : "";
    OPENSSL_free(hex);
    return out;
}

}  // namespace kel::kx9peer
