// The social list packets with any bytes: friends, ignores, the channel's
// state and members, player options. Whatever they say, no list passes 400
// entries, the roster stays sorted and nothing reads past its payload.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "core/text/byte_buffer.h"
#include "net/chat/chat_name_list.h"
#include "net/social_packets.h"
#include "packet_fuzz_support.h"
#include "ui/change_tracker.h"

namespace {

constexpr int32_t kOpcodes[] = {46, 174, 23, 2, 14};

}  // namespace

// Input: packets of [kind index][length, two bytes little-endian][payload].
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        kel::Logger::Instance().SetOutput(std::fopen("/dev/null", "w"));
        return true;
    }();
    (void)quiet;
    kel::ChatNameList names;
    kel::ChannelRoster channel;
    kel::ChangeTracker changes;
    std::array<kel::PlayerOption, 8> options;
    kel::SocialPacketServices services;
    services.names = &names;
    services.channel = &channel;
    services.changes = &changes;
    services.playerOptions = &options;
    services.currentWorld = [] { return 1; };
    services.localName = [] { return std::string("me"); };
    services.nowSeconds = [] { return uint64_t{10}; };
    kel::ServerPacketTable handlers;
    kel::InstallSocialPackets(handlers, services);
    kel::fuzz::ForEachPacket(data, size, kOpcodes, [&](int32_t opcode, kel::ByteBuffer& buffer, size_t length,
                                                       const uint8_t*) {
        try {
            (*handlers.Handler(opcode))(buffer, static_cast<int32_t>(length), nullptr);
        } catch (const kel::KelException&) {
        }
        if (buffer.Position() > length) __builtin_trap();
        if (names.friends.size() > kel::ChatNameList::kMaxEntries) __builtin_trap();
        if (names.ignores.size() > kel::ChatNameList::kMaxEntries) __builtin_trap();
        for (size_t i = 1; i < channel.members.size(); ++i)
            if (channel.members[i].canonicalName < channel.members[i - 1].canonicalName) __builtin_trap();
    });
    return 0;
}
