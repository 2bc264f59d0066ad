// Enumerations and database tables and rows from hand-typed bytes: defaults,
// every opcode, lookups both forms, rejected dense indexes and columns, cuts.
#include <gtest/gtest.h>

#include "defs/types/records/db_definitions.h"
#include "defs/types/records/enum_definition.h"
#include "record_test_support.h"

namespace kel {
namespace {

using record_test::Bytes;
using record_test::CatalogueTest;
using record_test::Decoded;
using record_test::ExpectEveryCutFails;

using EnumDefinitionTest = CatalogueTest;
using DbDefinitionTest = CatalogueTest;

// A null value prints as a marker, so a lookup that found nothing cannot compare equal to an entry
// that holds an empty text.
std::string TextOf(const AnyValue* v) {
    return v ? std::string(v->AsString().CStr()) : "<absent>";
}

TEST_F(EnumDefinitionTest, Defaults) {
    // The lone zero byte ends the record before any opcode, so what is read here is what the
    // constructor and the end of decoding leave.
    auto e = Decoded<EnumDefinition>({0x00});
    EXPECT_EQ(e->keyType, nullptr);
    EXPECT_EQ(e->valueType, nullptr);
    EXPECT_EQ(e->defaultInt.AsInt(), 0);
    EXPECT_EQ(TextOf(&e->defaultString), "");
    EXPECT_EQ(e->entryCount, 0);
    EXPECT_EQ(e->Find(0), nullptr);
}

TEST_F(EnumDefinitionTest, EveryOpcode) {
    // Opcodes 1 and 2 name the types by character, and 101 and 102 (0x65, 0x66) then name them
    // again by number, so the later pair wins. Opcode 5 adds the text entry 3 = "c"; opcode 6 adds
    // 5 = 10 and then 5 = 20. Both fill the same map, which is why key 3 is still found after
    // opcode 6.
    const Bytes whole = {0x01, 'i', 0x02, 's', 0x03, 'n', 'o', 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0xFF,
                         0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 'c', 0x00,
                         0x06, 0x00, 0x02, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x05,
                         0x00, 0x00, 0x00, 0x14,
                         0x65, 0x24, 0x66, 0x00, 0x00};
    auto e = Decoded<EnumDefinition>(whole);
    EXPECT_EQ(e->keyType, ScriptVarType::FindById(36));  // 101 after 1
    EXPECT_EQ(e->valueType, ScriptVarType::FindById(0));
    EXPECT_EQ(TextOf(&e->defaultString), "no");
    EXPECT_EQ(e->defaultInt.AsInt(), -1);
    EXPECT_EQ(TextOf(e->Find(3)), "c");
    EXPECT_EQ(e->Find(5)->AsInt(), 20);  // a repeated key keeps its last value
    EXPECT_EQ(e->entryCount, 2);
    EXPECT_EQ(e->Find(4), nullptr);
    // Comparing addresses tells which default is handed out: the value type went from 's' to type
    // 0, so the int one is expected although the record sets a text default too.
    EXPECT_EQ(&e->Default(), &e->defaultInt);
    ExpectEveryCutFails<EnumDefinition>(whole);
}

TEST_F(EnumDefinitionTest, DenseArraysTakeOverLookups) {
    // Opcode 6 first maps key 1 to 7. Opcode 8 then makes an array of 10 with 0 = 1 and 9 = 9. Key
    // 1 is looked up in the array alone from then on, so it is absent although the map had a value
    // for it.
    const Bytes ints = {0x06, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x07,
                        0x08, 0x00, 0x0A, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
                        0x00, 0x09, 0x00, 0x00, 0x00, 0x09, 0x00};
    auto e = Decoded<EnumDefinition>(ints);
    EXPECT_TRUE(e->UsesDenseArray());
    EXPECT_EQ(e->Find(0)->AsInt(), 1);
    EXPECT_EQ(e->Find(9)->AsInt(), 9);
    EXPECT_EQ(e->Find(1), nullptr);  // 1 to 8 were never set
    EXPECT_EQ(e->Find(10), nullptr);
    EXPECT_EQ(e->Find(-1), nullptr);
    const Bytes texts = {0x02, 's', 0x07, 0x00, 0x02, 0x00, 0x01, 0x00, 0x01, 'b', 0x00, 0x00};
    auto t = Decoded<EnumDefinition>(texts);
    EXPECT_EQ(TextOf(t->Find(1)), "b");
    // The value type 's' selects the text default here, the counterpart of the int case in the
    // test of every opcode.
    EXPECT_EQ(&t->Default(), &t->defaultString);
    ExpectEveryCutFails<EnumDefinition>(ints);
    ExpectEveryCutFails<EnumDefinition>(texts);
}

// Opcode 8 of an array size and int entries {index, value}.
Bytes IntArray(uint16_t size, std::vector<std::pair<uint16_t, int32_t>> set) {
    // Size and count are two bytes each, high byte first. The count's high byte is fixed at 0, so
    // a set may hold at most 255 entries. IntArray(5, {{2, 3}}) gives 08 00 05 00 01 00 02 00 00
    // 00 03.
    Bytes b = {0x08, static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size), 0x00,
               static_cast<uint8_t>(set.size())};
    for (const auto& [index, value] : set) {
        b.insert(b.end(), {static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index)});
        // The value goes through uint32_t so that shifting a negative one does not drag the sign
        // along; the bytes come out highest first.
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> s));
    }
    return b;
}

