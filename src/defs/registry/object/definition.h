// The base of every decoded game definition: its type list, its id, its
// parameters and the opcode loop that reads a definition file. A definition
// lives behind SharedRef handles from its class's pool and is never decoded
// twice; the loop stops at the file's end instead of reading past it.
#pragma once

#include <cstdint>

#include "cache/load_status.h"
#include "core/diag/kel_exception.h"
#include "core/memory/shared_ref.h"
#include "core/memory/weak_ref.h"
#include "core/text/byte_buffer.h"
#include "defs/registry/object/param_map.h"

namespace kel {

class DefinitionOwner;

// Decoded and finished by the thread that made it, before its handle is
// published; read-only afterwards, so published definitions may be shared by
// any thread (the handle counts are atomic).
class Definition : public SharedFromThis<Definition> {
public:
    Definition(DefinitionOwner* owner, int32_t id) : owner(owner), id(id) {}
    virtual ~Definition() = default;
    Definition(const Definition&) = delete;
    Definition& operator=(const Definition&) = delete;

    // Reads one opcode's operands; ready goes on, not yet stops the decode.
    virtual LoadStatus DecodeOpcode(ByteBuffer& buffer, uint8_t opcode) = 0;
    // Derives fields from decoded ones, once, before the definition is published.
    virtual void FinishDecode() {}
    // The opcode loop: ready at opcode 0, not yet when an opcode says so, and
    // failed (with `DecodeError` saying why) when the file ends before its
    // 0 or an operand runs past the end.
    virtual LoadStatus Decode(ByteBuffer& buffer);

    DefinitionOwner* Owner() const { return owner; }
    int32_t Id() const { return id; }
    const SharedRef<ParamMap>& Params() const { return params; }
    SharedRef<ParamMap>& MutableParams() { return params; }

    // Why the last failed Decode on this thread failed: a static text or the
    // message of the read that ran past the end.
    static const char* DecodeError();

protected:
    // The opcode loop over T's DecodeOpcode; a final class calls it from its
    // own Decode, so each opcode is a direct call rather than a virtual one.
    template <typename T>
    static LoadStatus DecodeOpcodes(T& definition, ByteBuffer& buffer);
    [[gnu::cold]] static LoadStatus FailEndedEarly(const ByteBuffer& buffer);
    [[gnu::cold]] static LoadStatus FailOpcode(uint8_t opcode, uint64_t at, const KelException& e);

    DefinitionOwner* owner;
    int32_t id;
    SharedRef<ParamMap> params;
};

template <typename T>
LoadStatus Definition::DecodeOpcodes(T& definition, ByteBuffer& buffer) {
    for (;;) {
        if (buffer.Remaining() == 0) return FailEndedEarly(buffer);
        const uint64_t at = buffer.Position();
        const uint8_t opcode = buffer.ReadU8();
        if (opcode == 0) return LoadStatus::kReady;
        LoadStatus status;
        try {
            status = definition.DecodeOpcode(buffer, opcode);
        } catch (const KelException& e) {
            return FailOpcode(opcode, at, e);
        }
        // A failed opcode does not end the stream; only not yet does.
        if (status == LoadStatus::kNotYet) return LoadStatus::kNotYet;
    }
}

// The type's empty handle: one per definition class, holding nothing. Lookups
// hand out its address when they have no definition to give.
template <typename T>
const SharedRef<Definition>& EmptyDefinitionHandle() {
    static const SharedRef<Definition> empty;
    return empty;
}

// The typed object behind a definition handle of class T (null for an empty one).
template <typename T>
T* DefinitionAs(const SharedRef<Definition>& handle) {
    return static_cast<T*>(handle.Get());
}

}  // namespace kel
