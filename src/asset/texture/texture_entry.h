// TextureEntry, the handle callers get for one image of the texture manager:
// pending until its image is placed in a page, usable while placed. Entries
// come from one pool of 4,096 behind a mutex, so the last holder may let go
// on any thread.
#pragma once

#include <cstdint>

#include "core/memory/shared_block.h"
#include "core/memory/shared_ref.h"
#include "core/text/resource_ref.h"

namespace kel {

class TexturePage;

// Main thread, except that the pool takes entries back on any thread.
struct TextureEntry {
    int64_t key = -1;
    SharedRef<TexturePage> page;  // the requested page until placed, then the holding page
    int32_t pageId = -1;
    int32_t slot = -1;
    int32_t keyListCount = 0;
    uint8_t attached = 0;
    // Set when the image's sprite file could not be decoded: the pending step
    // stops asking for it.
    uint8_t failed = 0;
    // The object-icon list's use count: 1 or more pins the entry, so the
    // pending step keeps it although nobody holds it.
    int32_t pinCount = 0;

    // Usable: placed in a page under a real key.
    bool IsValid() const {
        return ResourceRef::IsValid(
            ResourceRef{static_cast<uint64_t>(key), page.Get(), static_cast<uint32_t>(slot)});
    }
};

using TextureEntryPool = SharedObjectPool<TextureEntry, 4096, struct TextureEntryPoolTag>;

}  // namespace kel
