// The chat and game message packets: group, channel, named and sourced chat in
// text and quick-chat forms, a player's public chat, plain texts, game
// messages (some of which go to the console) and the walk option's text. Each
// filters (duplicate ids, ignore list, free-chat gate) and files the line in
// the chat history. A coded text that does not decode drops its message alone.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "defs/types/value_type_rows.h"
#include "net/chat_history.h"
#include "net/protocol/server_packet_table.h"

namespace kel {

class ChatPhraseDefinition;
class HuffmanCodec;

inline constexpr int32_t kJoinedChannelChatOpcode = 41, kJoinedChannelQuickChatOpcode = 176,
                         kSlotChannelChatOpcode = 22, kSlotChannelQuickChatOpcode = 89,
                         kSlotChannelNoticeOpcode = 82, kNamedChatOpcode = 90, kNamedQuickChatOpcode = 80,
                         kSourcedChatOpcode = 36, kSourcedQuickChatOpcode = 145, kPlayerPublicChatOpcode = 8,
                         kPlainQuickChatOpcode = 93, kPlainChatTextOpcode = 7, kGameMessageOpcode = 120,
                         kSetWalkOptionTextOpcode = 18;

// The sender rank table, by the rank byte 0 to 8.
extern const ChatSenderRank kChatSenderRanks[9];
// A rank byte past the table is read as rank 0, an ordinary sender.
const ChatSenderRank& ChatSenderRankOf(uint8_t rank);

// The local player's free-chat flags and the login reply's switch.
struct FreeChatFlags {
    bool playerPresent = false;
    bool blocked = false;
    bool allowed = false;
    bool loginSwitch = false;
};

// A player of the scene as public chat needs it.
struct ChatSpeaker {
    std::string name;         // the player's name
    std::string titledName;   // the name with its title
    std::string accountName;  // what the ignore list holds
};

struct ChatPacketServices {
    std::function<HuffmanCodec*()> codec;
    std::function<ChatHistory*()> history;
    // Whether the ignore list holds a name; empty: nobody is ignored.
    std::function<bool(std::string_view)> ignored;
    std::function<FreeChatFlags()> freeChat;
    // The player group's name, false while there is no group.
    std::function<bool(std::string&)> groupName;
    // The name of group channel A (slot 1) or B (any other), false while absent.
    std::function<bool(int32_t slot, std::string&)> channelName;
    // A chat phrase definition, null while it is not loaded (the packet waits).
    std::function<const ChatPhraseDefinition*(int32_t)> phrase;
    // The phrase type's value formatter; null or empty: values in decimal.
    std::function<const PhraseValueFormatter*()> phraseFormatter;
    // A player of the scene by index; false while the slot holds none.
    std::function<bool(int32_t index, ChatSpeaker&)> speaker;
    // The text shown over a player, with its two style bytes.
    std::function<void(int32_t index, std::string_view text, int32_t colour, int32_t effect)> overhead;
    std::function<void(int32_t kind, std::string_view text)> consoleLine;
    std::function<void(std::string_view text)> consoleInput;
    std::function<void(std::string_view text, int32_t number)> walkOption;
    std::function<int32_t()> language;
};

// The key of a message: only the low byte of idHigh counts.
inline uint32_t ChatMessageKey(uint32_t idHigh, uint32_t idLow) { return (idHigh << 24) + idLow; }

// The keys of the last 100 accepted channel and named messages.
class RecentChatIds {
public:
    static constexpr size_t kSize = 100;
    bool Contains(uint32_t key) const;
    void Insert(uint32_t key);

private:
    uint32_t keys_[kSize] = {};
    size_t count_ = 0;
    size_t insert_ = 0;
};

// '<' becomes "<lt>" and '>' "<gt>".
std::string EscapeMarkup(std::string_view text);
// The text of a quick-chat phrase whose values follow in the packet; each
// value through `formatter` when one is given, else in decimal.
void BuildChatPhraseText(std::string& out, const ChatPhraseDefinition& definition, ByteBuffer& packet,
                         const PhraseValueFormatter* formatter = nullptr);

void InstallChatPackets(ServerPacketTable& handlers, ChatPacketServices services);

}  // namespace kel
