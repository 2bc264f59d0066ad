// Archive index decoding and lookups, on index bodies written by a small
// writer here in the server's format: sparse group ids, sparse file ids, names,
// digests and sizes; and bodies cut short or out of bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cache/client/archive_index.h"
#include "core/diag/kel_exception.h"

namespace kel {
namespace {

// Tests describe the groups they want as records, and the writer lays these out field by field
// into an index body. DecodeInto runs the decoder on the bytes, and the tests then compare the
// index's answers with the records. The writer does no checking, so the same path also makes
// bodies that go past the decoder's bounds. Where a test needs bytes the writer would not produce,
// it writes, cuts or alters them by hand. The last test leaves index bodies and reads single files
// out of a group through its offset table.
struct GroupRecord {
    uint32_t id;
    // Ids are written as differences, so list them in ascending order; an equal neighbour is
    // allowed and gives a difference of 0.
    std::vector<uint32_t> files;
    // Reaches the bytes only when Build is given flag 1; size likewise needs flag 4.
    int32_t nameHash = 0;
    uint32_t crc = 0;
    // Must not default to -1, which marks a group as absent.
    int32_t version = 1;
    uint32_t size = 0;
};

// Integers go out high byte first. The writer only appends, so the order of calls is the layout of
// the body.
class IndexWriter {
public:
    std::vector<uint8_t> bytes;

    // The cast keeps the low eight bits, which lets U16 and the digest loop pass wider values
    // without masking.
    void U8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
    void U16(uint32_t v) {
        U8(v >> 8);
        U8(v);
    }
    void U32(uint32_t v) {
        U16(v >> 16);
        U16(v & 0xFFFF);
    }
    // Values below 0x8000 take two bytes; larger ones take four with the top bit set as the mark
    // of the long form. So 10 is 00 0A, and 40000 is 80 00 9C 40.
    void Compact(uint32_t v) {
        if (v >= 0x8000)
            U32(v | 0x80000000u);
        else
            U16(v);
    }

