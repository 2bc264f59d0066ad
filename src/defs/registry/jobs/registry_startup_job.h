// The start-up job: file 0 of groups 1, 3, 4, 6, 7, 9, 10 and 12 of archive 28,
// each one small record stored in the registry as soon as it arrives. Records
// not yet there are asked for again on every tick.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// The part both group preloads share: every group the archive's index lists
// is taken whole into a table slot once it arrives, then the table is handed
// to the registry in one swap. `Entry` is what one group keeps.
template <typename Entry>
class GroupPreloadJob : public RegistryJob {
protected:
    GroupPreloadJob(DefinitionRegistry& registry, DefinitionSource& source, uint32_t archive)
        : registry_(registry), source_(source), archive_(archive) {}
    // One step over the groups not yet taken; true once `published` holds them all.
    bool RunStep(std::vector<Entry>& published);
    // "archive A: n of m groups" behind the job's own words.
    std::string Describe(const char* what) const;
    // Copies group `g` into `entry`; false while the group is not yet held.
    virtual bool TakeGroup(uint32_t g, Entry& entry) = 0;

    DefinitionRegistry& registry_;
    DefinitionSource& source_;
    const ArchiveIndex* index_ = nullptr;  // held once the archive's index is found

private:
    uint32_t archive_;
    int32_t groupCount_ = 0;
    int32_t loadedCount_ = 0;
    std::vector<Entry> table_;
    std::unique_ptr<RequestStateArray> states_;
};

// The preload of every client script group (archive 12, file 0 of each).
class ScriptPreloadJob final : public GroupPreloadJob<ByteBuffer> {
public:
    static constexpr uint32_t kArchive = 12;

    ScriptPreloadJob(DefinitionRegistry& registry, DefinitionSource& source)
        : GroupPreloadJob(registry, source, kArchive) {}
    bool Run() override;
    std::string Waiting() const override;

private:
    bool TakeGroup(uint32_t g, ByteBuffer& entry) override;
};

// The preload of every interface group (archive 3, every file of each).
class InterfacePreloadJob final : public GroupPreloadJob<std::vector<ByteBuffer>> {
public:
    static constexpr uint32_t kArchive = 3;

    InterfacePreloadJob(DefinitionRegistry& registry, DefinitionSource& source)
        : GroupPreloadJob(registry, source, kArchive) {}
    bool Run() override;
    std::string Waiting() const override;

private:
    bool TakeGroup(uint32_t g, std::vector<ByteBuffer>& entry) override;
};

}  // namespace kel
