// The database column index reader over hand-typed files, and the cache that
// keeps the indexes: sorting, repeated keys, every key type, cut and bad
// files, and the least recently used eviction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "core/diag/kel_exception.h"
#include "core/memory/shared_block.h"
#include "defs/types/db_index.h"
#include "defs/types/db_index_cache.h"
#include "record_test_support.h"

namespace kel {
namespace {

using record_test::Bytes;
using record_test::BufferOf;

// Runs the reader over a buffer that is gone when this returns, so the index must own its keys and
// rows. A bad file comes out as a KelException, which the failure tests below rely on.
SharedRef<DbIndex> Decode(const Bytes& bytes) {
    ByteBuffer in = BufferOf(bytes);
    return DecodeDbIndex(in);
}

// The three key makers differ in base type as well as in value: Int(9) and Long(9) hold the same
// number, yet a lookup by the second finds nothing in an index of int keys.
AnyValue Int(int32_t v) {
    AnyValue value;
    value.AssignInt(v);
    value.SetDescriptor(&ValueTypeDescriptor::Integer());
    return value;
}
AnyValue Long(int64_t v) {
    AnyValue value;
    value.Assign(v);
    value.SetDescriptor(&ValueTypeDescriptor::Long());
    return value;
}
// Takes the text as a begin and an end pointer, with no terminator, and the bytes are given as
// UTF-8. A key outside ASCII therefore has to be written here in its UTF-8 form even though the
// file holds it in Windows-1252.
AnyValue Text(const std::string& s) {
    AnyValue value;
    value.FromStringRange(s.data(), s.data() + s.size());
    value.SetDescriptor(&ValueTypeDescriptor::Text());
    return value;
}

using Rows = std::vector<uint32_t>;

TEST(DbIndexReader, IntKeysAreSortedAndARepeatedKeyReplacesTheRows) {
    // Three entries: 9 -> [1], -2 -> [300, 2], 9 again -> [4].
    const auto index = Decode({0x00, 0x03, 0x00, 0x00, 0x00, 0x09, 0x01, 0x01, 0xFF, 0xFF, 0xFF, 0xFE, 0x02, 0xAC,
                               0x02, 0x02, 0x00, 0x00, 0x00, 0x09, 0x01, 0x04});
    // Three entries in the file become two, since the second 9 adds no entry. The check is fatal
    // because the next lines index the vector.
    ASSERT_EQ(index->entries.size(), 2u);
    EXPECT_EQ(index->entries[0].key.AsInt(), -2);
    EXPECT_EQ(index->entries[1].key.AsInt(), 9);
    // The rows keep the order of the file and are not sorted. The first is a varint of two bytes:
    // 0xAC gives 44, 0x02 gives 2 * 128, together 300.
    EXPECT_EQ(index->FindRows(Int(-2)), (Rows{300, 2}));
    EXPECT_EQ(index->FindRows(Int(9)), (Rows{4}));
    EXPECT_TRUE(index->FindRows(Int(5)).empty());
    EXPECT_TRUE(index->FindRows(Long(9)).empty()) << "a key of another base type finds nothing";
}

TEST(DbIndexReader, LongTextAndVectorKeys) {
    const auto longs = Decode({0x01, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x07, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00});
    ASSERT_EQ(longs->entries.size(), 2u);
    // Long keys are compared as signed numbers, so -1, stored second as eight 0xFF bytes, comes
    // before 4294967296, which is 1 in the upper half of the key.
    EXPECT_EQ(longs->entries[0].key.AsLong(), -1);
    EXPECT_EQ(longs->FindRows(Long(4294967296LL)), (Rows{7}));
    EXPECT_TRUE(longs->FindRows(Long(-1)).empty()) << "held, with no rows";

    // "b" then "ab" then "a": byte order puts "a" < "ab" < "b".
    const auto texts = Decode({0x02, 0x03, 'b', 0x00, 0x01, 0x01, 'a', 'b', 0x00, 0x01, 0x02, 'a', 0x00, 0x01, 0x03});
    // The file ends each text with a 0 byte, followed by the row count and the rows. The row
    // numbers 1, 2 and 3 follow the file's order, so they show which entry each key came from
    // after the sort.
    ASSERT_EQ(texts->entries.size(), 3u);
    EXPECT_EQ(texts->FindRows(Text("a")), (Rows{3}));
    EXPECT_EQ(texts->FindRows(Text("ab")), (Rows{2}));
    EXPECT_EQ(texts->FindRows(Text("b")), (Rows{1}));
    EXPECT_EQ(std::string(texts->entries[0].key.AsString().Begin(), texts->entries[0].key.AsString().Length()), "a");
    // Windows-1252 0xE9 reads as UTF-8 e-acute.
    const auto accented = Decode({0x02, 0x01, 0xE9, 0x00, 0x01, 0x05});
    EXPECT_EQ(accented->FindRows(Text("\xC3\xA9")), (Rows{5}));

    // Vectors keep the file's order: tag 2 (5, 6, 7), then tag 1 (0, 0, 0).
    const auto vectors = Decode({0x03, 0x02, 0x02, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7, 0x01, 0x08,
                                 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00});
    ASSERT_EQ(vectors->entries.size(), 2u);
    EXPECT_EQ(vectors->entries[0].key.AsPosition().level, 2);
    EXPECT_EQ(vectors->entries[0].key.AsPosition().z, 7.0f);
    AnyValue key;
    // The coordinates are integers in the file and floats in the key, so a lookup has to be built
    // from floats too. The level stays an integer.
    key.AssignPosition(AnyValuePosition{2, 5, 6, 7});
    key.SetDescriptor(&ValueTypeDescriptor::Position());
    EXPECT_EQ(vectors->FindRows(key), (Rows{8}));
}

// The index as the format describes it, one entry at a time: each key put at
// its sorted place (vectors appended), a key equal to a held one replacing
// that entry's rows.
std::vector<DbIndexEntry> InsertedOneByOne(const std::vector<DbIndexEntry>& file, DbIndex::KeyType type) {
    std::vector<DbIndexEntry> out;
    for (const DbIndexEntry& e : file) {
        auto held = std::find_if(out.begin(), out.end(),
                                 [&](const DbIndexEntry& h) { return AnyValue::Equals(h.key, e.key); });
        // Only the rows are replaced. The key and its place stay those of the first entry, which
        // for vectors decides where the entry sits in the index.
        if (held != out.end()) {
            held->rows = e.rows;
            continue;
        }
        // Vectors take neither branch below and keep this default, which appends them. For ints
        // and texts the new entry goes before the first larger key, so `out` is sorted after every
        // insert.
        auto at = out.end();
        if (type == DbIndex::kInt)
            at = std::find_if(out.begin(), out.end(), [&](const auto& h) { return e.key.AsInt() < h.key.AsInt(); });
        else if (type == DbIndex::kString)
            at = std::find_if(out.begin(), out.end(), [&](const auto& h) {
                // std::string compares its characters as unsigned bytes, so a byte above 0x7F
                // sorts after the ASCII letters, whatever the sign of char.
                return std::string(e.key.AsString().Begin(), e.key.AsString().Length()) <
                       std::string(h.key.AsString().Begin(), h.key.AsString().Length());
            });
        out.insert(at, e);
    }
    return out;
}

// A file of `count` entries drawn from few keys, so that many repeat, each
// with rows that say which entry of the file it was.
Bytes RepeatingKeys(DbIndex::KeyType type, uint32_t count, uint32_t seed, std::vector<DbIndexEntry>& entries) {
    // The count is written as a varint of exactly two bytes, which works up to 16,383. For 3000
    // these are 0xB8 (56 with the high bit set) and 0x17 (23), since 23 * 128 + 56 is 3000.
    Bytes b = {static_cast<uint8_t>(type), static_cast<uint8_t>(count | 0x80), static_cast<uint8_t>(count >> 7)};
    // 16,777,216 and 16,777,217 make the same float.
    const int32_t coordinates[] = {0, -5, 16777216, 16777217};
    for (uint32_t i = 0; i < count; ++i) {
        // Unsigned arithmetic wraps, so the same seed gives the same file on every run and a
        // failure can be repeated. The low bits of such a generator repeat after short cycles, so
        // the next line drops eight of them.
        seed = seed * 1103515245u + 12345u;
        const uint32_t r = seed >> 8;
        DbIndexEntry e;
        if (type == DbIndex::kInt) {
            // Gives the 61 keys from -30 to 30, negative ones included, so the sort has to respect
            // the sign.
            const int32_t key = static_cast<int32_t>(r % 61) - 30;
            for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(key) >> s));
            e.key = Int(key);
        } else if (type == DbIndex::kString) {
            // One to three copies of one letter from a, b and c, which makes nine keys. With r = 4
            // the length is 2 and the letter is b, so the key is "bb". Some keys are prefixes of
            // others, which tests that the shorter one sorts first.
            const std::string key(1 + r % 3, static_cast<char>('a' + r / 3 % 3));
            b.insert(b.end(), key.begin(), key.end());
            b.push_back(0);
            e.key = Text(key);
        } else {
            const int32_t level = static_cast<int32_t>(r % 2);
            // Each coordinate is picked by its own two bits of r, and the level by the lowest bit,
            // so the four choices do not follow one another.
            const int32_t xyz[3] = {coordinates[r / 2 % 4], coordinates[r / 8 % 4], coordinates[r / 32 % 4]};
            b.push_back(static_cast<uint8_t>(level));
            for (int32_t v : xyz)
                for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> s));
            // The key is built from the same floats the reader must arrive at, while the file got
            // the integers. This is where 16,777,216 and 16,777,217 become one key.
            const AnyValuePosition p{level, static_cast<float>(xyz[0]), static_cast<float>(xyz[1]),
                                     static_cast<float>(xyz[2])};
            e.key.AssignPosition(p);
            e.key.SetDescriptor(&ValueTypeDescriptor::Position());
        }
        // Two rows spell out the entry's number: entry 300 has 44 and 2, since 2 * 128 + 44 is
        // 300. Each stays below 128, so each is one varint byte, and the rows show which of the
        // repeated entries won.
        b.insert(b.end(), {0x02, static_cast<uint8_t>(i & 0x7F), static_cast<uint8_t>(i >> 7)});
        e.rows = {i & 0x7F, i >> 7};
        entries.push_back(e);
    }
    return b;
}

