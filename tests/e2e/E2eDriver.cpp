/*
 * Drives the real program on an X display for end-to-end tests. Windows are found and sized
 * through xdotool queries, clicks and keys go through xdotool, and GDK screen grabs judge whether
 * an area is drawn or moving; Xlib is used directly for stacking, frames, input shapes, pings and
 * helper windows. Program forks the built binary with the stack's environment, then reads its
 * logs, output file and /proc entries. SkinLayout lays a skin out off-screen at a window's size,
 * so control centres can be turned into click points. PrepareDisplay sets DISPLAY and initialises
 * GDK and the UI library once per process; the lobby, room and quit helpers chain the lower calls.
 */
#include "E2eDriver.h"
// Before Xlib, whose macros break what gtest declares.
#include "XvfbDesktop.h"
#include "XvfbTyping.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <gdk/gdk.h>
#include <glib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "RoomNavListUI.h"
#include "TestUtil.h"
#include "UITestDriver.h"

using namespace DuiLib;

namespace e2e {

std::string Shell(const std::string& cmd) {
    return desktoptest::Shell(cmd);
}

std::string ReadFile(const std::string& path) {
    return desktoptest::ReadFile(path);
}

// Walks dataDir recursively and reads each regular file that lies in a "log" or "Log" folder or
// whose name ends in "-output.txt". For each secret found in a file it reports "path: secret"
// once. Errors from the directory walk end the walk without a report.
std::vector<std::string> SecretsInLogs(const std::string& dataDir, const std::vector<std::string>& secrets) {
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dataDir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const fs::path& path = it->path();
        const std::string name = path.filename().string(), folder = path.parent_path().filename().string();
        // The suffix "-output.txt" is 11 characters; the name must be longer than that, so a file
        // called exactly "-output.txt" does not count.
        const bool output = name.size() > 11 && name.compare(name.size() - 11, 11, "-output.txt") == 0;
        if (folder != "log" && folder != "Log" && !output) continue;
        const std::string text = ReadFile(path.string());
        for (const std::string& secret : secrets) {
            // An empty secret would match at every position.
            if (secret.empty()) continue;
            const bool digits = std::all_of(secret.begin(), secret.end(), [](char c) { return c >= '0' && c <= '9'; });
            for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 1)) {
                auto digit = [&](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
                // A secret made only of digits counts only when no digit touches it on either
                // side. For example, "1234" inside "912345" is passed over, and the search goes on
                // from the next position.
                if (digits && ((at > 0 && digit(at - 1)) || digit(at + secret.size()))) continue;
                found.push_back(path.string() + ": " + secret);
                break;
            }
        }
    }
    return found;
}

// For every query recorded for each command, takes the value after "&sid=", "&token=" and "&pwd=".
// Repeats are dropped, and values keep their order of first appearance.
std::vector<std::string> SecretsSent(testenv::Stack& stack, const std::vector<std::string>& commands) {
    std::vector<std::string> out;
    for (const std::string& cmd : commands)
        for (const std::string& query : stack.Rooms().Queries(cmd))
            for (const char* key : {"&sid=", "&token=", "&pwd="}) {
                size_t at = query.find(key);
                if (at == std::string::npos) continue;
                at += std::strlen(key);
                // When no "&" follows, find returns npos and substr takes the rest of the query.
                std::string value = query.substr(at, query.find('&', at) - at);
                // A value of a few characters would be met anywhere (the peers' password "pw").
                if (value.size() >= 4 && std::find(out.begin(), out.end(), value) == out.end()) out.push_back(value);
            }
    return out;
}

std::string Utf8(const char* gbk) {
    return GbkToUtf8(gbk);
}

// Built with ThreadSanitizer, the program and the services run many times slower: every limit stretches.
#if defined(__SANITIZE_THREAD__)
constexpr int kSlowdown = 4;
#else
// Multiplies every WaitFor limit: a wait of 30000 ms becomes 120000 ms under ThreadSanitizer.
constexpr int kSlowdown = 1;
#endif

bool WaitFor(const std::function<bool()>& done, int ms) {
    // Polls done every 50 ms until it returns true or the stretched limit passes.
    return testsupport::WaitUntil(done, std::chrono::milliseconds(ms) * kSlowdown, std::chrono::milliseconds(50));
}

namespace {

// 0 searches windows of every process; OnlyWindowsOf sets a pid for its lifetime.
pid_t onlyPid = 0;  // OnlyWindowsOf

// The first visible window whose title matches and whose place and size pass accept(x, width, height).
bool FindWindowWhere(const std::string& title, const std::function<bool(int, int, int)>& accept, Window& out) {
    // With a pid set, "--all" makes xdotool require both the pid and the name to match.
    const std::string pid = onlyPid > 0 ? "--all --pid " + std::to_string(onlyPid) + " " : "";
    std::istringstream ids(Shell("xdotool search " + pid + "--onlyvisible --name '" + title + "'"));
    for (std::string id; ids >> id;) {
        std::istringstream g(Shell("xdotool getwindowgeometry --shell " + id));
        // x starts at -1, so a window whose geometry lacks an X line fails FindWindow's x >= 0
        // check.
        int x = -1, y = -1, w = 0, h = 0;
        for (std::string line; std::getline(g, line);) {
            if (line.rfind("X=", 0) == 0) x = atoi(line.c_str() + 2);
            if (line.rfind("Y=", 0) == 0) y = atoi(line.c_str() + 2);
            if (line.rfind("WIDTH=", 0) == 0) w = atoi(line.c_str() + 6);
            if (line.rfind("HEIGHT=", 0) == 0) h = atoi(line.c_str() + 7);
        }
        // The first accepted window in xdotool's output order wins.
        if (accept(x, w, h)) {
            out.id = strtoul(id.c_str(), nullptr, 10);
            out.rc = {x, y, x + w, y + h};
            return true;
        }
    }
    return false;
}

}  // namespace

