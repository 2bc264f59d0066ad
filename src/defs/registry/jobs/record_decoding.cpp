// Until the record decoders are in: a font is stored empty and a start-up
// record as the opcodes it holds, read to the end marker.
#include "defs/registry/jobs/record_decoding.h"

#include "core/memory/shared_block.h"

namespace kel {

SharedRef<FontMetrics> DecodeFontMetricsFile(ByteBuffer& file, int32_t fontId) {
    (void)file;
    (void)fontId;
    return SharedRef<FontMetrics>();
}

SharedRef<void> DecodeStartupRecordFile(int32_t group, ByteBuffer& file) {
    (void)group;
    while (file.ReadU8() != 0) {
    }
    return MakeShared<int32_t>(group);
}

}  // namespace kel
