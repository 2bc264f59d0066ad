// Start-up record 3 (group 3 of the start-up archive): values read by the
// item model builder, the minimap, the interface input and the menus.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/text/byte_buffer.h"

namespace kel {

struct StartupRecord3 {
    // One entry of opcodes 7 and 23: four values, each with a list.
    struct TableEntry {
        std::array<uint16_t, 4> values{};
        std::array<std::vector<uint16_t>, 4> lists;
    };

    int32_t pairCount = 4;
    std::vector<int32_t> pairFirst;
    std::vector<int32_t> pairSecond;
    int32_t value14 = 4;
    int32_t value13 = 4;
    int32_t value15 = 7;
    int32_t value2 = -1;
    int32_t value5 = -1;
    int32_t value6 = -1;
    bool flag4 = true;
    int32_t value20a = -1;
    int32_t value20b = 0;
    std::vector<TableEntry> table7;   // 10 entries once opcode 7 is read
    std::vector<TableEntry> table23;  // 10 entries once opcode 23 is read
    bool flag8 = true;
    int32_t value9 = 2;
    bool flag10 = true;
    int32_t value11 = 3;
    bool flag16 = false;
    uint32_t value17 = 0xFFFF00;
    uint32_t value18 = 0xFFFFFF;
    uint32_t value19 = 0x00FF80;
    int32_t value12a = -1;
    int32_t value12b = -1;
    int32_t value21 = 100;
    std::array<int32_t, 6> ids22a{-1, -1, -1, -1, -1, -1};
    int32_t signed22a = 0;
    int32_t signed22b = 0;
    std::array<int32_t, 7> ids22b{-1, -1, -1, -1, -1, -1, -1};
};

// Reads the opcode stream up to opcode 0 onto the defaults. Throws
// KelException when the stream runs past the file's end.
void DecodeStartupRecord3(ByteBuffer& in, StartupRecord3& record);

}  // namespace kel
