// Enumeration and database table and row files from outside. The first byte
// picks the decoder: 0 an enumeration, 1 a table, 2 a row; the rest is the
// file. A record that decodes must answer every lookup inside its arrays.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/diag/logger.h"
#include "defs/registry/values/script_var_type.h"
#include "defs/types/records/db_definitions.h"
#include "defs/types/records/enum_definition.h"

namespace {

kel::ByteBuffer FileOf(const uint8_t* data, size_t size) {
    kel::ByteBuffer file(size);
    if (size) file.WriteBytes(data, size);
    file.SetPosition(0);
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        kel::ScriptVarType::BuildCatalogue();
        return true;
    }();
    (void)ready;
    if (size == 0) return 0;
    kel::ByteBuffer file = FileOf(data + 1, size - 1);
    switch (data[0] % 3) {
        case 0: {
            kel::EnumDefinition e(nullptr, 1);
            if (e.Decode(file) != kel::LoadStatus::kReady) return 0;
            for (int32_t key = -2; key < 70000; key += 97) (void)e.Find(key);
            (void)e.Default();
            break;
        }
        case 1: {
            kel::DbTableDefinition t(nullptr, 1);
            if (t.Decode(file) != kel::LoadStatus::kReady) return 0;
            if (!t.defaults.Empty() && t.defaults.Size() != t.columns.Size()) __builtin_trap();
            for (uint32_t c = 0; c < t.defaults.Size(); ++c)
                if (!t.columns[c].empty() && t.defaults[c].size() % t.columns[c].size() != 0) __builtin_trap();
            break;
        }
        default: {
            kel::DbRowDefinition r(nullptr, 1);
            if (r.Decode(file) != kel::LoadStatus::kReady) return 0;
            for (uint32_t c = 0; c < 260; ++c)
                for (uint32_t t = 0; t < 4; ++t)
                    for (uint32_t f = 0; f < 4; ++f) (void)r.Field(c, t, f);
            break;
        }
    }
    return 0;
}
