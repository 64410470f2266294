/*
 * Runs the update jobs in a fixed order, and skips each remaining job once the stop event is set.
 */
#include "Trenby.h"

#include "ClientDataUpdate.h"
#include "DownloadSoftware.h"
#include "ResUpdate.h"
#include "StalePartFiles.h"
#include "ZqLog.h"
#include "ZqModConfig.h"

void RunTrenby(UpdaterEnv& env, const std::string& commandLine) {
    // Constructed first so stale partial files go before any download; the lock is held until
    // return.
    UpdateFolderClaim claim(env.downloadDir);
    CClientDataUpdate dataUpdate(env);
    CLogStatistics statistics(env);
    CDownloadSoftware download(env);

    if (dataUpdate.CheckDownloadConfig() && dataUpdate.DownloadServerConfig() == 1) env.config->Reload();
    if (!env.Stopping()) statistics.SendStartLog(commandLine);
    if (!env.Stopping()) download.Update();
    if (!env.Stopping()) {
        CResUpdateMgr resources(env);
        resources.Update();
    }
    if (env.Stopping()) TRENBY_LOG(0, "RunTrenby", "stopped");
    DeleteOldLogFiles(env);
}
