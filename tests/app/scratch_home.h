// The application tests make the user folder, the stores, the launcher
// preferences and the instance lock under HOME. Every program that compiles
// one gets a scratch HOME of its own, made before any test runs and removed at
// exit: programs run side by side (the shards, a build with only some test
// files) must never share one preferences file, and a run never touches the
// real HOME.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace kel::test {

inline std::string& ScratchHome() {
    static std::string path;
    return path;
}

// Set by the first program-wide initialiser that includes this header; the
// folders are read from HOME only later, once, when a test first asks.
inline const bool kScratchHomeSet = [] {
    char pattern[] = "/tmp/myrclient-app-tests-XXXXXX";
    if (const char* made = mkdtemp(pattern)) {
        ScratchHome() = made;
        setenv("HOME", made, 1);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(ScratchHome(), ignored);
        });
    }
    return true;
}();

}  // namespace kel::test
