// Containers of all four types, packed at run time by the gzip, bzip2 and xz
// command-line tools into a temporary folder, and the damaged forms that must
// fail with an empty result; and ZLB blobs.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cache/worker/container.h"
#include "core/bytes_hex.h"
#include "core/diag/kel_exception.h"

namespace kel {
namespace {

using Bytes = std::vector<uint8_t>;

// A temporary folder with the packed forms of one payload, made by the tools.
class ContainerTools : public ::testing::Test {
protected:
    // Runs once for the whole suite and needs gzip, bzip2 and xz on the path. The statics it fills
    // outlive a run, so the vectors are cleared first; otherwise a repeated run would append to
    // the old payload.
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/kx9-containers-XXXXXX";
        // mkdtemp writes the folder's real name over the X's, so the pattern has to be a writable
        // array. folder_ is set only once the folder exists.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        // Text-like bytes with repeats, so every packer has something to find.
        std::mt19937 rng(99);
        payload_.clear();
        // The fixed seed gives the same bytes on each run. The remainder is 0 to 10, which covers
        // the 11 characters of the literal and leaves out its terminating zero.
        for (int i = 0; i < 70000; ++i) payload_.push_back(static_cast<uint8_t>("kx9 groups "[rng() % 11]));
        WriteFile(folder_ + "/payload", payload_);
        // With -n the gzip header carries no name or time and keeps its plain 10 bytes. Together
        // with the 8-byte trailer that is the 18 subtracted from the file size in
        // DamagedContainersFailWithEmptyOutput.
        ASSERT_EQ(Run("gzip -n -c < payload > payload.gz"), 0);
        ASSERT_EQ(Run("bzip2 -c < payload > payload.bz2"), 0);
        ASSERT_EQ(Run("bzip2 -1 -c < payload > payload1.bz2"), 0);
        ASSERT_EQ(Run("xz --format=lzma -c < payload > payload.lzma"), 0);
        // Three megabytes that pack to a few kilobytes: the output room must
        // double many times on the way to the declared length.
        wide_.clear();
        // Each letter runs for 1,000 bytes and the pattern repeats after 4,000: bytes 0 to 999 are
        // 'a', 1,000 to 1,999 are 'b', and byte 4,000 is 'a' again.
        for (int i = 0; i < 3 * 1024 * 1024; ++i) wide_.push_back(static_cast<uint8_t>("abcd"[(i / 1000) % 4]));
        WriteFile(folder_ + "/wide", wide_);
        ASSERT_EQ(Run("gzip -n -c < wide > wide.gz && bzip2 -c < wide > wide.bz2 && "
                      "xz --format=lzma -c < wide > wide.lzma"),
                  0);
        WriteFile(folder_ + "/empty", {});
        ASSERT_EQ(Run("xz --format=lzma -c < empty > empty.lzma"), 0);
    }
    static void TearDownTestSuite() {
        // rfind with position 0 is a prefix test, so the recursive delete runs only on a folder
        // made from the pattern above. While folder_ is still empty, nothing is run.
        if (folder_.rfind("/tmp/kx9-containers-", 0) == 0) std::system(("rm -rf '" + folder_ + "'").c_str());
    }

