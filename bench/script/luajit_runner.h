// A LuaJIT state with its compiler switched off holding one benchmark
// program: the second peer of the script interpreter, LuaJIT's own
// interpreter. The library is opened at run time with its symbols bound to
// itself, as Lua 5.4 in the same program exports the same names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kel::bench {

class LuaJitRunner {
public:
    // Throws with the reason when LuaJIT cannot be had (not found when the
    // benchmark was built, or its library does not open).
    explicit LuaJitRunner(const char* chunk);
    ~LuaJitRunner();
    LuaJitRunner(const LuaJitRunner&) = delete;
    LuaJitRunner& operator=(const LuaJitRunner&) = delete;

    // One run of the program; its integer result.
    int64_t Run();

    // The virtual machine instructions one run executes, counted by a hook on
    // every instruction (so never during a timed run).
    uint64_t CountInstructions();

    // Empty when LuaJIT can be opened, else why not.
    static std::string Unavailable();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kel::bench
