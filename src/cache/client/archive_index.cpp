// Archive index decoding and lookups. The wire body is read through ByteBuffer,
// whose reads throw at the end of the data; the decoder adds the bounds that the
// table sizes and the u16 fields need.
#include "cache/client/archive_index.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/memory/memory_manager.h"
#include "core/diag/kel_exception.h"

namespace kel {

// "main" runs 109, 3476, 107861, 3343801. A byte of 0x80 or more is sign-extended first, so 0xE9
// adds -23 modulo 2^32. The name must be non-null and end in a zero byte.
int32_t NameHash(const char* name) {
    uint32_t h = 0;
    for (const char* p = name; *p != 0; ++p)
        h = h * 31u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    return static_cast<int32_t>(h);
}

// NameHash is not constexpr, so this may be filled in during startup; static initialisers in other
// source files must not count on it.
const int32_t MainGroupHash = NameHash("main");

int64_t FindGroupEntry(const U32Array& ids, bool dense, uint32_t group) {
    if (dense) return group < ids.Count() ? static_cast<int64_t>(group) : -1;
    // upper_bound lands just past the last equal id, which is how a repeated id yields its last
    // entry. In 2, 5, 5, 9 a search for 5 stops at position 3 and answers 2; a search for 6 stops
    // there too, finds 5 before it and answers -1.
    const uint32_t* at = std::upper_bound(ids.begin(), ids.end(), group);
    if (at == ids.begin() || at[-1] != group) return -1;
    return at - 1 - ids.begin();
}

namespace {

// u32 & 0x7fffffff when the first byte's top bit is set, else u16.
uint32_t ReadCompact(ByteBuffer& buffer) {
    // The first byte is peeked at through Data(), past the checks of the buffer's own reads, so
    // the end has to be tested here.
    if (buffer.Remaining() == 0)
        KEL_THROW("compact integer at %llu passes the end",
                  static_cast<unsigned long long>(buffer.Position()));
    // Values up to 0x7FFF fit the two-byte form; 65536 has to come as the u32 0x80010000, whose
    // top bit is masked off.
    if (buffer.Data()[buffer.Position()] & 0x80) return buffer.ReadU32() & 0x7FFFFFFFu;
    return buffer.ReadU16();
}

// Each position of the table needs at least `bytes` more bytes of body.
void RequireTable(const ByteBuffer& buffer, uint64_t count, uint64_t bytes, const char* table) {
    // Dividing the remaining bytes avoids the overflow that count * bytes could meet. With 10
    // bytes left and 4 per entry, 10 / 4 = 2, so three entries are refused. `bytes` must not be
    // zero.
    if (buffer.Remaining() / bytes < count)
        KEL_THROW("archive index: %s of %llu entries at offset %llu passes the end of %llu bytes", table,
                  static_cast<unsigned long long>(count), static_cast<unsigned long long>(buffer.Position()),
                  static_cast<unsigned long long>(buffer.Length()));
}

// Reads the tables in their fixed wire order: group ids, name hashes, CRCs, extra values, digests,
// sizes, versions, file counts, file ids. The flags decide which of the optional ones are there,
// so a misread flag shifts everything after it. The index must come in cleared, since totalSize is
// added to and mainGroup and holeMaps are set only when found.
void DecodeBody(ArchiveIndex& index, ByteBuffer& buffer) {
    const uint8_t flags = buffer.ReadU8();
    const uint32_t n = ReadCompact(buffer);
    // A compact integer takes at least two bytes, so this ties the group count to the body's
    // length before anything is allocated from it.
    RequireTable(buffer, n, 2, "group id table");
    index.groupCount = n;
    index.groupIds.Resize(n);
    uint64_t id = 0;
    int64_t maxId = -1;
    for (uint32_t i = 0; i < n; ++i) {
        // Ids are stored as steps from the one before: 3, 1, 0, 5 gives 3, 4, 4, 9. Steps are
        // never negative, which keeps the list ascending for the binary search, and the 64-bit sum
        // cannot wrap before the limit is tested.
        id += ReadCompact(buffer);
        if (id > ArchiveIndex::kMaxGroupId)
            KEL_THROW("archive index: group id %llu at position %u is above %u",
                      static_cast<unsigned long long>(id), i, ArchiveIndex::kMaxGroupId);
        index.groupIds[i] = static_cast<uint32_t>(id);
        if (static_cast<int64_t>(id) > maxId) maxId = static_cast<int64_t>(id);
    }
    index.maxGroupId = static_cast<int32_t>(maxId);
    index.denseIds = true;
    // A repeated id ends density: 0, 1, 1 has id 1 at position 2. An empty list counts as dense.
    for (uint32_t i = 0; i < n && index.denseIds; ++i) index.denseIds = index.groupIds[i] == i;
    // Every table that follows has an entry per group: a body too short for
    // them fails here, before they are made.
    const uint64_t perGroup = 4 + 4 + 2 + ((flags & 1) ? 4 : 0) + ((flags & 8) ? 4 : 0) +
                              ((flags & 2) ? ArchiveIndex::kDigestSize : 0) + ((flags & 4) ? 8 : 0);
    // The fixed 10 bytes are a CRC, a version and the smallest file count; with flags 1 and 2 set
    // a group needs 10 + 4 + 64 = 78.
    RequireTable(buffer, n, perGroup, "group tables");
    // These arrays start with undefined contents. The loops below fill every entry, and when a
    // read throws first, Decode clears them.
    index.entryCrcs.Resize(n, kResizeNoZero);
    index.entryVersions.Resize(n, kResizeNoZero);
    index.entryFileCounts.Resize(n, kResizeNoZero);

    if (flags & 1) {
        RequireTable(buffer, n, 4, "name hash table");
        index.nameHashes.Resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            const int32_t hash = static_cast<int32_t>(buffer.ReadU32());
            index.nameHashes[i] = hash;
            // If several groups carry this hash the last one wins, the same rule BuildHashLookup
            // applies to equal hashes.
            if (hash == MainGroupHash) index.mainGroup = static_cast<int32_t>(index.groupIds[i]);
        }
    }
    RequireTable(buffer, n, 4, "CRC table");
    for (uint32_t i = 0; i < n; ++i) index.entryCrcs[i] = buffer.ReadU32();
    if (flags & 8) {
        RequireTable(buffer, n, 4, "extra value table");
        // The extra values are stepped over and not stored; 4ull keeps the product in 64 bits.
        buffer.SetPosition(buffer.Position() + 4ull * n);
    }
    if (flags & 2) {
        RequireTable(buffer, n, ArchiveIndex::kDigestSize, "digest table");
        index.entryDigests.Resize(uint64_t{n} * ArchiveIndex::kDigestSize, kResizeNoZero);
        buffer.ReadBytes(index.entryDigests.Data(), uint64_t{n} * ArchiveIndex::kDigestSize);
    }
    if (flags & 4) {
        RequireTable(buffer, n, 8, "size table");
        for (uint32_t i = 0; i < n; ++i) {
            // Each entry is a pair of u32 values. Only the first is summed, as a signed number;
            // the second is read to move the position on.
            index.totalSize += static_cast<int32_t>(buffer.ReadU32());
            buffer.ReadU32();
        }
    }
    RequireTable(buffer, n, 4, "version table");
    for (uint32_t i = 0; i < n; ++i) index.entryVersions[i] = static_cast<int32_t>(buffer.ReadU32());
    RequireTable(buffer, n, 2, "file count table");
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t count = ReadCompact(buffer);
        // Tested before the cast to u16, which would turn 65536 into 0 files.
        if (count > 0xFFFF)
            KEL_THROW("archive index: group %u has %u files, more than 65535", index.groupIds[i], count);
        index.entryFileCounts[i] = static_cast<uint16_t>(count);
    }
    // The file id tables are read through once to check them all, so that a
    // damaged index fails before any hole map is built.
    const uint64_t fileTables = buffer.Position();
    bool anyHoles = false;
    uint32_t lastWithHoles = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t group = index.groupIds[i];
        const uint32_t count = index.entryFileCounts[i];
        RequireTable(buffer, count, 2, "file id table");
        uint64_t fileId = 0;
        uint64_t missing = 0;
        // Steps 1, 2, 1 name the files 1, 3, 4. The first step leaves out id 0 and the second
        // leaves out id 2, so missing ends at 2.
        for (uint32_t j = 0; j < count; ++j) {
            const uint32_t delta = ReadCompact(buffer);
            // A repeated id leaves no gap; any larger step skips delta - 1 ids
            // (the first step skips delta).
            if (j == 0)
                missing += delta;
            else if (delta > 1)
                missing += delta - 1;
            fileId += delta;
        }
        if (count == 0 || fileId + 1 == count) continue;
        // Ranks are u16: a group cannot miss more ids than that holds. A
        // repeated id adds a file slot without a gap, so the gaps are counted
        // and not taken from the last id and the count.
        if (missing > 0x10000)
            KEL_THROW("archive index: group %u has file ids up to %llu for %u files", group,
                      static_cast<unsigned long long>(fileId), count);
        anyHoles = true;
        lastWithHoles = i;
    }
    // The buffer already stands behind the file id tables here, and holeMaps stays null, which the
    // lookups take as nothing missing.
    if (!anyHoles) return;
    const uint64_t end = buffer.Position();
    buffer.SetPosition(fileTables);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t count = index.entryFileCounts[i];
        const uint64_t start = buffer.Position();
        uint64_t fileId = 0;
        // The last id is known only once all steps are added up, so each group is summed first and
        // only a sparse one is rewound to `start` and read again for its runs.
        for (uint32_t j = 0; j < count; ++j) fileId += ReadCompact(buffer);
        if (count == 0 || fileId + 1 == count) continue;
        if (index.holeMaps == nullptr) {
            // Lookups past the last entry with holes find none: no map is kept for them.
            const uint64_t maps = uint64_t{lastWithHoles} + 1;
            auto* made = static_cast<ArchiveIndex::HoleMap*>(MemAlloc(maps * sizeof(ArchiveIndex::HoleMap)));
            if (made == nullptr) throw std::bad_alloc();
            for (uint64_t g = 0; g < maps; ++g) ::new (&made[g]) ArchiveIndex::HoleMap();
            // The pointer is published only after every map is constructed, because FreeHoleMaps
            // runs a destructor on each of holeMapCount maps.
            index.holeMaps = made;
            index.holeMapCount = static_cast<uint32_t>(maps);
        }
        ArchiveIndex::HoleMap& holes = index.holeMaps[i];
        holes.Clear();
        buffer.SetPosition(start);
        uint64_t previous = 0;
        bool first = true;
        fileId = 0;
        for (uint32_t j = 0; j < count; ++j) {
            fileId += ReadCompact(buffer);
            // `gap` is the lowest id that could be missing before this file. For files 1, 3, 4 it
            // is 0, 2 and 4, which gives the runs 0..0 and 2..2 and none before 4. A repeated id
            // puts gap above fileId, so the comparison must come before the subtraction.
            const uint64_t gap = first ? 0 : previous + 1;
            if (gap < fileId)
                holes.AppendRun(static_cast<uint32_t>(gap), static_cast<uint32_t>(fileId - gap));
            previous = fileId;
            first = false;
        }
    }
    buffer.SetPosition(end);
}

}  // namespace

