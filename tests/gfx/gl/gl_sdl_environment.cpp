// Keeps SDL video open for the whole run and shuts SDL down once at the end,
// so the windows the GL tests open share one display connection.
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

// Mesa's DRI driver keeps a block from its one-time set-up in its own data;
// SDL_Quit unloads the driver, after which the leak check finds the block
// unreferenced. Keeping the driver mapped keeps the block reachable.
void KeepGlDriverLoaded() {
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) return;
    char line[1024];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        char* path = std::strchr(line, '/');
        if (path == nullptr || std::strstr(path, "_dri.so") == nullptr) continue;
        path[std::strcspn(path, "\n")] = '\0';
        // Adds a reference only to an already loaded driver, never loads one.
        dlopen(path, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
    std::fclose(maps);
}

class GlSdlEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError(); }
    void TearDown() override {
        KeepGlDriverLoaded();
        SDL_Quit();
    }
};

[[maybe_unused]] ::testing::Environment* const kGlSdl =
    ::testing::AddGlobalTestEnvironment(new GlSdlEnvironment);

}  // namespace

// libdbus, opened by SDL's video start-up, keeps one buffer until process exit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}
