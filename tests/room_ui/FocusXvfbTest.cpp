// Where the keyboard goes, as real windows on the test display: which kinds of window take the focus under a
// window manager (openbox, started when none runs), Tab and Space among a window's controls, and keys through
// GTK's own input method in every kind of field. Skipped without VARNET_TEST_DISPLAY, xdotool or openbox.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <unistd.h>

#include <set>
#include <string>

#include "GtkLogWatch.h"
#include "HoverBtnWnd.h"
#include "RichEditCtrlEx.h"
#include "RoomUiFakes.h"
#include "RoomUiTestSupport.h"
#include "TestUtil.h"
#include "UIBackendGtk.h"
#include "UIGiftPopups.h"
#include "WindowShot.h"
#include "WindowManager.h"
#include "XvfbDesktop.h"

using namespace DuiLib;
using desktoptest::Settle;
using desktoptest::Shell;

namespace {

bool Xdo(const std::string& args) {
    return system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

unsigned long XidOf(CWindowWnd& w) {
    const std::string hex =
        Shell("xdotool search --onlyvisible --name '^" + std::string(w.GetWindowClassName()) + "-focus$' | head -1");
    return std::strtoul(hex.c_str(), nullptr, 10);
}

// The screen's pixels in rc.
std::string Grab(const RECT& rc) {
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), rc.left, rc.top, rc.right - rc.left,
                                               rc.bottom - rc.top);
    if (!pb) return "";
    std::string px(reinterpret_cast<const char*>(gdk_pixbuf_get_pixels(pb)), gdk_pixbuf_get_byte_length(pb));
    g_object_unref(pb);
    return px;
}

// Whether the window manager shows its window cycle (openbox's list of windows while Alt is held).
bool CycleShows() {
    return !Shell("xdotool search --onlyvisible --classname '^OPENBOX_FOCUS_CYCLE_POPUP$'").empty();
}

unsigned long ActiveWindow() {
    return std::strtoul(Shell("xdotool getactivewindow").c_str(), nullptr, 10);
}

// A window of a given class name with a root of the given controls (or a plain one).
class PlainWnd : public CWindowWnd {
public:
    explicit PlainWnd(const char* cls = "plain") : m_cls(cls) {}
    const char* GetWindowClassName() const override { return m_cls; }
    CPaintManagerUI pm;
    CControlUI* root = nullptr;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        if (uMsg == WM_CREATE) {
            pm.Init(m_hWnd, GetBackend());
            if (!root) {
                root = new CControlUI;
                root->SetBkColor(0xFFE8EEF6);
            }
            pm.AttachDialog(root);
        }
        LRESULT l = 0;
        if (uMsg != WM_CREATE && m_hWnd && pm.MessageHandler(uMsg, wParam, lParam, l)) return l;
        return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    }

protected:
    CPaintManagerUI* GetPaintManager() override { return &pm; }

private:
    const char* m_cls;
};

struct NoHover : roomui::IMsgViewHoverBtnCallBack {
    int clicks = 0;
    void OnHoverBtnClick(int) override { ++clicks; }
};

class FocusXvfbTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string why = testsupport::UseTestDisplay({"xdotool", "xprop"}); !why.empty()) GTEST_SKIP() << why;
        setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);  // GTK's own input method for every field
        roomuitest::SetUpOnce();
        ASSERT_TRUE(UIBackendGtkInit()) << "cannot open display " << getenv("DISPLAY");
        CPaintManagerUI::SetInstancePath(VARNET_BINARY_DIR "/bin");
        // One for the whole run: a window manager's leaving would leave its mark on the display.
        static desktoptest::WindowManager wm;
        static std::string why;
        static const bool runs = wm.Start(&why);
        if (!runs) GTEST_SKIP() << why;
    }
    void TearDown() override { SetWindowBackendFactory(nullptr); }
};

