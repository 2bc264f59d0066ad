// The sub-interface table and its close list.
#include "ui/sub_interfaces.h"

#include <algorithm>

namespace kel {

const SubInterfaceRef SubInterfaces::kEmpty;

SubInterfaceCloseList::SubInterfaceCloseList(SubInterfaces& table) : table_(table) { hostIds_.reserve(64); }

SubInterfaceCloseList::~SubInterfaceCloseList() { Apply(); }

bool SubInterfaceCloseList::Contains(uint32_t hostId) const {
    return std::find(hostIds_.begin(), hostIds_.end(), hostId) != hostIds_.end();
}

void SubInterfaceCloseList::Apply() {
    for (uint32_t hostId : hostIds_) table_.table_.erase(hostId);
    hostIds_.clear();
}

void SubInterfaces::Attach(InterfaceCache* cache, SubInterfaceHost* host) {
    cache_ = cache;
    host_ = host;
}

const SubInterfaceRef& SubInterfaces::Find(uint32_t hostId) const {
    auto found = table_.find(hostId);
    return found == table_.end() ? kEmpty : found->second;
}

}  // namespace kel
