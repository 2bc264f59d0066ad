// The chat packets' handlers. The recent-id ring lives for the whole run;
// everything else is per packet. A message is read whole before any filter
// looks at it, so a dropped one leaves nothing half applied.
#include "net/chat/chat_packets.h"

#include <memory>

#include "core/diag/log_limiter.h"
#include "core/diag/logger.h"
#include "core/text/localised_text.h"
#include "core/text/string.h"
#include "defs/types/records/chat_phrase_definition.h"
#include "net/chat/huffman_codec.h"

namespace kel {

// Turns the server's chat packets into history lines, overhead text, console lines and the walk
// option's label. InstallChatPackets makes one ChatHandlers that the installed handlers share, so
// the ring of recent ids spans the nine kinds that go through Family. A FamilyKind row tells
// Family which fields to read; the remaining packets have a method each. Message text comes from
// the Huffman codec and is then escaped, from a phrase definition filled with packet values, or as
// a plain string. Retry is returned while something needed is absent, and must come before the
// ring, the history or a callback is changed.
const ChatSenderRank kChatSenderRanks[9] = {{0, -1, 0, 1}, {1, 0, 1, 1},  {2, 1, 1, 0},  {3, 8, 1, 1}, {4, 9, 0, 1},
                                            {5, 10, 1, 1}, {6, 11, 0, 1}, {7, 12, 0, 1}, {8, 13, 0, 1}};

// The rank comes straight from the packet, so a value of 9 or more takes row 0 instead of indexing
// past the nine rows.
const ChatSenderRank& ChatSenderRankOf(uint8_t rank) { return kChatSenderRanks[rank < 9 ? rank : 0]; }

// Only the first count_ slots are compared, so an unfilled slot cannot pass for a message with key
// 0.
bool RecentChatIds::Contains(uint32_t key) const {
    for (size_t i = 0; i < count_; ++i)
        if (keys_[i] == key) return true;
    return false;
}

void RecentChatIds::Insert(uint32_t key) {
    if (count_ < kSize) {
        keys_[count_++] = key;
    } else {
        keys_[insert_] = key;
    }
    // The position advances while the ring fills too, so kSize inserts bring it back to where it
    // began; after that each insert replaces one key and steps on.
    insert_ = (insert_ + 1) % kSize;
}

// Player text must not form tags of its own: "a<b" becomes "a<lt>b". Icon tags are put on names
// separately and never pass through here, or they would show as text.
std::string EscapeMarkup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '<')
            out += "<lt>";
        else if (c == '>')
            out += "<gt>";
        else
            out += c;
    }
    return out;
}

namespace {

std::string ReadChatText(ByteBuffer& p) {
    String s;
    p.ReadString(s);
    return std::string(s.CStr(), s.Length());
}

uint32_t ReadU24(ByteBuffer& p) {
    // The high byte is read in a statement of its own, because the operands of | have no fixed
    // order and the two reads could otherwise swap.
    const uint32_t hi = p.ReadU8();
    return hi << 16 | p.ReadU16();
}

std::string ImgTag(int32_t icon) { return "<img=" + std::to_string(icon) + ">"; }

// What each kind of the channel and named family reads and files.
enum class TextForm { kHuffman, kPhrase };
enum class Channel { kNone, kGroup, kSlot };
enum class Names { kName, kDisplayOptional, kNone };

// One row describes a packet's layout. Family reads the fields in a fixed order: slot, names,
// source, the two id parts, rank, kind byte, phrase id, then the text or the phrase values.
struct FamilyKind {
    int32_t opcode;
    TextForm form;
    Channel channel;
    Names names;
    bool source;  // a source text follows the names
    bool rank;    // a rank byte follows the ids
    bool kindByte;
};

class ChatHandlers {
public:
    explicit ChatHandlers(ChatPacketServices s) : s_(std::move(s)) {}

    // A broken codec counts as loaded. Its messages then reach DecodeText, which logs and drops
    // them, instead of asking for a retry that could not help.
    bool CodecLoaded() {
        HuffmanCodec* codec = s_.codec ? s_.codec() : nullptr;
        return codec && (codec->Load() || codec->GetState() == HuffmanCodec::State::kBroken);
    }

