// The type lists of the definition types, made for the registry: the list
// class of each type with the back-end of the kind asked for.
#pragma once

#include "defs/registry/type_list_factory.h"

namespace kel {

class AnimationCodec;

class DefinitionTypeFactory final : public TypeListFactory {
public:
    // What the sequence list decodes its animation sources with; the
    // application gives the model library's.
    AnimationCodec* animationCodec = nullptr;

    std::unique_ptr<DefinitionTypeList> Create(int32_t typeId, int32_t kind,
                                               const TypeListInputs& inputs) override;
};

}  // namespace kel
