// The whole pass: in process with nothing to update, and the program Trenby against the local service,
// posting to the test window across processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>

#include "StalePartFiles.h"
#include "TestUtil.h"
#include "Trenby.h"
#include "UpdaterTestEnv.h"
#include "XvfbDesktop.h"
#include "ZqLib.h"

extern char** environ;

using namespace updtest;

namespace {

const char kVersion[] = "Varnet_1.0.0.1_release";

class TrenbyTest : public UpdaterTest {
protected:
    void SetUp() override {
        UpdaterTest::SetUp();
        ServeSampleCatalogue();
        UseServiceConfig(kVersion, "Varnet_1.0.0.1_FORCE.sh");
        service_.SetConfigText(service_.ConfigIni(kVersion, "Varnet_1.0.0.1_FORCE.sh"));
        config_->SetString("config", "version", kVersion, 1);
        PublishMainWindow();
    }
};

// Runs a program of the build with `args`; its exit status, or -1 when it did not end within 60 s (or not by
// its own exit). `meanwhile` is called with its pid while it runs, until it returns true.
int RunProgram(const char* name, std::vector<std::string> args, std::function<bool(pid_t)> meanwhile = {}) {
    std::string program = std::string(VARNET_BINARY_DIR) + "/bin/" + name;
    std::vector<char*> argv = {program.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = -1;
    bool ended = PumpUntil(
        [&] {
            if (meanwhile && meanwhile(pid)) meanwhile = nullptr;
            return waitpid(pid, &status, WNOHANG) == pid;
        },
        60000);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// The X window id of the update box on the test display, "" while there is none.
std::string UpdateBoxWindow() {
    std::string title = Charset::GbkToUtf8("升级提示");
    std::istringstream in(desktoptest::Shell("xdotool search --onlyvisible --name '^" + title + "$'"));
    std::string id;
    in >> id;
    return id;
}

// The service offers a silent installer: Trenby fetches it, and the next start of Varnet asks the user in the
// update box before any other window, and on "install now" (the Enter key) runs it and ends. A silent
// installer that went missing is fetched again.
TEST_F(TrenbyTest, ASilentInstallerRunsAtTheNextStartOfTheProgram) {
    if (std::string why = testsupport::UseTestDisplay(); !why.empty()) GTEST_SKIP() << why;
    const std::string name = "Varnet_1.0.0.2_SILENT.sh";
    const fs::path marker = Path("installed.txt");
    const std::string installer = "#!/bin/sh\necho installed > '" + marker.string() + "'\n";
    service_.SetInstaller(name, installer);
    service_.SetConfigText(service_.ConfigIni("Varnet_1.0.0.2_release", name));

    ASSERT_EQ(RunProgram("Trenby", {"trayrun"}), 0);
    config_->Reload();
    EXPECT_EQ(Get("UpdateData", "SiLentUpdate"), "1");
    struct stat st {};
    ASSERT_EQ(stat(Path("data/update/" + name).c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    EXPECT_EQ(Get("UpdateData", "InstallSoftware"), name);

    fs::create_directory_symlink(fs::path(VARNET_BINARY_DIR) / "bin/Skin", Path("install/Skin"));  // the box's
    EXPECT_EQ(RunProgram("Varnet", {},
                         [&](pid_t) {
                             std::string box = UpdateBoxWindow();
                             if (box.empty()) return false;
                             desktoptest::Shell("xdotool key --window " + box + " Return");
                             return true;
                         }),
              0);
    EXPECT_TRUE(PumpUntil([&] { return fs::exists(marker); }, 20000));

    // The installer is gone before it could run: the updater fetches it again instead of waiting for ever.
    fs::remove(Path("data/update/" + name));
    auto fetches = [&] {
        int n = 0;
        for (const auto& r : service_.Http().Requests()) n += r.path == "/dl/" + name;
        return n;
    };
    int fetched = fetches();
    ASSERT_EQ(RunProgram("Trenby", {"trayrun"}), 0);
    config_->Reload();
    EXPECT_EQ(fetches(), fetched + 1);
    EXPECT_TRUE(fs::exists(Path("data/update/" + name)));
    EXPECT_EQ(Get("UpdateData", "SiLentUpdate"), "1");
}

TEST_F(TrenbyTest, NothingToUpdatePostsNoMessage) {
    Run([&] { RunTrenby(env_, "-x"); });
    EXPECT_EQ(service_.ConfigQueries().size(), 1u);
    EXPECT_EQ(service_.StatLines().size(), 1u);
    EXPECT_TRUE(main_.got.empty());
    EXPECT_EQ(Get("UpdateData", "LastUpdateDay"), std::to_string(kStartTime / 86400));
}

TEST_F(TrenbyTest, ProgramTellsTheMainWindowWhatChanged) {
    std::string version = ReadText(Path("served/version.conf"));
    size_t at = version.find("\"gift\"");
    ASSERT_NE(at, std::string::npos);
    at = version.find("\"version\": 1", at);
    version.replace(at, 12, "\"version\": 2");
    WriteText(Path("served/version.conf"), version);

    std::string program = std::string(VARNET_BINARY_DIR) + "/bin/Trenby";
    std::vector<char*> argv = {program.data(), const_cast<char*>("trayrun"), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    int status = -1;
    bool ended = PumpUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60000);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    PumpUntil([&] { return main_.Count(WM_RES_CHANGED) > 0; }, 5000);
    ASSERT_EQ(main_.got.size(), 1u);
    EXPECT_EQ(main_.got[0].msg, static_cast<UINT>(WM_RES_CHANGED));
    EXPECT_EQ(main_.got[0].w, 0x2u);
    ASSERT_EQ(service_.StatLines().size(), 1u);
    EXPECT_NE(service_.StatLines()[0].find("|type:2"), std::string::npos);
    EXPECT_EQ(ReadText(Path("install/res/version.conf")), AsServed(version));
    EXPECT_TRUE(fs::exists(Path("data/log/Trenby.txt")));
}

// A temporary folder that is a link to another folder: the pass removes the link, never what it points to, and
// writes nothing there.
TEST_F(TrenbyTest, LinkedTemporaryFolderIsNotFollowed) {
    std::string version = ReadText(Path("served/version.conf"));
    size_t at = version.find("\"gift\"");
    ASSERT_NE(at, std::string::npos);
    at = version.find("\"version\": 1", at);
    version.replace(at, 12, "\"version\": 2");
    WriteText(Path("served/version.conf"), version);
    fs::create_directories(Path("outside"));
    WriteText(Path("outside/keep.txt"), "mine");
    fs::create_directories(Path("data/update"));
    fs::create_directory_symlink(Path("outside"), Path("data/update/res"));
    Run([&] { RunTrenby(env_, "-x"); });
    EXPECT_EQ(ReadText(Path("outside/keep.txt")), "mine");
    size_t entries = 0;
    for (auto it = fs::directory_iterator(Path("outside")); it != fs::directory_iterator(); ++it) ++entries;
    EXPECT_EQ(entries, 1u);
    EXPECT_EQ(ReadText(Path("install/res/version.conf")), AsServed(version));
}

// With no desktop to ask on, the updater installs nothing: a forced installer is neither started nor is the
// main program ended, and the day counts as "later".
TEST_F(TrenbyTest, WithoutADesktopTheUpdaterInstallsNothing) {
    const std::string name = "Varnet_1.0.0.2_FORCE.sh";
    const fs::path marker = Path("installed.txt");
    service_.SetInstaller(name, "#!/bin/sh\necho installed > '" + marker.string() + "'\n");
    service_.SetConfigText(service_.ConfigIni("Varnet_1.0.0.2_release", name));
    testsupport::ScopedEnv noDisplay("DISPLAY", std::nullopt);
    testsupport::ScopedEnv noWayland("WAYLAND_DISPLAY", std::nullopt);
    ASSERT_EQ(RunProgram("Trenby", {"trayrun"}), 0);
    config_->Reload();
    EXPECT_TRUE(fs::exists(Path("data/update/" + name)));
    EXPECT_EQ(Get("UpdateData", "InstallSoftware"), name);
    EXPECT_EQ(Get("UpdateData", "InstallLaterDay"), std::to_string(std::time(nullptr) / 86400));
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_NE(ReadText(Path("data/log/Trenby.txt")).find("no display for the update box"), std::string::npos);
}

// A SIGTERM (the main program's next start) while an installer downloads, or while the update box asks:
// Trenby stops the transfer and removes its partial file, or ends the box unanswered (nothing runs, no
// "later" is recorded), and ends at once with 0.
TEST_F(TrenbyTest, TermSignalEndsTheUpdaterInOrder) {
    const bool display = testsupport::UseTestDisplay({"xdotool"}).empty();
    auto partFiles = [&] {
        int n = 0;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(Path("data/update"), ec), end; !ec && it != end; it.increment(ec))
            n += UpdateFolderClaim::IsPartFileName(it->path().filename().string());
        return n;
    };
    const fs::path marker = Path("installed.txt");
    const std::string script = "#!/bin/sh\necho installed > '" + marker.string() + "'\n";
    struct Row {
        const char* what;
        std::string name, data;
        int bytesPerSecond;
        std::function<bool()> ready;  // when to send the signal
    } rows[] = {
        {"download", "Varnet_1.0.0.2.sh", std::string(4 << 20, '#'), 64 * 1024, [&] { return partFiles() > 0; }},
        {"update box", "Varnet_1.0.0.2_FORCE.sh", script, 0, [&] { return !UpdateBoxWindow().empty(); }},
    };
    for (const Row& r : rows) {
        if (std::string(r.what) == "update box" && !display) continue;
        config_->Reload();
        for (const char* k : {"InstallSoftware", "DownloadVersion", "InstallFileSize", "InstallLaterDay"})
            config_->SetString("UpdateData", k, nullptr, 1);
        service_.SetInstaller(r.name, r.data, r.bytesPerSecond);
        service_.SetConfigText(service_.ConfigIni("Varnet_1.0.0.2_release", r.name));
        config_->SetString("UpdateData", "LastUpdateDay", nullptr, 1);
        bool signalled = false;
        EXPECT_EQ(RunProgram("Trenby", {"trayrun"},
                             [&](pid_t pid) {
                                 if (!r.ready()) return false;
                                 signalled = kill(pid, SIGTERM) == 0;
                                 return true;
                             }),
                  0)
            << r.what;
        EXPECT_TRUE(signalled) << r.what;
        EXPECT_EQ(partFiles(), 0) << r.what;
        EXPECT_FALSE(fs::exists(marker)) << r.what;
        config_->Reload();
        EXPECT_EQ(Get("UpdateData", "InstallLaterDay"), "") << r.what;
        EXPECT_NE(ReadText(Path("data/log/Trenby.txt")).find("stopping"), std::string::npos) << r.what;
    }
    EXPECT_FALSE(fs::exists(Path("data/update/Varnet_1.0.0.2.sh")));
}

// Partial files an updater killed outright left behind go with the next pass; while another updater holds
// the folder they stay (they may be its own).
TEST_F(TrenbyTest, StalePartialFilesGoWithTheNextPass) {
    const std::vector<std::string> stale = {"data/update/Varnet_1.0.0.2.sh.17.part",
                                            "data/update/res/gift/10001.png.3.part"};
    const std::vector<std::string> kept = {"data/update/notes.part", "data/update/a.b.part", "data/update/x.12"};
    struct Row {
        bool otherUpdater;
        bool removed;
    } rows[] = {{true, false}, {false, true}};
    for (const Row& r : rows) {
        for (const auto& f : stale) WriteText(Path(f), "partial");
        for (const auto& f : kept) WriteText(Path(f), "mine");
        int other = -1;
        if (r.otherUpdater) {
            other = open(Path("data/update/Trenby.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(other, 0);
            ASSERT_EQ(flock(other, LOCK_SH), 0);
        }
        config_->SetInt64("ResUpdate", "NextUpdateTime", kStartTime + 86400);  // no catalogue pass
        Run([&] { RunTrenby(env_, "-x"); });
        if (other >= 0) close(other);
        for (const auto& f : stale) EXPECT_EQ(fs::exists(Path(f)), !r.removed) << f;
        for (const auto& f : kept) EXPECT_TRUE(fs::exists(Path(f))) << f;
    }
}
