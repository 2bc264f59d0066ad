// Square lights: the light file, the type table and the noise table.
#include "world/scene/square_light_file.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/diag/kel_exception.h"
#include "core/math/colour_palette.h"
#include "core/memory/shared_block.h"
#include "core/text/byte_buffer.h"
#include "world/scene/map_square_file.h"

namespace kel {

namespace {

using SquareLightPool = SharedObjectPool<SquareLight, SquareLight::kPoolSlots>;

// The largest footprint kept is 10 tiles each way from the centre, 21 rows.
constexpr int32_t kMaxRadiusTiles = 10;

// The waveform settings ApplyTypeDefaults copies into a light. In each row below, amplitude and
// base add up to 2048.
struct TypeRow {
    int32_t kind, speed, amplitude, base;
};

// Types 0..16; 17..30 take type 0's row.
constexpr TypeRow kTypeTable[17] = {
    {0, 2048, 2048, 0},    {0, 2048, 2048, 0},    {1, 2048, 2048, 0},    {1, 4096, 2048, 0},
    {4, 2048, 2048, 0},    {4, 8192, 2048, 0},    {3, 2048, 768, 1280},  {3, 4096, 768, 1280},
    {3, 2048, 1024, 1024}, {3, 4096, 1024, 1024}, {3, 2048, 512, 1536},  {3, 4096, 512, 1536},
    {2, 2048, 2048, 0},    {2, 8192, 2048, 0},    {1, 2048, 768, 1280},  {1, 4096, 512, 1536},
    {1, 8192, 256, 1792},
};

// A local static is made at first use, so the table does not depend on the order in which globals
// are initialised.
std::unique_ptr<double[]>& NoiseStorage() {
    static std::unique_ptr<double[]> table;
    return table;
}

// One entry; the caller has checked the radius and reads the rest in step.
SharedRef<SquareLight> ReadLight(ByteBuffer& file) {
    SharedRef<SquareLight> ref = MakeSquareLight();
    SquareLight& light = *ref;
    const uint8_t flags = file.ReadU8();
    // Flags 0x1A give level 2 with both the allAbove and the allBelow bit set.
    light.level = flags & 7;
    light.allAbove = (flags & 0x08) != 0;
    light.allBelow = (flags & 0x10) != 0;
    // The stream holds x, z, y in this order.
    light.x = static_cast<float>(file.ReadU16());
    light.z = static_cast<float>(file.ReadU16());
    light.y = static_cast<float>(file.ReadU16());
    const int32_t r = file.ReadU8();
    // An oversized light is only marked, and the rest of its bytes are still read, so the next
    // entry starts at the right place.
    if (r > kMaxRadiusTiles) light.valid = false;
    const int32_t w = 2 * r + 1;
    light.spans.resize(static_cast<size_t>(w));
    for (int32_t row = 0; row < w; ++row) {
        const int32_t start = file.ReadU8();
        const int32_t length = file.ReadU8();
        // Spans are cut to the footprint. With w 5, start 1 and length 6 keep length 4, stored as
        // 260. A start past the edge, such as 5, moves to the last column with length 1, or 0 if
        // the length was 0.
        light.spans[static_cast<size_t>(row)] = start < w ? start << 8 | std::min(length, w - start)
                                                          : (w - 1) << 8 | (length != 0 ? 1 : 0);
    }
    // Half the footprint's width: r 2 covers 5 tiles, so the radius is 1280 fine units.
    light.radius = r * 512 + 256;
    light.rows = w;
    const float radius = static_cast<float>(light.radius);
    // The square root of 20 is about 4.47, so a radius of 1280 gives a reach of 5724.
    light.reach = static_cast<int32_t>(std::sqrt(20.0f * radius * radius));
    light.colour = HslToRgb(file.ReadU16());
    const uint8_t typeByte = file.ReadU8();
    light.type = typeByte & 0x1F;
    // The top three bits become a phase in steps of 256, up to 1792: type byte 0x46 is type 6 with
    // phase 512.
    light.wavePhase = (typeByte & 0xE0) << 3;
    light.value = static_cast<int16_t>(file.ReadU16());
    // Only type 31 has these two extra bytes, so an entry's length depends on its type. For the
    // other types the id stays -1, which CopyPlaced tests.
    if (light.type == 31)
        light.waveDefinitionId = file.ReadU16();
    else
        light.ApplyTypeDefaults();
    return ref;
}

}  // namespace

void SquareLight::ApplyTypeDefaults() {
    if (type < 0 || type > 30) return;
    const TypeRow& row = kTypeTable[type <= 16 ? type : 0];
    waveKind = row.kind;
    waveSpeed = row.speed;
    waveAmplitude = row.amplitude;
    waveBase = row.base;
}

// `out` must not be the source itself, because it is reset before anything is copied.
void SquareLight::CopyPlaced(SquareLight& out, const SquareLight& source, float px, float py, float pz,
                             int32_t toLevel) {
    out = SquareLight{};
    out.waveSpeed = 0;
    LightNoiseTable::Ensure();
    out.level = toLevel == -1 ? source.level : toLevel;
    out.x = px;
    out.y = py;
    out.z = pz;
    out.allBelow = source.allBelow;
    out.allAbove = source.allAbove;
    out.spans = source.spans;
    out.colour = source.colour;
    out.radius = source.radius;
    out.rows = source.rows;
    out.reach = source.reach;
    out.type = source.type;
    out.wavePhase = source.wavePhase;
    out.value = source.value;
    out.waveDefinitionId = source.waveDefinitionId;
    // The waveform fields are not copied but set again from the type. A light with a wave
    // definition keeps the reset values, with the speed at 0.
    if (out.waveDefinitionId == -1) out.ApplyTypeDefaults();
}

// Positions are compared exactly, so lights that differ by any amount both stay.
bool SquareLight::SameAs(const SquareLight& o) const {
    return level == o.level && x == o.x && y == o.y && z == o.z && allBelow == o.allBelow &&
           allAbove == o.allAbove && spans == o.spans && colour == o.colour && radius == o.radius &&
           rows == o.rows && reach == o.reach && waveDefinitionId == o.waveDefinitionId && value == o.value &&
           waveSpeed == o.waveSpeed && wavePhase == o.wavePhase && waveAmplitude == o.waveAmplitude &&
           waveBase == o.waveBase && type == o.type && waveKind == o.waveKind;
}

// With LastLitLevel this gives an inclusive range: level 2 with allBelow writes 0 to 2, and level
// 5 with neither flag writes only 3.
int32_t SquareLight::FirstLitLevel() const {
    return allBelow ? 0 : std::min(level, kHighestLitLevel);
}

int32_t SquareLight::LastLitLevel() const {
    return allAbove ? kHighestLitLevel : std::min(level, kHighestLitLevel);
}

SharedRef<SquareLight> MakeSquareLight() {
    return MakePooledShared<SquareLightPool>();
}

void LightNoiseTable::Ensure() {
    if (!NoiseStorage()) Fill();
}

void LightNoiseTable::Fill() {
    auto table = std::make_unique<double[]>(2048);
    for (int32_t i = 0; i < 2048; ++i) {
        // v rises by 1/256 per entry, so the table repeats one curve of 256 entries eight times.
        // At i = 64, t is 0.25 and smooth about 0.1035, which stores about 0.532.
        const double v = static_cast<double>(i) * 8.0 / 2048.0;
        const double t = v - std::floor(v);
        const double smooth = t * t * t * (t * (t * 6.0 - 15.0) + 10.0);
        table[static_cast<size_t>(i)] = (t - smooth + 0.91744) / 2.0;
    }
    NoiseStorage() = std::move(table);
}

// Null until Ensure or Fill has run.
const double* LightNoiseTable::Get() {
    return NoiseStorage().get();
}

void SquareLightList::Decode(ByteBuffer& file, SquareLightList& list, int32_t group) {
    LightNoiseTable::Ensure();
    file.SetPosition(0);
    // Lights gather here first, so a file that ends early adds nothing to the list.
    std::vector<SharedRef<SquareLight>> decoded;
    // Stays 0 if even the count byte is missing, and the message then names offset 0.
    uint64_t entryStart = 0;
    try {
        const int32_t count = file.ReadU8();
        decoded.reserve(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            entryStart = file.Position();
            SharedRef<SquareLight> light = ReadLight(file);
            if (!light->valid) continue;
            bool duplicate = false;
            // A light is checked against those already in the list as well as those read from this
            // file.
            for (const SharedRef<SquareLight>& kept : list.lights) duplicate = duplicate || kept->SameAs(*light);
            for (const SharedRef<SquareLight>& kept : decoded) duplicate = duplicate || kept->SameAs(*light);
            if (!duplicate) decoded.push_back(std::move(light));
        }
    } catch (const KelException&) {
        KEL_THROW("map square archive %d group %d: light file cut short in the light at offset %llu",
                  kMapSquareArchive, group, static_cast<unsigned long long>(entryStart));
    }
    // Taking the room first means the pushes below need no allocation and cannot stop halfway.
    list.lights.reserve(list.lights.size() + decoded.size());
    for (SharedRef<SquareLight>& light : decoded) list.lights.push_back(std::move(light));
}

}  // namespace kel
