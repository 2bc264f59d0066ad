// The shader program preload list: a blob of header {61, 4, this build's
// stamp} and the list, kept in the "ObjCache" store as "PreloadList" and built
// into the program as variant-alphabet base64. A blob is used only when it
// carries this build's stamp; a stored copy of another build is ignored.
#pragma once

#include <cstdint>

#include "core/containers/vector.h"
#include "core/containers/zero_array.h"
#include "core/text/byte_buffer.h"

namespace kel {

// One program of the list: 23 bytes on the wire, in the host's byte order
// (the list is written by and for the same build).
struct PreloadListEntry {
    uint8_t kind = 0;
    uint64_t firstKey = 0;
    uint64_t secondKey = 0;
    uint32_t word = 0;
    uint16_t half = 0;
};

// What the loaders fill. Belongs to the per-frame world update that asks the
// store for the blob; the store's callbacks run on that same thread.
struct PreloadList {
    static constexpr uint8_t kMarker = 61;  // "="
    static constexpr uint8_t kVersion = 4;
    static constexpr uint64_t kHeaderSize = 10;
    static constexpr uint64_t kEntrySize = 23;

    // The built-in copy; the renderer supplies the base64 of its list. Empty
    // means there is none, and nothing loads from it.
    const char* builtinText = "";
    Vector<PreloadListEntry> entries;
    bool loaded = false;
};

// Reads a big-endian count at the buffer's position, then count entries, and
// appends them. False for a count of 0 or when fewer than 23 x count bytes
// remain; then nothing is appended.
bool ReadPreloadListEntries(Vector<PreloadListEntry>& list, ByteBuffer& buffer);

// Decodes the built-in text and loads it when its header is this build's.
void LoadBuiltinPreloadList(PreloadList& holder);

// The store found a "PreloadList" entry: use it when it is this build's and
// reads whole, otherwise fall back to the built-in copy.
void ReadPreloadListBlob(PreloadList& holder, const ByteArray& stored);

// The store has no "PreloadList" entry.
void PreloadListMissing(PreloadList& holder);

}  // namespace kel
