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

bool RegistryStartupJob::Run() {
    if (!indexFound_) {
        if (source_.IndexStatus(kArchive) != LoadStatus::kReady) return false;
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

bool ScriptPreloadJob::Run() {
    if (!index_) {
        if (!FindArchiveGroups(registry_, source_, kArchive, index_, states_, groupCount_)) return false;
        if (table_.size() != states_->Size()) table_.assign(states_->Size(), ByteBuffer());
    }
    if (!source_.PollArchiveOpen(kArchive)) return false;
    bool allDone = true;
    for (uint64_t i = 0; i < index_->groupIds.Count(); ++i) {
        const uint32_t g = index_->groupIds[i];
        if (g >= states_->Size()) continue;
        if (!states_->ShouldRequest(g)) {
            if (states_->StateOf(g) != RequestStateArray::kDone) allDone = false;
            continue;
        }
        SharedRef<ByteBuffer> file;
        if (source_.RequestFile(file, kArchive, g, 0, 0) != LoadStatus::kReady || !file || file->Length() < 2) {
            states_->SetWaiting(g);
            allDone = false;
            continue;
        }
        table_[g].CopyFrom(*file);
        states_->SetDone(g);
        ++loadedCount_;
        ++registry_.jobItemsLoaded;
        source_.ForgetGroup(kArchive, g);
    }
    if (!allDone) return false;
    table_.swap(registry_.scriptGroupTable);
    return true;
}

std::string ScriptPreloadJob::Waiting() const {
    return "client scripts, " + DescribeArchiveWait(kArchive, index_, loadedCount_, groupCount_);
}

bool InterfacePreloadJob::Run() {
    if (!index_) {
        if (!FindArchiveGroups(registry_, source_, kArchive, index_, states_, groupCount_)) return false;
        if (table_.size() != states_->Size()) table_.assign(states_->Size(), {});
    }
    if (!source_.PollArchiveOpen(kArchive)) return false;
    bool allDone = true;
    for (uint64_t i = 0; i < index_->groupIds.Count(); ++i) {
        const uint32_t g = index_->groupIds[i];
        if (g >= states_->Size()) continue;
        if (!states_->ShouldRequest(g)) {
            if (states_->StateOf(g) != RequestStateArray::kDone) allDone = false;
            continue;
        }
        if (source_.EnsureGroupLoaded(kArchive, g, 0) != LoadStatus::kReady) {
            states_->SetWaiting(g);
            allDone = false;
            continue;
        }
        states_->SetDone(g);
        ++loadedCount_;
        ++registry_.jobItemsLoaded;
        const uint32_t limit = index_->GroupFileLimit(g);
        std::vector<ByteBuffer>& files = table_[g];
        for (uint32_t f = 0; f < limit; ++f) {
            SharedRef<ByteBuffer> file;
            source_.RequestFile(file, kArchive, g, f, 0);
            files.emplace_back();
            if (file) files.back().CopyFrom(*file);
        }
        source_.ForgetGroup(kArchive, g);
    }
    if (!allDone) return false;
    table_.swap(registry_.interfaceGroupTable);
    return true;
}

std::string InterfacePreloadJob::Waiting() const {
    return "interfaces, " + DescribeArchiveWait(kArchive, index_, loadedCount_, groupCount_);
}

}  // namespace kel
