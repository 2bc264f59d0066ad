// ArchiveIndex: one archive's list of groups with their CRC-32, version,
// optional Whirlpool digest and name hash, and the file ids inside each group.
// The tables hold one entry per listed group, in the order of `groupIds`, so
// their size follows the body and not the largest id a server names; a group
// id finds its entry directly when the ids run 0, 1, 2, ... and by binary
// search otherwise. The missing file ids of sparse groups are kept as runs.
// The decoder checks every read against the buffer and the tables against sane
// sizes, so a damaged index fails with an exception instead of a wild table.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "cache/load_status.h"
#include "cache/worker/group_layout.h"
#include "core/containers/vector.h"
#include "core/containers/zero_array.h"
#include "core/text/byte_buffer.h"

namespace kel {

// h = h * 31 + c over the name's bytes as signed chars, in 32-bit arithmetic.
int32_t NameHash(const char* name);
// The name hash of "main", whose group every archive may single out.
extern const int32_t MainGroupHash;

// The entry of `group` among ids listed in ascending order (a repeated id
// keeps its last entry), or -1. `dense` says the ids are 0 .. count - 1.
int64_t FindGroupEntry(const U32Array& ids, bool dense, uint32_t group);

// Main thread only (the cache client's), like the client that holds it.
class ArchiveIndex {
public:
    static constexpr size_t kDigestSize = 64;
    // Group ids beyond this are taken as a damaged index: per-id state
    // elsewhere (the disk cache's) is sized by the largest id.
    static constexpr uint32_t kMaxGroupId = (1u << 22) - 1;

    // Missing file ids of one group, as runs of consecutive ids in ascending
    // order. A run also records how many ids the runs before it miss, so rank
    // and count questions take one binary search however many ids are missing.
    struct HoleRun {
        uint32_t first;
        uint32_t count;
        uint32_t missingBefore;
    };
    class HoleMap {
    public:
        bool Empty() const { return runs_.Empty(); }
        void Clear() { runs_.Clear(); }
        // Adds the ids first .. first + count - 1, above every id already held.
        void AppendRun(uint32_t first, uint32_t count) {
            assert(count != 0 && (runs_.Empty() || first >= runs_.Back().first + runs_.Back().count));
            runs_.PushBack(HoleRun{first, count, MissingCount()});
        }
        uint32_t MissingCount() const {
            return runs_.Empty() ? 0 : runs_.Back().missingBefore + runs_.Back().count;
        }
        bool Contains(uint32_t id) const {
            const HoleRun* run = RunAtOrBelow(id);
            return run != nullptr && id - run->first < run->count;
        }
        // How many missing ids lie below `id`.
        uint32_t MissingBelow(uint32_t id) const {
            const HoleRun* run = RunAtOrBelow(id);
            if (run == nullptr) return 0;
            return run->missingBefore + std::min(id - run->first, run->count);
        }
        const Vector<HoleRun>& Runs() const { return runs_; }

    private:
        // The last run starting at or below `id`, or null.
        const HoleRun* RunAtOrBelow(uint32_t id) const {
            const HoleRun* at = std::upper_bound(runs_.begin(), runs_.end(), id,
                                                 [](uint32_t v, const HoleRun& r) { return v < r.first; });
            return at == runs_.begin() ? nullptr : at - 1;
        }
        Vector<HoleRun> runs_;
    };

    ArchiveIndex() = default;
    ~ArchiveIndex() { Clear(*this); }
    ArchiveIndex(const ArchiveIndex&) = delete;
    ArchiveIndex& operator=(const ArchiveIndex&) = delete;

    // Decodes the body that follows the format byte and revision, from the
    // buffer's position. The caller has set crc, digest and revision. Throws
    // kel::KelException naming the field and offset when the body is short or
    // out of bounds; the tables are then cleared.
    static void Decode(ArchiveIndex& index, ByteBuffer& buffer);
    // Reads the format byte (and for format 7 the revision) and decodes the
    // body; any other format leaves the index without groups and answers false.
    static bool DecodeWithHeader(ArchiveIndex& index, ByteBuffer& buffer);

    static void MoveAssign(ArchiveIndex& target, ArchiveIndex& source);
    static void Clear(ArchiveIndex& index);

