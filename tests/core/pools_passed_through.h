// Whether this build hands the pools' blocks straight to the heap (the
// sanitizer build does): the tests of what a pool keeps skip there.
#pragma once

namespace kel::test {

#if MYR_POOL_PASSTHROUGH
inline constexpr bool kPoolsPassedThrough = true;
#else
inline constexpr bool kPoolsPassedThrough = false;
#endif

}  // namespace kel::test
