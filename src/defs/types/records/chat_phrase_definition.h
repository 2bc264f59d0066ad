// Chat phrases (type 27) and chat phrase groups (type 28). A phrase is a text
// cut into fixed parts around its dynamic parts, each dynamic part with a kind
// and its arguments. Records of archive 25 number their links from 0, so their
// finish step moves them to the client's ids from 0x8000.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "defs/registry/object/definition.h"
#include "defs/registry/pools/definition_pool.h"

namespace kel {

// The u16 arguments a dynamic part of `kind` carries (0 for an unknown kind).
int32_t ChatPhrasePartArgumentCount(int32_t kind);

class ChatPhraseDefinition final : public Definition {
public:
    static constexpr int32_t kType = 27;
    static constexpr int32_t kPoolCapacity = 0;

    using Definition::Definition;
    LoadStatus DecodeOpcode(ByteBuffer& buffer, uint8_t opcode) override;
    void FinishDecode() override;

    // The parts of a text split at its runs of '<'.
    static std::vector<std::string> CutText(const std::string& text);
    // The parts joined with "..." between each two.
    std::string JoinedText() const;

    std::vector<std::string> textParts;
    std::vector<int32_t> dynamicPartKinds;
    std::vector<std::vector<int32_t>> partOptions;
    std::vector<int32_t> linkedIds;
    bool phraseFlag = true;
};

struct ChatPhraseGroupEntry {
    int32_t id = 0;
    uint8_t value = 0;
    bool operator==(const ChatPhraseGroupEntry&) const = default;
};

class ChatPhraseGroupDefinition final : public Definition {
public:
    static constexpr int32_t kType = 28;
    static constexpr int32_t kPoolCapacity = 0;

    using Definition::Definition;
    LoadStatus DecodeOpcode(ByteBuffer& buffer, uint8_t opcode) override;
    void FinishDecode() override;

    std::string text;
    std::vector<ChatPhraseGroupEntry> groupEntries;
    std::vector<ChatPhraseGroupEntry> phraseEntries;
    bool groupFlag = false;
};

}  // namespace kel
