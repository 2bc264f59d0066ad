// Scenery object files into placement records.
#include "world/scene/scenery_object_file.h"

#include <algorithm>
#include <cstdint>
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

// The file read through a pointer kept in registers: the records written
// between reads would otherwise make every read fetch the buffer's position
// again. Near the end the buffer's own reads take over, so a file cut short
// fails with the buffer's message at the right offset.
class FileCursor {
public:
    explicit FileCursor(ByteBuffer& in) noexcept
        : in_(in), at_(in.Data() + in.Position()), end_(in.Data() + in.Length()) {}

    // One byte 0..127, or two with the top bit set, less 0x8000. Chosen
    // without a branch: the two forms are mixed in no order a guess would catch.
    int32_t Smart() {
        if (end_ - at_ < 2) [[unlikely]]
            return SmartNearEnd();
        const uint32_t first = at_[0];
        const uint32_t wide = first >> 7;
        const uint32_t both = (first << 8 | at_[1]) - 0x8000;
        at_ += 1 + wide;
        return static_cast<int32_t>(wide ? both : first);
    }
    uint8_t U8() {
        if (at_ == end_) [[unlikely]]
            return U8NearEnd();
        return *at_++;
    }
    // Hands the place over to the buffer, for reads done through it and for
    // the message of a damaged file.
    ByteBuffer& Sync() noexcept {
        in_.SetPosition(static_cast<uint64_t>(at_ - in_.Data()));
        return in_;
    }
    // Takes the place back after reads through the buffer.
    void Resume() noexcept { at_ = in_.Data() + in_.Position(); }

private:
    [[gnu::cold, gnu::noinline]] int32_t SmartNearEnd() {
        const int32_t v = Sync().ReadSmart();
        Resume();
        return v;
    }
    [[gnu::cold, gnu::noinline]] uint8_t U8NearEnd() {
        const uint8_t v = Sync().ReadU8();
        Resume();
        return v;
    }

    ByteBuffer& in_;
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
    // Decoded aside: a block cut short throws and leaves `out` as it was.
    SceneryObjectTransform t;
    const uint8_t f = in.ReadU8();
    auto s16 = [&] { return static_cast<float>(static_cast<int16_t>(in.ReadU16())); };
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
        const float s = s16() / 128.0f;
        t.scale[0] = t.scale[1] = t.scale[2] = s;
    } else {
        if (f & 0x20) t.scale[0] = s16() / 128.0f;
        if (f & 0x40) t.scale[1] = s16() / 128.0f;
        if (f & 0x80) t.scale[2] = s16() / 128.0f;
    }
    out = t;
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

// One placement as the file gives it, read before any record is made: a
// damaged file then fails before there is anything to take back, and the
// records are made in one tight walk. Whole words only: a byte store could
// be any object's to the compiler, and the reader's place would be fetched
// again after each.
struct ReadPlacement {
    int32_t id;
    // level << 12 | x << 6 | z, shape << 16 and rotation << 24.
    uint32_t packed;
    // Into the transforms read; -1 for the identity.
    int32_t transform;

    uint32_t Tile() const { return packed & 0x3FFF; }
    uint8_t Shape() const { return static_cast<uint8_t>(packed >> 16); }
    uint8_t Rotation() const { return static_cast<uint8_t>(packed >> 24); }
};

// A corner (2) and a two-faced decoration (8) make a second record.
constexpr uint32_t kTwinShapes = 1u << 2 | 1u << 8;

// The read placements of a file, kept from file to file on each thread.
// Every placement takes two bytes at least: room for half the file's bytes
// lets the walk write without a check.
struct ReadScratch {
    std::unique_ptr<ReadPlacement[]> placements;
    size_t capacity = 0;
    size_t count = 0;
    std::vector<SceneryObjectTransform> transforms;
    size_t twins = 0, walls = 0, decorations = 0;

    const ReadPlacement* begin() const { return placements.get(); }
    const ReadPlacement* end() const { return placements.get() + count; }
};

// Reads the whole file into `r`; throws at the first damage.
// Kept apart from the record walk: inlined there, it crowds the walk out of
// its registers.
[[gnu::noinline]] void ReadPlacements(ByteBuffer& in, ReadScratch& r, const char* what) {
    r.count = 0;
    r.transforms.clear();
    r.twins = r.walls = r.decorations = 0;
    const size_t room = static_cast<size_t>(in.Length() - std::min(in.Position(), in.Length())) / 2 + 1;
    // A large file's room is not kept for the small ones that follow.
    if (r.capacity < room || r.capacity > 4 * room + 65536) {
        r.placements = std::make_unique_for_overwrite<ReadPlacement[]>(room);
        r.capacity = room;
    }
    ReadPlacement* const first = r.placements.get();
    ReadPlacement* at = first;
    size_t twins = 0, walls = 0, decorations = 0;
    int64_t id = -1;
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
            int64_t pos = 0;
            for (;;) {
                const int32_t step = cursor.Smart();
                if (step == 0) break;
                pos += step - 1;
                if (pos > kMaxId) {
                    cursor.Sync();
                    KEL_THROW("a position past the largest one");
                }
                const uint32_t attributes = cursor.U8();
                const uint32_t shape = (attributes >> 2) & 31;
                int32_t transform = -1;
                if (attributes & 0x80) {
                    SceneryObjectTransform& t = r.transforms.emplace_back();
                    uint8_t readShape = 0, readRotation = 0;
                    SceneryObjectTransform::Decode(readShape, readRotation, t,
                                                   static_cast<uint8_t>(attributes), cursor.Sync());
                    cursor.Resume();
                    transform = static_cast<int32_t>(r.transforms.size() - 1);
                }
                twins += SceneryShapeIn(kTwinShapes, static_cast<uint8_t>(shape));
                walls += SceneryShapeIn(kSceneryWallShapes, static_cast<uint8_t>(shape));
                decorations += SceneryShapeIn(kSceneryDecorationShapes, static_cast<uint8_t>(shape));
                *at++ = ReadPlacement{
                    static_cast<int32_t>(id),
                    static_cast<uint32_t>(pos & 0x3FFF) | shape << 16 | (attributes & 3) << 24, transform};
            }
        }
        cursor.Sync();
    } catch (const KelException& e) {
        KEL_THROW("%s: damaged at byte %llu of %llu (object %d): %s", what,
                  static_cast<unsigned long long>(in.Position()),
                  static_cast<unsigned long long>(in.Length()), static_cast<int>(id), e.Message());
    }
    r.count = static_cast<size_t>(at - first);
    r.twins = twins;
    r.walls = walls;
    r.decorations = decorations;
}

}  // namespace

