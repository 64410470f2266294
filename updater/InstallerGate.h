// The one way a downloaded installer runs, from the updater's install step and from the main program's start:
// the update box asks the user first, naming the file and the version, and only "install now" starts it. A
// "later", or no desktop to ask on, starts nothing and holds every installer until the next day.
// UI thread of the calling process (the box is modal there).
#pragma once

#include <functional>
#include <string>

class IConfigManager;

enum class InstallerOutcome {
    kStarted,
    kNotStarted,  // accepted, but it is no plain file of the folder or did not start
    kLater,       // refused, no box, already refused today, or the box ended unanswered
};

struct InstallerRun {
    IConfigManager* config = nullptr;  // UpdateData/InstallLaterDay: the day of the last "later"
    int today = 0;                     // days since 1970 UTC
    std::string folder;                // GBK with a trailing '/'
    std::string file;                  // a plain file name of `folder`
    std::string version;               // the version the installer brings, as the configuration names it
    const char* logFile = "Trenby.txt";
    // Runs once the user agreed, just before the start (the updater ends the main program there).
    std::function<void()> beforeStart;
    // Test seams of the updater's jobs: the question (an InstallConsent) and the start. Null: the update box
    // and the real start.
    std::function<int(const std::string& file, const std::string& version)> ask;
    std::function<bool(const std::string& folder, const std::string& file)> start;
};

InstallerOutcome RunInstallerWithConsent(const InstallerRun& run);
