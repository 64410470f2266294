// The toolkit's theme on the test display: skinned windows, their one-line entries and video views draw without
// it; the first widget the toolkit draws itself loads it before it is drawn, the desktop's choice of theme
// included; a skinned entry looks the same before and after. The theme loads once per process, and every test
// here runs in a process of its own, also where the program runs them all. Skipped without VARNET_TEST_DISPLAY.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "RichEditCtrlEx.h"
#include "RoomUiFakes.h"
#include "RoomUiTestSupport.h"
#include "UIBackendGtk.h"
#include "VideoGtkPresenter.h"
#include "WebView.h"
#include "OwnProcess.h"
#include "TestUtil.h"
#include "WindowShot.h"
#include "XvfbDesktop.h"

using namespace DuiLib;

namespace {

std::string ThemeName() {
    gchar* name = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-theme-name", &name, nullptr);
    std::string s = name ? name : "";
    g_free(name);
    return s;
}

// A skinned window whose whole face is one edit control.
class EditWnd : public CWindowWnd {
public:
    explicit EditWnd(bool multiLine) : m_multiLine(multiLine) {}
    const char* GetWindowClassName() const override { return "ThemeEditWnd"; }
    CPaintManagerUI pm;
    CEditUI* edit = nullptr;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        if (uMsg == WM_CREATE) {
            edit = new CEditUI;
            edit->SetBkColor(0xFFFFFFFF);
            edit->SetNativeEditBkColor(0xFFFFFFFF);
            edit->SetTextColor(0xFF000000);
            if (m_multiLine) edit->SetTextStyle(DT_WORDBREAK);
            pm.AttachDialog(edit);
        }
        LRESULT l = 0;
        if (uMsg != WM_CREATE && m_hWnd && pm.MessageHandler(uMsg, wParam, lParam, l)) return l;
        return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    }

protected:
    CPaintManagerUI* GetPaintManager() override { return &pm; }

private:
    bool m_multiLine;
};

GtkWidget* FindEntry(GtkWidget* w) {
    if (GTK_IS_ENTRY(w)) return w;
    GtkWidget* found = nullptr;
    if (GTK_IS_CONTAINER(w)) {
        GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
        for (GList* k = kids; k && !found; k = k->next) found = FindEntry(GTK_WIDGET(k->data));
        g_list_free(kids);
    }
    return found;
}

class ToolkitThemeXvfb : public ::testing::Test {
public:
    void SetUp() override {
        if (std::string why = testsupport::UseTestDisplay({"xdotool"}); !why.empty()) GTEST_SKIP() << why;
    }
    void TearDown() override { SetWindowBackendFactory(nullptr); }

    // False where the test ran in a process of its own instead.
    bool Open() {
        if (testsupport::RanInAProcessOfItsOwn()) return false;
        roomuitest::SetUpOnce();
        EXPECT_TRUE(desktoptest::OpenWindowLibrary("toolkit-theme")) << "cannot open display " << getenv("DISPLAY");
        return !HasFailure();
    }

    // The skinned window with its entry focused and a line typed.
    void OpenEditWindow(bool multiLine = false) {
        wnd = std::make_unique<EditWnd>(multiLine);
        ASSERT_TRUE(wnd->Create(nullptr, "theme", UI_WS_POPUP, 0, 200, 200, 300, 40));
        wnd->ShowWindow(true, true);
        desktoptest::Settle();
        wnd->edit->SetText("hello world");
        wnd->edit->SetFocus();
        desktoptest::Settle();
    }
    GtkWidget* Entry() const {
        GtkWidget* found = nullptr;
        GList* tops = gtk_window_list_toplevels();
        for (GList* t = tops; t && !found; t = t->next) found = FindEntry(GTK_WIDGET(t->data));
        g_list_free(tops);
        return found;
    }
    std::unique_ptr<EditWnd> wnd;
};

struct Row {
    const char* what;
    bool loads;  // the toolkit's theme is loaded once it is made
    std::function<void(ToolkitThemeXvfb&)> make;
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.what;
}

class ThemeRows : public ToolkitThemeXvfb, public ::testing::WithParamInterface<Row> {};

const Row kRows[] = {
    {"a skinned window with its entry and a video view", false,
     [](ToolkitThemeXvfb& t) {
         auto video = CVideoGtkPresenter::Create(t.wnd->GetHWND());
         ASSERT_NE(video, nullptr);
         desktoptest::Settle();
     }},
    {"the entry's own menu", true,
     [](ToolkitThemeXvfb& t) {
         GtkWidget* entry = t.Entry();
         ASSERT_NE(entry, nullptr);
         gboolean shown = FALSE;
         g_signal_emit_by_name(entry, "popup-menu", &shown);
     }},
    {"a control's tooltip", true,
     [](ToolkitThemeXvfb& t) {
         t.wnd->GetBackend()->ShowToolTip("tip", POINT{10, 10});
     }},
    {"a multi-line edit", true,
     [](ToolkitThemeXvfb& t) {
         t.wnd->Close();
         t.OpenEditWindow(true);
     }},
    {"the chat input", true,
     [](ToolkitThemeXvfb& t) {
         static roomtest::NullModalHost host;
         static roomui::CRichEditCtrlEx input;
         ASSERT_TRUE(input.Create(t.wnd->GetHWND(), 0, 0, 300, 40, &host, 1));
     }},
    {"a web pane", true,
     [](ToolkitThemeXvfb& t) {
         webview::IWebView* view = webview::CreateWebView(webview::Engine::WebKit);
         ASSERT_NE(view, nullptr);
         t.wnd->GetBackend()->PlaceNativeWidget(view->GetWidget(), RECT{0, 0, 300, 40}, true);
     }},
    {"a toolkit dialog", true,
     [](ToolkitThemeXvfb&) {
         GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "box");
         EXPECT_TRUE(UIBackendGtkThemeLoaded()) << "loaded when made, before it is shown";
         gtk_widget_destroy(box);
     }},
};

