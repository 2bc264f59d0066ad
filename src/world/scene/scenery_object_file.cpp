// Scenery object files into placement records.
#include "world/scene/scenery_object_file.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>

#include "core/diag/kel_exception.h"
#include "core/text/byte_buffer.h"

namespace kel {

namespace {

// The reader of the file's incremental sums: smarts added while each is 32767.
// A sum past any id is a damaged file, not an id.
constexpr int64_t kMaxId = 0x7FFFFFFF;

constexpr SceneryObjectTransform kIdentityTransform{};

// The file read through pointers kept in registers: the records written
// between reads would otherwise make every read fetch the buffer's position
// again, so nothing outside the walk ever sees the cursor's address. Near the
// end the buffer's own reads take over, so a file cut short fails with the
// buffer's message at the right offset.
class FileCursor {
public:
    explicit FileCursor(ByteBuffer& in) noexcept
        : in_(&in), base_(in.Data()), at_(base_ + in.Position()), end_(base_ + in.Length()) {}

    // One byte 0..127, or two with the top bit set, less 0x8000. Chosen
    // without a branch: the two forms are mixed in no order a guess would catch.
    int32_t Smart() {
        if (end_ - at_ < 2) [[unlikely]]
            return static_cast<int32_t>(Near<SmartAt>());
        const uint32_t first = at_[0];
        const uint32_t wide = first >> 7;
        const uint32_t both = (first << 8 | at_[1]) - 0x8000;
        at_ += 1 + wide;
        return static_cast<int32_t>(wide ? both : first);
    }
    uint8_t U8() {
        if (at_ == end_) [[unlikely]]
            return static_cast<uint8_t>(Near<U8At>());
        return *at_++;
    }
    uint16_t U16() {
        if (end_ - at_ < 2) [[unlikely]]
            return static_cast<uint16_t>(Near<U16At>());
        const uint16_t v = static_cast<uint16_t>(at_[0] << 8 | at_[1]);
        at_ += 2;
        return v;
    }
    // Hands the place over to the buffer, for the message of a damaged file.
    void Sync() noexcept { in_->SetPosition(static_cast<uint64_t>(at_ - base_)); }

private:
    // A value read through the buffer and the place after it: passed by
    // value, so the cursor stays in registers.
    struct Taken {
        uint32_t value;
        uint64_t position;
    };
    template <Taken (*Read)(ByteBuffer&, uint64_t)>
    uint32_t Near() {
        const Taken t = Read(*in_, static_cast<uint64_t>(at_ - base_));
        at_ = base_ + t.position;
        return t.value;
    }
    [[gnu::cold, gnu::noinline]] static Taken SmartAt(ByteBuffer& in, uint64_t position) {
        in.SetPosition(position);
        const uint32_t v = in.ReadSmart();
        return {v, in.Position()};
    }
    [[gnu::cold, gnu::noinline]] static Taken U8At(ByteBuffer& in, uint64_t position) {
        in.SetPosition(position);
        const uint32_t v = in.ReadU8();
        return {v, in.Position()};
    }
    [[gnu::cold, gnu::noinline]] static Taken U16At(ByteBuffer& in, uint64_t position) {
        in.SetPosition(position);
        const uint32_t v = in.ReadU16();
        return {v, in.Position()};
    }