TEST(DbIndexReader, EveryFileGivesTheEntriesOfOneByOneInsertion) {
    struct Case {
        const char* what;
        DbIndex::KeyType type;
        uint32_t count;
    } cases[] = {
        {"ints, 61 keys", DbIndex::kInt, 3000},
        {"texts, 9 keys", DbIndex::kString, 2000},
        {"vectors of four coordinates, two of one float, on two levels", DbIndex::kVector, 2000},
    };
    for (const Case& c : cases) {
        for (uint32_t seed : {1u, 77u, 4242u}) {
            std::vector<DbIndexEntry> file;
            // RepeatingKeys fills `file` while it builds the bytes, so this call has to come
            // before the expected index is made from it.
            const auto index = Decode(RepeatingKeys(c.type, c.count, seed, file));
            const std::vector<DbIndexEntry> expected = InsertedOneByOne(file, c.type);
            ASSERT_EQ(index->entries.size(), expected.size()) << c.what << ", seed " << seed;
            for (size_t i = 0; i < expected.size(); ++i) {
                const AnyValue& got = index->entries[i].key;
                const AnyValue& want = expected[i].key;
                // Bits: of two keys made the same float, the first is kept.
                if (c.type == DbIndex::kVector) {
                    const AnyValuePosition g = got.AsPosition(), w = want.AsPosition();
                    EXPECT_EQ(std::memcmp(&g, &w, sizeof g), 0) << c.what << ", seed " << seed << ", entry " << i;
                }
                else
                    EXPECT_TRUE(AnyValue::Equals(got, want)) << c.what << ", seed " << seed << ", entry " << i;
                EXPECT_EQ(index->entries[i].rows, expected[i].rows) << c.what << ", seed " << seed << ", entry " << i;
            }
        }
    }
}

