// The real program on the test display against the local room and web services and the chat server: sign
// in as a guest by clicking, see the lobby with the directory and the home page, click a room link in the
// page and see the room manager enter it (its room logic joins the room's chat channel), quit
// and see the process end after its shutdown; a second start meanwhile ends at once. Screenshots of the
// login dialog and the lobby go under the build folder. Beside it runs the local update service with a
// changed gift catalogue: the updater that the program starts finds it and the lobby reloads it. Skipped
// without VARNET_TEST_DISPLAY.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ChatServer.h"
#include "ProgramDesktop.h"
#include "RoomNavListUI.h"
#include "RoomService.h"
#include "UpdateService.h"
#include "WindowManager.h"
#include "WebService.h"
#include "TestUtil.h"

#include <gio/gio.h>
#include <X11/Xlib.h>  // after the program's headers: Xlib's macros
#undef Status          // a macro of Xlib; Program::Status here

using namespace DuiLib;
using namespace desktoptest;

namespace {

class VarnetProgram : public ProgramTest {};

}  // namespace

TEST_F(VarnetProgram, GuestLobbyRoomEntryAndQuit) {
    testenv::ChatServer chat;
    int chatPort = chat.Start(0);
    ASSERT_NE(chatPort, 0);
    testenv::RoomService service;
    service.WithData([chatPort](testenv::SvcData& d) { d.chatPort = chatPort; });
    ASSERT_NE(service.Start(0), 0);
    testenv::WebService web;
    ASSERT_TRUE(web.Start());
    const std::string data = testsupport::MakeTempDir("varnet-xvfb");
    ASSERT_FALSE(data.empty());
    WriteUserIni(data, service, web, true);
    namespace fs = std::filesystem;
    const fs::path bin = VARNET_BINARY_DIR "/bin", install = data + "-install";
    MakeInstall(install);
    // The update service holds back its catalogue version until the lobby is up, so that the lobby is the
    // window the updater tells.
    testenv::UpdateService updates;
    ASSERT_TRUE(testenv::PrepareChangedGiftCatalogue((bin / "res").string(), data + "-served"));
    updates.SetCatalogueFolder(data + "-served");
    ASSERT_TRUE(updates.Start());
    std::atomic<bool> lobbyUp{false};
    updates.Http().Get("/conf/version.conf", [&](const httplib::Request&, httplib::Response& res) {
        for (int i = 0; i < 120 && !lobbyUp; ++i) updates.Http().Sleep(100);
        std::string text = ReadFile(data + "-served/version.conf");
        const std::string from = testenv::UpdateService::kPlaceholderHost;
        for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), updates.BaseUrl());
        res.set_content(text, "text/plain");
    });
    updates.SetConfigText(updates.ConfigIni("Varnet_1.0.0.1_release", ""));
    {
        std::ofstream ini(data + "/config.ini");
        ini << updates.ConfigIni("Varnet_1.0.0.1_release", "");
    }
    Program program;
    ASSERT_TRUE(program.Start(data, install.string()));
    auto log = [&](const char* file) { return program.Log(file); };

    RECT login;
    ASSERT_TRUE(WaitFor([&] { return FindTitle(Utf8("登录对话框"), login); })) << "no login dialog";
    POINT guest = At("LoginSkin.xml", 410, 315, "AnonyUserBTN");
    usleep(400000);  // drawn
    Screenshot(login, shots + "/varnet_login.png");
    Click(login, guest);

    RECT lobby;
    ASSERT_TRUE(WaitFor([&] { return FindTitle(Utf8("泽秀美女视频"), lobby); })) << "no lobby";
    ASSERT_TRUE(WaitFor([&] {
        return log("VarnetFrame.txt").find(Utf8("主窗口更新栏目条目信息_完成")) != std::string::npos;
    })) << "the directory did not arrive";
    ASSERT_TRUE(WaitFor([&] { return HomePageLoaded(program); })) << "the home page did not load";
    EXPECT_TRUE(WaitFor([&] { return log("VarnetFrame.txt").find("ParamGot?uid=") != std::string::npos; }))
        << "the home page did not get the user's parameters";
    usleep(800000);  // drawn
    Screenshot(lobby, shots + "/varnet_lobby.png");
    EXPECT_EQ(service.RequestCount("getanonyuser"), 1);
    EXPECT_EQ(service.RequestCount("getallnav"), 1);
    // The updater started with the program finds the changed gift catalogue; the lobby reloads it.
    lobbyUp = true;
    EXPECT_TRUE(WaitFor([&] { return log("VarnetFrame.txt").find(Utf8("资源更新 mask=0x2")) != std::string::npos; }))
        << "the lobby was not told of the changed catalogue";
    EXPECT_TRUE(fs::exists(install / "res/gift/19999.png"));
    std::string trenby = log("Trenby.txt");
    EXPECT_EQ(updates.StatLines().size(), 1u);
    // A second start with the same user data is no silent exit: it runs (its login dialog) until ended.
    std::string second =
        Shell("VARNET_DATA_DIR=" + data + " VARNET_INSTALL_DIR=" + install.string() + " XDG_RUNTIME_DIR=" + data +
              "/run timeout 4 " VARNET_BINARY_DIR "/bin/Varnet; echo rc=$?");
    EXPECT_NE(second.find("rc=124"), std::string::npos) << second;

    // The first room link of the home page (at 10,10 of the page, 140 x 60) enters room 3003.
    SkinLayout lobbySkin("VarnetSkin.xml", [&](const char* cls) -> CControlUI* {
        return EqualNoCase(cls, "Roomlist") ? new CRoomNavListUI(&lobbySkin.m_PaintManager) : nullptr;
    });
    Click(lobby, FirstRoomLink(lobbySkin));
    EXPECT_TRUE(chat.WaitMembers(3003, 1, 20000)) << "the room logic did not join the room's chat";
    EXPECT_TRUE(WaitFor([&] { return log("RoomManager.txt").find(Utf8("创建房间界面-end")) != std::string::npos; }))
        << "the room manager did not take the enter result";
    EXPECT_EQ(service.RequestCount("enterroom"), 1);

    // The room window opens in front of the lobby; its close button leaves the room.
    RECT room;
    ASSERT_TRUE(WaitFor([&] { return FindTitle(".*[(]3003[)]", room); })) << "no room window";
    usleep(500000);
    Screenshot(room, shots + "/varnet_room.png");
    Click(room, {room.right - room.left - 17, 26});
    EXPECT_TRUE(WaitFor([&] { return service.RequestCount("exitroom") == 1; })) << "the room was not left";
    EXPECT_TRUE(chat.WaitMembers(3003, 0, 10000)) << "leaving the room did not end its chat";
    usleep(300000);

    // Quit: the close button asks first.
    ASSERT_TRUE(QuitFromLobby(lobby, lobbySkin)) << "no close prompt";
    ASSERT_TRUE(WaitFor([&] { return program.Exited(); }, 20000)) << "Varnet did not end";
    EXPECT_TRUE(WIFEXITED(program.Status()) && WEXITSTATUS(program.Status()) == 0);
    std::string speed = log("Speed.txt");
    EXPECT_NE(speed.find("WinMain request worker stopped"), std::string::npos);
    EXPECT_NE(speed.find("WinMain shutdown done"), std::string::npos);
    EXPECT_EQ(service.RequestCount("logout"), 1);  // sent by the stopping worker before it ended
    EXPECT_TRUE(chat.WaitMembers(3003, 0, 5000));  // the chat connection ended with the program
    updates.Stop();
    std::filesystem::remove_all(data);
    std::filesystem::remove_all(install);
    std::filesystem::remove_all(data + "-served");
    printf("screenshots: %s/varnet_login.png, %s/varnet_lobby.png, %s/varnet_room.png\n", shots.c_str(), shots.c_str(),
           shots.c_str());
    for (const char* what : {"的资源需要更新", "本地需要删除", "发送"})
        for (size_t at = 0; (at = trenby.find(Utf8(what), at)) != std::string::npos; ++at) {
            size_t begin = trenby.rfind('\n', at);
            std::string line = trenby.substr(begin == std::string::npos ? 0 : begin + 1);
            line = line.substr(0, line.find('\n'));
            size_t text = line.find(": ");  // after "<time> [<thread>] <level> <module>"
            printf("updater: %s\n", line.substr(text == std::string::npos ? 0 : text + 2).c_str());
        }
}

