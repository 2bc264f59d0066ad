/*
 * Turns sprite ids into textures kept in a recency-ordered cache, and reads map-area lists out of
 * an archive group found by the hash of its name. A lookup that finds no usable texture goes
 * through Load, which requests the file, decodes it and hands the first frame to Insert. The entry
 * map and the recency list hold the same ids, and each entry keeps its own list position, so both
 * must change together. Neither part blocks: while a file is not there yet the caller gets an
 * empty or false answer and asks again.
 */
#include "ui/sprite_texture_cache.h"

#include "asset/image/sprite_decoder.h"
#include "asset/texture/texture_manager.h"
#include "cache/client/archive_index.h"
#include "core/text/byte_buffer.h"
#include "defs/registry/definition_source.h"

namespace kel {

const SharedRef<TextureEntry> SpriteTextureCache::kEmpty;

// Each failure returns before Insert, so an entry already cached under this id keeps its old
// texture and its place in the order.
SpriteTextureCache::Entry* SpriteTextureCache::Load(int32_t spriteId) {
    if (files_ == nullptr || textures_ == nullptr) return nullptr;
    SharedRef<ByteBuffer> file;
    ++requests;
    if (files_->RequestFile(file, kSpriteArchive, static_cast<uint32_t>(spriteId), 0, 1) !=
            LoadStatus::kReady ||
        !file)
        return nullptr;
    ImageList frames;
    // A damaged file leaves the cache as it was; the decoder names it.
    if (!DecodeSprite(frames, *file, spriteId) || frames.empty()) return nullptr;
    const Image& first = frames.front();
    // The frame's offsets in its sprite go with it: the world map places
    // labels by the sprite's padded size.
    const int32_t margins[4] = {first.marginLeft, first.marginTop, first.marginRight, first.marginBottom};
    SharedRef<TextureEntry> texture =
        textures_->CreateFromPixels(first.pixels, first.width, first.height, 0, margins);
    if (!texture) return nullptr;
    return Insert(spriteId, std::move(texture));
}

SpriteTextureCache::Entry* SpriteTextureCache::Insert(int32_t spriteId, SharedRef<TextureEntry> texture) {
    auto found = entries_.find(spriteId);
    if (found != entries_.end()) {
        // Replacing a texture under a known id takes nothing from the budget, because the number
        // of entries stays the same.
        found->second.texture = std::move(texture);
        Touch(found->second);
        return &found->second;
    }
    recency_.push_front(spriteId);
    Entry& entry = entries_[spriteId];
    entry.texture = std::move(texture);
    entry.place = recency_.begin();
    if (budgetEnabled_) {
        // With an allowance of 2, the third new sprite brings the budget to -1; the entry at the
        // back is dropped and the budget returns to 0.
        --budget_;
        // The new entry is at the front, so it is never the one dropped.
        while (budget_ < 0 && recency_.size() > 1) {
            entries_.erase(recency_.back());
            recency_.pop_back();
            ++budget_;
        }
    }
    return &entry;
}

void SpriteTextureCache::Touch(Entry& entry) {
    // Splicing moves the list node without copying it, so the stored position stays valid and
    // needs no update.
    recency_.splice(recency_.begin(), recency_, entry.place);
}

// The reference returned points into the cache entry, so it must not be held across later calls
// that can insert and thereby drop that entry.
const SharedRef<TextureEntry>& SpriteTextureCache::Get(const SpriteReference& reference,
                                                       bool useAlternative) {
    const int32_t id =
        useAlternative && reference.alternative != -1 ? reference.alternative : reference.primary;
    if (id == -1) return kEmpty;
    auto found = entries_.find(id);
    if (found != entries_.end()) {
        Touch(found->second);
        if (found->second.texture && found->second.texture->IsValid()) return found->second.texture;
    }
    // This is also reached for a cached entry whose texture is no longer valid; a successful load
    // refills that same entry, and a failed one returns it as it is.
    if (Entry* loaded = Load(id)) return loaded->texture;
    found = entries_.find(id);
    return found != entries_.end() ? found->second.texture : kEmpty;
}

void SpriteTextureCache::Preload(int32_t spriteId) {
    if (spriteId < 0 || entries_.count(spriteId) != 0) return;
    Load(spriteId);
}

const SharedRef<TextureEntry>& SpriteTextureCache::GetWithPreload(const int32_t (&ids)[4], int32_t spriteId) {
    auto found = entries_.find(spriteId);
    // A hit here does not move the sprite to the front, unlike one in Get.
    if (found != entries_.end() && found->second.texture && found->second.texture->IsValid())
        return found->second.texture;
    for (int32_t id : ids) Preload(id);
    found = entries_.find(spriteId);
    return found != entries_.end() ? found->second.texture : kEmpty;
}

bool DecodeMapAreaFile(ByteBuffer& file, std::vector<MapAreaElement>& out) {
    if (file.Remaining() < 2) return false;
    const uint32_t count = file.ReadU16();
    // Checked before anything is sized: 7 bytes an element.
    if (file.Remaining() < uint64_t{count} * 7) return false;
    out.resize(count);
    for (MapAreaElement& element : out) {
        element.coordinate = CoordGrid::FromPacked(static_cast<int32_t>(file.ReadU32()));
        element.value = file.ReadU16();
        element.flag = file.ReadU8() == 1 ? 1 : 0;
    }
    return true;
}

// True means the answer is final, even when the list is empty; false means ask again later. A
// group name that is not found is final too, so it costs one lookup.
bool MapAreaData::Request(DefinitionSource* files) {
    if (loaded) return true;
    if (files == nullptr || files->IndexStatus(kArchive) != LoadStatus::kReady) return false;
    ++lookups;
    int32_t group = -1;
    if (files->Index(kArchive).FindGroupByNameHash(group, NameHash(groupName.c_str())) !=
            LoadStatus::kReady ||
        group < 0) {
        loaded = true;
        return true;
    }
    SharedRef<ByteBuffer> file;
    const LoadStatus status = files->RequestFile(file, kArchive, static_cast<uint32_t>(group), 0, 1);
    if (status == LoadStatus::kNotYet) return false;
    // A file that fails or is damaged counts as an empty list, so it is not
    // asked for every frame.
    if (status != LoadStatus::kReady || !file || !DecodeMapAreaFile(*file, elements)) elements.clear();
    loaded = true;
    return true;
}

}  // namespace kel
