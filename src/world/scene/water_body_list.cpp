// Water body records: the default record and the copy of each record's
// water definition into it.
#include "world/scene/water_body_list.h"

#include <cmath>
#include <cstring>

#include "cache/kx9_client.h"
#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "core/text/byte_buffer.h"
#include "defs/registry/definition_registry.h"
#include "defs/types/records/lighting_definitions.h"
#include "scene_draw/water_body_drawable.h"
#include "world/scene/map_square_file.h"
#include "world/scene/terrain/terrain_data.h"

namespace kel {

namespace {

// Water records gain their parameters in stages: Load reads a square's records and ids, Resolve
// asks a lookup for each unresolved record's definition, and DrawableParams unpacks the stored
// words for drawing. Parameters travel as 32-bit words whatever their type, so Bits packs them and
// FloatOf restores the floats. Load and Resolve return false while something has yet to arrive,
// and the caller has to call again.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}
float FloatOf(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Places in the parameter array (the order the water uniforms take them).
// The waves are the third and fourth texture slots, which the period
// animates; the first two slots do not move.
constexpr size_t kFoamScaleParameter = 4;    // op 18
constexpr size_t kFoamDepthParameter = 5;    // op 19
constexpr size_t kColourParameter = 14;      // op 6
constexpr size_t kFirstWaveParameter = 19;   // op 3
constexpr size_t kSecondWaveParameter = 20;  // op 30
constexpr size_t kWavePeriodParameter = 22;  // op 21
// Chosen by overload for integer settings, so -1 is stored as 0xFFFFFFFF and not as the bits of
// -1.0f.
uint32_t Bits(int32_t i) {
    return static_cast<uint32_t>(i);
}

// The record's parameters in the order the water uniforms take them.
void CopyParameters(const LightingDefinition& d, std::array<uint32_t, kWaterParameters>& p) {
    // The position in this list is the index the constants above use: setting18 is fifth, hence
    // kFoamScaleParameter is 4. Moving an entry means changing its constant and the indices in
    // BuiltInParameters too.
    p = {d.setting12,        Bits(d.setting8),   Bits(d.setting16), Bits(d.setting5),  Bits(d.setting18),
         Bits(d.setting19),  Bits(d.setting20),  Bits(d.setting11), Bits(d.setting13), Bits(d.setting17),
         Bits(d.setting14),  d.setting15,        Bits(d.setting7a), Bits(d.setting7b), d.setting6,
         Bits(d.setting28),  Bits(d.setting1),   Bits(d.setting29), Bits(d.setting2),  Bits(d.setting3),
         Bits(d.setting30),  Bits(d.setting4),   Bits(d.setting21), Bits(d.setting9),  Bits(d.setting10),
         Bits(d.setting22),  Bits(d.setting23),  Bits(d.setting24), Bits(d.setting25), Bits(d.setting26a),
         Bits(d.setting26b), Bits(d.setting26c), Bits(d.setting27)};
}

// What a record holds before any definition is copied in.
std::array<uint32_t, kWaterParameters> BuiltInParameters() {
    std::array<uint32_t, kWaterParameters> p{};
    // All bits set reads back as -1. Indices 19 and 20 are the two wave inputs, so this water has
    // no waves.
    for (int i : {16, 17, 19, 20, 23, 25}) p[static_cast<size_t>(i)] = 0xFFFFFFFFu;
    p[26] = Bits(1.0f);
    return p;
}

}  // namespace

bool WaterBodyList::Load(std::vector<WaterBodyRecord>& records, std::vector<uint16_t>& ids, Kx9Client* cache,
                         int32_t squareX, int32_t squareZ) {
    return Load(records, ids, cache, TerrainData::MapArchive(), squareX, squareZ);
}

bool WaterBodyList::Load(std::vector<WaterBodyRecord>& records, std::vector<uint16_t>& ids, Kx9Client* cache,
                         const ArchiveDescriptor* archive, int32_t squareX, int32_t squareZ) {
    if (cache == nullptr || archive == nullptr) return true;
    // The shift binds before the or: square (50, 50) gives 50 | 6400 = 6450. squareX must stay
    // within 0..127 or it would run into the bits of squareZ.
    const int32_t group = squareX | squareZ << 7;
    SharedRef<ByteBuffer> file;
    const LoadStatus status = cache->RequestGroup(file, *archive, static_cast<uint32_t>(group),
                                                  kMapSquareWaterFile, 1, false, false);
    // Neither vector has been touched yet, so the same call can simply be repeated. A failed or
    // empty file counts as finished instead, with no records added.
    if (status == LoadStatus::kNotYet) return false;
    if (status == LoadStatus::kFailed || !file) return true;
    try {
        DecodeWaterBodyFile(*file, records, ids, group);
    } catch (const KelException& e) {
        // The square goes on without water bodies of its own.
        Logger::Instance().Log("%s", e.Message());
    }
    return true;
}

bool WaterBodyList::AddDefault(std::vector<WaterBodyRecord>& records, const WaterDefinitionLookup& lookup) {
    std::array<uint32_t, kWaterParameters> parameters{};
    // A default that is still on its way and one that failed both return false, with nothing
    // appended.
    if (!lookup || lookup(-1, parameters) != LoadStatus::kReady) return false;
    WaterBodyRecord record;
    record.parameters = parameters;
    record.resolved = true;
    // No id is appended with it. Resolve pairs records and ids by index, so this record belongs
    // after those that have ids.
    records.push_back(record);
    return true;
}

bool WaterBodyList::Resolve(std::vector<WaterBodyRecord>& records, const std::vector<uint16_t>& ids,
                            const WaterDefinitionLookup& lookup) {
    bool complete = true;
    for (size_t i = 0; i < records.size(); ++i) {
        WaterBodyRecord& record = records[i];
        // Makes repeated calls cheap and keeps parameters that are already in.
        if (record.resolved) continue;
        // A record beyond the end of the ids asks for -1, which the registry lookup takes as the
        // default water.
        const int32_t id = i < ids.size() ? ids[i] : -1;
        std::array<uint32_t, kWaterParameters> parameters{};
        LoadStatus status = lookup ? lookup(id, parameters) : LoadStatus::kFailed;
        if (status == LoadStatus::kFailed) {
            // A definition that never comes must not hold the square's terrain.
            Logger::Instance().Log("Water body: water definition %d failed; the default water stands in", id);
            record.defaultWater = true;
            status = lookup ? lookup(-1, parameters) : LoadStatus::kFailed;
            if (status == LoadStatus::kFailed) {
                // Last resort when the default fails too, so a failure cannot leave the record
                // unresolved.
                parameters = BuiltInParameters();
                status = LoadStatus::kReady;
            }
        }
        if (status == LoadStatus::kNotYet) {
            // The loop goes on so that later records can still resolve in this pass. This one
            // starts again from its own id on the next call.
            complete = false;
            continue;
        }
        record.parameters = parameters;
        record.resolved = true;
    }
    return complete;
}

WaterDefinitionLookup WaterBodyList::RegistryLookup(DefinitionRegistry* registry) {
    // The raw pointer is captured, so the registry must outlive the returned lookup.
    return [registry](int32_t id, std::array<uint32_t, kWaterParameters>& parameters) {
        static const LightingDefinition shared(nullptr, -1);
        // Without a usable registry the settings of a bare definition are handed out as ready, not
        // as pending. A record resolved this way keeps them, since Resolve skips it afterwards.
        if (registry == nullptr || !registry->IsReady() ||
            registry->TypeList(LightingDefinition::kType) == nullptr) {
            CopyParameters(shared, parameters);
            return LoadStatus::kReady;
        }
        LoadStatus status = LoadStatus::kNotYet;
        const SharedRef<Definition>* handle =
            registry->Get(LightingDefinition::kType, id < 0 ? registry->DefaultWaterId() : id, &status);
        // Failure is tested before the handle, because an empty handle alone is taken to mean the
        // definition is still loading.
        if (status == LoadStatus::kFailed) return LoadStatus::kFailed;
        if (handle == nullptr || !*handle) return LoadStatus::kNotYet;
        CopyParameters(static_cast<const LightingDefinition&>(**handle), parameters);
        return LoadStatus::kReady;
    };
}

WaterDrawableParams WaterBodyList::DrawableParams(const std::array<uint32_t, kWaterParameters>& p) {
    WaterDrawableParams params;
    // Drops the top byte: 0xFF336699 becomes 0x336699.
    params.colour = p[kColourParameter] & 0xFFFFFFu;
    // These two were stored as float bits, so a plain integer cast would give a huge number: 1.0
    // is held as 0x3F800000.
    params.foamScale = FloatOf(p[kFoamScaleParameter]);
    params.foamDepth = FloatOf(p[kFoamDepthParameter]);
    params.wavePeriod = static_cast<int32_t>(p[kWavePeriodParameter]);
    params.frameCount = params.wavePeriod;
    // A wave input is named by id; -1 is none.
    params.animated[0] = static_cast<int32_t>(p[kFirstWaveParameter]) != -1;
    params.animated[1] = static_cast<int32_t>(p[kSecondWaveParameter]) != -1;
    return params;
}

}  // namespace kel