// Each array opcode resizes the array to empty entries: nothing of an
// earlier array is left, whatever sizes came before.
TEST_F(EnumDefinitionTest, EachArrayOpcodeStartsFromEmptyEntries) {
    // The opcodes of a case run in order within one record. The lists then say what must be found
    // by key, which keys must give null, and which values the backward search must no longer know.
    struct Case {
        const char* what;
        std::vector<Bytes> opcodes;
        bool dense;
        std::vector<std::pair<int32_t, int32_t>> present;  // key, int value
        std::vector<int32_t> absent;
        std::vector<int32_t> goneValues;  // values of earlier arrays
    } cases[] = {
        {"a smaller array after a larger one",
         {IntArray(10, {{0, 1}, {9, 9}}), IntArray(5, {{2, 3}})}, true, {{2, 3}}, {0, 4, 5, 9}, {1, 9}},
        {"the larger size again after it",
         {IntArray(10, {{0, 1}, {9, 9}}), IntArray(5, {{2, 3}}), IntArray(10, {})}, true, {}, {0, 2, 9}, {1, 3, 9}},
        {"the same index set twice in one array", {IntArray(4, {{1, 5}, {1, 6}})}, true, {{1, 6}}, {0}, {5}},
        {"a text array then an int one",
         {{0x07, 0x00, 0x03, 0x00, 0x01, 0x00, 0x01, 'b', 0x00}, IntArray(3, {{0, 5}})}, true, {{0, 5}}, {1}, {}},
        {"an array of size 0 leaves lookups to the map",
         {{0x06, 0x00, 0x01, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x07}, IntArray(10, {{9, 1}}),
          IntArray(0, {})},
         false, {{9, 7}}, {0}, {}},
        {"the largest array an opcode can name", {IntArray(65535, {{65534, 2}}), IntArray(65535, {{0, 4}})},
         true, {{0, 4}}, {65534}, {2}},
    };
    for (const Case& c : cases) {
        Bytes record;
        // Joining the opcodes into a single record, with one closing zero, makes every later array
        // meet the state its predecessor left; separate records would test nothing of that.
        for (const Bytes& b : c.opcodes) record.insert(record.end(), b.begin(), b.end());
        record.push_back(0x00);
        auto e = Decoded<EnumDefinition>(record);
        // An array of size 0 turns the dense form off again, so in that case key 9 gives the map's
        // 7 and not the 1 of the earlier array.
        EXPECT_EQ(e->UsesDenseArray(), c.dense) << c.what;
        for (const auto& [key, value] : c.present) {
            const AnyValue* found = e->Find(key);
            ASSERT_NE(found, nullptr) << c.what << ": key " << key;
            EXPECT_EQ(found->AsInt(), value) << c.what << ": key " << key;
        }
        for (int32_t key : c.absent) EXPECT_EQ(e->Find(key), nullptr) << c.what << ": key " << key;
        // The backward search sees the last array alone.
        for (const auto& [key, value] : c.present) {
            // The index goes from a value to the list of keys holding it. Comparing the whole list
            // also catches a stale second key: after the smaller array, value 3 must lead to key 2
            // and nothing else.
            const std::vector<int32_t>* held = e->ReverseIndex().Find(IntValue(value));
            ASSERT_NE(held, nullptr) << c.what;
            EXPECT_EQ(*held, std::vector<int32_t>{key}) << c.what;
        }
        for (int32_t value : c.goneValues)
            EXPECT_EQ(e->ReverseIndex().Find(IntValue(value)), nullptr) << c.what << ": value " << value;
    }
}

TEST_F(EnumDefinitionTest, DenseIndexAtItsSizeFailsTheRecord) {
    auto e = std::make_unique<EnumDefinition>(nullptr, 1);
    // The array has size 2, so indexes 0 and 1 are allowed; the single entry names index 2, the
    // first one past the end.
    ByteBuffer in = record_test::BufferOf({0x08, 0x00, 0x02, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00});
    EXPECT_EQ(e->Decode(in), LoadStatus::kFailed);
    EXPECT_NE(std::string(Definition::DecodeError()).find("outside its array"), std::string::npos);
}

TEST_F(EnumDefinitionTest, UnknownTypeLeavesNull) {
    // The 0x02 is the operand of opcode 1, not an opcode of its own, and 0x7F is the operand of
    // 0x66. An unknown type is tolerated in an enumeration, whereas in a database record it fails
    // the decode.
    auto e = Decoded<EnumDefinition>({0x01, 0x02, 0x66, 0x7F, 0x00});
    EXPECT_EQ(e->keyType, nullptr);
    EXPECT_EQ(e->valueType, nullptr);
}

