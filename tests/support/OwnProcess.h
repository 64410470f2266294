// Tests whose set-up the libraries keep for the whole process (a session bus, the toolkit's backend) run alone
// in a process of their own, also where one program runs several tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace testsupport {

// Where this program runs more than one test: runs the current one again, alone, in a fresh copy of the
// program, checks that it passed there and gives true; false in that copy (or when the test is alone), which
// runs the test itself.
inline bool RanInAProcessOfItsOwn() {
    if (getenv("VARNET_TEST_ALONE") || ::testing::UnitTest::GetInstance()->test_to_run_count() < 2) return false;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("VARNET_TEST_ALONE", "1", 1);
        execl("/proc/self/exe", "alone", filter.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = -1;
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    EXPECT_TRUE(pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "failed in a process of its own";
    return true;
}

}  // namespace testsupport
