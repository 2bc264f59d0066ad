// Pinning of the mapped GL drivers; see gl_driver_pin.h.
#include "platform/gl_driver_pin.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace kel {

void KeepGlDriverLoaded() {
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) return;
    char line[1024];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        char* path = std::strchr(line, '/');
        if (path == nullptr || std::strstr(path, "_dri.so") == nullptr) continue;
        path[std::strcspn(path, "\n")] = '\0';
        // RTLD_NOLOAD: only a driver already in the process gains a reference.
        dlopen(path, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
    std::fclose(maps);
}

}  // namespace kel