    // Format 7 header, then the body with the given flags.
    static std::vector<uint8_t> Build(uint8_t flags, const std::vector<GroupRecord>& groups,
                                      int32_t revision = 77) {
        IndexWriter w;
        w.U8(7);
        w.U32(static_cast<uint32_t>(revision));
        w.U8(flags);
        w.Compact(static_cast<uint32_t>(groups.size()));
        uint32_t last = 0;
        for (size_t i = 0; i < groups.size(); ++i) {
            // Groups 0, 5, 6 are written as 0, 5, 1. The subtraction is unsigned, so a descending
            // id would wrap to a huge difference.
            w.Compact(groups[i].id - (i == 0 ? 0 : last));
            last = groups[i].id;
        }
        // From here each optional field is a whole column over all groups, not a part of one
        // group's record. A column in the wrong place shifts everything after it.
        if (flags & 1)
            for (const GroupRecord& g : groups) w.U32(static_cast<uint32_t>(g.nameHash));
        for (const GroupRecord& g : groups) w.U32(g.crc);
        // No test looks for this word; it is here so that a decoder which failed to step over the
        // column would misread the versions and file counts.
        if (flags & 8)
            for (size_t i = 0; i < groups.size(); ++i) w.U32(0xDEADBEEF);
        if (flags & 2)
            for (const GroupRecord& g : groups)
                for (int b = 0; b < 64; ++b) w.U8(g.id + b);
        if (flags & 4)
            for (const GroupRecord& g : groups) {
                w.U32(g.size);
                // The second number of the pair is the same for every group, so it would show at
                // once if it were added into totalSize.
                w.U32(12345);
            }
        for (const GroupRecord& g : groups) w.U32(static_cast<uint32_t>(g.version));
        // The file counts of all groups come before the first file id, since the ids themselves
        // carry no end mark.
        for (const GroupRecord& g : groups) w.Compact(static_cast<uint32_t>(g.files.size()));
        for (const GroupRecord& g : groups) {
            uint32_t previous = 0;
            for (size_t j = 0; j < g.files.size(); ++j) {
                w.Compact(g.files[j] - (j == 0 ? 0 : previous));
                previous = g.files[j];
            }
        }
        return w.bytes;
    }
};

ByteBuffer ToBuffer(const std::vector<uint8_t>& bytes) {
    ByteBuffer b(bytes.size());
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(b.Data(), bytes.data(), bytes.size());
    return b;
}

// ASSERT_TRUE needs a function returning void, so the index is filled by reference. A failed
// assertion leaves this helper but not the test that called it.
void DecodeInto(ArchiveIndex& index, const std::vector<uint8_t>& bytes) {
    ByteBuffer buffer = ToBuffer(bytes);
    ASSERT_TRUE(ArchiveIndex::DecodeWithHeader(index, buffer));
}

// `repeats` copies of id 0, then `last`.
std::vector<uint32_t> RepeatsThen(size_t repeats, uint32_t last) {
    std::vector<uint32_t> ids(repeats, 0);
    ids.push_back(last);
    return ids;
}

// One string compares count, order and values together, and a failure prints the whole list.
std::string Ids(const Vector<uint32_t>& v) {
    std::string s;
    for (uint32_t id : v) s += (s.empty() ? "" : " ") + std::to_string(id);
    return s;
}

TEST(ArchiveIndexDecode, NameHashOfMain) {
    // The sum is 109 * 29791 + 97 * 961 + 105 * 31 + 110, the characters weighted by powers of 31.
    EXPECT_EQ(NameHash("main"), 3343801);
    EXPECT_EQ(MainGroupHash, 3343801);
    EXPECT_EQ(NameHash(""), 0);
    // Bytes above 0x7F count as negative.
    EXPECT_EQ(NameHash("\xE9"), -23);
}

TEST(ArchiveIndexDecode, EmptyIndexHoldsNothing) {
    ArchiveIndex index;
    // A body without groups is valid and decodes with success, yet IsHeld stays false: success
    // alone does not mean there is anything to look up.
    DecodeInto(index, IndexWriter::Build(0, {}));
    EXPECT_EQ(index.revision, 77);
    EXPECT_EQ(index.maxGroupId, -1);
    EXPECT_FALSE(index.IsHeld());
    EXPECT_FALSE(index.FileExists(0, 0));
    EXPECT_EQ(index.GroupFileLimit(0), 0u);
}

TEST(ArchiveIndexDecode, SparseGroupsAndFiles) {
    ArchiveIndex index;
    DecodeInto(index, IndexWriter::Build(2 | 4 | 8, {
                                                        {0, {0, 1, 2, 3}, 0, 0xA0, 3, 100},
                                                        {5, {0, 2, 5}, 0, 0xA5, 4, 200},
                                                        {6, {1, 2}, 0, 0xA6, 5, 300},
                                                    }));
    EXPECT_TRUE(index.IsHeld());
    EXPECT_EQ(index.maxGroupId, 6);
    EXPECT_EQ(index.groupCount, 3u);
    // 100 + 200 + 300, from the first number of each size pair.
    EXPECT_EQ(index.totalSize, 600);
    // Ids 1 to 4 are not listed, so a group id cannot serve directly as a table position.
    EXPECT_FALSE(index.denseIds);
    EXPECT_EQ(index.CrcOf(5), 0xA5u);
    EXPECT_EQ(index.VersionOf(6), 5);
    for (uint32_t absent = 1; absent <= 4; ++absent) {
        EXPECT_EQ(index.VersionOf(absent), -1) << "group " << absent;
        EXPECT_EQ(index.CrcOf(absent), 0xFFFFFFFFu) << "group " << absent;
        EXPECT_EQ(index.FileCountOf(absent), 0u) << "group " << absent;
        EXPECT_FALSE(index.FileExists(absent, 0)) << "group " << absent;
        EXPECT_EQ(index.GroupDigest(absent), nullptr) << "group " << absent;
    }
    ASSERT_NE(index.GroupDigest(5), nullptr);
    EXPECT_EQ(index.GroupDigest(5)[0], 5);
    EXPECT_EQ(index.GroupDigest(5)[63], 5 + 63);

    // Group 0 is contiguous: no holes.
    Vector<uint32_t> ids;
    index.ListFileIds(0, ids);
    EXPECT_EQ(Ids(ids), "0 1 2 3");
    EXPECT_EQ(index.FileIndexOf(0, 3), 3u);
    ASSERT_NE(index.holeMaps, nullptr);
    // Hole maps are indexed by entry, not by group id. Group 0 is the first entry; other groups
    // need EntryOf.
    EXPECT_TRUE(index.holeMaps[0].Empty());

    // Group 5: files 0, 2, 5, missing 1, 3, 4 with ranks 0, 1, 2.
    EXPECT_EQ(index.FileCountOf(5), 3u);
    EXPECT_EQ(index.GroupFileLimit(5), 6u);
    // A file's position is its id less the missing ids below it: 5 - 3 = 2 here, and 2 - 1 = 1 for
    // file 2.
    EXPECT_EQ(index.FileIndexOf(5, 5), 2u);
    EXPECT_EQ(index.FileIndexOf(5, 2), 1u);
    index.ListFileIds(5, ids);
    EXPECT_EQ(Ids(ids), "0 2 5");
    struct Exists {
        uint32_t file;
        bool exists;
    } table[] = {{0, true}, {1, false}, {2, true}, {3, false}, {4, false}, {5, true}, {6, false}};
    for (const Exists& e : table) EXPECT_EQ(index.FileExists(5, e.file), e.exists) << "file " << e.file;
    // Kept as the runs {1} and {3, 4}: three missing ids, 4 ranked third.
    const ArchiveIndex::HoleMap& holes = index.holeMaps[index.EntryOf(5)];
    EXPECT_EQ(holes.MissingCount(), 3u);
    ASSERT_EQ(holes.Runs().Size(), 2u);
    EXPECT_EQ(holes.Runs()[0].first, 1u);
    EXPECT_EQ(holes.Runs()[0].count, 1u);
    EXPECT_EQ(holes.Runs()[1].first, 3u);
    EXPECT_EQ(holes.Runs()[1].count, 2u);
    EXPECT_TRUE(holes.Contains(4));
    // Ids 1 and 3 lie below 4; 4 itself is not counted.
    EXPECT_EQ(holes.MissingBelow(4), 2u);

    // Group 6: files 1 and 2, missing 0.
    EXPECT_EQ(index.FileIndexOf(6, 1), 0u);
    EXPECT_FALSE(index.FileExists(6, 0));
    EXPECT_TRUE(index.FileExists(6, 2));
    // A group id past the tables.
    EXPECT_FALSE(index.FileExists(7, 0));
    // With no group to consult, the file id comes back unchanged. The result is no proof that the
    // file exists; FileExists answers that.
    EXPECT_EQ(index.FileIndexOf(7, 3), 3u);
}

// A few groups with ids near the limit: the tables hold an entry per listed
// group, not per id up to the largest (which cost 300 MB for a 40-byte body),
// and a repeated id answers with its last entry.
TEST(ArchiveIndexDecode, FarApartIdsKeepTablesToTheListedGroups) {
    ArchiveIndex index;
    const uint32_t top = ArchiveIndex::kMaxGroupId;
    DecodeInto(index, IndexWriter::Build(2, {{3, {0}, 0, 0x33, 1, 0},
                                             {top - 1, {0, 4}, 0, 0x44, 2, 0},
                                             {top - 1, {0}, 0, 0x55, 3, 0},
                                             {top, {1}, 0, 0x66, 4, 0}}));
    EXPECT_EQ(index.maxGroupId, static_cast<int32_t>(top));
    // The repeated id still takes an entry of its own, so four listed groups give four entries
    // though only three ids differ.
    EXPECT_EQ(index.entryCrcs.Count(), 4u);
    EXPECT_EQ(index.entryDigests.Count(), 4u * ArchiveIndex::kDigestSize);
    EXPECT_EQ(index.CrcOf(3), 0x33u);
    EXPECT_EQ(index.CrcOf(top - 1), 0x55u);
    EXPECT_EQ(index.VersionOf(top - 1), 3);
    // The last entry wins as a whole: one file, where the earlier entry of the same id listed two.
    EXPECT_EQ(index.FileCountOf(top - 1), 1u);
    EXPECT_EQ(index.GroupFileLimit(top), 2u);
    EXPECT_FALSE(index.FileExists(top, 0));
    EXPECT_TRUE(index.FileExists(top, 1));
    for (uint32_t absent : {0u, 2u, 4u, top - 2})
        EXPECT_FALSE(index.GroupExists(absent)) << absent;
    ASSERT_NE(index.GroupDigest(top), nullptr);
    // The expected value is cut to a byte because the writer stored the id through U8.
    EXPECT_EQ(index.GroupDigest(top)[0], static_cast<uint8_t>(top));
}

// Wide gaps cost one run each, and every lookup answers as for single ids.
TEST(ArchiveIndexDecode, WideGapsAnswerEveryLookup) {
    ArchiveIndex index;
    DecodeInto(index, IndexWriter::Build(0, {{2, {3, 0xFFFF, 0x10000, 0x10002}}}));
    // Missing: 0..2 (3 ids), 4..0xFFFE (0xFFFB ids), 0x10001: 0xFFFF in all.
    ASSERT_NE(index.holeMaps, nullptr);
    EXPECT_EQ(index.holeMaps[index.EntryOf(2)].Runs().Size(), 3u);
    // Four files plus 0xFFFF missing ids, which is one past the highest id, 0x10002.
    EXPECT_EQ(index.GroupFileLimit(2), 0x10003u);
    struct Case {
        uint32_t file;
        bool exists;
        uint32_t position;
    } table[] = {
        {0, false, 0},      {2, false, 0},       {3, true, 0},        {4, false, 1},
        {0x8000, false, 1}, {0xFFFE, false, 1},  {0xFFFF, true, 1},   {0x10000, true, 2},
        {0x10001, false, 3}, {0x10002, true, 3}, {0x10003, false, 0},
    };
    for (const Case& c : table) {
        EXPECT_EQ(index.FileExists(2, c.file), c.exists) << "file " << c.file;
        // Position means something only for a file that exists; for the other rows the column is
        // not compared.
        if (c.exists) {
            EXPECT_EQ(index.FileIndexOf(2, c.file), c.position) << "file " << c.file;
        }
    }
    // Past the last file all the missing ids are subtracted, giving 4, one beyond the last valid
    // position.
    EXPECT_EQ(index.FileIndexOf(2, 0x10003), 0x10003u - 0xFFFF);
    Vector<uint32_t> ids;
    index.ListFileIds(2, ids);
    EXPECT_EQ(Ids(ids), "3 65535 65536 65538");
    // The most a u16 rank holds: 65,536 missing ids before one file.
    ArchiveIndex widest;
    // Ranks count from 0, so the last of 65,536 missing ids has rank 65,535, the largest u16.
    DecodeInto(widest, IndexWriter::Build(0, {{0, {0x10000}}}));
    EXPECT_EQ(widest.GroupFileLimit(0), 0x10001u);
    EXPECT_EQ(widest.FileIndexOf(0, 0x10000), 0u);
    EXPECT_FALSE(widest.FileExists(0, 0xFFFF));
}

TEST(ArchiveIndexDecode, NameLookup) {
    ArchiveIndex index;
    DecodeInto(index, IndexWriter::Build(1, {
                                                {2, {0}, NameHash("maps")},
                                                {9, {0}, NameHash("main")},
                                                {11, {0}, -5},
                                                {40, {0}, -5},
                                                {41, {0}, NameHash("sounds")},
                                            }));
    // Decoding itself finds the group named "main"; no lookup has been made yet.
    EXPECT_EQ(index.mainGroup, 9);
    struct Case {
        int32_t hash;
        LoadStatus status;
        int32_t group;
    } cases[] = {
        {NameHash("main"), LoadStatus::kReady, 9},
        {NameHash("maps"), LoadStatus::kReady, 2},
        {NameHash("sounds"), LoadStatus::kReady, 41},
        {-5, LoadStatus::kReady, 40},  // the later position wins
        {NameHash("nothing"), LoadStatus::kFailed, -1},
    };
    for (const Case& c : cases) {
        // Reset for each case, so that a group found earlier cannot pass for the answer to a
        // failed lookup.
        int32_t group = -1;
        EXPECT_EQ(index.FindGroupByNameHash(group, c.hash), c.status) << "hash " << c.hash;
        EXPECT_EQ(group, c.group) << "hash " << c.hash;
    }

    ArchiveIndex unnamed;
    // Without flag 1 the body has no name column, so a lookup by name fails even though the group
    // is there.
    DecodeInto(unnamed, IndexWriter::Build(0, {{3, {0}}}));
    int32_t group = -1;
    EXPECT_EQ(unnamed.FindGroupByNameHash(group, NameHash("maps")), LoadStatus::kFailed);
}

TEST(ArchiveIndexDecode, CompactIntegersOfFourBytes) {
    // 80 00 00 0A is 10: a group id delta given in the long form.
    IndexWriter w;
    w.U8(7);
    w.U32(1);
    w.U8(0);
    w.U16(1);
    w.U32(0x8000000A);
    // The checksum is a plain 32-bit field: its top bit is part of the value, not the long-form
    // mark.
    w.U32(0xC0C0C0C0);
    w.U32(9);
    w.U16(1);
    w.U16(0);
    ArchiveIndex index;
    DecodeInto(index, w.bytes);
    EXPECT_EQ(index.maxGroupId, 10);
    EXPECT_EQ(index.CrcOf(10), 0xC0C0C0C0u);
    EXPECT_TRUE(index.FileExists(10, 0));

    // Large ids use the long form in the writer too.
    DecodeInto(index, IndexWriter::Build(0, {{40000, {0, 70000 - 10000}}}));
    EXPECT_EQ(index.maxGroupId, 40000);
    // Two files plus the missing ids 1 to 59999 make 60001 slots.
    EXPECT_EQ(index.GroupFileLimit(40000), 2u + (60000 - 1));
}

TEST(ArchiveIndexDecode, OtherFormatsLeaveNoGroups) {
    std::vector<uint8_t> bytes = IndexWriter::Build(0, {{1, {0}}});
    // Byte 0 is the format number. An unknown format is reported by returning false, whereas a
    // damaged body of format 7 throws.
    bytes[0] = 6;
    ArchiveIndex index;
    ByteBuffer buffer = ToBuffer(bytes);
    EXPECT_FALSE(ArchiveIndex::DecodeWithHeader(index, buffer));
    EXPECT_FALSE(index.IsHeld());
}

TEST(ArchiveIndexDecode, DamagedBodiesThrowAndClear) {
    const std::vector<uint8_t> good = IndexWriter::Build(1 | 2 | 4, {{0, {0, 3}, 7}, {4, {0}, 8}});
    // Every cut short of the whole body fails with an exception.
    for (size_t n = 5; n < good.size(); ++n) {
        ArchiveIndex index;
        // The shortest cut, five bytes, keeps the format and revision and ends just before the
        // flags.
        ByteBuffer buffer = ToBuffer(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n)));
        EXPECT_THROW(ArchiveIndex::DecodeWithHeader(index, buffer), KelException)
            << "cut to " << n << " bytes";
        EXPECT_FALSE(index.IsHeld()) << "cut to " << n;
        // Files 0 and 3 of group 0 leave a gap, so a late cut can fail after hole maps are needed;
        // none may remain after the throw.
        EXPECT_EQ(index.holeMaps, nullptr) << "cut to " << n;
    }
    // These bodies are complete in length but exceed a bound. In the second, files 0 and 0x10002
    // leave 65,537 ids missing, one more than the widest gap accepted above.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reasonPart;
    } cases[] = {
        {"group id above the bound", IndexWriter::Build(0, {{ArchiveIndex::kMaxGroupId + 1, {0}}}), "above"},
        {"more missing ids than a u16 rank holds", IndexWriter::Build(0, {{0, {0, 0x10002}}}),
         "file ids up to"},
        // 100 repeats of id 0 make the count say 65,536 missing where 65,635 are.
        {"repeats hiding missing ids past a u16 rank", IndexWriter::Build(0, {{0, RepeatsThen(100, 0x10064)}}),
         "file ids up to"},
    };
    for (const Case& c : cases) {
        ArchiveIndex index;
        ByteBuffer buffer = ToBuffer(c.bytes);
        // Caught by hand rather than with EXPECT_THROW, because the message must show that the
        // intended check refused the body.
        try {
            ArchiveIndex::DecodeWithHeader(index, buffer);
            ADD_FAILURE() << c.what << ": decoded";
        } catch (const KelException& error) {
            EXPECT_NE(std::string(error.Message()).find(c.reasonPart), std::string::npos)
                << c.what << ": " << error.Message();
        }
        EXPECT_FALSE(index.IsHeld()) << c.what;
    }
}

