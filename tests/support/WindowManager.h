// A window manager (openbox) on the test display for the tests of focus, stacking and borders: started unless
// one runs there already, ready once it has managed a window mapped after its start, stopped (and gone from the
// display) by Stop or the destructor. Test thread only.
#pragma once

#include <sys/types.h>

#include <string>

namespace desktoptest {

class WindowManager {
public:
    WindowManager() = default;
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    ~WindowManager() { Stop(); }

    // True when one runs and manages new windows; else false with the reason in *why.
    bool Start(std::string* why);
    void Stop();

private:
    pid_t pid_ = -1;
};

}  // namespace desktoptest