// Hand-typed vectors: their integers are made floats before they are compared.
TEST(DbIndexReader, VectorKeysMeetWhenTheirFloatsAreEqual) {
    // One entry of a vector file: the level byte, three coordinates with the high byte first, a
    // row count of 1 and the row. Coordinates are passed as unsigned, so -1 is written 0xFFFFFFFF.
    auto vector = [](uint8_t level, uint32_t x, uint32_t y, uint32_t z, uint8_t row) {
        Bytes b = {level};
        for (uint32_t f : {x, y, z})
            for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(f >> s));
        b.insert(b.end(), {0x01, row});
        return b;
    };
    struct Case {
        const char* what;
        std::vector<Bytes> entries;
        Rows rowsOfEach;  // the first row of each entry held, in order
    } cases[] = {
        {"a repeated key gives its rows to the first",
         {vector(1, 5, 6, 7, 1), vector(1, 0, 0, 0, 2), vector(1, 5, 6, 7, 3)}, {3, 2}},
        {"16,777,217 is the float of 16,777,216", {vector(0, 0x01000000, 0, 0, 1), vector(0, 0x01000001, 0, 0, 2)},
         {2}},
        {"another level is another key", {vector(0, 1, 1, 1, 1), vector(1, 1, 1, 1, 2)}, {1, 2}},
        {"negative coordinates", {vector(2, 0xFFFFFFFF, 0, 0, 1), vector(2, 1, 0, 0, 2), vector(2, 0xFFFFFFFF, 0, 0, 3)},
         {3, 2}},
    };
    for (const Case& c : cases) {
        Bytes file = {0x03, static_cast<uint8_t>(c.entries.size())};
        for (const Bytes& e : c.entries) file.insert(file.end(), e.begin(), e.end());
        const auto index = Decode(file);
        Rows rows;
        // Reading the first row of each entry shows order and replacement at once. In the first
        // case the third entry repeats the first key, so its row 3 stands at the front and row 2
        // follows. at() throws if an entry has no rows.
        for (const DbIndexEntry& e : index->entries) rows.push_back(e.rows.at(0));
        EXPECT_EQ(rows, c.rowsOfEach) << c.what;
    }
}