// A repeated file id is one more file slot with no gap before it: the slots
// are the file count plus the missing ids.
TEST(ArchiveIndexDecode, RepeatedFileIdAddsASlot) {
    ArchiveIndex index;
    DecodeInto(index, IndexWriter::Build(0, {{0, {0, 0, 1}}, {1, {0, 0, 3}}}));
    EXPECT_EQ(index.GroupFileLimit(0), 3u);
    // The ids written were 0, 0, 1, but the repeat pushes the last file up to slot 2.
    EXPECT_TRUE(index.FileExists(0, 2));
    EXPECT_FALSE(index.FileExists(0, 3));
    EXPECT_EQ(index.FileIndexOf(0, 2), 2u);
    Vector<uint32_t> ids;
    index.ListFileIds(0, ids);
    EXPECT_EQ(Ids(ids), "0 1 2");
    // Ids 1 and 2 are missing, ranks 0 and 1: five slots.
    EXPECT_EQ(index.GroupFileLimit(1), 5u);
    EXPECT_FALSE(index.FileExists(1, 1));
    // Slot 3 less the two missing ids below it is position 1, which belongs to the repeated 0; the
    // file written as id 3 ends up in slot 4.
    EXPECT_EQ(index.FileIndexOf(1, 3), 1u);
    index.ListFileIds(1, ids);
    EXPECT_EQ(Ids(ids), "0 3 4");
}