// A crash in the lobby after the web engine (and the toolkit, the sound system) started: the crash handlers
// are still the program's, and the dump goes to the user-data folder.
TEST_F(VarnetProgram, CrashInTheLobbyIsReported) {
    testenv::RoomService service;
    ASSERT_NE(service.Start(0), 0);
    testenv::WebService web;
    ASSERT_TRUE(web.Start());
    const std::string data = testsupport::MakeTempDir("varnet-crash");
    ASSERT_FALSE(data.empty());
    WriteUserIni(data, service, web, false);
    const std::filesystem::path install = data + "-install";
    MakeInstall(install);
    Program program;
    ASSERT_TRUE(program.Start(data, install.string(), {{"VARNET_FAULTNOTE_ANSWER", "no"}}));
    RECT login, lobby;
    ASSERT_TRUE(WaitFor([&] { return FindTitle(Utf8("登录对话框"), login); })) << "no login dialog";
    usleep(400000);
    Click(login, At("LoginSkin.xml", 410, 315, "AnonyUserBTN"));
    ASSERT_TRUE(WaitFor([&] { return FindTitle(Utf8("泽秀美女视频"), lobby); })) << "no lobby";
    ASSERT_TRUE(WaitFor([&] { return HomePageLoaded(program); })) << "the home page did not load";
    sleep(3);  // the handlers are put back within two seconds of any change
    kill(program.Pid(), SIGSEGV);
    ASSERT_TRUE(WaitFor([&] { return program.Exited(); }, 30000)) << "Varnet did not end";
    EXPECT_TRUE(WIFSIGNALED(program.Status()) && WTERMSIG(program.Status()) == SIGSEGV);
    size_t dumps = 0;
    for (const auto& e : std::filesystem::directory_iterator(data + "/dumps"))
        dumps += e.path().string().find("_Varnet.dmp") != std::string::npos;
    EXPECT_EQ(dumps, 1u);
    std::filesystem::remove_all(data);
    std::filesystem::remove_all(install);
}

