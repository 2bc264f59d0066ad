// Type 1 definition files with any bytes: whatever the opcodes say, the read
// stays inside the file, the legacy value stays 0, the id is -1 or a 16-bit
// value, the scale is a 16-bit value over 128 and the second flag is never
// cleared.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/text/byte_buffer.h"
#include "defs/types/type1_definition.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kel::ByteBuffer file(size);
    if (size > 0) std::memcpy(file.Data(), data, size);
    kel::Type1Definition record(nullptr, 1);
    const kel::LoadStatus status = record.Decode(file);
    if (file.Position() > file.Length()) __builtin_trap();
    if (status != kel::LoadStatus::kReady) return 0;
    record.FinishDecode();
    if (record.legacyValue != 0 || !record.secondaryFlag) __builtin_trap();
    if (record.refId < -1 || record.refId > 0xFFFE) __builtin_trap();
    if (!(record.scale >= 0.0f && record.scale <= 65535.0f / 128.0f)) __builtin_trap();
    // Exactly n/128 for some 16-bit n, or the default 1.
    const float steps = record.scale * 128.0f;
    if (steps != static_cast<float>(static_cast<int32_t>(steps))) __builtin_trap();
    return 0;
}
