// The data builder's output checked against the reference libraries and
// command-line tools: zlib's crc32, OpenSSL's Whirlpool and RSA, gzip, bzip2
// and xz. Nothing here reads the builder's bytes with the builder's own code.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <zlib.h>
#include "build_paths.h"

#include <algorithm>
#include <cstring>

#include "kx9/data_builder.h"
#include "peer_test_util.h"

namespace kel::kx9peer {
namespace {

using testing::Hex;
using testing::ReadBytes;
using testing::RunShell;
using testing::SampleBytes;
using testing::TempDir;
using testing::WriteBytes;

// One 4096-bit key for the whole suite: generating it is the slow part.
class Kx9BuilderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { key_ = GenerateRsaKey(4096); }
    static void TearDownTestSuite() {
        EVP_PKEY_free(key_);
        key_ = nullptr;
    }
    static EVP_PKEY* key_;
};
EVP_PKEY* Kx9BuilderTest::key_ = nullptr;

// The packed bytes of a container, unpacked by the command-line tool that
// reads that format.
Bytes UnpackWithTool(const Bytes& container, const TempDir& dir) {
    uint32_t length = GetU32(container.data() + 1);
    const uint8_t* packed = container.data() + 9;
    Bytes file(packed, packed + length);
    std::string tool;
    switch (container[0]) {
        case 1:
            tool = "bzip2 -d -c";
            break;
        case 2:
            tool = "gzip -d -c";
            break;
        case 3:
            // .lzma puts an 8-byte size after the 5 property bytes; all ones
            // means "unknown, ends with the end marker".
            file.insert(file.begin() + 5, 8, 0xff);
            tool = "xz --format=lzma -d -c";
            break;
        default:
            ADD_FAILURE() << "type " << int(container[0]);
            return {};
    }
    WriteBytes(dir / "packed", file);
    int rc = RunShell(tool + " < " + (dir / "packed") + " > " + (dir / "unpacked"));
    EXPECT_EQ(rc, 0) << tool << " refused the packed bytes";
    return ReadBytes(dir / "unpacked");
}

TEST(Kx9DigestsTest, CrcAndWhirlpoolMatchKnownValues) {
    const char* text = "123456789";
    EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
    EXPECT_EQ(Crc32(nullptr, 0), 0u);
    Digest abc = Whirlpool(reinterpret_cast<const uint8_t*>("abc"), 3);
    EXPECT_EQ(Hex(abc.data(), 64),
              "4E2448A4C6F486BB16B6562C73B4020BF3043E3A731BCE721AE1B303D97E6D4C"
              "7181EEBDB6C57E277D0E34957114CBD6C797FC9D95D8B582D225292076D4EEF5");
}

TEST(Kx9DigestsTest, PatchKeepsCrcButChangesDigest) {
    for (size_t size : {5u, 64u, 102400u}) {
        Bytes data = SampleBytes(size, static_cast<uint32_t>(size));
        Bytes changed = data;
        uint32_t crc = Crc32(data);
        changed[0] ^= 0x40;
        PatchForCrc(changed.data(), changed.size(), size - 4, crc);
        EXPECT_EQ(Crc32(changed), crc) << "size " << size;
        EXPECT_NE(changed, data) << "size " << size;
        EXPECT_NE(Whirlpool(changed), Whirlpool(data)) << "size " << size;
    }
}

TEST(Kx9ContainerWriterTest, EveryTypeUnpacksWithItsReferenceTool) {
    TempDir dir;
    for (size_t size : {0u, 1u, 1000u, 300000u}) {
        Bytes data = SampleBytes(size, 7);
        for (int type = 0; type < 4; ++type) {
            SCOPED_TRACE("type " + std::to_string(type) + " size " + std::to_string(size));
            Bytes c = EncodeContainer(static_cast<ContainerType>(type), data);
            ASSERT_GE(c.size(), 5u);
            EXPECT_EQ(c[0], type);
            uint32_t length = GetU32(c.data() + 1);
            if (type == 0) {
                ASSERT_EQ(c.size(), 5 + length);
                EXPECT_TRUE(std::equal(data.begin(), data.end(), c.begin() + 5));
                continue;
            }
            ASSERT_EQ(c.size(), 9 + length);
            EXPECT_EQ(GetU32(c.data() + 5), size);
            if (type == 2) {
                // One gzip member whose header is the fixed 10 bytes.
                EXPECT_EQ(c[9], 0x1f);
                EXPECT_EQ(c[10], 0x8b);
                EXPECT_EQ(c[12], 0) << "no optional header fields";
            }
            if (type == 3) {
                EXPECT_LT(c[9], 225) << "lc/lp/pb byte";
            }
            EXPECT_EQ(UnpackWithTool(c, dir), data);
        }
    }
}

TEST(Kx9ContainerWriterTest, ZlbBlobIsAZlibStreamAfterItsHeader) {
    Bytes data = SampleBytes(5000, 3);
    Bytes blob = EncodeZlbBlob(data);
    ASSERT_GT(blob.size(), 8u);
    EXPECT_EQ(std::memcmp(blob.data(), "ZLB\x01", 4), 0);
    EXPECT_EQ(GetU32(blob.data() + 4), data.size());
    Bytes back(data.size());
    uLongf n = back.size();
    ASSERT_EQ(uncompress(back.data(), &n, blob.data() + 8, blob.size() - 8), Z_OK);
    EXPECT_EQ(back, data);
}

TEST(Kx9IndexWriterTest, ArchiveIndexBytesByHand) {
    // Groups 0, 5, 6 (deltas 0, 5, 1); group 5 holds files 0, 2, 5.
    std::vector<IndexGroup> groups(3);
    groups[0].id = 0;
    groups[0].fileIds = {0};
    groups[1].id = 5;
    groups[1].fileIds = {0, 2, 5};
    groups[2].id = 6;
    groups[2].fileIds = {0, 1, 2, 0x8000};
    for (size_t i = 0; i < 3; ++i) {
        groups[i].crc = 0x11111111u * uint32_t(i + 1);
        groups[i].version = int32_t(i) - 1;
        groups[i].nameHash = NameHash(i == 1 ? "main" : "x");
    }
    Bytes got = EncodeArchiveIndex(9, kIndexNames, groups);
    Bytes want = {7, 0, 0, 0, 9, 1, 0, 3, 0, 0, 0, 5, 0, 1};
    for (int32_t h : {NameHash("x"), NameHash("main"), NameHash("x")}) PutU32(want, uint32_t(h));
    for (uint32_t c : {0x11111111u, 0x22222222u, 0x33333333u}) PutU32(want, c);
    for (uint32_t v : {0xffffffffu, 0u, 1u}) PutU32(want, v);
    for (uint32_t n : {1u, 3u, 4u}) PutU16(want, n);
    for (uint32_t d : {0u, 0u, 2u, 3u, 0u, 1u, 1u}) PutU16(want, d);
    // 0x8000 - 2 = 0x7ffe still fits the 2-byte form; 0x8000 itself does not.
    PutU16(want, 0x7ffe);
    EXPECT_EQ(Hex(got.data(), got.size()), Hex(want.data(), want.size()));
    EXPECT_EQ(NameHash("main"), 3343801);
    Bytes compact;
    PutCompact(compact, 0x8000);
    PutCompact(compact, 10);
    EXPECT_EQ(Hex(compact.data(), compact.size()), "80008000000A");
}

TEST(Kx9IndexWriterTest, ServerGroupLayoutTable) {
    struct Case {
        std::vector<Bytes> files;
        uint32_t chunks;
        Bytes want;
    };
    Bytes a = {1, 2, 3}, b = {4, 5, 6, 7, 8};
    std::vector<Case> cases = {
        // One chunk: the files back to back, deltas 3 and 2, count 1.
        {{a, b}, 1, {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 3, 0, 0, 0, 2, 1}},
        // Two chunks: slices (1, 2) then (2, 3); deltas (1, 1) and (2, 1).
        {{a, b}, 2, {1, 4, 5, 2, 3, 6, 7, 8, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 2}},
        // A shorter second file gives a negative delta.
        {{b, Bytes{9}}, 1, {4, 5, 6, 7, 8, 9, 0, 0, 0, 5, 0xff, 0xff, 0xff, 0xfc, 1}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        Bytes got = EncodeServerGroup(cases[i].files, cases[i].chunks);
        EXPECT_EQ(Hex(got.data(), got.size()), Hex(cases[i].want.data(), cases[i].want.size()))
            << "case " << i;
    }
    EXPECT_THROW(EncodeServerGroup({a}, 0), KelException);
}

// The RSA public operation done by OpenSSL itself, as the minimal big-endian
// bytes of s^e mod n.
Bytes RecoverSignature(EVP_PKEY* key, const uint8_t* sig, size_t n) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    Bytes out(EVP_PKEY_get_size(key));
    size_t outLen = out.size();
    bool ok = ctx && EVP_PKEY_verify_recover_init(ctx) > 0 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) > 0 &&
              EVP_PKEY_verify_recover(ctx, out.data(), &outLen, sig, n) > 0;
    EVP_PKEY_CTX_free(ctx);
    EXPECT_TRUE(ok) << "OpenSSL refused the signature block";
    out.resize(ok ? outLen : 0);
    out.erase(out.begin(), std::find_if(out.begin(), out.end(), [](uint8_t b) { return b != 0; }));
    return out;
}

