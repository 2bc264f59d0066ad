// Texts named by their 32-bit hash: {hash, text} pairs kept sorted by hash,
// the texts owned by the table. Made by the render start-up, deleted by the
// shutdown. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/containers/vector.h"
#include "core/text/string.h"

namespace kel {

class StringIdTable {
public:
    struct Entry {
        uint32_t hash;
        String* text;
    };

    explicit StringIdTable(size_t reserved = 16);
    virtual ~StringIdTable();
    StringIdTable(const StringIdTable&) = delete;
    StringIdTable& operator=(const StringIdTable&) = delete;

    // The table, or null outside start-up and shutdown.
    static StringIdTable* Get();

    // The text stored under `hash`, storing a copy of `text` there first when
    // the hash is new. A later text with a hash already present is not stored.
    const String& FindOrAdd(uint32_t hash, const char* text);
    // The same under the text's own FNV-1 hash.
    const String& FindOrAdd(const char* text);
    // The text under `hash`, or null.
    const String* Find(uint32_t hash) const;

    const Vector<Entry>& Entries() const { return entries_; }

private:
    const Entry* LowerBound(uint32_t hash) const;

    Vector<Entry> entries_;
};

}  // namespace kel
