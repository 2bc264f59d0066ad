// Type lists for the registry's tests: a list that needs a set number of load
// steps, counts its trims and clears, and a factory that makes them and
// records what it was asked for.
#pragma once

#include <memory>
#include <vector>

#include "defs/registry/definition_source.h"
#include "defs/registry/lists/definition_type_list.h"
#include "defs/registry/type_list_factory.h"

namespace kel::registry_test {

class CountingList : public DefinitionTypeList {
public:
    CountingList(const TypeListInputs& in, uint32_t archive, int32_t typeId, int32_t stepsToLoad)
        : DefinitionTypeList(in.gameRecord, in.language, in.source->MakeArchive(archive), &TypeRecordOf(typeId)),
          stepsToLoad(stepsToLoad) {}

    void SetCapacity(uint32_t) override {}
    LoadStatus LoadStep() override {
        ++steps;
        return IsLoaded() ? LoadStatus::kReady : LoadStatus::kNotYet;
    }
    void Clear() override { ++clears; }
    void CopyWorldFlag(uint8_t flag) override { worldFlag = flag; }
    void Trim(uint32_t maxAge) override { trims.push_back(maxAge); }
    bool IsLoaded() const override { return steps >= stepsToLoad; }
    int32_t LoadedCount() const override { return steps; }
    const SharedRef<Definition>* Get(int32_t, LoadStatus* status) override {
        if (status) *status = IsLoaded() ? LoadStatus::kReady : LoadStatus::kNotYet;
        return &SharedRef<Definition>::Empty;
    }

    int32_t stepsToLoad;
    int32_t steps = 0;
    int32_t clears = 0;
    int32_t worldFlag = -1;  // -1 until the registry hands one over
    std::vector<uint32_t> trims;
};

class CountingFactory : public TypeListFactory {
public:
    std::unique_ptr<DefinitionTypeList> Create(int32_t typeId, int32_t kind, const TypeListInputs& in) override {
        made.push_back(typeId);
        kinds.push_back(kind);
        inputs.push_back(in);
        const int32_t archive = TypeFactsOf(typeId).archive;
        return std::make_unique<CountingList>(in, static_cast<uint32_t>(archive), typeId, stepsToLoad);
    }

    int32_t stepsToLoad = 0;
    std::vector<int32_t> made;
    std::vector<int32_t> kinds;
    std::vector<TypeListInputs> inputs;
};

}  // namespace kel::registry_test