// Version -1 is what an unlisted id holds: a listed group with it is absent.
TEST(ArchiveIndexDecode, GroupOfVersionMinusOneIsAbsent) {
    ArchiveIndex index;
    GroupRecord gone{3, {0, 1}};
    gone.version = -1;
    // The absent group is still written in full, with its two files, so only its version can be
    // the reason for the answers below.
    DecodeInto(index, IndexWriter::Build(0, {{0, {0}}, gone}));
    EXPECT_TRUE(index.FileExists(0, 0));
    EXPECT_FALSE(index.FileExists(3, 0));
    EXPECT_FALSE(index.GroupExists(3));
    Vector<uint32_t> ids;
    index.ListFileIds(3, ids);
    EXPECT_TRUE(ids.Empty());
}

TEST(ArchiveIndexDecode, MoveAssignLeavesSourceEmpty) {
    ArchiveIndex source;
    DecodeInto(source, IndexWriter::Build(1, {{3, {1, 4}, NameHash("maps")}}));
    int32_t group = -1;
    ASSERT_EQ(source.FindGroupByNameHash(group, NameHash("maps")), LoadStatus::kReady);
    ArchiveIndex target;
    // The target already holds a group with a gap, so the move must replace existing tables, not
    // just fill an empty index.
    DecodeInto(target, IndexWriter::Build(0, {{9, {0, 5}}}));
    ArchiveIndex::MoveAssign(target, source);
    EXPECT_EQ(target.maxGroupId, 3);
    // Files 0, 2 and 3 are missing below 4, so its position is 1; the hole maps have moved along
    // with the group tables.
    EXPECT_EQ(target.FileIndexOf(3, 4), 1u);
    EXPECT_EQ(target.FindGroupByNameHash(group, NameHash("maps")), LoadStatus::kReady);
    EXPECT_EQ(group, 3);
    EXPECT_FALSE(source.IsHeld());
    EXPECT_EQ(source.holeMaps, nullptr);
    EXPECT_EQ(source.FindGroupByNameHash(group, NameHash("maps")), LoadStatus::kFailed);
}