// Saves the previous pid and puts it back in the destructor, so nested scopes restore the outer
// filter.
OnlyWindowsOf::OnlyWindowsOf(pid_t pid) : m_old(onlyPid) {
    onlyPid = pid;
}

OnlyWindowsOf::~OnlyWindowsOf() {
    onlyPid = m_old;
}

// Passes over windows at a negative x and windows of at most 1 pixel in either direction.
bool FindWindow(const std::string& title, Window& out) {
    return FindWindowWhere(
        title, [](int x, int w, int h) { return x >= 0 && w > 1 && h > 1; }, out);
}

bool WaitWindow(const std::string& title, Window& out, int ms) {
    return WaitFor([&] { return FindWindow(title, out); }, ms);
}

bool WindowGone(const std::string& title) {
    Window w;
    return !FindWindow(title, w);
}

// Matches on exact width and height only; the position is not checked.
bool FindWindowOfSize(const std::string& title, int width, int height, Window& out) {
    return FindWindowWhere(
        title, [&](int, int w, int h) { return w == width && h == height; }, out);
}

// pt is relative to the window's rectangle. The tool clicks the left button `times` times, 90 ms
// apart, and the result is true only when xdotool exits with status 0.
bool Click(const Window& w, POINT pt, int times) {
    std::string cmd = "xdotool mousemove " + std::to_string(w.rc.left + pt.x) + " " + std::to_string(w.rc.top + pt.y) +
                      " click --repeat " + std::to_string(times) + " --delay 90 1 >/dev/null 2>&1";
    return system(cmd.c_str()) == 0;
}

bool TypeText(const std::string& utf8) {
    return desktoptest::TypeUtf8(utf8);
}

bool Key(const std::string& keys) {
    return system(("xdotool key " + keys + " >/dev/null 2>&1").c_str()) == 0;
}

bool Raise(const Window& w) {
    return system(("xdotool windowraise " + std::to_string(w.id) + " >/dev/null 2>&1").c_str()) == 0;
}

// Raises the window repeatedly until the root's child under the screen point is the window's
// top-level ancestor. A window manager's frame counts as that ancestor, since a framed client is
// never a direct child of the root.
bool RaiseAt(const Window& w, POINT pt, int ms) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    const ::Window root = DefaultRootWindow(d);
    // The root's child that holds the window: a window manager's frame, or the window itself.
    ::Window framed = ::Window(w.id);
    for (::Window at = framed;;) {
        ::Window r = 0, parent = 0, *kids = nullptr;
        unsigned n = 0;
        // If the tree query fails, framed stays at the window itself.
        if (!XQueryTree(d, at, &r, &parent, &kids, &n)) break;
        if (kids) XFree(kids);
        if (parent == root || parent == 0) {
            framed = at;
            break;
        }
        at = parent;
    }
    bool top = WaitFor(
        [&] {
            if (!Raise(w)) return false;
            int x = 0, y = 0;
            ::Window child = 0;
            // Translating from the root to the root puts the root's child at that point into
            // child.
            XTranslateCoordinates(d, root, root, int(w.rc.left + pt.x), int(w.rc.top + pt.y), &x, &y, &child);
            return child == framed;
        },
        ms);
    XCloseDisplay(d);
    return top;
}

bool Focus(const Window& w) {
    return system(("xdotool windowfocus --sync " + std::to_string(w.id) + " >/dev/null 2>&1").c_str()) == 0;
}

bool ClickButton(const Window& w, POINT pt, int button) {
    // The pointer rests first: some views take the button under it from the last motion.
    std::string cmd = "xdotool mousemove " + std::to_string(w.rc.left + pt.x) + " " + std::to_string(w.rc.top + pt.y) +
                      " sleep 0.15 click " + std::to_string(button) + " >/dev/null 2>&1";
    return system(cmd.c_str()) == 0;
}

// Y of the centre of the row that follows `items` rows and `breaks` separators below a top offset
// of 2. For example, (1, 1) gives 2 + kItemHeight + kSeparatorHeight + kItemHeight / 2.
int MenuRowY(int items, int breaks) {
    return 2 + items * CZqMenuUI::kItemHeight + breaks * CZqMenuUI::kSeparatorHeight + CZqMenuUI::kItemHeight / 2;
}

// Saves the area of the root window as a PNG; returns false when GDK cannot read the area.
bool Screenshot(const RECT& rc, const std::string& file) {
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), rc.left, rc.top, rc.right - rc.left,
                                               rc.bottom - rc.top);
    if (!pb) return false;
    bool ok = gdk_pixbuf_save(pb, file.c_str(), "png", nullptr, nullptr);
    g_object_unref(pb);
    return ok;
}