    // False: the coded text is unusable and the message is dropped.
    bool DecodeText(int32_t opcode, ByteBuffer& p, std::string& text) {
        // CodecLoaded must have returned true first, since the pointer is used here without a
        // test.
        HuffmanCodec* codec = s_.codec();
        if (codec->GetState() == HuffmanCodec::State::kBroken || !codec->Decode(text, p)) {
            Refusals().Log("Server packet %d: its chat text cannot be decoded (%s); the message is dropped",
                           opcode, codec->Error().c_str());
            return false;
        }
        return true;
    }

    bool Ignored(std::string_view name) { return s_.ignored && s_.ignored(name); }
    FreeChatFlags Flags() { return s_.freeChat ? s_.freeChat() : FreeChatFlags{}; }
    // The gate of the channel and named kinds: true drops the message.
    bool Gated() {
        const FreeChatFlags f = Flags();
        // With no player present only loginSwitch can drop a message. PublicChat has a stricter
        // test of its own, which also drops when the player is absent.
        return (f.playerPresent && f.blocked && !f.allowed) || f.loginSwitch;
    }

    const ChatPhraseDefinition* Phrase(int32_t id) { return s_.phrase ? s_.phrase(id) : nullptr; }
    const PhraseValueFormatter* Formatter() { return s_.phraseFormatter ? s_.phraseFormatter() : nullptr; }

    PacketResult Family(const FamilyKind& k, ByteBuffer& p) {
        const bool huffman = k.form == TextForm::kHuffman;
        if (huffman && !CodecLoaded()) return PacketResult::Retry;
        int32_t slot = 0;
        if (k.channel == Channel::kSlot) slot = p.ReadU8();
        std::string name, displayName, source;
        if (k.names == Names::kName) {
            name = ReadChatText(p);
            displayName = name;
        } else if (k.names == Names::kDisplayOptional) {
            const bool hasDisplay = p.ReadU8() == 1;
            name = ReadChatText(p);
            // Without a display name of its own, the sender's name serves as both.
            displayName = hasDisplay ? ReadChatText(p) : name;
        }
        if (k.source) source = ReadChatText(p);
        const uint32_t idHigh = p.ReadU16();
        const uint32_t idLow = ReadU24(p);
        // Null for a kind without a rank byte, which then skips the gate, the ignore list and the
        // icon below.
        const ChatSenderRank* rank = k.rank ? &ChatSenderRankOf(p.ReadU8()) : nullptr;
        int32_t kind = 0;
        if (k.kindByte) kind = p.ReadU8();
        int32_t phraseId = -1;
        if (!huffman) phraseId = p.ReadU16();

        std::string channel;
        // A message for a channel that cannot be named is dropped before its id is recorded, so
        // the same id can still be accepted later.
        if (k.channel == Channel::kGroup && !(s_.groupName && s_.groupName(channel))) return PacketResult::Done;
        if (k.channel == Channel::kSlot && !(s_.channelName && s_.channelName(slot, channel))) return PacketResult::Done;
        if (k.source) channel = source;
        const uint32_t key = ChatMessageKey(idHigh, idLow);
        if (recent_.Contains(key)) return PacketResult::Done;
        if (rank && rank->ignorable) {
            if (huffman && k.opcode != kSlotChannelNoticeOpcode && Gated()) return PacketResult::Done;
            // The ignore list is asked about the display name where the kind can carry one,
            // otherwise about the plain name.
            const std::string& checked = k.names == Names::kDisplayOptional ? displayName : name;
            if (Ignored(checked)) return PacketResult::Done;
        }
        std::string text;
        if (!huffman) {
            const ChatPhraseDefinition* definition = Phrase(phraseId);
            if (!definition) return PacketResult::Retry;
            // Recorded only once the definition is there. Recorded before the Retry above, the
            // message would be taken for its own duplicate when handled again.
            recent_.Insert(key);
            BuildChatPhraseText(text, *definition, p, Formatter());
        } else {
            // Recorded before decoding, so a repeat of an undecodable message is dropped as a
            // duplicate and not logged again.
            recent_.Insert(key);
            if (!DecodeText(k.opcode, p, text)) return PacketResult::Done;
            text = EscapeMarkup(text);
        }
        std::string shownName = name, shownDisplay = displayName;
        // Only -1 means no icon; 0 is a valid one. The tag goes on the shown names alone, and the
        // history gets the bare name beside them.
        if (rank && rank->icon != -1) {
            shownName = ImgTag(rank->icon) + name;
            shownDisplay = ImgTag(rank->icon) + displayName;
        }
        const int32_t type = TypeOf(k.opcode, kind, slot, rank);
        ChatHistory* history = s_.history ? s_.history() : nullptr;
        if (!history) return PacketResult::Done;
        if (k.opcode == kSlotChannelNoticeOpcode)
            history->AddMessage(type, 0, {}, {}, {}, text, nullptr, channel, -1);
        else
            history->AddMessage(type, 0, shownName, shownDisplay, name, text, rank, channel, phraseId);
        return PacketResult::Done;
    }