TEST_P(ThemeRows, LoadsBeforeTheToolkitDrawsAWidgetOfItsOwn) {
    if (!Open()) return;
    OpenEditWindow();
    ASSERT_FALSE(UIBackendGtkThemeLoaded()) << ThemeName();
    ASSERT_NE(Entry(), nullptr);
    GetParam().make(*this);
    desktoptest::Settle();
    EXPECT_EQ(UIBackendGtkThemeLoaded(), GetParam().loads);
    EXPECT_EQ(ThemeName() == "Adwaita", GetParam().loads) << ThemeName();
}

INSTANTIATE_TEST_SUITE_P(Widgets, ThemeRows, ::testing::ValuesIn(kRows), [](const auto& info) {
    std::string name;
    for (const char* c = info.param.what; *c; ++c)
        if (isalnum((unsigned char)*c)) name += *c;
    return name;
});

// The entry drawn with its selection: the same pixels under our theme and under the toolkit's.
TEST_F(ToolkitThemeXvfb, ASkinnedEntryLooksTheSameBeforeAndAfterTheThemeLoads) {
    if (!Open()) return;
    OpenEditWindow();
    GtkWidget* entry = Entry();
    ASSERT_NE(entry, nullptr);
    gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
    desktoptest::Settle(500);
    const RECT rc = wnd->GetWindowRect();
    auto pixels = [&] {
        desktoptest::Settle(500);
        return desktoptest::ScreenPixels(rc);
    };
    // The caret blinks: it stays on while the pictures are taken.
    g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", FALSE, nullptr);
    const std::string before = pixels();
    ASSERT_FALSE(UIBackendGtkThemeLoaded());
    UIBackendGtkLoadTheme();
    EXPECT_TRUE(UIBackendGtkThemeLoaded());
    const std::string after = pixels();
    ASSERT_FALSE(before.empty());
    int selected = 0;  // pixels of the selection's colour
    for (size_t i = 0; i + 2 < before.size(); i += 3)
        selected += (uint8_t)before[i] == 0x35 && (uint8_t)before[i + 1] == 0x84 && (uint8_t)before[i + 2] == 0xE4;
    EXPECT_GT(selected, 100);
    EXPECT_TRUE(before == after) << "the entry changed when the toolkit's theme loaded";
}

// The desktop's theme (XSETTINGS, as a desktop session publishes it) is the one loaded, not the toolkit's default.
TEST(ToolkitThemeDesktop, TheDesktopsChoiceIsLoaded) {
    if (std::string why = testsupport::UseTestDisplay({}); !why.empty()) GTEST_SKIP() << why;
    if (testsupport::RanInAProcessOfItsOwn()) return;
    // A settings manager on the display before the toolkit opens it: Net/ThemeName = HighContrast.
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    Window manager = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
    auto pad = [](std::string& s) { s.append((4 - s.size() % 4) % 4, '\0'); };
    auto card32 = [](std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); };
    const std::string key = "Net/ThemeName", value = "HighContrast";
    std::string data(4, '\0');
    data[0] = 0;                 // LSBFirst
    card32(data, 1);             // serial
    card32(data, 1);             // one setting
    data += '\1', data += '\0';  // a string
    const uint16_t keyLen = key.size();
    data.append(reinterpret_cast<const char*>(&keyLen), 2);
    data += key;
    pad(data);
    card32(data, 0);
    card32(data, value.size());
    data += value;
    pad(data);
    Atom settings = XInternAtom(x, "_XSETTINGS_SETTINGS", False);
    XChangeProperty(x, manager, settings, settings, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), data.size());
    Atom selection = XInternAtom(x, ("_XSETTINGS_S" + std::to_string(DefaultScreen(x))).c_str(), False);
    XSetSelectionOwner(x, selection, manager, CurrentTime);
    XSync(x, False);
    ASSERT_EQ(XGetSelectionOwner(x, selection), manager);

    roomuitest::SetUpOnce();
    ASSERT_TRUE(desktoptest::OpenWindowLibrary("toolkit-theme-desktop"));
    EXPECT_FALSE(UIBackendGtkThemeLoaded());
    EXPECT_NE(ThemeName(), value);
    GtkWidget* label = gtk_label_new("a widget the toolkit draws");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window), label);
    EXPECT_TRUE(UIBackendGtkThemeLoaded());
    EXPECT_EQ(ThemeName(), value);
    gtk_widget_destroy(window);
    XDestroyWindow(x, manager);
    XCloseDisplay(x);
}

}  // namespace
