// The start-up job: file 0 of groups 1, 3, 4, 6, 7, 9, 10 and 12 of archive 28,
// each one small record stored in the registry as soon as it arrives. Records
// not yet there are asked for again on every tick.
#pragma once

#include <array>
#include <cstdint>

#include "defs/registry/definition_registry.h"
#include "defs/registry/jobs/registry_job.h"

namespace kel {

class ArchiveIndex;

class RegistryStartupJob final : public RegistryJob {
public:
    static constexpr uint32_t kArchive = 28;

    RegistryStartupJob(DefinitionRegistry& registry, DefinitionSource& source) : registry_(registry), source_(source) {}
    bool Run() override;
    std::string Waiting() const override;

    int32_t loadedCount = 0;

private:
    DefinitionRegistry& registry_;
    DefinitionSource& source_;
    bool indexFound_ = false;
    std::array<uint8_t, kStartupRecordCount> done_{};
};

// The preload of every client script group (archive 12, file 0 of each).
class ScriptPreloadJob final : public RegistryJob {
public:
    static constexpr uint32_t kArchive = 12;

    ScriptPreloadJob(DefinitionRegistry& registry, DefinitionSource& source) : registry_(registry), source_(source) {}
    bool Run() override;
    std::string Waiting() const override;

private:
    DefinitionRegistry& registry_;
    DefinitionSource& source_;
    int32_t groupCount_ = 0;
    int32_t loadedCount_ = 0;
    std::vector<ByteBuffer> table_;
    std::unique_ptr<RequestStateArray> states_;
    const ArchiveIndex* index_ = nullptr;
};

// The preload of every interface group (archive 3, every file of each).
class InterfacePreloadJob final : public RegistryJob {
public:
    static constexpr uint32_t kArchive = 3;

    InterfacePreloadJob(DefinitionRegistry& registry, DefinitionSource& source)
        : registry_(registry), source_(source) {}
    bool Run() override;
    std::string Waiting() const override;

private:
    DefinitionRegistry& registry_;
    DefinitionSource& source_;
    int32_t groupCount_ = 0;
    int32_t loadedCount_ = 0;
    std::vector<std::vector<ByteBuffer>> table_;
    std::unique_ptr<RequestStateArray> states_;
    const ArchiveIndex* index_ = nullptr;
};

}  // namespace kel
