// The chat text codec: one Huffman code per code-page byte, behind a smart
// character count. Its code table is a data file (file 0 of the "huffman"
// group of archive 10) that arrives through the update client; until then
// nothing is encoded or decoded. A table or a coded text that does not add up
// fails alone: the table leaves the codec unusable, a text fails its message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/byte_buffer.h"

namespace kel {

// Main thread only.
class HuffmanCodec {
public:
    static constexpr uint32_t kArchive = 10;
    static constexpr int32_t kMaxLength = 32;     // bits of the longest code
    static constexpr int32_t kMaxText = 32767;    // what the smart count can say

    enum class State { kWaiting, kLoaded, kBroken };

    // Asks the update client for the table file: true with its bytes once
    // they are in hand, false while not (the next use asks again).
    using TableFetch = std::function<bool(std::vector<uint8_t>& file)>;

    // An empty fetch: a codec fed by LoadTable alone.
    explicit HuffmanCodec(TableFetch fetch);

    // True once the table is built; asks the update client again while not.
    bool Load();
    // Builds the codes from a table file of code lengths; false (and the
    // codec broken for good) when the lengths are not a prefix code.
    bool LoadTable(const uint8_t* lengths, size_t count);
    State GetState() const { return state_; }
    // Why the table or the last text failed, for the log.
    const std::string& Error() const { return error_; }

    // One coded text at the buffer's position into UTF-8 `out`, the position
    // moved past it. False with nothing moved while the table is not loaded,
    // and false (out and position unspecified) for a text whose bits run out, lead
    // nowhere or count more characters than its bits can hold.
    bool Decode(std::string& out, ByteBuffer& in);
    // The coded form of UTF-8 `text` written at the buffer's position; the
    // bytes written, 0 (nothing written) while not loaded, for a character
    // without a code, a text past kMaxText or a buffer too small.
    int32_t Encode(ByteBuffer& out, std::string_view text);
    // The same into a vector (the script commands' packets).
    bool EncodeTo(std::string_view text, std::vector<uint8_t>& out);

    const std::vector<uint32_t>& Codes() const { return codes_; }
    const std::vector<uint32_t>& Lengths() const { return lengths_; }

private:
    bool Fail(const char* what);
    // The lookup of the next kFastBits bits, made from the tree.
    void BuildFastTable();

    static constexpr int32_t kFastBits = 10;
    // What the next kFastBits bits lead to from the root: a symbol and its
    // code's length, a failure after `bits` bits, or the tree node reached.
    struct FastEntry {
        enum Kind : uint8_t { kSymbol, kFail, kContinue };
        Kind kind = kFail;
        uint8_t bits = 0;
        uint8_t symbol = 0;
        int32_t node = 0;
    };

    TableFetch fetch_;
    std::vector<uint32_t> codes_;
    std::vector<uint32_t> lengths_;
    std::vector<int32_t> tree_;
    std::vector<FastEntry> fast_;
    State state_ = State::kWaiting;
    std::string error_;
};

}  // namespace kel
