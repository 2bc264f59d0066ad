// The embedded shader files: decoding of a packed table into texts, the
// expansion of their #include directives by file id, and the cache that keeps
// each expanded text until exit. The client's table holds 106 files, id = the
// position of the path in byte order. Main thread (or whichever thread
// assembles shader texts); the cache takes no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/text/string.h"
#include "shader/shader_file_records.h"

namespace kel {

constexpr uint32_t kShaderFileCount = 106;

// Decodes and expands the files of one packed table on demand. The client has
// one over the built-in records; tests make their own.
class ShaderFileTable {
public:
    ShaderFileTable(const ShaderFileRecord* records, uint32_t count);
    ShaderFileTable(const ShaderFileTable&) = delete;
    ShaderFileTable& operator=(const ShaderFileTable&) = delete;

    // The table over the records built into the program.
    static ShaderFileTable& Embedded();

    uint32_t Count() const { return count_; }
    // The stored base64 path; an id past the end gives file 0's.
    const char* StoredName(uint32_t id) const;
    // The decoded path ("Shared/DepthUtils.inc"); empty when it is no base64.
    const String& Path(uint32_t id);
    // The fully expanded text, kept until the table goes. A text that is no
    // base64 or no zlib stream is empty. Throws KelException for an id past
    // the end, an include that names no file, a directive without a quoted
    // name, or an include cycle; nothing is cached for the failed file then.
    const char* Source(uint32_t id);
    // The id of the file with exactly this path, or -1.
    int32_t FindPath(const char* name, size_t length);
    // How many texts were decoded from their records (includes reuse them).
    uint32_t DecodeCount() const { return decodes_; }

private:
    enum class SlotState : uint8_t { kEmpty, kExpanding, kReady };
    struct Slot {
        String text;
        SlotState state = SlotState::kEmpty;
    };

    void Expand(uint32_t id, String& text);

    const ShaderFileRecord* records_;
    uint32_t count_;
    std::vector<Slot> slots_;
    std::vector<String> paths_;
    std::vector<bool> pathDecoded_;
    // Ids whose expansion is under way, outermost first: the chain a cycle names.
    std::vector<uint32_t> open_;
    uint32_t decodes_ = 0;
};

// The stored base64 path of an embedded file; ids above 105 give file 0's.
const char* ShaderFileName(uint32_t id);
// The expanded text of an embedded file (id 0 to 105), valid until exit.
const char* ShaderFileSource(uint32_t id);

// Inflates one complete zlib stream, appending to `out`; false on any error
// or when the stream ends early (`out` then holds what came before).
bool InflateToString(const uint8_t* data, size_t size, String& out);

}  // namespace kel
