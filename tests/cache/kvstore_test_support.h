// What the key-value store tests share: a temporary folder that is
// removed afterwards, and a pump loop that gives up after a bound.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "cache/kvstore/store_folders.h"
#include "cache/kvstore/store_pump.h"

namespace kel::kvtest {

class TempFolder {
public:
    explicit TempFolder(const char* base = "/tmp") {
        std::string pattern = std::string(base) + "/kvstore-XXXXXX";
        char* made = mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr) << "mkdtemp under " << base;
        path_ = made != nullptr ? made : "";
    }
    ~TempFolder() {
        if (path_.empty()) return;
        RemoveFolderContents(path_.c_str());
        rmdir(path_.c_str());
    }
    const std::string& Path() const { return path_; }
    std::string Sub(const std::string& tail) const { return path_ + "/" + tail; }

private:
    std::string path_;
};

// Pumps the stores until `done` holds; false after 20 s without it.
template <typename Done>
bool PumpUntil(Done&& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        PumpKeyValueStores();
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace kel::kvtest
