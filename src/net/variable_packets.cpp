// The variable packets' handlers. Ids arrive in several byte orders; each
// reader of the shared wire fields names the one its packet uses.
#include "net/variable_packets.h"

#include <cassert>
#include <memory>
#include <utility>

#include "core/containers/value_type_descriptor.h"
#include "core/diag/log_limiter.h"
#include "core/diag/logger.h"
#include "core/text/string.h"
#include "defs/types/records/record_utilities.h"
#include "defs/types/var_definitions.h"
#include "net/local_player_state.h"
#include "net/wire_fields.h"
#include "script/component_change_log.h"
#include "ui/change_tracker.h"

namespace kel {

using namespace wire;

namespace {

// The domain numbers are handed to the variable lookup. The record kinds below them are half of
// the key under which ServerVar finds a change record.
constexpr int32_t kServerDomain = 2, kPlayerDomain = 0, kPlayerStateDomain = 4;
constexpr int32_t kIntRecord = 1, kTextRecord = 2;

// Holds the services for all the installed handlers. The lambdas below decode the wire fields and
// pass plain values here, except for PlayerStateVarSet, which reads its own payload.
class VariableHandlers {
public:
    explicit VariableHandlers(VariablePacketServices s) : s_(std::move(s)) {}

    PacketResult ServerVar(int32_t opcode, int32_t id, AnyValue value) {
        // Starting at kFailed means a lookup service that is not set leads to a dropped packet and
        // not to endless retries.
        LoadStatus status = LoadStatus::kFailed;
        const VarDefinition* variable = Variable(kServerDomain, id, status);
        // The lookup answers null both for "not yet" and for "none", so the status has to be
        // tested before the pointer. Nothing has changed at this point, so the packet can run
        // again from the start.
        if (status == LoadStatus::kNotYet) return PacketResult::Retry;
        ComponentChangeLog* log = s_.changeLog ? s_.changeLog() : nullptr;
        if (!variable || !log) return Dropped(opcode, "variable", id);
        NoteServerChange(*log);
        // The record kind comes from the value's descriptor, so this must run before the value is
        // moved away below. A text and an int for one variable therefore go to different records.
        ComponentChangeRecord& record = log->GetOrAdd(
            value.Descriptor() == &ValueTypeDescriptor::Text() ? kTextRecord : kIntRecord, variable->Id());
        log->Touch(record);
        record.values[0] = std::move(value);
        record.hasValues = 1;
        return PacketResult::Done;
    }

    PacketResult ServerVarBits(int32_t opcode, int32_t id, int32_t value) {
        LoadStatus status = LoadStatus::kFailed;
        const VarpBitDefinition* bits = VarBit(id, status);
        if (status == LoadStatus::kNotYet) return PacketResult::Retry;
        ComponentChangeLog* log = s_.changeLog ? s_.changeLog() : nullptr;
        if (!bits || !bits->Variable() || !log) return Dropped(opcode, "varbit", id);
        NoteServerChange(*log);
        const VarDefinition& base = *bits->Variable();
        // The change is logged under the variable that contains the bits, with the bit range
        // alongside. Without a serverVarInt service the starting value is 0.
        log->ApplyServerValues(base.Id(), bits->lowBit, bits->highBit, value,
                               s_.serverVarInt ? s_.serverVarInt(base) : 0);
        return PacketResult::Done;
    }

    // Domain 0 writes go straight to the store through the service; no change record is made, so
    // the change log is not needed here.
    PacketResult PlayerVar(int32_t opcode, int32_t id, int32_t value) {
        LoadStatus status = LoadStatus::kFailed;
        const VarDefinition* variable = Variable(kPlayerDomain, id, status);
        if (status == LoadStatus::kNotYet) return PacketResult::Retry;
        if (!variable || !s_.setPlayerVar) return Dropped(opcode, "variable", id);
        s_.setPlayerVar(*variable, IntValue(value));
        return PacketResult::Done;
    }

    PacketResult PlayerVarBits(int32_t opcode, int32_t id, int32_t value) {
        LoadStatus status = LoadStatus::kFailed;
        const VarpBitDefinition* bits = VarBit(id, status);
        if (status == LoadStatus::kNotYet) return PacketResult::Retry;
        if (!bits || !bits->Variable() || !s_.setPlayerVarBits) return Dropped(opcode, "varbit", id);
        // The value is passed unshifted together with the definition, leaving its placement
        // between lowBit and highBit to the service.
        s_.setPlayerVarBits(*bits, value);
        return PacketResult::Done;
    }

