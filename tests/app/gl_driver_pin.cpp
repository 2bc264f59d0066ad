// Keeps Mesa's driver and LLVM loaded to the end of the test program once a
// test has made a GL context, as the GL tests do: llvmpipe's shader JIT keeps
// a few blocks for good, which LeakSanitizer reports as leaks once SDL has
// unloaded the driver and its globals, the only references to them, are gone.
#include <gtest/gtest.h>

#include "gl/gl_program_fixture.h"

namespace {

class PinGlDriverAfterEachTest : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { kel::test::PinGlDriverLibraries(); }
};

const bool gInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new PinGlDriverAfterEachTest);
    return true;
}();

}  // namespace