namespace {

// The program with user data and an installation (without the updater) against a room and web service.
struct Started {
    testenv::RoomService service;
    testenv::WebService web;
    std::string data;
    std::filesystem::path install;
    Program program;
    bool Start(const char* name, const std::string& arg, const std::vector<std::pair<std::string, std::string>>& env) {
        if (service.Start(0) == 0 || !web.Start()) return false;
        data = testsupport::MakeTempDir(name);
        if (data.empty()) return false;
        WriteUserIni(data, service, web, false);
        install = data + "-install";
        MakeInstall(install, false);
        return program.Start(data, install.string(), env, arg);
    }
    ~Started() {
        program.Stop();
        if (!data.empty()) {
            std::filesystem::remove_all(data);
            std::filesystem::remove_all(install);
        }
    }
};

// Every window titled `title`, shown or not.
int WindowsTitled(const std::string& title) {
    std::istringstream in(Shell("xdotool search --name '^" + title + "$'"));
    int n = 0;
    for (std::string id; in >> id;) ++n;
    return n;
}

}  // namespace

// "/trayrun" on a desktop without any tray shows the login dialog; Esc there (a cancelled login) ends the
// program through the whole shutdown, in order, without a lobby.
TEST_F(VarnetProgram, TrayRunWithoutATrayShowsTheLoginDialogAndEscEndsIt) {
    Started s;
    ASSERT_TRUE(s.Start("varnet-notray", "/trayrun", {}));
    RECT login;
    ASSERT_TRUE(WaitFor([&] { return FindTitle(Utf8("登录对话框"), login); })) << "no login dialog";
    usleep(400000);
    Screenshot(login, shots + "/varnet_trayrun_without_tray.png");
    ClickRested(login, At("LoginSkin.xml", 410, 315, "UserNameEdit"));
    Xdo("key Escape");
    ASSERT_TRUE(WaitFor([&] { return s.program.Exited(); }, 20000)) << "Varnet did not end";
    EXPECT_TRUE(WIFEXITED(s.program.Status()) && WEXITSTATUS(s.program.Status()) == 0);
    std::string speed = s.program.Log("Speed.txt");
    size_t result = speed.find("WinMain login result 2"), worker = speed.find("WinMain request worker stopped"),
           done = speed.find("WinMain shutdown done");
    ASSERT_NE(result, std::string::npos) << speed;
    ASSERT_NE(worker, std::string::npos) << speed;
    ASSERT_NE(done, std::string::npos) << speed;
    EXPECT_LT(result, worker);
    EXPECT_LT(worker, done);
    EXPECT_EQ(s.program.Log("VarnetFrame.txt").find(Utf8("主窗口构造")), std::string::npos);
    EXPECT_EQ(s.service.RequestCount("getanonyuser"), 0);
}

