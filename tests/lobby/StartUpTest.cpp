// Start-up pieces of the main program: the installer hand-over (with the user's consent), the saved volumes,
// the work left until the login dialog stands.
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include "LobbyTestEnv.h"
#include "LoginDlg.h"
#include "OwnProcess.h"
#include "StartUp.h"
#include "TestUtil.h"
#include "UIBackendGtk.h"
#include "UiTestSupport.h"
#include "UpdateBoxAnswer.h"
#include "ZqLib.h"

// Only a newer executable installer of the download folder is offered at all: the others are neither started
// nor asked about (an offer without a display to ask on would count as "later" for the day).
TEST(StartUp, SilentUpdateOffersOnlyANewerInstallerOfTheDownloadFolder) {
    lobbytest::Fresh();
    IConfigManager* cfg = AfxGetConfigManager();
    std::string folder = Dir::GetZqPath(113);
    const std::string marker = Dir::ToNativePath(folder) + "installed.txt";
    auto write = [&](const std::string& name, mode_t mode) {
        std::string path = Dir::ToNativePath(folder + name);
        ASSERT_TRUE(Dir::WriteFileAtomic(folder + name, "#!/bin/sh\necho x > '" + marker + "'\n"));
        chmod(path.c_str(), mode);
    };
    write("setup.run", 0755);
    write("plain.txt", 0644);
    struct Row {
        bool silent;
        const char* file;
        const char* running;
        const char* downloaded;
    } rows[] = {
        {false, "setup.run", "1.0.0.1", "1.0.0.2"},
        {true, "", "1.0.0.1", "1.0.0.2"},
        {true, "missing.run", "1.0.0.1", "1.0.0.2"},
        {true, "plain.txt", "1.0.0.1", "1.0.0.2"},            // not executable
        {true, "../update/setup.run", "1.0.0.1", "1.0.0.2"},  // not a bare name
        {true, "/bin/sh", "1.0.0.1", "1.0.0.2"},
        {true, "setup.run", "1.0.0.2", "1.0.0.2"},  // not newer
        {true, "setup.run", "1.0.0.1", "1.0.2"},    // three parts read as 0
    };
    for (const Row& r : rows) {
        cfg->SetBool("UpdateData", "SiLentUpdate", r.silent);
        cfg->SetString("UpdateData", "InstallSoftware", r.file, 1);
        cfg->SetString("UpdateData", "InstallLaterDay", nullptr, 1);
        cfg->SetString("config", "version", r.running, 1);
        cfg->SetString("Update", "version", r.downloaded, 1);
        EXPECT_FALSE(RunSilentUpdate()) << r.file;
        std::string later;
        cfg->GetString("UpdateData", "InstallLaterDay", later, "");
        EXPECT_EQ(later, "") << r.file;
    }
    EXPECT_FALSE(std::filesystem::exists(marker));
    cfg->SetBool("UpdateData", "SiLentUpdate", false);
}

// The pending silent installer at the program's start, with the real update box on the test display: only
// the user's "install now" starts it (the program then ends); "later", closing the box, or a box that
// cannot be made start nothing, and nothing is offered again that day.
TEST(StartUp, SilentUpdateRunsOnlyWithTheUsersConsent) {
    if (std::string why = testsupport::UseTestDisplay(); !why.empty()) GTEST_SKIP() << why;
    if (testsupport::RanInAProcessOfItsOwn()) return;  // the toolkit's windows from here on
    lobbytest::Fresh();
    ASSERT_TRUE(DuiLib::UIBackendGtkInit());
    IConfigManager* cfg = AfxGetConfigManager();
    const std::string folder = Dir::GetZqPath(113);
    const std::string marker = Dir::ToNativePath(folder) + "installed.txt";
    const std::string skins = VARNET_BINARY_DIR "/bin";
    const std::string noSkins = Dir::ToNativePath(folder) + "no-skins";
    std::filesystem::create_directories(noSkins);
    ASSERT_TRUE(Dir::WriteFileAtomic(folder + "Varnet_1.0.0.2_SILENT.sh", "#!/bin/sh\necho x > '" + marker + "'\n"));
    chmod(Dir::ToNativePath(folder + "Varnet_1.0.0.2_SILENT.sh").c_str(), 0755);
    const std::string today = std::to_string(std::time(nullptr) / 86400);
    struct Row {
        const char* button;
        bool skinsThere;
        bool started;
    } rows[] = {
        {"CancelBTN", true, false},
        {"UpdateTipCloseBTN", true, false},
        {"ApplyBTN", false, false},
        {"ApplyBTN", true, true},
    };
    for (const Row& r : rows) {
        cfg->SetBool("UpdateData", "SiLentUpdate", true);
        cfg->SetString("UpdateData", "InstallSoftware", "Varnet_1.0.0.2_SILENT.sh", 1);
        cfg->SetString("UpdateData", "DownloadVersion", "Varnet_1.0.0.2_release", 1);
        cfg->SetString("UpdateData", "InstallLaterDay", nullptr, 1);
        cfg->SetString("config", "version", "Varnet_1.0.0.1_release", 1);
        cfg->SetString("Update", "version", "Varnet_1.0.0.2_release", 1);
        DuiLib::CPaintManagerUI::SetInstancePath((r.skinsThere ? skins : noSkins).c_str());
        testsupport::UpdateBoxAnswer answer(r.button);
        EXPECT_EQ(RunSilentUpdate(), r.started) << r.button;
        DuiLib::CPaintManagerUI::SetInstancePath(skins.c_str());
        if (r.skinsThere) {
            EXPECT_NE(answer.question.find("Varnet_1.0.0.2_SILENT.sh"), std::string::npos) << answer.question;
            EXPECT_NE(answer.question.find("Varnet_1.0.0.2_release"), std::string::npos) << answer.question;
        }
        std::string later;
        cfg->GetString("UpdateData", "InstallLaterDay", later, "");
        EXPECT_EQ(later, r.started ? "" : today) << r.button;
        if (r.started) {
            EXPECT_TRUE(PumpUntil([&] { return std::filesystem::exists(marker); }, 10000));
            continue;
        }
        // Held for the day: the next start asks nothing.
        testsupport::UpdateBoxAnswer again("ApplyBTN");
        EXPECT_FALSE(RunSilentUpdate()) << r.button;
        EXPECT_EQ(again.question, "") << r.button;
        EXPECT_FALSE(std::filesystem::exists(marker)) << r.button;
    }
    cfg->SetBool("UpdateData", "SiLentUpdate", false);
    std::filesystem::remove(marker);
}

