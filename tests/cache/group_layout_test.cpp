// Group layouts: server layouts built by hand from their format (data part,
// signed size deltas per chunk and file, chunk count) must come out in the
// client layout byte for byte; damaged ones are refused naming where.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cache/client/archive_index.h"
#include "cache/worker/group_layout.h"
#include "core/bytes_hex.h"
#include "core/diag/kel_exception.h"

namespace kel {
namespace {

using Bytes = std::vector<uint8_t>;
// The refusal tests search the exception text for "archive 7 group 42", so these two numbers and
// those strings must change together.
constexpr GroupRef kWhere{7, 42};

ByteBuffer ToBuffer(const Bytes& bytes) {
    ByteBuffer buffer(bytes.size());
    // The data() of an empty vector may be null, and memcpy with a null pointer is undefined even
    // for zero bytes; the Empty case and the prefix of 0 bytes come through here.
    if (!bytes.empty()) std::memcpy(buffer.Data(), bytes.data(), bytes.size());
    return buffer;
}

Bytes ToBytes(const ByteBuffer& buffer) {
    return Bytes(buffer.Data(), buffer.Data() + buffer.Length());
}

std::string Hex(const Bytes& bytes) {
    return test::Hex(bytes.data(), bytes.size());
}

void PutU32(Bytes& out, uint32_t v) {
    // Highest byte first: 13 is stored as 00 00 00 0D.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The server layout: data bytes, then the deltas chunk by chunk, then C.
Bytes ServerLayout(const std::string& data, const std::vector<std::vector<int32_t>>& deltas) {
    Bytes out(data.begin(), data.end());
    // The cast keeps the two's complement bits, so a delta of -1 is written as FF FF FF FF.
    for (const auto& chunk : deltas)
        for (int32_t d : chunk) PutU32(out, static_cast<uint32_t>(d));
    // The count has one byte, so a layout built here can have at most 255 chunks. "abcdefgh" with
    // {{3, 2}} makes 8 + 8 + 1 = 17 bytes.
    out.push_back(static_cast<uint8_t>(deltas.size()));
    return out;
}

// The client layout of whole files: 1, the start offsets, the end, the files.
Bytes ClientLayout(const std::vector<std::string>& files) {
    Bytes out{1};
    // The first file starts after the leading 1 and n + 1 offsets of four bytes: 1 + 4 * (n + 1) =
    // 4n + 5, which is 13 for two files.
    uint32_t offset = static_cast<uint32_t>(4 * files.size() + 5);
    for (const auto& f : files) {
        PutU32(out, offset);
        offset += static_cast<uint32_t>(f.size());
    }
    // With the end written as one more offset, file i runs from offset i to offset i + 1, and an
    // empty file has two equal ones.
    PutU32(out, offset);
    for (const auto& f : files) out.insert(out.end(), f.begin(), f.end());
    return out;
}

// The data string is in server order, each chunk holding one piece of every file; the files are
// the same bytes put together again. Both are spelled out by hand, so the expected result does not
// depend on the code under test.
struct LayoutCase {
    const char* name;
    std::string data;
    std::vector<std::vector<int32_t>> deltas;
    std::vector<std::string> files;
};

class GroupLayoutCases : public ::testing::TestWithParam<LayoutCase> {};

// Checks the result twice: against the client layout built from the whole files, then by looking
// up each file's span in it.
TEST_P(GroupLayoutCases, LaysEachFileOutInOnePiece) {
    const LayoutCase& c = GetParam();
    const Bytes server = ServerLayout(c.data, c.deltas);
    ByteBuffer group = ToBuffer(server);
    // The output starts with foreign bytes, so a conversion that appended to them or kept their
    // length would fail the comparison.
    ByteBuffer out = ToBuffer({9, 9, 9});
    RelayoutGroupChunks(out, group, group.Length(), static_cast<uint32_t>(c.files.size()), kWhere);
    EXPECT_EQ(Hex(ToBytes(out)), Hex(ClientLayout(c.files)));
    EXPECT_EQ(out.Position(), 0u);
    for (uint32_t i = 0; i < c.files.size(); ++i) {
        // Start and end count from the beginning of the buffer, not of the file data, and the end
        // is exclusive.
        const GroupFileSpan span = FindGroupFileSpan(out, i, kWhere);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Data()) + span.start, span.end - span.start),
                  c.files[i])
            << "file " << i;
    }
}

