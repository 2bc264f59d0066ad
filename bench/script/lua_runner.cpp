// Running a Lua benchmark program and counting the instructions it executes.
#include "lua_runner.h"

#include <lua.hpp>

#include <stdexcept>
#include <string>

namespace kel::bench {
namespace {

// File-wide because the hook has no parameter for a counter of its own; all runners share it.
uint64_t g_counted = 0;

void CountHook(lua_State*, lua_Debug*) {
    ++g_counted;
}

}  // namespace

// Runs the chunk once and keeps the function it returns; a load or run error throws Lua's message.
LuaRunner::LuaRunner(const char* chunk) : lua_(luaL_newstate()) {
    luaL_openlibs(lua_);
    if (luaL_loadstring(lua_, chunk) != LUA_OK || lua_pcall(lua_, 0, 1, 0) != LUA_OK)
        throw std::runtime_error(std::string("lua: ") + lua_tostring(lua_, -1));
    // Pops the function and anchors it in the registry, which keeps it from being collected
    // between runs.
    function_ = luaL_ref(lua_, LUA_REGISTRYINDEX);
}

LuaRunner::~LuaRunner() {
    lua_close(lua_);
}

int64_t LuaRunner::Run() {
    lua_rawgeti(lua_, LUA_REGISTRYINDEX, function_);
    if (lua_pcall(lua_, 0, 1, 0) != LUA_OK) throw std::runtime_error(std::string("lua: ") + lua_tostring(lua_, -1));
    const int64_t result = lua_tointeger(lua_, -1);
    lua_pop(lua_, 1);
    return result;
}

// A count of 1 fires the hook at every instruction; removing it afterwards keeps later runs at
// full speed.
uint64_t LuaRunner::CountInstructions() {
    g_counted = 0;
    lua_sethook(lua_, CountHook, LUA_MASKCOUNT, 1);
    Run();
    lua_sethook(lua_, nullptr, 0, 0);
    return g_counted;
}

}  // namespace kel::bench
