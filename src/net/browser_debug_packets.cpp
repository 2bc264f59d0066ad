// The browser, debug and small state packets.
#include "net/browser_debug_packets.h"

#include <memory>
#include <utility>

#include "core/crypto/isaac.h"
#include "core/diag/log_limiter.h"
#include "core/diag/logger.h"
#include "core/text/text_conversion.h"
#include "net/value_tables.h"
#include "net/wire_fields.h"
#include "world/actors/camera/camera_system.h"

namespace kel {

using namespace wire;

// Decodes five server packets that open web addresses, run debug commands, move the camera's focus
// tile and remove value tables. InstallBrowserDebugPackets moves the services into one shared
// block that the handlers keep alive, so the raw pointers in it must outlive their use. Each
// handler reads its fields before it looks for the service, so the payload is consumed even where
// no service is set. The two address handlers share ReadEncipheredText, which draws one stream
// value for each byte, so texts must be read in the order they were sent.
std::string ReadEncipheredText(ByteBuffer& p, IsaacCipher* cipher) {
    std::string text;
    while (p.Position() < p.Length()) {
        const uint8_t b = p.ReadU8();
        // Without a stream the bytes stand for themselves, the 0 ending them.
        const uint8_t c = cipher ? static_cast<uint8_t>(cipher->Next()) : 0;
        // The raw byte is compared, which is the same as a deciphered 0. With the stream at 0x30,
        // byte 0x98 gives 0x68 ('h') and byte 0x30 ends the text.
        if (b == c) break;
        const uint16_t codePoint = Cp1252ToCodePoint(static_cast<uint8_t>(b - c));
        // A byte that maps to code point 0 is left out and the text goes on; only the test above
        // ends it early.
        if (codePoint == 0) continue;
        if (codePoint < 0x80) {
            text.push_back(static_cast<char>(codePoint));
        } else if (codePoint < 0x800) {
            text.push_back(static_cast<char>(0xC0 | codePoint >> 6));
            text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        } else {
            text.push_back(static_cast<char>(0xE0 | codePoint >> 12));
            text.push_back(static_cast<char>(0x80 | (codePoint >> 6 & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
        }
    }
    return text;
}

void InstallBrowserDebugPackets(ServerPacketTable& handlers, BrowserDebugPacketServices services) {
    const auto s = std::make_shared<BrowserDebugPacketServices>(std::move(services));

    handlers.Install(kOpenUrlOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher* cipher) {
        const std::string url = ReadEncipheredText(p, cipher);
        if (s->openUrl) s->openUrl(url);
        return PacketResult::Done;
    });
    handlers.Install(kOpenUrlChoiceOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher* cipher) {
        const uint8_t choice = p.ReadU8();
        const std::string first = ReadEncipheredText(p, cipher);
        std::string url = first;
        if (choice == 1) {
            const std::string second = ReadEncipheredText(p, cipher);
            // An empty second text leaves the first as the address.
            if (!second.empty()) url = second;
        } else {
            // The bytes past the first text are not the stream's.
            p.SetPosition(p.Length());
        }
        if (s->openUrl) s->openUrl(url);
        return PacketResult::Done;
    });
    handlers.Install(kServerDebugCommandOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        const int32_t code = p.ReadU16();
        if (s->debugCommand) s->debugCommand(code);
        return PacketResult::Done;
    });
    handlers.Install(kFocusTileOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        const uint32_t packed = ReadU32Middle(p);
        if (s->camera) {
            CameraSystem::FocusTile& tile = s->camera->focusTile;
            if (packed == 0xFFFFFFFFu) {
                // All bits set is the clear signal; unpacked like the rest it would give level 3
                // and tile 16383, 16383.
                tile = CameraSystem::FocusTile();
            } else {
                tile.set = true;
                // Two bits of level lie above two 14-bit coordinates: 0x13200C80 gives level 1,
                // tileX 3200 and tileZ 3200.
                tile.level = static_cast<int32_t>(packed >> 28 & 3);
                tile.tileX = static_cast<int32_t>(packed >> 14 & 0x3FFF);
                tile.tileZ = static_cast<int32_t>(packed & 0x3FFF);
            }
        }
        if (s->noteServerChange) s->noteServerChange();
        return PacketResult::Done;
    });
    handlers.Install(kValueTableRemoveOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        // The cast keeps the sign, so 0xFF becomes index -1 rather than 255.
        const int32_t index = static_cast<int8_t>(ReadU8Neg(p));
        ValueTableSet* set = s->valueTables;
        if (!set) return PacketResult::Done;
        if (!set->At(index)) {
            Refusals().Log("Server packet 68: there is no value table %d to remove; ignored", index);
            return PacketResult::Done;
        }
        set->Erase(index);
        return PacketResult::Done;
    });
}

}  // namespace kel