// Clear leaves crc, digest, revision and singleValue alone, so what the caller set beforehand
// survives both a good decode and a failed one.
void ArchiveIndex::Decode(ArchiveIndex& index, ByteBuffer& buffer) {
    // Zero-filled arrays keep their storage on a resize to another count, so
    // old tables go first.
    Clear(index);
    try {
        DecodeBody(index, buffer);
    } catch (const KelException& error) {
        // No half-filled table outlives a failure, and the revision is still there for the
        // message.
        Clear(index);
        KEL_THROW("archive index (revision %d) is damaged: %s", index.revision, error.Message());
    }
}

// The header is read outside Decode's try block, so a buffer that ends inside it throws without
// the "is damaged" wording.
bool ArchiveIndex::DecodeWithHeader(ArchiveIndex& index, ByteBuffer& buffer) {
    const uint8_t format = buffer.ReadU8();
    if (format != 7) {
        Clear(index);
        return false;
    }
    index.revision = static_cast<int32_t>(buffer.ReadU32());
    Decode(index, buffer);
    return true;
}

void ArchiveIndex::FreeHoleMaps(ArchiveIndex& index) {
    if (index.holeMaps == nullptr) return;
    // The maps were built by placement new in MemAlloc memory, so each destructor is called by
    // hand before the block goes back. Resetting pointer and count makes a second call do nothing.
    for (uint32_t g = 0; g < index.holeMapCount; ++g) index.holeMaps[g].~HoleMap();
    MemFree(index.holeMaps);
    index.holeMaps = nullptr;
    index.holeMapCount = 0;
}

