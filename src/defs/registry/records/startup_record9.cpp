// Start-up record 9's opcodes: level tables (opcode 2) and the curves that
// name them (opcode 1). Only the capped threshold is ten times a table entry.
#include "defs/registry/records/startup_record9.h"

#include <algorithm>

#include "core/diag/kel_exception.h"
#include "defs/registry/records/record_reading.h"

namespace kel {
namespace {

// The count byte creates the tables, each filled by BuildLevelTable. Blocks of a table number, an
// entry count and 32-bit entries then replace the contents of the tables they name, until a table
// number of 0xFF ends the list. Tables without a block keep what BuildLevelTable gave them.
void ReadTables(ByteBuffer& in, StartupRecord9& r) {
    // The curves point into the tables: new tables after them would leave them dangling.
    if (!r.curves.empty())
        KEL_THROW("level tables at offset %llu follow the curves that name tables",
                  static_cast<unsigned long long>(in.Position() - 1));
    const uint8_t n = in.ReadU8();
    r.tables.clear();
    for (uint8_t i = 0; i < n; ++i) {
        r.tables.push_back(std::make_unique<LevelTable>());
        BuildLevelTable(*r.tables.back());
    }
    for (uint8_t t = in.ReadU8(); t != 0xFF; t = in.ReadU8()) {
        if (t >= r.tables.size())
            KEL_THROW("level table %u at offset %llu is past the record's %zu tables", t,
                      static_cast<unsigned long long>(in.Position() - 1), r.tables.size());
        const uint16_t count = in.ReadU16();
        RequireRecordBytes(in, 4ull * count, "a level table");
        WordArray& entries = r.tables[t]->entries;
        entries.Resize(0);
        entries.Resize(count);
        for (uint16_t k = 0; k < count; ++k) entries[k] = in.ReadU32();
    }
}

// A curve can name only tables already read, so opcode 2 must come before the opcode 1 that uses
// them. The slot byte decides where an entry is stored: a slot named twice keeps the later entry,
// and one never named keeps id -1.
void ReadCurves(ByteBuffer& in, StartupRecord9& r) {
    const uint8_t n = in.ReadU8();
    r.curves.assign(n, LevelCurve{});
    for (uint8_t i = 0; i < n; ++i) {
        // Taken before the slot byte is read, so both errors below point at the start of the
        // entry.
        const uint64_t entryAt = in.Position();
        const uint8_t slot = in.ReadU8();
        if (slot >= n)
            KEL_THROW("level curve slot %u at offset %llu is past the record's %u curves", slot,
                      static_cast<unsigned long long>(entryAt), n);
        LevelCurve curve;
        curve.id = slot;
        curve.levelLimit = in.ReadU16();
        const uint8_t flags = in.ReadU8();
        // The cap level sits ahead of the table number and base in the file, so it is consumed
        // here whenever bit 1 is set, even if bit 0 is clear and the value goes unused.
        const int32_t capLevel = (flags & 2) ? in.ReadU8() : 0;
        curve.table = &DefaultLevelTable();
        if (flags & 4) {
            const uint8_t t = in.ReadU8();
            if (t >= r.tables.size())
                KEL_THROW("level curve at offset %llu names table %u of %zu", static_cast<unsigned long long>(entryAt),
                          t, r.tables.size());
            curve.table = r.tables[t].get();
        }
        curve.levelBase = (flags & 8) ? static_cast<int8_t>(in.ReadU8()) : 1;
        curve.lastFlag = in.ReadU8() == 1;
        if (flags & 1) {
            curve.capped = true;
            curve.capLevel = capLevel;
            // A level below the base wraps to a large number and so takes the last entry.
            uint32_t m = std::min<uint32_t>(curve.levelLimit, static_cast<uint32_t>(capLevel)) -
                         static_cast<uint32_t>(curve.levelBase);
            // With limit 99, cap 120 and base 1, m is 98 and the threshold is ten times
            // entries[97]. A level equal to the base gives m = 0 and a threshold of 0.
            const uint64_t entries = curve.table->entries.Count();
            if (m == 0 || entries == 0) {
                curve.cappedThreshold = 0;
            } else {
                // This also catches the wrapped case: level 5 with base 10 gives 4294967291, which
                // is cut to the entry count. The index m - 1 then stays inside the table.
                if (m > entries) m = static_cast<uint32_t>(entries);
                curve.cappedThreshold = static_cast<int32_t>(10u * curve.table->entries[m - 1]);
            }
        }
        r.curves[slot] = curve;
    }
}

}  // namespace

void DecodeStartupRecord9(ByteBuffer& in, StartupRecord9& r) {
    for (;;) {
        const uint8_t op = in.ReadU8();
        switch (op) {
            case 0: return;
            case 1: ReadCurves(in, r); break;
            case 2: ReadTables(in, r); break;
            default: break;  // no operands
        }
    }
}

}  // namespace kel
