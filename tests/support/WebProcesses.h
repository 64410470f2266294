// The web processes the engine started for this program (they may run under a sandbox helper), by their ids.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "TestUtil.h"

namespace testsupport {

// Reads each numeric /proc entry's stat line into a pid-to-parent map and a pid-to-name map, then
// keeps every process whose name starts with the prefix and whose chain of parents reaches this
// process, even through intermediate processes.
inline std::vector<pid_t> WebProcesses() {
    std::map<pid_t, pid_t> parent;
    std::map<pid_t, std::string> name;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string id = e.path().filename().string();
        // Skips entries such as "self" that are not process ids.
        if (id.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = ProcStatLine(atoi(id.c_str()));
        // The name lies between the first '(' and the last ')', since a name may itself hold
        // parentheses.
        size_t open = stat.find('('), close = stat.rfind(')');
        // The stat line reads "123 (name) S 45 …": close + 4 skips ") S " and points at the parent
        // id 45.
        if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) continue;
        pid_t pid = atoi(id.c_str());
        name[pid] = stat.substr(open + 1, close - open - 1);
        parent[pid] = atoi(stat.c_str() + close + 4);
    }
    std::vector<pid_t> out;
    for (const auto& [pid, comm] : name) {
        // The kernel keeps at most 15 characters of a process name, which is exactly the length of
        // this prefix.
        if (comm.rfind("WebKitWebProces", 0) != 0) continue;
        // The walk ends at pid 1, or at 0 when a parent is missing from the map, for example when
        // it ended during the scan.
        for (pid_t p = parent[pid]; p > 1; p = parent.count(p) ? parent[p] : 0)
            if (p == getpid()) {
                out.push_back(pid);
                break;
            }
    }
    return out;
}

}  // namespace testsupport
