// Start-up record 9 (group 9 of the start-up archive): level curves, each a
// level limit tied to a table of experience thresholds (one of the record's
// own tables or the process-wide default).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/containers/level_table.h"
#include "core/text/byte_buffer.h"

namespace kel {

struct LevelCurve {
    int32_t id = -1;  // slot number; -1 for a slot no entry filled
    uint32_t levelLimit = 0;
    bool capped = false;
    bool lastFlag = false;
    // Ten times the threshold of level min(levelLimit, capLevel); -1 when not capped.
    int32_t cappedThreshold = -1;
    int32_t capLevel = -1;  // -1 when not capped
    const LevelTable* table = nullptr;  // not owned: one of the record's tables or the default
    int32_t levelBase = 1;
};

struct StartupRecord9 {
    std::vector<LevelCurve> curves;
    // Held by pointer so that the curves' table pointers stay put.
    std::vector<std::unique_ptr<LevelTable>> tables;
};

// Reads the opcode stream up to opcode 0 onto the defaults. Throws
// KelException when it runs past the file's end, or a slot or table number is
// not below the count of its array.
void DecodeStartupRecord9(ByteBuffer& in, StartupRecord9& record);

}  // namespace kel