TEST(StartUp, SavedVolumes) {
    lobbytest::Fresh();
    IConfigManager* cfg = AfxGetConfigManager();
    struct Row {
        const char* mute;
        const char* value;
        int volume;
    } rows[] = {{nullptr, nullptr, 80}, {"0", "35", 35}, {"1", "35", 0},
                {"0", "150", 80},       {"0", "-1", 80}, {"0", "100", 100}};
    for (const Row& r : rows) {
        cfg->SetString("RoomAudioSetSection", "AudioMute", r.mute, 1);
        cfg->SetString("RoomAudioSetSection", "AudioValue", r.value, 1);
        cfg->SetString("RoomAudioSetSection", "MicMute", r.mute, 1);
        cfg->SetString("RoomAudioSetSection", "MicValue", r.value, 1);
        RoomAudioVolumes v = ReadRoomAudioSettings();
        EXPECT_EQ(v.playback, r.volume) << (r.value ? r.value : "none");
        EXPECT_EQ(v.microphone, r.volume);
    }
}

TEST(StartUp, DebugLogLevelSelectsTheDumpTypeOnly) {
    lobbytest::Fresh();
    IConfigManager* cfg = AfxGetConfigManager();
    LogSetDebug(false);
    struct Row {
        const char* level;
        bool on;
    } rows[] = {{nullptr, false}, {"", false}, {"Debug", false}, {"info", false}, {"debug", true}};
    for (const Row& r : rows) {
        cfg->SetString("LogMsg", "realloglevel", r.level, 1);
        EXPECT_EQ(IsDebugLogLevel(), r.on) << (r.level ? r.level : "(none)");
        EXPECT_FALSE(LogDebugOn()) << (r.level ? r.level : "(none)");  // detailed logging stays off
    }
    cfg->SetString("LogMsg", "realloglevel", nullptr, 1);
}

// What start-up leaves until the login dialog stands runs once: after the dialog's first paint, at once
// when it starts hidden, at the latest when it ends unpainted.
TEST(StartUp, WorkLeftForTheLoginDialogRunsOnceItIsDrawn) {
    lobbytest::Fresh();
    const struct Row { bool tray, paint; } rows[] = {{false, true}, {false, false}, {true, true}};
    for (const Row& r : rows) {
        CLoginDlg login(nullptr, r.tray ? CLoginDlg::kModeTray : CLoginDlg::kModeNormal);
        int ran = 0, beforePaint = -1, afterPaint = -1;
        duitest::RunLater(20, [&] {
            PumpMessagesFor(50);
            beforePaint = ran;
            if (r.paint) {
                ::SendMessage(login.GetHWND(), WM_PAINT, 0, 0);
                ::SendMessage(login.GetHWND(), WM_PAINT, 0, 0);
                PumpMessagesFor(50);
            }
            afterPaint = ran;
            login.Close(2);
        });
        EXPECT_EQ(RunLoginDialog(login, r.tray, [&] { ++ran; }), 2) << r.tray << r.paint;
        EXPECT_EQ(beforePaint, r.tray ? 1 : 0) << r.tray << r.paint;
        EXPECT_EQ(afterPaint, r.tray || r.paint ? 1 : 0) << r.tray << r.paint;
        EXPECT_EQ(ran, 1) << r.tray << r.paint;
    }
}

// The program's toolkit objects come from malloc, set before GLib started (its slice allocator would keep
// what they free).
TEST(StartUp, GLibSlicesComeFromMalloc) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    EXPECT_EQ(g_slice_get_config(G_SLICE_CONFIG_ALWAYS_MALLOC), 1);
#pragma GCC diagnostic pop
}
