// The chat codec's table build and its two directions. Codes are handed out in
// symbol order, each the next free one of its length, kept left-aligned so that
// encoding is shifts; the decoder looks the next ten bits up in a table made
// from the flat tree, and walks the tree a bit at a time only past them. It
// checks every index it reads against the tree and the text.
#include "net/chat/huffman_codec.h"

#include <cstring>

#include "core/diag/logger.h"
#include "core/text/text_conversion.h"

namespace kel {

HuffmanCodec::HuffmanCodec(TableFetch fetch) : fetch_(std::move(fetch)) {
    Load();
}

bool HuffmanCodec::Fail(const char* what) {
    error_ = what;
    return false;
}

bool HuffmanCodec::Load() {
    if (state_ == State::kLoaded) return true;
    if (state_ == State::kBroken || !fetch_) return false;
    std::vector<uint8_t> file;
    if (!fetch_(file)) return false;
    if (!LoadTable(file.data(), file.size())) {
        Logger::Instance().Log(
            "The chat code table (archive 10, group \"huffman\") is unusable: %s; chat texts are "
            "dropped until the game data is mended",
            error_.c_str());
        return false;
    }
    return true;
}

bool HuffmanCodec::LoadTable(const uint8_t* lengths, size_t count) {
    if (state_ != State::kWaiting) return state_ == State::kLoaded;
    state_ = State::kBroken;
    if (count == 0) return Fail("the table is empty");
    if (count > 256) return Fail("the table has more symbols than the code page");
    // A prefix code's lengths add up to at most one whole code space: more
    // would hand two symbols the same bits.
    uint64_t space = 0;
    for (size_t i = 0; i < count; ++i) {
        if (lengths[i] > kMaxLength) return Fail("a code is longer than 32 bits");
        if (lengths[i] != 0) space += uint64_t{1} << (kMaxLength - lengths[i]);
    }
    if (space == 0) return Fail("no symbol has a code");
    if (space > (uint64_t{1} << kMaxLength)) return Fail("the code lengths overfill the code space");

    std::vector<uint32_t> lens(lengths, lengths + count);
    std::vector<uint32_t> codes(count, 0);
    std::vector<int32_t> tree(count, 0);
    uint32_t next[33] = {};
    int32_t nextFree = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t length = lens[i];
        if (length == 0) continue;
        const uint32_t code = next[length];
        codes[i] = code;
        const uint32_t bit = length == 32 ? 1u : 1u << (32 - length);
        uint32_t following;
        if (code & bit) {
            following = next[length - 1];
        } else {
            following = code | bit;
            for (uint32_t j = length - 1; j >= 1; --j) {
                if (next[j] != code) break;
                const uint32_t b = 1u << (32 - j);
                if (next[j] & b) {
                    next[j] = next[j - 1];
                    break;
                }
                next[j] |= b;
            }
        }
        next[length] = following;
        for (uint32_t j = length + 1; j <= 32; ++j)
            if (next[j] == code) next[j] = following;
        size_t node = 0;
        for (uint32_t j = 0; j < length; ++j) {
            if (node >= tree.size()) tree.resize(node + 1, 0);
            if (tree[node] < 0) return Fail("a code runs through another symbol's code");
            if (code & (0x80000000u >> j)) {
                if (tree[node] == 0) tree[node] = nextFree;
                node = static_cast<size_t>(tree[node]);
            } else {
                ++node;
            }
        }
        if (node >= tree.size()) tree.resize(node + 1, 0);
        if (tree[node] != 0) return Fail("two symbols end on one code");
        tree[node] = ~static_cast<int32_t>(i);
        if (static_cast<int32_t>(node) >= nextFree) nextFree = static_cast<int32_t>(node) + 1;
    }
    lengths_ = std::move(lens);
    codes_ = std::move(codes);
    tree_ = std::move(tree);
    BuildFastTable();
    state_ = State::kLoaded;
    error_.clear();
    return true;
}

void HuffmanCodec::BuildFastTable() {
    fast_.assign(size_t{1} << kFastBits, FastEntry{});
    const size_t treeSize = tree_.size();
    for (uint32_t prefix = 0; prefix < fast_.size(); ++prefix) {
        FastEntry& entry = fast_[prefix];
        size_t node = 0;
        entry.kind = FastEntry::kContinue;
        entry.bits = kFastBits;
        for (uint32_t j = 0; j < static_cast<uint32_t>(kFastBits); ++j) {
            if (prefix >> (kFastBits - 1 - j) & 1) {
                if (tree_[node] <= 0) {
                    entry = {FastEntry::kFail, static_cast<uint8_t>(j + 1), 0, 0};
                    break;
                }
                node = static_cast<size_t>(tree_[node]);
            } else {
                ++node;
            }
            if (node >= treeSize) {
                entry = {FastEntry::kFail, static_cast<uint8_t>(j + 1), 0, 0};
                break;
            }
            if (tree_[node] < 0) {
                entry = {FastEntry::kSymbol, static_cast<uint8_t>(j + 1), static_cast<uint8_t>(~tree_[node]),
                         0};
                break;
            }
        }
        if (entry.kind == FastEntry::kContinue) entry.node = static_cast<int32_t>(node);
    }
}