// Packs the area as RGB triples row by row, dropping alpha and row padding, so the size is 3 ×
// width × height. Returns an empty vector when the grab fails.
std::vector<unsigned char> Grab(const RECT& rc) {
    std::vector<unsigned char> out;
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), rc.left, rc.top, rc.right - rc.left,
                                               rc.bottom - rc.top);
    if (!pb) return out;
    const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb), stride = gdk_pixbuf_get_rowstride(pb);
    const int n = gdk_pixbuf_get_n_channels(pb);
    const guchar* px = gdk_pixbuf_get_pixels(pb);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) out.push_back(px[y * stride + x * n + c]);
    g_object_unref(pb);
    return out;
}

// Fraction of pixels whose colour differs, e.g. 2 of 100 gives 0.02. Different sizes or empty
// input give 1.0, so a failed grab reads as fully changed.
double Difference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    if (a.size() != b.size() || a.empty()) return 1.0;
    size_t differ = 0;
    for (size_t i = 0; i + 2 < a.size(); i += 3)
        if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) ++differ;
    return double(differ) / double(a.size() / 3);
}

// Fraction of pixels that differ from the area's first pixel: 0 for a plain area, and 0 when the
// grab fails.
double Ink(const RECT& rc) {
    std::vector<unsigned char> px = Grab(rc);
    if (px.size() < 3) return 0;
    std::vector<unsigned char> plain;
    for (size_t i = 0; i < px.size(); i += 3) plain.insert(plain.end(), {px[0], px[1], px[2]});
    return Difference(px, plain);
}

// Returns user plus system CPU time in milliseconds, e.g. 250 ticks at 100 ticks per second give
// 2500. Returns -1 when the stat file is missing.
long CpuMs(pid_t pid) {
    // Fields 14 and 15 of /proc/<pid>/stat: user and system time in clock ticks.
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // Parsing starts after the last ')', because the command name in parentheses can hold spaces;
    // close + 2 lands on field 3, hence i starting at 3.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    long user = 0, sys = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) user = atol(field.c_str());
        if (i == 15) sys = atol(field.c_str());
    }
    return (user + sys) * 1000 / sysconf(_SC_CLK_TCK);
}

// Counts how many of the three mic pictures change by more than 0.1% of their pixels within 250
// ms. For i = 1 the area is {4, 283, 236, 463}, relative to the room window.
int MovingMicWindows(const Window& room) {
    // The room skin places them at (2, 55 + 208 i), 236 x 208; the caption strip above the picture is left out.
    int n = 0;
    for (int i = 0; i < 3; ++i) {
        RECT mic = ToScreen(room, RECT{4, 55 + 208 * i + 20, 236, 55 + 208 * i + 200});
        auto a = Grab(mic);
        usleep(250000);
        n += Difference(a, Grab(mic)) > 0.001 ? 1 : 0;
    }
    return n;
}

// Visible windows of the program that measure exactly 236 x 218, sorted by top and then by left.
// The onlyPid filter is not applied here.
std::vector<Window> PrivateMicWindows(pid_t program) {
    std::vector<Window> out;
    std::istringstream ids(Shell("xdotool search --onlyvisible --pid " + std::to_string(program) + " 2>/dev/null"));
    for (std::string id; ids >> id;) {
        std::istringstream g(Shell("xdotool getwindowgeometry --shell " + id));
        Window w;
        int width = 0, height = 0;
        for (std::string line; std::getline(g, line);) {
            if (line.rfind("X=", 0) == 0) w.rc.left = atoi(line.c_str() + 2);
            if (line.rfind("Y=", 0) == 0) w.rc.top = atoi(line.c_str() + 2);
            if (line.rfind("WIDTH=", 0) == 0) width = atoi(line.c_str() + 6);
            if (line.rfind("HEIGHT=", 0) == 0) height = atoi(line.c_str() + 7);
        }
        if (width != 236 || height != 218) continue;
        w.id = strtoul(id.c_str(), nullptr, 10);
        w.rc.right = w.rc.left + width;
        w.rc.bottom = w.rc.top + height;
        out.push_back(w);
    }
    std::sort(out.begin(), out.end(), [](const Window& a, const Window& b) {
        return std::make_pair(a.rc.top, a.rc.left) < std::make_pair(b.rc.top, b.rc.left);
    });
    return out;
}

// All popups are raised first and the code waits 200 ms, so a room window lying over them does not
// hide the picture that is being compared.
int MovingPrivateMicWindows(pid_t program, int* found) {
    // The picture of a popup lies at (2, 18) - (234, 201); its caption strip and buttons are left out. The
    // popups do not overlap one another but may lie under the room window.
    const std::vector<Window> wnds = PrivateMicWindows(program);
    if (found) *found = int(wnds.size());
    for (const Window& w : wnds) Raise(w);
    usleep(200000);
    int n = 0;
    for (const Window& w : wnds) {
        RECT pic = ToScreen(w, RECT{4, 20, 232, 199});
        auto a = Grab(pic);
        usleep(250000);
        n += Difference(a, Grab(pic)) > 0.001 ? 1 : 0;
    }
    return n;
}

