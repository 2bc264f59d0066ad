// The script cache: script ids to decoded scripts, least recently used first
// out once 1,024 are held, and aged out after 500 ticks unused. Trigger lookup
// finds the script bound to a trigger by three name hashes of the scripts
// archive: the subject's, the category's, then the global one.
#pragma once

#include <cstdint>
#include <list>

#include "cache/load_status.h"
#include "core/containers/hash_table.h"
#include "core/memory/shared_ref.h"
#include "script/script_definition.h"
#include "script/trigger_key.h"

namespace kel {

class ScriptClient;

// Main thread only.
class ScriptCache {
public:
    static constexpr uint32_t kScriptsArchive = 12;
    static constexpr int32_t kDefaultCapacity = 1024;
    static constexpr int64_t kAgeTicks = 500;

    // 0 capacity: no bound.
    explicit ScriptCache(ScriptClient& client, int32_t capacity = kDefaultCapacity);
    virtual ~ScriptCache();
    ScriptCache(const ScriptCache&) = delete;
    ScriptCache& operator=(const ScriptCache&) = delete;

    // Ready with the script, or failed with an empty reference (no such group,
    // an empty one, or bytes that do not decode); never not yet.
    SharedRef<ScriptDefinition> Get(uint32_t scriptId, LoadStatus* status);
    // Get without taking a reference: the cache's own, valid until the cache
    // next changes; null when failed. Calls use it to skip two count changes.
    const SharedRef<ScriptDefinition>* Use(uint32_t scriptId, LoadStatus* status) {
        if (const SharedRef<ScriptDefinition>* held = UseRecent(scriptId)) [[likely]] {
            if (status) *status = LoadStatus::kReady;
            return held;
        }
        return UseIndexed(scriptId, status);
    }
    // Use when `scriptId` is the most recently used entry, else null and
    // nothing changed. That entry is already where a hit would move it:
    // calls in a loop or a recursion find it without the index.
    const SharedRef<ScriptDefinition>* UseRecent(uint32_t scriptId) {
        if (lru_.empty()) [[unlikely]]
            return nullptr;
        Entry& last = lru_.back();
        if (last.scriptId != scriptId || !last.definition) [[unlikely]]
            return nullptr;
        last.lastUse = ticks_;
        return &last.definition;
    }
    // The script bound to a trigger: ready, not yet while the scripts
    // archive's index is loading, or failed when none is bound.
    SharedRef<ScriptDefinition> FindTriggerScript(LoadStatus* status, const TriggerKey& key, int32_t subject,
                                                  int32_t category);
    // Once per client tick: drops entries unused for 500 ticks that no run holds.
    void Age();
    void Clear();

    int32_t Size() const { return static_cast<int32_t>(lru_.size()); }
    int32_t FreeBudget() const { return freeBudget_; }
    int64_t Ticks() const { return ticks_; }
    bool Contains(uint32_t scriptId) const { return index_.Find(scriptId) != nullptr; }

    // The three name hashes a trigger is looked up by, in order.
    static int32_t SubjectHash(const TriggerKey& key, int32_t subject);
    static int32_t CategoryHash(const TriggerKey& key, int32_t category);
    static int32_t GlobalHash(const TriggerKey& key);

private:
    struct Entry {
        SharedRef<ScriptDefinition> definition;
        uint32_t scriptId = 0;
        int32_t cost = 1;
        int64_t lastUse = 0;
    };
    using EntryList = std::list<Entry>;

    void Remove(EntryList::iterator entry);
    // Use past the most recent entry: the index, then the decoder.
    const SharedRef<ScriptDefinition>* UseIndexed(uint32_t scriptId, LoadStatus* status);
    // One name hash: ready or failed, or not yet while the index loads.
    SharedRef<ScriptDefinition> TryHash(int32_t hash, LoadStatus* status);

    ScriptClient& client_;
    int32_t capacity_;
    int32_t freeBudget_;
    // Head: least recently used; tail: most.
    EntryList lru_;
    HashTable<uint32_t, EntryList::iterator> index_;
    int64_t ticks_ = 0;
};

}  // namespace kel
