// Keeps Mesa's driver and LLVM loaded to the end of the test program once a
// test has made a GL context: llvmpipe's shader JIT keeps a few blocks for
// good, which LeakSanitizer reports as leaks once SDL has unloaded the driver
// and its globals, the only references to them, are gone.
#include <dlfcn.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace {

class PinGlDriverAfterEachTest : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override {
        std::ifstream maps("/proc/self/maps");
        std::string line;
        while (std::getline(maps, line)) {
            const size_t slash = line.find('/');
            if (slash == std::string::npos) continue;
            const std::string path = line.substr(slash);
            if (path.find("_dri.so") == std::string::npos && path.find("libgallium") == std::string::npos &&
                path.find("libLLVM") == std::string::npos)
                continue;
            dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        }
    }
};

const bool gInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new PinGlDriverAfterEachTest);
    return true;
}();

}  // namespace