// Sends a _NET_WM_PING to the window and returns the milliseconds until a reply carrying this
// call's stamp reaches the root, or -1 on timeout or when no display opens.
long PingMs(unsigned long window, int timeoutMs) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return -1;
    ::Window root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureNotifyMask);  // the answer goes to the root window
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False), ping = XInternAtom(d, "_NET_WM_PING", False);
    // A new stamp for each call, so a late reply to an earlier ping does not count for this one.
    static long stamp = 1000;
    const long mine = ++stamp;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = protocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(ping);
    e.xclient.data.l[1] = mine;
    e.xclient.data.l[2] = long(window);
    auto start = std::chrono::steady_clock::now();
    XSendEvent(d, window, False, NoEventMask, &e);
    XFlush(d);
    long answered = -1;
    // Each pass checks the time, drains the pending events, then waits up to 10 ms for the
    // connection to become readable.
    while (answered < 0) {
        long spent = long(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
        if (spent > timeoutMs) break;
        while (XPending(d) > 0 && answered < 0) {
            XEvent in;
            XNextEvent(d, &in);
            if (in.type == ClientMessage && in.xclient.message_type == protocols &&
                Atom(in.xclient.data.l[0]) == ping && in.xclient.data.l[1] == mine)
                answered =
                    long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                             .count());
        }
        if (answered >= 0) break;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, 10);
    }
    XCloseDisplay(d);
    return answered;
}

// Creates the skin's window at the given size and lays it out, so control rectangles match those
// of a window of that size.
SkinLayout::SkinLayout(const char* file, int width, int height) : m_file(file) {
    Create(nullptr, "layout", 0, 0, 0, 0, width, height);
    m_PaintManager.UpdateLayout();
}

// The room list gets its real class, whose layout the directory click points depend on. Every
// other custom class becomes a plain control, whose laid-out rectangle is all Center and Rect
// read.
CControlUI* SkinLayout::CreateControl(const char* cls) {
    if (EqualNoCase(cls, "Roomlist")) return new CRoomNavListUI(&m_PaintManager);
    return new CControlUI;
}

// Stays at (-1, -1) unless CenterOf fills it.
POINT SkinLayout::Center(const char* name) {
    POINT pt{-1, -1};
    UITest::CenterOf(this, name, pt);
    return pt;
}

// An all-zero rectangle when no control has that name.
RECT SkinLayout::Rect(const char* name) {
    CControlUI* c = m_PaintManager.FindControl(name);
    return c ? c->GetPos() : RECT{0, 0, 0, 0};
}

RECT ToScreen(const Window& w, const RECT& r) {
    return {w.rc.left + r.left, w.rc.top + r.top, w.rc.left + r.right, w.rc.top + r.bottom};
}

// Fails with a reason when the display variable is unset or xdotool is missing. DISPLAY is set on
// every call, while GDK and UI initialisation run once per process; a failed first initialisation
// makes every later call fail too.
bool PrepareDisplay(std::string* why) {
    const char* display = getenv("VARNET_TEST_DISPLAY");
    // The comma expression stores the reason and then returns false.
    if (!display || !*display) return *why = "VARNET_TEST_DISPLAY is not set", false;
    if (system("command -v xdotool >/dev/null 2>&1") != 0) return *why = "xdotool is not installed", false;
    setenv("DISPLAY", display, 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    static bool ready = [] {
        if (!gdk_init_check(nullptr, nullptr)) return false;
        Win32Init();
        CPaintManagerUI::SetInstancePath(VARNET_BINARY_DIR "/bin");
        return true;
    }();
    if (!ready) return *why = std::string("cannot open display ") + display, false;
    std::filesystem::create_directories(ShotDir());
    return true;
}

std::string ShotDir() {
    return VARNET_BINARY_DIR "/screenshots/e2e";
}

// Scans one pixel row at height y across the room window, allowing 8 per channel. A button run
// begins at a pixel near the first colour and ends at a pixel near the second. Only runs wider
// than 30 pixels count, and the centre of the n-th such run (from 0) is returned; a run from 100
// to 140 with n = 0 gives (120, y). Returns (-1, -1) when there are fewer runs.
POINT TitleButton(const Window& room, int n, int y) {
    const std::vector<unsigned char> px = Grab({room.rc.left, room.rc.top + y, room.rc.right, room.rc.top + y + 1});
    auto near = [](int a, int b) { return a - b < 8 && b - a < 8; };
    int start = -1;
    for (size_t i = 0; i + 2 < px.size(); i += 3) {
        const bool button = near(px[i], 0x4A) && near(px[i + 1], 0x92) && near(px[i + 2], 0xF0);
        const int x = int(i / 3);
        if (button && start < 0) start = x;
        if (start >= 0 && near(px[i], 0x2F) && near(px[i + 1], 0x7F) && near(px[i + 2], 0xE8)) {
            // n counts down only on wide runs; a narrow run just resets start.
            if (x - start > 30 && n-- == 0) return {(start + x) / 2, y};
            start = -1;
        }
    }
    return {-1, -1};
}

// Room 7 gives ".*[(]7[)]$". The brackets match literal parentheses, and $ anchors the number at
// the end of the title.
std::string RoomTitle(int room) {
    return ".*[(]" + std::to_string(room) + "[)]$";
}

Program::~Program() {
    Kill();
}

// Forks. The child sets the stack's variables and debug logging, appends stdout to the output file
// with stderr joined to it, and execs the binary; the parent returns true as soon as the fork
// succeeds, whether or not the exec does.
bool Program::Start(const testenv::Stack& stack, bool soundToFile) {
    data_ = stack.DataDir();
    const auto env = stack.ProgramEnvironment();
    const std::string out = data_ + "/varnet-output.txt";
    // Flushing before fork keeps lines buffered in the parent from being written a second time by
    // the child.
    std::fflush(nullptr);  // the child must not write the parent's buffered lines again
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        setenv("VARNET_LOG_DEBUG", "1", 1);
        if (soundToFile) {
            setenv("SDL_AUDIODRIVER", "disk", 1);
            setenv("SDL_DISKAUDIOFILE", SoundFile().c_str(), 1);
            setenv("SDL_DISKAUDIOFILEIN", "/dev/zero", 1);
        }
        if (FILE* f = freopen(out.c_str(), "a", stdout)) (void)f;
        dup2(1, 2);
        execl(VARNET_BINARY_DIR "/bin/Varnet", "Varnet", (char*)nullptr);
        // _exit keeps a failed exec from running the parent's test code and destructors in the
        // child.
        _exit(127);
    }
    reaped_ = false;
    return true;
}

