// Flag-list condition records from outside bytes: a list decodes and writes
// back to the same bytes, or the read is refused with a KelException.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/diag/kel_exception.h"
#include "core/text/byte_buffer.h"
#include "model/small_shared_slots.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kel::ByteBuffer in(size);
    if (size != 0) in.WriteBytes(data, size);
    in.SetPosition(0);
    while (in.Remaining() != 0) {
        const uint64_t start = in.Position();
        try {
            kel::FlagListCondition record(in);
            kel::ByteBuffer out(record.ByteSize());
            record.Write(out);
            if (out.Position() != in.Position() - start ||
                std::memcmp(out.Data(), data + start, out.Position()) != 0)
                std::abort();
        } catch (const kel::KelException&) {
            break;
        }
    }
    return 0;
}
