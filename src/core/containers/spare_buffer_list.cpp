// The spare-buffer list of outgoing packets: an inline vector with room for 50
// buffers, made on a thread's first use and freed with its buffers when the
// thread ends.
#include "core/containers/spare_buffer_list.h"

#include "core/containers/vector.h"

namespace kel {
namespace {

InlineVector<ByteBuffer, kSparePacketBufferRoom>& SpareBuffers() {
    thread_local InlineVector<ByteBuffer, kSparePacketBufferRoom> list;
    return list;
}

}  // namespace

void ReleasePacketBuffer(ByteBuffer& buffer) {
    auto& list = SpareBuffers();
    // A buffer without storage matches no capacity class and would only take a
    // place in the list for good.
    if (buffer.Length() != 0 && buffer.Data() != nullptr && list.Size() < list.Capacity()) {
        list.PushBack(std::move(buffer));
        return;
    }
    buffer = ByteBuffer();
}

bool TakeSparePacketBuffer(uint64_t capacity, ByteBuffer& out) {
    auto& list = SpareBuffers();
    for (ByteBuffer& spare : list) {
        if (spare.Length() != capacity) continue;
        out = std::move(spare);
        out.SetPosition(0);
        list.Erase(&spare);
        return true;
    }
    return false;
}

size_t SparePacketBufferCount() {
    return SpareBuffers().Size();
}

}  // namespace kel
