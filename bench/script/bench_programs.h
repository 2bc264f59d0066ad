// The four programs the script interpreter is measured on, each written once
// in the script text form and once in Lua with the same loops, branches and
// calls, so a run of either does the same work. The Lua texts keep to what
// Lua 5.4 and LuaJIT (Lua 5.1) both run alike.
#pragma once

#include <cstdint>

namespace kel::bench {

struct BenchProgram {
    const char* name;
    const char* script;  // text form of the script that is run
    const char* callee;  // text form of the script of group kCalleeGroup, or null
    const char* lua;     // a chunk returning the function run() -> result, for both Lua peers
    int32_t result;      // what both leave
};

// The group a program's called script is kept under.
inline constexpr uint32_t kCalleeGroup = 7001;

// The opcode the benchmark borrows to take a script's result (the int on
// top) before its end clears the stacks; op905 in the texts.
inline constexpr uint16_t kResultOpcode = 905;

// Integer loop: 10,000 rounds of a modulo, a branch and sums.
inline constexpr BenchProgram kIntLoop = {
    "int_loop",
    R"(.name "int_loop"
.local int i
.local int s
    PushConstant int 0
    PopIntLocal i
    PushConstant int 0
    PopIntLocal s
loop:
    PushIntLocal i
    PushConstant int 10000
    BranchIntGreaterOrEqual done
    PushIntLocal i
    PushConstant int 3
    ModuloInt
    BranchIfZero three
    PushIntLocal s
    PushConstant int 1
    SubtractInt
    PopIntLocal s
    Jump next
three:
    PushIntLocal s
    PushConstant int 2
    AddInt
    PopIntLocal s
next:
    PushIntLocal s
    PushIntLocal i
    PushConstant int 7
    ModuloInt
    AddInt
    PopIntLocal s
    PushIntLocal i
    PushConstant int 1
    AddInt
    PopIntLocal i
    Jump loop
done:
    PushIntLocal s
    op905
    Return
)",
    nullptr,
    R"(return function()
  local i, s = 0, 0
  while i < 10000 do
    if i % 3 == 0 then s = s + 2 else s = s - 1 end
    s = s + i % 7
    i = i + 1
  end
  return s
end)",
    29996,
};

// Recursive calls: fib(27) by two calls a level.
inline constexpr BenchProgram kFib = {
    "fib27",
    R"(.name "fib27"
    PushConstant int 27
    CallScript 7001
    op905
    Return
)",
    R"(.name "fib"
.arg int n
    PushIntLocal n
    PushConstant int 2
    BranchIntLess base
    PushIntLocal n
    PushConstant int 1
    SubtractInt
    CallScript 7001
    PushIntLocal n
    PushConstant int 2
    SubtractInt
    CallScript 7001
    AddInt
    Return
base:
    PushIntLocal n
    Return
)",
    R"(local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end
return function() return fib(27) end)",
    196418,
};

// String joining: 10,000 joins of three strings, one of them a number.
inline constexpr BenchProgram kStrings = {
    "string_join",
    R"(.name "string_join"
.local int i
.local int total
.local string a
.local string c
.local string s
    PushConstant string "item "
    PopStringLocal a
    PushConstant string " done"
    PopStringLocal c
    PushConstant int 0
    PopIntLocal i
loop:
    PushIntLocal i
    PushConstant int 10000
    BranchIntGreaterOrEqual done
    PushStringLocal a
    PushIntLocal i
    IntToString
    PushStringLocal c
    JoinStrings 3
    PopStringLocal s
    PushIntLocal i
    PushConstant int 1
    AddInt
    PopIntLocal i
    Jump loop
done:
    PushStringLocal s
    GetStringLength
    op905
    Return
)",
    nullptr,
    R"(return function()
  local i, a, c, s = 0, "item ", " done", ""
  while i < 10000 do
    s = a .. tostring(i) .. c
    i = i + 1
  end
  return #s
end)",
    14,
};

// Array work in locals: fill 5,000 elements with squares mod 1000, then sum.
inline constexpr BenchProgram kArrays = {
    "array_sum",
    R"(.name "array_sum"
.local int i
.local int s
    PushConstant int 5000
    DefineArray 0 0
    PushConstant int 0
    PopIntLocal i
    PushConstant int 0
    PopIntLocal s
fill:
    PushIntLocal i
    PushConstant int 5000
    BranchIntGreaterOrEqual summed
    PushIntLocal i
    PushIntLocal i
    PushIntLocal i
    MultiplyInt
    PushConstant int 1000
    ModuloInt
    ArrayStore 0
    PushIntLocal i
    PushConstant int 1
    AddInt
    PopIntLocal i
    Jump fill
summed:
    PushConstant int 0
    PopIntLocal i
sum:
    PushIntLocal i
    PushConstant int 5000
    BranchIntGreaterOrEqual done
    PushIntLocal s
    PushIntLocal i
    ArrayLoad 0
    AddInt
    PopIntLocal s
    PushIntLocal i
    PushConstant int 1
    AddInt
    PopIntLocal i
    Jump sum
done:
    PushIntLocal s
    op905
    Return
)",
    nullptr,
    R"(return function()
  local t, i, s = {}, 0, 0
  while i < 5000 do
    t[i + 1] = i * i % 1000
    i = i + 1
  end
  i = 0
  while i < 5000 do
    s = s + t[i + 1]
    i = i + 1
  end
  return s
end)",
    2307500,
};

}  // namespace kel::bench