// With a legacy tray on the screen, "/trayrun" starts with the login dialog hidden and the status icon asks
// the tray to dock it.
TEST_F(VarnetProgram, TrayRunWithALegacyTrayStartsHidden) {
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    Window tray = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
    Atom selection = XInternAtom(x, ("_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x))).c_str(), False);
    Atom opcode = XInternAtom(x, "_NET_SYSTEM_TRAY_OPCODE", False);
    XSetSelectionOwner(x, selection, tray, CurrentTime);
    XSync(x, False);
    ASSERT_EQ(XGetSelectionOwner(x, selection), tray);
    Started s;
    ASSERT_TRUE(s.Start("varnet-legacytray", "/trayrun", {}));
    bool docked = false;
    ASSERT_TRUE(WaitFor([&] {
        while (XPending(x)) {
            XEvent e;
            XNextEvent(x, &e);
            docked =
                docked || (e.type == ClientMessage && e.xclient.message_type == opcode && e.xclient.data.l[1] == 0);
        }
        return docked;
    })) << "no dock request";
    ASSERT_TRUE(WaitFor([&] { return WindowsTitled(Utf8("登录对话框")) > 0; })) << "no login dialog";
    usleep(500000);
    RECT login;
    EXPECT_FALSE(FindTitle(Utf8("登录对话框"), login));
    EXPECT_FALSE(s.program.Exited());
    XDestroyWindow(x, tray);
    XCloseDisplay(x);
}

// The icon docked in a panel at the bottom right of the screen: its right-click menu opens above the icon,
// on the screen.
TEST_F(VarnetProgram, TrayMenuOpensAboveTheIconOnTheScreen) {
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    const int sw = DisplayWidth(x, DefaultScreen(x)), sh = DisplayHeight(x, DefaultScreen(x));
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = 0x404040;
    Window panel = XCreateWindow(x, DefaultRootWindow(x), 0, sh - 30, sw, 30, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(x, panel);
    Atom selection = XInternAtom(x, ("_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x))).c_str(), False);
    Atom opcode = XInternAtom(x, "_NET_SYSTEM_TRAY_OPCODE", False);
    XSetSelectionOwner(x, selection, panel, CurrentTime);
    XSync(x, False);
    Started s;
    ASSERT_TRUE(s.Start("varnet-traymenu", "/trayrun", {}));
    Window icon = 0;
    ASSERT_TRUE(WaitFor([&] {
        while (XPending(x)) {
            XEvent e;
            XNextEvent(x, &e);
            if (e.type == ClientMessage && e.xclient.message_type == opcode && e.xclient.data.l[1] == 0)
                icon = (Window)e.xclient.data.l[2];
        }
        return icon != 0;
    })) << "no dock request";
    // Docked: in the panel, 24 x 24, 3 px from its top.
    const RECT iconRc{sw - 40, sh - 27, sw - 16, sh - 3};
    XReparentWindow(x, icon, panel, sw - 40, 3);
    XResizeWindow(x, icon, 24, 24);
    XMapWindow(x, icon);
    XSync(x, False);
    usleep(800000);
    RECT menu{};
    for (int i = 0; i < 5 && !FindTitle("ZqMenu", menu); ++i) {
        Xdo("mousemove " + std::to_string(iconRc.left + 12) + " " + std::to_string(iconRc.top + 12) +
            " sleep 0.2 click 3");
        WaitFor([&] { return FindTitle("ZqMenu", menu); }, 5000);
    }
    ASSERT_TRUE(FindTitle("ZqMenu", menu)) << "no tray menu";
    usleep(300000);
    Screenshot({menu.left - 20, menu.top - 20, sw, sh}, shots + "/varnet_tray_menu.png");
    EXPECT_LE(menu.bottom, iconRc.top) << "over the icon";
    EXPECT_TRUE(menu.left >= 0 && menu.top >= 0 && menu.right <= sw && menu.bottom <= sh) << "off the screen";
    EXPECT_LE(menu.right, iconRc.right);
    Xdo("key Escape");
    EXPECT_TRUE(WaitFor([&] { return !FindTitle("ZqMenu", menu); }, 10000));
    XDestroyWindow(x, panel);
    XCloseDisplay(x);
}

namespace {

// The desktop's StatusNotifierItem watcher and a standalone tray (a bar along the bottom of the screen that
// shows the items and their menus) on a private session bus of their own; only the processes given
// Address() use it.
class SniTray {
public:
    // "" when they run; else why not.
    std::string Start() {
        for (const char* program : {"dbus-daemon", "status-notifier-watcher", "gtk-sni-tray-standalone"}) {
            gchar* path = g_find_program_in_path(program);
            if (!path) return std::string("no ") + program;
            g_free(path);
        }
        std::istringstream out(Shell("dbus-daemon --session --fork --print-address=1 --print-pid=1"));
        out >> m_address >> m_busPid;
        if (m_address.empty() || m_busPid <= 0) return "no private bus";
        m_bus =
            g_dbus_connection_new_for_address_sync(m_address.c_str(),
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, nullptr);
        if (!m_bus) return "cannot connect to the private bus";
        m_watcher = Spawn({"status-notifier-watcher"});
        if (!WaitFor([&] {
                return Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                            g_variant_new("(s)", "org.kde.StatusNotifierWatcher")) == "(true,)";
            }))
            return "the watcher did not start";
        m_tray = Spawn({"gtk-sni-tray-standalone", "--bottom", "--beginning", "--size", "40"});
        if (!WaitFor([&] { return Watcher("IsStatusNotifierHostRegistered") == "(<true>,)"; }))
            return "the tray did not register as a host";
        return "";
    }
    ~SniTray() {
        for (pid_t pid : {m_tray, m_watcher})
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        if (m_bus) {
            g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
            g_object_unref(m_bus);
        }
        if (m_busPid > 0) kill(m_busPid, SIGTERM);
    }
    const std::string& Address() const { return m_address; }
    // The watcher's property `name`, printed; "" when it cannot be read.
    std::string Watcher(const char* name) {
        return Call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", name));
    }
    // The property `name` of the first registered item, printed; "" when it cannot be read.
    std::string Item(const char* name) {
        GVariant* r = g_dbus_connection_call_sync(
            m_bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "RegisteredSNIEntries"), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!r) return "";
        GVariant* entries = nullptr;
        g_variant_get(r, "(v)", &entries);
        std::string bus, path;
        if (g_variant_is_of_type(entries, G_VARIANT_TYPE("a(ss)")) && g_variant_n_children(entries) > 0) {
            const gchar *b = nullptr, *p = nullptr;
            g_variant_get_child(entries, 0, "(&s&s)", &b, &p);
            bus = b;
            path = p;
        }
        g_variant_unref(entries);
        g_variant_unref(r);
        if (bus.empty()) return "";
        return Call(bus.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    }
    // The tray's bar on the screen; false while it is not shown.
    bool Bar(RECT& rc) {
        std::vector<std::string> shown = Shown();
        if (shown.empty()) return false;
        return WindowGeometry(shown[0], rc);
    }
    // Whether an item's menu is open: a second window of the tray is shown.
    bool MenuOpen() { return Shown().size() > 1; }

private:
    // The tray's shown windows, the bar first.
    std::vector<std::string> Shown() {
        std::istringstream in(Shell("xdotool search --onlyvisible --pid " + std::to_string(m_tray)));
        std::vector<std::string> ids;
        for (std::string id; in >> id;) ids.push_back(id);
        return ids;
    }
    // The program with the private bus; its environment is made before the fork.
    pid_t Spawn(std::vector<const char*> argv) {
        argv.push_back(nullptr);
        std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS=" + m_address, "NO_AT_BRIDGE=1"};
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "DBUS_SESSION_BUS_ADDRESS=", 25) != 0 && std::strncmp(*e, "NO_AT_BRIDGE=", 13) != 0)
                env.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            execvpe(argv[0], const_cast<char* const*>(argv.data()), envp.data());
            _exit(127);
        }
        return pid;
    }
    std::string Call(const char* name, const char* path, const char* iface, const char* method, GVariant* args) {
        GVariant* r = g_dbus_connection_call_sync(m_bus, name, path, iface, method, args, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!r) return "";
        gchar* text = g_variant_print(r, FALSE);
        std::string out = text;
        g_free(text);
        g_variant_unref(r);
        return out;
    }

    std::string m_address;
    pid_t m_busPid = -1, m_watcher = -1, m_tray = -1;
    GDBusConnection* m_bus = nullptr;
};

}  // namespace

// Under openbox and a standalone StatusNotifierItem tray, the program keeps one item for its whole run: its
// menu's 显示主窗口 and 退出, chosen in the tray as a user does, act at the login dialog and after sign-in.
// Started in the tray, 显示主窗口 shows the dialog, which then signs in as a guest; in the lobby, after
// 换名登录 too, 显示主窗口 brings the minimised lobby back and 退出 asks and quits. A second run quits from
// the login dialog.
TEST_F(VarnetProgram, StatusNotifierTrayMenuActsBeforeAndAfterSignIn) {
    WindowManager wm;
    std::string why;
    ASSERT_TRUE(wm.Start(&why)) << why;
    SniTray tray;
    if (std::string why = tray.Start(); !why.empty()) GTEST_SKIP() << why;
    RECT bar;
    ASSERT_TRUE(WaitFor([&] { return tray.Bar(bar); })) << "no tray bar";
    const RECT screen{0, 0, bar.right, bar.bottom};  // the bar spans the bottom of the screen
    // The item's menu in the tray: a right click on the program's icon (the bar's first), then the item.
    auto choose = [&](int item, const char* shot) {
        const int size = bar.bottom - bar.top;
        for (int i = 0; i < 3 && !tray.MenuOpen(); ++i) {
            Xdo("mousemove " + std::to_string(bar.left + size / 2) + " " + std::to_string(bar.top + size / 2) +
                " sleep 0.3 click 3");
            WaitFor([&] { return tray.MenuOpen(); }, 5000);
        }
        ASSERT_TRUE(tray.MenuOpen()) << "the tray opened no menu";
        usleep(500000);
        Screenshot(screen, shots + "/" + shot);
        Xdo("key --delay 150" + std::string(item == 0 ? " Down" : " Down Down") + " Return");
        EXPECT_TRUE(WaitFor([&] { return !tray.MenuOpen(); }, 10000));
    };
    auto items = [&] { return tray.Watcher("RegisteredSNIEntries"); };  // (bus name, item path)

    Started s;
    ASSERT_TRUE(s.Start("varnet-sni", "/trayrun", {{"DBUS_SESSION_BUS_ADDRESS", tray.Address()}}));
    ASSERT_TRUE(WaitFor([&] { return items().find("varnet") != std::string::npos; })) << items();
    const std::string registered = items();
    EXPECT_EQ(tray.Item("Title"), "(<'" + Utf8("泽嘉多人视频") + "'>,)");
    EXPECT_EQ(tray.Item("Status"), "(<'Active'>,)");
    ASSERT_TRUE(WaitFor([&] { return WindowsTitled(Utf8("登录对话框")) > 0; })) << "no login dialog";
    RECT login, lobby;
    EXPECT_FALSE(FindTitle(Utf8("登录对话框"), login));  // hidden in the tray
    usleep(800000);
    choose(0, "varnet_sni_menu_login.png");  // 显示主窗口
    ASSERT_TRUE(WaitFor([&] { return FindTitle(Utf8("泽秀美女视频"), lobby); })) << "no lobby";
    EXPECT_EQ(s.service.RequestCount("getanonyuser"), 1);
    ASSERT_TRUE(WaitFor([&] { return HomePageLoaded(s.program); })) << "the home page did not load";
    EXPECT_EQ(items(), registered);  // the same item, still at its path, shown
    EXPECT_EQ(tray.Item("Status"), "(<'Active'>,)");
    // 换名登录 from the main menu, signing in as a guest again.
    SkinLayout lobbySkin("VarnetSkin.xml", [&](const char* cls) -> CControlUI* {
        return EqualNoCase(cls, "Roomlist") ? new CRoomNavListUI(&lobbySkin.m_PaintManager) : nullptr;
    });
    const POINT mainMenu = lobbySkin.At(800, 572, "MainMenuBTN");
    usleep(500000);
    for (int i = 0; i < 3 && !FindTitle(Utf8("登录对话框"), login); ++i) {
        ClickRested(lobby, mainMenu);
        usleep(600000);
        Xdo("key Down");
        usleep(200000);
        Xdo("key Return");
        WaitFor([&] { return FindTitle(Utf8("登录对话框"), login); }, 8000);
    }
    ASSERT_TRUE(FindTitle(Utf8("登录对话框"), login)) << "换名登录 opened no login dialog";
    usleep(400000);
    Screenshot(screen, shots + "/varnet_sni_relogin.png");
    ClickRested(login, At("LoginSkin.xml", 410, 335, "AnonyUserBTN"));
    ASSERT_TRUE(WaitFor([&] { return !FindTitle(Utf8("登录对话框"), login); })) << "the second sign-in did not end";
    EXPECT_EQ(s.service.RequestCount("getanonyuser"), 2);
    EXPECT_EQ(items(), registered);

    ClickRested(lobby, lobbySkin.Center("MinBTN"));
    ASSERT_TRUE(WaitFor([&] { return !FindTitle(Utf8("泽秀美女视频"), lobby); })) << "the lobby was not minimised";
    choose(0, "varnet_sni_menu_lobby.png");  // 显示主窗口
    ASSERT_TRUE(WaitFor([&] { return FindTitle(Utf8("泽秀美女视频"), lobby); })) << "显示主窗口 did not show the lobby";
    usleep(500000);
    Screenshot(screen, shots + "/varnet_sni_lobby_shown.png");
    choose(1, "varnet_sni_menu_quit.png");  // 退出
    RECT tip;
    ASSERT_TRUE(WaitFor([&] { return FindTitle(Utf8("泽嘉提示"), tip); })) << "退出 did not ask";
    usleep(300000);
    Screenshot(screen, shots + "/varnet_sni_quit_asks.png");
    ClickRested(tip, At("SoftCloseTipSkin.xml", 300, 150, "btnOK"));
    ASSERT_TRUE(WaitFor([&] { return s.program.Exited(); }, 20000)) << "Varnet did not end";
    EXPECT_TRUE(WIFEXITED(s.program.Status()) && WEXITSTATUS(s.program.Status()) == 0);

    // At the login dialog: 退出 ends the program.
    Started again;
    ASSERT_TRUE(again.Start("varnet-sni2", "", {{"DBUS_SESSION_BUS_ADDRESS", tray.Address()}}));
    ASSERT_TRUE(WaitFor([&] { return FindTitle(Utf8("登录对话框"), login); })) << "no login dialog";
    ASSERT_TRUE(WaitFor([&] { return items().find("varnet") != std::string::npos; })) << items();
    usleep(800000);
    choose(1, "varnet_sni_menu_login_quit.png");  // 退出
    ASSERT_TRUE(WaitFor([&] { return again.program.Exited(); }, 20000)) << "Varnet did not end";
    EXPECT_TRUE(WIFEXITED(again.program.Status()) && WEXITSTATUS(again.program.Status()) == 0);
}
