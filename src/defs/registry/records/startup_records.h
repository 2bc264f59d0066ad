// The eight start-up records of the start-up archive: file 0 of groups 1, 3,
// 4, 6, 7, 9, 10 and 12, each an opcode stream that overwrites the record's
// defaults up to opcode 0. An opcode a record does not know has no operands.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/text/byte_buffer.h"
#include "defs/registry/records/startup_record3.h"
#include "defs/registry/records/startup_record7.h"
#include "defs/registry/records/startup_record9.h"

namespace kel {

inline constexpr int32_t kStartupArchive = 28;
inline constexpr std::array<int32_t, 8> kStartupRecordGroups{1, 3, 4, 6, 7, 9, 10, 12};

struct StartupRecord1 {
    int32_t value1 = -1;
    int32_t value10 = -1;
};

struct StartupRecord4 {
    int32_t value1 = -1;
};

struct StartupRecord6 {
    std::vector<int32_t> kinds;
    std::vector<int32_t> kindOffsets;
    int32_t kindZeroCount = 0;
    int32_t kindTwoCount = 0;
    int32_t value3 = -1;
    int32_t value4 = -1;
    std::vector<int32_t> list5;
    std::vector<int32_t> list6;
};

// The stream gives no defaults; fields no opcode sets read 0 here.
struct StartupRecord10 {
    int32_t value1 = 0;
    int32_t colour2 = 0;
    int32_t colour3 = 0;
    int32_t byte4 = 0;
    int32_t byte5 = 0;
    int32_t value6 = 0;
    int32_t colour7 = 0;
    int32_t table[3][5] = {};
};

struct StartupRecord12 {
    int32_t first = -1;
    int32_t second = -1;
};

// Each decoder reads up to opcode 0 onto the record it is given and throws
// KelException when the stream runs past the file's end.
void DecodeStartupRecord1(ByteBuffer& in, StartupRecord1& record);
void DecodeStartupRecord4(ByteBuffer& in, StartupRecord4& record);
void DecodeStartupRecord6(ByteBuffer& in, StartupRecord6& record);
void DecodeStartupRecord10(ByteBuffer& in, StartupRecord10& record);
void DecodeStartupRecord12(ByteBuffer& in, StartupRecord12& record);

// The eight records as the registry keeps them; null until stored.
struct StartupRecords {
    std::unique_ptr<StartupRecord1> record1;
    std::unique_ptr<StartupRecord3> record3;
    std::unique_ptr<StartupRecord4> record4;
    std::unique_ptr<StartupRecord6> record6;
    std::unique_ptr<StartupRecord7> record7;
    std::unique_ptr<StartupRecord9> record9;
    std::unique_ptr<StartupRecord10> record10;
    std::unique_ptr<StartupRecord12> record12;
};

// Decodes file 0 of start-up group `group` into a new record and stores it in
// its field of `records`, destroying the one there. Throws KelException
// naming the group and offset when the file is damaged (the field is then
// unchanged), and for a group that holds no record.
void DecodeStartupRecord(int32_t group, ByteBuffer& file, StartupRecords& records);

// As DecodeStartupRecord, but a damaged file is logged with its group and
// what was wrong and the record's defaults are stored, so the start-up goes
// on. False for a damaged file.
bool DecodeStartupRecordOrDefaults(int32_t group, ByteBuffer& file, StartupRecords& records);

}  // namespace kel
