// Database column index files from outside. The first byte picks the int the
// decoded index is queried with; the rest is the file. An index that decodes
// must be sorted, hold each key once and answer every query from its own
// entries.
#include <cstddef>
#include <cstdint>

#include "core/diag/kel_exception.h"
#include "core/memory/shared_ref.h"
#include "defs/types/db_index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    kel::ByteBuffer file(size - 1);
    if (size > 1) file.WriteBytes(data + 1, size - 1);
    file.SetPosition(0);
    kel::SharedRef<kel::DbIndex> index;
    try {
        index = kel::DecodeDbIndex(file);
    } catch (const kel::KelException&) {
        return 0;
    }
    for (const kel::DbIndexEntry& entry : index->entries)
        if (&index->FindRows(entry.key) != &entry.rows && index->keyType != kel::DbIndex::kVector) __builtin_trap();
    for (size_t i = 1; index->keyType == kel::DbIndex::kInt && i < index->entries.size(); ++i)
        if (index->entries[i - 1].key.AsInt() >= index->entries[i].key.AsInt()) __builtin_trap();
    const size_t n = index->entries.size() < 512 ? index->entries.size() : 512;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            if (kel::AnyValue::Equals(index->entries[i].key, index->entries[j].key)) __builtin_trap();
    kel::AnyValue probe;
    probe.AssignInt(static_cast<int8_t>(data[0]));
    probe.SetDescriptor(&kel::ValueTypeDescriptor::Integer());
    (void)index->FindRows(probe);
    return 0;
}
