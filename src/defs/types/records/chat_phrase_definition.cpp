// The chat phrase and phrase group records.
#include "defs/types/records/chat_phrase_definition.h"

#include "core/text/text_conversion.h"
#include "defs/types/records/record_utilities.h"
#include "defs/types/value_type_rows.h"

namespace kel {
namespace {

// Decodes chat phrases and phrase groups, whose links to other records are kept as plain ids.
// Decoding stores the ids as read; the finish step then adds this base to them when the record's
// own id lies above it. A phrase's text is cut at its '<' marks into fixed parts, while the kinds
// and arguments of its dynamic parts come from a separate opcode.
constexpr int32_t kHighIdBase = 0x8000;

void ReadEntries(ByteBuffer& in, std::vector<ChatPhraseGroupEntry>& entries) {
    const uint32_t n = ReadCountU8(in, 3, "phrase group entries");
    entries.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        entries[i].id = in.ReadU16();
        entries[i].value = in.ReadU8();
    }
}

}  // namespace

// Decides how many bytes the phrase decoder reads for a part, so a wrong count in the type table
// would throw off the rest of the record.
int32_t ChatPhrasePartArgumentCount(int32_t kind) {
    const ValueTypeRow* row = ValueTypeRowOf(kind);
    return row ? row->valueCount : 0;
}

// A run of '<' counts as one cut, and a mark at either end leaves an empty part there, so each cut
// has a part on both sides. "Hi <<there<" gives "Hi ", "there" and "", and "<" alone gives two
// empty parts.
std::vector<std::string> ChatPhraseDefinition::CutText(const std::string& text) {
    std::vector<std::string> parts;
    parts.reserve(4);
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && text[at] == '<') ++at;
        if (at >= text.size()) break;
        const size_t end = text.find('<', at);
        parts.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? text.size() : end;
    }
    if (!text.empty() && text.back() == '<') parts.emplace_back();
    if (!text.empty() && text.front() == '<') parts.insert(parts.begin(), std::string());
    return parts;
}

std::string ChatPhraseDefinition::JoinedText() const {
    const PooledString joined = JoinWithEllipsis(textParts.begin(), textParts.end(),
                                                 [](const std::string& part) -> const std::string& { return part; });
    return std::string(joined.CStr(), joined.Length());
}

LoadStatus ChatPhraseDefinition::DecodeOpcode(ByteBuffer& in, uint8_t opcode) {
    switch (opcode) {
        case 1: textParts = CutText(ReadText(in)); break;
        case 2: {
            const uint32_t n = ReadCountU8(in, 2, "linked ids");
            linkedIds.assign(n, 0);
            for (uint32_t i = 0; i < n; ++i) linkedIds[i] = in.ReadU16();
            break;
        }
        case 3: {
            const uint32_t n = ReadCountU8(in, 2, "dynamic parts");
            dynamicPartKinds.assign(n, 0);
            // Emptied for each list, because the arguments below are appended.
            partOptions.assign(n, {});
            for (uint32_t i = 0; i < n; ++i) {
                const int32_t kind = in.ReadU16();
                dynamicPartKinds[i] = kind;
                // A kind with two arguments takes six bytes in all, its own two and two for each
                // argument.
                const int32_t a = ChatPhrasePartArgumentCount(kind);
                for (int32_t j = 0; j < a; ++j) partOptions[i].push_back(in.ReadU16());
            }
            break;
        }
        case 4: phraseFlag = false; break;
        default: break;
    }
    return LoadStatus::kReady;
}

// Must run once, after all opcodes: the base is added in place, so a second run would shift the
// links again. In a record above the base, link 5 becomes 0x8005.
void ChatPhraseDefinition::FinishDecode() {
    if (id <= kHighIdBase) return;
    for (int32_t& link : linkedIds) link += kHighIdBase;
}

LoadStatus ChatPhraseGroupDefinition::DecodeOpcode(ByteBuffer& in, uint8_t opcode) {
    switch (opcode) {
        case 1: text = ReadText(in); break;
        case 2: ReadEntries(in, groupEntries); break;
        case 3: ReadEntries(in, phraseEntries); break;
        case 4: groupFlag = true; break;
        default: break;
    }
    return LoadStatus::kReady;
}

void ChatPhraseGroupDefinition::FinishDecode() {
    if (id <= kHighIdBase) return;
    // Only the ids move; the value beside each stays as read.
    for (auto& e : groupEntries) e.id += kHighIdBase;
    for (auto& e : phraseEntries) e.id += kHighIdBase;
}

}  // namespace kel
