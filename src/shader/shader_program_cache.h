// The scene's program cache: a pass asks for a program by program type, 96-bit
// feature key and vertex layout; a miss builds the type's two source texts,
// and identical texts share one program. The cache remembers when each
// program was last made current and writes the recent ones as the
// "PreloadList" record at shut-down; the next start builds them again one per
// frame while the world loads. A failed build stays in the cache as failed, so
// its draws are skipped and it is reported once. A GL resource of category 0:
// a lost context releases every program and the new one rebuilds them from
// their kept texts. Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "core/containers/vector.h"
#include "core/containers/zero_array.h"
#include "core/memory/shared_ref.h"
#include "core/text/preload_list.h"
#include "gl/buffers/vertex_layout.h"
#include "gl/device/shader_program.h"
#include "gl/resources/gl_resource.h"
#include "shader/shader_source.h"

namespace kel {

class KeyValueStore;

// The render pipeline's per-feature uniform-block handlers, as the cache sees
// them: registers the block of one feature bit with a program (nothing for a
// bit without a handler).
class ShaderBlockBinder {
public:
    virtual ~ShaderBlockBinder() = default;
    virtual void RegisterBlock(int bit, ShaderProgram& program) = 0;
};

// The layouts programs are built for, in the process-wide layout table by
// their 32-bit id (the hash of their element list): what a stored preload
// entry can name. The table keeps the first layout registered under an id,
// not a copy, so its owner removes it before the layout goes; removing any
// layout of that id empties the entry.
uint32_t RegisterVertexLayout(const VertexLayout& layout);
void RemoveVertexLayout(const VertexLayout& layout);
const VertexLayout* FindVertexLayout(uint32_t id);

// One distinct program.
struct CachedProgram {
    int32_t type = 0;
    ShaderFeatureKey key;
    int32_t id = 0;
    int32_t tag = -1;
    uint64_t sourceHash = 0;
    ShaderProgram program;
    uint8_t buildFlags = 0;
    bool blocksBound = false;
    // The layout the program binds, kept for the rebuild and the saved list.
    VertexLayout layout;
    // The failure was logged; a failed program is never built again by a request.
    bool failureReported = false;

    // Ready to draw with; a failed or unfinished build is not.
    bool Usable() const { return program.IsReady(); }
    bool Failed() const { return program.buildState == kProgramFailed; }
};

// Where the "PreloadList" record lives; the store's callbacks arrive on the
// main thread.
class ShaderPreloadStorage {
public:
    virtual ~ShaderPreloadStorage() = default;
    // Calls exactly one of the two later (or at once).
    virtual void Read(std::function<void(const ByteArray&)> onBytes, std::function<void()> onMissing) = 0;
    virtual void Write(ByteArray bytes) = 0;
};

// The storage over the "ShaderManager" key-value store.
class KeyValuePreloadStorage final : public ShaderPreloadStorage {
public:
    explicit KeyValuePreloadStorage(SharedRef<KeyValueStore> store);
    ~KeyValuePreloadStorage() override;
    void Read(std::function<void(const ByteArray&)> onBytes, std::function<void()> onMissing) override;
    void Write(ByteArray bytes) override;

private:
    SharedRef<KeyValueStore> store_;
};

class ShaderProgramCache final : public GlResource {
public:
    static constexpr float kPreloadMaxAgeSeconds = 43200.0f;
    static constexpr uint32_t kRecordHeaderSize = 14;

    ShaderProgramCache();
    ~ShaderProgramCache() override;

    // Opens the "ShaderManager" store (cache folder) for the preload list.
    void OpenStore(const char* gameTitle);
    // Uses `storage` for the preload list instead; null forgets it.
    void SetStorage(std::unique_ptr<ShaderPreloadStorage> storage);
    bool HasStorage() const { return storage_ != nullptr; }

    // The handle of the program of (type, key, layout) in the map; callers
    // copy it at once. `blocks` registers the key's uniform blocks on new
    // programs and may be null.
    SharedRef<CachedProgram>& GetOrCreate(uint32_t type, ShaderBlockBinder* blocks,
                                          const ShaderFeatureKey& key, const VertexLayout& layout,
                                          uint8_t buildFlags, int32_t tag);
    // A program ready to draw with, or null: a failed build is logged once and
    // then answered as null on every later call; an unfinished background
    // build is polled.
    ShaderProgram* Prepare(const SharedRef<CachedProgram>& record);

    // The record bytes of the programs used in the last 12 hours, or empty
    // with no programs.
    ByteArray EncodePreloadList(float nowSeconds) const;
    // Writes the record (when there is a store and a program) and empties the cache.
    void SavePreloadList();

    // Reads a stored list; a list not of this build is replaced by the
    // built-in one. True when a list was accepted.
    bool ReadPreloadList(const ByteArray& bytes);
    // The built-in list (base64 with '*' and '-'); true when accepted.
    bool LoadBuiltInPreloadList();
    // Asks the store for the stored list, or reads the built-in one without a store.
    void RequestPreloadList();
    // Takes the next entry of an accepted list and builds it, unless its
    // type or layout is unknown; false once none is left. One entry a
    // frame, a skipped one too, so the loading text counts every entry.
    bool PreloadNext();
    // Entries done in percent, for the loading screen.
    int32_t PreloadPercent() const;

    void ReleaseGlObjects() override;
    void OnContextEvent(int32_t code) override;

    size_t MapSize() const { return map_.Size(); }
    // Distinct records in the map.
    size_t ProgramCount() const;
    const Vector<SharedRef<CachedProgram>>& RebuildList() const { return rebuild_; }

    // The 16-bit program counter (tests set it to see the wrap).
    static uint16_t& NextProgramId();
    static uint64_t KeyHash(uint32_t type, const ShaderFeatureKey& key, uint32_t layoutHash);

    // The built-in list's text; the build generates it with its stamp.
    const char* builtInText;
    // The preload state: the list, the flag and the next entry.
    PreloadList preload;
    int32_t nextPreload = 0;
    // Scripts pause the preload (and the graphics benchmark does); the frame
    // builds nothing while it is clear.
    bool preloadEnabled = true;
    // Registers the blocks of preloaded programs.
    ShaderBlockBinder* preloadBlocks = nullptr;

private:
    struct MapEntry {
        uint64_t keyHash;
        SharedRef<CachedProgram> record;
    };

    void RegisterBlocks(ShaderBlockBinder* blocks, CachedProgram& record, const ShaderFeatureKey& key);
    void Rebuild(CachedProgram& record);

    Vector<MapEntry> map_;
    Vector<SharedRef<CachedProgram>> rebuild_;
    std::unique_ptr<ShaderPreloadStorage> storage_;
    // The block binder of the last request, for the rebuild after a lost context.
    ShaderBlockBinder* lastBlocks_ = nullptr;
};

// The built-in list the build wrote with its stamp.
const char* BuiltInShaderPreloadList();

}  // namespace kel
