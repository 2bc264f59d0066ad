// The server list chunks with any bytes: the collect buffer never passes its
// 20,000 bytes, the sorted vector holds only entries of the table in key
// order, and no status is outside what its 16 bits can say.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/diag/logger.h"
#include "core/text/byte_buffer.h"
#include "packet_fuzz_support.h"
#include "web/server_list.h"

namespace {

constexpr int32_t kOpcodes[] = {167};

}  // namespace

// Input: chunks of [kind index][length, two bytes little-endian][payload].
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        kel::Logger::Instance().SetOutput(std::fopen("/dev/null", "w"));
        return true;
    }();
    (void)quiet;
    kel::ServerListState state;
    kel::ServerPacketTable handlers;
    int64_t clock = 0;
    kel::InstallServerListPacket(
        handlers, [&state] { return &state; }, [&clock] { return ++clock; });
    kel::fuzz::ForEachPacket(
        data, size, kOpcodes, [&](int32_t opcode, kel::ByteBuffer& buffer, size_t length, const uint8_t*) {
            if (length == 0) return;  // the packet step never hands an empty chunk: its flag byte is there
            (*handlers.Handler(opcode))(buffer, static_cast<int32_t>(length), nullptr);
            if (buffer.Position() != length) __builtin_trap();
            if (state.collect && state.collect->Position() > kel::ServerListState::kCollectLimit)
                __builtin_trap();
            int32_t previous = -1;
            for (const kel::ServerListEntry* e : state.sorted) {
                auto found = state.list.entries.find(e->rawKey);
                if (found == state.list.entries.end() || found->second.get() != e) __builtin_trap();
                // By raw key: an entry an earlier list left keeps that list's number.
                if (e->rawKey <= previous) __builtin_trap();
                previous = e->rawKey;
            }
            for (const auto& [key, entry] : state.list.entries) {
                if (entry->rawKey != key) __builtin_trap();
                if (entry->status < -1 || entry->status > 65534) __builtin_trap();
            }
        });
    return 0;
}
