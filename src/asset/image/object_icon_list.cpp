// The object-icon list's recording step. Pins are use counts on the texture
// manager's entries: raised to 1 when a key is listed, lowered when the key
// leaves, never stacked by re-listing.
#include "asset/image/object_icon_list.h"

#include <algorithm>
#include <cassert>

#include "asset/texture/texture_manager.h"

namespace kel {

bool ObjectIconList::Holds(uint64_t key) const {
    return std::find(keys_.begin(), keys_.begin() + count_, key) != keys_.begin() + count_;
}

std::optional<uint64_t> ObjectIconList::Enter(uint64_t key, bool moveListed) {
    uint64_t* end = keys_.data() + count_;
    uint64_t* found = moveListed ? std::find(keys_.data(), end, key) : end;
    if (found != end) {
        // Re-made: it moves to the end without counting as a change.
        std::copy(found + 1, end, found);
        *(end - 1) = key;
        return std::nullopt;
    }
    std::optional<uint64_t> evicted;
    if (count_ == kCapacity) {
        evicted = keys_[0];
        std::copy(keys_.begin() + 1, keys_.end(), keys_.begin());
        --count_;
    }
    changed = true;
    keys_[count_++] = key;
    return evicted;
}

bool ObjectIconList::Load(uint64_t key) {
    if (count_ == kCapacity) return false;
    if (!Holds(key)) keys_[count_++] = key;
    return true;
}

void ObjectIconList::RemoveAt(uint32_t index) {
    assert(index < count_);
    std::copy(keys_.begin() + index + 1, keys_.begin() + count_, keys_.begin() + index);
    --count_;
}

void ObjectIconList::Record(uint64_t key, TextureManager& textures) {
    if (!enabled) return;
    if (std::optional<uint64_t> oldest = Enter(key, preloaded)) {
        SharedRef<TextureEntry> entry = textures.Acquire(int64_t(*oldest));
        if (entry && entry->pinCount > 0) --entry->pinCount;
    }
    SharedRef<TextureEntry> entry = textures.Acquire(int64_t(key));
    if (entry && entry->pinCount < 1) ++entry->pinCount;
}

}  // namespace kel
