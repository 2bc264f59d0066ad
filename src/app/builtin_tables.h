// The process-wide tables of games, languages, environments and archive
// classes that the launcher parameters select rows from. Rows are referred to
// by pointer and compared by identity, so a copy of a row is never "the" row.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kel {

struct GameRow {
    int32_t id;
    const char* displayName;
    const char* shortName;  // the game's word in web-service addresses
};

struct LanguageRow {
    int32_t id;
    const char* languageCode;
    const int32_t* environment;  // an entry of EnvironmentTable
    const char* countryCode;
};

inline constexpr size_t kGameRowCount = 5;
inline constexpr size_t kLanguageRowCount = 7;
inline constexpr size_t kEnvironmentRowCount = 11;
inline constexpr size_t kArchiveClassCount = 5;

extern const GameRow GameTable[kGameRowCount];
extern const LanguageRow LanguageTable[kLanguageRowCount];
// Row 0 is the live environment; rows 7 to 9 hold -1 and are never used.
extern const int32_t EnvironmentTable[kEnvironmentRowCount];
extern const int32_t ArchiveClassTable[kArchiveClassCount];

// The row at `index`, or null when it lies outside the table.
const GameRow* GameRowAt(int64_t index);
const LanguageRow* LanguageRowAt(int64_t index);
const int32_t* EnvironmentRowAt(int64_t index);

}  // namespace kel
