// The program cache, its saved preload list and the preloader.
#include "shader/shader_program_cache.h"

#include <cerrno>
#include <cstring>

#include "cache/kvstore/key_value_store.h"
#include "core/diag/logger.h"
#include "core/memory/shared_block.h"
#include "core/text/base64.h"
#include "core/text/build_timestamp.h"
#include "core/text/fnv1_hash.h"
#include "gl/device/gl_device.h"
#include "gl/frame_step.h"
#include "platform/text_utils.h"

namespace kel {

namespace {

// The order of the values counts: the shifted seed makes Combine(Combine(0, a), b) differ from the
// same call with a and b swapped. With seed 0 the shifts vanish and the result is just value +
// 0x9E3779B9; sums wrap at 64 bits.
uint64_t Combine(uint64_t seed, uint64_t value) {
    return seed ^ (value + 0x9E3779B9u + (seed << 6) + (seed >> 2));
}

uint32_t TextHash(const String& text) {
    return Fnv1Hash32(text.CStr(), text.Length());
}

bool SameKey(const ShaderFeatureKey& a, const ShaderFeatureKey& b) {
    return a.words[0] == b.words[0] && a.words[1] == b.words[1];
}

// Writes the low `bytes` bytes of `value` at `at` and moves `at` past them. The caller has sized
// `out` beforehand; nothing grows here. The value 0x1234 in 2 bytes becomes 34 12.
void PutLittle(ByteArray& out, size_t& at, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.Data()[at++] = static_cast<uint8_t>(value >> (8 * i));
}

// The same with the highest byte first, so 0x1234 in 2 bytes becomes 12 34. EncodePreloadList uses
// this order for its header and the little one for its rows.
void PutBig(ByteArray& out, size_t& at, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.Data()[at++] = static_cast<uint8_t>(value >> (8 * i));
}

bool UniformBuffers() {
    const GlDevice* device = GlDevice::Get();
    return device != nullptr && device->hasUniformBuffers;
}

float NowSeconds() {
    return FrameClock::Instance().elapsed;
}

}  // namespace

// --- layouts -----------------------------------------------------------------

namespace {

// The first index of a vector sorted by `keyOf` whose key is not below `key`.
template <typename V, typename K, typename KeyOf>
size_t LowerIndex(const V& sorted, K key, KeyOf keyOf) {
    // The answer stays within [low, high]. For keys 10, 20, 30 and key 20: mid 1 is not below 20,
    // so high = 1; mid 0 is below, so low = 1, the match. Key 35 gives Size(), which callers must
    // test before indexing.
    size_t low = 0;
    size_t high = sorted.Size();
    while (low < high) {
        const size_t mid = (low + high) / 2;
        if (keyOf(sorted[mid]) < key)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

}  // namespace

// The table takes a non-const pointer, hence the cast; FindVertexLayout hands the layout out as
// const again.
uint32_t RegisterVertexLayout(const VertexLayout& layout) {
    const uint32_t id = layout.Hash();
    VertexLayoutTable::RegisterHash(id, const_cast<VertexLayout*>(&layout));
    return id;
}

void RemoveVertexLayout(const VertexLayout& layout) {
    VertexLayoutTable::RemoveHash(layout.Hash());
}

const VertexLayout* FindVertexLayout(uint32_t id) {
    return static_cast<const VertexLayout*>(VertexLayoutTable::FindHash(id));
}

// --- the store ---------------------------------------------------------------

KeyValuePreloadStorage::KeyValuePreloadStorage(SharedRef<KeyValueStore> store) : store_(std::move(store)) {}

KeyValuePreloadStorage::~KeyValuePreloadStorage() = default;

// Both callbacks are captured by value, since the store may answer after this call has returned.
void KeyValuePreloadStorage::Read(std::function<void(const ByteArray&)> onBytes,
                                  std::function<void()> onMissing) {
    // A read that fails for another reason than a missing entry counts as missing too.
    store_->Get(
        "PreloadList", [onBytes](const char*, ByteArray value) { onBytes(value); },
        [onMissing](const char*, int32_t, const char*) { onMissing(); });
}

// Both outcomes are ignored: a failed write is neither reported nor tried again.
void KeyValuePreloadStorage::Write(ByteArray bytes) {
    store_->Put(
        "PreloadList", std::move(bytes), [](const char*) {}, [](const char*, int32_t, const char*) {});
}

// --- the cache ---------------------------------------------------------------

ShaderProgramCache::ShaderProgramCache() : GlResource(0), builtInText(BuiltInShaderPreloadList()) {
    map_.Reserve(200);
    rebuild_.Reserve(200);
    preload.entries.Reserve(200);
}

ShaderProgramCache::~ShaderProgramCache() = default;

// One counter for all caches. It wraps from 65535 to 0, so an id can come up again in a long run;
// lookups go by key hash, not by id.
uint16_t& ShaderProgramCache::NextProgramId() {
    static uint16_t next = 0;
    return next;
}

uint64_t ShaderProgramCache::KeyHash(uint32_t type, const ShaderFeatureKey& key, uint32_t layoutHash) {
    const uint64_t features = Combine(Combine(0, key.words[0]), key.words[1]);
    return Combine(Combine(Combine(0, features), type), layoutHash);
}

void ShaderProgramCache::OpenStore(const char* gameTitle) {
    SetStorage(std::make_unique<KeyValuePreloadStorage>(
        OpenKeyValueStore("ShaderManager", StoreScope::CacheFolder, gameTitle, false)));
}

void ShaderProgramCache::SetStorage(std::unique_ptr<ShaderPreloadStorage> storage) {
    storage_ = std::move(storage);
}

// Does nothing without a binder, a device or uniform buffer support, so callers need not test for
// these.
void ShaderProgramCache::RegisterBlocks(ShaderBlockBinder* blocks, CachedProgram& record,
                                        const ShaderFeatureKey& key) {
    if (blocks == nullptr || !UniformBuffers()) return;
    for (int bit = 0; bit < kShaderFeatureCount; ++bit)
        if (key.Has(bit)) blocks->RegisterBlock(bit, record.program);
}

// A request ends in one of three ways: the key is already in the map, another key's program has
// the same texts and layout, or a new program is built. The returned reference points into `map_`,
// where a later insert or SavePreloadList can invalidate it.
SharedRef<CachedProgram>& ShaderProgramCache::GetOrCreate(uint32_t type, ShaderBlockBinder* blocks,
                                                          const ShaderFeatureKey& key,
                                                          const VertexLayout& layout, uint8_t buildFlags,
                                                          int32_t tag) {
    // A request without a binder leaves the earlier one in place, so Rebuild can still register
    // blocks.
    if (blocks != nullptr) lastBlocks_ = blocks;
    const uint64_t keyHash = KeyHash(type, key, layout.Hash());
    const size_t low = LowerIndex(map_, keyHash, [](const MapEntry& e) { return e.keyHash; });
    // Inserting at the lower bound keeps the map sorted for the next search. The record is still
    // null here, which is why loops over the map test for it; if building the texts throws, the
    // empty entry stays and the next request tries again.
    if (low == map_.Size() || map_[low].keyHash != keyHash)
        map_.Insert(map_.begin() + low, MapEntry{keyHash, SharedRef<CachedProgram>()});
    // Taken only after the insert, which may move the entries.
    MapEntry& entry = map_[low];
    if (entry.record) return entry.record;

    const ShaderSourcePair& pair = ShaderSourceTable(type);
    const String vertex = pair.vertex->GetSource(blocks, key);
    const String fragment = pair.fragment->GetSource(blocks, key);
    const uint64_t sourceHash = Combine(Combine(0, TextHash(vertex)), TextHash(fragment));

    const uint32_t layoutHash = layout.Hash();
    // This linear scan runs on a miss only. The entry just inserted has a null record and so skips
    // itself.
    for (MapEntry& other : map_) {
        if (!other.record || other.record->sourceHash != sourceHash) continue;
        // The attribute locations are bound at link time, so a program is
        // shared only with requests of the same layout.
        if (other.record->layout.Hash() != layoutHash) continue;
        // Identical texts: one program, with this key's blocks registered too.
        entry.record = other.record;
        // The shared record keeps the key it was first built for; a different key only adds its
        // blocks.
        if (!SameKey(other.record->key, key)) RegisterBlocks(blocks, *entry.record, key);
        return entry.record;
    }

    SharedRef<CachedProgram> record = MakeShared<CachedProgram>();
    record->type = static_cast<int32_t>(type);
    record->key = key;
    record->tag = tag;
    record->sourceHash = sourceHash;
    record->layout = layout;
    const GlDevice* device = GlDevice::Get();
    // Without the driver's background compile a build is always at once.
    if (device == nullptr || !device->hasParallelShaderCompile) buildFlags &= static_cast<uint8_t>(~3u);
    record->buildFlags = buildFlags;
    Vector<const char*> names;
    for (const VertexElement& element : layout.elements) names.PushBack(element.name);
    record->program.CreateFromSource(vertex.CStr(), fragment.CStr(), names.Data(), names.Size(), buildFlags);
    record->id = NextProgramId()++;
    // The blocks are registered here: the builds run on this thread's context.
    RegisterBlocks(blocks, *record, key);
    // Set even when there was nothing to register: the flag marks the program as built for the
    // current context, and Rebuild passes over such records.
    record->blocksBound = true;
    entry.record = record;
    return entry.record;
}

ShaderProgram* ShaderProgramCache::Prepare(const SharedRef<CachedProgram>& record) {
    if (!record) return nullptr;
    CachedProgram& r = *record;
    // Polled before the failure test, so a build that fails in this poll is reported in the same
    // call.
    if (r.program.buildState == kProgramLinkRunning) r.program.PollBuild();
    if (r.Failed()) {
        if (!r.failureReported) {
            r.failureReported = true;
            // The build log itself went out once when the compile or link failed.
            Logger::Instance().Log(
                "The %s program (key %016llx %016llx) did not build; its draws are skipped",
                ShaderProgramTypeName(static_cast<uint32_t>(r.type)),
                static_cast<unsigned long long>(r.key.words[0]),
                static_cast<unsigned long long>(r.key.words[1]));
        }
        return nullptr;
    }
    // A build still under way also gives null, but without a log line; the caller asks again
    // later.
    return r.Usable() ? &r.program : nullptr;
}

// Counts a record at its first place in the map only, comparing pointers with all earlier entries:
// records A, B, A give 2. Entries without a record do not count.
size_t ShaderProgramCache::ProgramCount() const {
    size_t count = 0;
    for (size_t i = 0; i < map_.Size(); ++i) {
        bool seen = false;
        for (size_t j = 0; j < i && !seen; ++j) seen = map_[j].record.Get() == map_[i].record.Get();
        if (map_[i].record && !seen) ++count;
    }
    return count;
}

// --- the preload list --------------------------------------------------------

ByteArray ShaderProgramCache::EncodePreloadList(float nowSeconds) const {
    struct Row {
        uint8_t type;
        ShaderFeatureKey key;
        uint32_t layout;
        uint16_t age;
    };
    Vector<Row> rows;
    for (const MapEntry& entry : map_) {
        if (!entry.record) continue;
        const CachedProgram& r = *entry.record;
        const uint32_t layoutHash = r.layout.Hash();
        // PreloadNext finds the layout by its id, so a row whose layout is not registered could
        // not be built from.
        if (FindVertexLayout(layoutHash) == nullptr) continue;
        const float age = nowSeconds - r.program.lastUsedSeconds;
        // The limit of 43200 seconds also keeps the age within the 16 bits of its field. Below, a
        // negative age becomes 0 and fractions are cut, so 90.7 is stored as 90.
        if (age > kPreloadMaxAgeSeconds) continue;
        rows.PushBack(Row{static_cast<uint8_t>(r.type), r.key, layoutHash,
                          static_cast<uint16_t>(static_cast<int32_t>(age > 0.0f ? age : 0.0f))});
    }
    ByteArray out;
    // The buffer gets its full size first because the writes below do not grow it. The header
    // takes 1 + 1 + 8 + 4 = 14 bytes and a row 1 + 8 + 8 + 4 + 2 = 23; a changed field needs its
    // size constant changed too.
    out.Resize(kRecordHeaderSize + PreloadList::kEntrySize * rows.Size());
    size_t at = 0;
    out.Data()[at++] = PreloadList::kMarker;
    out.Data()[at++] = PreloadList::kVersion;
    PutBig(out, at, GetBuildTimestamp(), 8);
    PutBig(out, at, rows.Size(), 4);
    for (const Row& row : rows) {
        out.Data()[at++] = row.type;
        PutLittle(out, at, row.key.words[0], 8);
        PutLittle(out, at, row.key.words[1], 8);
        PutLittle(out, at, row.layout, 4);
        PutLittle(out, at, row.age, 2);
    }
    return out;
}

// An empty map writes nothing, so a list stored earlier stays. The map is cleared with or without
// a store; records that callers still hold live on through their own handles.
void ShaderProgramCache::SavePreloadList() {
    if (storage_ && !map_.Empty()) storage_->Write(EncodePreloadList(NowSeconds()));
    map_.Clear();
    rebuild_.Clear();
}

bool ShaderProgramCache::ReadPreloadList(const ByteArray& bytes) {
    ReadPreloadListBlob(preload, bytes);
    return preload.loaded;
}

bool ShaderProgramCache::LoadBuiltInPreloadList() {
    preload.builtinText = builtInText;
    LoadBuiltinPreloadList(preload);
    return preload.loaded;
}

void ShaderProgramCache::RequestPreloadList() {
    // Set before the read, because the callbacks may come at once and pass on only `preload`.
    preload.builtinText = builtInText;
    if (!storage_) {
        LoadBuiltInPreloadList();
        return;
    }
    // Both callbacks capture `this`, so the cache must outlive the read.
    storage_->Read([this](const ByteArray& bytes) { ReadPreloadList(bytes); },
                   [this] { PreloadListMissing(preload); });
}

bool ShaderProgramCache::PreloadNext() {
    if (!preload.loaded) return false;
    if (nextPreload < static_cast<int32_t>(preload.entries.Size())) {
        // The index moves on before the entry is checked, so a skipped entry is not met again.
        const PreloadListEntry entry = preload.entries[static_cast<size_t>(nextPreload++)];
        const VertexLayout* layout = FindVertexLayout(entry.word);
        if (entry.kind >= kShaderProgramTypeCount || layout == nullptr) return true;
        ShaderFeatureKey key;
        key.words[0] = entry.firstKey;
        // The 96 feature bits fill the first word and the low 32 bits of the second; the rest is
        // masked off so that it cannot alter the key hash.
        key.words[1] = entry.secondKey & 0xFFFFFFFFu;
        const VertexLayout copy = *layout;
        // With the clock at 100 and a stored age of 3600, the last use becomes -3500; a save at
        // 500 without a draw in between then writes 4000.
        SharedRef<CachedProgram> record =
            GetOrCreate(entry.kind, preloadBlocks, key, copy, kBuildInBackground, -1);
        // The age carries over, so a program no longer used drops out 12 hours after its last use.
        record->program.lastUsedSeconds = NowSeconds() - static_cast<float>(entry.half);
        return true;
    }
    return false;
}

// An empty list counts as done. Otherwise the division rounds down: 50 of 200 entries give 25, and
// 1 of 200 gives 0.
int32_t ShaderProgramCache::PreloadPercent() const {
    if (preload.entries.Empty()) return 100;
    return static_cast<int32_t>(100 * static_cast<size_t>(nextPreload) / preload.entries.Size());
}

// --- the GL context ----------------------------------------------------------

void ShaderProgramCache::ReleaseGlObjects() {
    for (MapEntry& entry : map_) {
        if (!entry.record) continue;
        entry.record->program.Release();
        // Without this reset Rebuild would skip the record and leave it released.
        entry.record->blocksBound = false;
    }
    rebuild_.Clear();
}

void ShaderProgramCache::Rebuild(CachedProgram& record) {
    // Several map entries may share one record; the first visit sets the flag again and the later
    // ones return here.
    if (record.blocksBound) return;
    // A failure of the new build is worth its own report.
    record.failureReported = false;
    record.program.Rebuild();
    // Comes after the build, since the blocks are registered with the new program. If no request
    // ever brought a binder, this does nothing.
    RegisterBlocks(lastBlocks_, record, record.key);
    record.blocksBound = true;
}

// Other codes are ignored. The two steps depend on each other: the loss clears the flags that let
// the restore build again.
void ShaderProgramCache::OnContextEvent(int32_t code) {
    if (code == kGlContextLost) {
        ReleaseGlObjects();
    } else if (code == kGlContextRestored) {
        // The records stay in the map; each shared record is built once.
        for (MapEntry& entry : map_)
            if (entry.record) Rebuild(*entry.record);
    }
}

}  // namespace kel
