// The test programs' entry. In a build with AddressSanitizer the leak check
// runs here, once every test has finished and before the exit handlers: at
// exit the GL driver tears its threads down, and the leak checker's tracer
// has been seen to crash while stopping threads in that state.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
    // Does nothing when leak detection is off; a later call at exit is skipped.
    __lsan_do_leak_check();
#endif
    return result;
}
