// The font metrics job: every group of archive 13 is one font; file 0 of each
// holds its metrics. Publishes the whole map at once when every font is in.
#pragma once

#include <memory>

#include "core/memory/shared_ref.h"
#include "defs/registry/jobs/registry_job.h"
#include "defs/registry/containers/request_state_array.h"
#include "defs/registry/sorted_id_map.h"

namespace kel {

class ArchiveIndex;
class DefinitionRegistry;
class DefinitionSource;
class FontMetrics;

class FontMetricsJob final : public RegistryJob {
public:
    static constexpr uint32_t kArchive = 13;

    FontMetricsJob(DefinitionRegistry& registry, DefinitionSource& source) : registry_(registry), source_(source) {}
    bool Run() override;
    std::string Waiting() const override;

    int32_t groupCount = 0;
    int32_t loadedCount = 0;

private:
    DefinitionRegistry& registry_;
    DefinitionSource& source_;
    SortedIdMap<SharedRef<FontMetrics>> results_;
    std::unique_ptr<RequestStateArray> requestStates_;
    const ArchiveIndex* index_ = nullptr;
};

}  // namespace kel
