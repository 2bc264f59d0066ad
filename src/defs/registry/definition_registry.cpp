// The registry's construction, its load state machine and its lookups.
#include "defs/registry/definition_registry.h"

#include <algorithm>
#include <cassert>
#include <string>

#include "core/diag/logger.h"
#include "defs/registry/definition_source.h"
#include "defs/registry/jobs/font_metrics_job.h"
#include "defs/registry/jobs/registry_startup_job.h"
#include "defs/registry/lists/definition_type_list.h"
#include "defs/registry/registry_gl_hook.h"
#include "defs/registry/values/script_var_type.h"
#include "defs/registry/values/var_domain.h"

namespace kel {

namespace {

// Lookups that find no list, or that are gated off, answer with the address of this one shared
// handle, so those paths return a pointer to an empty handle and not null.
const SharedRef<Definition>* EmptyHandle() { return &SharedRef<Definition>::Empty; }

}  // namespace

// With neither a source nor a factory, Update returns before it counts a tick, so a registry made
// this way stays in its starting state and creates no jobs or lists by itself.
DefinitionRegistry::DefinitionRegistry() : DefinitionRegistry(nullptr, nullptr, nullptr, nullptr, 1, DefaultBackendKinds(), true) {}

DefinitionRegistry::DefinitionRegistry(DefinitionSource* source, TypeListFactory* factory, const uint32_t* language,
                                       const void* gameRecord, uint8_t worldFlagIn, const BackendKindTable& kinds,
                                       bool extendedLoad)
    : worldFlag(worldFlagIn),
      source_(source),
      factory_(factory),
      language_(language),
      gameRecord_(gameRecord),
      kinds_(kinds),
      extendedLoad_(extendedLoad) {
    // The catalogues are the process's; a registry made after a restart
    // registers its own.
    ScriptVarType::BuildCatalogue();
    // The destructor undoes these two in reverse: domains first, then the catalogue.
    VarDomain::CreateDomains();
}

// Lists are handed VarDomain pointers in CreateList, so DropEverything has to destroy them before
// DestroyDomains runs. The GL hook was created from this registry and goes while the registry's
// contents are still whole.
DefinitionRegistry::~DefinitionRegistry() {
    glHook_.reset();
    DropEverything();
    VarDomain::DestroyDomains();
    ScriptVarType::DestroyCatalogue();
}

// Shared by the destructor and Reset. Jobs go first because they were built with references to
// this registry and its source. preloadList_ and typeLists_ hold plain pointers to lists that
// slots_ owns, so both are emptied before the slots are destroyed. The source, factory, catalogues
// and GL hook are left alone.
void DefinitionRegistry::DropEverything() {
    jobs_.clear();
    archiveStatus_.reset();
    fonts.Clear();
    interfaceGroupTable.clear();
    scriptGroupTable.clear();
    // Last field first.
    startupRecords.record12.reset();
    startupRecords.record10.reset();
    startupRecords.record9.reset();
    startupRecords.record7.reset();
    startupRecords.record6.reset();
    startupRecords.record4.reset();
    startupRecords.record3.reset();
    startupRecords.record1.reset();
    stats.clear();
    preloadList_.clear();
    typeLists_.clear();
    // Last made first, as the slots were filled.
    for (int32_t t = kTypeSlots - 1; t >= 0; --t) slots_[t].reset();
}

// Returns to the first load state, so the next Update makes new jobs and later new lists. Here
// jobsWithoutTotal becomes -1, not 0, because Progress reads 0 as every startup job having
// reported its total; StartJobs then puts the real job count there.
void DefinitionRegistry::Reset() {
    DropEverything();
    state = kStartJobs;
    totalSize = preloadProgress = 0;
    jobItemsTotal = jobItemsLoaded = 0;
    jobsWithoutTotal = -1;
    archivePollStarted_ = false;
    ticks = pollCount = 0;
    lastStateChangeTick_ = 0;
}

// Repeated calls keep the first hook, and Reset does not remove it.
void DefinitionRegistry::AttachToGlDevice() {
    if (!glHook_) glHook_ = RegistryGlHook::Create(*this);
}

// Builds a snapshot from the counters. A type counts only if it has an archive and a back-end
// kind, the same test WaitingFor uses. The signed counters are clamped at zero before the cast,
// since -1 would otherwise show as 4294967295.
RegistryProgress DefinitionRegistry::Progress() const {
    RegistryProgress p;
    p.state = state;
    p.backendsLoading = !preloadList_.empty();
    for (int32_t t = 0; t < kTypeSlots; ++t) {
        if (TypeFactsOf(t).archive < 0 || kinds_[t] == kBackendNone) continue;
        ++p.typeCount;
        if (slots_[t]) ++p.typeListsCreated;
    }
    p.unitsLoaded = static_cast<uint32_t>(std::max(preloadProgress, 0));
    p.unitsToLoad = static_cast<uint32_t>(std::max(totalSize, 0));
    p.startupJobsReported = jobsWithoutTotal == 0;
    p.startupItemsDone = static_cast<uint32_t>(std::max(jobItemsLoaded, 0));
    p.startupItemsExpected = static_cast<uint32_t>(std::max(jobItemsTotal, 0));
    return p;
}

// Gives a borrowed pointer that DropEverything invalidates. The size test also covers the time
// before StartJobs, when typeLists_ is empty and every id answers null; after that, null means the
// type's list has not been installed.
DefinitionTypeList* DefinitionRegistry::TypeList(int32_t typeId) const {
    if (typeId < 0 || static_cast<size_t>(typeId) >= typeLists_.size()) return nullptr;
    return typeLists_[typeId];
}

// ---- the load state machine ----

void DefinitionRegistry::Update() {
    if (!source_ || !factory_) return;
    ++ticks;
    // The switch below runs one case per call, so the state moves at most one step a tick;
    // comparing with this copy catches that step.
    const int32_t before = state;
    // Taken before RunReady can empty preloadList_, so the "every type loaded" line is logged only
    // on the tick that empties it.
    const bool wasLoading = state == kReady && !preloadList_.empty();
    // Runs ahead of the switch, so a job that finishes now can let kAwaitLoading pass in this same
    // tick, while jobs made by StartJobs first run on the next one.
    PollJobs();
    switch (state) {
        case kStartJobs:
            StartJobs();
            break;
        case kCreateTypeLists:
            CreateTypeLists();
            break;
        case kSumSizes:
            SumSizes();
            break;
        case kAwaitLoading:
            // The poll stands on the left so that it runs every tick, and its retry countdowns
            // keep moving, even while jobs are still unfinished.
            if (PollArchives() && jobs_.empty()) {
                state = kReady;
                // Every record is stored by now; the stat list's entries stay
                // put from here, as the session's table points into them.
                stats = startupRecords.record9 ? StatsFromLevelCurves(*startupRecords.record9)
                                               : std::vector<StatInfo>();
            }
            break;
        case kReady:
            RunReady();
            break;
        default:
            break;
    }
    if (state != before) {
        lastStateChangeTick_ = ticks;
        if (state == kReady) Logger::Instance().Log("definitions: ready after %u ticks", ticks);
    }
    if (wasLoading && preloadList_.empty() && state == kReady)
        Logger::Instance().Log("definitions: every type loaded after %u ticks", ticks);
    LogWhileWaiting();
}

void DefinitionRegistry::PollJobs() {
    // In creation order; a finished job leaves at once and the one behind it
    // runs in the same tick.
    for (size_t i = 0; i < jobs_.size();) {
        // Erasing moves the next job into position i, so i advances only past a job that stays.
        if (jobs_[i]->Run())
            jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    if (jobs_.empty()) jobs_.shrink_to_fit();
}

// The order of the pushes is the order in which PollJobs runs the jobs.
void DefinitionRegistry::StartJobs() {
    if (extendedLoad_) {
        jobs_.push_back(std::make_unique<ScriptPreloadJob>(*this, *source_));
        jobs_.push_back(std::make_unique<InterfacePreloadJob>(*this, *source_));
    }
    jobs_.push_back(std::make_unique<FontMetricsJob>(*this, *source_));
    jobs_.push_back(std::make_unique<RegistryStartupJob>(*this, *source_));
    jobsWithoutTotal = static_cast<int32_t>(jobs_.size());
    // Gives every type a null entry, which Install needs because it writes by index.
    typeLists_.assign(kTypeSlots, nullptr);
    state = kCreateTypeLists;
}

// Fills in the inputs that differ by type, asks the factory for the list and installs it. Type 12
// is built on the list of type 77, so the caller must have seen that slot filled. On false the
// slot stays empty, which keeps CreateTypeLists from moving on to the next state.
bool DefinitionRegistry::CreateList(int32_t typeId, uint32_t archive) {
    TypeListInputs inputs;
    inputs.gameRecord = gameRecord_;
    inputs.language = language_;
    inputs.source = source_;
    inputs.worldFlag = worldFlag;
    if (typeId == 10 || typeId == 35 || typeId == 69) inputs.registry = this;
    if (typeId == 12) inputs.type77List = slots_[77].get();
    for (int32_t slot = 0; slot < VarDomain::kCount; ++slot)
        if (VarDomain::kTypes[slot] == typeId) inputs.domain = VarDomain::At(slot);
    (void)archive;
    std::unique_ptr<DefinitionTypeList> list = factory_->Create(typeId, kinds_[typeId], inputs);
    if (!list) {
        // A factory that does not make the type would hold the registry here
        // for ever; say so once.
        Logger::Instance().Log("definitions: no type list could be made for type %d", typeId);
        return false;
    }
    Install(typeId, std::move(list));
    return true;
}

// The slot owns the list and typeLists_ only borrows it. The pointer is read before the move,
// because the unique_ptr is null afterwards.
void DefinitionRegistry::Install(int32_t typeId, std::unique_ptr<DefinitionTypeList> list) {
    assert(!slots_[typeId]);
    typeLists_[typeId] = list.get();
    slots_[typeId] = std::move(list);
}

// Runs once a tick until every wanted list exists. An index that is not ready delays only the
// types that depend on it, and needs() skips filled slots, so a repeated pass makes only what is
// still absent.
void DefinitionRegistry::CreateTypeLists() {
    auto needs = [this](int32_t t) { return !slots_[t] && kinds_[t] != kBackendNone; };
    auto ready = [this](uint32_t archive) { return source_->IndexStatus(archive) == LoadStatus::kReady; };

    // One early poll, its answer ignored, asks for the polled indexes as soon as the master index
    // is there; regular polling starts in kAwaitLoading.
    if (!archivePollStarted_ && source_->HasMasterIndex()) {
        PollArchives();
        archivePollStarted_ = true;
    }
    // Starts false, so the state cannot advance before archive 2's index is ready, whatever else
    // has been made.
    bool allDone = false;
    if (ready(2)) {
        allDone = true;
        for (int32_t t : kArchive2Batch)
            if (needs(t) && !CreateList(t, 2)) allDone = false;
    }
    struct Own {
        int32_t type;
        uint32_t archive;
    };
    // Type 27 needs the indexes of both 24 and 25, though the table names only 24.
    for (const Own own : {Own{8, 17}, Own{10, 19}, Own{28, 24}, Own{27, 24}, Own{13, 21}, Own{6, 16}, Own{9, 18}}) {
        if (!needs(own.type)) continue;
        const bool indexReady = own.type == 27 ? ready(24) && ready(25) : ready(own.archive);
        if (!indexReady || !CreateList(own.type, own.archive)) allDone = false;
    }
    // When type 12 cannot be made yet, the pass goes on only if type 26 is still to be made. With
    // 26 already there, nothing is left to do this tick, and the return leaves the state as it is.
    if (needs(12)) {
        if (slots_[77] && ready(20)) {
            if (!CreateList(12, 20)) allDone = false;
        } else if (needs(26)) {
            allDone = false;
        } else {
            return;
        }
    }
    if (needs(26)) {
        if (!ready(22)) return;
        if (!CreateList(26, 22)) allDone = false;
    }
    if (allDone) state = kSumSizes;
}

// The preload list starts as a copy of all slots' pointers, null ones included, so every walk over
// it tests for null. The sum of files and groups becomes the total that Progress reports beside
// preloadProgress.
void DefinitionRegistry::SumSizes() {
    preloadList_ = typeLists_;
    for (DefinitionTypeList* list : preloadList_)
        if (list) totalSize += list->fileCount + list->groupCount;
    state = kAwaitLoading;
}

// True only when every polled archive is done, including one found ready during this very call. An
// archive that is not ready is asked again after a countdown: with the default 50 ticks a second
// that is 5, so the next five calls count it down to 0 and the sixth asks again.
bool DefinitionRegistry::PollArchives() {
    ++pollCount;
    bool first = false;
    if (!archiveStatus_) {
        if (!source_->HasMasterIndex()) return false;
        archiveStatus_ = std::make_unique<RequestStateArray>(source_->ArchiveCount() + 1);
        first = true;
    }
    const size_t count = extendedLoad_ ? kRegistryPollArchives.size() : kRegistryPollBase;
    bool answer = true;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t archive = kRegistryPollArchives[i];
        if (archive >= archiveStatus_->Size()) {
            // The master index does not list it: it can never be ready.
            answer = false;
            continue;
        }
        // New bytes start as not wanted, which ShouldRequest never reports as due, so the call
        // that makes the table has to mark them.
        if (first) archiveStatus_->SetWanted(archive);
        if (archiveStatus_->ShouldRequest(archive)) {
            if (source_->IndexStatus(archive) == LoadStatus::kReady) {
                archiveStatus_->SetDone(archive);
            } else {
                answer = false;
                archiveStatus_->SetWaiting(archive);
            }
        } else if (archiveStatus_->StateOf(archive) != RequestStateArray::kDone) {
            answer = false;
        }
    }
    return answer;
}

// Has two phases. While preloadList_ has entries, each unfinished list gets one LoadStep a tick
// and nothing is trimmed; once it is empty, every list is trimmed each tick.
void DefinitionRegistry::RunReady() {
    if (extendedLoad_)
        if (DefinitionTypeList* phrases = TypeList(27); phrases && !phrases->IndexComplete()) phrases->ExtendIndex();
    if (!preloadList_.empty()) {
        // Summed afresh each tick, because LoadedCount gives a list's whole count and not what was
        // added since the last tick.
        preloadProgress = 0;
        bool allLoaded = true;
        for (DefinitionTypeList* list : preloadList_) {
            if (!list) continue;
            if (!list->IsLoaded()) {
                list->LoadStep();
                // Set even if this step finished the list, so the preload ends on a later tick
                // that finds every list loaded already.
                allLoaded = false;
            }
            preloadProgress += list->LoadedCount();
        }
        if (allLoaded) {
            preloadList_.clear();
            preloadList_.shrink_to_fit();
        }
        return;
    }
    for (DefinitionTypeList* list : typeLists_)
        if (list) list->Trim(kTrimAge);
}

// Lists made later take the flag from worldFlag in CreateList; lists of types 6, 9 and 10 that
// already exist are told here. Only type 10's list is also cleared, and setting the same flag
// again leaves it untouched.
void DefinitionRegistry::SetWorldFlag(uint8_t flag) {
    if (flag == worldFlag) return;
    worldFlag = flag;
    for (int32_t type : {6, 9, 10})
        if (DefinitionTypeList* list = TypeList(type)) list->CopyWorldFlag(flag);
    if (DefinitionTypeList* items = TypeList(10)) items->Clear();
}

// The lists stay installed and the load state does not change.
void DefinitionRegistry::ClearCaches() {
    for (DefinitionTypeList* list : typeLists_)
        if (list) list->Clear();
}

// ---- what the registry waits for ----

std::string DefinitionRegistry::WaitingFor() {
    std::string text;
    auto add = [&text](const std::string& item) { text += (text.empty() ? "" : "; ") + item; };
    if (!source_) return text;
    // Relies on kStartJobs and kCreateTypeLists being the lowest states.
    if (state <= kCreateTypeLists) {
        if (!source_->HasMasterIndex()) add("the master index");
        for (int32_t t = 0; t < kTypeSlots; ++t) {
            const DefinitionTypeFacts& facts = TypeFactsOf(t);
            if (facts.archive < 0 || kinds_[t] == kBackendNone || slots_[t]) continue;
            if (t == 12 && !slots_[77]) {
                add("type 12 (the list of type 77)");
                continue;
            }
            // A type whose index is ready but whose list is not made reads "type N (archive A)";
            // while the index is still awaited it reads "type N (archive A index)".
            const bool ready = source_->IndexStatus(static_cast<uint32_t>(facts.archive)) == LoadStatus::kReady &&
                               (t != 27 || source_->IndexStatus(25) == LoadStatus::kReady);
            add("type " + std::to_string(t) + " (archive " + std::to_string(facts.archive) +
                (t == 27 ? " and 25" : "") + (ready ? ")" : " index)"));
        }
    }
    if (state == kAwaitLoading && archiveStatus_) {
        const size_t count = extendedLoad_ ? kRegistryPollArchives.size() : kRegistryPollBase;
        for (size_t i = 0; i < count; ++i) {
            const uint32_t archive = kRegistryPollArchives[i];
            if (archive >= archiveStatus_->Size() || archiveStatus_->StateOf(archive) != RequestStateArray::kDone)
                add("archive " + std::to_string(archive) + " index");
        }
    }
    for (const auto& job : jobs_) add(job->Waiting());
    if (state == kReady)
        for (DefinitionTypeList* list : preloadList_)
            if (list && !list->IsLoaded())
                add("type " + std::to_string(list->TypeId()) + " (archive " + std::to_string(list->Archive()) +
                    ", " + std::to_string(list->LoadedCount()) + " loaded)");
    return text;
}

// Writes when the ticks since the last state change reach kWaitLogTicks and at each multiple after
// that. The first test is needed because a difference of 0 would pass the remainder test too. The
// text is built only on those ticks.
void DefinitionRegistry::LogWhileWaiting() {
    if (IsFullyLoaded()) return;
    if (ticks - lastStateChangeTick_ < kWaitLogTicks || (ticks - lastStateChangeTick_) % kWaitLogTicks != 0)
        return;
    const std::string waiting = WaitingFor();
    if (waiting.empty()) return;
    Logger::Instance().Log("definitions: state %d still waits for %s", state, waiting.c_str());
}

// ---- lookups ----

const SharedRef<Definition>* DefinitionRegistry::GetFrom(int32_t typeId, int32_t id, LoadStatus* status) {
    // There is no test of the load state here, so a lookup can reach a list as soon as it is
    // installed. Without a list the status, if asked for, is kFailed.
    DefinitionTypeList* list = TypeList(typeId);
    if (!list) {
        if (status) *status = LoadStatus::kFailed;
        return EmptyHandle();
    }
    const SharedRef<Definition>* found = list->Get(id, status);
    // A player variable once handed out is one whose changes the client tick hands on.
    if (typeId == VarDomain::kTypes[0] && found && *found) playerVarDefinitions.FindOrInsert(id);
    return found;
}

const SharedRef<Definition>* DefinitionRegistry::Get(int32_t typeId, int32_t id, LoadStatus* status) {
    return GetFrom(typeId, id, status);
}

// Unlike the lookups by plain type, this one and GetVarDefinition answer empty until the state is
// kReady, even if the list exists.
const SharedRef<Definition>* DefinitionRegistry::GetVarBitDefinition(int32_t id) {
    if (state != kReady) return EmptyHandle();
    return GetFrom(69, id, nullptr);
}

// The domain is recognised by its address, so it must be one that VarDomain::At gives out; null or
// a stranger gets the empty handle.
const SharedRef<Definition>* DefinitionRegistry::GetVarDefinition(const VarDomain* domain, int32_t id) {
    if (state != kReady || !domain) return EmptyHandle();
    for (int32_t slot = 0; slot < VarDomain::kCount; ++slot)
        if (VarDomain::At(slot) == domain) return GetFrom(VarDomain::kTypes[slot], id, nullptr);
    return EmptyHandle();
}

const SharedRef<Definition>* DefinitionRegistry::GetParamDefinition(int32_t id, LoadStatus* status) {
    return GetFrom(11, id, status);
}
const SharedRef<Definition>* DefinitionRegistry::GetMapElementDefinition(int32_t id, LoadStatus* status) {
    return GetFrom(36, id, status);
}
const SharedRef<Definition>* DefinitionRegistry::GetLocDefinition(int32_t id, LoadStatus* status) {
    return GetFrom(6, id, status);
}
// This and the lookups below take no status, so a caller sees only whether the handle is empty,
// not why.
const SharedRef<Definition>* DefinitionRegistry::GetChatPhraseDefinition(int32_t id) { return GetFrom(27, id, nullptr); }
const SharedRef<Definition>* DefinitionRegistry::GetType12Definition(int32_t id) { return GetFrom(12, id, nullptr); }
const SharedRef<Definition>* DefinitionRegistry::GetEnumDefinition(int32_t id) { return GetFrom(8, id, nullptr); }
const SharedRef<Definition>* DefinitionRegistry::GetNpcDefinition(int32_t id) { return GetFrom(9, id, nullptr); }
const SharedRef<Definition>* DefinitionRegistry::GetType35Definition(int32_t id) { return GetFrom(35, id, nullptr); }
const SharedRef<Definition>* DefinitionRegistry::GetItemDefinition(int32_t id) { return GetFrom(10, id, nullptr); }

}  // namespace kel