// Table: 2 columns; column 1 has one int field and defaults 7, 9; column 0 one
// text field without defaults.
const Bytes kTable = {0x01, 0x02, 0x81, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x09,
                      0x00, 0x01, 0x24, 0xFF, 0x00};

// In kTable the column byte 0x81 is column 1 with its high bit set, which announces defaults: one
// field of type 0, then two tuples, 7 and 9. Column 0 follows without that bit, with one field of
// type 0x24 = 36. 0xFF closes the column list and 0 the record.
TEST_F(DbDefinitionTest, TableColumnsAndDefaults) {
    auto d = Decoded<DbTableDefinition>({0x00});
    EXPECT_TRUE(d->columns.Empty());
    EXPECT_TRUE(d->defaults.Empty());
    auto t = Decoded<DbTableDefinition>(kTable);
    ASSERT_EQ(t->columns.Size(), 2u);
    ASSERT_EQ(t->columns[1].size(), 1u);
    EXPECT_EQ(t->columns[1][0], ScriptVarType::FindById(0));
    EXPECT_EQ(t->columns[0][0], ScriptVarType::FindById(36));
    ASSERT_EQ(t->defaults.Size(), 2u);
    ASSERT_EQ(t->defaults[1].size(), 2u);
    EXPECT_EQ(t->defaults[1][0].AsInt(), 7);
    EXPECT_EQ(t->defaults[1][1].AsInt(), 9);
    // The defaults are sized by the column count, so a column that has none keeps an empty list at
    // its own index rather than shifting the others.
    EXPECT_TRUE(t->defaults[0].empty());
    ExpectEveryCutFails<DbTableDefinition>(kTable);
}

// Row of table 150: 1 column; column 0 has (int, text) tuples (3, "x"), (4, "").
const Bytes kRow = {0x03, 0x01, 0x00, 0x02, 0x00, 0x24, 0x02, 0x00, 0x00, 0x00, 0x03, 'x', 0x00,
                    0x00, 0x00, 0x00, 0x04, 0x00, 0xFF, 0x04, 0x96, 0x01, 0x00};

// The table id in kRow is stored seven bits at a time, lowest first, with the high bit meaning
// that more follows: 0x96 0x01 is 22 + 1 * 128 = 150. A row without opcode 4 keeps -1.
TEST_F(DbDefinitionTest, RowTuplesAndTable) {
    EXPECT_EQ(Decoded<DbRowDefinition>({0x00})->tableId, -1);
    auto r = Decoded<DbRowDefinition>(kRow);
    EXPECT_EQ(r->tableId, 150);
    // The arguments are column, tuple and field. Any of them past its end gives null, as the three
    // checks with tuple 2, field 2 and column 1 show.
    EXPECT_EQ(r->Field(0, 0, 0)->AsInt(), 3);
    EXPECT_EQ(TextOf(r->Field(0, 0, 1)), "x");
    EXPECT_EQ(r->Field(0, 1, 0)->AsInt(), 4);
    EXPECT_EQ(TextOf(r->Field(0, 1, 1)), "");
    EXPECT_EQ(r->Field(0, 2, 0), nullptr);
    EXPECT_EQ(r->Field(0, 0, 2), nullptr);
    EXPECT_EQ(r->Field(1, 0, 0), nullptr);
    ExpectEveryCutFails<DbRowDefinition>(kRow);
    // No tuples: the types stay.
    auto empty = Decoded<DbRowDefinition>({0x03, 0x01, 0x00, 0x01, 0x00, 0x00, 0xFF, 0x00});
    EXPECT_EQ(empty->columnTypes[0].size(), 1u);
    EXPECT_TRUE(empty->values[0].empty());
}

TEST_F(DbDefinitionTest, ColumnPastTheCountOrUnknownTypeFailsTheRecord) {
    // The first record is a table of one column that names column 127, the second a row of one
    // column that names column 1, and the third a row whose column 0 has a field of the unknown
    // type 2.
    for (const Bytes& bytes : {Bytes{0x01, 0x01, 0x7F, 0x00, 0xFF, 0x00}, Bytes{0x03, 0x01, 0x01, 0x00, 0x00, 0xFF, 0x00},
                               Bytes{0x03, 0x01, 0x00, 0x01, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00}}) {
        DbRowDefinition row(nullptr, 1);
        DbTableDefinition table(nullptr, 1);
        ByteBuffer in = record_test::BufferOf(bytes);
        // The leading opcode tells the kinds apart: 1 opens the table record and 3 the two rows.
        // Both objects are new in every pass, so no failed decode leaks into the next.
        const LoadStatus status = bytes[0] == 0x01 ? table.Decode(in) : row.Decode(in);
        EXPECT_EQ(status, LoadStatus::kFailed);
    }
}

}  // namespace
}  // namespace kel
