// The context events, answered by clearing the registry.
#include "defs/registry/registry_gl_hook.h"

#include "defs/registry/definition_registry.h"
#include "gl/device/gl_device.h"

namespace kel {

std::unique_ptr<RegistryGlHook> RegistryGlHook::Create(DefinitionRegistry& registry) {
    if (!GlDevice::Get()) return nullptr;
    return std::make_unique<RegistryGlHook>(registry);
}

void RegistryGlHook::OnContextEvent(int32_t code) {
    // A new context comes with nothing kept, so both events clear.
    if (code == kGlContextLost)
        registry_.ClearCaches();
    else if (code == kGlContextRestored)
        registry_.ClearCachesUnless(0);
}

}  // namespace kel
