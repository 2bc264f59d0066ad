// The per-type constants, written out once in type id order.
#include "defs/registry/definition_type_table.h"

#include <cassert>

namespace kel {

namespace {

// Expands a compact list of rows into two arrays indexed by type id, at compile time, so a lookup
// is one assert and one array read. The rows fill both arrays; the known but unloaded ids fill
// only the record array, so their facts keep archive -1 and kind 0. The default back-end kinds are
// built separately and don't read the rows.
struct Row {
    int32_t id;
    int32_t bits;
    int32_t archive;
    int32_t kind;
    int32_t capacity;
};

// Loaded types. Every other type id is absent or known but never loaded.
constexpr Row kLoaded[] = {
    {1, 0, 2, 2, 128},    {3, 0, 2, 2, 32},     {4, 0, 2, 2, 128},    {5, 0, 2, 2, 32},
    {6, 8, 16, 2, 256},   {8, 8, 17, 2, 128},   {9, 7, 18, 2, 128},   {10, 8, 19, 2, 368},
    {11, 0, 2, 2, 640},   {12, 7, 20, 2, 256},  {13, 8, 21, 2, 256},  {26, 5, 22, 2, 128},
    {27, 0, 24, 1, 8},    {28, 0, 24, 1, 8},    {29, 0, 2, 2, 4},     {31, 0, 2, 2, 32},
    {32, 0, 2, 2, 64},    {33, 0, 2, 2, 64},    {34, 0, 2, 1, 256},   {35, 0, 2, 2, 32},
    {36, 0, 2, 2, 0},     {40, 0, 2, 2, 4},     {41, 0, 2, 2, 128},   {46, 0, 2, 2, 32},
    {60, 0, 2, 2, 128},   {61, 0, 2, 2, 128},   {62, 0, 2, 2, 128},   {65, 0, 2, 2, 128},
    {66, 0, 2, 2, 128},   {67, 0, 2, 2, 128},   {69, 0, 2, 2, 512},   {72, 0, 2, 2, 32},
    {76, 0, 2, 2, 16},    {77, 0, 2, 2, 64},    {80, 0, 2, 2, 128},   {83, 0, 2, 3, 0},
};

// Known to the client, with a record, but never given a list.
constexpr int32_t kKnownUnloaded[] = {2, 7, 17, 18, 30, 42, 47, 48, 49, 52, 54, 63, 64, 68, 70, 75};

struct Tables {
    DefinitionTypeRecord records[kDefinitionTypeCount];
    DefinitionTypeFacts facts[kDefinitionTypeCount];
};

constexpr Tables Build() {
    Tables t{};
    // Zero is a valid type id and archive number, so the zeroed tables must first be marked absent
    // with -1.
    for (int32_t i = 0; i < kDefinitionTypeCount; ++i) {
        t.records[i] = {-1, 0};
        t.facts[i] = {-1, 0, 0};
    }
    // Row {10, 8, 19, 2, 368} gives record {10, 8} and facts {19, 2, 368}; definition 300 of type
    // 10 is then file 44 of group 1.
    for (const Row& row : kLoaded) {
        t.records[row.id] = {row.id, row.bits};
        t.facts[row.id] = {row.archive, row.kind, row.capacity};
    }
    for (int32_t id : kKnownUnloaded) t.records[id] = {id, 0};
    return t;
}

constexpr Tables kTables = Build();

// Adding or removing a row means changing this count too.
static_assert(sizeof(kLoaded) / sizeof(kLoaded[0]) == 36, "the registry loads 36 types");
static_assert(kTables.records[0].id == -1 && kTables.records[83].id == 83);

}  // namespace

const DefinitionTypeRecord& TypeRecordOf(int32_t typeId) {
    // The caller must keep typeId within 0..83; the assert checks it only in builds without
    // NDEBUG.
    assert(typeId >= 0 && typeId < kDefinitionTypeCount);
    return kTables.records[typeId];
}

const DefinitionTypeFacts& TypeFactsOf(int32_t typeId) {
    assert(typeId >= 0 && typeId < kDefinitionTypeCount);
    return kTables.facts[typeId];
}

BackendKindTable DefaultBackendKinds() {
    BackendKindTable kinds;
    // The exceptions below repeat the kinds in the rows, so the two must be changed together.
    kinds.fill(kBackendPreloadedGroup);
    kinds[27] = kBackendLru;
    kinds[28] = kBackendLru;
    kinds[34] = kBackendLru;
    kinds[83] = kBackendWholeType;
    return kinds;
}

}  // namespace kel
