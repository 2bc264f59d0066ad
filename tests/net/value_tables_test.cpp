// The value tables with bytes typed from their layouts: limits on tables,
// columns and rows, the pinned rows' places through inserts, removals and
// moves, the whole-set replacement, and the cell packets.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "net/value_tables.h"

namespace kel {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr int32_t kEmpty = INT32_MIN;

std::vector<uint32_t> Ids(const Vector<uint32_t>& v) {
    return {v.begin(), v.end()};
}
// Pins and cells as the int values they stand for.
std::vector<int32_t> Ints(const Vector<uint32_t>& v) {
    std::vector<int32_t> out;
    for (uint32_t x : v) out.push_back(static_cast<int32_t>(x));
    return out;
}

class ValueTables : public ::testing::Test {
protected:
    void SetUp() override { InstallValueTablePackets(handlers_, &set_); }
    void Send(int32_t opcode, const Bytes& payload) {
        ByteBuffer b(payload.size());
        if (!payload.empty()) std::memcpy(b.Data(), payload.data(), payload.size());
        ASSERT_EQ((*handlers_.Handler(opcode))(b, static_cast<int32_t>(payload.size()), nullptr),
                  PacketResult::Done);
        EXPECT_EQ(b.Position(), payload.size()) << "opcode " << opcode;
    }
    // Opcode 0: key (bytes b2 b3 b0 b1), position 128-.
    void Add(uint32_t key, int8_t position = -1) {
        Send(0, {static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 24), static_cast<uint8_t>(key),
                 static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(128 - position)});
    }
    // Opcode 185: row id (b2 b3 b0 b1), table, position 128-.
    void InsertRow(uint8_t table, uint32_t id, int8_t position = -1) {
        Send(185, {static_cast<uint8_t>(id >> 16), static_cast<uint8_t>(id >> 24), static_cast<uint8_t>(id),
                   static_cast<uint8_t>(id >> 8), table, static_cast<uint8_t>(128 - position)});
    }
    // Opcode 20: position neg, table 128-, column id (b1 b0 b3 b2).
    void InsertColumn(uint8_t table, uint32_t id, int8_t position = -1) {
        Send(20, {static_cast<uint8_t>(-position), static_cast<uint8_t>(128 - table),
                  static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 24),
                  static_cast<uint8_t>(id >> 16)});
    }
    void Pin(uint8_t table, uint8_t row, bool pinned) {
        Send(173, {table, static_cast<uint8_t>(128 - row), static_cast<uint8_t>(pinned ? 1 : 0)});
    }
    std::vector<uint32_t> Rows(int32_t table = 0) { return Ids(set_.At(table)->entryIds); }
    std::vector<int32_t> Cells(size_t row, int32_t table = 0) { return Ints(set_.At(table)->entryCells[row]); }
    int32_t Pin(size_t row) { return static_cast<int32_t>(set_.At(0)->entryPins[row]); }

    ValueTableSet set_;
    ServerPacketTable handlers_;
};

TEST_F(ValueTables, TablesColumnsAndRowsStopAtTheirLimits) {
    for (uint32_t key : {0x01020304u, 2u, 3u, 4u, 5u}) Add(key);
    ASSERT_EQ(set_.Size(), 5u);
    EXPECT_EQ(ValueTableKey(*set_.At(0)), 0x01020304u);
    Add(6);
    Add(2, 0);
    EXPECT_EQ(set_.Size(), 5u) << "a sixth table and a taken key change nothing";
    Add(9, 0);
    EXPECT_EQ(ValueTableKey(*set_.At(0)), 0x01020304u);

    for (uint32_t id = 1; id <= 9; ++id) InsertColumn(0, id * 0x01010101u);
    EXPECT_EQ(set_.At(0)->columnIds.Size(), 8u) << "a ninth column does nothing";
    EXPECT_EQ(set_.At(0)->columnIds[0], 0x01010101u);
    InsertColumn(0, 0x02020202u, 0);
    EXPECT_EQ(set_.At(0)->columnIds.Size(), 8u);
    for (uint32_t id = 1; id <= 41; ++id) InsertRow(0, id);
    EXPECT_EQ(Rows().size(), 40u) << "a 41st row does nothing";
    InsertRow(0, 5, 0);
    EXPECT_EQ(Rows()[0], 1u) << "an existing id does nothing";
}