// Reads the last 192 bytes per millisecond (48 kHz × 4 bytes), starting at an even offset, and
// returns the largest absolute 16-bit sample. For example, ms = 500 reads 96000 bytes, which is
// 48000 samples; a missing file gives 0.
int Program::SoundPeak(int ms) const {
    // Stereo or mono 16-bit at up to 48 kHz: the tail of the file covers at least the last ms.
    std::ifstream in(SoundFile(), std::ios::binary | std::ios::ate);
    if (!in) return 0;
    const std::streamoff size = in.tellg(), want = std::streamoff(48 * 4) * ms;
    const std::streamoff from = size > want ? (size - want) & ~std::streamoff(1) : 0;
    std::vector<int16_t> samples(size_t(size - from) / 2);
    in.seekg(from);
    in.read(reinterpret_cast<char*>(samples.data()), std::streamsize(samples.size() * 2));
    int peak = 0;
    for (int16_t s : samples) peak = std::max(peak, std::abs(int(s)));
    return peak;
}

// Reaps without blocking; a pid of 0 or below counts as exited. Once reaped, status_ keeps the
// exit status.
bool Program::Exited() {
    if (pid_ <= 0) return true;
    if (!reaped_ && waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    return reaped_;
}

// Returns true only for a normal exit with status 0; the status is handed back even on timeout.
bool Program::WaitExit(int ms, int* status) {
    bool ended = WaitFor([&] { return Exited(); }, ms);
    if (status) *status = status_;
    return ended && WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
}

// The blocking waitpid after SIGKILL reaps the child, so no zombie is left behind.
void Program::Kill() {
    if (pid_ <= 0 || Exited()) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
    reaped_ = true;
}

namespace {
// Returns the number on the first line that begins with field; atol skips the padding, so "VmRSS:
// 1234 kB" gives 1234. Returns -1 when the field or the process is missing.
long StatusField(pid_t pid, const char* field) {
    std::istringstream in(ReadFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return atol(line.c_str() + strlen(field));
    return -1;
}
}  // namespace

long Program::RssKb() const {
    return StatusField(pid_, "VmRSS:");
}

// Builds a parent-to-children map from every numeric /proc entry, then sums VmRSS over pid_ and
// all its descendants using an explicit stack. Entries without VmRSS, or processes already gone,
// give -1 and are skipped.
long Program::TreeRssKb() const {
    std::map<pid_t, std::vector<pid_t>> children;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        pid_t pid = atoi(name.c_str());
        long ppid = StatusField(pid, "PPid:");
        if (ppid > 0) children[pid_t(ppid)].push_back(pid);
    }
    long total = 0;
    std::vector<pid_t> todo{pid_};
    while (!todo.empty()) {
        pid_t p = todo.back();
        todo.pop_back();
        long rss = StatusField(p, "VmRSS:");
        if (rss > 0) total += rss;
        for (pid_t c : children[p]) todo.push_back(c);
    }
    return total;
}
int Program::Threads() const {
    return int(StatusField(pid_, "Threads:"));
}
std::string Program::Log(const char* file) const {
    return ReadFile(data_ + "/log/" + file);
}
std::string Program::Output() const {
    return ReadFile(data_ + "/varnet-output.txt");
}
// Chat lines of the room log whose flags value, read as a number after the 25-character tag,
// shares a bit with pane; returns the text after "html=". For example, flags=3 matches pane 1 and
// pane 2.
std::vector<std::string> Program::PaneLines(int pane) const {
    std::vector<std::string> out;
    std::istringstream in(Log("RoomUI.txt"));
    for (std::string line; std::getline(in, line);) {
        size_t at = line.find("CRoomUI::ChatLine: flags=");
        size_t html = line.find("html=");
        if (at == std::string::npos || html == std::string::npos) continue;
        if (atoi(line.c_str() + at + 25) & pane) out.push_back(line.substr(html + 5));
    }
    return out;
}

std::vector<std::string> Program::PaneWidths() const {
    std::vector<std::string> out;
    std::istringstream in(Log("RoomUI.txt"));
    const std::string tag = "CRoomUI::PaneWidth: ";
    for (std::string line; std::getline(in, line);)
        if (size_t at = line.find(tag); at != std::string::npos) out.push_back(line.substr(at + tag.size()));
    return out;
}

// Rereads and parses the whole log on every poll.
bool Program::WaitPaneLine(int pane, const std::string& part, int ms) const {
    return WaitFor(
        [&] {
            for (const std::string& l : PaneLines(pane))
                if (l.find(part) != std::string::npos) return true;
            return false;
        },
        ms);
}

// The GBK literal is converted to UTF-8 before the search.
bool Program::LogHas(const char* file, const char* gbk) const {
    return Log(file).find(Utf8(gbk)) != std::string::npos;
}
bool Program::WaitLog(const char* file, const char* gbk, int ms) const {
    return WaitFor([&] { return LogHas(file, gbk); }, ms);
}

// Lists the program's visible top-level windows that reach outside monitor 0's work area as "title
// at x,y wxh; ". Returns an empty string when all fit, and "no monitor" when GDK has none.
std::string OffWorkArea(pid_t program) {
    GdkDisplay* d = gdk_display_get_default();
    GdkMonitor* m = d ? gdk_display_get_monitor(d, 0) : nullptr;
    if (!m) return "no monitor";
    GdkRectangle wa;
    gdk_monitor_get_workarea(m, &wa);
    std::string wrong;
    std::vector<unsigned long> ids;
    // The empty pattern matches every window name.
    std::istringstream found(Shell("xdotool search --onlyvisible --pid " + std::to_string(program) + " ''"));
    for (std::string id; found >> id;) ids.push_back(std::stoul(id));
    // Native child windows (video views) lie in a top-level window of the program, which clips them.
    Display* display = XOpenDisplay(nullptr);
    // A window whose X parent is itself one of the program's windows is a native child and is
    // clipped by that parent.
    auto inside = [&](unsigned long id) {
        ::Window root = 0, parent = 0, *kids = nullptr;
        unsigned count = 0;
        const bool ok = display && XQueryTree(display, id, &root, &parent, &kids, &count);
        if (kids) XFree(kids);
        return ok && std::find(ids.begin(), ids.end(), parent) != ids.end();
    };
    for (unsigned long window : ids) {
        if (inside(window)) continue;
        const std::string id = std::to_string(window);
        std::istringstream g(Shell("xdotool getwindowgeometry --shell " + id));
        int x = 0, y = 0, w = 0, h = 0;
        for (std::string line; std::getline(g, line);) {
            if (line.rfind("X=", 0) == 0) x = atoi(line.c_str() + 2);
            if (line.rfind("Y=", 0) == 0) y = atoi(line.c_str() + 2);
            if (line.rfind("WIDTH=", 0) == 0) w = atoi(line.c_str() + 6);
            if (line.rfind("HEIGHT=", 0) == 0) h = atoi(line.c_str() + 7);
        }
        if (w <= 1 || h <= 1) continue;  // nothing to see
        if (x < wa.x || y < wa.y || x + w > wa.x + wa.width || y + h > wa.y + wa.height)
            wrong += Shell("xdotool getwindowname " + id).substr(0, 40) + " at " + std::to_string(x) + "," +
                     std::to_string(y) + " " + std::to_string(w) + "x" + std::to_string(h) + "; ";
    }
    if (display) XCloseDisplay(display);
    return wrong;
}

// Collects each output line holding a WARNING or CRITICAL marker of one of these GLib-based
// domains; the break keeps a line from being added twice.
std::string GtkComplaints(const std::string& output) {
    std::string found;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        for (const char* domain : {"Gtk-", "Gdk-", "GLib-", "GLib-GObject-", "Pango-", "GdkPixbuf-"})
            if (line.find(std::string(domain) + "WARNING **") != std::string::npos ||
                line.find(std::string(domain) + "CRITICAL **") != std::string::npos) {
                found += line + "\n";
                break;
            }
    }
    return found;
}

