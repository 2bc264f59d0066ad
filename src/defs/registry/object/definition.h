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
    // A class with a DecodeOpcode over a ByteCursor is run over one.
    template <typename T>
    static LoadStatus DecodeOpcodes(T& definition, ByteBuffer& buffer);
    template <typename T, typename In>
    static LoadStatus RunOpcodes(T& definition, In& in);
    // Both record why the decode failed.
    [[gnu::cold]] static void FailEndedEarly(uint64_t length);
    [[gnu::cold]] static void FailOpcode(uint8_t opcode, uint64_t at, const KelException& e);

    DefinitionOwner* owner;
    int32_t id;
    SharedRef<ParamMap> params;
};

template <typename T>
LoadStatus Definition::DecodeOpcodes(T& definition, ByteBuffer& buffer) {
    if constexpr (requires(ByteCursor & c, uint8_t op) { definition.DecodeOpcode(c, op); }) {
        // A local cursor keeps the position in registers across the record.
        // The buffer learns where a decode that did not fail stopped; after a
        // failure the position is not needed, so no read has to keep it where
        // the failure could pick it up.
        ByteCursor in = buffer.Cursor();
        const LoadStatus status = RunOpcodes(definition, in);
        if (status != LoadStatus::kFailed) buffer.SetPosition(in.Position());
        return status;
    } else {
        return RunOpcodes(definition, buffer);
    }
}

template <typename T, typename In>
LoadStatus Definition::RunOpcodes(T& definition, In& in) {
    for (;;) {
        if (in.Remaining() == 0) {
            FailEndedEarly(in.Length());
            return LoadStatus::kFailed;
        }
        const uint64_t at = in.Position();
        const uint8_t opcode = in.ReadU8();
        if (opcode == 0) return LoadStatus::kReady;
        LoadStatus status;
        try {
            status = definition.DecodeOpcode(in, opcode);
        } catch (const KelException& e) {
            FailOpcode(opcode, at, e);
            return LoadStatus::kFailed;
        }
        // A failed opcode does not end the stream; only not yet does.
        if (status == LoadStatus::kNotYet) return LoadStatus::kNotYet;
    }
}

// One opcode of a class that decodes from a cursor, read from a buffer: the
// buffer's position moves past the operands, or stays when they fail.
template <typename T>
LoadStatus DecodeOpcodeFromBuffer(T& definition, ByteBuffer& buffer, uint8_t opcode) {
    ByteCursor in = buffer.Cursor();
    const LoadStatus status = definition.DecodeOpcode(in, opcode);
    buffer.SetPosition(in.Position());
    return status;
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
