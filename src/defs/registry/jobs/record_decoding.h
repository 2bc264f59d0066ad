// The decoders the loading jobs hand their files to: one font's metrics and
// one start-up record of archive 28. Both read through the bounds-checked
// buffer and throw kel::KelException on a short or damaged file.
#pragma once

#include <cstdint>

#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"

namespace kel {

class FontMetrics;

SharedRef<FontMetrics> DecodeFontMetricsFile(ByteBuffer& file, int32_t fontId);
// The record of archive 28 group `group`, held type-erased by the registry.
SharedRef<void> DecodeStartupRecordFile(int32_t group, ByteBuffer& file);

}  // namespace kel