// Starts at the first sanitizer report, or else at the last 8000 characters, and returns at most
// 30000 characters from there.
std::string EndOfOutput(const std::string& output) {
    size_t at = output.find("WARNING: ThreadSanitizer");
    if (at == std::string::npos) at = output.find("ERROR: AddressSanitizer");
    if (at == std::string::npos) at = output.size() > 8000 ? output.size() - 8000 : 0;
    return output.substr(at, 30000);
}

// Each entry must read "pane=<name> content=<n> shown=<m>" with content no larger than shown;
// entries that don't parse or that break this rule are listed.
std::string WiderPanes(const std::vector<std::string>& widths) {
    std::string wrong;
    for (const std::string& w : widths) {
        char pane[16] = {0};
        int content = 0, shown = 0;
        if (sscanf(w.c_str(), "pane=%15s content=%d shown=%d", pane, &content, &shown) != 3 || content > shown)
            wrong += w + "; ";
    }
    return wrong;
}

// Maps a dock window across the bottom of the screen with strut properties, so a window manager
// shrinks the work area above it. Returns true once GDK reports a work area ending at or above the
// panel.
bool BottomPanel::Start(int height, std::string* why) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return *why = "no display", false;
    display_ = d;
    const int screen = DefaultScreen(d), sw = DisplayWidth(d, screen), sh = DisplayHeight(d, screen);
    XSetWindowAttributes a{};
    a.background_pixel = 0x303030;
    const ::Window w = XCreateWindow(d, DefaultRootWindow(d), 0, sh - height, sw, height, 0, CopyFromParent,
                                     InputOutput, CopyFromParent, CWBackPixel, &a);
    window_ = w;
    const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    const Atom dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(d, w, type, XA_ATOM, 32, PropModeReplace, (const unsigned char*)&dock, 1);
    // Index 3 is the bottom strut height, and indices 10 and 11 span it from x = 0 to the screen's
    // last column; the older strut property takes only the first four values.
    const long strut[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, sw - 1};
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                    (const unsigned char*)strut, 12);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                    (const unsigned char*)strut, 4);
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = 0, hints.y = sh - height, hints.width = sw, hints.height = height;
    XSetWMNormalHints(d, w, &hints);  // where it is, not where a window manager would place it
    XMapRaised(d, w);
    XSync(d, False);
    const bool shrunk = WaitFor([&] {
        GdkRectangle wa;
        gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &wa);
        return wa.y + wa.height <= sh - height;
    });
    if (!shrunk) *why = "the work area did not end above the panel (no window manager?)";
    return shrunk;
}