    PacketResult ClearPlayerVars() {
        if (s_.clearPlayerVars) s_.clearPlayerVars();
        // One more than the ring holds: every reader sees the whole ring changed.
        if (s_.changes) s_.changes->AddToCount(ChangeTracker::kPlayerVariableRing, 65);
        return PacketResult::Done;
    }

    PacketResult PlayerStateVarSet(ByteBuffer& b) {
        LocalPlayerState* state = s_.playerState ? s_.playerState() : nullptr;
        if (!state) return PacketResult::Done;
        // The entry's form comes from its definition: wait for it.
        const uint64_t at = b.Position();
        LoadStatus status = LoadStatus::kFailed;
        const VarDefinition* variable = Variable(kPlayerStateDomain, b.ReadU16(), status);
        if (status == LoadStatus::kNotYet) return PacketResult::Retry;
        // The id was read just to look up the definition. Going back lets ReadVarEntry read the
        // entry from its first byte, id included.
        b.SetPosition(at);
        VarEntry entry;
        ReadVarEntry(s_.playerStateVars, entry, b);
        VarStore& vars = state->StateVariables();
        // With no definition the entry has still been read and its id is still reported below, but
        // nothing is stored.
        if (variable) {
            AnyValue value;
            switch (entry.value.kind) {
                case VarValueKind::Int:
                    value = IntValue(static_cast<int32_t>(entry.value.integer));
                    break;
                case VarValueKind::Long:
                    // Assigning the raw integer is followed by naming its type, so the Long
                    // descriptor must be set after it.
                    value.Assign(entry.value.integer);
                    value.SetDescriptor(&ValueTypeDescriptor::Long());
                    break;
                case VarValueKind::String:
                    value = TextValue(entry.value.text);
                    break;
                case VarValueKind::Vector:
                    value.AssignPosition({entry.value.vectorTag, entry.value.vector[0], entry.value.vector[1],
                                          entry.value.vector[2]});
                    value.SetDescriptor(&ValueTypeDescriptor::Position());
                    break;
                default:
                    break;
            }
            vars.Set(*variable, value);
        }
        // Appended after the store, so a reader that follows this entry finds the new value.
        if (s_.changes) s_.changes->Append(ChangeTracker::kServerValueRing, entry.id);
        return PacketResult::Done;
    }

    PacketResult PlayerStateVars(bool reset) {
        if (LocalPlayerState* state = s_.playerState ? s_.playerState() : nullptr) {
            if (reset)
                state->ResetStateVariables();
            else
                state->RemoveStateVariables();
        }
        return PacketResult::Done;
    }

private:
    const VarDefinition* Variable(int32_t domain, int32_t id, LoadStatus& status) const {
        // Without a lookup service the status stays as the caller set it, which is kFailed.
        return s_.variable ? s_.variable(domain, id, status) : nullptr;
    }
    const VarpBitDefinition* VarBit(int32_t id, LoadStatus& status) const {
        return s_.varBit ? s_.varBit(id, status) : nullptr;
    }
    static void NoteServerChange(ComponentChangeLog& log) {
        // Called once the checks have passed, so a dropped or waiting packet does not count as an
        // update.
        ++log.updateCounter;
        log.confirmFlag = 1;
    }
    static PacketResult Dropped(int32_t opcode, const char* what, int32_t id) {
        Refusals().Log("Server packet %d: no %s %d; the packet is dropped", opcode, what, id);
        // Done, not Retry: a variable missing from ready definitions would hold the packet for
        // good.
        return PacketResult::Done;
    }

