// LuaJIT's interpreter as a benchmark peer. Its library exports the same lua_*
// names as Lua 5.4's, which the program links: it is opened with dlopen and
// RTLD_DEEPBIND, so that its own calls stay inside it, and reached only
// through the functions looked up in it. Its headers give the types.
#include "luajit_runner.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>
#include <type_traits>

#ifdef MYR_BENCH_LUAJIT_HEADER
#include MYR_BENCH_LUAJIT_HEADER
#endif

namespace kel::bench {

#ifdef MYR_BENCH_LUAJIT_HEADER

namespace {

// The functions the runner calls, from the opened library.
struct LuaJitApi {
    void* library = nullptr;
    std::string error;
    decltype(&::luaL_newstate) newState = nullptr;
    decltype(&::luaL_openlibs) openLibs = nullptr;
    decltype(&::luaL_loadstring) loadString = nullptr;
    decltype(&::luaL_ref) ref = nullptr;
    decltype(&::luaJIT_setmode) setMode = nullptr;
    decltype(&::lua_pcall) pcall = nullptr;
    decltype(&::lua_rawgeti) rawGetI = nullptr;
    decltype(&::lua_tointeger) toInteger = nullptr;
    decltype(&::lua_tolstring) toLString = nullptr;
    decltype(&::lua_settop) setTop = nullptr;
    decltype(&::lua_sethook) setHook = nullptr;
    decltype(&::lua_close) close = nullptr;

    LuaJitApi() {
        // RTLD_LOCAL keeps its names out of the program's; RTLD_DEEPBIND
        // binds its own calls (luaL_openlibs to lua_pushcclosure, ...) to itself.
        library = dlopen(MYR_BENCH_LUAJIT_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
        if (library == nullptr) {
            const char* why = dlerror();
            error = std::string("LuaJIT's library ") + MYR_BENCH_LUAJIT_LIBRARY + " does not open (" +
                    (why ? why : "no reason given") + "); install libluajit-5.1-dev (scripts/setup)";
            return;
        }
        bool all = true;
        auto find = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(library, name));
            if (fn == nullptr && all) {
                all = false;
                error = std::string("LuaJIT's library has no ") + name;
            }
        };
        find(newState, "luaL_newstate");
        find(openLibs, "luaL_openlibs");
        find(loadString, "luaL_loadstring");
        find(ref, "luaL_ref");
        find(setMode, "luaJIT_setmode");
        find(pcall, "lua_pcall");
        find(rawGetI, "lua_rawgeti");
        find(toInteger, "lua_tointeger");
        find(toLString, "lua_tolstring");
        find(setTop, "lua_settop");
        find(setHook, "lua_sethook");
        find(close, "lua_close");
    }
    // Kept open for the program's life: states of it may outlive a runner.
};

const LuaJitApi& Api() {
    static const LuaJitApi api;
    return api;
}

uint64_t g_counted = 0;

void CountHook(lua_State*, lua_Debug*) { ++g_counted; }

}  // namespace

struct LuaJitRunner::Impl {
    const LuaJitApi& api = Api();
    lua_State* lua = nullptr;
    int function = 0;

    std::string ErrorText() const {
        const char* text = api.toLString(lua, -1, nullptr);
        return std::string("luajit: ") + (text ? text : "an error without a message");
    }
};

std::string LuaJitRunner::Unavailable() { return Api().error; }

LuaJitRunner::LuaJitRunner(const char* chunk) : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    if (!m.api.error.empty()) throw std::runtime_error(m.api.error);
    m.lua = m.api.newState();
    if (m.lua == nullptr) throw std::runtime_error("luajit: no state could be made");
    m.api.openLibs(m.lua);
    // Its interpreter alone: the compiler is off for everything this state runs.
    if (!m.api.setMode(m.lua, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF))
        throw std::runtime_error("luajit: the compiler could not be switched off");
    if (m.api.loadString(m.lua, chunk) != 0 || m.api.pcall(m.lua, 0, 1, 0) != 0) throw std::runtime_error(m.ErrorText());
    m.function = m.api.ref(m.lua, LUA_REGISTRYINDEX);
}

LuaJitRunner::~LuaJitRunner() {
    if (impl_->lua != nullptr) impl_->api.close(impl_->lua);
}

int64_t LuaJitRunner::Run() {
    Impl& m = *impl_;
    m.api.rawGetI(m.lua, LUA_REGISTRYINDEX, m.function);
    if (m.api.pcall(m.lua, 0, 1, 0) != 0) throw std::runtime_error(m.ErrorText());
    const int64_t result = m.api.toInteger(m.lua, -1);
    m.api.setTop(m.lua, -2);
    return result;
}

uint64_t LuaJitRunner::CountInstructions() {
    Impl& m = *impl_;
    g_counted = 0;
    m.api.setHook(m.lua, CountHook, LUA_MASKCOUNT, 1);
    Run();
    m.api.setHook(m.lua, nullptr, 0, 0);
    return g_counted;
}

#else  // LuaJIT was not found when the benchmark was built.

struct LuaJitRunner::Impl {};

std::string LuaJitRunner::Unavailable() {
    return "LuaJIT was not found when script_bench was configured; install libluajit-5.1-dev (scripts/setup) "
           "and configure again";
}

LuaJitRunner::LuaJitRunner(const char*) { throw std::runtime_error(Unavailable()); }
LuaJitRunner::~LuaJitRunner() = default;
int64_t LuaJitRunner::Run() { return 0; }
uint64_t LuaJitRunner::CountInstructions() { return 0; }

#endif

}  // namespace kel::bench
