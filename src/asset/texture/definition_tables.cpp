// Decoding of the material and texture definition files and the building of
// their tables. Every read is checked against the file's end: a damaged file
// loses its own entry and nothing else.
#include "asset/texture/definition_tables.h"

#include <cstring>
#include <utility>

#include "cache/client/archive_table.h"
#include "cache/kx9_client.h"
#include "core/diag/logger.h"

namespace kel {
namespace {

// An angle is a signed 16-bit value in these units.
constexpr float kAngleUnit = 6.0560167e-05f;

// Big-endian cursor over bytes it does not own. The first failure sticks: later reads return 0
// without moving, so a decoder can run through a whole layout and test Ok() once at the end. The
// `what` pointer is kept, not copied, so it must outlive the reader; the callers here pass
// literals.
class Reader {
public:
    Reader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

    bool Ok() const { return ok_; }
    const char* Failure() const { return failure_; }

    uint8_t U8(const char* what) {
        if (!Need(1, what)) return 0;
        return bytes_[at_++];
    }
    uint16_t U16(const char* what) {
        if (!Need(2, what)) return 0;
        const uint16_t v = static_cast<uint16_t>((bytes_[at_] << 8) | bytes_[at_ + 1]);
        at_ += 2;
        return v;
    }
    uint32_t U32(const char* what) {
        if (!Need(4, what)) return 0;
        // Each byte is widened to unsigned first, because a top byte of 128 or more shifted by 24
        // would not fit a signed int.
        const uint32_t v = (uint32_t{bytes_[at_]} << 24) | (uint32_t{bytes_[at_ + 1]} << 16) |
                           (uint32_t{bytes_[at_ + 2]} << 8) | uint32_t{bytes_[at_ + 3]};
        at_ += 4;
        return v;
    }
    float F32(const char* what) {
        const uint32_t bits = U32(what);
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    // The cast to int16_t brings in the sign before scaling: 0x4000 gives about 0.992, 0xC000
    // about -0.992.
    float Angle(const char* what) { return static_cast<float>(static_cast<int16_t>(U16(what))) * kAngleUnit; }
    // A mode byte that must index an enumeration of `count` values.
    uint8_t Mode(uint8_t value, uint8_t count, const char* what) {
        // With a count of 4, 3 passes and 4 fails. Testing ok_ first keeps the name of the
        // earliest failure. The bad value is still returned, so the record is usable only if Ok()
        // holds afterwards.
        if (ok_ && value >= count) {
            ok_ = false;
            failure_ = what;
        }
        return value;
    }

private:
    bool Need(size_t n, const char* what) {
        if (!ok_) return false;
        // at_ never passes size_, so the subtraction cannot wrap, whereas at_ + n could for a huge
        // n.
        if (size_ - at_ < n) {
            ok_ = false;
            failure_ = what;
            return false;
        }
        return true;
    }

    const uint8_t* bytes_;
    size_t size_;
    size_t at_ = 0;
    bool ok_ = true;
    const char* failure_ = "";
};

// Codes 0 to 4 give 64, 128, 256, 512 and 1024. A larger code gives 0 and does not count as
// damage.
int32_t SizeFromCode(uint8_t code) {
    return code <= 4 ? 64 << code : 0;
}

void ReadModeH(Reader& r, MaterialFileRecord& m) {
    m.modeH = r.Mode(r.U8("mode H"), 2, "mode H");
    // The extra byte is in the file only for mode 1; otherwise h1 keeps its default of 255.
    if (m.modeH == 1) m.h1 = r.U8("H1");
}

// Two 3-bit fields share one byte: 0x0A gives J1 = 2 and J2 = 1. Each field can hold up to 7, so 4
// to 7 are refused as damage; the top two bits are ignored.
void ReadModesJ(Reader& r, MaterialFileRecord& m) {
    const uint8_t j = r.U8("modes J");
    m.modeJ1 = r.Mode(j & 7, 4, "mode J1");
    m.modeJ2 = r.Mode((j >> 3) & 7, 4, "mode J2");
}

// Fields have no tags, so the flag words alone decide which ones follow. Moving, adding or
// dropping a read shifts every later field.
void ReadFormat0(Reader& r, MaterialFileRecord& m) {
    m.size = SizeFromCode(r.U8("size code"));
    const uint32_t a = r.U32("flags A");
    for (int i = 0; i < 5; ++i) m.flagA[i] = (a >> i) & 1;
    // Bits 0 and 4 share one id, as do bits 1 and 3 below: flags of 0x0A set two flags but bring a
    // single id A2. Bit 2 brings none.
    if (a & 0x11) m.idA1 = static_cast<int32_t>(r.U32("id A1"));
    if (m.flagA[1] || m.flagA[3]) m.idA2 = static_cast<int32_t>(r.U32("id A2"));
    ReadModesJ(r, m);
    const uint32_t b = r.U32("flags B");
    m.flagF0 = b & 1;
    m.flagB1 = (b >> 1) & 1;
    m.flagF1 = (b >> 2) & 1;
    m.flagF2 = (b >> 3) & 1;
    if (b & (1u << 4)) {
        m.valueF3 = r.F32("value F3");
        m.valueB1 = r.F32("value B1");
    }
    // This value hangs on bit 1 of flags A, not on flags B like its neighbours.
    if (m.flagA[1]) m.valueF4 = r.F32("value F4");
    m.flagH0 = r.U8("flag H0") == 1;
    m.modeG = r.Mode(r.U8("mode G"), 4, "mode G");
    ReadModeH(r, m);
    if (b & (1u << 11)) {
        m.valueF5 = r.F32("value F5");
        m.valueF6 = r.F32("value F6");
        m.valueF7 = r.F32("value F7");
    }
    const uint8_t angles = r.U8("angle flags");
    if (angles & 1) m.angleE1 = r.Angle("angle E1");
    if (angles & 2) m.angleE2 = r.Angle("angle E2");
    // Only a byte of exactly 1 opens the block. Without it the slot index is not read either and
    // stays 0.
    if (r.U8("block C flag") == 1) {
        m.blockC = true;
        m.c1 = static_cast<int8_t>(r.U8("C1"));
        m.c2 = static_cast<int8_t>(r.U8("C2"));
        m.wordC = r.U32("word C");
        m.c3 = r.U8("C3");
        m.flagC4 = r.U8("C4") == 1;
        m.c5 = r.U8("C5");
        m.flagC6 = r.U8("C6") == 1;
        m.flagC7 = r.U8("C7") == 1;
        m.c8 = r.U8("C8");
        m.c9 = r.U8("C9");
        m.slotIndex = r.U16("slot index");
    }
}

// The second layout has one flag word, and its optional fields do not follow in bit order. It
// carries no single size code, so `size` keeps its default of 64.
void ReadFormat1(Reader& r, MaterialFileRecord& m) {
    const uint32_t f = r.U32("flags");
    auto bit = [f](int n) { return ((f >> n) & 1) != 0; };
    m.flagF0 = bit(0);
    m.flagF1 = bit(2);
    m.flagF2 = bit(3);
    m.flagN = bit(10);
    for (int i = 0; i < 3; ++i)
        if (bit(5 + i)) {
            m.sizeN[i] = SizeFromCode(r.U8("size code N"));
            m.idN[i] = static_cast<int32_t>(r.U32("id N"));
        }
    if (bit(12)) m.valueF3 = r.F32("value F3");
    if (bit(13)) m.valueF4 = r.F32("value F4");
    if (bit(14)) m.valueN4 = r.F32("value N4");
    if (bit(15)) m.wordN5 = r.U32("word N5");
    // Bit 6 is used twice: it also announced the second size and id pair in the loop above.
    if (bit(6)) m.valueN6 = r.F32("value N6");
    if (bit(11)) {
        m.valueF5 = r.F32("value F5");
        m.valueF6 = r.F32("value F6");
        m.valueF7 = r.F32("value F7");
    }
    if (bit(16)) m.valueN7 = r.F32("value N7");
    if (bit(17)) m.valueN8 = r.F32("value N8");
    if (bit(8)) m.angleE1 = r.Angle("angle E1");
    if (bit(9)) m.angleE2 = r.Angle("angle E2");
    ReadModesJ(r, m);
    m.modeG = r.Mode(r.U8("mode G"), 4, "mode G");
    m.modeD = r.Mode(r.U8("mode D"), 3, "mode D");
    ReadModeH(r, m);
    m.slotIndex = r.U16("slot index");
    // The value is dropped, but the read must stay: a file that ends before this byte counts as
    // damaged.
    r.U8("last byte");
}

// The cast checks nothing; it relies on Mode() having limited J1 and J2 to 0 to 3 during decoding.
TextureWrap WrapOf(uint8_t mode) {
    return static_cast<TextureWrap>(mode);
}

}  // namespace

// Writes straight into `out`, so a failure can leave it half filled. An empty file fails at
// "format". `id` and `loaded` are left to the caller, and bytes after the last field are not
// looked at.
bool DecodeMaterialFile(const uint8_t* bytes, size_t size, MaterialFileRecord& out, std::string* error) {
    Reader r(bytes, size);
    out.format = r.U8("format");
    if (r.Ok()) {
        if (out.format == 0)
            ReadFormat0(r, out);
        else
            ReadFormat1(r, out);
    }
    if (!r.Ok()) {
        if (error != nullptr) *error = std::string("damaged at ") + r.Failure();
        return false;
    }
    return true;
}

MaterialDefinition ToMaterialDefinition(const MaterialFileRecord& record) {
    MaterialDefinition d;
    // The second layout names three textures (ids N1 to N3).
    d.threeTextures = record.format != 0 ? 1 : 0;
    d.wrapS = WrapOf(record.modeJ1);
    d.wrapT = WrapOf(record.modeJ2);
    return d;
}

// Runs opcodes until a 0, the only way to succeed: 02 00 7F 00 3F 00 gives 128 by 64. A list that
// stops without the 0 fails at "opcode". A repeated opcode overwrites the earlier value.
bool DecodeTextureDefinition(const uint8_t* bytes, size_t size, TextureDefinition& out, std::string* error) {
    Reader r(bytes, size);
    for (;;) {
        const uint8_t op = r.U8("opcode");
        if (!r.Ok()) break;
        switch (op) {
            case 0:
                out.loaded = true;
                return true;
            case 1: {
                const uint16_t source = r.U16("source id");
                out.sourceId = source == 0xFFFF ? -1 : source;
                break;
            }
            case 2: {
                const uint16_t w = r.U16("width");
                const uint16_t h = r.U16("height");
                // Sizes are stored less one, so 0 means 1 and 0xFFFF means 65536, which is why the
                // fields are wider than 16 bits.
                out.width = w + 1;
                out.height = h + 1;
                break;
            }
            case 3:
                r.U8("skipped byte");
                break;
            case 4:
                out.modeA = r.Mode(r.U8("mode A"), 4, "mode A");
                break;
            case 5:
                out.modeB = r.Mode(r.U8("mode B"), 4, "mode B");
                break;
            case 6:
                out.flagA = true;
                break;
            case 7:
                out.flagB = true;
                break;
            default:
                if (error != nullptr) *error = "unknown opcode " + std::to_string(op);
                return false;
        }
        // The breaks inside the switch leave only the switch; this one ends the loop when an
        // operand was cut short or a mode was out of range.
        if (!r.Ok()) break;
    }
    if (error != nullptr) *error = std::string("damaged at ") + r.Failure();
    return false;
}

TextureDefinitionTable& TextureDefinitionTable::Process() {
    static TextureDefinitionTable table;
    return table;
}

LoadStatus Kx9DefinitionGroupSource::EnsureGroupLoaded(uint32_t archive, uint32_t group) {
    const ArchiveDescriptor* descriptor = table_.Get(archive);
    if (descriptor == nullptr) return LoadStatus::kFailed;
    return client_.EnsureGroupLoaded(*descriptor, group, 1, true);
}

// An unknown archive gives 0 files, so a loader would loop over nothing. The loaders ask only
// after EnsureGroupLoaded has reported ready.
uint32_t Kx9DefinitionGroupSource::GroupFileLimit(uint32_t archive, uint32_t group) {
    if (table_.Get(archive) == nullptr) return 0;
    return client_.IndexOf(archive).GroupFileLimit(group);
}

LoadStatus Kx9DefinitionGroupSource::RequestFile(SharedRef<ByteBuffer>& out, uint32_t archive, uint32_t group,
                                                 uint32_t file) {
    const ArchiveDescriptor* descriptor = table_.Get(archive);
    if (descriptor == nullptr) return LoadStatus::kFailed;
    return client_.RequestGroup(out, *descriptor, group, file, 1, false, false);
}

// Works in two passes: every file is decoded into `records`, then the table is rebuilt from those
// marked loaded. A failed group and one still on its way both return false before anything is
// written.
bool LoadMaterialTable(DefinitionGroupSource& source, MaterialDefinitionTable& table, int32_t& loadedCount,
                       std::vector<MaterialFileRecord>* decoded) {
    if (source.EnsureGroupLoaded(kMaterialArchive, 0) != LoadStatus::kReady) return false;
    const uint32_t n = source.GroupFileLimit(kMaterialArchive, 0);
    std::vector<MaterialFileRecord> records(n + 1);
    loadedCount = 0;
    for (uint32_t id = 0; id < n; ++id) {
        SharedRef<ByteBuffer> file;
        if (source.RequestFile(file, kMaterialArchive, 0, id) != LoadStatus::kReady || !file) continue;
        MaterialFileRecord& record = records[id];
        std::string why;
        if (!DecodeMaterialFile(file->Data(), static_cast<size_t>(file->Length()), record, &why)) {
            Logger::Instance().Log("Material %u: the file is damaged (%s); the material is left out", id,
                                   why.c_str());
            // Wipes what the failed decode had already written, so `decoded` hands out a plain
            // default record for this id.
            record = MaterialFileRecord();
            continue;
        }
        record.id = static_cast<int32_t>(id);
        record.loaded = true;
        ++loadedCount;
    }
    // Replaces the earlier contents, so an id that did not decode this time ends up empty instead
    // of keeping an old definition.
    table.records.assign(n, MaterialDefinitionTable::Record{});
    // The default entry: a record with every field at its default.
    table.defaultRecord.present = true;
    table.defaultRecord.definition = ToMaterialDefinition(MaterialFileRecord());
    for (uint32_t id = 0; id < n; ++id)
        if (records[id].loaded) table.records[id] = {true, ToMaterialDefinition(records[id])};
    // Must come last, since the move empties `records`, which the loop above still reads.
    if (decoded != nullptr) *decoded = std::move(records);
    return true;
}

bool LoadTextureDefinitionTable(DefinitionGroupSource& source, TextureDefinitionTable& table) {
    if (source.EnsureGroupLoaded(kTextureDefinitionArchive, 0) != LoadStatus::kReady) return false;
    const uint32_t n = source.GroupFileLimit(kTextureDefinitionArchive, 0);
    std::vector<TextureDefinition> entries(n);
    for (uint32_t id = 0; id < n; ++id) {
        // Set before the file is asked for, so an entry left out still knows its own id.
        entries[id].index = static_cast<int32_t>(id);
        SharedRef<ByteBuffer> file;
        if (source.RequestFile(file, kTextureDefinitionArchive, 0, id) != LoadStatus::kReady || !file)
            continue;
        // Decoded into a temporary, because a failed decode may have changed some fields; the
        // entry then keeps its defaults.
        TextureDefinition decoded;
        decoded.index = static_cast<int32_t>(id);
        std::string why;
        if (DecodeTextureDefinition(file->Data(), static_cast<size_t>(file->Length()), decoded, &why))
            entries[id] = decoded;
        else
            Logger::Instance().Log("Texture definition %u: %s; the definition is left out", id, why.c_str());
    }
    // The shared table is touched only here, once all the entries are complete, with `built` set
    // last.
    table.entries = std::move(entries);
    table.count = static_cast<int32_t>(n);
    table.built = true;
    return true;
}

}  // namespace kel
