// Water body files from outside: the reader over any bytes. A damaged file
// must throw and append nothing; records and ids always pair up.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/diag/kel_exception.h"
#include "core/text/byte_buffer.h"
#include "world/scene/water_body_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kel::ByteBuffer buffer(size);
    if (size > 0) buffer.WriteBytes(data, size);
    std::vector<kel::WaterBodyRecord> records;
    std::vector<uint16_t> ids;
    try {
        kel::DecodeWaterBodyFile(buffer, records, ids, 1);
    } catch (const kel::KelException&) {
        if (!records.empty()) __builtin_trap();
    }
    if (records.size() != ids.size()) __builtin_trap();
    return 0;
}