    // Picks the history type from the opcode, and for some kinds from one more value. Slot channel
    // chat gives 41 for slot 1 and 44 for any other slot; an opcode outside the switch gives 0.
    static int32_t TypeOf(int32_t opcode, int32_t kind, int32_t slot, const ChatSenderRank* rank) {
        const bool a = slot == 1;
        switch (opcode) {
            case kJoinedChannelChatOpcode: return kind == 1 ? 22 : 24;
            case kJoinedChannelQuickChatOpcode: return kind == 1 ? 23 : 25;
            case kSlotChannelChatOpcode: return a ? 41 : 44;
            case kSlotChannelQuickChatOpcode: return a ? 42 : 45;
            case kSlotChannelNoticeOpcode: return a ? 43 : 46;
            case kNamedChatOpcode: return rank && rank->staff == 1 ? 7 : 3;
            case kNamedQuickChatOpcode: return 18;
            case kSourcedChatOpcode: return 9;
            case kSourcedQuickChatOpcode: return 20;
        }
        return 0;
    }

    PacketResult PublicChat(ByteBuffer& p) {
        if (!CodecLoaded()) return PacketResult::Retry;
        const int32_t index = p.ReadU16();
        ChatSpeaker speaker;
        // The speaker is looked up before the text is read, and an unknown one asks for a retry
        // rather than losing the message.
        if (!(s_.speaker && s_.speaker(index, speaker))) return PacketResult::Retry;
        int32_t effects = p.ReadU16();
        const ChatSenderRank& rank = ChatSenderRankOf(p.ReadU8());
        // The top bit marks a phrase and is not part of the effects, so it is masked off below:
        // 0x8102 becomes 0x0102, which reaches the overhead text as 1 and 2.
        const bool quick = (effects & 0x8000) != 0;
        std::string text;
        int32_t phraseId = -1;
        if (quick) {
            phraseId = p.ReadU16();
            const ChatPhraseDefinition* definition = Phrase(phraseId);
            if (!definition) return PacketResult::Retry;
            BuildChatPhraseText(text, *definition, p, Formatter());
            effects &= 0x7FFF;
        } else {
            if (!DecodeText(kPlayerPublicChatOpcode, p, text)) return PacketResult::Done;
            text = EscapeMarkup(text);
        }
        if (speaker.name.empty()) return PacketResult::Done;
        if (rank.ignorable) {
            if (!quick) {
                const FreeChatFlags f = Flags();
                // Typed text needs a present player who is either not blocked or allowed, and
                // loginSwitch off. Phrases skip this test but still obey the ignore list.
                if (!(f.playerPresent && (!f.blocked || f.allowed) && !f.loginSwitch)) return PacketResult::Done;
            }
            if (Ignored(speaker.accountName)) return PacketResult::Done;
        }
        const size_t first = text.find_first_not_of(" \t");
        // Trims spaces and tabs at both ends: " hi " has first 1 and last 2, so two characters are
        // kept. A blank text becomes empty and is still passed on.
        text = first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(" \t") - first + 1);
        if (s_.overhead) s_.overhead(index, text, effects >> 8, effects & 0xFF);
        // A phrase is type 17 whatever the rank; staff only matters for typed text.
        const int32_t type = quick ? 17 : rank.staff == 1 ? 1 : 2;
        std::string name = speaker.titledName.empty() ? speaker.name : speaker.titledName;
        std::string displayName = speaker.name;
        if (rank.icon != -1) {
            name = ImgTag(rank.icon) + name;
            displayName = ImgTag(rank.icon) + displayName;
        }
        if (ChatHistory* history = s_.history ? s_.history() : nullptr)
            history->AddMessage(type, 0, name, displayName, speaker.name, text, &rank, {}, phraseId);
        return PacketResult::Done;
    }

