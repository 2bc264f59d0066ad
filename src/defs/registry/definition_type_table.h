// The definition type table: for each of the 84 type ids, whether this client
// knows the type, how a definition id splits into group and file, which archive
// holds it, the back-end kind the application asks for and the LRU capacity
// used when that kind is 1. Constant data; read from any thread.
#pragma once

#include <array>
#include <cstdint>

namespace kel {

// {-1, 0} for a type this client does not know.
struct DefinitionTypeRecord {
    int32_t id;
    int32_t bits;
};

// What the registry needs to create one type's list.
struct DefinitionTypeFacts {
    int32_t archive;       // -1 for a type without one; 24 for the two-archive types
    int32_t defaultKind;   // 0: never loaded
    int32_t lruCapacity;   // 0: unbounded
};

// Back-end kinds as stored in the registry's table.
enum DefinitionBackendKind : int32_t {
    kBackendNone = 0,
    kBackendLru = 1,
    kBackendPreloadedGroup = 2,
    kBackendWholeType = 3,
};

constexpr int32_t kDefinitionTypeCount = 84;

using BackendKindTable = std::array<int32_t, kDefinitionTypeCount>;

// The record of type `typeId` (0..83); its address is stable for the process.
const DefinitionTypeRecord& TypeRecordOf(int32_t typeId);
const DefinitionTypeFacts& TypeFactsOf(int32_t typeId);
// The kinds the application hands the registry: 2 for every type, 1 for 27,
// 28 and 34, 3 for 83. Types the client never loads keep their entry but get no
// list, because their facts give no archive.
BackendKindTable DefaultBackendKinds();

// The group and file of definition `id` of a type (modulo-32 shift counts).
inline uint32_t GroupOfId(const DefinitionTypeRecord& record, int32_t id) {
    if (record.bits == 0) return static_cast<uint32_t>(record.id);
    return static_cast<uint32_t>(id) >> (record.bits & 31);
}
inline uint32_t FileOfId(const DefinitionTypeRecord& record, int32_t id) {
    if (record.bits == 0) return static_cast<uint32_t>(id);
    return static_cast<uint32_t>(id) & ((1u << (record.bits & 31)) - 1u);
}

// The two-archive types keep ids up to 0x7fff in archive 24 and the rest,
// less 0x8000, in archive 25 (PhraseFileOf is the file there).
constexpr int32_t kPhraseArchiveLow = 24;
constexpr int32_t kPhraseArchiveHigh = 25;
inline int32_t PhraseArchiveOf(int32_t id) { return id > 0x7fff ? kPhraseArchiveHigh : kPhraseArchiveLow; }
inline uint32_t PhraseFileOf(int32_t id) { return static_cast<uint32_t>(id) & 0x7fffu; }
// Type 27 uses group 1 of both archives, type 28 group 0.
inline uint32_t PhraseGroupOf(int32_t typeId) { return typeId == 27 ? 1u : 0u; }

}  // namespace kel