// Drops everything a decode fills in but not the identity fields. mainGroup and hashLookupBuilt
// have to go with the tables, or a name lookup could answer with a group of the former index.
void ArchiveIndex::Clear(ArchiveIndex& index) {
    FreeHoleMaps(index);
    index.entryFileCounts.Resize(0);
    index.entryVersions.Resize(0);
    index.entryDigests.Resize(0);
    index.entryCrcs.Resize(0);
    index.denseIds = false;
    index.nameHashes.Resize(0);
    index.groupIds.Resize(0);
    index.hashLookup.Clear();
    index.hashLookupBuilt = false;
    index.groupCount = 0;
    index.maxGroupId = -1;
    index.mainGroup = -1;
    index.totalSize = 0;
}

void ArchiveIndex::MoveAssign(ArchiveIndex& target, ArchiveIndex& source) {
    // Without this test a self-move would clear the very tables it is about to take.
    if (&target == &source) return;
    // Also frees the target's own hole maps, whose pointer is overwritten further down.
    Clear(target);
    target.crc = source.crc;
    target.digest = std::move(source.digest);
    target.revision = source.revision;
    target.singleValue = source.singleValue;
    target.groupCount = source.groupCount;
    target.groupIds = std::move(source.groupIds);
    target.nameHashes = std::move(source.nameHashes);
    target.hashLookup = std::move(source.hashLookup);
    target.hashLookupBuilt = source.hashLookupBuilt;
    target.mainGroup = source.mainGroup;
    target.maxGroupId = source.maxGroupId;
    target.totalSize = source.totalSize;
    target.denseIds = source.denseIds;
    target.entryCrcs = std::move(source.entryCrcs);
    target.entryDigests = std::move(source.entryDigests);
    target.entryVersions = std::move(source.entryVersions);
    target.entryFileCounts = std::move(source.entryFileCounts);
    target.holeMaps = source.holeMaps;
    target.holeMapCount = source.holeMapCount;
    // The maps have a single owner. If the source kept the pointer, both destructors would free
    // the same block.
    source.holeMaps = nullptr;
    source.holeMapCount = 0;
    source.hashLookupBuilt = false;
    source.groupCount = 0;
    source.maxGroupId = -1;
    source.mainGroup = -1;
    source.totalSize = 0;
}

