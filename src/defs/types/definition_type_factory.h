// The type lists of the definition types, made for the registry: the list
// class of each type with the back-end of the kind asked for.
#pragma once

#include "defs/registry/type_list_factory.h"

namespace kel {

class DefinitionTypeFactory final : public TypeListFactory {
public:
    std::unique_ptr<DefinitionTypeList> Create(int32_t typeId, int32_t kind, const TypeListInputs& inputs) override;
};

}  // namespace kel
