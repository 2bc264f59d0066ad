// The player group and group record packets with any bytes: snapshots,
// delta batches and member variables of the player group, the ranked groups
// and the group channels. Whatever they say, nothing reads past its payload,
// the leader and owner indexes name members or none, and a batch that throws
// leaves its replica's update number where it was.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "core/text/byte_buffer.h"
#include "net/group_records.h"
#include "net/player_group.h"
#include "packet_fuzz_support.h"
#include "ui/change_tracker.h"

namespace {

constexpr int32_t kOpcodes[] = {40, 187, 159, 101, 59, 132, 146};

}  // namespace

// Input: packets of [kind index][length, two bytes little-endian][payload].
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        kel::Logger::Instance().SetOutput(std::fopen("/dev/null", "w"));
        return true;
    }();
    (void)quiet;
    static const std::vector<kel::StatInfo> stats = {{99, 1, {0, 10, 100}}, {120, 1, {0, 5}}};
    kel::SharedRef<kel::PlayerGroupState> group;
    kel::GroupRecordHolder records;
    kel::ChangeTracker changes;
    kel::ServerPacketTable handlers;
    kel::PlayerGroupServices g;
    g.slot = &group;
    g.changes = &changes;
    g.definitions.stats = [] { return &stats; };
    // Variables below 64 hold ints, below 128 texts; others are unknown.
    auto kinds = [](int32_t id) -> std::optional<kel::VarValueKind> {
        if (id < 64) return kel::VarValueKind::Int;
        if (id < 128) return kel::VarValueKind::String;
        return std::nullopt;
    };
    g.definitions.memberVars = kinds;
    g.definitions.groupVars = kinds;
    g.definitions.varBit = [](int32_t id, int32_t& base, int32_t& low, int32_t& high) {
        if (id >= 32) return false;
        base = id;
        low = id % 8;
        high = low + 7;
        return true;
    };
    kel::InstallPlayerGroupPackets(handlers, g);
    kel::InstallGroupRecordPackets(handlers, {&records, &changes});
    kel::fuzz::ForEachPacket(
        data, size, kOpcodes, [&](int32_t opcode, kel::ByteBuffer& buffer, size_t length, const uint8_t*) {
            const uint32_t groupNumber = group ? group->updateNumber : 0;
            const bool hadGroup = static_cast<bool>(group);
            try {
                (*handlers.Handler(opcode))(buffer, static_cast<int32_t>(length), nullptr);
            } catch (const kel::KelException&) {
                if (opcode == 187 && hadGroup && group && group->updateNumber != groupNumber)
                    __builtin_trap();
            }
            if (buffer.Position() > length) __builtin_trap();
            if (group) {
                if (group->leaderIndex < -1 ||
                    group->leaderIndex >= static_cast<int32_t>(group->members.size()))
                    __builtin_trap();
                for (const kel::PlayerGroupMember& m : group->members)
                    if (m.stats.size() > stats.size()) __builtin_trap();
            }
            for (const kel::SharedRef<kel::RankedGroup>* r : {&records.rankedA, &records.rankedB})
                if (*r && ((*r)->ownerIndex < -1 ||
                           (*r)->ownerIndex >= static_cast<int32_t>((*r)->members.size()) ||
                           (*r)->deputyIndex >= static_cast<int32_t>((*r)->members.size())))
                    __builtin_trap();
        });
    return 0;
}
