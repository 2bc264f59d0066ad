// Chat payloads, written from the wire layout, not from
// the client's readers. The coder builds its codes with a binary tree of the
// codes handed out so far, a way apart from the client's running table.
#include "gameserver/chat_packets.h"

#include <functional>
#include <memory>

namespace gameserver {

// The lengths fill the code tree exactly: 32 codes of 6 bits take 1/2 of it, 32 of 8 bits take 1/8
// and 192 of 9 bits take 3/8. Shortening one length therefore means lengthening others, or some
// byte finds no free code.
std::vector<uint8_t> DefaultChatCodeLengths() {
    std::vector<uint8_t> lengths(256, 9);
    for (int c = 'A'; c <= 'Z'; ++c) lengths[c] = 8;
    for (int c = '0'; c <= '5'; ++c) lengths[c] = 8;
    for (int c = 'a'; c <= 'z'; ++c) lengths[c] = 6;
    for (char c : std::string_view(" .,!?'")) lengths[static_cast<uint8_t>(c)] = 6;
    return lengths;
}

// Walks the symbols in order and gives each the leftmost free node at its depth, so the order of
// the table decides the codes. Gaps are filled later: with the default table '&' gets 000110100,
// the apostrophe takes the next whole 6-bit node 000111, and '(' goes back to 000110101.
ChatTextCoder::ChatTextCoder(const std::vector<uint8_t>& lengths)
    : lengths_(lengths), codes_(lengths.size(), 0) {
    // Children are indices into the vector, not pointers, because the vector moves its nodes as it
    // grows. -1 means no child yet.
    struct Node {
        int32_t child[2] = {-1, -1};
        bool leaf = false;
    };
    std::vector<Node> nodes(1);
    for (size_t s = 0; s < lengths.size(); ++s) {
        const uint32_t length = lengths[s];
        // Length 0 marks a symbol without a code; Encode refuses it and Decode cannot match it, as
        // it compares lengths from 1 up.
        if (length == 0) continue;
        // The leftmost node at depth `length` with nothing under or above it.
        std::function<bool(int32_t, uint32_t, uint32_t)> claim = [&](int32_t node, uint32_t depth,
                                                                     uint32_t code) -> bool {
            // A leaf here is a shorter code, and nothing may lie below it, or one code would be
            // the start of another.
            if (nodes[static_cast<size_t>(node)].leaf) return false;
            if (depth == length) {
                const Node& n = nodes[static_cast<size_t>(node)];
                // Children mean that a longer code already runs through this node, so it cannot
                // become a leaf.
                if (n.child[0] != -1 || n.child[1] != -1) return false;
                nodes[static_cast<size_t>(node)].leaf = true;
                // Left-aligned so that codes of all lengths are read from bit 31 down: the space,
                // 000100 in the default table, is stored as 0x10000000.
                codes_[s] = length == 0 ? 0 : code << (32 - length);
                return true;
            }
            // Trying bit 0 before bit 1 is what makes the found node the leftmost.
            for (int bit = 0; bit < 2; ++bit) {
                if (nodes[static_cast<size_t>(node)].child[bit] == -1) {
                    nodes.emplace_back();
                    // The parent is looked up again by index, since emplace_back may have moved
                    // the nodes.
                    nodes[static_cast<size_t>(node)].child[bit] = static_cast<int32_t>(nodes.size() - 1);
                }
                if (claim(nodes[static_cast<size_t>(node)].child[bit], depth + 1, code << 1 | bit))
                    return true;
            }
            return false;
        };
        claim(0, 0, 0);
    }
}

// Writes the count first and the code bits after it, so on false `out` already holds part of the
// text and the caller must drop it. An empty text is a single 0 byte.
bool ChatTextCoder::Encode(std::string_view text, Payload& out) const {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t c = static_cast<uint8_t>(text[i]);
        // A two-byte UTF-8 pair folds into one byte: C3 A9 becomes E9. A lead byte at the very end
        // of the text has no partner and goes through as it is.
        if ((c & 0xE0) == 0xC0 && i + 1 < text.size()) {
            bytes.push_back(static_cast<uint8_t>((c & 0x1F) << 6 | (static_cast<uint8_t>(text[++i]) & 0x3F)));
        } else {
            bytes.push_back(c);
        }
    }
    // The count is of folded bytes, not of input bytes or code bits. From 128 up it takes two
    // bytes with the top bit set: 200 is sent as 80 C8. The form holds counts up to 32767.
    if (bytes.size() < 128) {
        out.push_back(static_cast<uint8_t>(bytes.size()));
    } else {
        out.push_back(static_cast<uint8_t>((bytes.size() + 0x8000) >> 8));
        out.push_back(static_cast<uint8_t>(bytes.size()));
    }
    uint32_t accumulator = 0;
    int filled = 0;
    for (uint8_t b : bytes) {
        if (b >= lengths_.size() || lengths_[b] == 0) return false;
        for (uint32_t k = 0; k < lengths_[b]; ++k) {
            // Takes the code's bits from the top down, k = 0 being bit 31, and lets codes run
            // across byte borders.
            accumulator = accumulator << 1 | (codes_[b] >> (31 - k) & 1);
            if (++filled == 8) {
                out.push_back(static_cast<uint8_t>(accumulator));
                accumulator = 0;
                filled = 0;
            }
        }
    }
    // The last bits move to the top of their byte and zeros fill the rest: three leftover bits are
    // shifted up by five.
    if (filled != 0) out.push_back(static_cast<uint8_t>(accumulator << (8 - filled)));
    return true;
}

