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

int64_t ReadIncrementalSmart(ByteBuffer& in) {
    int64_t sum = 0;
    for (;;) {
        const int32_t part = in.ReadSmart();
        sum += part;
        if (sum > kMaxId) KEL_THROW("an id delta past the largest id");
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
    try {
        for (;;) {
            const int64_t delta = ReadIncrementalSmart(in);
            if (delta == 0) break;
            id += delta;
            if (id > kMaxId) KEL_THROW("an id past the largest id");
            int64_t pos = 0;
            for (;;) {
                const int32_t step = in.ReadSmart();
                if (step == 0) break;
                pos += step - 1;
                if (pos > kMaxId) KEL_THROW("a position past the largest one");
                const int32_t level = static_cast<int32_t>((pos >> 12) & 3);
                const int32_t x = static_cast<int32_t>((pos >> 6) & 63);
                const int32_t z = static_cast<int32_t>(pos & 63);
                const uint8_t attributes = in.ReadU8();
                uint8_t shape = 0, rotation = 0;
                SceneryObjectTransform transform;
                SceneryObjectTransform::Decode(shape, rotation, transform, attributes, in);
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
