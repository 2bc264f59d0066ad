// Definition files from outside: the opcode loop with fixed-size operands and
// parameter lists, over a whole file or over each file cut out of a group.
// A damaged file must fail its definition, never read past its end.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cache/client/archive_index.h"
#include "core/diag/kel_exception.h"
#include "defs/registry/object/definition.h"
#include "defs/registry/object/param_map.h"

namespace {

// Operand layouts the record decoders use: a byte, u16, u32, a string, a
// byte count of u16s, and the parameter list.
struct FuzzDefinition final : kel::Definition {
    using Definition::Definition;
    kel::LoadStatus DecodeOpcode(kel::ByteBuffer& b, uint8_t opcode) override {
        if (opcode == 249) {
            kel::ParamMap::ReadList(*this, b);
            return kel::LoadStatus::kReady;
        }
        switch (opcode % 8) {
            case 1:
                b.ReadU8();
                break;
            case 2:
                b.ReadU16();
                break;
            case 3:
                b.ReadU32();
                break;
            case 4: {
                kel::PooledString text;
                b.ReadPooledString(text);
                break;
            }
            case 5: {
                const uint32_t n = b.ReadU8();
                for (uint32_t i = 0; i < n; ++i) b.ReadU16();
                break;
            }
            default:
                break;
        }
        return kel::LoadStatus::kReady;
    }
};

void DecodeOne(kel::ByteBuffer& file) {
    FuzzDefinition d(nullptr, 1);
    d.Decode(file);
    if (file.Position() > file.Length()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    kel::ByteBuffer bytes(size - 1);
    if (size > 1) std::memcpy(bytes.Data(), data + 1, size - 1);
    if ((data[0] & 1) == 0) {
        DecodeOne(bytes);
        return 0;
    }
    const uint32_t files = 1 + data[0] / 2 % 16;
    kel::ByteBuffer file;
    for (uint32_t i = 0; i < files; ++i) {
        try {
            kel::AssignGroupFile(file, bytes, i, kel::GroupRef{19, 0});
        } catch (const kel::KelException&) {
            continue;
        }
        DecodeOne(file);
    }
    return 0;
}