TEST(DbIndexReader, VarintsKeepTheirLow32Bits) {
    // Row id 0x80 0x80 0x80 0x80 0x10: bit 32 is dropped, leaving 0.
    const auto index = Decode({0x00, 0x01, 0, 0, 0, 1, 0x02, 0x96, 0x01, 0x80, 0x80, 0x80, 0x80, 0x10});
    // The first row is 0x96 0x01: 22 plus 128, which is 150. The rows after an overlong varint
    // must still be counted correctly, so both are compared.
    EXPECT_EQ(index->FindRows(Int(1)), (Rows{150, 0}));
}

TEST(DbIndexReader, BadFilesFailWithTheirReason) {
    // The first file has a key type above the last one, 3. The second claims 127 entries with five
    // bytes left, and the third claims 127 rows with one byte left, so both counts must be checked
    // against the remaining size. The fourth has no byte to read at all.
    const std::vector<std::pair<Bytes, const char*>> cases = {
        {{0x04, 0x00}, "key type"},
        {{0x00, 0x7F, 0, 0, 0, 1, 0x00}, "cannot fit"},
        {{0x00, 0x01, 0, 0, 0, 1, 0x7F, 0x01}, "rows"},
        {{}, "ReadU8"},
    };
    for (const auto& [bytes, reason] : cases) {
        try {
            Decode(bytes);
            ADD_FAILURE() << "decoded: " << reason;
        } catch (const KelException& e) {
            // Looks for a part of the message, so its wording may change as long as the reason
            // stays in it.
            EXPECT_NE(std::string(e.Message()).find(reason), std::string::npos) << e.Message();
        }
    }
    // Every cut of a whole file fails.
    const Bytes whole = {0x02, 0x02, 'a', 0x00, 0x01, 0x03, 'b', 'c', 0x00, 0x02, 0x01, 0x02};
    for (size_t n = 0; n < whole.size(); ++n)
        EXPECT_THROW(Decode(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n))), KelException)
            << "cut to " << n;
    // Shows that the uncut file is good, so the failures above come from the missing bytes alone.
    EXPECT_NO_THROW(Decode(whole));
}

