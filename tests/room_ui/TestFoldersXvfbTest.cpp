// A test program's folders are gone when it has ended, also those the web engine's processes write into
// (the room window's chat panes), and none of those processes outlives it: tests of this program run again as
// programs of their own, in a temporary folder of their own. Skipped without VARNET_TEST_DISPLAY.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "TestUtil.h"

namespace {

TEST(TestFoldersXvfb, AProgramWithWebPanesLeavesNoFolder) {
    if (std::string why = testsupport::UseTestDisplay(); !why.empty()) GTEST_SKIP() << why;
    char self[4096] = {0};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // What the run leaves running comes to this process, to be waited for.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    testsupport::TempDir tmp("varnet-folders");
    ASSERT_FALSE(tmp.path().empty());
    const char* runs[] = {"RoomUiXvfbTest.TrumpetPaneAndItsButtonsOnTheDesktop",
                          "RoomUiXvfbTest.RoomWindowWithUsersChatAndBanner"};
    for (const char* test : runs) {
        SCOPED_TRACE(test);
        const std::vector<pid_t> own = testsupport::WebEngineProcesses();  // of earlier tests of this process
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setenv("TMPDIR", tmp.path().c_str(), 1);
            unsetenv("VARNET_KEEP_TEST_DIRS");
            freopen("/dev/null", "w", stdout);  // its report; a failure shows in its exit status
            const std::string filter = std::string("--gtest_filter=") + test;
            execl(self, self, filter.c_str(), (char*)nullptr);
            _exit(127);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the test failed: " << status;
        std::vector<pid_t> left = testsupport::WebEngineProcesses();
        std::erase_if(left, [&](pid_t p) { return std::find(own.begin(), own.end(), p) != own.end(); });
        EXPECT_TRUE(left.empty()) << "its web engine outlived it";
        EXPECT_TRUE(testsupport::WaitUntil(
            [&] {
                std::erase_if(left, [](pid_t p) { return waitpid(p, nullptr, WNOHANG) != 0; });
                return left.empty();
            },
            std::chrono::seconds(30)))
            << "its web engine did not end";
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(tmp.path(), ec)) {
            ADD_FAILURE() << "left behind: " << e.path();
            std::filesystem::remove_all(e.path(), ec);
        }
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
