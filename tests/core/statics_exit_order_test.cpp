// Exit-time destruction order, read from a program that prints each of its
// exit-time destructors as it runs: statics go in reverse order of
// registration, the pools are cleared in reverse order of first use, and a
// thread pool task still queued at exit runs before any pool is torn down.
#include <sys/wait.h>
#include "build_paths.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct ProbeRun {
    std::vector<std::string> lines;
    int status = -1;
};

ProbeRun RunProbe(const char* mode) {
    ProbeRun run;
    std::string command = std::string(kel::test_paths::kExitProbe) + " " + mode;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        run.lines.push_back(line);
    }
    run.status = pclose(pipe);
    return run;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "  " + line + "\n";
    return text;
}

void ExpectLines(const ProbeRun& run, const std::vector<std::string>& expected) {
    ASSERT_TRUE(WIFEXITED(run.status)) << "the probe did not exit normally; it printed:\n"
                                       << Joined(run.lines);
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_EQ(run.lines, expected) << "expected:\n" << Joined(expected) << "got:\n" << Joined(run.lines);
}

#if MYR_POOL_PASSTHROUGH
// Every pooled object lies on the heap and goes with its last handle.
const std::vector<std::string> kStaticHandles = {
    "heap object dropped with its handle", "cleared from the second pool", "cleared from the first pool"};
const std::vector<std::string> kPoolClears = {};
#else
const std::vector<std::string> kStaticHandles = {"heap object dropped with its handle"};
const std::vector<std::string> kPoolClears = {"cleared from the second pool", "cleared from the first pool"};
#endif

std::vector<std::string> Tail(std::vector<std::string> lines) {
    for (const std::string& line : kPoolClears) lines.push_back(line);
    lines.push_back("function static made before the pools");
    lines.push_back("file static B");
    for (const std::string& line : kStaticHandles) lines.push_back(line);
    lines.push_back("file static A");
    return lines;
}

TEST(StaticsExitOrder, ExitWithoutTheExitStepRunsQueuedTasksBeforeThePoolsGo) {
    std::vector<std::string> expected =
        Tail({"main returns", "gate opened", "task ran with its object", "object held by the task"});
    // The slot of the random source, registered before every static of the
    // program but the foundation's own, still holds its object.
    expected.push_back("random source slot");
    ExpectLines(RunProbe("no-exit-step"), expected);
}

TEST(StaticsExitOrder, SlotsEmptiedByTheExitStepAreLeftAlone) {
    std::vector<std::string> expected = Tail({"task ran with its object", "object held by the task",
                                              "random source slot", "exit step done", "main returns"});
    ExpectLines(RunProbe("exit-step"), expected);
}

TEST(StaticsExitOrder, ThePoolLeftInItsSlotGoesAfterEveryLaterStatic) {
    // No object pool drains it: the thread pool's slot, registered right after
    // the foundation's own tables, is the last of these to run.
    ExpectLines(RunProbe("slots-only"),
                {"main returns", "function static made before the pools", "file static B", "file static A",
                 "random source slot", "task ran by the thread pool's slot"});
}

}  // namespace
