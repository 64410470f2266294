/*
 * Drives the software update on the updater thread: Update first settles a pending silent install,
 * then downloads a newer installer when the versions and the daily counter allow, then installs it
 * when the install checks pass. State between runs lives in the configuration store: UpdateData
 * holds day stamps, counters, the downloaded file's name, version and size and the silent flag,
 * and UpdateSetting holds the limits. DownloadSoftware starts an asynchronous transfer and waits
 * on m_event, which the observer callbacks set through Finish only for the task id recorded in
 * m_nTaskId. A marker in the installer's name picks how RunInstaller is reached.
 */
#include "DownloadSoftware.h"

#include <algorithm>
#include <cctype>

#include "UpdaterUtil.h"
#include "ZqLib.h"
#include "ZqLog.h"
#include "ZqModConfig.h"

namespace {

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

constexpr int kMaxTries = 4;
// Caps the HttpDownLoadSvr<i> keys read, whatever HttpDownLoadSvrNum says.
constexpr int kMaxServers = 256;  // server keys looked at

}  // namespace

CDownloadSoftware::CDownloadSoftware(UpdaterEnv& env) : m_env(env) {}

void CDownloadSoftware::Update() {
    IConfigManager* cfg = m_env.config;
    std::string installed, newest;
    cfg->GetString("config", "version", installed, "");
    cfg->GetString("Update", "version", newest, "");
    bool silent = false;
    cfg->GetBool("UpdateData", "SiLentUpdate", silent, false);
    // A silent install is pending: once the installed version has caught up the flag is cleared
    // and nothing else runs this time.
    if (silent) {
        if (VersionToNumber(installed) >= VersionToNumber(newest)) {
            cfg->SetBool("UpdateData", "SiLentUpdate", false);
            TRENBY_LOG(0, "Update", "out true, silent update done");
            return;
        }
        // While stopping, or when the gate started or declined the installer, the flag stays set
        // for a later run; only kNotStarted falls through.
        if (m_env.Stopping() || RunInstaller() != InstallerOutcome::kNotStarted) {
            TRENBY_LOG(0, "Update", "out true, silent update pending");
            return;
        }
        // The installer went missing: the pending flag goes and the download starts over.
        cfg->SetBool("UpdateData", "SiLentUpdate", false);
        TRENBY_LOG(2, "Update", "silent installer missing, downloading again");
    }
    if (CheckDownloadSoftware()) {
        {
            // Clears the previous task's id, tick and result under the lock so no stale callback
            // matches.
            varnet::MutexLock lock(m_lock);
            m_nTaskId = 0;
            m_dwStartTick = 0;
            m_bResult = false;
        }
        FindMainWindow();
        // The main window is told a forced download started (1) and, after the tries, that it
        // ended (0).
        if (m_bMainWnd) m_env.mainWindow->Post(WM_FORCE_UPDATE, 1, 0);
        // Up to kMaxTries attempts, checking Stopping before each one.
        for (int i = 0; i < kMaxTries && !m_env.Stopping(); ++i)
            if (DownloadSoftware()) break;
        if (m_bMainWnd) m_env.mainWindow->Post(WM_FORCE_UPDATE, 0, 0);
    }
    if (m_env.Stopping()) {
        TRENBY_LOG(0, "Update", "out false, stopped");
        return;
    }
    // Install checks run even when nothing was downloaded this time, so an installer from an
    // earlier run is still offered.
    if (CheckInstallSoftware()) InstallSoftware();
    TRENBY_LOG(0, "Update", "out true");
}

void CDownloadSoftware::FindMainWindow() {
    std::string name;
    m_env.config->GetString("Update", "filename", name, "");
    // Case-insensitive; a name with "_NOFORCE" also contains "_FORCE".
    if (Upper(name).find("_FORCE") != std::string::npos) m_nForce = 1;
    m_env.Pause(100);
    // Progress goes to the main window only for a forced update whose window object exists and is
    // found.
    m_bMainWnd = m_nForce == 1 && m_env.mainWindow && m_env.mainWindow->Find();
}

bool CDownloadSoftware::CheckDownloadSoftware() {
    const char* kModule = "CheckDownloadSoftware";
    std::string installed, newest;
    m_env.config->GetString("config", "version", installed, "");
    m_env.config->GetString("Update", "version", newest, "");
    // The version test comes first so that no daily download count is used up when there is
    // nothing new.
    if (VersionToNumber(installed) >= VersionToNumber(newest)) {
        TRENBY_LOG(0, kModule, "out false, No New Version");
        return false;
    }
    if (!CheckDownloadTimesDaily()) {
        TRENBY_LOG(0, kModule, "out false, Over today limit");
        return false;
    }
    TRENBY_LOG(0, kModule, "out true");
    return true;
}