// Deltas restart at zero in each chunk and add up from file to file. {1, -1, 2} gives sizes 1, 0
// and 2, so chunk 0 of "pqRSTu" is p, nothing, qR and chunk 1 is S, nothing, Tu. The name of each
// case becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Layouts, GroupLayoutCases,
    ::testing::Values(
        // Deltas 3 and 2: file 0 is 3 bytes, file 1 is 3 + 2.
        LayoutCase{"TwoFilesOneChunk", "abcdefgh", {{3, 2}}, {"abc", "defgh"}},
        // Deltas (1, 1) and (2, -1): pieces a | BC, then de | F.
        LayoutCase{"TwoFilesTwoChunks", "aBCdeF", {{1, 1}, {2, -1}}, {"ade", "BCF"}},
        LayoutCase{"OneFileOneChunk", "hello", {{5}}, {"hello"}},
        LayoutCase{"OneFileThreeChunks", "xyz", {{2}, {0}, {1}}, {"xyz"}},
        // The middle file is empty: its running size stays where file 0 left it.
        LayoutCase{"ThreeFilesOneEmpty", "pqRSTu", {{1, -1, 2}, {1, -1, 2}}, {"pS", "", "qRTu"}},
        LayoutCase{"NoChunks", "", {}, {"", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

// Spells the bytes out, so that a mistake shared by ClientLayout and the converter cannot hide:
// offsets 13, 16 and 21 (0D, 10, 15), then the data.
TEST(GroupLayout, FirstExampleGivesTheOffsetsByHand) {
    ByteBuffer group = ToBuffer(ServerLayout("abcdefgh", {{3, 2}}));
    ByteBuffer out;
    RelayoutGroupChunks(out, group, group.Length(), 2, kWhere);
    EXPECT_EQ(Hex(ToBytes(out)), "01 00 00 00 0D 00 00 00 10 00 00 00 15 61 62 63 64 65 66 67 68");
}

TEST(GroupLayout, ReadsOnlyTheGivenLength) {
    Bytes server = ServerLayout("abcdefgh", {{3, 2}});
    // Taken before the extra bytes go in; it is 17, while the buffer grows to 20.
    const uint64_t length = server.size();
    // If the chunk count were read from the buffer's end, it would be 5 instead of 1, and the
    // conversion would not give the expected files.
    server.insert(server.end(), {0xEE, 0xEE, 0x05});
    ByteBuffer group = ToBuffer(server);
    ByteBuffer out;
    RelayoutGroupChunks(out, group, length, 2, kWhere);
    EXPECT_EQ(Hex(ToBytes(out)), Hex(ClientLayout({"abc", "defgh"})));
}

// Random files cut into random chunks come back whole, and the index's file
// accessor reads them from the client layout as well.
TEST(GroupLayout, RoundTripOfRandomChunking) {
    // The fixed seed makes each run build the same layouts, so a reported round can be repeated.
    std::mt19937 rng(5126);
    for (int round = 0; round < 50; ++round) {
        const uint32_t files = 1 + rng() % 12;
        const uint32_t chunks = 1 + rng() % 9;
        std::vector<std::string> whole(files);
        std::string data;
        std::vector<std::vector<int32_t>> deltas(chunks);
        for (uint32_t c = 0; c < chunks; ++c) {
            // Set back for each chunk, because a chunk's first delta is the full size of file 0's
            // piece.
            int32_t previous = 0;
            for (uint32_t f = 0; f < files; ++f) {
                // Sizes run from 0 to 39, so empty pieces and negative deltas both turn up.
                const int32_t size = static_cast<int32_t>(rng() % 40);
                std::string piece;
                for (int32_t b = 0; b < size; ++b) piece.push_back(static_cast<char>(rng()));
                data += piece;
                whole[f] += piece;
                // Pieces of 5 and then 2 bytes give the deltas 5 and -3.
                deltas[c].push_back(size - previous);
                previous = size;
            }
        }
        ByteBuffer group = ToBuffer(ServerLayout(data, deltas));
        ByteBuffer out;
        RelayoutGroupChunks(out, group, group.Length(), files, kWhere);
        ASSERT_EQ(Hex(ToBytes(out)), Hex(ClientLayout(whole))) << "round " << round;
        for (uint32_t i = 0; i < files; ++i) {
            ByteBuffer file;
            AssignGroupFile(file, out, i);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.Data()), file.Length()), whole[i])
                << "round " << round << " file " << i;
        }
    }
}

struct BadLayout {
    const char* name;
    Bytes bytes;
    uint64_t length;  // 0: the whole buffer
    uint32_t files;
    // A part of the expected text, enough to tell which check refused the layout.
    const char* message;
};

class GroupLayoutRefused : public ::testing::TestWithParam<BadLayout> {};

TEST_P(GroupLayoutRefused, ThrowsNamingTheGroupAndLeavesOutEmpty) {
    const BadLayout& c = GetParam();
    ByteBuffer group = ToBuffer(c.bytes);
    // Filled beforehand, so that the length check at the end shows the failed call emptied it.
    ByteBuffer out = ToBuffer({1, 2, 3});
    try {
        RelayoutGroupChunks(out, group, c.length != 0 ? c.length : group.Length(), c.files, kWhere);
        // FAIL records the failure and returns from the test, so the checks below run just for a
        // refused layout.
        FAIL() << "accepted " << Hex(c.bytes);
    } catch (const KelException& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("archive 7 group 42"), std::string::npos) << text;
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
    }
    EXPECT_EQ(out.Length(), 0u);
}

