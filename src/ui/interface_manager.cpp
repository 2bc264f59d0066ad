// The stand-in interface manager's group cache.
#include "ui/interface_manager.h"

#include "ui/component_factory.h"

namespace kel {

void InterfaceManager::AttachGroupFiles(const std::vector<std::vector<ByteBuffer>>* groupFiles) {
    groupFiles_ = groupFiles;
    cache = std::make_unique<InterfaceCache>(groupFiles, MakeComponentFactory(this));
}

int32_t InterfaceManager::DecodeAllGroups() {
    if (!cache || !groupFiles_) return 0;
    int32_t ready = 0;
    for (size_t id = 0; id < groupFiles_->size(); ++id) {
        if ((*groupFiles_)[id].empty()) continue;
        LoadStatus status = LoadStatus::kNotYet;
        cache->GetGroup(status, static_cast<int32_t>(id), 0);
        ready += status == LoadStatus::kReady;
    }
    return ready;
}

const std::vector<ComponentEntry>* InterfaceManager::GroupRootList(int32_t interfaceId) {
    if (!cache) return nullptr;
    LoadStatus status = LoadStatus::kNotYet;
    const InterfaceGroupRef& group = cache->GetGroup(status, interfaceId, 0);
    return group ? &group->RootList() : nullptr;
}

}  // namespace kel
