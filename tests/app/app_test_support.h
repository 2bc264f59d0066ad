// Helpers shared by the program-entry and render start-up tests: a launcher
// argument list that passes the start-up checks, and the process's thread count
// for checking that a failed start-up stopped what it started.
#pragma once

#include <dirent.h>

#include <cstddef>
#include <string>
#include <vector>

namespace kel::test {

inline const std::vector<std::string> kGoodArgs = {
    "myrclient", "50", "1", "38", "http://127.0.0.1/", "27", "0", "46", "0", "26", "0"};

inline size_t ThreadCount() {
    size_t n = 0;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return 0;
    while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.') ++n;
    closedir(dir);
    return n;
}

}  // namespace kel::test