    ByteBuffer* in_;
    const uint8_t* base_;
    const uint8_t* at_;
    const uint8_t* end_;
};

int64_t ReadIncrementalSmart(FileCursor& in) {
    int64_t sum = 0;
    for (;;) {
        const int32_t part = in.Smart();
        sum += part;
        if (sum > kMaxId) {
            in.Sync();
            KEL_THROW("an id delta past the largest id");
        }
        if (part != 32767) return sum;
    }
}

// The transform block after an attribute byte with its top bit set, read
// through `in` (the buffer or the file's cursor): the flags byte, then the
// values it names. Decoded aside, so a block cut short leaves `out` as it was.
template <typename Reader>
void ReadTransformBlock(Reader& in, SceneryObjectTransform& out) {
    SceneryObjectTransform t;
    const uint8_t f = in.U8();
    auto s16 = [&] { return static_cast<float>(static_cast<int16_t>(in.U16())); };
    if (f & 0x01) {
        t.rotation[0] = -s16() / 32768.0f;
        t.rotation[1] = s16() / 32768.0f;
        t.rotation[2] = -s16() / 32768.0f;
        t.rotation[3] = s16() / 32768.0f;
    }
    if (f & 0x02) t.translation[0] = s16();
    if (f & 0x04) t.translation[1] = -s16();
    if (f & 0x08) t.translation[2] = s16();
    if (f & 0x10) {
        const float v = s16() / 128.0f;
        t.scale[0] = t.scale[1] = t.scale[2] = v;
    } else {
        if (f & 0x20) t.scale[0] = s16() / 128.0f;
        if (f & 0x40) t.scale[1] = s16() / 128.0f;
        if (f & 0x80) t.scale[2] = s16() / 128.0f;
    }
    out = t;
}

// The buffer's own checked reads, under the names the block reader uses.
struct BufferReader {
    ByteBuffer& in;
    uint8_t U8() { return in.ReadU8(); }
    uint16_t U16() { return in.ReadU16(); }
};

}  // namespace

bool SceneryObjectTransform::IsIdentity() const {
    return *this == SceneryObjectTransform{};
}

void SceneryObjectTransform::Decode(uint8_t& shape, uint8_t& rotation, SceneryObjectTransform& out,
                                    uint8_t attributes, ByteBuffer& in) {
    shape = static_cast<uint8_t>((attributes >> 2) & 31);
    rotation = static_cast<uint8_t>(attributes & 3);
    if ((attributes & 0x80) == 0) {
        out = SceneryObjectTransform{};
        return;
    }
    BufferReader reader{in};
    ReadTransformBlock(reader, out);
}

SharedRef<SceneryObjectPlacement> SceneryObjectPlacement::Make(int32_t level, int32_t tileX, int32_t tileZ,
                                                               int32_t id, uint8_t shape, uint8_t rotation,
                                                               const SceneryObjectTransform& transform,
                                                               uint8_t corner, uint8_t onWaterSurface,
                                                               uint8_t backFace) {
    return MakePooledShared<SceneryObjectPlacementPool>(id, level, tileX, tileZ, shape, rotation, transform,
                                                        corner, onWaterSurface, backFace);
}

SharedRef<SceneryObjectPlacement> SceneryObjectPlacement::Copy() const {
    return MakePooledShared<SceneryObjectPlacementPool>(*this);
}

void SceneryPlacementList::clear() noexcept {
    // Records of one id follow one another and share their definition: each
    // run of one definition drops its references in one count change. The
    // definition handle is the only member of a record with a destructor, so
    // the records end without theirs and their slots go back unwritten.
    ControlBlock* run = nullptr;
    uint32_t runLength = 0;
    ReleasePooledSharedUndestructed<SceneryObjectPlacementPool>(
        data(), size(), [&](SceneryObjectPlacement& p) {
            ControlBlock* block = p.definition.Block();
            if (block == nullptr) return;
            if (block != run) {
                if (run != nullptr) run->ReleaseRefs(runLength);
                run = block;
                runLength = 0;
            }
            ++runLength;
        });
    if (run != nullptr) run->ReleaseRefs(runLength);
    Base::clear();
}

int32_t SceneryShapeLayer(uint8_t shape) {
    if (shape <= 3 || shape == 23) return 0;
    if ((shape >= 4 && shape <= 8) || shape == 24) return 1;
    if (shape >= 9 && shape <= 21) return 2;
    return 3;
}

namespace {

// A corner (2) and a two-faced decoration (8) make a second record.
constexpr uint32_t kTwinShapes = 1u << 2 | 1u << 8;

// The handle of a record made by the walk, before it goes to a list: the walk
// writes them to a plain array, so that no store of one makes the compiler
// fetch a list's fields again. The array holds empty handles between files.
using MadeRecord = SharedRef<SceneryObjectPlacement>;

// Kept from file to file on each thread: the records made and the tiles of
// the walls and decorations. Sized for the most a file could hold (a
// placement takes two bytes at least and makes two records at most), so the
// walk writes them without a check.
struct ReadScratch {
    std::unique_ptr<MadeRecord[]> made;
    std::unique_ptr<SceneryTileRecord[]> walls, decorations;
    size_t capacity = 0;

