/*
 * Start-up helpers for the main program. RunSilentUpdate passes a series of checks before asking
 * the installer gate: the silent flag, a bare file name, an executable regular file in the
 * download folder, and a downloaded version above the running one. The saved room volumes are read
 * and handed to the playback and microphone setters. RunLoginDialog uses a message filter that
 * queues a task on the GLib idle loop after the dialog's first paint, and runs it at the latest
 * when the dialog ends.
 */
#include "StartUp.h"

#include <glib.h>
#include <sys/stat.h>

#include <ctime>
#include <vector>

#include "GlobalData.h"
#include "InstallerGate.h"
#include "LoginDlg.h"
#include "Micrel.h"
#include "Tovel.h"
#include "ZqLib.h"
#include "ZqLog.h"
#include "ZqModConfig.h"

bool RunSilentUpdate() {
    IConfigManager* cfg = AfxGetConfigManager();
    bool silent = false;
    cfg->GetBool("UpdateData", "SiLentUpdate", silent, false);
    if (!silent) return false;
    InstallerRun run;
    cfg->GetString("UpdateData", "InstallSoftware", run.file, "");
    // A bare file name of the download folder: no folder part, nothing that leaves it.
    if (run.file.empty() || run.file.find('/') != std::string::npos || run.file.find('\\') != std::string::npos ||
        run.file == "." || run.file == "..")
        return false;
    run.folder = Dir::GetZqPath(113);
    struct stat st;
    std::string native = Dir::ToNativePath(run.folder + run.file);
    // lstat does not follow symbolic links, so a link with the installer's name fails S_ISREG; the
    // owner-execute bit must also be set.
    if (lstat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IXUSR)) return false;
    std::string running, downloaded;
    cfg->GetString("config", "version", running, "");
    cfg->GetString("Update", "version", downloaded, "");
    // Only a strictly higher downloaded version goes on; equal numbers return false.
    if (!(VersionToNumber(running) < VersionToNumber(downloaded))) return false;
    cfg->GetString("UpdateData", "DownloadVersion", run.version, "");
    if (run.version.empty()) run.version = downloaded;
    run.config = cfg;
    // Whole days since the Unix epoch, e.g. a time of 172800 seconds gives 2.
    run.today = static_cast<int>(std::time(nullptr) / 86400);
    run.logFile = "Speed.txt";
    return RunInstallerWithConsent(run) == InstallerOutcome::kStarted;
}

bool IsDebugLogLevel() {
    std::string level;
    AfxGetConfigManager()->GetString("LogMsg", "realloglevel", level);
    return level == "debug";
}

RoomAudioVolumes ReadRoomAudioSettings() {
    IConfigManager* cfg = AfxGetConfigManager();
    RoomAudioVolumes v;
    auto read = [&](const char* muteKey, const char* valueKey) {
        int mute = 0, value = 80;
        cfg->GetInt("RoomAudioSetSection", muteKey, mute);
        cfg->GetInt("RoomAudioSetSection", valueKey, value);
        if (mute == 1) return 0;
        // The unsigned cast turns negatives into huge values, e.g. -1 becomes 4294967295. So both
        // -1 and 101 give 80, while 0..100 pass unchanged.
        return (unsigned)value >= 101u ? 80 : value;
    };
    v.playback = read("AudioMute", "AudioValue");
    v.microphone = read("MicMute", "MicValue");
    return v;
}

void LoadRoomAudioSettings() {
    RoomAudioVolumes v = ReadRoomAudioSettings();
    Tovel::SetVolume((BYTE)v.playback);
    Micrel::SetVolume((BYTE)v.microphone);
}

namespace {

// Runs a task once, from the loop after the window's first paint (the paint itself is not held up).
class AfterFirstPaint : public DuiLib::IMessageFilterUI {
public:
    explicit AfterFirstPaint(std::function<void()> task) : m_task(std::move(task)) {}
    ~AfterFirstPaint() override {
        if (m_idle) g_source_remove(m_idle);
    }
    LRESULT MessageHandler(UINT msg, WPARAM, LPARAM, bool&) override {
        // Only one idle source is queued: a nonzero m_idle, or a task already moved out, blocks
        // later paints.
        if (msg == WM_PAINT && m_task && !m_idle) m_idle = g_idle_add(OnIdle, this);
        return 0;
    }
    void Run() {
        // Removing a pending source keeps OnIdle from running on a destroyed filter. Moving the
        // task out first makes any second Run do nothing.
        if (m_idle) g_source_remove(m_idle), m_idle = 0;
        if (!m_task) return;
        auto task = std::move(m_task);
        m_task = nullptr;
        task();
    }

private:
    static gboolean OnIdle(gpointer p) {
        auto* self = static_cast<AfterFirstPaint*>(p);
        // Cleared before Run so that Run does not remove the very source being dispatched.
        self->m_idle = 0;
        self->Run();
        return G_SOURCE_REMOVE;
    }
    std::function<void()> m_task;
    guint m_idle = 0;
};

}  // namespace

int RunLoginDialog(CLoginDlg& login, bool tray, const std::function<void()>& afterDrawn) {
    const DWORD style = 0x80000000u | 0x10000000u | 0x04000000u | 0x02000000u | 0x00C00000u | 0x00080000u;
    int result = 2;
    AfterFirstPaint after(afterDrawn);
    DuiLib::CPaintManagerUI* pm = login.PaintManagerForBackend();
    if (pm) pm->AddMessageFilter(&after);
    // Tray mode clears the visible bit 0x10000000, so the dialog starts hidden, never paints, and
    // gets its task at once.
    if (login.Create(nullptr, "登录对话框", tray ? style & ~0x10000000u : style, 0, 0, 0, 410, 315)) {
        if (tray) after.Run();
        result = (int)login.ShowModal();
    }
    // The paint manager holds the filter's address, so it is removed before `after` leaves scope.
    if (pm) pm->RemoveMessageFilter(&after);
    after.Run();
    if (::IsWindow(login.GetHWND())) ::DestroyWindow(login.GetHWND());
    return result;
}