TEST_F(Kx9BuilderTest, MasterIndexSignatureVerifiesWithOpenSsl) {
    for (size_t count : {0u, 1u, 57u}) {
        SCOPED_TRACE("entries " + std::to_string(count));
        std::vector<MasterEntry> entries(count);
        for (size_t i = 0; i < count; ++i) {
            entries[i].crc = uint32_t(i * 977);
            entries[i].version = uint32_t(i + 1);
            entries[i].value1 = 0xABCD0000u + uint32_t(i);
            entries[i].digest[i % 64] = uint8_t(i);
        }
        Bytes m = EncodeMasterIndex(entries, key_);
        ASSERT_EQ(m[0], 0);
        size_t table = 1 + 80 * count;
        ASSERT_EQ(GetU32(m.data() + 1), m.size() - 5);
        ASSERT_EQ(m[5], count);
        ASSERT_EQ(m.size() - 5 - table, 512u) << "signature at the modulus width";
        if (count == 57) {
            EXPECT_EQ(GetU32(m.data() + 6 + 80 * 3 + 8), 0xABCD0003u);
        }
        Bytes rec = RecoverSignature(key_, m.data() + 5 + table, 512);
        Digest want = Whirlpool(m.data() + 5, table);
        ASSERT_EQ(rec.size(), 65u);
        EXPECT_EQ(Hex(rec.data() + 1, 64), Hex(want.data(), 64));
        // A change anywhere in the table no longer matches the signature.
        if (count > 0) {
            Bytes flipped = m;
            flipped[6 + 80 * (count - 1) + 17] ^= 1;
            EXPECT_NE(Hex(Whirlpool(flipped.data() + 5, table).data(), 64), Hex(rec.data() + 1, 64));
        }
    }
    // A zero lead byte decrypts to 64 bytes, which a verifier must refuse.
    Bytes zeroLead = EncodeMasterIndex({}, key_, 0);
    EXPECT_EQ(RecoverSignature(key_, zeroLead.data() + 6, 512).size(), 64u);
}