// Serves files from a map by group and file. A file that is not there is answered kNotYet, which
// the cache must treat as "ask again" and not as a failure. Each request gets a buffer of its own,
// so one reader's position cannot affect another's.
class TableFiles final : public DbIndexFiles {
public:
    LoadStatus RequestIndexFile(SharedRef<ByteBuffer>& out, uint32_t group, uint32_t file) override {
        auto it = files.find({group, file});
        if (it == files.end()) return LoadStatus::kNotYet;
        out = MakeShared<ByteBuffer>(it->second.size());
        if (!it->second.empty()) out->WriteBytes(it->second.data(), it->second.size());
        // The reader has to start at the first byte, not where the write ended.
        out->SetPosition(0);
        return LoadStatus::kReady;
    }
    std::map<std::pair<uint32_t, uint32_t>, Bytes> files;
};

TEST(DbIndexCacheTest, ColumnKeysNameGroupAndFileAndTheLeastRecentlyUsedGoesFirst) {
    TableFiles files;
    DbIndexCache cache(&files);
    const Bytes one = {0x00, 0x01, 0, 0, 0, 0, 0x01, 0x01};
    // Column n lives in file n + 1 of its table's group, because file 0 holds the table's own
    // rows. Columns 0 to 64 are files 1 to 65, one more than the cache keeps.
    for (uint32_t column = 0; column < 65; ++column) files.files[{3, column + 1}] = one;
    files.files[{3, 0}] = one;
    SharedRef<DbIndex> index;
    // The key is the table number shifted up by eight bits with the column in the low byte: column
    // 5 of table 3 is 773. These 64 loads fill the cache exactly.
    for (int32_t column = 0; column < 64; ++column)
        ASSERT_EQ(cache.GetColumnIndex(3 << 8 | column, index), LoadStatus::kReady) << column;
    EXPECT_EQ(cache.LoadCount(), 64u);
    // Column 0 used again, so column 1 is now the oldest.
    ASSERT_EQ(cache.GetColumnIndex(3 << 8 | 0, index), LoadStatus::kReady);
    SharedRef<DbIndex> held;
    ASSERT_EQ(cache.GetColumnIndex(3 << 8 | 1, held), LoadStatus::kReady);
    ASSERT_EQ(cache.GetColumnIndex(3 << 8 | 2, index), LoadStatus::kReady);
    EXPECT_EQ(cache.LoadCount(), 64u) << "hits load nothing";
    // Columns 0, 1 and 2 were used again after the fill, so 3 is the oldest. This load pushes it
    // out: the count stays at 64 and the loads rise to 65.
    ASSERT_EQ(cache.GetColumnIndex(3 << 8 | 64, index), LoadStatus::kReady);
    EXPECT_EQ(cache.ColumnCount(), 64u);
    EXPECT_EQ(cache.LoadCount(), 65u);
    // Column 3 was the least recently used and is loaded again.
    ASSERT_EQ(cache.GetColumnIndex(3 << 8 | 3, index), LoadStatus::kReady);
    EXPECT_EQ(cache.LoadCount(), 66u);
    // Loading column 3 again pushed out column 4, the next oldest. Column 0 is still held because
    // its later use moved it away from the old end, so this is a hit.
    ASSERT_EQ(cache.GetColumnIndex(3 << 8 | 0, index), LoadStatus::kReady);
    EXPECT_EQ(cache.LoadCount(), 66u);
    EXPECT_EQ(held->FindRows(index->entries[0].key), (Rows{1})) << "an evicted index stays alive while held";

    ASSERT_EQ(cache.GetTableRows(3, index), LoadStatus::kReady);
    EXPECT_EQ(cache.TableCount(), 1u);
    // Nothing is there for table 4 yet, and the status of the file source is passed on as it is.
    EXPECT_EQ(cache.GetTableRows(4, index), LoadStatus::kNotYet);
    files.files[{5, 0}] = {};
    // The same empty bytes that make Decode throw come out of the cache as a status, so its
    // callers need no catch for a bad file.
    EXPECT_EQ(cache.GetTableRows(5, index), LoadStatus::kFailed) << "an empty file";
    DbIndexCache unwired(nullptr);
    // With no file source there is nothing to wait for, so the answer is kFailed and not kNotYet.
    EXPECT_EQ(unwired.GetColumnIndex(1, index), LoadStatus::kFailed);
}

}  // namespace
}  // namespace kel