bool CDownloadSoftware::CheckTimesDaily(const char* dayKey, const char* countKey, const char* limitKey) {
    IConfigManager* cfg = m_env.config;
    int today = m_env.Today();
    int last = 0;
    cfg->GetInt("UpdateData", dayKey, last, 0);
    // A new day resets the counter to 0 under its own day stamp.
    if (last != today) {
        cfg->SetInt("UpdateData", dayKey, today);
        cfg->SetInt("UpdateData", countKey, 0);
    }
    int limit = 0;
    cfg->GetInt("UpdateSetting", limitKey, limit, 0);
    // A limit below 1 means 10000 a day.
    if (limit < 1) limit = 10000;
    int count = 0;
    cfg->GetInt("UpdateData", countKey, count, 0);
    // Each passing call uses up one count: with a limit of 2 the first two calls on a day pass and
    // the third fails.
    if (count >= limit) return false;
    cfg->SetUInt("UpdateData", countKey, static_cast<uint32_t>(count + 1));
    return true;
}

bool CDownloadSoftware::CheckDownloadTimesDaily() {
    return CheckTimesDaily("LastDownloadDay", "DownloadTimesDaily", "DownloadTimesLimit");
}

bool CDownloadSoftware::CheckInstallTimesDaily() {
    return CheckTimesDaily("LastInstallDay", "InstallTimesDaily", "InstallTimesLimit");
}

bool CDownloadSoftware::CheckInstallDaysLimit() {
    IConfigManager* cfg = m_env.config;
    uint32_t limit = 0;
    cfg->GetUInt("UpdateSetting", "InstallDaysLimit", limit, 0);
    // A limit of 0 means 10000 days.
    if (limit == 0) limit = 10000;
    int today = m_env.Today();
    int first = 0;
    cfg->GetInt("UpdateData", "SoftwareDownloadedDay", first, 0);
    // With no stamp yet, today becomes the first day, so the check passes.
    if (first == 0) {
        first = today;
        cfg->SetInt("UpdateData", "SoftwareDownloadedDay", today);
    }
    // Example: limit 3 and first day 100 pass up to day 103 and fail from day 104; 64-bit
    // arithmetic keeps the difference from overflowing.
    return static_cast<int64_t>(limit) >= static_cast<int64_t>(today) - first;
}

bool CDownloadSoftware::DownloadSoftware() {
    const char* kModule = "DownloadSoftware";
    IConfigManager* cfg = m_env.config;
    std::string name;
    int servers = 0;
    cfg->GetString("Update", "filename", name, "");
    cfg->GetInt("Update", "HttpDownLoadSvrNum", servers, 0);
    if (name.empty() || servers <= 0) {
        TRENBY_LOG(2, kModule, "out false, SRC:%s, HttpSvrNum:%d", name.c_str(), servers);
        return false;
    }
    // The name is checked before it is joined onto downloadDir to form the destination path.
    if (!IsSafeFileName(name)) {
        TRENBY_LOG(2, kModule, "out false, refused file name:%s", name.c_str());
        return false;
    }
    std::string server;
    // The first non-empty server key among the first HttpDownLoadSvrNum (at most kMaxServers) is
    // used.
    for (int i = 0; i < servers && i < kMaxServers && server.empty(); ++i) {
        std::string key = StringUtility::Format("%s%d", "HttpDownLoadSvr", i);
        cfg->GetString("Update", key.c_str(), server, "");
    }
    if (server.empty()) {
        TRENBY_LOG(2, kModule, "out false, no valid http server");
        return false;
    }
    std::string url = server + "/" + name;
    std::string dest = m_env.downloadDir + name;
    int recorded = 0;
    cfg->GetInt("UpdateData", "InstallFileSize", recorded, 0);
    if (Dir::FileExists(dest)) {
        // A file already present is reused only when it is a regular file, its size equals the
        // recorded InstallFileSize and it can be made executable; otherwise it is removed and
        // downloaded again.
        if (IsRegularFile(dest) && static_cast<int>(Dir::GetFileSize(dest)) == recorded && MakeExecutable(dest))
            return true;
        if (!RemoveTree(dest)) {
            TRENBY_LOG(2, kModule, "out false, old file not removed:%s", dest.c_str());
            return false;
        }
    }

    int configured = 0;
    cfg->GetInt("Update", "filesize", configured, 0);
    // The auto-reset event is cleared so a signal left from an earlier task does not end this wait
    // at once.
    m_event.Reset();
    int id = 0;
    {
        varnet::MutexLock lock(m_lock);  // a callback waits until the id is known
        m_bResult = false;
        m_bOversize = false;
        m_nFileSize = 0;
        // The transfer itself refuses the bytes past the bound, and ends.
        const int64_t bound = configured > 0 ? std::min<int64_t>(configured, kMaxInstallerBytes) : kMaxInstallerBytes;
        id = m_env.http->DownloadAtMost(url.c_str(), this, dest.c_str(), 0, bound);
        // A refused request leaves the id at 0, which no callback matches.
        m_nTaskId = id > 0 ? id : 0;
        m_dwStartTick = GetTickCount();
    }
    if (id <= 0) {
        TRENBY_LOG(2, kModule, "out false, download refused:%s", url.c_str());
        return false;
    }
    bool signalled = m_event.Wait(m_env.downloadWaitMs) == WAIT_OBJECT_0;
    bool ok = false, oversize = false;
    int size = 0;
    {
        varnet::MutexLock lock(m_lock);
        oversize = m_bOversize;
        // A timeout counts as failure even if a result arrived after the wait ended.
        ok = signalled && m_bResult;
        size = m_nFileSize;
        // Reset before StopTask so a stopped callback raised by it is ignored by Finish.
        m_nTaskId = 0;  // later callbacks of this task are not taken for another
        m_dwStartTick = 0;
    }
    if (oversize) TRENBY_LOG(2, kModule, "download too large, ended:%s", url.c_str());
    if (!signalled) {
        TRENBY_LOG(2, kModule, "download timed out, stopped:%s", url.c_str());
        int out = 0;
        // Called with m_lock released, so a callback that takes m_lock does not block on this
        // thread.
        m_env.http->StopTask(id, &out);
        // The partial file is removed so the next try does not find it and compare its size.
        RemoveTree(dest);
    }
    if (!ok) return false;
    // The installer is a program: the main program starts a silent one itself.
    if (!MakeExecutable(dest)) {
        TRENBY_LOG(2, kModule, "out false, cannot make executable:%s", dest.c_str());
        return false;
    }
    std::string version;
    cfg->GetString("Update", "version", version, "");
    // The name, version and size recorded here are what the reuse test, CheckInstallSoftware and
    // RunInstaller read later.
    cfg->SetString("UpdateData", "DownloadVersion", version.c_str(), 1);
    cfg->SetString("UpdateData", "InstallSoftware", name.c_str(), 1);
    cfg->SetInt("UpdateData", "InstallFileSize", size);
    // The days limit counts from the download of this installer.
    cfg->SetInt("UpdateData", "SoftwareDownloadedDay", m_env.Today());
    TRENBY_LOG(0, kModule, "out true, %s (%d bytes)", dest.c_str(), size);
    return true;
}

