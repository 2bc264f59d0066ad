// The registry's place among the GL device's ordinary owners (category 1):
// when the contexts go away or come back, every type's definitions are
// dropped, since some hold GL objects through their caches.
#pragma once

#include <memory>

#include "gl/resources/gl_resource.h"

namespace kel {

class DefinitionRegistry;

class RegistryGlHook final : public GlResource {
public:
    // Null while there is no GL device.
    static std::unique_ptr<RegistryGlHook> Create(DefinitionRegistry& registry);
    explicit RegistryGlHook(DefinitionRegistry& registry) : GlResource(1), registry_(registry) {}

    void OnContextEvent(int32_t code) override;

private:
    DefinitionRegistry& registry_;
};

}  // namespace kel