TEST_F(ValueTables, PinnedRowsKeepTheirPlaces) {
    Add(1);
    InsertColumn(0, 10);
    for (uint32_t id : {'A', 'B', 'C'}) InsertRow(0, id);
    Pin(0, 0, true);
    InsertRow(0, 'X', 0);
    EXPECT_EQ(Rows(), (std::vector<uint32_t>{'A', 'X', 'B', 'C'}));
    EXPECT_EQ(Cells(1), std::vector<int32_t>{kEmpty});

    // A, B (pinned at 1), C: removing A gives C, B.
    Send(75, {0});
    Add(1);
    for (uint32_t id : {'A', 'B', 'C'}) InsertRow(0, id);
    Pin(0, 1, true);
    EXPECT_EQ(Pin(1), 1);
    Send(160, {0, 0});
    EXPECT_EQ(Rows(), (std::vector<uint32_t>{'C', 'B'}));

    // Moving a pinned row pins it where it lands.
    Send(96, {0, 128 + 0, 128 + 1});
    EXPECT_EQ(Rows(), (std::vector<uint32_t>{'B', 'C'}));
    EXPECT_EQ(Pin(0), 0);
    Pin(0, 0, false);
    EXPECT_EQ(Pin(0), -1);
}

TEST_F(ValueTables, ColumnsMoveAndGoWithTheirCells) {
    Add(1);
    InsertRow(0, 7);
    for (uint32_t id : {10u, 20u, 30u}) InsertColumn(0, id);
    // Opcode 15: table 0, row 0, columns 0 1 2 set, then the closers.
    Send(15, {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 2, 2, 0, 0, 0, 3, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(Cells(0), (std::vector<int32_t>{1, 2, 3}));
    // 39: to 0, from 2 (128-), table 0 (128-).
    Send(39, {0, 128 - 2, 128});
    EXPECT_EQ(Ids(set_.At(0)->columnIds), (std::vector<uint32_t>{30, 10, 20}));
    EXPECT_EQ(Cells(0), (std::vector<int32_t>{3, 1, 2}));
    // 32: position 1 (+128), table 0 (neg).
    Send(32, {128 + 1, 0});
    EXPECT_EQ(Ids(set_.At(0)->columnIds), (std::vector<uint32_t>{30, 20}));
    EXPECT_EQ(Cells(0), (std::vector<int32_t>{3, 2}));
    // 192: column 1 (128-), row 0, table 0 (128-).
    Send(192, {128 - 1, 0, 128});
    EXPECT_EQ(Cells(0)[1], kEmpty);
    // Positions past the lists change nothing, and 0xFF alone sets nothing.
    Send(15, {0, 9, 0, 0, 0, 0, 5, 0xFF, 0xFF, 4, 0xFF, 0xFF});
    Send(15, {0xFF});
    Send(192, {128 - 5, 0, 128});
    Send(39, {6, 128, 128});
    EXPECT_EQ(Cells(0), (std::vector<int32_t>{3, kEmpty}));
}

TEST_F(ValueTables, ReplaceAllBuildsEveryTableFromThePacket) {
    Add(77);
    // Two tables; the second repeats the first's key and is dropped. Table
    // 5: rows 1 and 2, columns 9 and a repeated 9 (skipped); row 1 pinned
    // at 0 with cells 100 and (for the skipped column) 200, row 2 free and empty.
    const Bytes p = {2, 0, 0, 0, 5, 2, 0,   0, 0, 1, 0, 0,   0,    2, 2, 0, 0, 0, 9, 0, 0, 0,
                     9, 0, 1, 0, 0, 0, 100, 1, 0, 0, 0, 200, 0xFF, 0, 0, 0, 0, 0, 5, 0, 0};
    Send(75, p);
    ASSERT_EQ(set_.Size(), 1u);
    const ValueTable& t = *set_.At(0);
    EXPECT_EQ(ValueTableKey(t), 5u);
    EXPECT_EQ(Ids(t.entryIds), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(Ids(t.columnIds), std::vector<uint32_t>{9});
    EXPECT_EQ(Ints(t.entryPins), (std::vector<int32_t>{0, -1}));
    EXPECT_EQ(Cells(0), std::vector<int32_t>{100});
    EXPECT_EQ(Cells(1), std::vector<int32_t>{kEmpty});
    Send(75, {0});
    EXPECT_EQ(set_.Size(), 0u) << "a count of 0 removes every table";
}

}  // namespace
}  // namespace kel