// A reader of the archive index written apart from the builder, for the
// fields this suite checks: group ids, CRCs, digests, versions, file ids.
struct ReadIndex {
    int32_t revision = 0;
    uint8_t flags = 0;
    std::vector<uint32_t> ids, crcs, versions;
    std::vector<int32_t> names;
    std::vector<Digest> digests;
    std::vector<std::vector<uint32_t>> files;
};

ReadIndex ParseIndex(const Bytes& b) {
    WireReader r(b, "test index");
    auto compact = [&] { return (b[r.Pos()] & 0x80) ? (r.U32() & 0x7fffffffu) : r.U16(); };
    ReadIndex out;
    EXPECT_EQ(r.U8(), 7u);
    out.revision = int32_t(r.U32());
    out.flags = uint8_t(r.U8());
    uint32_t n = compact(), id = 0;
    for (uint32_t i = 0; i < n; ++i) out.ids.push_back(id += compact());
    if (out.flags & 1)
        for (uint32_t i = 0; i < n; ++i) out.names.push_back(int32_t(r.U32()));
    for (uint32_t i = 0; i < n; ++i) out.crcs.push_back(r.U32());
    if (out.flags & 8) r.Take(4 * n);
    if (out.flags & 2)
        for (uint32_t i = 0; i < n; ++i) {
            Digest d;
            std::memcpy(d.data(), r.Take(64), 64);
            out.digests.push_back(d);
        }
    if (out.flags & 4) r.Take(8 * n);
    for (uint32_t i = 0; i < n; ++i) out.versions.push_back(r.U32());
    std::vector<uint32_t> counts;
    for (uint32_t i = 0; i < n; ++i) counts.push_back(compact());
    for (uint32_t i = 0; i < n; ++i) {
        std::vector<uint32_t> f;
        uint32_t fid = 0;
        for (uint32_t j = 0; j < counts[i]; ++j) f.push_back(fid += compact());
        out.files.push_back(f);
    }
    EXPECT_EQ(r.Left(), 0u) << "bytes after the file ids";
    return out;
}

// Unpacks any container with the reference tools (type 0 by hand).
Bytes Unpack(const Bytes& c, const TempDir& dir) {
    if (c[0] == 0) return Bytes(c.begin() + 5, c.end());
    return UnpackWithTool(c, dir);
}

