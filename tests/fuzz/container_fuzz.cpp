// Containers and "ZLB" blobs from outside: any bytes must unpack or fail
// cleanly, never read or write out of bounds.
#include <cstddef>
#include <cstdint>

#include "cache/worker/container.h"
#include "core/diag/kel_exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kel::ByteBuffer container(size);
    if (size) __builtin_memcpy(container.Data(), data, size);
    kel::ByteBuffer out;
    int32_t failed = 0;
    kel::DecodeContainer(out, container, failed);
    if (!failed && out.Length() > kel::kMaxUnpackedLength) __builtin_trap();
    try {
        kel::ByteBuffer blob;
        kel::DecodeZlbBlob(blob, data, size);
    } catch (const kel::KelException&) {
    }
    return 0;
}
