// The definition registry: the one object through which the client reaches its
// game definitions. Every client tick's Update walks it from an empty object
// through its load states (queue the loading jobs, create each type's list as
// its archive index arrives, sum sizes, wait for the indexes and jobs) to
// Ready, then lets the preloading back-ends finish and trims every list by age.
// Main thread only: construction, Update, the getters, the clears, destruction.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cache/load_status.h"
#include "core/containers/hash_table.h"
#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"
#include "defs/registry/definition_type_table.h"
#include "defs/registry/containers/request_state_array.h"
#include "defs/registry/records/font_metrics.h"
#include "defs/registry/records/startup_records.h"
#include "defs/registry/sorted_id_map.h"
#include "defs/registry/stat_info.h"
#include "defs/registry/type_list_factory.h"

namespace kel {

class Definition;
class DefinitionSource;
class DefinitionTypeList;
class RegistryGlHook;
class RegistryJob;
class VarDomain;

// What the client reads of a player variable while the variable records are
// not decoded: its client code (0: the client does nothing with it).
struct PlayerVarFacts {
    int32_t clientCode = 0;
};
enum class VarDomainToken : int32_t { kPlayer = 0 };

// The registry's counters, as the client tick turns them into a percentage.
struct RegistryProgress {
    int32_t state = 0;
    bool backendsLoading = false;  // the preload list is still held
    int32_t typeCount = 0;         // types with a non-zero kind
    int32_t typeListsCreated = 0;
    uint32_t unitsLoaded = 0;      // preload progress
    uint32_t unitsToLoad = 0;      // total size
    bool startupJobsReported = false;
    uint32_t startupItemsDone = 0;
    uint32_t startupItemsExpected = 0;
};

constexpr int32_t kStartupRecordCount = static_cast<int32_t>(kStartupRecordGroups.size());

// The variable lists and the level curves, for their readers that need
// nothing else of the registry; each null while it does not exist.
class VarListSource {
public:
    virtual ~VarListSource() = default;
    // The list of variable type 60 (domain 0, the player's variables).
    virtual DefinitionTypeList* GetDomain0VarList() const = 0;
    // The list of type 69, the variable bits.
    virtual DefinitionTypeList* GetVarBitList() const = 0;
    // The list of variable type 80 (domain 9).
    virtual DefinitionTypeList* GetDomain9VarList() const = 0;
    virtual const StartupRecord9* GetLevelCurves() const = 0;
};

class DefinitionRegistry : public VarListSource {
public:
    enum State : int32_t { kStartJobs = 0, kCreateTypeLists = 1, kSumSizes = 2, kAwaitLoading = 3, kReady = 4 };
    static constexpr int32_t kTypeSlots = kDefinitionTypeCount;
    static constexpr uint32_t kTrimAge = 2000;
    // A registry that waits this many ticks without moving logs what it waits for.
    static constexpr uint32_t kWaitLogTicks = 250;

    // An unwired registry (no source, no factory) stays in its first state.
    DefinitionRegistry();
    DefinitionRegistry(DefinitionSource* source, TypeListFactory* factory, const uint32_t* language,
                       const void* gameRecord, uint8_t worldFlag, const BackendKindTable& kinds,
                       bool extendedLoad);
    ~DefinitionRegistry() override;
    DefinitionRegistry(const DefinitionRegistry&) = delete;
    DefinitionRegistry& operator=(const DefinitionRegistry&) = delete;

    // One tick: a step of every loading job, then the work of the load state.
    void Update();
    void RunStateMachine() { Update(); }
    // Back to the first state with nothing loaded: lists, jobs, records and
    // tables dropped; the catalogues stay. The application's reload calls it.
    void Reset();

    bool IsReady() const { return state == kReady; }
    bool IsFullyLoaded() const { return state == kReady && preloadList_.empty(); }
    bool BackendsLoading() const { return !preloadList_.empty(); }
    size_t JobCount() const { return jobs_.size(); }
    RegistryProgress Progress() const;

    DefinitionTypeList* TypeList(int32_t typeId) const;

    DefinitionTypeList* GetDomain0VarList() const override { return TypeList(60); }
    DefinitionTypeList* GetVarBitList() const override { return TypeList(69); }
    DefinitionTypeList* GetDomain9VarList() const override { return TypeList(80); }
    const StartupRecord9* GetLevelCurves() const override { return startupRecords.record9.get(); }

    // Lookups: the back-end's entry or the type's empty handle, never null.
    const SharedRef<Definition>* GetVarBitDefinition(int32_t id);
    const SharedRef<Definition>* GetVarDefinition(const VarDomain* domain, int32_t id);
    const SharedRef<Definition>* GetParamDefinition(int32_t id, LoadStatus* status);
    const SharedRef<Definition>* GetMapElementDefinition(int32_t id, LoadStatus* status);
    const SharedRef<Definition>* GetLocDefinition(int32_t id, LoadStatus* status);
    const SharedRef<Definition>* GetChatPhraseDefinition(int32_t id);
    const SharedRef<Definition>* GetType12Definition(int32_t id);
    const SharedRef<Definition>* GetEnumDefinition(int32_t id);
    const SharedRef<Definition>* GetNpcDefinition(int32_t id);
    const SharedRef<Definition>* GetType35Definition(int32_t id);
    const SharedRef<Definition>* GetItemDefinition(int32_t id);
    // Any loaded type, by id.
    const SharedRef<Definition>* Get(int32_t typeId, int32_t id, LoadStatus* status);

