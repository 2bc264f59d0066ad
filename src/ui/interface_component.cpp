// The component base's construction and its parameter map.
#include "ui/interface_component.h"

#include "ui/layout_changes.h"

namespace kel {

InterfaceComponent::InterfaceComponent(InterfaceCache* owner_, uint8_t type_, uint16_t contentType_)
    : type(type_), contentType(contentType_), owner(owner_) {
    // Never laid out: the next root layout must reach it, whatever list it
    // is put in.
    MarkLayoutChanged();
}

InterfaceComponent::~InterfaceComponent() = default;

void InterfaceComponent::InsertParam(int32_t paramId, const AnyValue& value) {
    if (!params) params = std::make_unique<ParamMap>();
    params->Insert(paramId, value);
}

}  // namespace kel