// Shows the window as the program does (asking for activation), then clicks it: whether it took the focus
// from the owner, and what the window manager is told of it.
TEST_F(FocusXvfbTest, OnlyMainWindowsDialogsAndMenusTakeTheFocus) {
    PlainWnd owner("owner");
    ASSERT_TRUE(owner.Create(nullptr, "owner-focus", UI_WS_POPUP, 0, 100, 100, 500, 400));
    owner.ShowWindow(true, true);
    Settle();
    const unsigned long ownerId = XidOf(owner);
    ASSERT_TRUE(PumpUntil([&] { return ownerId && ActiveWindow() == ownerId; }, 10000));

    NoHover hover;
    roomui::CHoverBtnWnd button;  // the chat panes' × and ↓
    CUIGiftPreview card;          // the gift panel's card
    PlainWnd dialog("dialog"), menu("menu"), tool("tool");
    struct Row {
        const char* kind;
        CWindowWnd* wnd;
        std::function<bool()> create;
        bool takesFocus;
        bool listed;  // in the task bar and the window cycle
    } rows[] = {
        {"dialog", &dialog,
         [&] { return dialog.Create(owner.GetHWND(), "dialog-focus", UI_WS_POPUP, 0, 650, 100, 200, 150) != nullptr; },
         true, true},
        {"menu and emoticon panel (tool popup)", &menu,
         [&] {
             return menu.Create(owner.GetHWND(), "menu-focus", UI_WS_POPUP, UI_WS_EX_TOOLWINDOW, 650, 300, 120, 120) !=
                    nullptr;
         },
         true, false},
        {"hover button", &button,
         [&] {
             if (!button.Create("", 0, &hover, owner.GetHWND())) return false;
             button.SetWindowText("varnetroom_btnwndclassname-focus");
             button.MoveWindow(650, 500, roomui::CHoverBtnWnd::kWidth, roomui::CHoverBtnWnd::kHeight);
             return true;
         },
         false, false},
        {"gift card", &card,
         [&] {
             if (!card.Create(owner.GetHWND(), "VarnetGiftPreview-focus", UI_WS_POPUP,
                              UI_WS_EX_TOOLWINDOW | UI_WS_EX_NOACTIVATE))
                 return false;
             card.MoveWindow(650, 600, 236, 120);
             return true;
         },
         false, false},
    };
    for (Row& r : rows) {
        SCOPED_TRACE(r.kind);
        owner.ShowWindow(true, true);
        ASSERT_TRUE(PumpUntil([&] { return ActiveWindow() == ownerId; }, 10000));
        ASSERT_TRUE(r.create());
        r.wnd->ShowWindow(true, true);
        Settle();
        unsigned long id = 0;
        ASSERT_TRUE(PumpUntil([&] { return (id = XidOf(*r.wnd)) != 0; }, 10000));
        const RECT rc = r.wnd->GetWindowRect();
        Xdo("mousemove " + std::to_string(rc.left + 5) + " " + std::to_string(rc.top + 5) + " click 1");
        Settle(300);
        if (r.takesFocus) EXPECT_TRUE(PumpUntil([&] { return ActiveWindow() == id; }, 10000));
        else EXPECT_EQ(ActiveWindow(), ownerId) << "the focus went to it";
        const std::string props = Shell("xprop -id " + std::to_string(id) + " _NET_WM_STATE WM_TRANSIENT_FOR WM_HINTS");
        EXPECT_EQ(props.find("_NET_WM_STATE_SKIP_TASKBAR") == std::string::npos, r.listed) << props;
        EXPECT_EQ(props.find("_NET_WM_STATE_SKIP_PAGER") == std::string::npos, r.listed) << props;
        EXPECT_NE(props.find("WM_TRANSIENT_FOR(WINDOW): window id"), std::string::npos) << "not stacked with its owner";
        EXPECT_EQ(props.find("input focus: False") == std::string::npos, r.takesFocus) << props;
        r.wnd->ShowWindow(false, false);
        ::DestroyWindow(r.wnd->GetHWND());
        Settle(100);
    }
    EXPECT_EQ(hover.clicks, 1);
    ::DestroyWindow(owner.GetHWND());
}

