// The name search: lower-cased copies are compared byte by byte, the matches
// sorted by their own (unlowered) names in byte order.
#include "core/text/definition_text_search.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "core/text/text_conversion.h"

namespace kel {
namespace {

// Works byte by byte through tolower, so the fold follows the C locale and the length never
// changes. The cast to unsigned char is needed because tolower is undefined for negative values,
// which bytes of UTF-8 sequences can be where char is signed.
std::string Lowered(const char* text, size_t length) {
    std::string out(text, length);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Borrows the name from the list's entry, so the list must stay unchanged until the sort is done.
struct Match {
    int32_t id;
    const String* name;
};

}  // namespace

int32_t DefinitionTextSearch::Find(const char* query, bool secondRange) {
    const DefinitionNameList* list = registry_ != nullptr ? registry_->GetNameList(kSearchedType) : nullptr;
    if (list == nullptr) {
        results_.SetCapacity(0);
        cursor = 0;
        return 0;
    }
    return Find(*list, query, secondRange);
}

int32_t DefinitionTextSearch::Find(const DefinitionNameList& list, const char* query, bool secondRange) {
    const std::string q = Lowered(query, std::strlen(query));
    int32_t first = secondRange ? list.firstCount : 0;
    int32_t last = secondRange ? list.firstCount + list.secondCount : list.firstCount;
    // The counts can exceed the entries present. With counts 10 and 5 the second range is 10 to
    // 14; with 12 entries it stops after 11.
    last = std::min<int32_t>(last, static_cast<int32_t>(list.entries.Size()));
    Vector<Match> matches;
    matches.Reserve(kMaxMatches - 1);
    for (int32_t i = first; i < last; ++i) {
        const auto& entry = list.entries[static_cast<size_t>(i)];
        if (!entry.searchable) continue;
        const std::string t = Lowered(entry.name.Begin(), entry.name.Length());
        // An empty query is found in every name.
        if (t.find(q) == std::string::npos) continue;
        // Tested before adding, so exactly 50 matches still succeed and the 51st gives -1.
        if (static_cast<int32_t>(matches.Size()) == kMaxMatches) {
            results_.Clear();
            cursor = 0;
            return -1;
        }
        matches.EmplaceBack(Match{static_cast<int32_t>(entry.id), &entry.name});
    }
    // Byte order puts "Z" before "a"; equal names come out in no fixed order.
    std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
        return CompareBytes(a.name->Begin(), a.name->End(), b.name->Begin(), b.name->End()) < 0;
    });
    results_.Clear();
    results_.SetCapacity(matches.Size());
    for (const Match& m : matches) results_.EmplaceBack(m.id);
    cursor = 0;
    return static_cast<int32_t>(results_.Size());
}

}  // namespace kel