BottomPanel::~BottomPanel() {
    if (!display_) return;
    Display* d = static_cast<Display*>(display_);
    if (window_) XDestroyWindow(d, ::Window(window_));
    XCloseDisplay(d);
}

// Starts the services from the build's bin folder, then the program; returns false with a reason
// when either fails to start.
bool StartOnStack(testenv::Stack& stack, Program& program, std::string* why) {
    testenv::StackOptions options;
    options.binDir = VARNET_BINARY_DIR "/bin";
    if (!stack.Start(options, why)) return false;
    if (program.Start(stack)) return true;
    if (why) *why = "the program did not start";
    return false;
}

// Waits for the login dialog and clicks the anonymous-login button, whose place comes from the
// login skin laid out at the dialog's size. It then waits for the lobby window and for two log
// markers that mark the directory and the home page as loaded.
bool GuestIntoLobby(Program& program, Window& lobby, std::string* why) {
    Window login;
    if (!WaitWindow(Utf8("^登录对话框$"), login)) return *why = "no login dialog", false;
    usleep(400000);  // drawn
    Screenshot(login.rc, ShotDir() + "/01-login.png");
    SkinLayout skin("LoginSkin.xml", login.Width(), login.Height());
    if (!Click(login, skin.Center("AnonyUserBTN"))) return *why = "cannot click", false;
    if (!WaitWindow(Utf8("^泽秀美女视频$"), lobby)) return *why = "no lobby after the guest login", false;
    if (!program.WaitLog("VarnetFrame.txt", "主窗口更新栏目条目信息_完成"))
        return *why = "the directory did not arrive", false;
    if (!program.WaitLog("VarnetFrame.txt", "第一次加载成功，通知主窗体"))
        return *why = "the home page did not load", false;
    usleep(800000);
    return true;
}

// Lays the lobby skin out as it looks once loaded and clicks row 2 of the directory list. It waits
// for the list page's request, clicks the first room link on the page, and waits for an enterroom
// request and a room window titled with the busy room's number.
bool EnterBusyRoomFromDirectory(Program& program, testenv::Stack& stack, const Window& lobby, Window& room,
                                std::string* why) {
    (void)program;
    SkinLayout skin("VarnetSkin.xml", lobby.Width(), lobby.Height());
    skin.Manager().FindControl("horLoadingWebUI")->SetVisible(false);
    skin.Manager().FindControl("horMainFrameHtml")->SetVisible(true);
    skin.Manager().UpdateLayout();
    // The directory: the official rooms, the room category (opened) with its rooms, then the other categories.
    RECT list = skin.Rect("Roomlist");
    const int busyRow = 2;
    const int pageRequests = stack.Rooms().RequestCount("enterroom");
    const int listPages = stack.Web().Server().Count("/ZeqaShow/getWeekGiftList");
    // The page of the category lists its rooms; the first link enters the busy room. On a loaded machine the
    // page can take long, and a press that came before the window took input is clicked once more.
    const POINT busy{list.left + 60, list.top + CRoomNavListUI::kRowHeight * busyRow + CRoomNavListUI::kRowHeight / 2};
    auto listed = [&] { return stack.Web().Server().Count("/ZeqaShow/getWeekGiftList") > listPages; };
    Click(lobby, busy);
    // The second click happens only when the first wait fails; each wait may take up to 30 s,
    // stretched by kSlowdown.
    if (!WaitFor(listed, 30000) && !(Click(lobby, busy) && WaitFor(listed, 30000)))
        return *why = "the directory entry did not open its room list", false;
    usleep(1200000);  // loaded and drawn
    Screenshot(lobby.rc, ShotDir() + "/03-directory-room-list.png");
    RECT page = skin.Rect("horMainFrameHtml");
    // The first room link is taken at (80, 40) inside the page area.
    Click(lobby, {page.left + 10 + 70, page.top + 10 + 30});
    if (!WaitFor([&] { return stack.Rooms().RequestCount("enterroom") > pageRequests; }, 10000))
        return *why = "the room link did not enter the room", false;
    const std::string title = ".*[(]" + std::to_string(testenv::Stack::kBusyRoom) + "[)]";
    if (!WaitWindow(title, room)) return *why = "no room window", false;
    // The room opens maximised; a window manager does that a while after the window showed (long after under
    // a sanitizer), and the place taken before would be stale.
    if (desktoptest::WindowManagerRuns()) {
        int width = 0;
        std::istringstream(Shell("xdotool getdisplaygeometry")) >> width;
        // Waits until the room window's width equals the display's width.
        if (!WaitFor([&] { return FindWindow(title, room) && room.Width() == width; }))
            return *why = "the room did not open maximised", false;
    }
    return true;
}