// Alt+Tab under the window manager with a room's helpers shown as the room shows them (the chat pane's × and
// ↓, the gift card): each press moves the focus to the other main window, never to a helper.
TEST_F(FocusXvfbTest, AltTabCyclesTheMainWindowsOnly) {
    PlainWnd lobby("lobby"), room("room");
    ASSERT_TRUE(lobby.Create(nullptr, "lobby-cycle", UI_WS_POPUP, 0, 60, 60, 400, 300));
    ASSERT_TRUE(room.Create(nullptr, "room-cycle", UI_WS_POPUP, 0, 300, 200, 600, 500));
    NoHover hover;
    roomui::CHoverBtnWnd clear, scroll;
    CUIGiftPreview card;
    ASSERT_TRUE(clear.Create("", 0, &hover, room.GetHWND()));
    ASSERT_TRUE(scroll.Create("", 1, &hover, room.GetHWND()));
    ASSERT_TRUE(card.Create(room.GetHWND(), "card-cycle", UI_WS_POPUP, UI_WS_EX_TOOLWINDOW | UI_WS_EX_NOACTIVATE));
    clear.SetWindowText("clear-cycle");
    scroll.SetWindowText("scroll-cycle");
    lobby.ShowWindow(true, true);
    room.ShowWindow(true, true);
    auto xid = [](const char* name) {
        return std::strtoul(
            Shell("xdotool search --onlyvisible --name '^" + std::string(name) + "$' | head -1").c_str(), nullptr, 10);
    };
    unsigned long lobbyId = 0, roomId = 0;
    ASSERT_TRUE(PumpUntil([&] { return (lobbyId = xid("lobby-cycle")) && (roomId = xid("room-cycle")); }, 10000));
    ASSERT_TRUE(PumpUntil([&] { return ActiveWindow() == roomId; }, 10000));
    const int w = roomui::CHoverBtnWnd::kWidth, h = roomui::CHoverBtnWnd::kHeight;
    clear.MoveWindow(700, 220, w, h);
    scroll.MoveWindow(700 + w, 220, w, h);
    card.MoveWindow(400, 400, 236, 120);
    for (CWindowWnd* popup : {(CWindowWnd*)&clear, (CWindowWnd*)&scroll, (CWindowWnd*)&card})
        popup->ShowWindow(true, false);
    ASSERT_TRUE(PumpUntil([&] { return xid("clear-cycle") && xid("scroll-cycle") && xid("card-cycle"); }, 10000));
    EXPECT_EQ(ActiveWindow(), roomId) << "a helper took the focus when shown";

    std::set<unsigned long> reached;
    unsigned long active = roomId;
    for (int press = 0; press < 4; ++press) {
        SCOPED_TRACE(press);
        // Held as a user holds it: the window manager ends the cycle when Alt goes up. Alt goes up once its
        // cycle shows (it has the keyboard then); a release before would reach the window, and the cycle stay.
        ASSERT_TRUE(Xdo("keydown alt key Tab"));
        EXPECT_TRUE(PumpUntil([] { return CycleShows(); }, 10000)) << "no window cycle";
        ASSERT_TRUE(Xdo("keyup alt"));
        const unsigned long before = active;
        EXPECT_TRUE(PumpUntil([&] { return (active = ActiveWindow()) != before; }, 10000)) << "the focus stayed";
        EXPECT_TRUE(active == lobbyId || active == roomId) << "a helper is in the cycle: " << active;
        reached.insert(active);
    }
    EXPECT_EQ(reached, (std::set<unsigned long>{lobbyId, roomId}));
    for (CWindowWnd* wnd :
         {(CWindowWnd*)&clear, (CWindowWnd*)&scroll, (CWindowWnd*)&card, (CWindowWnd*)&room, (CWindowWnd*)&lobby})
        ::DestroyWindow(wnd->GetHWND());
    Settle(100);
}

