/*
 * Supplies the environment's clock, its pause and the program's real wiring. MakeDefaultUpdaterEnv
 * keeps the main-window link in the caller's pointer because the environment holds only its raw
 * address.
 */
#include "UpdaterEnv.h"

#include <ctime>

#include "Win32.h"
#include "ZqHttp.h"
#include "ZqHttpRequestMgr.h"
#include "ZqLib.h"
#include "ZqLog.h"
#include "ZqModConfig.h"

int64_t UpdaterEnv::Now() const {
    return now ? now() : static_cast<int64_t>(std::time(nullptr));
}

void UpdaterEnv::Pause(DWORD ms) const {
    if (Stopping()) return;
    // A test hook replaces the wait. Otherwise, waiting on the stop event lets a stop end the
    // pause early, and a plain sleep is the last resort.
    if (sleep) sleep(ms);
    else if (stop) stop->Wait(ms);
    else ::Sleep(ms);
}

namespace {

class PropertyMainWindowLink final : public IMainWindowLink {
public:
    explicit PropertyMainWindowLink(const char* property) : m_property(property) {}
    // True when the lookup of a socket published under the property gives a non-empty result.
    bool Find() override { return !FindWindowPropertySocket(m_property.c_str()).empty(); }
    bool Post(UINT msg, WPARAM wParam, LPARAM lParam) override {
        return PostMessageToProperty(m_property.c_str(), msg, wParam, lParam, 200) != FALSE;
    }

private:
    std::string m_property;
};

}  // namespace

std::unique_ptr<IMainWindowLink> MakePropertyMainWindowLink(const char* property) {
    // A null property falls back to the main program's default.
    return std::make_unique<PropertyMainWindowLink>(property ? property : kMainWndProperty);
}

UpdaterEnv MakeDefaultUpdaterEnv(std::unique_ptr<IMainWindowLink>& link) {
    link = MakePropertyMainWindowLink(kMainWndProperty);
    UpdaterEnv env;
    env.config = AfxGetConfigManager();
    env.http = AfxGetHttpRequestMgr();
    env.syncHttp = GetZqHttpMgr();
    env.mainWindow = link.get();
    env.installDir = Dir::GetZqPath(100);
    env.userDir = Dir::GetZqPath(107);
    env.logDir = Dir::GetZqPath(110);
    env.downloadDir = Dir::GetZqPath(113);
    env.killMainProgram = [] { KillProcessByName("Varnet"); };  // the main program's executable name
    return env;
}
