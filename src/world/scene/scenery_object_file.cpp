// Scenery object files into placement records.
#include "world/scene/scenery_object_file.h"

#include <algorithm>
#include <cstdint>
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
    return MakePooledShared<SceneryObjectPlacementPool>(id, level, tileX, tileZ, shape, rotation, transform, corner,
                                                       onWaterSurface, backFace);
}

SharedRef<SceneryObjectPlacement> SceneryObjectPlacement::Copy() const {
    return MakePooledShared<SceneryObjectPlacementPool>(*this);
}

void SceneryPlacementList::clear() noexcept {
    // Records of one id follow one another and share their definition: each
    // run of one definition drops its references in one count change.
    ControlBlock* run = nullptr;
    uint32_t runLength = 0;
    ReleasePooledShared<SceneryObjectPlacementPool>(data(), size(), [&](SceneryObjectPlacement& p) {
        ControlBlock* block = p.definition.Block();
        if (block == nullptr) return;
        if (block != run) {
            if (run != nullptr) run->ReleaseRefs(runLength);
            run = block;
            runLength = 0;
        }
        p.definition.Detach();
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

// Flattened: a square's file makes thousands of records, each read, made and
// appended inline.
[[gnu::flatten]] void DecodeSceneryObjectFileBytes(ByteBuffer& in, bool underwater, SceneryPlacementList& out,
                                                   const char* what) {
    SceneryPlacementList read;
    // A placement takes two bytes at the least; a square holds a few thousand.
    if (in.Position() < in.Length())
        read.reserve(std::min<uint64_t>((in.Length() - in.Position()) / 2, 16384));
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
                const int32_t level = static_cast<int32_t>((pos >> 12) & 3);
                const int32_t x = static_cast<int32_t>((pos >> 6) & 63);
                const int32_t z = static_cast<int32_t>(pos & 63);
                const uint8_t attributes = cursor.U8();
                uint8_t shape = static_cast<uint8_t>((attributes >> 2) & 31);
                uint8_t rotation = static_cast<uint8_t>(attributes & 3);
                // Most records have no transform block: theirs is copied whole
                // from the identity.
                const SceneryObjectTransform* t = &kIdentityTransform;
                SceneryObjectTransform decoded;
                if (attributes & 0x80) {
                    SceneryObjectTransform::Decode(shape, rotation, decoded, attributes, cursor.Sync());
                    cursor.Resume();
                    t = &decoded;
                }
                const SceneryObjectTransform& transform = *t;
                const uint8_t onWaterSurface = underwater ? 0 : 1;
                SharedRef<SceneryObjectPlacement> p =
                    SceneryObjectPlacement::Make(level, x, z, static_cast<int32_t>(id), shape, rotation,
                                                 transform, shape == 2, onWaterSurface, shape == 8);
                if (!p) continue;
                read.push_back(std::move(p));
                // A corner's second half and a two-faced decoration's back
                // come as records of their own.
                if (shape == 2 || shape == 8) {
                    const uint8_t turn = shape == 2 ? 1 : 2;
                    SharedRef<SceneryObjectPlacement> other = SceneryObjectPlacement::Make(
                        level, x, z, static_cast<int32_t>(id), shape == 2 ? 23 : 24,
                        static_cast<uint8_t>((rotation + turn) & 3), transform, 0, onWaterSurface, 0);
                    if (other) read.push_back(std::move(other));
                }
            }
        }
        cursor.Sync();
    } catch (const KelException& e) {
        KEL_THROW("%s: damaged at byte %llu of %llu (object %d): %s", what,
                  static_cast<unsigned long long>(in.Position()),
                  static_cast<unsigned long long>(in.Length()), static_cast<int>(id), e.Message());
    }
    if (out.empty()) {
        out = std::move(read);
        return;
    }
    out.reserve(out.size() + read.size());
    for (SharedRef<SceneryObjectPlacement>& p : read) out.push_back(std::move(p));
}

}  // namespace kel
