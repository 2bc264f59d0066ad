// The built-in game, language, environment and archive class tables.
#include "app/builtin_tables.h"

namespace kel {

// GameRowAt looks rows up by position, so each row must stand at the index of its own id: index 2
// gives "Hollow Tide".
const GameRow GameTable[kGameRowCount] = {
    {0, "Vornhaven", "vornhaven"},     {1, "Cindermoor", "cindermoor"}, {2, "Hollow Tide", "hollowtide"},
    {3, "Gearwrights", "gearwrights"}, {4, "Draftling", "draftling"},
};

// Positions 7 to 9 hold -1, so looking up 8 gives a valid pointer to -1, not null.
const int32_t EnvironmentTable[kEnvironmentRowCount] = {0, 1, 2, 3, 4, 5, 6, -1, -1, -1, 10};

// Rows point into EnvironmentTable by position, the first four at entry 0 and the others at entry
// 3, so reordering that table changes them.
const LanguageRow LanguageTable[kLanguageRowCount] = {
    {0, "en", &EnvironmentTable[0], "GB"},    {1, "de", &EnvironmentTable[0], "DE"},
    {2, "fr", &EnvironmentTable[0], "FR"},    {3, "pt", &EnvironmentTable[0], "BR"},
    {4, "nl", &EnvironmentTable[3], "NL"},    {5, "es", &EnvironmentTable[3], "ES"},
    {6, "es-mx", &EnvironmentTable[3], "MX"},
};

const int32_t ArchiveClassTable[kArchiveClassCount] = {0, 1, 2, 3, 4};

namespace {

// N comes from the array itself, so the bound follows the table's size: with five rows, 4 is the
// last index, while 5 and -1 give null.
template <typename T, size_t N>
const T* RowAt(const T (&table)[N], int64_t index) {
    if (index < 0 || index >= static_cast<int64_t>(N)) return nullptr;
    return &table[index];
}

}  // namespace

const GameRow* GameRowAt(int64_t index) {
    return RowAt(GameTable, index);
}
const LanguageRow* LanguageRowAt(int64_t index) {
    return RowAt(LanguageTable, index);
}
const int32_t* EnvironmentRowAt(int64_t index) {
    return RowAt(EnvironmentTable, index);
}

}  // namespace kel
