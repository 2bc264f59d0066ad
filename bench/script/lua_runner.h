// A Lua 5.4 state holding one benchmark program, the peer the script
// interpreter is measured against.
#pragma once

#include <cstdint>

struct lua_State;

namespace kel::bench {

class LuaRunner {
public:
    explicit LuaRunner(const char* chunk);
    ~LuaRunner();
    LuaRunner(const LuaRunner&) = delete;
    LuaRunner& operator=(const LuaRunner&) = delete;

    // One run of the program; its integer result.
    int64_t Run();

    // The virtual machine instructions one run executes, counted by a hook on
    // every instruction (so never during a timed run).
    uint64_t CountInstructions();

private:
    lua_State* lua_;
    int function_;  // registry reference of run()
};

}  // namespace kel::bench
