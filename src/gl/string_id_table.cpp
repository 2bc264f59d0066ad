// The hash-sorted text table.
#include "gl/string_id_table.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/memory/memory_manager.h"
#include "core/text/fnv1_hash.h"

namespace kel {

// Finds texts by binary search over a vector kept sorted by hash. Lookup and insertion start from
// the same lower-bound position, so inserting there keeps the order. Each String has its own
// allocation apart from the vector, so a reference from FindOrAdd stays good when later inserts
// move the entries.
StringIdTable::StringIdTable(size_t reserved) {
    entries_.Reserve(reserved);
}

StringIdTable::~StringIdTable() {
    for (Entry& entry : entries_) {
        // The String was built by placement new in MemAlloc memory, so its destructor runs by hand
        // before MemFree.
        entry.text->~String();
        MemFree(entry.text);
    }
}

const StringIdTable::Entry* StringIdTable::LowerBound(uint32_t hash) const {
    return std::lower_bound(entries_.begin(), entries_.end(), hash,
                            [](const Entry& e, uint32_t k) { return e.hash < k; });
}

const String* StringIdTable::Find(uint32_t hash) const {
    const Entry* at = LowerBound(hash);
    return at != entries_.end() && at->hash == hash ? at->text : nullptr;
}

const String& StringIdTable::FindOrAdd(uint32_t hash, const char* text) {
    const Entry* at = LowerBound(hash);
    if (at != entries_.end() && at->hash == hash) return *at->text;
    String* copy = ::new (MemAlloc(sizeof(String))) String(String::FromCString(text != nullptr ? text : ""));
    entries_.Insert(at, Entry{hash, copy});
    return *copy;
}

const String& StringIdTable::FindOrAdd(const char* text) {
    const char* t = text != nullptr ? text : "";
    return FindOrAdd(Fnv1Hash32(t, std::strlen(t)), t);
}

}  // namespace kel
