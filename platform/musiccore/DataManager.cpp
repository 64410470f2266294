/*
 * Keeps one process-wide registry from non-empty names to IData pointers, guarded by one mutex so
 * registration, lookup and removal may come from any thread. The manager only stores the pointers:
 * UnregisterModule and ReleaseModules forget them and delete nothing.
 */
#include "ZqMusicCore.h"

#include <map>
#include <mutex>

#include "ThreadAnnotations.h"
#include "ZqLog.h"

namespace {

class CDataManager final : public IDataManager {
public:
    bool RegisterModule(const char* name, IData* module) override {
        // Null or empty names and null modules are refused before the lock is taken.
        if (!name || !*name || !module) return false;
        varnet::MutexLock lock(mutex_);
        // A name already present is refused, and its first module stays registered.
        if (!modules_.emplace(name, module).second) {
            PJ_Log("MusicCore.txt", LOG_FAILURE, "CDataManager::RegisterModule", "module %s already registered", name);
            return false;
        }
        return true;
    }

    bool UnregisterModule(const char* name) override {
        if (!name) return false;
        varnet::MutexLock lock(mutex_);
        return modules_.erase(name) > 0;
    }

    IData* GetModule(const char* name) override {
        if (!name) return nullptr;
        varnet::MutexLock lock(mutex_);
        auto it = modules_.find(name);
        return it == modules_.end() ? nullptr : it->second;
    }

    void ReleaseModules() override {
        varnet::MutexLock lock(mutex_);
        modules_.clear();
    }

private:
    varnet::Mutex mutex_;
    std::map<std::string, IData*> modules_ GUARDED_BY(mutex_);
};

}  // namespace

IDataManager* AfxGetDataManager() {
    // Never destroyed: a thread that looks a module up while the process ends still finds the manager.
    static CDataManager* manager = new CDataManager;
    return manager;
}