    // Returns 0 only if the cd and the command both succeed. Join several steps with &&, as the
    // set-up does: after a semicolon the later steps would run even when the cd had failed.
    static int Run(const std::string& command) {
        return std::system(("cd '" + folder_ + "' && " + command).c_str());
    }
    // Takes a full path, whereas ReadFile takes a name inside folder_. The stream closes on
    // return, so the bytes are in the file before a tool started by Run reads it.
    static void WriteFile(const std::string& path, const Bytes& bytes) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // A file that cannot be opened gives an empty result, not an error.
    static Bytes ReadFile(const std::string& name) {
        std::ifstream in(folder_ + "/" + name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The .lzma file carries an 8-byte size after its 5 property bytes; a
    // container has the property bytes directly before the data.
    static Bytes LzmaPacked(const std::string& name) {
        // Bytes 0 to 4 stay, 5 to 12 go, and the coded data from byte 13 on moves up to byte 5.
        // The file must therefore have at least 13 bytes.
        Bytes file = ReadFile(name);
        file.erase(file.begin() + 5, file.begin() + 13);
        return file;
    }

    // Builds the header and appends the packed bytes: type, packed length, then the unpacked
    // length except for type 0, whose header is 5 bytes instead of 9. The packed length is taken
    // from the bytes given, so a test that wants it wrong has to edit the result.
    static Bytes Container(uint8_t type, const Bytes& packed, uint32_t unpacked) {
        Bytes c{type};
        auto put = [&](uint32_t v) {
            // Writes the highest byte first: 70,000 becomes 00 01 11 70. The shift count is signed
            // so that the loop can end below zero.
            for (int s = 24; s >= 0; s -= 8) c.push_back(static_cast<uint8_t>(v >> s));
        };
        put(static_cast<uint32_t>(packed.size()));
        if (type != 0) put(unpacked);
        c.insert(c.end(), packed.begin(), packed.end());
        return c;
    }

    // A decode sets failed to 0 on success and 1 on refusal. It starts at -1, so a decoder that
    // left it untouched would match neither expectation.
    struct Result {
        int32_t failed;
        Bytes out;
        std::string reason;
    };
    static Result Decode(const Bytes& container) {
        ByteBuffer in(container.size());
        // The truncation test passes an empty container, whose data() may be null, and memcpy must
        // not be given a null pointer even for zero bytes.
        if (!container.empty()) std::memcpy(in.Data(), container.data(), container.size());
        ByteBuffer out;
        Result r{-1, {}, {}};
        String reason;
        DecodeContainer(out, in, r.failed, &reason);
        r.out.assign(out.Data(), out.Data() + out.Length());
        r.reason = reason.CStr();
        return r;
    }

    // Shared by the tests of this suite, which only read them and do their damage on copies.
    static std::string folder_;
    static Bytes payload_;
    static Bytes wide_;
};
std::string ContainerTools::folder_;
Bytes ContainerTools::payload_;
Bytes ContainerTools::wide_;

TEST_F(ContainerTools, EveryTypeUnpacksToolOutput) {
    const uint32_t size = static_cast<uint32_t>(payload_.size());
    struct Case {
        const char* name;
        Bytes container;
    } cases[] = {
        {"stored", Container(0, payload_, 0)},
        {"bzip2", Container(1, ReadFile("payload.bz2"), size)},
        {"gzip", Container(2, ReadFile("payload.gz"), size)},
        {"lzma", Container(3, LzmaPacked("payload.lzma"), size)},
    };
    // The stored case shows the rule best: 70,007 bytes go in, of which 5 are header and 2
    // trailer, and exactly 70,000 must come out. The declared packed length, not the end of the
    // buffer, bounds what is unpacked.
    for (const Case& c : cases) {
        Bytes withTrailer = c.container;
        withTrailer.push_back(0);  // a group's 2 trailer bytes are not the container's
        withTrailer.push_back(0);
        Result r = Decode(withTrailer);
        EXPECT_EQ(r.failed, 0) << c.name << ": " << r.reason;
        EXPECT_TRUE(r.out == payload_) << c.name << ": " << r.out.size() << " bytes";
    }
}

// A thread's bzip2 decodes after its first take no more heap blocks, whatever
// level or damage comes between, and still unpack the same bytes.
TEST_F(ContainerTools, Bzip2DecodesReuseTheThreadsBlocks) {
    const uint32_t size = static_cast<uint32_t>(payload_.size());
    const Bytes level9 = Container(1, ReadFile("payload.bz2"), size);
    const Bytes level1 = Container(1, ReadFile("payload1.bz2"), size);
    Bytes damaged = ReadFile("payload.bz2");
    damaged[damaged.size() / 2] ^= 0xFF;
    const Bytes broken = Container(1, damaged, size);
    std::vector<std::string> steps;
    // The arena's counts belong to a thread, and other tests may already have decoded bzip2 on the
    // main one. Only a new thread is sure to start from zero.
    std::thread worker([&] {
        // A kept size of 3,600,000 bytes or more is written as "table", so the expected list does
        // not depend on the exact figure.
        auto note = [&](const char* what, const Result& r) {
            const Bzip2ArenaStats stats = CurrentThreadBzip2Arena();
            steps.push_back(std::string(what) + (r.failed ? " failed" : r.out == payload_ ? " ok" : " differs") +
                            " taken " + std::to_string(stats.heapBlocksTaken) + " kept " +
                            (stats.bytesKept >= 3600000 ? "table" : std::to_string(stats.bytesKept)));
        };
        const Bzip2ArenaStats fresh = CurrentThreadBzip2Arena();
        steps.push_back("fresh taken " + std::to_string(fresh.heapBlocksTaken) + " kept " +
                        std::to_string(fresh.bytesKept));
        // The first decode takes 2 heap blocks and the count must then stay at 2. The damaged
        // decode sits in the middle because its blocks have to be usable again after a failure, by
        // the level 1 decode that follows.
        note("level 9", Decode(level9));
        note("level 9", Decode(level9));
        note("damaged", Decode(broken));
        note("level 1", Decode(level1));
        note("level 9", Decode(level9));
    });
    // The worker alone writes steps, so the list may be read only after the join.
    worker.join();
    const std::vector<std::string> expected = {
        "fresh taken 0 kept 0",          "level 9 ok taken 2 kept table", "level 9 ok taken 2 kept table",
        "damaged failed taken 2 kept table", "level 1 ok taken 2 kept table", "level 9 ok taken 2 kept table",
    };
    EXPECT_EQ(steps, expected);
}

// Output far longer than its packed bytes: each type fills exactly the
// declared length, and one byte more declared is still refused.
TEST_F(ContainerTools, HighlyPackedPayloadsFillTheirDeclaredLength) {
    const uint32_t size = static_cast<uint32_t>(wide_.size());
    const std::pair<const char*, Bytes> packed[] = {
        {"bzip2", ReadFile("wide.bz2")}, {"gzip", ReadFile("wide.gz")}, {"lzma", LzmaPacked("wide.lzma")}};
    // Counts up with the loop and has to match the order of the list above: bzip2 is 1, gzip 2 and
    // lzma 3.
    uint8_t type = 1;
    for (const auto& [name, bytes] : packed) {
        SCOPED_TRACE(name);
        // Guards the premise of the test: each packed form must be under 49,152 bytes, a 64th of
        // the 3,145,728 unpacked ones.
        ASSERT_LT(bytes.size() * 64, wide_.size());
        Result r = Decode(Container(type, bytes, size));
        EXPECT_EQ(r.failed, 0) << r.reason;
        EXPECT_TRUE(r.out == wide_) << r.out.size() << " bytes";
        Result more = Decode(Container(type, bytes, size + 1));
        EXPECT_EQ(more.failed, 1);
        EXPECT_TRUE(more.out.empty());
        ++type;
    }
}

// Zero bytes is a valid result, so empty output alone does not mean failure; callers have to look
// at failed. The empty LZMA payload still has its property bytes and some coded data.
TEST_F(ContainerTools, EmptyPayloads) {
    Result stored = Decode(Container(0, {}, 0));
    EXPECT_EQ(stored.failed, 0) << stored.reason;
    EXPECT_TRUE(stored.out.empty());
    Result lzma = Decode(Container(3, LzmaPacked("empty.lzma"), 0));
    EXPECT_EQ(lzma.failed, 0) << lzma.reason;
    EXPECT_TRUE(lzma.out.empty());
}

// The gzip member's trailer is skipped: a wrong CRC or size there changes nothing.
TEST_F(ContainerTools, GzipMemberTrailerIsNotRead) {
    Bytes gz = ReadFile("payload.gz");
    // The last 8 bytes are the member's CRC and size. XOR with a nonzero value changes each of
    // them, so neither field can still match by chance.
    for (size_t i = gz.size() - 8; i < gz.size(); ++i) gz[i] ^= 0xA5;
    Result r = Decode(Container(2, gz, static_cast<uint32_t>(payload_.size())));
    EXPECT_EQ(r.failed, 0) << r.reason;
    EXPECT_TRUE(r.out == payload_);
}

TEST_F(ContainerTools, DamagedContainersFailWithEmptyOutput) {
    const uint32_t size = static_cast<uint32_t>(payload_.size());
    Bytes gz = ReadFile("payload.gz");
    Bytes bz = ReadFile("payload.bz2");
    Bytes lz = LzmaPacked("payload.lzma");
    // From here on each form breaks one thing in otherwise good bytes, so that the refusal can be
    // tied to a single check.
    Bytes gzBadMagic = gz;
    gzBadMagic[0] = 0x1E;
    Bytes bzNoMagic(bz.begin() + 3, bz.end());
    Bytes bzFlipped = bz;
    bzFlipped[bz.size() / 2] ^= 0x40;
    Bytes lzBadProps = lz;
    // The property byte is (pb * 5 + lp) * 9 + lc with pb and lp at most 4 and lc at most 8. The
    // highest valid value is (4 * 5 + 4) * 9 + 8 = 224, which makes 225 the first invalid one.
    lzBadProps[0] = 225;
    // Container declares the length of the cut bytes, so the header agrees with its data and the
    // decoder itself has to notice the missing end. The gzip cut below works the same way.
    Bytes lzCut(lz.begin(), lz.begin() + static_cast<long>(lz.size() / 2));
    Bytes gzCut(gz.begin(), gz.begin() + static_cast<long>(gz.size() / 2));
    // A byte after the end of the deflate stream, before the member trailer.
    Bytes gzLeftOver = gz;
    // The member still ends in its 8 trailer bytes, so the extra byte counts as deflate data that
    // the stream did not use.
    gzLeftOver.insert(gzLeftOver.end() - 8, 0x00);
    Bytes stored = Container(0, payload_, 0);
    // The header still declares 70,000 bytes while 69,999 follow it.
    Bytes storedShort(stored.begin(), stored.end() - 1);
    Bytes typeFour = Container(2, gz, size);
    typeFour[0] = 4;
    Bytes negative = Container(0, {1, 2, 3}, 0);
    // Byte 1 is the top byte of the packed length, which turns 3 into 0x80000003, a negative
    // number when read as signed.
    negative[1] = 0x80;
    Bytes negativeUnpacked = Container(2, gz, 0x80000000u);
    Bytes headerOnly{2, 0, 0, 0, 0};
    // Declared lengths that the packed bytes cannot reach are refused before
    // the output is taken: deflate gives at most 1,032 bytes a byte, LZMA
    // 16,384, a bzip2 block of level 9 at most 45,900,000.
    const uint32_t deflateMost = 1032 * static_cast<uint32_t>(gz.size() - 18);
    Bytes bzOneBlock{'B', 'Z', 'h', '9', 0x31, 0x41, 0x59, 0x26, 0x53, 0x59, 0, 0, 0, 0};
    Bytes bzLevel0 = bz;
    bzLevel0[3] = '0';
    // Five property bytes and eight of data. At 16,384 a byte, 13 bytes allow 212,992, and the
    // table declares 212,993.
    const Bytes lzHead(lz.begin(), lz.begin() + 13);

    // reasonPart is a piece of the expected message. Without it a case could pass by failing at
    // some other check than the one it is meant for.
    struct Case {
        const char* what;
        Bytes container;
        const char* reasonPart;
    } cases[] = {
        {"gzip magic", Container(2, gzBadMagic, size), "magic"},
        {"gzip one byte less declared", Container(2, gz, size - 1), "gzip"},
        {"gzip one byte more declared", Container(2, gz, size + 1), "gzip"},
        {"gzip truncated deflate", Container(2, gzCut, size), "gzip"},
        {"gzip bytes after the stream end", Container(2, gzLeftOver, size), "left over"},
        {"gzip shorter than its member frame", Container(2, Bytes(17, 0x1F), 5), "cannot hold"},
        {"bzip2 without BZh", Container(1, bzNoMagic, size), "bzip2"},
        {"bzip2 damaged block", Container(1, bzFlipped, size), "bzip2"},
        {"bzip2 one byte more declared", Container(1, bz, size + 1), "bzip2"},
        {"bzip2 one byte less declared", Container(1, bz, size - 1), "bzip2"},
        {"lzma property 225", Container(3, lzBadProps, size), "225"},
        {"lzma truncated", Container(3, lzCut, size), "LZMA"},
        {"lzma one byte more declared", Container(3, lz, size + 1), "LZMA"},
        {"lzma shorter than its properties", Container(3, Bytes{0x5D, 0, 0}, 10), "property"},
        {"type 4", typeFour, "type 4"},
        {"stored length past the data", storedShort, "declared"},
        {"negative length", negative, "negative"},
        {"negative unpacked length", negativeUnpacked, "negative"},
        {"unpacked length above the limit", Container(2, gz, kMaxUnpackedLength + 1), "limit"},
        {"gzip declaring what deflate could give but does not", Container(2, gz, deflateMost), "unpacked"},
        {"gzip more than deflate can give", Container(2, gz, deflateMost + 1), "cannot unpack"},
        {"bzip2 more than its blocks hold", Container(1, bzOneBlock, 45900001), "cannot unpack"},
        {"bzip2 level 0", Container(1, bzLevel0, size), "level"},
        {"lzma more than 16,384 a byte", Container(3, lzHead, 13 * 16384 + 1), "cannot unpack"},
        {"header without unpacked length", headerOnly, "unpacked length"},
        {"four bytes", Bytes{0, 0, 0, 0}, "header"},
        {"packed bytes past the data", Bytes{1, 0, 0, 1, 0, 0, 0, 0, 9, 'B'}, "present"},
    };
    for (const Case& c : cases) {
        Result r = Decode(c.container);
        EXPECT_EQ(r.failed, 1) << c.what;
        EXPECT_TRUE(r.out.empty()) << c.what << ": " << r.out.size() << " bytes";
        EXPECT_NE(r.reason.find(c.reasonPart), std::string::npos)
            << c.what << ": reason \"" << r.reason << "\"";
    }
}

TEST_F(ContainerTools, EveryTruncationOfASmallContainerFailsCleanly) {
    Bytes gz = ReadFile("payload.gz");
    Bytes full = Container(2, gz, static_cast<uint32_t>(payload_.size()));
    // Cuts below 5 bytes lack the packed length, 5 to 8 lack the full unpacked length, and from 9
    // on the header is whole but declares more packed bytes than are there.
    for (size_t n = 0; n < 64; ++n) {
        Result r = Decode(Bytes(full.begin(), full.begin() + static_cast<long>(n)));
        ASSERT_EQ(r.failed, 1) << "cut to " << n << " bytes";
    }
}

// Calls the LZMA step directly, without a container header, so the buffer starts at the property
// bytes and the offset is 0. The checks made while reading a header do not stand in front of it
// here.
TEST_F(ContainerTools, LzmaBranchChecksItsOwnBounds) {
    Bytes lz = LzmaPacked("payload.lzma");
    ByteBuffer in(lz.size());
    std::memcpy(in.Data(), lz.data(), lz.size());
    const uint32_t size = static_cast<uint32_t>(payload_.size());
    const uint32_t packed = static_cast<uint32_t>(lz.size());
    ByteBuffer out;
    int32_t failed = -1;
    DecodeLzmaContainer(out, in, 0, packed, size, failed);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(out.Length(), payload_.size());
    // In the first case the offset of 1 puts the end of the packed bytes one past the buffer. In
    // the second nothing is packed, but the offset itself already lies past the end.
    struct Case {
        const char* what;
        uint64_t at;
        uint32_t packed;
        uint32_t unpacked;
    } cases[] = {
        {"packed bytes past the buffer", 1, packed, size},
        {"properties past the buffer", lz.size() + 1, 0, size},
        {"unpacked length above the limit", 0, packed, kMaxUnpackedLength + 1},
    };
    // out still holds the 70,000 bytes of the good decode when the first case runs, so its length
    // of 0 shows that a failure clears old output.
    for (const Case& c : cases) {
        DecodeLzmaContainer(out, in, c.at, c.packed, c.unpacked, failed);
        EXPECT_EQ(failed, 1) << c.what;
        EXPECT_EQ(out.Length(), 0u) << c.what;
    }
}

TEST_F(ContainerTools, UnpackContainerThrowsAndEmptiesOut) {
    Bytes typeFour{4, 0, 0, 0, 0, 0, 0, 0, 0};
    ByteBuffer in(typeFour.size());
    std::memcpy(in.Data(), typeFour.data(), typeFour.size());
    // Starts with 10 bytes so that a length of 0 afterwards proves the buffer was emptied before
    // the exception left.
    ByteBuffer out(10);
    EXPECT_THROW(UnpackContainer(out, in), KelException);
    EXPECT_EQ(out.Length(), 0u);
}

TEST(ContainerZlb, RoundTripAndDamage) {
    std::string text;
    for (int i = 0; i < 500; ++i) text += "group file ";
    ByteBuffer blob;
    EncodeZlbBlob(blob, text.data(), text.size());
    ASSERT_GE(blob.Length(), 8u);
    // Three letters, a 1, and the unpacked length with the highest byte first: 500 times 11
    // characters is 5,500, or 0x157C.
    EXPECT_EQ(test::Hex(blob.Data(), 8), "5A 4C 42 01 00 00 15 7C");
    ByteBuffer out;
    DecodeZlbBlob(out, blob.Data(), blob.Length());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Data()), out.Length()), text);