bool ChatTextCoder::Decode(const Payload& in, size_t& at, std::string& out) const {
    // Works on a copy of the position, so the failing returns leave `at` and `out` untouched.
    size_t p = at;
    if (p >= in.size()) return false;
    size_t count = in[p++];
    if (count >= 128) {
        if (p >= in.size()) return false;
        // Undoes the two-byte count: 80 C8 gives 0x80C8 - 0x8000 = 200.
        count = ((count << 8) | in[p++]) - 0x8000;
    }
    std::string text;
    uint32_t code = 0, length = 0;
    // Counts bits over the whole payload, high bit of each byte first. The text count ends the
    // loop, not the end of the input, so padding is never read as a code and a count of 0 reads no
    // bits.
    for (size_t bit = p * 8; text.size() < count; ++bit) {
        // 32 bits without a match cannot become a code, as the stored codes are 32 bits wide.
        if (bit / 8 >= in.size() || length == 32) return false;
        code = code << 1 | (in[bit / 8] >> (7 - bit % 8) & 1);
        ++length;
        // Codes are few and texts short: a look through the table is enough here.
        for (size_t s = 0; s < lengths_.size(); ++s)
            if (lengths_[s] == length && codes_[s] >> (32 - length) == code) {
                text.push_back(static_cast<char>(s));
                code = 0;
                length = 0;
                // Moves to the byte after the last code bit, skipping its padding: a single 6-bit
                // code starting at bit 8 ends at bit 13, so p becomes 2.
                if (text.size() == count) p = bit / 8 + 1;
                break;
            }
    }
    at = p;
    out = std::move(text);
    return true;
}

namespace {

// Built on the first call and shared from then on; it is const, so encoding and decoding leave no
// state behind in it.
const ChatTextCoder& DefaultCoder() {
    static const ChatTextCoder coder(DefaultChatCodeLengths());
    return coder;
}

}  // namespace

Payload CodedChat(std::string_view text) {
    Payload p;
    // The result can be ignored because the default table gives every byte value a code.
    DefaultCoder().Encode(text, p);
    return p;
}

bool DecodeChat(const Payload& in, size_t& at, std::string& out) {
    return DefaultCoder().Decode(in, at, out);
}

namespace {

void U8(Payload& p, uint32_t v) {
    p.push_back(static_cast<uint8_t>(v));
}
void U16(Payload& p, uint32_t v) {
    U8(p, v >> 8);
    U8(p, v);
}
// Bits 24 and up are dropped. With the U16 before it in the chat heads, an id is 40 bits wide: 16
// from idHigh and 24 from idLow.
void U24(Payload& p, uint32_t v) {
    U8(p, v >> 16);
    U16(p, v);
}
void U32(Payload& p, uint32_t v) {
    U16(p, v >> 16);
    U16(p, v);
}
void Append(Payload& p, const Payload& tail) {
    p.insert(p.end(), tail.begin(), tail.end());
}

}  // namespace