bool EnterBusyRoomBuilt(Program& program, testenv::Stack& stack, const Window& lobby, Window& room, std::string* why) {
    if (!EnterBusyRoomFromDirectory(program, stack, lobby, room, why)) return false;
    if (!program.WaitLog("RoomManager.txt", "创建房间界面-end")) return *why = "the room window was not built", false;
    usleep(1500000);  // laid out, drawn, placed by the window manager
    return true;
}

// Tries up to three times to raise the lobby at its close button, click it, and wait 5 s for the
// prompt; then clicks OK in the prompt. confirmed receives the time just before that click.
bool QuitFromLobby(const Window& lobby, std::string* why, std::chrono::steady_clock::time_point* confirmed) {
    SkinLayout skin("VarnetSkin.xml", lobby.Width(), lobby.Height());
    // A room window that opens just now may come up over the lobby's close button, between the raise and the
    // click too: raised and clicked again while no prompt came.
    const POINT close = skin.Center("CloseBTN");
    Window tip;
    for (int attempt = 0;; ++attempt) {
        if (!RaiseAt(lobby, close)) return *why = "the lobby stays covered", false;
        Click(lobby, close);
        if (WaitWindow(Utf8("^泽嘉提示$"), tip, 5000)) break;
        if (attempt == 2) return *why = "no close prompt", false;
    }
    usleep(200000);
    SkinLayout tipSkin("SoftCloseTipSkin.xml", tip.Width(), tip.Height());
    if (confirmed) *confirmed = std::chrono::steady_clock::now();
    Click(tip, tipSkin.Center("btnOK"));
    return true;
}

// Raises the room, clicks the chat input, types the text and clicks send, with pauses between the
// steps; returns false as soon as a click or the typing fails.
bool SendChatLine(const Window& room, const std::string& utf8) {
    SkinLayout skin("RoomSkin.xml", room.Width(), room.Height());
    Raise(room);
    usleep(200000);
    bool ok = Click(room, skin.Center("controlRichEditRect"));
    usleep(300000);
    ok = ok && TypeText(utf8);
    usleep(200000);
    return ok && Click(room, skin.Center("btnChatSend"));
}

// The root's children in X stacking order, lowest first; empty when no display opens.
std::vector<unsigned long> Stacking() {
    std::vector<unsigned long> out;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return out;
    ::Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n))
        for (unsigned i = 0; i < n; ++i) out.push_back(kids[i]);
    if (kids) XFree(kids);
    XCloseDisplay(d);
    return out;
}

// Returns the root's child that holds the window: a window manager's frame, or the window itself.
// X errors are ignored meanwhile, so a vanished window gives 0.
unsigned long FrameOf(unsigned long window) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 0;
    auto old = XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
    ::Window at = ::Window(window), found = 0;
    for (;;) {
        ::Window root = 0, parent = 0, *kids = nullptr;
        unsigned n = 0;
        if (!XQueryTree(d, at, &root, &parent, &kids, &n)) break;
        if (kids) XFree(kids);
        if (parent == root || parent == 0) {
            found = at;
            break;
        }
        at = parent;
    }
    XSetErrorHandler(old);
    XCloseDisplay(d);
    return found;
}

// Number of rectangles in the window's input shape, or -1 when no display opens or the query
// fails.
int InputRectangles(unsigned long window) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return -1;
    // A window gone meanwhile is no reason to end the test.
    auto old = XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
    int count = -1, order = 0;
    XRectangle* r = XShapeGetRectangles(d, ::Window(window), ShapeInput, &count, &order);
    // Syncing before the old handler returns makes any error from the query arrive while errors
    // are still being ignored.
    XSync(d, False);
    if (r) XFree(r);
    XSetErrorHandler(old);
    XCloseDisplay(d);
    return count;
}

// Shows a plain override-redirect window over rc, so a window manager neither frames nor moves it.
// Any earlier cover is removed first. Returns true once its colour is read back at the area's
// inner pixel within 5 s.
bool CoverWindow::Show(const RECT& rc) {
    Hide();
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    display_ = d;
    window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), rc.left, rc.top, unsigned(rc.right - rc.left),
                                  unsigned(rc.bottom - rc.top), 0, 0, 0xB03030);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    XChangeWindowAttributes(d, window_, CWOverrideRedirect, &a);
    XMapRaised(d, window_);
    XSync(d, False);
    // Shown once its colour is on the screen.
    return WaitFor(
        [&] {
            auto px = Grab({rc.left + 1, rc.top + 1, rc.left + 2, rc.top + 2});
            return px.size() >= 3 && px[0] == 0xB0 && px[1] == 0x30 && px[2] == 0x30;
        },
        5000);
}

// Does nothing when no cover is shown; it clears its fields, so Show can be called again.
void CoverWindow::Hide() {
    if (!display_) return;
    auto* d = static_cast<Display*>(display_);
    XUnmapWindow(d, window_);
    XDestroyWindow(d, window_);
    XSync(d, False);
    XCloseDisplay(d);
    display_ = nullptr;
    window_ = 0;
}

}  // namespace e2e
