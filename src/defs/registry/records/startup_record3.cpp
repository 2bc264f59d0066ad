// Start-up record 3's opcodes. Opcode 3 sets how many pairs opcode 1 reads
// and how many default pairs the end of the record fills in.
#include "defs/registry/records/startup_record3.h"

#include "defs/registry/records/record_reading.h"

namespace kel {
namespace {

// Keeps the count and both halves of the pairs at one length, which the loops over pairFirst rely
// on when they index pairSecond. Earlier pairs are lost.
void SizePairs(StartupRecord3& r, int32_t n) {
    r.pairCount = n;
    r.pairFirst.assign(static_cast<size_t>(n), 0);
    r.pairSecond.assign(static_cast<size_t>(n), 0);
}

void ReadTable(ByteBuffer& in, std::vector<StartupRecord3::TableEntry>& table) {
    // A repeated opcode starts again from ten empty entries, so nothing of the earlier table is
    // kept.
    table.assign(10, {});
    for (auto& entry : table) {
        for (int j = 0; j < 4; ++j) {
            entry.values[j] = in.ReadU16();
            const uint16_t n = in.ReadU16();
            // Each list value takes two bytes, so n = 3 needs 6 more bytes. The check comes before
            // the resize so that a damaged count cannot size the list.
            RequireRecordBytes(in, 2ull * n, "a table list");
            entry.lists[j].resize(n);
            for (auto& v : entry.lists[j]) v = in.ReadU16();
        }
    }
}

}  // namespace

void DecodeStartupRecord3(ByteBuffer& in, StartupRecord3& r) {
    bool pairsRead = false;
    for (;;) {
        const uint8_t op = in.ReadU8();
        switch (op) {
            case 0:
                // The defaults apply only when no opcode 1 supplied pairs. With a count of 3 from
                // opcode 3 they are (0, 0), (0, 20) and (0, 40).
                if (!pairsRead) {
                    if (r.pairFirst.empty()) SizePairs(r, 4);
                    for (size_t i = 0; i < r.pairFirst.size(); ++i) {
                        r.pairFirst[i] = 0;
                        r.pairSecond[i] = static_cast<int32_t>(20 * i);
                    }
                }
                return;
            case 1:
                // Without a count from opcode 3 there are four pairs, 16 bytes in all. Opcode 3
                // has to come before this one to change how many are read. The values are signed,
                // so 0xFFFF is stored as -1.
                if (r.pairFirst.empty()) SizePairs(r, 4);
                for (size_t i = 0; i < r.pairFirst.size(); ++i) {
                    r.pairFirst[i] = static_cast<int16_t>(in.ReadU16());
                    r.pairSecond[i] = static_cast<int16_t>(in.ReadU16());
                }
                pairsRead = true;
                break;
            case 2: r.value2 = in.ReadBigSmart(); break;
            // A count of 0 leaves the vectors empty, which opcodes 0 and 1 take as no count given
            // and size to four.
            case 3: SizePairs(r, in.ReadU8()); break;
            case 4: r.flag4 = false; break;
            // An unsigned 24-bit value always fits an int32_t without turning negative, so it
            // cannot be mistaken for the default of -1.
            case 5: r.value5 = static_cast<int32_t>(ReadRecordU24(in)); break;
            case 6: r.value6 = static_cast<int32_t>(ReadRecordU24(in)); break;
            case 7: ReadTable(in, r.table7); break;
            case 8: r.flag8 = false; break;
            case 9: r.value9 = in.ReadU8(); break;
            case 10: r.flag10 = false; break;
            case 11: r.value11 = in.ReadU8(); break;
            case 12:
                r.value12a = in.ReadU16();
                r.value12b = in.ReadU16();
                break;
            case 13: r.value13 = in.ReadU8(); break;
            case 14: r.value14 = in.ReadU8(); break;
            case 15: r.value15 = in.ReadU8(); break;
            case 16: r.flag16 = true; break;
            case 17: r.value17 = in.ReadU32(); break;
            case 18: r.value18 = in.ReadU32(); break;
            case 19: r.value19 = in.ReadU32(); break;
            case 20:
                r.value20a = in.ReadU16();
                r.value20b = in.ReadU8();
                break;
            case 21: r.value21 = in.ReadU8(); break;
            case 22:
                // The two signed bytes lie between the six ids and the seven ids, so these reads
                // must keep this order.
                for (auto& id : r.ids22a) id = in.ReadBigSmart();
                r.signed22a = static_cast<int8_t>(in.ReadU8());
                r.signed22b = static_cast<int8_t>(in.ReadU8());
                for (auto& id : r.ids22b) id = in.ReadBigSmart();
                break;
            case 23: ReadTable(in, r.table23); break;
            // Only the opcode byte is consumed, and the next byte is taken as an opcode. An opcode
            // that carries operands therefore needs its own case to keep the stream in step.
            default: break;  // no operands
        }
    }
}

}  // namespace kel
