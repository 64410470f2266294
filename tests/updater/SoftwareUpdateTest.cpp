// The software update against the local update service: download with progress, limits, markers,
// hostile names and answers, and the observer's handling of time-outs and stray callbacks.
#include <gtest/gtest.h>

#include "DownloadSoftware.h"
#include "FakeHttp.h"
#include "OwnProcess.h"
#include "SocketFaults.h"
#include "UpdateBoxAnswer.h"
#include "UpdaterTestEnv.h"

using namespace updtest;

namespace {

const char kOld[] = "Varnet_1.0.0.1_release";
const char kNew[] = "Varnet_1.0.0.2_release";

class SoftwareTest : public UpdaterTest {
protected:
    void SetUp() override {
        UpdaterTest::SetUp();
        config_->SetString("config", "version", kOld, 1);
    }
    void Update() {
        CDownloadSoftware job(env_);
        Run([&] { job.Update(); });
    }
    int DownloadRequests() {
        int n = 0;
        for (const auto& r : service_.Http().Requests()) n += r.path.rfind("/dl/", 0) == 0;
        return n;
    }
    // An installer that is ready to install: downloaded earlier with its recorded size.
    void PlaceDownloaded(const std::string& name) {
        WriteText(Path("data/update/" + name), "#!/bin/sh\n");
        UseServiceConfig(kOld, name);
        config_->SetString("UpdateData", "InstallSoftware", name.c_str(), 1);
        config_->SetString("UpdateData", "DownloadVersion", kNew, 1);
        config_->SetInt("UpdateData", "InstallFileSize", 10);
    }
};

// A shell installer of about `size` bytes that leaves "installed.txt" beside itself.
std::string TestInstaller(size_t size) {
    std::string s = "#!/bin/sh\necho installed > \"$(dirname \"$0\")/installed.txt\"\nexit 0\n";
    while (s.size() < size) s += "# padding padding padding padding padding padding padding padding\n";
    return s;
}

}  // namespace

