// Shader file decoding (base64, then zlib) and #include expansion.
#include "shader/shader_files.h"

#include <zlib.h>

#include <cstring>

#include "core/diag/kel_exception.h"
#include "core/text/base64.h"

namespace kel {

namespace {

constexpr char kIncludeDirective[] = "#include";
constexpr size_t kIncludeLength = sizeof(kIncludeDirective) - 1;
// A text stops expanding after this many directives; the files need 15 at most.
constexpr int kIncludeBudget = 100;

constexpr size_t kNotFound = static_cast<size_t>(-1);

// The first position of `what` at or after `from`, or kNotFound.
size_t FindFrom(const String& text, const char* what, size_t whatLength, size_t from) {
    const size_t length = text.Length();
    if (whatLength > length) return kNotFound;
    for (size_t k = from; k + whatLength <= length; ++k)
        if (memcmp(text.Begin() + k, what, whatLength) == 0) return k;
    return kNotFound;
}

size_t FindChar(const String& text, char c, size_t from) {
    for (size_t k = from; k < text.Length(); ++k)
        if (text[k] == c) return k;
    return kNotFound;
}

// base64 then zlib; empty on either failing.
void DecodeStoredText(const char* stored, String& out) {
    const size_t length = strlen(stored);
    std::vector<uint8_t> bytes(length * 3 / 4, 0);
    // Bytes past what the padding yields stay zero: inflate stops at the
    // stream's end before it reaches them.
    if (bytes.empty() || !Base64DecodeInto(stored, length, bytes.data(), bytes.size())) return;
    if (!InflateToString(bytes.data(), bytes.size(), out)) out.Resize(0);
}

}  // namespace

bool InflateToString(const uint8_t* data, size_t size, String& out) {
    z_stream stream{};
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    // windowBits 0: take the window from the stream's zlib header.
    if (inflateInit2(&stream, 0) != Z_OK) return false;
    bool ended = false;
    unsigned char block[4096];
    for (;;) {
        stream.next_out = block;
        stream.avail_out = sizeof block;
        int result = inflate(&stream, Z_NO_FLUSH);
        size_t produced = sizeof block - stream.avail_out;
        if (produced > 0) out.AppendRange(reinterpret_cast<char*>(block), reinterpret_cast<char*>(block) + produced);
        if (result == Z_STREAM_END) {
            ended = true;
            break;
        }
        // A step that makes nothing before the end would loop for ever;
        // a preset dictionary is never used by the files.
        if (result != Z_OK || produced == 0) break;
    }
    inflateEnd(&stream);
    return ended;
}

ShaderFileTable::ShaderFileTable(const ShaderFileRecord* records, uint32_t count)
    : records_(records), count_(count), slots_(count), paths_(count), pathDecoded_(count, false) {}

ShaderFileTable& ShaderFileTable::Embedded() {
    static ShaderFileTable table(kShaderFileRecords, kShaderFileRecordCount);
    return table;
}

const char* ShaderFileTable::StoredName(uint32_t id) const {
    if (count_ == 0) return "";
    return records_[id < count_ ? id : 0].path;
}

const String& ShaderFileTable::Path(uint32_t id) {
    if (id >= count_) KEL_THROW("shader file %u does not exist: the table holds %u files", id, count_);
    if (!pathDecoded_[id]) {
        const char* stored = records_[id].path;
        const size_t length = strlen(stored);
        std::vector<uint8_t> bytes(length * 3 / 4 + 1, 0);
        if (Base64DecodeInto(stored, length, bytes.data(), bytes.size())) {
            // The decoded path ends at its first zero byte (the padding's room).
            const char* begin = reinterpret_cast<const char*>(bytes.data());
            paths_[id].AssignRange(begin, begin + strnlen(begin, bytes.size()));
        }
        pathDecoded_[id] = true;
    }
    return paths_[id];
}

int32_t ShaderFileTable::FindPath(const char* name, size_t length) {
    for (uint32_t id = 0; id < count_; ++id) {
        const String& path = Path(id);
        if (path.Length() == length && memcmp(path.Begin(), name, length) == 0) return static_cast<int32_t>(id);
    }
    return -1;
}

const char* ShaderFileTable::Source(uint32_t id) {
    if (id >= count_) KEL_THROW("shader file %u does not exist: the table holds %u files", id, count_);
    Slot& slot = slots_[id];
    if (slot.state == SlotState::kReady) return slot.text.CStr();
    if (slot.state == SlotState::kExpanding) {
        String chain;
        bool inCycle = false;
        for (uint32_t open : open_) {
            inCycle = inCycle || open == id;
            if (inCycle) chain.AppendCString(Path(open).CStr()).AppendCString(" -> ");
        }
        chain.AppendCString(Path(id).CStr());
        KEL_THROW("shader files include each other in a cycle: %s", chain.CStr());
    }

    String text;
    DecodeStoredText(records_[id].text, text);
    ++decodes_;
    slot.state = SlotState::kExpanding;
    open_.push_back(id);
    try {
        Expand(id, text);
    } catch (...) {
        slot.state = SlotState::kEmpty;
        open_.pop_back();
        throw;
    }
    open_.pop_back();
    slot.text = static_cast<String&&>(text);
    slot.state = SlotState::kReady;
    return slot.text.CStr();
}

void ShaderFileTable::Expand(uint32_t id, String& text) {
    size_t at = 0;
    for (int budget = kIncludeBudget; budget > 0; --budget) {
        const size_t hash = FindFrom(text, kIncludeDirective, kIncludeLength, at);
        if (hash == kNotFound) return;
        const size_t open = FindChar(text, '"', hash + kIncludeLength);
        const size_t close = open == kNotFound ? kNotFound : FindChar(text, '"', open + 1);
        if (close == kNotFound)
            KEL_THROW("shader file \"%s\": an #include at offset %zu has no quoted file name", Path(id).CStr(), hash);
        const int32_t included = FindPath(text.Begin() + open + 1, close - open - 1);
        // A name of no file ends the expansion there: the directive and all
        // after it stay for the GLSL compiler to report.
        if (included < 0) return;
        const char* inserted = Source(static_cast<uint32_t>(included));
        // Directive through the closing quote goes; the line break after it stays.
        String expanded;
        expanded.Reserve(text.Length() + strlen(inserted));
        expanded.AppendRange(text.Begin(), text.Begin() + hash);
        expanded.AppendCString(inserted);
        expanded.AppendRange(text.Begin() + close + 1, text.End());
        text = static_cast<String&&>(expanded);
        // The search goes on from where the directive stood.
        at = hash;
    }
}

const char* ShaderFileName(uint32_t id) {
    return ShaderFileTable::Embedded().StoredName(id);
}

const char* ShaderFileSource(uint32_t id) {
    return ShaderFileTable::Embedded().Source(id);
}

}  // namespace kel
