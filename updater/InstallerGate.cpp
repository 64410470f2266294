/*
 * Runs a downloaded installer only after the user agrees. RunInstallerWithConsent checks the file
 * and skips it when the stored refusal day equals today. It then asks through run.ask or the
 * update box, and stores today as the refusal day on any real "no". On consent it calls
 * beforeStart and starts the file through run.start or StartInstallerFile.
 */
#include "InstallerGate.h"

#include <sys/stat.h>

#include "UpdateTipDlg.h"
#include "UpdaterUtil.h"
#include "Win32.h"
#include "ZqLib.h"
#include "ZqLog.h"
#include "ZqModConfig.h"

namespace {

// Starts the installer as a program (made executable for its owner) in its folder; nothing waits for it.
bool StartInstallerFile(const std::string& folder, const std::string& file) {
    std::string dir = Dir::ToNativePath(folder);
    std::string path = dir + Charset::GbkToUtf8(file);
    struct stat st {};
    // lstat does not follow links, so a symbolic link or a folder under the installer's name is
    // refused rather than started.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // The owner's execute bit is added only when it is missing; a failed chmod means nothing is
    // started.
    if ((st.st_mode & S_IXUSR) == 0 && chmod(path.c_str(), st.st_mode | S_IXUSR) != 0) return false;
    return StartProcess(path, {}, dir) > 0;
}

}  // namespace

InstallerOutcome RunInstallerWithConsent(const InstallerRun& run) {
    const char* kModule = "RunInstallerWithConsent";
    const std::string path = run.folder + run.file;
    if (!IsSafeFileName(run.file) || !IsRegularFile(path)) {
        PJ_Log(run.logFile, 2, kModule, "no installer: %s", path.c_str());
        return InstallerOutcome::kNotStarted;
    }
    int laterDay = 0;
    if (run.config) run.config->GetInt("UpdateData", "InstallLaterDay", laterDay, 0);
    // One stored day holds every installer, whatever its file or version; with no config, laterDay
    // stays 0.
    if (laterDay == run.today) {
        PJ_Log(run.logFile, 0, kModule, "later today: %s", path.c_str());
        return InstallerOutcome::kLater;
    }
    int answer = run.ask ? run.ask(run.file, run.version) : AskInstallConsent(run.file, run.version);
    if (answer != kConsentYes) {
        PJ_Log(run.logFile, 0, kModule, "not agreed (%d): %s", answer, path.c_str());
        // A quit of the program under the box is no answer of the user's.
        if (answer != kConsentUnanswered && run.config) run.config->SetInt("UpdateData", "InstallLaterDay", run.today);
        return InstallerOutcome::kLater;
    }
    if (run.beforeStart) run.beforeStart();
    bool ok = run.start ? run.start(run.folder, run.file) : StartInstallerFile(run.folder, run.file);
    PJ_Log(run.logFile, ok ? 0 : 2, kModule, "%s %s", ok ? "started" : "not started", path.c_str());
    return ok ? InstallerOutcome::kStarted : InstallerOutcome::kNotStarted;
}
