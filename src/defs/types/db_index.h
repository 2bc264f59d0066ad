// Column indexes of the database tables: for one column, each value it holds
// and the ids of the rows holding it, sorted by value so that a query is a
// binary search. The files come from archive 49 (group table id, file column
// + 1; file 0 lists every row of the table under the single key 0) and are
// read through DecodeDbIndex, which throws KelException on a bad file.
#pragma once

#include <cstdint>
#include <vector>

#include "core/containers/any_value.h"
#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"

namespace kel {

struct DbIndexEntry {
    AnyValue key;
    std::vector<uint32_t> rows;
};

// Read-only once decoded; shared between the cache and the commands using it.
class DbIndex {
public:
    // Key type codes of the file: the four script base types.
    enum KeyType : uint8_t { kInt = 0, kLong = 1, kString = 2, kVector = 3 };

    // The row ids of the entry whose key equals `key`; empty when none, also
    // for a key of another base type than the index's.
    const std::vector<uint32_t>& FindRows(const AnyValue& key) const;

    KeyType keyType = kInt;
    std::vector<DbIndexEntry> entries;
};

// Throws KelException naming the offset when the bytes are not an index.
SharedRef<DbIndex> DecodeDbIndex(ByteBuffer& buffer);

}  // namespace kel
