// Steps of the start-up job and of the script and interface preload jobs.
#include "defs/registry/jobs/registry_startup_job.h"

#include "cache/client/archive_index.h"
#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "defs/registry/definition_source.h"
#include "defs/registry/records/font_metrics.h"
#include "defs/registry/records/startup_records.h"
#include "defs/registry/jobs/whole_archive.h"

namespace kel {

// Fetches the start-up records, scripts and interfaces in steps, each returning false until the
// index, the open archive and the groups are in. The start-up job stores each record in the
// registry at once, while the two preloads fill a private table in the shared RunStep and swap it
// in when complete, so the registry doesn't show a half-filled one. All three jobs advance the
// registry's shared count of loaded items.
bool RegistryStartupJob::Run() {
    if (!indexFound_) {
        if (source_.IndexStatus(kArchive) != LoadStatus::kReady) return false;
        // Set before the totals change, so that they are adjusted once per job and not on every
        // tick.
        indexFound_ = true;
        done_.fill(0);
        registry_.jobItemsTotal += kStartupRecordCount;
        registry_.jobsWithoutTotal -= 1;
    }
    if (!source_.PollArchiveOpen(kArchive)) return false;
    bool result = true;
    for (int32_t p = 0; p < kStartupRecordCount; ++p) {
        if (done_[p]) continue;
        const int32_t group = kStartupRecordGroups[p];
        SharedRef<ByteBuffer> file;
        if (source_.RequestFile(file, kArchive, static_cast<uint32_t>(group), 0, 0) != LoadStatus::kReady || !file) {
            // A missing record doesn't end the loop, so the remaining ones are still requested in
            // this step.
            result = false;
            continue;
        }
        ++loadedCount;
        ++registry_.jobItemsLoaded;
        // A damaged record is logged and keeps its defaults, so the start goes on.
        file->SetPosition(0);
        DecodeStartupRecordOrDefaults(group, *file, registry_.startupRecords);
        done_[p] = 1;
    }
    return result;
}

std::string RegistryStartupJob::Waiting() const {
    if (!indexFound_) return "start-up records, archive 28 (its index)";
    std::string groups;
    for (int32_t p = 0; p < kStartupRecordCount; ++p)
        if (!done_[p]) groups += (groups.empty() ? "" : ", ") + std::to_string(kStartupRecordGroups[p]);
    return "start-up records, archive 28 groups " + groups;
}

template <typename Entry>
bool GroupPreloadJob<Entry>::RunStep(std::vector<Entry>& published) {
    if (!index_) {
        if (!FindArchiveGroups(registry_, source_, archive_, index_, states_, groupCount_)) return false;
        // Group ids index the table directly, so it is sized like the request states and not by
        // the group count; ids without a group keep an empty entry.
        if (table_.size() != states_->Size()) table_.assign(states_->Size(), Entry());
    }
    if (!source_.PollArchiveOpen(archive_)) return false;
    bool allDone = true;
    for (uint64_t i = 0; i < index_->groupIds.Count(); ++i) {
        const uint32_t g = index_->groupIds[i];
        if (g >= states_->Size()) continue;
        // False both for a group already taken and for one not due to be asked for again; only the
        // latter keeps the job open.
        if (!states_->ShouldRequest(g)) {
            if (states_->StateOf(g) != RequestStateArray::kDone) allDone = false;
            continue;
        }
        if (!TakeGroup(g, table_[g])) {
            states_->SetWaiting(g);
            allDone = false;
            continue;
        }
        states_->SetDone(g);
        ++loadedCount_;
        ++registry_.jobItemsLoaded;
        // The table slot has its own copy by now, so the client's bytes can go.
        source_.ForgetGroup(archive_, g);
    }
    if (!allDone) return false;
    // Must happen once: another step would find every group done and swap the registry's previous
    // table back in.
    table_.swap(published);
    return true;
}

template <typename Entry>
std::string GroupPreloadJob<Entry>::Describe(const char* what) const {
    return what + DescribeArchiveWait(archive_, index_, loadedCount_, groupCount_);
}

// The template's bodies are in this file, so a job defined elsewhere needs its Entry type
// instantiated here.
template class GroupPreloadJob<ByteBuffer>;
template class GroupPreloadJob<std::vector<ByteBuffer>>;

bool ScriptPreloadJob::Run() {
    return RunStep(registry_.scriptGroupTable);
}

bool ScriptPreloadJob::TakeGroup(uint32_t g, ByteBuffer& entry) {
    SharedRef<ByteBuffer> file;
    // A file shorter than two bytes counts as not yet arrived and is requested again later.
    if (source_.RequestFile(file, kArchive, g, 0, 0) != LoadStatus::kReady || !file || file->Length() < 2) return false;
    entry.CopyFrom(*file);
    return true;
}

std::string ScriptPreloadJob::Waiting() const {
    return Describe("client scripts, ");
}

bool InterfacePreloadJob::Run() {
    return RunStep(registry_.interfaceGroupTable);
}

bool InterfacePreloadJob::TakeGroup(uint32_t g, std::vector<ByteBuffer>& files) {
    // Checked before anything is appended, so a retry after false starts with `files` still empty.
    if (source_.EnsureGroupLoaded(kArchive, g, 0) != LoadStatus::kReady) return false;
    const uint32_t limit = index_->GroupFileLimit(g);
    for (uint32_t f = 0; f < limit; ++f) {
        SharedRef<ByteBuffer> file;
        source_.RequestFile(file, kArchive, g, f, 0);
        // Appended even when no file came, so that slot f stays file f: with a limit of 3 and file
        // 1 absent, slot 1 is empty and file 2 keeps slot 2.
        files.emplace_back();
        if (file) files.back().CopyFrom(*file);
    }
    return true;
}

std::string InterfacePreloadJob::Waiting() const {
    return Describe("interfaces, ");
}

}  // namespace kel