bool CDownloadSoftware::CheckInstallSoftware() {
    const char* kModule = "CheckInstallSoftware";
    IConfigManager* cfg = m_env.config;
    std::string name, installed, downloaded;
    cfg->GetString("UpdateData", "InstallSoftware", name, "");
    if (name.empty()) {
        TRENBY_LOG(0, kModule, "out false, installName is empty");
        return false;
    }
    cfg->GetString("config", "version", installed, "");
    cfg->GetString("UpdateData", "DownloadVersion", downloaded, "");
    // Nothing is installed when the downloaded version is not newer than the installed one.
    if (VersionToNumber(installed) >= VersionToNumber(downloaded)) {
        TRENBY_LOG(0, kModule, "out false, version already installed");
        return false;
    }
    // Days limit before the daily counter, so an installer past its days does not use up an
    // install count.
    if (!CheckInstallDaysLimit()) {
        TRENBY_LOG(0, kModule, "out false, software is invalid");
        return false;
    }
    if (!CheckInstallTimesDaily()) {
        TRENBY_LOG(0, kModule, "out false, over daily limit");
        return false;
    }
    TRENBY_LOG(0, kModule, "out true");
    return true;
}

void CDownloadSoftware::InstallSoftware() {
    const char* kModule = "InstallSoftware";
    std::string name;
    m_env.config->GetString("UpdateData", "InstallSoftware", name, "");
    std::string up = Upper(name);
    // "_NOFORCE" is tested before "_FORCE" because a name containing "_NOFORCE" also contains
    // "_FORCE".
    if (up.find("_NOFORCE") != std::string::npos) {
        TRENBY_LOG(0, kModule, "NoForece Install");
        RemindInstall();
    } else if (up.find("_FORCE") != std::string::npos) {
        TRENBY_LOG(0, kModule, "Forece Install");
        RunInstaller();
    } else if (up.find("_SILENT") != std::string::npos) {
        TRENBY_LOG(0, kModule, "Slient Install");
        // The silent case only sets the flag; the next Update runs the installer through its
        // silent branch.
        m_env.config->SetBool("UpdateData", "SiLentUpdate", true);
    } else {
        TRENBY_LOG(0, kModule, "Default:NoForece Install");
    }
}