TEST_F(Kx9BuilderTest, FolderBuildMatchesIndependentReferences) {
    TempDir src, out, work;
    Bytes one = SampleBytes(70000, 1), two = SampleBytes(10, 2), three = SampleBytes(0, 3);
    WriteBytes(src / "2/0", one);
    WriteBytes(src / "2/1-main", two);
    WriteBytes(src / "2/7/0", SampleBytes(300, 4));
    WriteBytes(src / "2/7/2", SampleBytes(1, 5));
    WriteBytes(src / "2/7/5", three);
    WriteBytes(src / "2/10/4", SampleBytes(20, 6));
    WriteBytes(src / "0/3", SampleBytes(5, 7));
    std::string keyFile = work / "key.pem";
    SaveRsaPrivateKey(key_, keyFile);
    std::string tool = std::string(kel::test_paths::kToolsDir) + "/kx9-build-data";
    ASSERT_EQ(
        RunShell(
            tool + " --in " + src.Path() + " --out " + out.Path() + " --key " + keyFile +
            " --type mixed --chunks 3 --revision 12 --group-version 4 --sizes --extra --master-values 5 6"),
        0);

    // Master index: three entries (archive 1 absent), signed over the table.
    Bytes master = ReadBytes(out / "255/255");
    ASSERT_GT(master.size(), 6u + 240u);
    ASSERT_EQ(master[5], 3);
    Bytes rec = RecoverSignature(key_, master.data() + 6 + 240, master.size() - 246);
    ASSERT_EQ(rec.size(), 65u);
    EXPECT_EQ(Hex(rec.data() + 1, 64), Hex(Whirlpool(master.data() + 5, 241).data(), 64));
    for (uint32_t a : {0u, 2u}) {
        SCOPED_TRACE("archive " + std::to_string(a));
        const uint8_t* e = master.data() + 6 + 80 * a;
        Bytes index = ReadBytes(out / ("255/" + std::to_string(a)));
        EXPECT_EQ(GetU32(e), crc32(0, index.data(), uInt(index.size())));
        EXPECT_EQ(GetU32(e + 4), 12u);
        EXPECT_EQ(GetU32(e + 8), 5u);
        EXPECT_EQ(GetU32(e + 12), 6u);
        EXPECT_EQ(Hex(e + 16, 64), Hex(Whirlpool(index).data(), 64));
    }
    EXPECT_EQ(Hex(master.data() + 6 + 80, 80), std::string(160, '0')) << "archive 1 has no entry";

    ReadIndex idx = ParseIndex(Unpack(ReadBytes(out / "255/2"), work));
    EXPECT_EQ(idx.revision, 12);
    EXPECT_EQ(idx.flags, 1 | 2 | 4 | 8);
    ASSERT_EQ(idx.ids, (std::vector<uint32_t>{0, 1, 7, 10}));
    EXPECT_EQ(idx.names[1], 3343801);
    EXPECT_EQ(idx.files[2], (std::vector<uint32_t>{0, 2, 5}));
    EXPECT_EQ(idx.files[3], (std::vector<uint32_t>{4}));
    for (size_t i = 0; i < idx.ids.size(); ++i) {
        SCOPED_TRACE("group " + std::to_string(idx.ids[i]));
        Bytes c = ReadBytes(out / ("2/" + std::to_string(idx.ids[i])));
        EXPECT_EQ(c[0], idx.ids[i] % 4) << "mixed types follow the group id";
        EXPECT_EQ(idx.crcs[i], crc32(0, c.data(), uInt(c.size())));
        EXPECT_EQ(Hex(idx.digests[i].data(), 64), Hex(Whirlpool(c).data(), 64));
        EXPECT_EQ(idx.versions[i], 4u);
    }
    EXPECT_EQ(Unpack(ReadBytes(out / "2/0"), work), one);
    EXPECT_EQ(Unpack(ReadBytes(out / "2/1"), work), two);
    // Group 7: three files in three chunks; the table ends with the count.
    Bytes g7 = Unpack(ReadBytes(out / "2/7"), work);
    ASSERT_EQ(g7.size(), 301u + 36u + 1u);
    EXPECT_EQ(g7.back(), 3);
    EXPECT_EQ(Unpack(ReadBytes(out / "2/10"), work), SampleBytes(20, 6)) << "a lone file is not chunked";
}

TEST_F(Kx9BuilderTest, BadSourcesAreRefused) {
    TempDir src;
    std::filesystem::create_directories(src / "3/4");
    EXPECT_THROW(ReadSourceFolder(src.Path()), KelException) << "a group folder without files";
    std::vector<SourceArchive> archives(1);
    archives[0].id = 255;
    EXPECT_THROW(BuildData(archives, {}, key_), KelException);
    archives[0].id = 1;
    archives[0].groups.resize(1);
    archives[0].groups[0].id = 1u << 24;
    archives[0].groups[0].files[0] = {1};
    EXPECT_THROW(BuildData(archives, {}, key_), KelException);
    EXPECT_THROW(ReadServedData(src / "missing"), KelException);
    EXPECT_THROW(LoadRsaPrivateKey(src / "missing.pem"), KelException);
}

}  // namespace
}  // namespace kel::kx9peer
