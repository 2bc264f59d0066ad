// Empties the process-wide key-state map as each application test starts.
// The program keeps that map for its whole run, as one client runs per
// process; here every test starts a client of its own, and a key an earlier
// test left down would read as held in the next one ('s' held resets the
// graphics settings as they load).
#include <gtest/gtest.h>

#include "platform/input_handler_set.h"

namespace {

class ResetKeyStateBeforeEachTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { kel::ResetKeyFlags(); }
};

const bool gKeyStateResetInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetKeyStateBeforeEachTest);
    return true;
}();

}  // namespace