    // The player variable's client facts; null before Ready and for an id
    // that has none.
    const PlayerVarFacts* GetVarDefinition(VarDomainToken domain, int32_t id) const {
        if (state != kReady || domain != VarDomainToken::kPlayer) return nullptr;
        const auto* node = playerVarDefinitions.Find(id);
        return node ? &node->value : nullptr;
    }

    // A world flag from the server: when it differs, stored here and in the
    // loc, NPC and item lists' copies, and the item list's definitions are
    // dropped, as they were made under the old flag.
    void SetWorldFlag(uint8_t flag);

    // Every type's definitions dropped (the GL context went away, the world
    // refresh); keep != 0 leaves them.
    void ClearCaches();
    void ClearCachesUnless(int32_t keep) {
        if (keep == 0) ClearCaches();
    }
    void ClearEntryCache() { ClearCaches(); }
    // The world login's alternative-content flag: a change drops every
    // cached definition, as records may read differently with it.
    void SetAlternativeContent(bool on) {
        if (on == alternativeContent) return;
        alternativeContent = on;
        ClearCaches();
    }
    // Registers with the GL device (when there is one) for its context events.
    void AttachToGlDevice();

    // The font metrics by font id; an absent font gets an empty entry.
    SharedRef<FontMetrics>& Font(int32_t fontId) { return fonts.FindOrInsert(fontId); }

    // What Ready waits for, as one line; empty when nothing.
    std::string WaitingFor();

    DefinitionSource* Source() const { return source_; }
    bool ExtendedLoad() const { return extendedLoad_; }
    const BackendKindTable& Kinds() const { return kinds_; }

    // Load state; tests of the client tick set it directly.
    int32_t state = kStartJobs;
    uint8_t worldFlag = 1;
    uint8_t inGame = 0;
    bool alternativeContent = false;
    // The track the login screens play; -1 none.
    int32_t loginMusicId = -1;
    // The game's stats, one per level curve of start-up record 9, filled as
    // the registry becomes ready; the session's stat table is made from them.
    std::vector<StatInfo> stats;
    const std::vector<StatInfo>& StatList() const { return stats; }
    // The value an item without its own opcode-43 value reads: one for items
    // with the opcode-16 flag, one for the others. Nothing the client loads
    // gives them, so both stay 0.
    int32_t itemDefaultGated = 0;
    int32_t itemDefaultPlain = 0;
    // The ids of the definitions that stand in where none is named; the
    // second is the default water's. Nothing the client loads changes them.
    std::vector<int32_t> defaultIds{0, 0};
    int32_t DefaultWaterId() const { return defaultIds.size() > 1 ? defaultIds[1] : 0; }

    int32_t totalSize = 0;
    int32_t preloadProgress = 0;
    int32_t jobItemsTotal = 0;
    int32_t jobItemsLoaded = 0;
    int32_t jobsWithoutTotal = -1;

    SortedIdMap<SharedRef<FontMetrics>> fonts;
    // The records of archive 28, each null until its group has arrived.
    StartupRecords startupRecords;
    // Archive 12: the bytes of each client script group, by group id.
    std::vector<ByteBuffer> scriptGroupTable;
    // Archive 3: every file of each interface group, by group id.
    std::vector<std::vector<ByteBuffer>> interfaceGroupTable;
    // The player variables the registry has handed out, with the facts the
    // client tick reads; no record opcode gives a client code, so it stays 0.
    HashTable<int32_t, PlayerVarFacts> playerVarDefinitions;

    // The ticks Update ran, and the archive readiness poll's calls.
    uint32_t ticks = 0;
    uint32_t pollCount = 0;

private:
    void PollJobs();
    void StartJobs();
    void CreateTypeLists();
    void SumSizes();
    void RunReady();
    bool PollArchives();
    bool CreateList(int32_t typeId, uint32_t archive);
    void Install(int32_t typeId, std::unique_ptr<DefinitionTypeList> list);
    const SharedRef<Definition>* GetFrom(int32_t typeId, int32_t id, LoadStatus* status);
    void LogWhileWaiting();
    void DropEverything();

    DefinitionSource* source_ = nullptr;
    TypeListFactory* factory_ = nullptr;
    const uint32_t* language_ = nullptr;
    const void* gameRecord_ = nullptr;
    BackendKindTable kinds_{};
    bool extendedLoad_ = false;
    bool archivePollStarted_ = false;

    // Owning, by type id; typeLists_ is sized to 84 in the first state.
    std::array<std::unique_ptr<DefinitionTypeList>, kTypeSlots> slots_;
    std::vector<DefinitionTypeList*> typeLists_;
    std::vector<DefinitionTypeList*> preloadList_;
    std::unique_ptr<RequestStateArray> archiveStatus_;
    std::vector<std::unique_ptr<RegistryJob>> jobs_;
    std::unique_ptr<RegistryGlHook> glHook_;
    uint32_t lastStateChangeTick_ = 0;
};

// The archives of the readiness poll, in poll order; the last eight only
// with the extended load.
constexpr std::array<uint32_t, 18> kRegistryPollArchives = {2,  16, 17, 18, 19, 20, 21, 22, 28,
                                                          13, 12, 3,  8,  24, 25, 27, 29, 26};
constexpr uint32_t kRegistryPollBase = 10;
// The types of archive 2 created in one batch, in creation order.
constexpr std::array<int32_t, 27> kArchive2Batch = {11, 41, 40, 5,  69, 66, 67, 62, 65, 61, 60, 80, 32, 1,
                                                    4,  46, 72, 3,  36, 34, 35, 77, 31, 29, 76, 33, 83};

}  // namespace kel
