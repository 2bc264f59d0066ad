// The script cache and trigger lookup.
#include "script/script_cache.h"

#include "cache/client/archive_index.h"
#include "core/memory/shared_block.h"
#include "core/text/byte_buffer.h"
#include "script/script_client.h"
#include "script/script_decoder.h"

namespace kel {

ScriptCache::ScriptCache(ScriptClient& client, int32_t capacity)
    : client_(client), capacity_(capacity), freeBudget_(capacity) {}

ScriptCache::~ScriptCache() { Clear(); }

// The index entry goes first, because its key is read from the list entry that the last line
// destroys. Only the cache's reference is dropped: a run that holds its own keeps the definition
// alive.
void ScriptCache::Remove(EntryList::iterator entry) {
    freeBudget_ += entry->cost;
    index_.EraseKey(entry->scriptId);
    lru_.erase(entry);
}

// The index holds iterators into the list, so it is emptied before they become invalid.
void ScriptCache::Clear() {
    index_.ClearAndFree();
    lru_.clear();
    freeBudget_ = capacity_;
}

// Copies the cache's reference, so the result stays valid after the entry is evicted or aged out.
SharedRef<ScriptDefinition> ScriptCache::Get(uint32_t scriptId, LoadStatus* status) {
    const SharedRef<ScriptDefinition>* held = Use(scriptId, status);
    return held ? *held : SharedRef<ScriptDefinition>();
}

const SharedRef<ScriptDefinition>* ScriptCache::UseIndexed(uint32_t scriptId, LoadStatus* status) {
    LoadStatus ignored;
    LoadStatus& answer = status ? *status : ignored;
    if (auto* node = index_.Find(scriptId); node != nullptr && node->value->definition) {
        // Splicing relinks the node without moving it in memory, so the iterator stored in the
        // index stays valid.
        lru_.splice(lru_.end(), lru_, node->value);
        node->value->lastUse = ticks_;
        answer = LoadStatus::kReady;
        return &node->value->definition;
    }
    // Set ahead of the work so that the early returns below report failure.
    answer = LoadStatus::kFailed;
    ByteBuffer* group = client_.ScriptGroup(scriptId);
    if (group == nullptr || group->Length() == 0) return nullptr;
    group->SetPosition(0);
    SharedRef<ScriptDefinition> definition = MakePooledShared<ScriptDefinitionPool>();
    // Must be set before decoding, since the decoder's log line for a failure names the script by
    // it.
    definition->scriptId = scriptId;
    // A failure is not remembered: the next request for this id decodes the group and logs again.
    if (DecodeScript(*definition, *group, &client_) != LoadStatus::kReady) return nullptr;
    // An entry found here is one the hit test passed over for having no definition. It goes before
    // the new one is added, so the id does not end up in the list twice.
    if (auto* node = index_.Find(scriptId)) Remove(node->value);
    if (capacity_ != 0) {
        // With 1,024 entries held the budget is 0. The next one takes it to -1, and removing the
        // head brings it back to 0. Eviction runs before the new entry is linked in, so that entry
        // cannot be its own victim.
        freeBudget_ -= 1;
        // The least recently used goes even when a run still holds it; the run keeps its own reference.
        while (freeBudget_ < 0 && !lru_.empty()) Remove(lru_.begin());
    }
    lru_.push_back({std::move(definition), scriptId, 1, ticks_});
    if (auto* node = index_.FindOrInsert(scriptId).node) node->value = std::prev(lru_.end());
    answer = LoadStatus::kReady;
    // List nodes do not move, so this address holds until the entry itself is removed.
    return &lru_.back().definition;
}

void ScriptCache::Age() {
    ++ticks_;
    for (auto entry = lru_.begin(); entry != lru_.end();) {
        // Uses move an entry to the tail or find it there, so the list is ordered by last use and
        // the first young entry ends the walk. An entry last used at tick 100 is first eligible at
        // tick 600.
        if (ticks_ - entry->lastUse < kAgeTicks) break;
        // Taken before the removal, which invalidates `entry`.
        auto next = std::next(entry);
        // One still used by a run or a frame stays until that lets go.
        if (entry->definition.UseCount() <= 1) Remove(entry);
        entry = next;
    }
}

// The trigger id fills the low 10 bits and the subject the bits above: id 30 with subject 5 gives
// 30 + 5 * 1024 = 5150.
int32_t ScriptCache::SubjectHash(const TriggerKey& key, int32_t subject) {
    return static_cast<int32_t>(key.id | static_cast<uint32_t>(subject) << 10);
}

// The offset keeps categories from 0 up clear of subjects 0 to 65535: id 30 with category 5 gives
// 30 + 65541 * 1024 = 67,114,014. Category -1 lands on 0xffff and so gives the global hash.
int32_t ScriptCache::CategoryHash(const TriggerKey& key, int32_t category) {
    return static_cast<int32_t>(key.id | static_cast<uint32_t>(category + 0x10000) << 10);
}

int32_t ScriptCache::GlobalHash(const TriggerKey& key) { return static_cast<int32_t>(key.id | 0xffffu << 10); }

SharedRef<ScriptDefinition> ScriptCache::TryHash(int32_t hash, LoadStatus* status) {
    const ArchiveIndex* index = nullptr;
    *status = client_.ScriptsIndex(&index);
    if (*status != LoadStatus::kReady) return nullptr;
    int32_t group = -1;
    *status = index->FindGroupByNameHash(group, hash);
    // Past this point the group was found, and its number is the script id that Get takes.
    if (*status != LoadStatus::kReady) return nullptr;
    return Get(static_cast<uint32_t>(group), status);
}

SharedRef<ScriptDefinition> ScriptCache::FindTriggerScript(LoadStatus* status, const TriggerKey& key,
                                                           int32_t subject, int32_t category) {
    LoadStatus ignored;
    LoadStatus& answer = status ? *status : ignored;
    for (int32_t hash : {SubjectHash(key, subject), CategoryHash(key, category), GlobalHash(key)}) {
        SharedRef<ScriptDefinition> script = TryHash(hash, &answer);
        // Only a failure moves on to the next, broader hash. A "not yet" is returned at once with
        // an empty script, so a category or global script does not stand in while the index is
        // still loading. A bound script that does not decode counts as a failure too.
        if (answer != LoadStatus::kFailed) return script;
    }
    return nullptr;
}

}  // namespace kel