// The 0 is the only end mark, so the text itself must not contain one.
void PutStr(Payload& p, std::string_view text) {
    for (char c : text) p.push_back(static_cast<uint8_t>(c));
    p.push_back(0);
}

Payload PlayerPublicChat(int32_t index, int32_t effects, int32_t rank, const Payload& coded) {
    Payload p;
    U16(p, static_cast<uint32_t>(index));
    U16(p, static_cast<uint32_t>(effects));
    U8(p, static_cast<uint32_t>(rank));
    Append(p, coded);
    return p;
}

Payload NamedChat(std::string_view name, std::string_view displayName, uint32_t idHigh, uint32_t idLow,
                  int32_t rank, const Payload& coded) {
    Payload p;
    // The leading byte tells whether a second string follows the name, so it must agree with the
    // test that writes displayName.
    U8(p, displayName.empty() ? 0 : 1);
    PutStr(p, name);
    if (!displayName.empty()) PutStr(p, displayName);
    U16(p, idHigh);
    U24(p, idLow);
    U8(p, static_cast<uint32_t>(rank));
    Append(p, coded);
    return p;
}

Payload JoinedChannelChat(std::string_view name, uint32_t idHigh, uint32_t idLow, int32_t rank, int32_t kind,
                          const Payload& coded) {
    Payload p;
    PutStr(p, name);
    U16(p, idHigh);
    U24(p, idLow);
    U8(p, static_cast<uint32_t>(rank));
    U8(p, static_cast<uint32_t>(kind));
    Append(p, coded);
    return p;
}

Payload SlotChannelChat(int32_t slot, std::string_view name, uint32_t idHigh, uint32_t idLow, int32_t rank,
                        const Payload& coded) {
    Payload p;
    U8(p, static_cast<uint32_t>(slot));
    PutStr(p, name);
    U16(p, idHigh);
    U24(p, idLow);
    U8(p, static_cast<uint32_t>(rank));
    Append(p, coded);
    return p;
}

Payload SlotChannelNotice(int32_t slot, uint32_t idHigh, uint32_t idLow, const Payload& coded) {
    Payload p;
    U8(p, static_cast<uint32_t>(slot));
    U16(p, idHigh);
    U24(p, idLow);
    Append(p, coded);
    return p;
}

Payload SourcedChat(std::string_view name, std::string_view displayName, std::string_view source,
                    uint32_t idHigh, uint32_t idLow, int32_t rank, const Payload& coded) {
    Payload p;
    U8(p, displayName.empty() ? 0 : 1);
    PutStr(p, name);
    if (!displayName.empty()) PutStr(p, displayName);
    PutStr(p, source);
    U16(p, idHigh);
    U24(p, idLow);
    U8(p, static_cast<uint32_t>(rank));
    Append(p, coded);
    return p;
}

Payload PlainChatText(std::string_view name, const Payload& coded) {
    Payload p;
    PutStr(p, name);
    Append(p, coded);
    return p;
}

// The result takes the place of `coded` in the chat heads above, which append it without looking
// inside.
Payload QuickPhrase(uint16_t phraseId, const Payload& values) {
    Payload p;
    U16(p, phraseId);
    Append(p, values);
    return p;
}

Payload GameMessage(int32_t type, uint32_t value, std::string_view name, std::string_view displayName,
                    std::string_view text) {
    Payload p;
    // The same two-range form as the chat count: type 120 is one byte, type 200 goes out as 80 C8.
    if (type < 128)
        U8(p, static_cast<uint32_t>(type));
    else
        U16(p, static_cast<uint32_t>(type) + 0x8000);
    U32(p, value);
    // The flags decide which names are written below, which keeps the strings in step with the
    // flag byte. The text has no flag and is always sent, if only as its 0.
    const uint32_t flags = (name.empty() ? 0 : 1) | (displayName.empty() ? 0 : 2);
    U8(p, flags);
    if (flags & 1) PutStr(p, name);
    if (flags & 2) PutStr(p, displayName);
    PutStr(p, text);
    return p;
}

}  // namespace gameserver