// The numbers behind some cases: three files in two chunks need a table of 24 bytes where 20
// precede the count; {2, 1} gives pieces of 2 and 3 bytes, 5 of the 6 there; {1, -2} gives 1 and
// then -1.
INSTANTIATE_TEST_SUITE_P(
    Layouts, GroupLayoutRefused,
    ::testing::Values(
        BadLayout{"Empty", {}, 0, 2, "group layout of 0 bytes"},
        BadLayout{"LengthPastBuffer", ServerLayout("abc", {{3}}), 100, 1, "in a buffer of"},
        BadLayout{"TableDoesNotFit", ServerLayout("abcd", {{1, 1}, {1, 1}}), 0, 3, "size table of 2 chunks"},
        BadLayout{"ChunkCountTooLarge", {'a', 'b', 'c', 200}, 0, 2, "size table of 200 chunks"},
        BadLayout{"NegativePiece", ServerLayout("abc", {{-1, 4}}), 0, 2, "has -1 bytes in chunk 0"},
        BadLayout{"NegativeLaterPiece", ServerLayout("abcdefgh", {{2, 2}, {1, -2}}), 0, 2,
                  "file 1 has -1 bytes"},
        BadLayout{"PiecesPassTheData", ServerLayout("abc", {{2, 2}}), 0, 2,
                  "passes the data part of 3 bytes"},
        BadLayout{"HugeDelta", ServerLayout("abc", {{0x7FFFFFFF}}), 0, 1, "passes the data part"},
        BadLayout{"PiecesShortOfTheData", ServerLayout("abcdef", {{2, 1}}), 0, 2, "add up to 5 bytes"},
        BadLayout{"DataWithoutChunks", {'a', 'b', 0}, 0, 2, "add up to 0 bytes, the data part holds 2"},
        BadLayout{"TooManyFiles", {0}, 0, 0x10000, "65536 files"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every shorter form of a good layout is refused: its count byte and table
// move, and nothing may be read from where they no longer are.
TEST(GroupLayout, EveryTruncationIsRefused) {
    for (const Bytes& server :
         {ServerLayout("abcdefgh", {{3, 2}}), ServerLayout("aBCdeF", {{1, 1}, {2, -1}})}) {
        // Stops before the full size, which is the valid layout. Without its last byte the first
        // layout ends in 02, the low byte of its last delta: read as a count, that asks for a
        // table of 16 bytes where 15 are left.
        for (size_t n = 0; n < server.size(); ++n) {
            ByteBuffer group = ToBuffer(Bytes(server.begin(), server.begin() + static_cast<long>(n)));
            ByteBuffer out;
            EXPECT_THROW(RelayoutGroupChunks(out, group, group.Length(), 2, kWhere), KelException)
                << "prefix of " << n
                << " bytes: " << Hex(Bytes(server.begin(), server.begin() + static_cast<long>(n)));
            EXPECT_EQ(out.Length(), 0u);
        }
    }
}

struct BadClientLayout {
    const char* name;
    Bytes bytes;
    uint32_t file;
};

class GroupFileSpanRefused : public ::testing::TestWithParam<BadClientLayout> {};

TEST_P(GroupFileSpanRefused, ThrowsNamingTheGroup) {
    const BadClientLayout& c = GetParam();
    ByteBuffer group = ToBuffer(c.bytes);
    try {
        const GroupFileSpan span = FindGroupFileSpan(group, c.file, kWhere);
        FAIL() << "gave " << span.start << ".." << span.end << " for " << Hex(c.bytes);
    } catch (const KelException& e) {
        EXPECT_NE(std::string(e.what()).find("archive 7 group 42"), std::string::npos) << e.what();
    }
}

// Takes the layout by value and overwrites four bytes of that copy, highest first; at + 4 must not
// pass its end.
Bytes Patched(Bytes bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    return bytes;
}

// For "ab" and "c" the offsets 13, 15 and 16 lie at bytes 1, 5 and 9. Backwards makes file 0 run
// from 13 to 12, EndPastGroup ends file 1 at 99 in a group of 16 bytes, and StartInsideOffsets
// puts a start of 3 inside the 13-byte header. NotClientLayout changes the leading 1 to 2 and
// leaves the offsets as they were.
INSTANTIATE_TEST_SUITE_P(
    Layouts, GroupFileSpanRefused,
    ::testing::Values(BadClientLayout{"FileBeyondTheTable", ClientLayout({"ab", "c"}), 2},
                      BadClientLayout{"Truncated", Bytes{1, 0, 0, 0}, 0},
                      BadClientLayout{"NotClientLayout", Patched(ClientLayout({"ab"}), 0, 0x02000000), 0},
                      BadClientLayout{"EndPastGroup", Patched(ClientLayout({"ab", "c"}), 9, 99), 1},
                      BadClientLayout{"Backwards", Patched(ClientLayout({"ab", "c"}), 5, 12), 0},
                      BadClientLayout{"StartInsideOffsets", Patched(ClientLayout({"ab", "c"}), 1, 3), 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kel
