// One step of the font metrics job.
#include "defs/registry/jobs/font_metrics_job.h"

#include "cache/client/archive_index.h"
#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/definition_source.h"
#include "defs/registry/records/font_metrics.h"
#include "defs/registry/records/startup_records.h"
#include "defs/registry/jobs/whole_archive.h"

namespace kel {

bool FontMetricsJob::Run() {
    if (!index_) {
        if (!FindArchiveGroups(registry_, source_, kArchive, index_, requestStates_, groupCount)) return false;
        results_.Reserve(static_cast<size_t>(groupCount));
    }
    if (!source_.PollArchiveOpen(kArchive)) return false;
    bool allDone = true;
    for (uint64_t i = 0; i < index_->groupIds.Count(); ++i) {
        const uint32_t g = index_->groupIds[i];
        if (g >= requestStates_->Size()) continue;
        if (!requestStates_->ShouldRequest(g)) {
            if (requestStates_->StateOf(g) != RequestStateArray::kDone) allDone = false;
            continue;
        }
        SharedRef<ByteBuffer> file;
        const LoadStatus status = source_.RequestFile(file, kArchive, g, 0, 0);
        if (status != LoadStatus::kReady || !file || file->Length() < 2) {
            // A file the index lists but the server cannot give is asked for
            // again on the countdown like one not yet come.
            requestStates_->SetWaiting(g);
            allDone = false;
            continue;
        }
        // A damaged font is logged and stored empty, so the list still completes.
        file->SetPosition(0);
        SharedRef<FontMetrics> font = DecodeFontMetricsFile(*file, static_cast<int32_t>(g));
        results_.FindOrInsert(static_cast<int32_t>(g)) = font;
        source_.ForgetGroup(kArchive, g);
        ++loadedCount;
        ++registry_.jobItemsLoaded;
        requestStates_->SetDone(g);
    }
    if (!allDone) return false;
    results_.Swap(registry_.fonts);
    return true;
}

std::string FontMetricsJob::Waiting() const {
    return "font metrics, " + DescribeArchiveWait(kArchive, index_, loadedCount, groupCount);
}

}  // namespace kel
