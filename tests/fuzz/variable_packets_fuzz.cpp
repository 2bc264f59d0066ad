// The variable packets with any bytes: server-set client variables and
// varbits, the player's variables, their clearing, and the player state's
// variables. Whatever they say, nothing reads past its payload.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "core/memory/shared_block.h"
#include "core/text/byte_buffer.h"
#include "defs/registry/object/definition_owner.h"
#include "defs/registry/values/script_var_type.h"
#include "defs/registry/values/var_domain.h"
#include "defs/types/var_definitions.h"
#include "defs/types/var_store.h"
#include "net/local_player_state.h"
#include "net/variable_packets.h"
#include "packet_fuzz_support.h"
#include "script/component_change_log.h"
#include "ui/change_tracker.h"

namespace {

// The input's kind index picks a packet's opcode from this table. The handler looked up for it is
// called without a null check, so an opcode may stand here only if InstallVariablePackets
// registers it.
constexpr int32_t kOpcodes[] = {128, 149, 21, 30, 69, 54, 50, 157, 142, 44, 99, 172, 106, 91};

// Refuses every file request, so the definitions keep just what Definitions sets in memory.
struct Owner final : kel::DefinitionOwner {
    int32_t TypeId() const override { return 60; }
    int32_t Bits() const override { return 0; }
    int32_t FileTotal() const override { return 0; }
    int32_t GroupCount() const override { return 0; }
    kel::LoadStatus RequestFile(kel::SharedRef<kel::ByteBuffer>&, const kel::ArchiveDescriptor&, int32_t,
                                uint8_t, bool) override {
        return kel::LoadStatus::kFailed;
    }
};

// Variables 0 to 15 and varbits 0 to 7 (bits id..id+3 of variable id).
struct Definitions {
    Definitions() {
        // The catalogue and the domains come before the first variable is made, since a variable's
        // domain follows from its owner's type id.
        kel::ScriptVarType::BuildCatalogue();
        kel::VarDomain::CreateDomains();
        for (int32_t id = 0; id < 16; ++id)
            variables.push_back(kel::MakeShared<kel::VarDefinition>(&owner, id));
        for (int32_t id = 0; id < 8; ++id) {
            auto bits = std::make_unique<kel::VarpBitDefinition>(nullptr, id);
            bits->baseVar = variables[static_cast<size_t>(id)];
            bits->lowBit = id;
            // Both ends count, so each varbit is four bits wide: id 7 covers bits 7 to 10 of
            // variable 7. No two varbits share a variable.
            bits->highBit = id + 3;
            varBits.push_back(std::move(bits));
        }
    }
    // Declared before the variables that hold its address, so it is destroyed after them.
    Owner owner;
    std::vector<kel::SharedRef<kel::Definition>> variables;
    std::vector<std::unique_ptr<kel::VarpBitDefinition>> varBits;
};

}  // namespace

// Input: packets of [kind index][length, two bytes little-endian][payload].
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        kel::Logger::Instance().SetOutput(std::fopen("/dev/null", "w"));
        return true;
    }();
    (void)quiet;
    // Built once and shared by all inputs, while the stores below start fresh, so one input's
    // values do not carry into the next. Being static, it is also usable in the lambdas without a
    // capture.
    static Definitions defs;
    kel::ComponentChangeLog log;
    kel::VarStore players;
    kel::LocalPlayerState state;
    kel::ChangeTracker changes;
    kel::VariablePacketServices s;
    // Status and pointer must agree: id 15 gives kReady and a record, -1 and 16 give kFailed and
    // null. The range is tested before the cast to an unsigned index.
    s.variable = [](int32_t, int32_t id, kel::LoadStatus& status) -> const kel::VarDefinition* {
        status = id >= 0 && id < 16 ? kel::LoadStatus::kReady : kel::LoadStatus::kFailed;
        return id >= 0 && id < 16
                   ? kel::DefinitionAs<kel::VarDefinition>(defs.variables[static_cast<size_t>(id)])
                   : nullptr;
    };
    s.varBit = [](int32_t id, kel::LoadStatus& status) -> const kel::VarpBitDefinition* {
        status = id >= 0 && id < 8 ? kel::LoadStatus::kReady : kel::LoadStatus::kFailed;
        return id >= 0 && id < 8 ? defs.varBits[static_cast<size_t>(id)].get() : nullptr;
    };
    s.changeLog = [&log] { return &log; };
    s.serverVarInt = [](const kel::VarDefinition&) { return 0x5A5A5A5A; };
    s.setPlayerVar = [&players](const kel::VarDefinition& v, const kel::AnyValue& value) {
        players.Set(v, value);
    };
    s.setPlayerVarBits = [&players](const kel::VarpBitDefinition& bits, int32_t value) {
        players.SetBits(bits, value, nullptr);
    };
    s.clearPlayerVars = [&players] { players.Clear(); };
    s.playerState = [&state] { return &state; };
    // Parity picks the kind, so both value forms are reached: 4 is an integer, 3 a string, and 16
    // has no kind.
    s.playerStateVars = [](int32_t id) -> std::optional<kel::VarValueKind> {
        if (id >= 16) return std::nullopt;
        return id % 2 ? kel::VarValueKind::String : kel::VarValueKind::Int;
    };
    s.changes = &changes;
    kel::ServerPacketTable handlers;
    kel::InstallVariablePackets(handlers, s);
    kel::fuzz::ForEachPacket(
        data, size, kOpcodes, [&](int32_t opcode, kel::ByteBuffer& buffer, size_t length, const uint8_t*) {
            // A KelException is an accepted answer to a malformed payload. It is caught per
            // packet, so later packets still run on the state this one left; any other exception
            // ends the run.
            try {
                (*handlers.Handler(opcode))(buffer, static_cast<int32_t>(length), nullptr);
            } catch (const kel::KelException&) {
            }
            // Checked after a throw too. A position equal to the length means the payload was read
            // to its end.
            if (buffer.Position() > length) __builtin_trap();
        });
    return 0;
}