    // This kind carries no message id and no rank, so there is no duplicate or ignore test; only a
    // missing phrase definition holds it back.
    PacketResult PlainQuickChat(ByteBuffer& p) {
        const std::string name = ReadChatText(p);
        const int32_t phraseId = p.ReadU16();
        const ChatPhraseDefinition* definition = Phrase(phraseId);
        if (!definition) return PacketResult::Retry;
        std::string text;
        BuildChatPhraseText(text, *definition, p, Formatter());
        if (ChatHistory* history = s_.history ? s_.history() : nullptr)
            history->AddMessage(19, 0, name, name, name, text, nullptr, {}, phraseId);
        return PacketResult::Done;
    }

    PacketResult PlainText(ByteBuffer& p) {
        if (!CodecLoaded()) return PacketResult::Retry;
        const std::string name = ReadChatText(p);
        std::string text;
        if (!DecodeText(kPlainChatTextOpcode, p, text)) return PacketResult::Done;
        if (ChatHistory* history = s_.history ? s_.history() : nullptr)
            history->Add(6, 0, name, name, name, EscapeMarkup(text), nullptr);
        return PacketResult::Done;
    }

    PacketResult GameMessage(ByteBuffer& p) {
        const int32_t type = p.ReadSmart();
        const int32_t value = static_cast<int32_t>(p.ReadU32());
        const uint8_t flags = p.ReadU8();
        std::string name, displayName;
        // Bit 2 counts only together with bit 1: flags of 2 alone read no name at all, and flags
        // of 1 use the one name for both.
        if (flags & 1) {
            name = ReadChatText(p);
            displayName = (flags & 2) ? ReadChatText(p) : name;
        }
        const std::string text = ReadChatText(p);
        // Types 96, 98 and 99 go to the console and never reach the ignore list or the history.
        if (type == 99 || type == 96) {
            if (s_.consoleLine) s_.consoleLine(type == 99 ? 1 : 4, text);
        } else if (type == 98) {
            if (s_.consoleInput) s_.consoleInput(text);
        } else if (displayName.empty() || !Ignored(displayName)) {
            if (ChatHistory* history = s_.history ? s_.history() : nullptr)
                history->Add(type, value, name, displayName, name, text, nullptr);
        }
        return PacketResult::Done;
    }

    PacketResult WalkOption(ByteBuffer& p, int32_t size) {
        // One byte cannot hold the number that follows the built-in label.
        if (size == 1) throw MalformedPacket(__FILE__, __LINE__, "the walk option text of 1 byte has no reading");
        std::string text;
        // The payload size selects the layout: 0 is the built-in label alone, 2 the built-in label
        // and a number, 3 or more a text followed by a number.
        if (size >= 3) {
            text = ReadChatText(p);
        } else {
            text = LocalisedText::Get(LocalisedText::kWalkHereText, s_.language ? s_.language() : 0);
        }
        int32_t number = -1;
        if (size >= 2) {
            number = p.ReadU16();
            // 0xFFFF stands for no number, the same -1 that an empty payload gives.
            if (number == 0xFFFF) number = -1;
        }
        if (s_.walkOption) s_.walkOption(text, number);
        return PacketResult::Done;
    }

private:
    ChatPacketServices s_;
    RecentChatIds recent_;
};

}  // namespace