TEST(ArchiveIndexGroupFile, CopiesOneFileAndRefusesBadOffsets) {
    // One byte, then offsets 13, 16, 16, 18 for files 0..2 in 18 bytes.
    std::vector<uint8_t> bytes{1, 0, 0, 0, 13, 0, 0, 0, 16, 0, 0, 0, 16, 'a', 'b', 'c', 'x', 'y'};
    std::vector<uint8_t> withEnd = bytes;
    ByteBuffer group = ToBuffer(withEnd);
    ByteBuffer out;
    // File n runs from offset n up to offset n + 1: bytes 13 to 15 here. File 1 lies between 16
    // and 16, so it is empty, which is valid and does not throw.
    AssignGroupFile(out, group, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Data()), out.Length()), "abc");
    EXPECT_EQ(out.Position(), 0u);
    // The same output buffer is used again, so the three bytes from before must not show in its
    // length.
    AssignGroupFile(out, group, 1);
    EXPECT_EQ(out.Length(), 0u);
    EXPECT_THROW(AssignGroupFile(out, group, 2), KelException);  // no offset 3 in the table
    std::vector<uint8_t> backwards = bytes;
    // Byte 8 is the low byte of the second offset. With 12 there, file 0 would end before its
    // start at 13.
    backwards[8] = 12;
    ByteBuffer bad = ToBuffer(backwards);
    EXPECT_THROW(AssignGroupFile(out, bad, 0), KelException);
}

}  // namespace
}  // namespace kel