    bool IsHeld() const { return singleValue != 0 || !entryVersions.Empty(); }
    // The group's entry in the tables, or -1 when the index does not list it.
    int64_t EntryOf(uint32_t group) const { return FindGroupEntry(groupIds, denseIds, group); }
    // A listed group whose version is -1 is no group: -1 is what every
    // unlisted id holds.
    bool GroupExists(uint32_t group) const {
        const int64_t e = EntryOf(group);
        return e >= 0 && entryVersions[static_cast<uint64_t>(e)] != -1;
    }
    // What the index gives a listed group; -1 (0xFFFFFFFF) and 0 files for any other.
    int32_t VersionOf(uint32_t group) const {
        const int64_t e = EntryOf(group);
        return e < 0 ? -1 : entryVersions[static_cast<uint64_t>(e)];
    }
    uint32_t CrcOf(uint32_t group) const {
        const int64_t e = EntryOf(group);
        return e < 0 ? 0xFFFFFFFFu : entryCrcs[static_cast<uint64_t>(e)];
    }
    uint32_t FileCountOf(uint32_t group) const {
        const int64_t e = EntryOf(group);
        return e < 0 ? 0 : entryFileCounts[static_cast<uint64_t>(e)];
    }
    bool HasNames() const { return !nameHashes.Empty(); }
    bool HasDigests() const { return !entryDigests.Empty(); }
    // The group's 64-byte digest, or null when the index has none for it.
    const uint8_t* GroupDigest(uint32_t group) const {
        const int64_t e = HasDigests() ? EntryOf(group) : -1;
        return e < 0 ? nullptr : entryDigests.Data() + kDigestSize * static_cast<uint64_t>(e);
    }

    bool FileExists(uint32_t group, uint32_t file) const;
    // The number of file slots of the group: its last file id + 1.
    uint32_t GroupFileLimit(uint32_t group) const;
    // Where the file lies in the unpacked group: file minus the missing ids below it.
    uint32_t FileIndexOf(uint32_t group, uint32_t file) const;
    void ListFileIds(uint32_t group, Vector<uint32_t>& out) const;
    LoadStatus FindGroupByNameHash(int32_t& group, int32_t hash) const;

    uint32_t crc = 0;
    ByteArray digest;
    int32_t revision = 0;
    uint8_t singleValue = 0;
    uint32_t groupCount = 0;
    // Listed ids in ascending order; entry i of every table below is groupIds[i].
    U32Array groupIds;
    bool denseIds = false;  // groupIds[i] == i for every i
    ZeroArray<int32_t> nameHashes;
    // (hash, group) sorted by signed hash; built by the first name lookup.
    struct HashEntry {
        int32_t hash;
        int32_t group;
    };
    mutable Vector<HashEntry> hashLookup;
    mutable bool hashLookupBuilt = false;
    int32_t mainGroup = -1;
    int32_t maxGroupId = -1;
    int64_t totalSize = 0;
    U32Array entryCrcs;
    // 64 bytes per entry, or empty when the index carries no digests.
    ByteArray entryDigests;
    ZeroArray<int32_t> entryVersions;
    U16Array entryFileCounts;
    // One map per entry up to the last entry with missing ids, or null when
    // no group has any.
    HoleMap* holeMaps = nullptr;
    uint32_t holeMapCount = 0;

private:
    const HoleMap* HolesOf(uint32_t group) const {
        if (holeMaps == nullptr) return nullptr;
        const int64_t e = EntryOf(group);
        return e >= 0 && e < holeMapCount ? &holeMaps[e] : nullptr;
    }
    static void FreeHoleMaps(ArchiveIndex& index);
    void BuildHashLookup() const;
};

// Copies file i of an unpacked multi-file group (one byte, then big-endian u32
// offsets; file i spans offset i to offset i + 1) into out at position 0.
// Throws kel::KelException, naming `where`, when the offsets do not fit.
void AssignGroupFile(ByteBuffer& out, const uint8_t* group, uint64_t length, uint32_t i,
                     const GroupRef& where = {0, 0});
inline void AssignGroupFile(ByteBuffer& out, const ByteBuffer& group, uint32_t i, const GroupRef& where = {0, 0}) {
    AssignGroupFile(out, group.Data(), group.Length(), i, where);
}

}  // namespace kel