    ByteBuffer empty;
    EncodeZlbBlob(empty, "", 0);
    // out is reused on purpose: it holds the 5,500 bytes of the last decode, and an empty blob has
    // to replace them.
    DecodeZlbBlob(out, empty.Data(), empty.Length());
    EXPECT_EQ(out.Length(), 0u);

    // Holds the intact blob despite its name; each case below damages its own copy.
    std::vector<uint8_t> bad(blob.Data(), blob.Data() + blob.Length());
    auto refused = [&](std::vector<uint8_t> bytes, const char* what) {
        ByteBuffer o;
        EXPECT_THROW(DecodeZlbBlob(o, bytes.data(), bytes.size()), KelException) << what;
        EXPECT_EQ(o.Length(), 0u) << what;
    };
    std::vector<uint8_t> wrongMagic = bad;
    wrongMagic[3] = 2;
    refused(wrongMagic, "header byte 3");
    std::vector<uint8_t> longer = bad;
    // The low length byte goes from 7C to 7D, so 5,501 bytes are declared and no carry is needed.
    // The shorter form declares 5,499.
    longer[7] += 1;
    refused(longer, "declared one byte more");
    std::vector<uint8_t> shorter = bad;
    shorter[7] -= 1;
    refused(shorter, "declared one byte less");
    // A zlib stream ends in a 4-byte checksum, so this cut leaves the compressed data whole. The
    // blob must be refused although its full text could be unpacked.
    refused(std::vector<uint8_t>(bad.begin(), bad.end() - 3), "truncated stream");
    refused(std::vector<uint8_t>(bad.begin(), bad.begin() + 6), "truncated header");
    // Four zlib bytes cannot unpack to more than 4,128.
    refused({'Z', 'L', 'B', 1, 0, 0, 0x10, 0x21, 0x78, 0x9C, 0x03, 0x00}, "declared past what it can give");
}

}  // namespace
}  // namespace kel
