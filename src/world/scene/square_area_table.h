// The square area tables of the world-map archive (archive 23, group 3, file
// x | z << 7): the area id of each of a square's 64 zones, run-length coded,
// and the list that fetches, decodes and keeps them. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <unordered_map>

#include "cache/load_status.h"
#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"

namespace kel {

class Kx9Client;
struct ArchiveDescriptor;

inline constexpr uint32_t kWorldMapArchive = 23;
inline constexpr uint32_t kSquareAreaGroup = 3;

// 64 area ids of one square, index = zone x in the square * 8 + zone z.
struct SquareAreaTable {
    std::array<int32_t, 64> areaIds;
    // The id of a table of at most one run, else -1.
    int32_t uniformId = -1;

    SquareAreaTable() { areaIds.fill(-1); }
    // Decodes a file (runs of a 24-bit id and an 8-bit length); never throws:
    // a short file leaves the rest 0.
    static void Decode(const uint8_t* data, size_t length, SquareAreaTable& table);
};

class SquareAreaTableList {
public:
    // `budget` tables are kept; 0 keeps every table.
    SquareAreaTableList(Kx9Client* cache, const ArchiveDescriptor* archive, int32_t budget = 0)
        : cache_(cache), archive_(archive), budget_(budget) {}

    // The table of square (x, z): ready with it, not yet while it is fetched,
    // failed when the archive has no such file.
    LoadStatus Get(SharedRef<SquareAreaTable>& out, int32_t x, int32_t z);

    size_t Size() const { return entries_.size(); }

private:
    using UseOrder = std::list<uint32_t>;
    struct Entry {
        SharedRef<SquareAreaTable> table;
        UseOrder::iterator use;
    };
    void Store(uint32_t key, const SharedRef<SquareAreaTable>& table);

    Kx9Client* cache_;
    const ArchiveDescriptor* archive_;
    int32_t budget_;
    UseOrder useOrder_;  // most recent first
    std::unordered_map<uint32_t, Entry> entries_;
};

}  // namespace kel