    VariablePacketServices s_;
};

}  // namespace

void InstallVariablePackets(ServerPacketTable& handlers, VariablePacketServices services) {
    // Each lambda keeps a share of this object, so it lives as long as one of them stays
    // installed.
    auto h = std::make_shared<VariableHandlers>(std::move(services));
    handlers.Install(kSetVarIntOpcode, [h](ByteBuffer& b, int32_t, IsaacCipher*) {
        // The first field gets its own statement because C++ does not fix the order in which call
        // arguments are evaluated; two reads in one call could swap the fields. Bytes 0x81 0x02
        // give 1 and 2, so the id is 0x0201, or 513.
        const int32_t id = ReadU16LeLowAdd(b);
        return h->ServerVar(kSetVarIntOpcode, id, IntValue(static_cast<int32_t>(b.ReadU32())));
    });
    handlers.Install(kSetVarSmallOpcode, [h](ByteBuffer& b, int32_t, IsaacCipher*) {
        // In this packet the value precedes the id, and its byte is signed: 0xFF is -1.
        const int32_t value = ReadS8(b);
        return h->ServerVar(kSetVarSmallOpcode, ReadU16LowAdd(b), IntValue(value));
    });
    handlers.Install(kSetVarStringLargeOpcode, [h](ByteBuffer& b, int32_t, IsaacCipher*) {
        // The text comes first here and the id after it; the handler below reads them the other
        // way round, with the id's high byte first.
        const std::string text = ReadText(b);
        return h->ServerVar(kSetVarStringLargeOpcode, ReadU16LeLowAdd(b), TextValue(text));
    });
    handlers.Install(kSetVarStringOpcode, [h](ByteBuffer& b, int32_t, IsaacCipher*) {
        const int32_t id = ReadU16LowAdd(b);
        return h->ServerVar(kSetVarStringOpcode, id, TextValue(ReadText(b)));
    });
    handlers.Install(kSetVarBitIntOpcode, [h](ByteBuffer& b, int32_t, IsaacCipher*) {
        const int32_t value = static_cast<int32_t>(b.ReadU32());
        return h->ServerVarBits(kSetVarBitIntOpcode, ReadU16LeLowAdd(b), value);
    });
    handlers.Install(kSetVarBitSmallOpcode, [h](ByteBuffer& b, int32_t, IsaacCipher*) {
        const int32_t id = ReadU16LeLowAdd(b);
        return h->ServerVarBits(kSetVarBitSmallOpcode, id, ReadS8(b));
    });
    handlers.Install(kSetClientVarIntOpcode, [h](ByteBuffer& b, int32_t, IsaacCipher*) {
        const int32_t id = ReadU16LeLowAdd(b);
        // The unsigned word becomes an int32_t in the call, so 0xFFFFFFFF arrives as -1.
        return h->PlayerVar(kSetClientVarIntOpcode, id, ReadU32Middle(b));
    });
    handlers.Install(kSetClientVarSmallOpcode, [h](ByteBuffer& b, int32_t, IsaacCipher*) {
        // Sent negated.
        const int32_t value = static_cast<int8_t>(static_cast<uint8_t>(0 - b.ReadU8()));
        return h->PlayerVar(kSetClientVarSmallOpcode, b.ReadU16(), value);
    });
    handlers.Install(kSetClientVarBitIntOpcode, [h](ByteBuffer& b, int32_t, IsaacCipher*) {
        const int32_t id = b.ReadU16();
        return h->PlayerVarBits(kSetClientVarBitIntOpcode, id, ReadU32Middle(b));
    });
    handlers.Install(kSetClientVarBitSmallOpcode, [h](ByteBuffer& b, int32_t, IsaacCipher*) {
        // This byte is unsigned, 0 to 255, whereas the small varbit packet for domain 2 reads a
        // signed one.
        const int32_t value = b.ReadU8();
        return h->PlayerVarBits(kSetClientVarBitSmallOpcode, ReadU16Le(b), value);
    });
    handlers.Install(kClearClientVarsOpcode,
                     [h](ByteBuffer&, int32_t, IsaacCipher*) { return h->ClearPlayerVars(); });
    handlers.Install(kPlayerStateVarSetOpcode,
                     [h](ByteBuffer& b, int32_t, IsaacCipher*) { return h->PlayerStateVarSet(b); });
    handlers.Install(kPlayerStateVarsResetOpcode,
                     [h](ByteBuffer&, int32_t, IsaacCipher*) { return h->PlayerStateVars(true); });
    handlers.Install(kPlayerStateVarsRemoveOpcode,
                     [h](ByteBuffer&, int32_t, IsaacCipher*) { return h->PlayerStateVars(false); });
}

}  // namespace kel