// Tab walks the tab stops in the skin's order, Shift+Tab back; the focused button shows a ring and Space
// presses it; a mouse press hides the ring again.
TEST_F(FocusXvfbTest, TabMovesAShownFocusAndSpacePressesTheButton) {
    PlainWnd wnd("tabs");
    auto* root = new CVerticalLayoutUI;
    root->SetBkColor(0xFFFFFFFF);
    auto* edit = new CEditUI;
    edit->SetFixedHeight(26);
    auto* a = new CButtonUI;
    a->SetText("甲");
    a->SetFixedHeight(30);
    a->SetBkColor(0xFF2F7FE8);
    auto* b = new CButtonUI;
    b->SetText("乙");
    b->SetFixedHeight(30);
    root->Add(edit);
    root->Add(a);
    root->Add(b);
    wnd.root = root;
    ASSERT_TRUE(wnd.Create(nullptr, "tabs-focus", UI_WS_POPUP, 0, 100, 100, 200, 120));
    int clicks = 0;
    struct Counter : INotifyUI {
        int* n;
        CControlUI* a;
        void Notify(TNotifyUI& m) override { *n += m.sType == DUI_MSGTYPE_CLICK && m.pSender == a; }
    } counter;
    counter.n = &clicks;
    counter.a = a;
    wnd.pm.AddNotifier(&counter);
    wnd.ShowWindow(true, true);
    Settle();
    ASSERT_TRUE(PumpUntil([&] { return XidOf(wnd) && ActiveWindow() == XidOf(wnd); }, 10000));
    ASSERT_TRUE(PumpUntil([&] { return wnd.pm.GetFocus() == edit; }, 5000)) << "no first tab stop";
    const RECT frame = wnd.GetWindowRect(), ra = a->GetPos();
    const RECT onScreen{frame.left + ra.left, frame.top + ra.top, frame.left + ra.right, frame.top + ra.bottom};
    const auto before = Grab(onScreen);
    Xdo("key Tab");
    ASSERT_TRUE(PumpUntil([&] { return wnd.pm.GetFocus() == a; }, 5000));
    EXPECT_TRUE(wnd.pm.ShowsFocusCue());
    Settle(200);
    EXPECT_NE(Grab(onScreen), before) << "the focused button looks as before";
    Xdo("key space");
    EXPECT_TRUE(PumpUntil([&] { return clicks == 1; }, 5000));
    Xdo("key Tab");
    EXPECT_TRUE(PumpUntil([&] { return wnd.pm.GetFocus() == b; }, 5000));
    Xdo("key shift+Tab shift+Tab");
    EXPECT_TRUE(PumpUntil([&] { return wnd.pm.GetFocus() == edit; }, 5000));
    Xdo("type x");
    EXPECT_TRUE(PumpUntil([&] { return edit->GetText() == "x"; }, 5000)) << "typing did not reach it";
    Xdo("mousemove " + std::to_string(onScreen.left + 5) + " " + std::to_string(onScreen.top + 5) + " click 1");
    EXPECT_TRUE(PumpUntil([&] { return clicks == 2; }, 5000));
    EXPECT_FALSE(wnd.pm.ShowsFocusCue());
    ::DestroyWindow(wnd.GetHWND());
}

