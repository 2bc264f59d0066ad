// The column index file reader and its query.
#include "defs/types/db_index.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

#include "core/containers/value_type_descriptor.h"
#include "core/diag/kel_exception.h"
#include "core/memory/shared_block.h"

namespace kel {
namespace {

uint32_t ReadVarint(ByteBuffer& in) {
    uint32_t value = 0;
    for (uint32_t shift = 0;; shift += 7) {
        const uint8_t b = in.ReadU8();
        // Groups past the 32 bits kept are read and dropped.
        if (shift < 32) value |= static_cast<uint32_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) return value;
    }
}

const ValueTypeDescriptor& DescriptorOf(DbIndex::KeyType type) {
    switch (type) {
        case DbIndex::kInt: return ValueTypeDescriptor::Integer();
        case DbIndex::kLong: return ValueTypeDescriptor::Long();
        case DbIndex::kString: return ValueTypeDescriptor::Text();
        default: return ValueTypeDescriptor::Position();
    }
}

// Strict order of two keys of the index's type; vectors have none, so they
// keep the order of the file.
bool KeyLess(DbIndex::KeyType type, const AnyValue& a, const AnyValue& b) {
    switch (type) {
        case DbIndex::kInt: return a.AsInt() < b.AsInt();
        case DbIndex::kLong: return a.AsLong() < b.AsLong();
        case DbIndex::kString: {
            const PooledString& x = a.AsString();
            const PooledString& y = b.AsString();
            const size_t n = std::min(x.Length(), y.Length());
            const int c = n ? std::memcmp(x.Begin(), y.Begin(), n) : 0;
            return c != 0 ? c < 0 : x.Length() < y.Length();
        }
        default: return false;
    }
}

// The smallest bytes an entry can take: its key and a row count.
uint64_t MinEntryBytes(DbIndex::KeyType type) {
    switch (type) {
        case DbIndex::kInt: return 5;
        case DbIndex::kLong: return 9;
        case DbIndex::kString: return 2;
        default: return 14;
    }
}

// The entries sorted by key, one per key: a repeated key keeps the first
// entry's place and the last entry's rows, as if each had been put at its
// sorted place in turn, in n log n rather than n squared.
std::vector<DbIndexEntry> SortKeys(DbIndex::KeyType type, std::vector<DbIndexEntry> read) {
    auto less = [type](const DbIndexEntry& a, const DbIndexEntry& b) { return KeyLess(type, a.key, b.key); };
    if (std::adjacent_find(read.begin(), read.end(), [&](const auto& a, const auto& b) { return !less(a, b); }) ==
        read.end())
        return read;  // already strictly ascending, as the files are written
    std::vector<uint32_t> order(read.size());
    if (type == DbIndex::kInt || type == DbIndex::kLong) {
        // Numbers sort as plain pairs of value and file position, which keeps
        // equal keys in file order as a stable sort does.
        std::vector<std::pair<int64_t, uint32_t>> keys(read.size());
        for (uint32_t i = 0; i < keys.size(); ++i)
            keys[i] = {type == DbIndex::kInt ? read[i].key.AsInt() : read[i].key.AsLong(), i};
        std::sort(keys.begin(), keys.end());
        for (uint32_t i = 0; i < keys.size(); ++i) order[i] = keys[i].second;
    } else {
        for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t a, uint32_t b) { return less(read[a], read[b]); });
    }
    std::vector<DbIndexEntry> out;
    out.reserve(read.size());
    for (size_t i = 0; i < order.size();) {
        size_t last = i;
        while (last + 1 < order.size() && !less(read[order[i]], read[order[last + 1]])) ++last;
        DbIndexEntry& entry = out.emplace_back(std::move(read[order[i]]));
        if (last != i) entry.rows = std::move(read[order[last]].rows);
        i = last + 1;
    }
    return out;
}

// Vector keys have no order: they stay in file order, and a key equal to an
// earlier one gives its rows to that entry. Their coordinates are made from
// 32-bit integers, never NaN nor -0, so equal floats are equal bits and a map
// of the bits finds the earlier entry.
std::vector<DbIndexEntry> MergeVectorKeys(std::vector<DbIndexEntry> read) {
    using Bits = std::tuple<int32_t, uint32_t, uint32_t, uint32_t>;
    auto bitsOf = [](const AnyValue& value) {
        const AnyValuePosition p = value.AsPosition();
        uint32_t x, y, z;
        std::memcpy(&x, &p.x, 4);
        std::memcpy(&y, &p.y, 4);
        std::memcpy(&z, &p.z, 4);
        return Bits{p.level, x, y, z};
    };
    std::map<Bits, uint32_t> held;
    std::vector<DbIndexEntry> out;
    for (DbIndexEntry& entry : read) {
        const auto [at, added] = held.emplace(bitsOf(entry.key), static_cast<uint32_t>(out.size()));
        if (added)
            out.push_back(std::move(entry));
        else
            out[at->second].rows = std::move(entry.rows);
    }
    return out;
}

}  // namespace

const std::vector<uint32_t>& DbIndex::FindRows(const AnyValue& key) const {
    static const std::vector<uint32_t> kNone;
    if (key.Descriptor() != &DescriptorOf(keyType)) return kNone;
    if (keyType == kVector) {
        for (const DbIndexEntry& e : entries)
            if (AnyValue::Equals(e.key, key)) return e.rows;
        return kNone;
    }
    const auto at = std::lower_bound(entries.begin(), entries.end(), key, [this](const DbIndexEntry& e, const AnyValue& k) {
        return KeyLess(keyType, e.key, k);
    });
    if (at == entries.end() || !AnyValue::Equals(at->key, key)) return kNone;
    return at->rows;
}

SharedRef<DbIndex> DecodeDbIndex(ByteBuffer& in) {
    auto index = MakeShared<DbIndex>();
    const uint8_t type = in.ReadU8();
    if (type > DbIndex::kVector) KEL_THROW("database index: key type %u at offset 0 is not 0 to 3", type);
    index->keyType = static_cast<DbIndex::KeyType>(type);
    const ValueTypeDescriptor& descriptor = DescriptorOf(index->keyType);
    const uint32_t count = ReadVarint(in);
    // Bounded by what the bytes can hold before anything is reserved.
    if (count > in.Remaining() / MinEntryBytes(index->keyType))
        KEL_THROW("database index: %u entries cannot fit in the %llu bytes left at offset %llu", count,
                  static_cast<unsigned long long>(in.Remaining()), static_cast<unsigned long long>(in.Position()));
    std::vector<DbIndexEntry> read(count);
    for (uint32_t i = 0; i < count; ++i) {
        DbIndexEntry& entry = read[i];
        descriptor.Decode(in, entry.key);
        entry.key.SetDescriptor(&descriptor);
        const uint32_t rows = ReadVarint(in);
        if (rows > in.Remaining())
            KEL_THROW("database index: entry %u names %u rows with %llu bytes left at offset %llu", i, rows,
                      static_cast<unsigned long long>(in.Remaining()), static_cast<unsigned long long>(in.Position()));
        entry.rows.resize(rows);
        for (uint32_t r = 0; r < rows; ++r) entry.rows[r] = ReadVarint(in);
    }
    if (index->keyType == DbIndex::kVector)
        index->entries = MergeVectorKeys(std::move(read));
    else
        index->entries = SortKeys(index->keyType, std::move(read));
    return index;
}

}  // namespace kel