bool HuffmanCodec::Decode(std::string& out, ByteBuffer& in) {
    if (!Load()) return false;
    const uint32_t n = in.ReadSmart();
    if (n == 0) {
        out.clear();
        return true;
    }
    const uint8_t* bytes = in.Data() + in.Position();
    const uint64_t available = in.Remaining();
    // Every code takes at least one bit: a count beyond the bits left cannot be met.
    if (n > available * 8) return Fail("the coded text counts more characters than its bits can hold");
    // The code page's bytes become UTF-8 as they are found: at most three
    // bytes a character, so the text is written through a pointer into room
    // sized once, and cut to its length at the end.
    out.resize(static_cast<size_t>(n) * 3);
    char* write = out.data();
    const uint64_t totalBits = available * 8;
    const size_t treeSize = tree_.size();
    const int32_t* tree = tree_.data();
    const FastEntry* fast = fast_.data();
    uint64_t at = 0;  // bits taken
    for (uint32_t count = 0; count < n;) {
        // The next 32 bits from the current byte, zeros past the text's end:
        // one load while four bytes remain.
        const uint64_t byte = at >> 3;
        uint32_t word;
        if (byte + 4 <= available) {
            std::memcpy(&word, bytes + byte, 4);
            word = __builtin_bswap32(word);
        } else {
            word = 0;
            for (uint64_t k = 0; k < 4; ++k) word = word << 8 | (byte + k < available ? bytes[byte + k] : 0u);
        }
        const FastEntry& entry = fast[(word << (at & 7)) >> (32 - kFastBits)];
        if (at + entry.bits > totalBits) return Fail("the coded text runs past the end of its packet");
        at += entry.bits;
        uint8_t symbol = entry.symbol;
        if (entry.kind == FastEntry::kFail) return Fail("the coded text takes a branch the table lacks");
        if (entry.kind == FastEntry::kContinue) {
            size_t node = static_cast<size_t>(entry.node);
            for (;;) {
                if (at >= totalBits) return Fail("the coded text runs past the end of its packet");
                if (bytes[at >> 3] >> (7 - (at & 7)) & 1) {
                    if (tree[node] <= 0) return Fail("the coded text takes a branch the table lacks");
                    node = static_cast<size_t>(tree[node]);
                } else {
                    ++node;
                }
                ++at;
                if (node >= treeSize) return Fail("the coded text takes a branch the table lacks");
                if (tree[node] < 0) break;
            }
            symbol = static_cast<uint8_t>(~tree[node]);
        }
        if (symbol < 0x80) {
            *write = static_cast<char>(symbol);
            write += symbol != 0;
        } else if (const uint16_t cp = Cp1252ToCodePoint(symbol); cp < 0x800) {
            if (cp != 0) {
                write[0] = static_cast<char>(0xC0 | cp >> 6);
                write[1] = static_cast<char>(0x80 | (cp & 0x3F));
                write += 2;
            }
        } else {
            write[0] = static_cast<char>(0xE0 | cp >> 12);
            write[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            write[2] = static_cast<char>(0x80 | (cp & 0x3F));
            write += 3;
        }
        ++count;
    }
    out.resize(static_cast<size_t>(write - out.data()));
    in.SetPosition(in.Position() + (at + 7) / 8);
    return true;
}

int32_t HuffmanCodec::Encode(ByteBuffer& out, std::string_view text) {
    if (!Load()) return 0;
    std::vector<uint8_t> symbols;
    Utf8ToCp1252(text, symbols);
    if (symbols.size() > static_cast<size_t>(kMaxText)) return 0;
    uint64_t bits = 0;
    for (uint8_t s : symbols) {
        if (s >= lengths_.size() || lengths_[s] == 0) return 0;
        bits += lengths_[s];
    }
    const uint64_t prefix = symbols.size() < 128 ? 1 : 2;
    const uint64_t total = prefix + (bits + 7) / 8;
    if (out.Remaining() < total) return 0;
    const uint64_t start = out.Position();
    if (prefix == 1)
        out.WriteU8(static_cast<uint8_t>(symbols.size()));
    else
        out.WriteU16(static_cast<uint16_t>(symbols.size() + 0x8000));
    uint8_t* data = out.Data() + out.Position();
    for (uint64_t i = 0; i < total - prefix; ++i) data[i] = 0;
    uint64_t e = 0;
    for (uint8_t s : symbols) {
        const uint32_t length = lengths_[s];
        // The code's bits, placed at bit e of the coded bytes (bit 0 the top).
        const uint64_t wide = static_cast<uint64_t>(codes_[s]) << 32 >> (e & 7);
        uint64_t byte = e >> 3;
        const uint32_t touched = static_cast<uint32_t>(((e & 7) + length + 7) / 8);
        for (uint32_t k = 0; k < touched; ++k) data[byte + k] |= static_cast<uint8_t>(wide >> (56 - 8 * k));
        e += length;
    }
    out.SetPosition(start + total);
    return static_cast<int32_t>(total);
}

bool HuffmanCodec::EncodeTo(std::string_view text, std::vector<uint8_t>& out) {
    if (!Load()) return false;
    // A code-page byte takes at most 32 bits: five bytes a character bound the room.
    ByteBuffer buffer(2 + 5 * (text.size() + 1));
    const int32_t written = Encode(buffer, text);
    if (written == 0) return false;
    out.assign(buffer.Data(), buffer.Data() + written);
    return true;
}

}  // namespace kel