// For the files 1, 3, 4 the count is 3 and two ids are missing, so the limit is 5. An unlisted
// group has no files and no map and gives 0.
uint32_t ArchiveIndex::GroupFileLimit(uint32_t group) const {
    uint32_t limit = FileCountOf(group);
    const HoleMap* holes = HolesOf(group);
    if (holes != nullptr) limit += holes->MissingCount();
    return limit;
}

bool ArchiveIndex::FileExists(uint32_t group, uint32_t file) const {
    if (!GroupExists(group)) return false;
    // The hole map knows only the gaps below the last file id, so a larger id would pass as
    // present without this test.
    if (file >= GroupFileLimit(group)) return false;
    const HoleMap* holes = HolesOf(group);
    if (holes == nullptr || holes->Empty()) return true;
    return !holes->Contains(file);
}

uint32_t ArchiveIndex::FileIndexOf(uint32_t group, uint32_t file) const {
    if (!GroupExists(group)) return file;
    const HoleMap* holes = HolesOf(group);
    if (holes == nullptr || holes->Empty()) return file;
    // With the files 1, 3, 4, file 3 has two missing ids below it and lies at 1. The missing file
    // 2 also gives 1, so callers need FileExists first when the id may be absent.
    return file - holes->MissingBelow(file);
}

