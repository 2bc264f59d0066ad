// Input bindings from outside bytes: a tagged binding decodes and writes back
// to the bytes after its kind byte, a kind above 2 ends the read, or the read
// is refused with a KelException.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/diag/kel_exception.h"
#include "core/text/byte_buffer.h"
#include "defs/registry/records/input_binding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kel::ByteBuffer in(size);
    if (size != 0) in.WriteBytes(data, size);
    in.SetPosition(0);
    while (in.Remaining() != 0) {
        const uint64_t start = in.Position() + 1;
        try {
            std::unique_ptr<kel::InputBinding> binding = kel::ReadInputBinding(in);
            if (!binding) {
                if (in.Position() != start || data[start - 1] <= 2) std::abort();
                continue;
            }
            kel::ByteBuffer out(static_cast<uint64_t>(binding->WrittenSize()));
            binding->Write(out);
            if (out.Position() != in.Position() - start ||
                std::memcmp(out.Data(), data + start, out.Position()) != 0)
                std::abort();
            kel::BindingInput input;
            input.keysHeld = std::span<const uint8_t>(data, size);
            (void)binding->Matches(input);
        } catch (const kel::KelException&) {
            break;
        }
    }
    return 0;
}
