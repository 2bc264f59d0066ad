// Text search over the name list of one definition type: a case-folded
// substring match with a hard limit of 50 results, so that a query matching
// more gives no list and the interface can ask for a longer one.
#pragma once

#include <cstdint>

#include "core/containers/container_instances.h"
#include "core/containers/vector.h"
#include "core/text/string.h"

namespace kel {

// The names of one definition type as the registry keeps them: a first range
// of `firstCount` entries, then a second range of `secondCount`.
struct DefinitionNameList {
    struct Entry {
        uint32_t id = 0;
        String name;  // UTF-8
        uint8_t searchable = 0;
    };
    int32_t firstCount = 0;
    int32_t secondCount = 0;
    int32_t loadedCount = 0;  // entries already filled
    Vector<Entry> entries;
};

// What the search reads the name lists from; the definition registry implements it.
class DefinitionNameLists {
public:
    virtual ~DefinitionNameLists() = default;
    // The list of type `typeId`, or null when the type keeps none.
    virtual const DefinitionNameList* GetNameList(int32_t typeId) const = 0;
};

// Main thread only (the script commands that search and read the results).
class DefinitionTextSearch {
public:
    static constexpr int32_t kSearchedType = 27;
    static constexpr int32_t kMaxMatches = 50;

    explicit DefinitionTextSearch(const DefinitionNameLists* registry) : registry_(registry) {}

    // Fills the results with the ids whose names hold `query`, sorted by name;
    // answers their number, or -1 (results empty) past 50 matches. The caller
    // runs it only once the searched list is fully loaded.
    int32_t Find(const char* query, bool secondRange);
    // The same over a list given directly.
    int32_t Find(const DefinitionNameList& list, const char* query, bool secondRange);

    const I32Vector& Results() const { return results_; }
    int32_t cursor = 0;  // the next result the reading command returns

private:
    const DefinitionNameLists* registry_;
    I32Vector results_;
};

}  // namespace kel
