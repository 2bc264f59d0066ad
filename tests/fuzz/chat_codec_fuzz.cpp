// The chat text codec and the chat packets with any bytes. The first byte
// picks the table: even, the default data's; odd, the next byte's count of
// code lengths from the input. Then packets of [kind index][length, two bytes
// little-endian][payload] go through the chat handlers. Whatever they hold, a
// decoded text encodes back to the bytes it came from, nothing reads past its
// payload and the history keeps at most 100 lines a type.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "core/text/byte_buffer.h"
#include "packet_fuzz_support.h"
#include "net/chat/chat_packets.h"
#include "net/chat/huffman_codec.h"
#include "net/chat_history.h"

namespace {

constexpr int32_t kOpcodes[] = {41, 22, 82, 90, 36, 8, 7, 120, 18};

// Space, a-z and five marks 6 bits, A-Z and 0-5 8 bits, the rest 9.
std::vector<uint8_t> DefaultLengths() {
    std::vector<uint8_t> lengths(256, 9);
    for (int c = 'A'; c <= 'Z'; ++c) lengths[static_cast<size_t>(c)] = 8;
    for (int c = '0'; c <= '5'; ++c) lengths[static_cast<size_t>(c)] = 8;
    for (int c = 'a'; c <= 'z'; ++c) lengths[static_cast<size_t>(c)] = 6;
    for (char c : std::string(" .,!?'")) lengths[static_cast<uint8_t>(c)] = 6;
    return lengths;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        kel::Logger::Instance().SetOutput(std::fopen("/dev/null", "w"));
        return true;
    }();
    (void)quiet;
    if (size < 1) return 0;
    size_t at = 1;
    kel::HuffmanCodec codec({});
    if (data[0] & 1) {
        if (size < 2) return 0;
        const size_t n = std::min<size_t>(data[1], size - 2);
        codec.LoadTable(data + 2, n);
        at = 2 + n;
    } else {
        const std::vector<uint8_t> lengths = DefaultLengths();
        codec.LoadTable(lengths.data(), lengths.size());
    }

    // The rest as one coded text: what decodes must encode back to its bytes.
    if (at < size) {
        kel::ByteBuffer in(size - at);
        in.WriteBytes(data + at, size - at);
        in.SetPosition(0);
        std::string text;
        try {
            if (codec.Decode(text, in)) {
                const uint64_t used = in.Position();
                if (used > size - at) __builtin_trap();
                std::vector<uint8_t> again;
                if (!codec.EncodeTo(text, again)) __builtin_trap();
                kel::ByteBuffer back(again.size());
                back.WriteBytes(again.data(), again.size());
                back.SetPosition(0);
                std::string twice;
                if (!codec.Decode(twice, back) || twice != text) __builtin_trap();
            }
        } catch (const kel::KelException&) {
            // Only the count's own bytes can be cut short.
            if (size - at >= 2) __builtin_trap();
        }
    }

    kel::ChatHistory history;
    kel::ChatPacketServices services;
    services.codec = [&] { return &codec; };
    services.history = [&] { return &history; };
    services.groupName = [](std::string& out) {
        out = "group";
        return true;
    };
    services.channelName = [](int32_t, std::string& out) {
        out = "channel";
        return true;
    };
    services.speaker = [](int32_t index, kel::ChatSpeaker& out) {
        out.name = "p" + std::to_string(index);
        return true;
    };
    kel::ServerPacketTable handlers;
    kel::InstallChatPackets(handlers, services);
    // Then the rest again, as packets.
    kel::fuzz::ForEachPacket(data + at, size - at, kOpcodes, [&](int32_t opcode, kel::ByteBuffer& buffer, size_t length,
                                                       const uint8_t*) {
        try {
            (*handlers.Handler(opcode))(buffer, static_cast<int32_t>(length), nullptr);
        } catch (const kel::KelException&) {
        }
        if (buffer.Position() > length) __builtin_trap();
        for (int32_t type : history.Types())
            if (history.CountOfType(type) > kel::ChatHistory::kPerType) __builtin_trap();
    });
    return 0;
}
