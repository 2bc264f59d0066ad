// Square environment files from outside: the reader over any bytes. A
// stream shorter than the layout must throw, never read past its end.
#include <cstddef>
#include <cstdint>

#include "core/diag/kel_exception.h"
#include "core/text/byte_buffer.h"
#include "world/scene/square_environment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kel::ByteBuffer buffer(size);
    if (size > 0) buffer.WriteBytes(data, size);
    kel::SquareEnvironment record;
    try {
        kel::SquareEnvironment::Decode(record, buffer);
    } catch (const kel::KelException&) {
    }
    if (buffer.Position() > buffer.Length()) __builtin_trap();
    return 0;
}
