// Reading the particle archive's two groups file by file.
#include "render/particles/particle_archive.h"

#include <span>

#include "core/diag/kel_exception.h"

#include "asset/texture/definition_tables.h"
#include "core/diag/logger.h"
#include "core/text/byte_buffer.h"

namespace kel {

namespace {

// Fills the emitter and effector tables from their groups, one record per file id. Load runs the
// reader once per table and remembers success, so callers repeat Load until it returns true. A
// table is touched only once its group is ready, and a missing or damaged file does not stop the
// others.
template <typename Record, typename Decode>
bool ReadTable(DefinitionGroupSource& source, uint32_t group, std::vector<Record>& out, uint32_t& count,
               Decode decode) {
    if (source.EnsureGroupLoaded(ParticleDefinitions::kArchive, group) != LoadStatus::kReady) return false;
    const uint32_t n = source.GroupFileLimit(ParticleDefinitions::kArchive, group);
    // One record more than there are ids: the last keeps id -1, so the table has an entry even
    // when n is 0.
    out.assign(static_cast<size_t>(n) + 1, Record{});
    count = 0;
    for (uint32_t id = 0; id < n; ++id) {
        out[id].id = static_cast<int32_t>(id);
        SharedRef<ByteBuffer> file;
        if (source.RequestFile(file, ParticleDefinitions::kArchive, group, id) != LoadStatus::kReady || !file)
            continue;
        try {
            // Decoded into a local, because a throw midway would otherwise leave half-read fields
            // in the table. A definition without its closing opcode is stored but not counted.
            Record r;
            r.id = static_cast<int32_t>(id);
            if (decode(std::span<const uint8_t>(file->Data(), static_cast<size_t>(file->Length())), r))
                ++count;
            out[id] = std::move(r);
        } catch (const KelException& e) {
            Logger::Instance().Log(
                "Particle definition %u of group %u is damaged (%s); it keeps its defaults", id, group,
                e.Message());
        }
    }
    return true;
}

}  // namespace

bool ParticleDefinitions::Load() {
    if (source_ == nullptr) return false;
    // Both groups are tried in one call, even when the first is not ready.
    if (!emittersRead_)
        emittersRead_ =
            ReadTable(*source_, kEmitterGroup, emitters, emitterCount, DecodeParticleEmitterDefinition);
    if (!effectorsRead_)
        effectorsRead_ =
            ReadTable(*source_, kEffectorGroup, effectors, effectorCount, DecodeParticleEffectorDefinition);
    return emittersRead_ && effectorsRead_;
}

}  // namespace kel
