// The loopback server's chat: its own copy of the chat code table and coder
// (codes handed out in symbol order, each the leftmost free one of its
// length), the payloads of the chat packets in the field order the client
// reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gameserver {

using Payload = std::vector<uint8_t>;

inline constexpr int32_t kPlayerPublicChat = 8, kPlainChatText = 7, kNamedChat = 90, kJoinedChannelChat = 41,
                         kSlotChannelChat = 22, kSlotChannelNotice = 82, kSourcedChat = 36,
                         kGameMessage = 120, kSetWalkOptionText = 18;
// The quick-chat kinds: each is its text kind's head with the phrase in
// place of the coded text.
inline constexpr int32_t kPlainQuickChat = 93, kNamedQuickChat = 80, kJoinedChannelQuickChat = 176,
                         kSlotChannelQuickChat = 89, kSourcedQuickChat = 145;
// The client's chat packets: public (colour, effect, coded text) and
// private (name, coded text).
inline constexpr int32_t kClientPublicChat = 95, kClientPrivateChat = 7;

// The default data's chat code table: space, a-z and five marks 6 bits,
// A-Z and 0-5 8 bits, every other byte 9 bits.
std::vector<uint8_t> DefaultChatCodeLengths();

class ChatTextCoder {
public:
    explicit ChatTextCoder(const std::vector<uint8_t>& lengths);
    // The smart count and the codes of a text (UTF-8 up to U+00FF, taken as
    // the code page's bytes); false for a byte without a code.
    bool Encode(std::string_view text, Payload& out) const;
    // The code-page bytes of the coded text at `at` (the smart count, then
    // the codes), `at` moved past it; false, `at` unchanged, when the bytes
    // end before the count is reached.
    bool Decode(const Payload& in, size_t& at, std::string& out) const;
    // The codes as the client must build them, left-aligned.
    const std::vector<uint32_t>& Codes() const { return codes_; }

private:
    std::vector<uint8_t> lengths_;
    std::vector<uint32_t> codes_;
};

// The coded form of a text with the default table.
Payload CodedChat(std::string_view text);
// A coded text of the default table read back, as in Decode.
bool DecodeChat(const Payload& in, size_t& at, std::string& out);

void PutStr(Payload& p, std::string_view text);

Payload PlayerPublicChat(int32_t index, int32_t effects, int32_t rank, const Payload& coded);
// An empty displayName sends none.
Payload NamedChat(std::string_view name, std::string_view displayName, uint32_t idHigh, uint32_t idLow,
                  int32_t rank, const Payload& coded);
Payload JoinedChannelChat(std::string_view name, uint32_t idHigh, uint32_t idLow, int32_t rank, int32_t kind,
                          const Payload& coded);
Payload SlotChannelChat(int32_t slot, std::string_view name, uint32_t idHigh, uint32_t idLow, int32_t rank,
                        const Payload& coded);
Payload SlotChannelNotice(int32_t slot, uint32_t idHigh, uint32_t idLow, const Payload& coded);
Payload SourcedChat(std::string_view name, std::string_view displayName, std::string_view source,
                    uint32_t idHigh, uint32_t idLow, int32_t rank, const Payload& coded);
Payload PlainChatText(std::string_view name, const Payload& coded);
// The tail of a quick-chat kind: the phrase id, then the values of its parts.
Payload QuickPhrase(uint16_t phraseId, const Payload& values);
// flags bit 0: a name; bit 1: a display name too.
Payload GameMessage(int32_t type, uint32_t value, std::string_view name, std::string_view displayName,
                    std::string_view text);

}  // namespace gameserver
