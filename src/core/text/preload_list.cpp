// Loading of the preload list from the stored or the built-in copy.
#include "core/text/preload_list.h"

#include <cstring>

#include "core/text/base64.h"
#include "core/text/build_timestamp.h"

namespace kel {

namespace {

// Reads the header and leaves the position after it. A blob too short to
// hold a header is simply not this build's.
bool HeaderIsThisBuilds(ByteBuffer& buffer) {
    // The ten header bytes are one of marker, one of version and eight of stamp, and this length
    // test keeps the three reads below within the blob.
    if (buffer.Length() < PreloadList::kHeaderSize) return false;
    buffer.SetPosition(0);
    if (buffer.ReadU8() != PreloadList::kMarker) return false;
    if (buffer.ReadU8() != PreloadList::kVersion) return false;
    return buffer.ReadU64() == GetBuildTimestamp();
}

// Copies byte by byte because the packed entries leave fields unaligned: firstKey starts one byte
// into an entry. It moves the caller's pointer and checks no bounds, so the caller must have
// checked the size.
template <typename T>
T TakeHostOrder(const uint8_t*& at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    at += sizeof value;
    return value;
}

}  // namespace

bool ReadPreloadListEntries(Vector<PreloadListEntry>& list, ByteBuffer& buffer) {
    if (buffer.Remaining() < 4) return false;
    // Held in 64 bits so that count times 23 cannot wrap, even for the largest 32-bit count.
    const uint64_t count = buffer.ReadU32();
    if (count == 0) return false;
    // Checked before anything is appended, so a cut-short copy adds nothing.
    if (buffer.Remaining() / PreloadList::kEntrySize < count) return false;
    const uint8_t* at = buffer.Data() + buffer.Position();
    list.Reserve(list.Size() + static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
        // The order of these reads is the wire layout, with fields at offsets 0, 1, 9, 17 and 21
        // and the end at 23. The struct itself has padding, so entries cannot be copied as one
        // block.
        PreloadListEntry entry;
        entry.kind = TakeHostOrder<uint8_t>(at);
        entry.firstKey = TakeHostOrder<uint64_t>(at);
        entry.secondKey = TakeHostOrder<uint64_t>(at);
        entry.word = TakeHostOrder<uint32_t>(at);
        entry.half = TakeHostOrder<uint16_t>(at);
        list.PushBack(entry);
    }
    // The loop read through a raw pointer, which leaves the buffer's own position behind.
    buffer.SetPosition(buffer.Position() + count * PreloadList::kEntrySize);
    return true;
}

void LoadBuiltinPreloadList(PreloadList& holder) {
    const char* text = holder.builtinText != nullptr ? holder.builtinText : "";
    const size_t length = std::strlen(text);
    // Four base64 characters carry three bytes, so 52 characters get a 39-byte buffer.
    ByteBuffer buffer = ByteBuffer::CreatePooled(length * 3 / 4);
    if (buffer.Length() != 0) std::memset(buffer.Data(), 0, buffer.Length());
    if (!Base64DecodeInto(text, length, buffer.Data(), buffer.Length())) return;
    if (!HeaderIsThisBuilds(buffer)) return;
    // Entries are added to those already in the holder, and a failed load leaves `loaded` as it
    // was.
    if (ReadPreloadListEntries(holder.entries, buffer)) holder.loaded = true;
}

void ReadPreloadListBlob(PreloadList& holder, const ByteArray& stored) {
    if (stored.Count() != 0) {
        ByteBuffer buffer = ByteBuffer::CreatePooled(stored.Count());
        std::memcpy(buffer.Data(), stored.Data(), stored.Count());
        // The header check must run first, as it leaves the position on the entry count. A
        // rejected copy has appended nothing, so the fallback does not mix two lists.
        if (HeaderIsThisBuilds(buffer) && ReadPreloadListEntries(holder.entries, buffer)) {
            holder.loaded = true;
            return;
        }
    }
    LoadBuiltinPreloadList(holder);
}

void PreloadListMissing(PreloadList& holder) {
    LoadBuiltinPreloadList(holder);
}

}  // namespace kel
