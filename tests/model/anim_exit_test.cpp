// The animation pools at exit: players and states held by objects of a pool
// torn down after theirs are dropped without a second destruction and without
// handing a slot of theirs to the heap's free.
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "build_paths.h"

namespace {

TEST(AnimationPoolsAtExit, PlayersHeldByALaterTornDownPoolEndTheProcessCleanly) {
#if MYR_POOL_PASSTHROUGH
    GTEST_SKIP() << "pools hand out no slots when passed through to the heap";
#endif
    FILE* pipe = popen((std::string(kel::test_paths::kAnimationExitProbe) + " 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status)) << "the probe ended by signal "
                                   << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "; it printed:\n"
                                   << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_EQ(output, "exit finished\n");
}

}  // namespace