// Flattened: a square's file makes thousands of records, each made and
// appended inline.
[[gnu::flatten]] void DecodeSceneryObjectFileBytes(ByteBuffer& in, bool underwater, SceneryPlacementList& out,
                                                   const char* what, SceneryFileGather* gather) {
    static thread_local ReadScratch scratch;
    ReadScratch& r = scratch;
    ReadPlacements(in, r, what);
    if (r.count == 0) return;

    std::vector<SceneryTileRecord>* const walls = gather != nullptr ? gather->walls : nullptr;
    std::vector<SceneryTileRecord>* const decorations = gather != nullptr ? gather->decorations : nullptr;
    const size_t wallsBefore = walls != nullptr ? walls->size() : 0;
    const size_t decorationsBefore = decorations != nullptr ? decorations->size() : 0;
    const uint8_t onWaterSurface = underwater ? 0 : 1;
    SceneryPlacementList read;
    try {
        // Sized once: nothing below grows or can fail but a lookup.
        read.reserve(r.count + r.twins);
        // An id's records follow one another and share one answer; the
        // handles of a run are counted in one change when it ends (or when
        // something throws).
        SharedRef<Definition> definition;
        struct RunCount {
            ControlBlock* block = nullptr;
            uint32_t handles = 0;
            void Finish() {
                if (handles != 0) block->AddRefs(handles);
                handles = 0;
            }
            ~RunCount() { Finish(); }
        } run;
        int64_t runId = -1;
        // Every record's tile is written to both lists and kept where it
        // belongs, without a branch on its shape: one place to spare each.
        SceneryTileRecord* wallAt = nullptr;
        SceneryTileRecord* decorationAt = nullptr;
        if (walls != nullptr) {
            walls->resize(wallsBefore + r.walls + 1);
            decorations->resize(decorationsBefore + r.decorations + 1);
            wallAt = walls->data() + wallsBefore;
            decorationAt = decorations->data() + decorationsBefore;
        }
        for (const ReadPlacement& rp : r) {
            if (rp.id != runId) {
                runId = rp.id;
                if (gather != nullptr && gather->definitionFor != nullptr) {
                    run.Finish();
                    definition.Reset();
                    gather->definitionFor(gather->context, rp.id, definition);
                    run.block = definition.Block();
                }
            }
            const uint32_t tile = rp.Tile();
            const uint8_t shape = rp.Shape(), rotation = rp.Rotation();
            const int32_t level = tile >> 12, x = (tile >> 6) & 63, z = tile & 63;
            const SceneryObjectTransform& transform =
                rp.transform < 0 ? kIdentityTransform : r.transforms[static_cast<size_t>(rp.transform)];
            const uint8_t backFace = shape == 8;
            SharedRef<SceneryObjectPlacement> p = SceneryObjectPlacement::Make(
                level, x, z, rp.id, shape, rotation, transform, shape == 2, onWaterSurface, backFace);
            if (!p) continue;
            if (run.block != nullptr) {
                p->definition = SharedRef<Definition>::Adopt(run.block, definition.Get());
                ++run.handles;
            }
            if (walls != nullptr) {
                const SceneryTileRecord record{tile, p.Get()};
                SceneryTileRecord* w = wallAt;
                SceneryTileRecord* d = decorationAt;
                *w = record;
                *d = record;
                wallAt = w + SceneryShapeIn(kSceneryWallShapes, shape);
                decorationAt = d + SceneryShapeIn(kSceneryDecorationShapes, shape);
            }
            read.push_back(std::move(p));
            // A corner's second half and a two-faced decoration's back come
            // as records of their own.
            if (SceneryShapeIn(kTwinShapes, shape)) {
                const uint8_t turn = shape == 2 ? 1 : 2;
                SharedRef<SceneryObjectPlacement> other = SceneryObjectPlacement::Make(
                    level, x, z, rp.id, shape == 2 ? 23 : 24, static_cast<uint8_t>((rotation + turn) & 3),
                    transform, 0, onWaterSurface, 0);
                if (!other) continue;
                if (run.block != nullptr) {
                    other->definition = SharedRef<Definition>::Adopt(run.block, definition.Get());
                    ++run.handles;
                }
                read.push_back(std::move(other));
            }
        }
        run.Finish();
        if (walls != nullptr) {
            walls->resize(static_cast<size_t>(wallAt - walls->data()));
            decorations->resize(static_cast<size_t>(decorationAt - decorations->data()));
        }
        if (out.empty()) {
            out = std::move(read);
            return;
        }
        out.reserve(out.size() + read.size());
        for (SharedRef<SceneryObjectPlacement>& p : read) out.push_back(std::move(p));
    } catch (...) {
        // The records made go with `read`: their tiles go first.
        if (walls != nullptr) walls->resize(wallsBefore);
        if (decorations != nullptr) decorations->resize(decorationsBefore);
        throw;
    }
}

}  // namespace kel