// The real update box on the test display, answered as a user answers it, and the real start: only "install
// now" ends the main program and runs the installer; "later", closing the box, and a box that cannot be made
// run nothing and hold the installer for the day.
TEST_F(SoftwareTest, OnlyTheUsersYesInTheUpdateBoxRunsTheInstaller) {
    if (std::string why = testsupport::UseTestDisplay(); !why.empty()) GTEST_SKIP() << why;
    if (testsupport::RanInAProcessOfItsOwn()) return;  // the box switches the process to the toolkit
    const std::string name = "Varnet_1.0.0.2_FORCE.sh";
    const std::string skins = VARNET_BINARY_DIR "/bin";
    fs::create_directories(Path("no-skins"));
    struct Row {
        const char* what;
        const char* button;
        std::string skinFolder;
        bool started;
    } rows[] = {
        {"install now", "ApplyBTN", skins, true},
        {"later", "CancelBTN", skins, false},
        {"closed", "UpdateTipCloseBTN", skins, false},
        {"no box", "ApplyBTN", Path("no-skins").string(), false},
    };
    env_.askInstall = nullptr;
    env_.launchInstaller = nullptr;
    const fs::path marker = Path("data/update/installed.txt");
    for (const Row& r : rows) {
        std::string installer = TestInstaller(100);
        PlaceDownloaded(name);
        WriteText(Path("data/update/" + name), installer);
        config_->SetInt("UpdateData", "InstallFileSize", static_cast<int>(installer.size()));
        config_->SetString("UpdateData", "InstallLaterDay", nullptr, 1);
        fs::remove(marker);
        kills_ = 0;
        DuiLib::CPaintManagerUI::SetInstancePath(r.skinFolder.c_str());
        testsupport::UpdateBoxAnswer answer(r.button);
        CDownloadSoftware job(env_);
        job.Update();  // on this thread, the updater's UI thread: the box is modal here
        DuiLib::CPaintManagerUI::SetInstancePath(skins.c_str());
        EXPECT_EQ(kills_, r.started ? 1 : 0) << r.what;
        if (r.started) {
            EXPECT_TRUE(PumpUntil([&] { return fs::exists(marker); }, 10000)) << r.what;
        }
        EXPECT_EQ(Get("UpdateData", "InstallLaterDay"), r.started ? "" : std::to_string(kStartTime / 86400)) << r.what;
        if (r.skinFolder == skins) {
            EXPECT_NE(answer.question.find(name), std::string::npos) << r.what << ": " << answer.question;
            EXPECT_NE(answer.question.find(kNew), std::string::npos) << r.what << ": " << answer.question;
        } else {
            EXPECT_EQ(answer.question, "") << r.what;
        }
    }
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(SoftwareTest, SameVersionDownloadsNothing) {
    PublishMainWindow();
    UseServiceConfig(kOld, "Varnet_1.0.0.1_FORCE.sh");
    Update();
    EXPECT_EQ(DownloadRequests(), 0);
    EXPECT_TRUE(main_.got.empty());
    EXPECT_EQ(Get("UpdateData", "DownloadTimesDaily"), "");
}

TEST_F(SoftwareTest, ForcedDownloadReportsProgressAndRunsTheInstaller) {
    const std::string name = "Varnet_1.0.0.2_FORCE.sh";
    std::string data = TestInstaller(300 * 1024);
    service_.SetInstaller(name, data, 600 * 1024);
    UseServiceConfig(kNew, name);
    PublishMainWindow();
    // An earlier installer's first install check long ago does not block this one.
    config_->SetInt("UpdateData", "SoftwareDownloadedDay", static_cast<int>(kStartTime / 86400) - 50);
    config_->SetUInt("UpdateSetting", "InstallDaysLimit", 10);
    env_.launchInstaller = nullptr;  // the installer really starts
    Update();

    ASSERT_GE(main_.got.size(), 3u);
    EXPECT_EQ(main_.got.front().msg, WM_FORCE_UPDATE);
    EXPECT_EQ(main_.got.front().w, 1u);
    EXPECT_EQ(main_.got.back().msg, WM_FORCE_UPDATE);
    EXPECT_EQ(main_.got.back().w, 0u);
    WPARAM last = 0;
    for (size_t i = 1; i + 1 < main_.got.size(); ++i) {
        EXPECT_EQ(main_.got[i].msg, WM_FORCE_UPDATE_PROGRESS);
        EXPECT_LE(main_.got[i].w, 100u);
        EXPECT_GE(main_.got[i].w, last);
        last = main_.got[i].w;
    }
    EXPECT_EQ(last, 100u);
    EXPECT_EQ(ReadText(Path("data/update/" + name)), data);
    EXPECT_EQ(Get("UpdateData", "DownloadVersion"), kNew);
    EXPECT_EQ(Get("UpdateData", "InstallSoftware"), name);
    EXPECT_EQ(Get("UpdateData", "InstallFileSize"), std::to_string(data.size()));
    EXPECT_EQ(Get("UpdateData", "SoftwareDownloadedDay"), std::to_string(kStartTime / 86400));
    EXPECT_EQ(kills_, 1);
    EXPECT_EQ(asks_, 1);
    EXPECT_TRUE(PumpUntil([&] { return fs::exists(Path("data/update/installed.txt")); }, 10000));

    // The next start before the new version runs: the installer of the recorded size is reused.
    fs::remove(Path("data/update/installed.txt"));
    Update();
    EXPECT_EQ(DownloadRequests(), 1);
    EXPECT_EQ(asks_, 2);
    EXPECT_TRUE(PumpUntil([&] { return fs::exists(Path("data/update/installed.txt")); }, 10000));
    // Once the new version runs, nothing is downloaded or installed again.
    config_->SetString("config", "version", kNew, 1);
    Update();
    EXPECT_EQ(DownloadRequests(), 1);
    EXPECT_EQ(asks_, 2);
}

TEST_F(SoftwareTest, DailyDownloadLimitCountsPassedChecks) {
    const std::string name = "Varnet_1.0.0.2.sh";
    service_.FailInstaller(name, 500);
    UseServiceConfig(kNew, name);
    config_->SetInt("UpdateSetting", "DownloadTimesLimit", 2);
    for (int run = 0; run < 3; ++run) Update();
    EXPECT_EQ(DownloadRequests(), 8);  // four tries in each of two runs
    clock_ += 86400;
    Update();
    EXPECT_EQ(DownloadRequests(), 12);
    EXPECT_EQ(Get("UpdateData", "DownloadVersion"), "");
}

// Every installer runs only after the update box: "later" (or no box) starts nothing, ends no program and
// holds every installer for the rest of the day.
TEST_F(SoftwareTest, InstallByMarker) {
    struct Row {
        const char* name;
        int answer;
        int asks, launches;
        const char* silent;
        const char* laterDay;
    } rows[] = {
        {"Varnet_1.0.0.2_NOFORCE.sh", kConsentYes, 1, 1, "", ""},
        {"Varnet_1.0.0.2_NoForce.sh", kConsentLater, 1, 0, "", "today"},
        {"Varnet_1.0.0.2_FORCE.sh", kConsentYes, 1, 1, "", ""},
        {"Varnet_1.0.0.2_FORCE.sh", kConsentLater, 1, 0, "", "today"},
        {"Varnet_1.0.0.2_FORCE.sh", kConsentNoBox, 1, 0, "", "today"},
        {"Varnet_1.0.0.2_FORCE.sh", kConsentUnanswered, 1, 0, "", ""},
        {"Varnet_1.0.0.2_SILENT.sh", kConsentYes, 0, 0, "1", ""},
        {"Varnet_1.0.0.2.sh", kConsentYes, 0, 0, "", ""},
    };
    const std::string today = std::to_string(kStartTime / 86400);
    for (const Row& r : rows) {
        PlaceDownloaded(r.name);
        for (const char* k :
             {"LastInstallRemindDay", "LastInstallDay", "InstallTimesDaily", "SiLentUpdate", "InstallLaterDay"})
            config_->SetString("UpdateData", k, nullptr, 1);
        answer_ = r.answer;
        asks_ = 0;
        kills_ = 0;
        launched_.clear();
        Update();
        EXPECT_EQ(asks_, r.asks) << r.name << r.answer;
        EXPECT_EQ(Launched().size(), static_cast<size_t>(r.launches)) << r.name << r.answer;
        EXPECT_EQ(kills_, r.launches) << r.name << r.answer;
        EXPECT_EQ(Get("UpdateData", "SiLentUpdate"), r.silent) << r.name;
        EXPECT_EQ(Get("UpdateData", "InstallLaterDay"), *r.laterDay ? today : "") << r.name << r.answer;
        if (!*r.laterDay) continue;
        // Held for the rest of the day, by every marker and the pending silent install alike; asked again
        // the next day.
        config_->SetString("UpdateData", "LastInstallDay", nullptr, 1);
        Update();
        config_->SetBool("UpdateData", "SiLentUpdate", true);
        Update();
        EXPECT_EQ(asks_, r.asks) << r.name << r.answer;
        config_->SetBool("UpdateData", "SiLentUpdate", false);
        clock_ += 86400;
        Update();
        clock_ -= 86400;
        EXPECT_EQ(asks_, r.asks + 1) << r.name << r.answer;
    }
}

TEST_F(SoftwareTest, InstallLimitsAndReminderInterval) {
    PlaceDownloaded("Varnet_1.0.0.2_FORCE.sh");
    config_->SetInt("UpdateSetting", "InstallTimesLimit", 1);
    Update();
    Update();
    EXPECT_EQ(Launched().size(), 1u);  // one install check a day
    clock_ += 86400;
    config_->SetUInt("UpdateSetting", "InstallDaysLimit", 2);
    config_->SetInt("UpdateData", "SoftwareDownloadedDay", static_cast<int>(kStartTime / 86400) - 1);  // two days ago
    Update();
    EXPECT_EQ(Launched().size(), 2u);
    clock_ += 86400;  // three days after the download
    Update();
    EXPECT_EQ(Launched().size(), 2u);

    PlaceDownloaded("Varnet_1.0.0.2_NOFORCE.sh");
    config_->SetInt("UpdateSetting", "RemindInstallInterval", 3);
    config_->SetInt("UpdateSetting", "InstallTimesLimit", 0);
    config_->SetUInt("UpdateSetting", "InstallDaysLimit", 0);
    asks_ = 0;
    for (int day = 0; day < 4; ++day, clock_ += 86400) Update();
    EXPECT_EQ(asks_, 2);  // days 0 and 3
}

TEST_F(SoftwareTest, PendingSilentInstall) {
    PlaceDownloaded("Varnet_1.0.0.2_SILENT.sh");
    config_->SetBool("UpdateData", "SiLentUpdate", true);
    UseServiceConfig(kNew, "Varnet_1.0.0.2_SILENT.sh");
    Update();
    EXPECT_EQ(Launched().size(), 1u);
    EXPECT_EQ(Get("UpdateData", "SiLentUpdate"), "1");
    EXPECT_EQ(DownloadRequests(), 0);
    config_->SetString("config", "version", kNew, 1);
    Update();
    EXPECT_EQ(Launched().size(), 1u);
    EXPECT_EQ(Get("UpdateData", "SiLentUpdate"), "0");
}

TEST_F(SoftwareTest, HostileNamesAreNeverFetchedWrittenOrRun) {
    WriteText(Path("evil.sh"), "#!/bin/sh\n");
    for (const char* name : {"../x", "/etc/x", "a/../../b", "", ".", "..", "x?y=1"}) {
        UseServiceConfig(kNew, name);
        config_->SetString("UpdateData", "InstallSoftware", "../../evil.sh", 1);
        config_->SetString("UpdateData", "DownloadVersion", kNew, 1);
        Update();
        EXPECT_EQ(DownloadRequests(), 0) << name;
        EXPECT_TRUE(Launched().empty()) << name;
        config_->SetString("UpdateData", "InstallSoftware", "../../evil.sh", 1);
        CDownloadSoftware job(env_);
        EXPECT_EQ(job.RunInstaller(), InstallerOutcome::kNotStarted) << name;
    }
    EXPECT_EQ(kills_, 0);
    EXPECT_EQ(asks_, 0);
    EXPECT_TRUE(fs::is_empty(Path("data/update")));
}

TEST_F(SoftwareTest, TruncatedOrOversizedAnswers) {
    const std::string name = "Varnet_1.0.0.2_FORCE.bin";
    service_.Http().Drop("/dl/" + name, 4000, 1000);
    UseServiceConfig(kNew, name);
    Update();
    EXPECT_EQ(DownloadRequests(), 4);
    EXPECT_FALSE(fs::exists(Path("data/update/" + name)));
    EXPECT_EQ(Get("UpdateData", "InstallSoftware"), "");

    // More bytes than announced: the file holds what was announced, the progress never passes 100.
    testenv::RawTcpServer raw("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n" +
                              std::string(50000, 'z'));
    ASSERT_TRUE(raw.Start());
    config_->SetString("Update", "HttpDownLoadSvr0", ("http://127.0.0.1:" + std::to_string(raw.Port())).c_str(), 1);
    PublishMainWindow();
    Update();
    EXPECT_EQ(fs::file_size(Path("data/update/" + name)), 1000u);
    EXPECT_EQ(Get("UpdateData", "InstallFileSize"), "1000");
    for (const auto& m : main_.got) EXPECT_LE(m.w, 100u);
}

TEST_F(SoftwareTest, TimedOutTryIsStoppedBeforeTheNext) {
    const std::string name = "Varnet_1.0.0.2.sh";
    service_.StallInstaller(name, 4000);
    UseServiceConfig(kNew, name);
    RecordingHttp rec(http_.get());
    env_.http = &rec;
    env_.downloadWaitMs = 150;
    Update();
    auto calls = rec.Calls();
    ASSERT_EQ(calls.size(), 8u);
    for (size_t i = 0; i < calls.size(); i += 2) {
        EXPECT_EQ(calls[i][0], 'D');
        EXPECT_EQ(calls[i + 1], "S" + calls[i].substr(1));
    }
}

TEST_F(SoftwareTest, RefusedStoppedAndStrayCallbacks) {
    UseServiceConfig(kNew, "Varnet_1.0.0.2.sh");
    struct Row {
        const char* what;
        DWORD waitMs;
        ScriptedHttp::Script script;
    };
    ScriptedHttp* fake = nullptr;
    Row rows[] = {
        // Refused at once: each try fails without waiting.
        {"refused", 600000, [](int, IZqHttpRequestObserver*, const std::string&) { return -1; }},
        // Stopped by the layer: the try ends at once.
        {"stopped", 600000,
         [&](int call, IZqHttpRequestObserver* ob, const std::string&) {
             fake->Later(0, [ob, call] { ob->HttpRequestOb_DownloadStopped(call); });
             return call;
         }},
        // Every try times out; the late success of the previous task arrives during the next one.
        {"late", 150,
         [&](int call, IZqHttpRequestObserver* ob, const std::string& path) {
             if (call > 1)
                 fake->Later(0, [ob, call, path] { ob->HttpRequestOb_DownloadFileFinished(call - 1, path, 10); });
             return call;
         }},
    };
    for (Row& r : rows) {
        ScriptedHttp http(r.script);
        fake = &http;
        env_.http = &http;
        env_.downloadWaitMs = r.waitMs;
        config_->SetString("UpdateData", "DownloadTimesDaily", "0", 1);
        CDownloadSoftware job(env_);
        EXPECT_TRUE(Run([&] { job.Update(); }, 5000)) << r.what;
        http.JoinAll();
        EXPECT_EQ(http.Calls(), 4) << r.what;
        EXPECT_EQ(Get("UpdateData", "InstallSoftware"), "") << r.what;
    }
}