// Pieces and values alternate, starting with a piece: two kinds and three pieces give piece,
// value, piece, value, piece. The packet must stand just past the phrase id, as the values are
// read from there in order.
void BuildChatPhraseText(std::string& out, const ChatPhraseDefinition& definition, ByteBuffer& packet,
                         const PhraseValueFormatter* formatter) {
    out.clear();
    static const std::vector<int32_t> kNoArguments;
    const std::vector<std::string>& pieces = definition.textParts;
    const std::vector<int32_t>& kinds = definition.dynamicPartKinds;
    for (size_t i = 0; i < kinds.size(); ++i) {
        if (i < pieces.size()) out += pieces[i];
        // The server writes every kind at its own width, those the client
        // leaves to it included; a kind past the table carries nothing.
        const ValueTypeRow* row = ValueTypeRowOf(kinds[i]);
        const int32_t bytes = row ? row->width : 0;
        uint64_t raw = 0;
        // The first byte is the highest: width 2 with bytes 01 2C gives 300. A width outside 1 to
        // 8 reads nothing and leaves 0.
        if (bytes >= 1 && bytes <= 8)
            for (int32_t b = 0; b < bytes; ++b) raw = raw << 8 | packet.ReadU8();
        // Of a value wider than four bytes only the low 32 bits are kept, though all its bytes are
        // consumed so that the next value starts in the right place.
        const int32_t value = static_cast<int32_t>(static_cast<uint32_t>(raw));
        if (row && formatter && *formatter) {
            const std::vector<int32_t>& arguments =
                i < definition.partOptions.size() ? definition.partOptions[i] : kNoArguments;
            out += (*formatter)(*row, arguments, value);
        } else {
            // Without a formatter or a known kind the value appears as a plain decimal, so an
            // unknown kind shows as 0.
            out += std::to_string(value);
        }
    }
    // The piece after the last value closes the text; with no kinds at all this is piece 0, the
    // whole phrase. Further pieces are not used.
    if (kinds.size() < pieces.size()) out += pieces[kinds.size()];
}

void InstallChatPackets(ServerPacketTable& handlers, ChatPacketServices services) {
    auto h = std::make_shared<ChatHandlers>(std::move(services));
    // The table must be static: the handlers below capture its rows by reference and run long
    // after this function has returned.
    static const FamilyKind kFamily[] = {
        {kJoinedChannelChatOpcode, TextForm::kHuffman, Channel::kGroup, Names::kName, false, true, true},
        {kJoinedChannelQuickChatOpcode, TextForm::kPhrase, Channel::kGroup, Names::kName, false, true, true},
        {kSlotChannelChatOpcode, TextForm::kHuffman, Channel::kSlot, Names::kName, false, true, false},
        {kSlotChannelQuickChatOpcode, TextForm::kPhrase, Channel::kSlot, Names::kName, false, true, false},
        {kSlotChannelNoticeOpcode, TextForm::kHuffman, Channel::kSlot, Names::kNone, false, false, false},
        {kNamedChatOpcode, TextForm::kHuffman, Channel::kNone, Names::kDisplayOptional, false, true, false},
        {kNamedQuickChatOpcode, TextForm::kPhrase, Channel::kNone, Names::kDisplayOptional, false, true, false},
        {kSourcedChatOpcode, TextForm::kHuffman, Channel::kNone, Names::kDisplayOptional, true, true, false},
        {kSourcedQuickChatOpcode, TextForm::kPhrase, Channel::kNone, Names::kDisplayOptional, true, true, false},
    };
    for (const FamilyKind& k : kFamily)
        handlers.Install(k.opcode, [h, &k](ByteBuffer& p, int32_t, IsaacCipher*) { return h->Family(k, p); });
    handlers.Install(kPlayerPublicChatOpcode, [h](ByteBuffer& p, int32_t, IsaacCipher*) { return h->PublicChat(p); });
    handlers.Install(kPlainQuickChatOpcode, [h](ByteBuffer& p, int32_t, IsaacCipher*) { return h->PlainQuickChat(p); });
    handlers.Install(kPlainChatTextOpcode, [h](ByteBuffer& p, int32_t, IsaacCipher*) { return h->PlainText(p); });
    handlers.Install(kGameMessageOpcode, [h](ByteBuffer& p, int32_t, IsaacCipher*) { return h->GameMessage(p); });
    handlers.Install(kSetWalkOptionTextOpcode,
                     [h](ByteBuffer& p, int32_t size, IsaacCipher*) { return h->WalkOption(p, size); });
}

}  // namespace kel