void CDownloadSoftware::RemindInstall() {
    IConfigManager* cfg = m_env.config;
    int today = m_env.Today();
    int last = 0, interval = 0;
    cfg->GetInt("UpdateData", "LastInstallRemindDay", last, 0);
    cfg->GetInt("UpdateSetting", "RemindInstallInterval", interval, 0);
    // Example: last reminder on day 100 with interval 3 reminds again from day 103; 64-bit
    // addition keeps a large interval from overflowing.
    if (static_cast<int64_t>(today) < static_cast<int64_t>(last) + interval) return;
    cfg->SetInt("UpdateData", "LastInstallRemindDay", today);
    RunInstaller();
}

InstallerOutcome CDownloadSoftware::RunInstaller() {
    InstallerRun run;
    run.config = m_env.config;
    run.today = m_env.Today();
    run.folder = m_env.downloadDir;
    m_env.config->GetString("UpdateData", "InstallSoftware", run.file, "");
    m_env.config->GetString("UpdateData", "DownloadVersion", run.version, "");
    // Falls back to the advertised Update/version when no download version was recorded.
    if (run.version.empty()) m_env.config->GetString("Update", "version", run.version, "");
    // The environment's hooks end the main program, ask the user and launch the installer inside
    // the gate.
    run.beforeStart = m_env.killMainProgram;
    run.ask = m_env.askInstall;
    run.start = m_env.launchInstaller;
    return RunInstallerWithConsent(run);
}

void CDownloadSoftware::ProgressNumbers(int total, int current, int speed, WPARAM& percent, LPARAM& secondsLeft) {
    // Example: total 1000, current 250, speed 50 gives 25 percent and (1000 - 250) / 50 = 15
    // seconds; a total or speed of 0 gives 0.
    double p = total > 0 ? static_cast<double>(current) / total * 100 : 0;
    percent = static_cast<WPARAM>(std::clamp(p, 0.0, 100.0));
    long long left = speed > 0 ? (static_cast<long long>(total) - current) / speed : 0;
    secondsLeft = static_cast<LPARAM>(left > 0 ? left : 0);
}

void CDownloadSoftware::HttpRequestOb_DownloadBegin(int taskId, std::string filePath, int fileSize) {
    IZqHttpRequestObserver::HttpRequestOb_DownloadBegin(taskId, filePath, fileSize);
    varnet::MutexLock lock(m_lock);
    // The start tick moves to the moment the transfer really begins, only for the current task.
    if (taskId == m_nTaskId) m_dwStartTick = GetTickCount();
}

void CDownloadSoftware::HttpRequestOb_DownloadProgress(int taskId, int totalSize, int curSize, int speed) {
    IZqHttpRequestObserver::HttpRequestOb_DownloadProgress(taskId, totalSize, curSize, speed);
    {
        varnet::MutexLock lock(m_lock);
        // Only the id test is done under the lock; the post to the main window happens after it is
        // released.
        if (taskId == 0 || taskId != m_nTaskId) return;
    }
    if (!m_bMainWnd) return;
    WPARAM percent;
    LPARAM left;
    ProgressNumbers(totalSize, curSize, speed, percent, left);
    m_env.mainWindow->Post(WM_FORCE_UPDATE_PROGRESS, percent, left);
}

void CDownloadSoftware::Finish(int taskId, bool ok, int size, bool oversize) {
    varnet::MutexLock lock(m_lock);
    // Id 0 or a task other than the current one is ignored, so late callbacks after the wait
    // cannot change the result.
    if (taskId == 0 || taskId != m_nTaskId) return;
    m_bResult = ok;
    m_bOversize = oversize;
    m_nFileSize = size;
    m_event.Set();
}

void CDownloadSoftware::HttpRequestOb_DownloadStopped(int taskId) {
    IZqHttpRequestObserver::HttpRequestOb_DownloadStopped(taskId);
    Finish(taskId, false, 0);
}

void CDownloadSoftware::HttpRequestOb_DownloadFileFinished(int taskId, std::string filePath, int fileSize) {
    IZqHttpRequestObserver::HttpRequestOb_DownloadFileFinished(taskId, filePath, fileSize);
    Finish(taskId, true, fileSize);
}

// The in-memory length is recorded as the size and the task counts as finished without oversize.
void CDownloadSoftware::HttpRequestOb_DownloadDataFinished(int taskId, const char*, int len) {
    varnet::MutexLock lock(m_lock);
    if (taskId == 0 || taskId != m_nTaskId) return;
    m_bResult = true;
    m_nFileSize = len;
    m_event.Set();
}

void CDownloadSoftware::HttpRequestOb_DownloadFailed(int taskId, int errorCode) {
    IZqHttpRequestObserver::HttpRequestOb_DownloadFailed(taskId, errorCode);
    // Only ZQHTTP_ERR_TOO_LARGE marks the transfer as ended at its bound; DownloadSoftware then
    // logs it.
    Finish(taskId, false, 0, errorCode == ZQHTTP_ERR_TOO_LARGE);
}
