// Making one definition, the step every back-end kind shares: take an object
// of the class for (owner, id), run the opcode loop over its file, finish it
// and ask the owner's accept hook. A damaged file fails that one definition
// with a log line naming the type, the id and the fault.
#pragma once

#include <cstdint>

#include "cache/client/archive_table.h"
#include "cache/load_status.h"
#include "core/diag/logger.h"
#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"
#include "defs/registry/object/definition.h"
#include "defs/registry/object/definition_owner.h"
#include "defs/registry/pools/definition_pool.h"

namespace kel {

// The outcome for (owner, id) decoded from `file` (null: the definition keeps
// its constructor's values and is not decoded): ready with `out` holding the
// definition; not yet when the decode or the accept hook must wait; failed
// when the file is damaged or no object could be had. `out` is empty unless
// ready.
template <typename T>
LoadStatus MakeDefinition(DefinitionOwner* owner, int32_t id, ByteBuffer* file, SharedRef<Definition>& out) {
    out.Reset();
    SharedRef<Definition> made = DefinitionPool<T>::Allocate(owner, id);
    if (!made) {
        Logger::Instance().Log("definitions: type %d id %d: no memory for the definition; asked again later",
                               owner->TypeId(), id);
        return LoadStatus::kFailed;
    }
    if (file != nullptr) {
        const LoadStatus decoded = made->Decode(*file);
        if (decoded == LoadStatus::kNotYet) return LoadStatus::kNotYet;
        if (decoded == LoadStatus::kFailed) {
            Logger::Instance().Log("definitions: type %d id %d is damaged and left out: %s", owner->TypeId(), id,
                                   Definition::DecodeError());
            return LoadStatus::kFailed;
        }
    }
    made->FinishDecode();
    const LoadStatus accepted = owner->AcceptDefinition(made);
    if (accepted != LoadStatus::kReady) return accepted;
    out = std::move(made);
    return LoadStatus::kReady;
}

// The request priority of a type's file: the token its archive was
// registered with (0 for the definition archives).
inline uint8_t DefinitionFilePriority(const ArchiveDescriptor& archive) {
    return archive.defaultPriority & 3;
}

}  // namespace kel
