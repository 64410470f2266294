// What every test folder needs: temporary folders, bounded waits on a condition and scoped environment
// variables. Every test program has tests/support on its include path.
#pragma once

// <thread> brings the clocks and durations; the full <chrono> does not build with the GBK charset.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>
#include <signal.h>
#include <unistd.h>

namespace testsupport {

// A fresh folder under $TMPDIR (or /tmp) named "<tag>-XXXXXX"; removed with everything in it at the end of
// its scope unless Keep() was called. path() is empty when the folder could not be made.
class TempDir {
public:
    explicit TempDir(const char* tag = "varnet-test") {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + tag + "-XXXXXX";
        if (mkdtemp(tmpl.data())) m_path = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        if (!m_path.empty() && !m_keep) std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    void Keep() { m_keep = true; }

private:
    std::string m_path;
    bool m_keep = false;
};

// Polls `done` every `step` until it holds or `limit` has passed; true when it held.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10),
                      std::chrono::milliseconds step = std::chrono::milliseconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return done();
        std::this_thread::sleep_for(step);
    }
    return true;
}

// The /proc/<pid>/stat line of a process; empty once it is gone, also while it is being read (the stream's
// iterators would throw on that read error).
inline std::string ProcStatLine(pid_t pid) {
    std::string out;
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re");
    if (!f) return out;
    char buf[1024];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    std::fclose(f);
    return out;
}

// A process's parent and name from /proc, and whether it still runs (a zombie has ended); false when it is gone.
inline bool ProcessStat(pid_t pid, pid_t& parent, std::string& name, bool& running) {
    const std::string stat = ProcStatLine(pid);
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) return false;
    name = stat.substr(open + 1, close - open - 1);
    running = stat[close + 2] != 'Z' && stat[close + 2] != 'X';
    parent = std::atoi(stat.c_str() + close + 4);
    return true;
}

// The web engine's processes under this one (the network process and the page processes): they write into
// the engine's data folder until they end, which on their own they do only after this process has ended.
inline std::vector<pid_t> WebEngineProcesses() {
    std::map<pid_t, std::pair<pid_t, std::string>> procs;  // pid: parent, name
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string id = e.path().filename().string();
        pid_t parent = 0;
        std::string name;
        bool running = false;
        if (id.find_first_not_of("0123456789") == std::string::npos &&
            ProcessStat(std::atoi(id.c_str()), parent, name, running) && running)
            procs[std::atoi(id.c_str())] = {parent, name};
    }
    std::vector<pid_t> out;
    for (const auto& [pid, proc] : procs) {
        if (proc.second.rfind("WebKit", 0) != 0) continue;
        pid_t up = proc.first;  // a sandbox may stand between
        for (int depth = 0; up > 1 && up != getpid() && depth < 8; ++depth) up = procs.count(up) ? procs[up].first : 0;
        if (up == getpid()) out.push_back(pid);
    }
    return out;
}

// Ends the web engine's processes under this one and waits (bounded) until they have: asked first, then
// killed. True when none runs any more.
inline bool EndWebEngineProcesses() {
    const std::vector<pid_t> pids = WebEngineProcesses();
    auto runs = [](pid_t pid) {  // still the engine's (not a new process under the same id)
        pid_t parent = 0;
        std::string name;
        bool running = false;
        return ProcessStat(pid, parent, name, running) && running && name.rfind("WebKit", 0) == 0;
    };
    auto ended = [&] {
        for (pid_t pid : pids)
            if (runs(pid)) return false;
        return true;
    };
    for (int sig : {SIGTERM, SIGKILL}) {
        for (pid_t pid : pids)
            if (runs(pid)) kill(pid, sig);
        if (WaitUntil(ended, std::chrono::seconds(10))) return true;
    }
    return false;
}

// Removes `path` with everything in it when this process ends (not in a forked child), after the web engine's
// processes under it have ended (they would write their data folder again); VARNET_KEEP_TEST_DIRS=1 keeps it,
// for its logs.
inline void RemoveAtExit(const std::string& path) {
    struct Pending {
        std::mutex lock;
        std::vector<std::string> paths;
        pid_t owner = getpid();
    };
    static Pending* pending = [] {
        auto* p = new Pending;  // left alive: the removal runs among the static destructors
        std::atexit([] {
            const char* keep = std::getenv("VARNET_KEEP_TEST_DIRS");
            if (getpid() != pending->owner || (keep && *keep == '1')) return;
            EndWebEngineProcesses();
            std::lock_guard<std::mutex> g(pending->lock);
            std::error_code ec;
            for (const std::string& p : pending->paths) std::filesystem::remove_all(p, ec);
        });
        return p;
    }();
    std::lock_guard<std::mutex> g(pending->lock);
    pending->paths.push_back(path);
}

// A fresh folder that stays until the test program ends (data folders that set-ups point the process at);
// "" when none could be made.
inline std::string MakeTempDir(const char* tag) {
    TempDir dir(tag);
    dir.Keep();
    if (!dir.path().empty()) RemoveAtExit(dir.path());
    return dir.path();
}

// Why a test on the test display cannot run, "" when it can: VARNET_TEST_DISPLAY is not set, or one of
// `tools` (commands such as xdotool) is not installed. When it can, that display is the process's DISPLAY,
// without an accessibility bus.
inline std::string UseTestDisplay(std::initializer_list<const char*> tools = {}) {
    const char* display = std::getenv("VARNET_TEST_DISPLAY");
    if (!display || !*display) return "VARNET_TEST_DISPLAY is not set";
    for (const char* tool : tools)
        if (std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) != 0)
            return std::string(tool) + " is not installed";
    setenv("DISPLAY", display, 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    return "";
}

// Sets (or, with nullopt, clears) one variable for the scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    }
    ~ScopedEnv() { m_old ? setenv(m_name.c_str(), m_old->c_str(), 1) : unsetenv(m_name.c_str()); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

}  // namespace testsupport
