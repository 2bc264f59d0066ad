// The message buffers between the main thread and the update worker: shared
// byte buffers whose records come from one process-wide pool of 16,192 and,
// when all are in use, from the heap. A message is read from position 0 and
// its length is its buffer size.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/memory/shared_block.h"
#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"

namespace kel {

using MessagePool = SharedObjectPool<ByteBuffer, 16192, struct MessagePoolTag>;

// A message of n zero-filled bytes; never fails for want of a pooled record.
// Zero matters: unwritten tails (a response's trailer, an empty reply's
// length) are read as zeros by the other side.
inline SharedRef<ByteBuffer> MakeMessageBuffer(uint64_t n) {
    SharedRef<ByteBuffer> message = MakePooledShared<MessagePool>(n);
    if (n != 0) std::memset(message->Data(), 0, n);
    return message;
}

}  // namespace kel
