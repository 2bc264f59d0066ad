// The name search: case folding of A-Z only, the 50-match limit, the two
// ranges, the searchable flag and the byte order of the results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/definition_text_search.h"

namespace kel {
namespace {

struct Named {
    uint32_t id;
    std::string name;
    bool searchable = true;
};

// Both ranges share one entry array, the first range in front, and only the counts tell where the
// second begins. With two names and then one, entries 0 and 1 are the first range and entry 2 is
// the second.
DefinitionNameList List(const std::vector<Named>& first, const std::vector<Named>& second = {}) {
    DefinitionNameList list;
    list.firstCount = static_cast<int32_t>(first.size());
    list.secondCount = static_cast<int32_t>(second.size());
    for (const auto* range : {&first, &second}) {
        for (const Named& n : *range) {
            DefinitionNameList::Entry e;
            e.id = n.id;
            e.name = String::FromCString(n.name.c_str());
            e.searchable = n.searchable ? 1 : 0;
            list.entries.EmplaceBack(std::move(e));
        }
    }
    list.loadedCount = list.firstCount + list.secondCount;
    return list;
}

// Copies the results, so the ids remain usable after a later search replaces them.
std::vector<int32_t> Ids(const DefinitionTextSearch& search) {
    return std::vector<int32_t>(search.Results().begin(), search.Results().end());
}

// Numbering from 100 keeps every suffix at three digits for the sizes used here, so byte order and
// numeric order agree.
std::vector<Named> Numbered(int n) {
    std::vector<Named> out;
    for (int i = 0; i < n; ++i) out.push_back({static_cast<uint32_t>(i), "item " + std::to_string(100 + i)});
    return out;
}

TEST(DefinitionTextSearchTest, CapitalQueryFindsTheNameInItsOwnCase) {
    // No registry is needed when the list is handed straight to Find.
    DefinitionTextSearch search(nullptr);
    auto list = List({{4, "Iron axe"}, {9, "Oak logs"}});
    EXPECT_EQ(search.Find(list, "AXE", false), 1);
    EXPECT_EQ(Ids(search), (std::vector<int32_t>{4}));
    EXPECT_EQ(search.cursor, 0);
}

TEST(DefinitionTextSearchTest, FiftyMatchesAndNoMore) {
    DefinitionTextSearch search(nullptr);
    EXPECT_EQ(search.Find(List(Numbered(50)), "item", false), 50);
    // One match too many gives -1 and an empty result, not the first 50. An empty query matches
    // every name and obeys the same limit, while a search without matches returns 0.
    EXPECT_EQ(search.Find(List(Numbered(51)), "item", false), -1);
    EXPECT_TRUE(search.Results().Empty());
    EXPECT_EQ(search.Find(List(Numbered(10)), "", false), 10);
    EXPECT_EQ(search.Find(List(Numbered(51)), "", false), -1);
    EXPECT_EQ(search.Find(List(Numbered(10)), "none", false), 0);
    EXPECT_EQ(search.Results().Capacity(), 0u);
}

TEST(DefinitionTextSearchTest, RangesAndTheSearchableFlag) {
    DefinitionTextSearch search(nullptr);
    // All three names contain "rope". The flag removes id 2, and the last argument picks the
    // second range instead of adding it to the first.
    auto list = List({{1, "rope"}, {2, "rope ladder", false}}, {{3, "long rope"}});
    EXPECT_EQ(search.Find(list, "rope", false), 1);
    EXPECT_EQ(Ids(search), (std::vector<int32_t>{1}));
    EXPECT_EQ(search.Find(list, "rope", true), 1);
    EXPECT_EQ(Ids(search), (std::vector<int32_t>{3}));
}

TEST(DefinitionTextSearchTest, ResultsSortByNameBytes) {
    DefinitionTextSearch search(nullptr);
    auto list = List({{1, "ab"}, {2, "a"}, {3, "a"}, {4, "B"}});
    EXPECT_EQ(search.Find(list, "", false), 4);
    auto ids = Ids(search);
    EXPECT_EQ(ids[0], 4);  // capital B before small a
    // Equal names may come out in either order, so both are accepted.
    EXPECT_TRUE((ids[1] == 2 && ids[2] == 3) || (ids[1] == 3 && ids[2] == 2));
    EXPECT_EQ(ids[3], 1);  // a before ab
}

TEST(DefinitionTextSearchTest, LettersOutsideAsciiAreNotFolded) {
    DefinitionTextSearch search(nullptr);
    auto list = List({{1, "\xC3\x89tude"}, {2, "\xC3\xA9tude"}});
    // The T folds to match "tude", but C3 89 does not match C3 A9, so only the capital accented
    // name is found.
    EXPECT_EQ(search.Find(list, "\xC3\x89T", false), 1);
    EXPECT_EQ(Ids(search), (std::vector<int32_t>{1}));
}

// Answers for the one type the search should ask for and gives null for others, so asking for a
// different type would not find "Hello".
class OneList : public DefinitionNameLists {
public:
    const DefinitionNameList* GetNameList(int32_t typeId) const override {
        return typeId == DefinitionTextSearch::kSearchedType ? &list : nullptr;
    }
    DefinitionNameList list = List({{7, "Hello"}});
};

TEST(DefinitionTextSearchTest, SearchesTheRegistrysTypeList) {
    // Declared before the search so that it outlives the pointer given to it.
    OneList lists;
    DefinitionTextSearch search(&lists);
    EXPECT_EQ(search.Find("hell", false), 1);
    EXPECT_EQ(Ids(search), (std::vector<int32_t>{7}));
}

}  // namespace
}  // namespace kel
