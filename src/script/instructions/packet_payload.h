// Building the payload of a client packet a command sends: big-endian
// numbers and texts in the server's 8-bit code page followed by a 0 byte.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/text/text_conversion.h"
#include "script/instructions/script_command_host.h"

namespace kel::instructions {

struct PacketPayload {
    void U8(int32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
    void U16(int32_t v) {
        U8(v >> 8);
        U8(v);
    }
    // The text's code points as code-page bytes, at most `limit` of them; no terminator.
    void CodePage(std::string_view text, size_t limit = SIZE_MAX) {
        std::vector<uint8_t> page;
        Utf8ToCp1252(text, page);
        bytes.insert(bytes.end(), page.begin(),
                     page.begin() + static_cast<ptrdiff_t>(std::min(limit, page.size())));
    }
    void Text(std::string_view text) {
        CodePage(text);
        U8(0);
    }
    bool SendAs(uint16_t opcode) const {
        ScriptPacketSink* sink = CommandHost().Packets();
        return sink != nullptr && sink->Send(opcode, bytes.data(), bytes.size());
    }
    bool SendOnGameLinkAs(uint16_t opcode) const {
        ScriptPacketSink* sink = CommandHost().Packets();
        return sink != nullptr && sink->SendOnGameLink(opcode, bytes.data(), bytes.size());
    }
    std::vector<uint8_t> bytes;
};

inline size_t CodePointCount(std::string_view text) {
    size_t n = 0;
    for (size_t position = 0; position < text.size(); ++n)
        DecodeUtf8CodePoint(text.data(), position, text.size());
    return n;
}

}  // namespace kel::instructions