    void Fit(size_t placements) {
        // A large file's room is not kept for the small ones that follow.
        if (capacity >= placements && capacity <= 4 * placements + 65536) return;
        made = std::make_unique<MadeRecord[]>(2 * placements);
        walls = std::make_unique_for_overwrite<SceneryTileRecord[]>(placements);
        decorations = std::make_unique_for_overwrite<SceneryTileRecord[]>(placements);
        capacity = placements;
    }
};
thread_local ReadScratch scratch;

// Drops records made but never handed over.
void DropMade(MadeRecord* from, MadeRecord* to) noexcept {
    for (MadeRecord* m = from; m != to; ++m) m->Reset();
}

// Gives an id's records the definition asked for it, in one count change.
// Asked once the id's placements have all been read, while its records are
// still at hand: a file damaged inside an id asks nothing for it.
void GiveDefinition(const SceneryFileGather& gather, int32_t id, MadeRecord* first, MadeRecord* last) {
    SharedRef<Definition> definition;
    gather.definitionFor(gather.context, id, definition);
    ControlBlock* block = definition.Block();
    if (block == nullptr) return;
    Definition* object = definition.Get();
    block->AddRefs(static_cast<uint32_t>(last - first));
    for (MadeRecord* m = first; m != last; ++m) {
        SharedRef<Definition>& handle = m->Get()->definition;
        // Made empty: there is nothing to let go.
        if (handle) __builtin_unreachable();
        handle = SharedRef<Definition>::Adopt(block, object);
    }
}

// What one walk over a file found: the ends of the records made and of the
// tiles written.
struct WalkEnds {
    MadeRecord* made;
    SceneryTileRecord* walls;
    SceneryTileRecord* decorations;
};

// Reads a file's placements straight into pooled records with their tiles,
// and gives each id's records their definition when `gather` asks for them.
// A damaged file throws with `lastId` at the object it was reading, after the
// records made are dropped.
[[gnu::flatten]] WalkEnds ReadRecords(ByteBuffer& in, bool underwater, ReadScratch& r,
                                      const SceneryFileGather* gather, int64_t& lastId) {
    const uint8_t onWaterSurface = underwater ? 0 : 1;
    const bool asking = gather != nullptr && gather->definitionFor != nullptr;
    MadeRecord* const first = r.made.get();
    MadeRecord* made = first;
    SceneryTileRecord* w = r.walls.get();
    SceneryTileRecord* d = r.decorations.get();
    int64_t id = -1;
    // Filled whole by each block read: a record without one takes the identity.
    SceneryObjectTransform decoded;
    FileCursor cursor(in);
    try {
        for (;;) {
            const int64_t delta = ReadIncrementalSmart(cursor);
            if (delta == 0) break;
            id += delta;
            if (id > kMaxId) {
                cursor.Sync();
                KEL_THROW("an id past the largest id");
            }
            int32_t step = cursor.Smart();
            if (step == 0) continue;
            MadeRecord* const runFirst = made;
            int64_t pos = 0;
            do {
                pos += step - 1;
                if (pos > kMaxId) {
                    cursor.Sync();
                    KEL_THROW("a position past the largest one");
                }
                const uint32_t attributes = cursor.U8();
                const uint8_t shape = static_cast<uint8_t>((attributes >> 2) & 31);
                const uint8_t rotation = static_cast<uint8_t>(attributes & 3);
                const SceneryObjectTransform* transform = &kIdentityTransform;
                if (attributes & 0x80) {
                    ReadTransformBlock(cursor, decoded);
                    transform = &decoded;
                }
                const uint32_t tile = static_cast<uint32_t>(pos & 0x3FFF);
                SharedRef<SceneryObjectPlacement> p = MakePooledShared<SceneryObjectPlacementPool>(
                    static_cast<int32_t>(id), tile, shape, rotation, *transform, onWaterSurface);
                if (!p) continue;
                // Written to both lists and kept where it belongs, without a
                // branch on the shape: one place to spare each.
                const SceneryTileRecord record{tile, p.Get()};
                *w = record;
                *d = record;
                w += SceneryShapeIn(kSceneryWallShapes, shape);
                d += SceneryShapeIn(kSceneryDecorationShapes, shape);
                // Over an empty handle: nothing to let go.
                std::construct_at(made++, std::move(p));
                // A corner's second half and a two-faced decoration's back
                // come as records of their own.
                if (SceneryShapeIn(kTwinShapes, shape)) [[unlikely]] {
                    const uint8_t turn = shape == 2 ? 1 : 2;
                    SharedRef<SceneryObjectPlacement> other = SceneryObjectPlacement::Make(
                        static_cast<int32_t>(tile >> 12), static_cast<int32_t>(tile >> 6 & 63),
                        static_cast<int32_t>(tile & 63), static_cast<int32_t>(id), shape == 2 ? 23 : 24,
                        static_cast<uint8_t>((rotation + turn) & 3), *transform, 0, onWaterSurface, 0);
                    if (other) std::construct_at(made++, std::move(other));
                }
            } while ((step = cursor.Smart()) != 0);
            if (asking && made != runFirst) GiveDefinition(*gather, static_cast<int32_t>(id), runFirst, made);
        }
        cursor.Sync();
    } catch (...) {
        DropMade(first, made);
        lastId = id;
        throw;
    }
    return WalkEnds{made, w, d};
}

}  // namespace

void DecodeSceneryObjectFileBytes(ByteBuffer& in, bool underwater, SceneryPlacementList& out,
                                  const char* what, SceneryFileGather* gather) {
    const size_t bytes = static_cast<size_t>(in.Length() - std::min(in.Position(), in.Length()));
    ReadScratch& r = scratch;
    r.Fit(bytes / 2 + 1);
    int64_t id = -1;
    WalkEnds ends;
    try {
        ends = ReadRecords(in, underwater, r, gather, id);
    } catch (const KelException& e) {
        KEL_THROW("%s: damaged at byte %llu of %llu (object %d): %s", what,
                  static_cast<unsigned long long>(in.Position()),
                  static_cast<unsigned long long>(in.Length()), static_cast<int>(id), e.Message());
    }
    MadeRecord* const made = r.made.get();
    const size_t count = static_cast<size_t>(ends.made - made);
    if (count == 0) return;
    std::vector<SceneryTileRecord>* const walls = gather != nullptr ? gather->walls : nullptr;
    std::vector<SceneryTileRecord>* const decorations = gather != nullptr ? gather->decorations : nullptr;
    // Room first: nothing after it can fail, and without it the records made go.
    try {
        out.reserve(out.size() + count);
        if (walls != nullptr) {
            walls->reserve(walls->size() + static_cast<size_t>(ends.walls - r.walls.get()));
            decorations->reserve(decorations->size() +
                                 static_cast<size_t>(ends.decorations - r.decorations.get()));
        }
    } catch (...) {
        DropMade(made, ends.made);
        throw;
    }
    // Moved in one insert, leaving the array's handles empty again.
    out.insert(out.end(), std::make_move_iterator(made), std::make_move_iterator(ends.made));
    if (walls != nullptr) {
        walls->insert(walls->end(), r.walls.get(), ends.walls);
        decorations->insert(decorations->end(), r.decorations.get(), ends.decorations);
    }
}

}  // namespace kel
