// Parameter, variable and varpbit records from outside. The first byte picks
// the record: 0 a parameter, 1 to 7 a variable of the seven variable types, 8
// a varpbit whose list knows one variable; the rest is the file. A record
// either decodes or fails, and a varpbit that decodes holds a usable range.
#include <cstddef>
#include <cstdint>

#include "core/memory/shared_block.h"
#include "defs/registry/object/definition_owner.h"
#include "defs/registry/values/script_var_type.h"
#include "defs/registry/values/var_domain.h"
#include "defs/types/param_definition.h"
#include "defs/types/var_definitions.h"

namespace {

struct Owner final : kel::DefinitionOwner, kel::VariableSource {
    int32_t TypeId() const override { return type; }
    int32_t Bits() const override { return 0; }
    int32_t FileTotal() const override { return 0; }
    int32_t GroupCount() const override { return 0; }
    kel::LoadStatus RequestFile(kel::SharedRef<kel::ByteBuffer>&, const kel::ArchiveDescriptor&, int32_t, uint8_t,
                                bool) override {
        return kel::LoadStatus::kFailed;
    }
    const kel::SharedRef<kel::Definition>* FindVariable(const kel::VarDomain*, int32_t id) override {
        return id == 1 ? &variable : nullptr;
    }
    int32_t type = 60;
    kel::SharedRef<kel::Definition> variable;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        kel::ScriptVarType::BuildCatalogue();
        kel::VarDomain::CreateDomains();
        return true;
    }();
    (void)ready;
    if (size == 0) return 0;
    const uint8_t selector = data[0];
    kel::ByteBuffer file(size - 1);
    file.WriteBytes(data + 1, size - 1);
    file.SetPosition(0);
    Owner owner;
    if (selector == 0) {
        kel::ParamDefinition param(&owner, 1);
        param.Decode(file);
    } else if (selector <= kel::VarDomain::kCount) {
        owner.type = kel::VarDomain::kTypes[selector - 1];
        kel::VarDefinition variable(&owner, 1);
        variable.Decode(file);
        if (variable.domain != kel::VarDomain::At(selector - 1)) __builtin_trap();
        (void)variable.DefaultValue();
    } else if (selector == kel::VarDomain::kCount + 1) {
        owner.type = 60;
        owner.variable = kel::MakeShared<kel::VarDefinition>(&owner, 1);
        owner.type = 69;
        kel::VarpBitDefinition bits(&owner, 2);
        if (bits.Decode(file) == kel::LoadStatus::kReady &&
            (bits.lowBit < 0 || bits.highBit < bits.lowBit || bits.highBit > 31))
            __builtin_trap();
    }
    return 0;
}