// Each kind of field of the window library through GTK's own input method (the chat input, a view of its own,
// in the next test): a composition (Ctrl+Shift+U and a code) ended by Enter keeps its character and is not the
// field's Enter; then Enter, Escape and Tab reach the window; no warning of GTK meanwhile.
TEST_F(FocusXvfbTest, EveryFieldKindTakesKeysThroughItsInputMethod) {
    PlainWnd wnd("fields");
    auto* root = new CVerticalLayoutUI;
    root->SetBkColor(0xFFFFFFFF);
    auto* line = new CEditUI;
    line->SetFixedHeight(26);
    auto* password = new CEditUI;
    password->SetFixedHeight(26);
    password->SetAttribute("password", "true");
    auto* multi = new CEditUI;
    multi->SetFixedHeight(60);
    multi->SetAttribute("multiline", "true");
    root->Add(line);
    root->Add(password);
    root->Add(multi);
    wnd.root = root;
    ASSERT_TRUE(wnd.Create(nullptr, "fields-focus", UI_WS_POPUP, 0, 100, 100, 300, 260));
    int returns = 0;
    struct Counter : INotifyUI {
        int* n;
        void Notify(TNotifyUI& m) override { *n += m.sType == DUI_MSGTYPE_RETURN; }
    } counter;
    counter.n = &returns;
    wnd.pm.AddNotifier(&counter);
    wnd.ShowWindow(true, true);
    Settle();
    ASSERT_TRUE(PumpUntil([&] { return XidOf(wnd) && ActiveWindow() == XidOf(wnd); }, 10000));
    testsupport::GtkLogWatch log;
    const std::string zhong = "\xd6\xd0";  // 中
    struct Row {
        const char* kind;
        std::function<void()> focus;
        std::function<std::string()> text;
        std::function<int()> enters;
    } rows[] = {
        {"one-line", [&] { line->SetFocus(); }, [&] { return std::string(line->GetText().c_str()); },
         [&] { return returns; }},
        {"password", [&] { password->SetFocus(); }, [&] { return std::string(password->GetText().c_str()); },
         [&] { return returns; }},
        {"multi-line", [&] { multi->SetFocus(); }, [&] { return std::string(multi->GetText().c_str()); },
         [&] { return returns; }},
    };
    for (Row& r : rows) {
        SCOPED_TRACE(r.kind);
        r.focus();
        Settle(200);
        const int enters = r.enters();
        ASSERT_TRUE(Xdo("key --delay 80 ctrl+shift+u 4 e 2 d Return"));
        EXPECT_TRUE(PumpUntil([&] { return r.text() == zhong; }, 5000))
            << "the composition was lost: " << GbkToUtf8(r.text());
        EXPECT_EQ(r.enters(), enters) << "the Enter that ended the composition went on";
        ASSERT_TRUE(Xdo("key Return"));
        EXPECT_TRUE(PumpUntil([&] { return r.enters() == enters + 1; }, 5000)) << "Enter did not come";
        Xdo("key Escape Tab");
        Settle(200);
    }
    EXPECT_TRUE(log.Messages().empty()) << log.Messages().front();
    ::DestroyWindow(wnd.GetHWND());
}

// The chat input through GTK's own input method: a composition ended by Enter keeps its character and is not
// the input's Enter; the next Enter is.
TEST_F(FocusXvfbTest, TheChatInputTakesACompositionEndedByEnter) {
    PlainWnd wnd("chat");
    ASSERT_TRUE(wnd.Create(nullptr, "chat-focus", UI_WS_POPUP, 0, 100, 100, 360, 120));
    wnd.ShowWindow(true, true);
    roomtest::NullModalHost host;
    roomui::CRichEditCtrlEx input;
    ASSERT_TRUE(input.Create(wnd.GetHWND(), 10, 10, 340, 100, &host, 1));
    int enters = 0;
    input.Edit().OnKey = [&](const richedit::KeyEvent& k) { return k.vk == VK_RETURN && ++enters; };
    input.Edit().SetFocus();
    Settle();
    ASSERT_TRUE(PumpUntil([&] { return XidOf(wnd) && ActiveWindow() == XidOf(wnd); }, 10000));
    const RECT rc = wnd.GetWindowRect();
    Xdo("mousemove " + std::to_string(rc.left + 300) + " " + std::to_string(rc.top + 90) + " click 1");
    Settle(200);
    testsupport::GtkLogWatch log;
    ASSERT_TRUE(Xdo("key --delay 80 ctrl+shift+u 4 e 2 d Return"));
    std::string text;
    EXPECT_TRUE(PumpUntil([&] { return input.GetContentText(text), text == "中"; }, 5000))
        << "the composition was lost: " << GbkToUtf8(text);
    EXPECT_EQ(enters, 0) << "the Enter that ended the composition went on";
    ASSERT_TRUE(Xdo("key Return"));
    EXPECT_TRUE(PumpUntil([&] { return enters == 1; }, 5000));
    EXPECT_TRUE(log.Messages().empty()) << log.Messages().front();
    ::DestroyWindow(wnd.GetHWND());
}

}  // namespace