void ArchiveIndex::ListFileIds(uint32_t group, Vector<uint32_t>& out) const {
    out.Clear();
    if (!GroupExists(group)) return;
    out.Reserve(FileCountOf(group));
    const uint32_t limit = GroupFileLimit(group);
    const HoleMap* holes = HolesOf(group);
    uint32_t id = 0;
    if (holes != nullptr) {
        // Lists the ids between the runs and jumps over each run. With runs 0..0 and 2..2 and a
        // limit of 5, the loop adds 1 and leaves id at 3; the tail below adds 3 and 4.
        for (const HoleRun& run : holes->Runs()) {
            for (; id < run.first && id < limit; ++id) out.PushBack(id);
            id = run.first + run.count;
        }
    }
    for (; id < limit; ++id) out.PushBack(id);
}

// Const because it only fills the mutable cache, so even a const index must not be searched by
// name from two threads at once. It reads nameHashes up to groupCount, so the index must have
// names.
void ArchiveIndex::BuildHashLookup() const {
    hashLookup.Clear();
    hashLookup.Reserve(groupCount);
    for (uint32_t i = 0; i < groupCount; ++i)
        hashLookup.PushBack(HashEntry{nameHashes[i], static_cast<int32_t>(groupIds[i])});
    // The sort has to be stable: equal hashes then stay in table order, and the loop below can let
    // the later one win.
    std::stable_sort(hashLookup.begin(), hashLookup.end(),
                     [](const HashEntry& a, const HashEntry& b) { return a.hash < b.hash; });
    // An equal hash keeps the group of its later position.
    HashEntry* out = hashLookup.begin();
    // Compacts in place, with `out` never ahead of `p`. Entries (5, 10), (5, 12), (7, 3) become
    // (5, 12), (7, 3), and Erase drops the leftover tail.
    for (HashEntry* p = hashLookup.begin(); p != hashLookup.end(); ++p) {
        if (out != hashLookup.begin() && out[-1].hash == p->hash)
            out[-1].group = p->group;
        else
            *out++ = *p;
    }
    hashLookup.Erase(out, hashLookup.end());
    hashLookupBuilt = true;
}

LoadStatus ArchiveIndex::FindGroupByNameHash(int32_t& group, int32_t hash) const {
    // The main group was noted while decoding, so asking for it never builds the sorted table. On
    // failure `group` is left as it was.
    if (mainGroup >= 0 && hash == MainGroupHash) {
        group = mainGroup;
        return LoadStatus::kReady;
    }
    if (!HasNames()) return LoadStatus::kFailed;
    if (!hashLookupBuilt) BuildHashLookup();
    // Compares signed hashes just as the sort in BuildHashLookup does; the two orders must match
    // for the search to work.
    const HashEntry* at = std::lower_bound(hashLookup.begin(), hashLookup.end(), hash,
                                           [](const HashEntry& e, int32_t h) { return e.hash < h; });
    if (at == hashLookup.end() || at->hash != hash) return LoadStatus::kFailed;
    group = at->group;
    return LoadStatus::kReady;
}

void AssignGroupFile(ByteBuffer& out, const uint8_t* group, uint64_t length, uint32_t i, const GroupRef& where) {
    const GroupFileSpan span = FindGroupFileSpan(group, length, i, where);
    // `out` is resized before the copy, so `group` must not point into its storage.
    out.Resize(span.end - span.start);
    // An empty file skips memcpy, which needs valid pointers even for zero bytes.
    if (span.end != span.start) std::memcpy(out.Data(), group + span.start, span.end - span.start);
    out.SetPosition(0);
}

}  // namespace kel
