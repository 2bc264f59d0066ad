// The catalogue's fixed list of ids and characters, and its two indexes.
#include "defs/registry/values/script_var_type.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace kel {

namespace {

// A constant table of ids and characters becomes heap-held ScriptVarType entries, which two hash
// maps index by id and by character. One static pointer holds the whole catalogue, so the lookups
// give null and the size reads 0 until BuildCatalogue has run and again after DestroyCatalogue.
// The catalogue owns its entries: a pointer from a lookup dangles once the catalogue is destroyed
// or built again. Nothing here locks.
struct IdChar {
    int32_t id;
    uint8_t legacyChar;
};

// Ids have gaps, so an id is no index into this table: id 3 stands at position 2. Characters go
// above 127, hence the unsigned byte.
constexpr IdChar kEntries[] = {
    {0, 105},   {1, 49},    {3, 58},    {4, 59},    {5, 64},    {6, 65},    {7, 67},    {8, 72},
    {9, 73},    {10, 75},   {11, 77},   {12, 78},   {14, 80},   {16, 82},   {17, 83},   {18, 84},
    {19, 86},   {20, 94},   {21, 96},   {22, 99},   {23, 100},  {24, 101},  {25, 102},  {26, 103},
    {28, 106},  {29, 107},  {30, 108},  {31, 109},  {32, 110},  {33, 111},  {34, 112},  {36, 115},
    {37, 116},  {38, 117},  {39, 118},  {40, 120},  {41, 121},  {42, 122},  {43, 124},  {44, 128},
    {46, 135},  {47, 137},  {48, 138},  {49, 140},  {50, 142},  {51, 154},  {53, 161},  {55, 163},
    {56, 167},  {57, 171},  {58, 174},  {59, 181},  {60, 182},  {61, 198},  {62, 215},  {63, 222},
    {64, 225},  {66, 233},  {67, 237},  {68, 238},  {69, 243},  {70, 250},  {71, 251},  {72, 206},
    {73, 74},   {74, 208},  {89, 242},  {94, 234},  {95, 240},  {96, 229},  {97, 97},   {98, 70},
    {99, 76},   {100, 169}, {101, 221}, {102, 172}, {103, 248}, {104, 228}, {105, 227}, {106, 226},
    {107, 224}, {108, 192}, {109, 210}, {110, 207}, {111, 204}, {112, 201}, {113, 202}, {114, 247},
    {117, 149}, {118, 194}, {119, 195}, {120, 197}, {121, 203}, {122, 205}, {123, 213}, {124, 178},
    {125, 170}, {126, 63},
};
static_assert(sizeof(kEntries) / sizeof(kEntries[0]) == 98);

struct Catalogue {
    // Each entry has its own allocation, so the raw pointers in both maps stay valid while this
    // vector grows.
    std::vector<std::unique_ptr<ScriptVarType>> entries;
    std::unordered_map<int32_t, const ScriptVarType*> byId;
    std::unordered_map<uint8_t, const ScriptVarType*> byChar;
};

// Returns the pointer by reference, so that building and destroying can replace it.
Catalogue*& TheCatalogue() {
    static Catalogue* catalogue = nullptr;
    return catalogue;
}

// The ids whose default is a 64-bit value.
bool IsLong(int32_t id) { return id == 49 || id == 56 || id == 71 || id == 110 || id == 118; }

}  // namespace

void ScriptVarType::BuildCatalogue() {
    DestroyCatalogue();
    auto* catalogue = new Catalogue();
    for (const IdChar& e : kEntries) {
        AnyValue value;
        const ValueTypeDescriptor* base = &ValueTypeDescriptor::Integer();
        if (IsLong(e.id)) {
            base = &ValueTypeDescriptor::Long();
            // Id 110 starts at 0, the other long types at -1.
            value.Assign(int64_t{e.id == 110 ? 0 : -1});
        } else if (e.id == 36) {
            base = &ValueTypeDescriptor::Text();
            value.FromString(PooledString());
        } else if (e.id == 50) {
            base = &ValueTypeDescriptor::Position();
            value.AssignPosition(AnyValuePosition{-1, 0.0f, 0.0f, 0.0f});
        } else {
            // Ids 0, 1 and 126 default to 0; every other integer type defaults to -1, for example
            // id 3.
            value.AssignInt(e.id == 0 || e.id == 1 || e.id == 126 ? 0 : -1);
        }
        value.SetDescriptor(base);
        catalogue->entries.push_back(std::make_unique<ScriptVarType>(e.id, e.legacyChar, *base, value));
        const ScriptVarType* entry = catalogue->entries.back().get();
        // The first entry under a key stays.
        catalogue->byId.emplace(e.id, entry);
        catalogue->byChar.emplace(e.legacyChar, entry);
    }
    // Set only after the loop, so a lookup finds either no catalogue or a full one.
    TheCatalogue() = catalogue;
}

void ScriptVarType::DestroyCatalogue() {
    // Deleting null does nothing, so this also serves the first build and a repeated call.
    delete TheCatalogue();
    TheCatalogue() = nullptr;
}

uint32_t ScriptVarType::CatalogueSize() {
    return TheCatalogue() ? static_cast<uint32_t>(TheCatalogue()->entries.size()) : 0;
}

const ScriptVarType* ScriptVarType::FindById(int32_t id) {
    const Catalogue* c = TheCatalogue();
    if (!c) return nullptr;
    auto it = c->byId.find(id);
    return it == c->byId.end() ? nullptr : it->second;
}

const ScriptVarType* ScriptVarType::FindByChar(uint8_t legacyChar) {
    const Catalogue* c = TheCatalogue();
    if (!c) return nullptr;
    auto it = c->byChar.find(legacyChar);
    return it == c->byChar.end() ? nullptr : it->second;
}

}  // namespace kel
