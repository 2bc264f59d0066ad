// Variable entries as the server sends them: every form is read within the
// buffer or throws; an unknown id is malformed.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "net/protocol/server_packet_table.h"
#include "net/protocol/var_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kel::ByteBuffer buffer(size);
    if (size) std::memcpy(buffer.Data(), data, size);
    buffer.SetPosition(0);
    auto kinds = [](int32_t id) -> std::optional<kel::VarValueKind> {
        if (id % 5 == 0) return std::nullopt;
        return static_cast<kel::VarValueKind>(id % 5);
    };
    kel::VarEntry entry;
    try {
        while (buffer.Remaining() > 0) kel::ReadVarEntry(kinds, entry, buffer);
    } catch (const kel::KelException&) {
    }
    return 0;
}
