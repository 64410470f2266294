// Trenby: started by the main program at each of its starts, with the main program's command line; a
// SIGTERM or SIGINT ends it in order (transfers stopped, their partial files removed), with status 0.
#include <string>

#include "Trenby.h"
#include "TrenbySignals.h"
#include "UIlib.h"
#include "UpdaterEnv.h"
#include "Win32.h"
#include "ZqHttp.h"
#include "ZqHttpRequestMgr.h"
#include "ZqLog.h"
#include "ZqModConfig.h"

int main(int argc, char** argv) {
    // Before any thread starts: they all leave SIGTERM and SIGINT to the watch.
    CEvent stop(true, false);
    TrenbySignalWatch watch(stop, [] { AfxReleaseHttpRequestMgr(); });
    Win32Init();  // this thread takes the update box's loop, which the watch ends
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    DuiLib::CPaintManagerUI::SetInstance(nullptr);  // the reminder's skins lie beside the program
    LogInit("Varnet");
    InitZqHttpMgr();
    TRENBY_LOG(0, "_tWinMain", "WinMain InitZqHttpMgr");
    {
        std::unique_ptr<IMainWindowLink> link;
        UpdaterEnv env = MakeDefaultUpdaterEnv(link);
        env.stop = &stop;
        RunTrenby(env, commandLine);
    }
    AfxReleaseHttpRequestMgr();
    UninitZqHttpMgr();
    AfxReleaseConfigManager();
    return 0;
}
