// The five small start-up records and the dispatch of the eight groups to
// their decoders. A record is decoded into a fresh object and only stored
// once it is whole, so a damaged file never leaves half a record behind.
#include "defs/registry/records/startup_records.h"

#include <bit>

#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"

namespace kel {
namespace {

// A count byte and then that many bytes, each widened to an int32_t. The new list replaces the old
// one, and a count of 0 empties it.
void ReadByteList(ByteBuffer& in, std::vector<int32_t>& list) {
    const uint8_t n = in.ReadU8();
    list.clear();
    for (uint8_t i = 0; i < n; ++i) list.push_back(in.ReadU8());
}

// The rotation loses no bits: 0x11223344 becomes 0x22334411.
int32_t ReadColour(ByteBuffer& in) {
    // The top byte of the file's value becomes the bottom byte.
    return static_cast<int32_t>(std::rotl(in.ReadU32(), 8));
}

// If decode throws, the field keeps the record it had. On success the assignment destroys that
// earlier record, so raw pointers into it must not be kept across a reload.
template <typename Record>
void Store(std::unique_ptr<Record>& field, ByteBuffer& file, void (*decode)(ByteBuffer&, Record&)) {
    auto record = std::make_unique<Record>();
    decode(file, *record);
    field = std::move(record);
}

// Replaces whatever the field holds, including a record decoded earlier, with one made of the
// member initialisers alone.
template <typename Record>
void StoreDefaults(std::unique_ptr<Record>& field) {
    field = std::make_unique<Record>();
}

}  // namespace

void DecodeStartupRecord1(ByteBuffer& in, StartupRecord1& r) {
    for (;;) {
        switch (in.ReadU8()) {
            case 0: return;
            case 1: r.value1 = in.ReadU16(); break;
            case 10: r.value10 = in.ReadU16(); break;
            // Other opcodes are skipped as single bytes without operands. The loop ends only at
            // opcode 0 or when a read throws at the end of the bytes.
            default: break;
        }
    }
}

void DecodeStartupRecord4(ByteBuffer& in, StartupRecord4& r) {
    for (;;) {
        switch (in.ReadU8()) {
            case 0: return;
            case 1: r.value1 = in.ReadU16(); break;
            default: break;
        }
    }
}

void DecodeStartupRecord6(ByteBuffer& in, StartupRecord6& r) {
    for (;;) {
        switch (in.ReadU8()) {
            case 0: return;
            case 1:
                ReadByteList(in, r.kinds);
                // The counts describe the current list only, so they restart when a repeated
                // opcode 1 replaces it. Kinds 0, 2, 2, 5 give one zero and two twos.
                r.kindZeroCount = 0;
                r.kindTwoCount = 0;
                for (int32_t kind : r.kinds) {
                    if (kind == 0) ++r.kindZeroCount;
                    if (kind == 2) ++r.kindTwoCount;
                }
                break;
            case 3: r.value3 = in.ReadU8(); break;
            case 4: r.value4 = in.ReadU8(); break;
            case 5: ReadByteList(in, r.list5); break;
            case 6: ReadByteList(in, r.list6); break;
            case 7:
                // As many bytes as there are kinds now, each one past the offset.
                r.kindOffsets.assign(r.kinds.size(), 0);
                for (auto& offset : r.kindOffsets) offset = static_cast<int32_t>(in.ReadU8()) - 1;
                break;
            default: break;
        }
    }
}

void DecodeStartupRecord10(ByteBuffer& in, StartupRecord10& r) {
    for (;;) {
        const uint8_t op = in.ReadU8();
        switch (op) {
            case 0: return;
            case 1: r.value1 = static_cast<int32_t>(in.ReadU32()); break;
            case 2: r.colour2 = ReadColour(in); break;
            case 3: r.colour3 = ReadColour(in); break;
            case 4: r.byte4 = in.ReadU8(); break;
            case 5: r.byte5 = in.ReadU8(); break;
            case 6: r.value6 = static_cast<int32_t>(in.ReadU32()); break;
            case 7: r.colour7 = ReadColour(in); break;
            default:
                // Opcodes 8 to 99 fall through with no operand, while everything from 100 up
                // carries a 16-bit value.
                if (op >= 100) {
                    // The low three bits of op - 100 pick the row and the rest the column. Opcode
                    // 117 gives 17, which is row 1, column 2; opcode 103 gives row 3 and so has no
                    // cell.
                    const int row = (op - 100) & 7;
                    const int column = (op - 100) >> 3;
                    const uint16_t value = in.ReadU16();
                    // Opcodes naming a cell outside the 3 x 5 table keep their operand but store nothing.
                    if (row < 3 && column < 5) r.table[row][column] = value;
                }
                break;
        }
    }
}

void DecodeStartupRecord12(ByteBuffer& in, StartupRecord12& r) {
    for (;;) {
        switch (in.ReadU8()) {
            case 0: return;
            case 1:
                r.first = in.ReadBigSmart();
                r.second = in.ReadBigSmart();
                break;
            default: break;
        }
    }
}

void DecodeStartupRecord(int32_t group, ByteBuffer& file, StartupRecords& records) {
    // Remembered because decoding moves the position; the error message reports the bytes from
    // here to the end of the file.
    const uint64_t start = file.Position();
    try {
        switch (group) {
            case 1: Store(records.record1, file, &DecodeStartupRecord1); break;
            case 3: Store(records.record3, file, &DecodeStartupRecord3); break;
            case 4: Store(records.record4, file, &DecodeStartupRecord4); break;
            case 6: Store(records.record6, file, &DecodeStartupRecord6); break;
            case 7: Store(records.record7, file, &DecodeStartupRecord7); break;
            case 9: Store(records.record9, file, &DecodeStartupRecord9); break;
            case 10: Store(records.record10, file, &DecodeStartupRecord10); break;
            case 12: Store(records.record12, file, &DecodeStartupRecord12); break;
            // Thrown inside the try block, so an unknown group is reported with the same archive
            // and group prefix as a damaged record.
            default: KEL_THROW("group %d holds no start-up record", group);
        }
    } catch (const KelException& e) {
        // Wraps the decoder's message, which tells what went wrong, with which record it was. The
        // caller still gets a KelException.
        KEL_THROW("start-up record of archive %d group %d (%llu bytes): %s", kStartupArchive, group,
                  static_cast<unsigned long long>(file.Length() - start), e.Message());
    }
}

// Returns true when the file was decoded and false when defaults were stored instead. For the
// eight known groups the matching field is set either way, and a failed decode replaces an earlier
// good record with defaults. Only KelException is handled here; other exceptions pass through.
bool DecodeStartupRecordOrDefaults(int32_t group, ByteBuffer& file, StartupRecords& records) {
    try {
        DecodeStartupRecord(group, file, records);
        return true;
    } catch (const KelException& e) {
        Logger::Instance().Log("%s; its defaults stand (rebuild or re-download archive 28)", e.Message());
    }
    switch (group) {
        case 1: StoreDefaults(records.record1); break;
        case 3: {
            // The defaults as an empty record gives them: four pairs (0, 20 x i).
            ByteBuffer end(1);
            // The single byte is opcode 0, so the decoder goes straight to its end step and fills
            // in the pairs. StoreDefaults would leave pairCount at 4 with both pair vectors empty.
            end.WriteU8(0);
            // Back to the start, so that the decoder reads the byte just written.
            end.SetPosition(0);
            Store(records.record3, end, &DecodeStartupRecord3);
            break;
        }
        case 4: StoreDefaults(records.record4); break;
        case 6: StoreDefaults(records.record6); break;
        case 7: StoreDefaults(records.record7); break;
        case 9: StoreDefaults(records.record9); break;
        case 10: StoreDefaults(records.record10); break;
        case 12: StoreDefaults(records.record12); break;
        // An unknown group has no field to fill, so it is logged above and the records stay
        // unchanged.
        default: break;
    }
    return false;
}

}  // namespace kel
