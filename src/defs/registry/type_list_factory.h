// How the registry gets a type's list: the definition types implement this
// and the application hands it to the registry, which stays below them.
#pragma once

#include <cstdint>
#include <memory>

namespace kel {

class DefinitionRegistry;
class DefinitionSource;
class DefinitionTypeList;
class VarDomain;

// The common inputs of every type and the extras some types take.
struct TypeListInputs {
    const void* gameRecord = nullptr;
    const uint32_t* language = nullptr;
    DefinitionSource* source = nullptr;
    DefinitionRegistry* registry = nullptr;     // types 10, 35, 69
    uint8_t worldFlag = 0;                      // types 6, 9, 10
    DefinitionTypeList* type77List = nullptr;   // type 12
    const VarDomain* domain = nullptr;          // the variable types
};

class TypeListFactory {
public:
    virtual ~TypeListFactory() = default;
    // The list of `typeId` with a back-end of `kind` (1, 2 or 3) attached; null
    // for a type the factory does not make. A throw leaves nothing behind.
    virtual std::unique_ptr<DefinitionTypeList> Create(int32_t typeId, int32_t kind,
                                                       const TypeListInputs& inputs) = 0;
};

}  // namespace kel
