#include "WindowManager.h"

#include "XvfbDesktop.h"  // before Xlib, whose macros clash with gtest

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace desktoptest {

namespace {

// Whether the window manager took `probe` in hand: it puts a mapped window into a frame of its own.
bool Framed(Display* d, ::Window probe) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, probe, &root, &parent, &children, &n)) return false;
    if (children) XFree(children);
    return parent != root;
}

// Maps a small window and waits until the window manager frames it. openbox reads the events that come while it
// starts up into its queue and then waits on the connection: a window mapped in that moment stays unmapped until
// some later event arrives. So while waiting, a property of the root window changes every 50 ms, an event that
// wakes it.
bool ManagesNewWindows(int ms) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    const ::Window root = DefaultRootWindow(d);
    const ::Window probe = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
    XStoreName(d, probe, "window-manager-probe");
    XMapWindow(d, probe);
    const Atom nudge = XInternAtom(d, "_VARNET_TEST_NUDGE", False);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    bool framed = false;
    for (long n = 0; !(framed = Framed(d, probe)) && std::chrono::steady_clock::now() < end; ++n) {
        XChangeProperty(d, root, nudge, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&n), 1);
        XSync(d, False);
        usleep(50000);
    }
    XDeleteProperty(d, root, nudge);
    XDestroyWindow(d, probe);
    XCloseDisplay(d);
    return framed;
}

}  // namespace

bool WindowManager::Start(std::string* why) {
    if (WindowManagerRuns()) return true;
    if (system("command -v openbox >/dev/null 2>&1") != 0) return *why = "openbox is not installed", false;
    // The server takes on the key map of the test keyboard (XTest) at its first key. openbox, told of the change,
    // drops its key bindings and takes them again, and a key pressed in between passes it by. So that first key
    // comes before it starts.
    if (system("xdotool key shift >/dev/null 2>&1") != 0) return *why = "xdotool cannot press a key", false;
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ < 0) return *why = "fork failed", false;
    if (pid_ == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1), dup2(null, 2);
        execlp("openbox", "openbox", "--sm-disable", (char*)nullptr);
        _exit(127);
    }
    if (!WaitFor([] { return WindowManagerRuns(); })) return *why = "openbox did not start", false;
    if (!ManagesNewWindows(20000)) return *why = "openbox does not manage new windows", false;
    return true;
}

void WindowManager::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    if (!WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 10000)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    // Gone from the display too (it leaves its name on the root window a moment): the next test starts its own.
    WaitFor([] { return !WindowManagerRuns(); }, 5000);
}

}  // namespace desktoptest
