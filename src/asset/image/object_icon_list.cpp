// The object-icon list's recording step. Pins are use counts on the texture
// manager's entries: raised to 1 when a key is listed, lowered when the key
// leaves, never stacked by re-listing.
#include "asset/image/object_icon_list.h"

#include <algorithm>

#include "asset/texture/texture_manager.h"

namespace kel {

bool ObjectIconList::Holds(uint64_t key) const {
    return std::find(keys_.begin(), keys_.begin() + count_, key) != keys_.begin() + count_;
}

void ObjectIconList::Record(uint64_t key, TextureManager& textures) {
    if (!enabled) return;
    uint64_t* end = keys_.data() + count_;
    uint64_t* found = std::find(keys_.data(), end, key);
    if (found != end) {
        // Re-made: it moves to the end without counting as a change.
        std::copy(found + 1, end, found);
        --count_;
    } else {
        if (count_ == kCapacity) {
            const uint64_t oldest = keys_[0];
            std::copy(keys_.begin() + 1, keys_.end(), keys_.begin());
            --count_;
            SharedRef<TextureEntry> entry = textures.Acquire(int64_t(oldest));
            if (entry && entry->pinCount > 0) --entry->pinCount;
        }
        changed = true;
    }
    keys_[count_++] = key;
    SharedRef<TextureEntry> entry = textures.Acquire(int64_t(key));
    if (entry && entry->pinCount < 1) ++entry->pinCount;
}

}  // namespace kel
