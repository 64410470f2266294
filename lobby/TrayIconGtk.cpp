// The desktop hosts of the program's tray icon. Where the session bus has a StatusNotifierItem watcher, an
// application indicator: the desktop shows its menu, whose choices are posted to the shown record's window
// (kTrayMenuShow, kTrayMenuQuit). Elsewhere a GtkStatusIcon (a legacy tray shows it): a double click and the
// menu button post the record's callback message; the window pops its own menu at the cursor.
#include <gtk/gtk.h>
#include <glib/gstdio.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>

#include "LazyLibrary.h"
#include "TrayIcon.h"
#include "Win32.h"
#include "ZqLib.h"

#include <gdk/gdkx.h>  // after the program's headers: Xlib's macros

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

// The indicator library (and the menu libraries it brings), opened only where the desktop has a watcher for
// indicators.
#define VARNET_INDICATOR_FUNCTIONS(F)              \
    F(app_indicator_new)                           \
    F(app_indicator_set_icon_full)                 \
    F(app_indicator_set_menu)                      \
    F(app_indicator_set_secondary_activate_target) \
    F(app_indicator_set_status)                    \
    F(app_indicator_set_title)
VARNET_LAZY_LIBRARY(IndicatorLibrary, "libayatana-appindicator3.so.1",
                    "the tray icon is a status icon, which only a legacy tray shows", VARNET_INDICATOR_FUNCTIONS)

}  // namespace

#define app_indicator_new VARNET_LAZY_CALL(IndicatorLibrary, app_indicator_new)
#define app_indicator_set_icon_full VARNET_LAZY_CALL(IndicatorLibrary, app_indicator_set_icon_full)
#define app_indicator_set_menu VARNET_LAZY_CALL(IndicatorLibrary, app_indicator_set_menu)
#define app_indicator_set_secondary_activate_target \
    VARNET_LAZY_CALL(IndicatorLibrary, app_indicator_set_secondary_activate_target)
#define app_indicator_set_status VARNET_LAZY_CALL(IndicatorLibrary, app_indicator_set_status)
#define app_indicator_set_title VARNET_LAZY_CALL(IndicatorLibrary, app_indicator_set_title)

namespace {

// Where the icon's events go: the shown record's window, its id and callback message.
struct Target {
    HWND hWnd = nullptr;
    UINT id = 0;
    UINT callback = 0;
    void Post(LPARAM message) const {
        if (hWnd) ::PostMessage(hWnd, callback, id, message);
    }
};

gboolean OnButtonPress(GtkStatusIcon*, GdkEventButton* e, gpointer data) {
    if (e->type == GDK_2BUTTON_PRESS && e->button == 1) static_cast<Target*>(data)->Post(WM_LBUTTONDBLCLK);
    return FALSE;
}

void OnPopupMenu(GtkStatusIcon*, guint, guint, gpointer data) {
    static_cast<Target*>(data)->Post(WM_RBUTTONDOWN);
}

// The record's tip in UTF-8, up to its end or its field's.
std::string Tip(const NOTIFYICONDATAA& d) {
    return Charset::GbkToUtf8(std::string(d.szTip, strnlen(d.szTip, sizeof d.szTip)));
}

GdkPixbuf* Pixbuf(HICON icon) {
    size_t size = 0;
    const unsigned char* png = IconImage(icon, &size);
    if (!png) return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GdkPixbuf* pb = nullptr;
    if (gdk_pixbuf_loader_write(loader, png, size, nullptr) && gdk_pixbuf_loader_close(loader, nullptr))
        pb = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pb) g_object_ref(pb);
    g_object_unref(loader);
    return pb;
}

// One GtkStatusIcon, made when the loop is first idle (a shown window draws first).
class CGtkTrayHost : public ITrayHost {
public:
    bool Show(const NOTIFYICONDATAA& d) override {
        m_target = {d.hWnd, d.uID, d.uCallbackMessage};
        m_visible = true;
        if (d.hIcon != m_shownIcon || !m_picture) {
            if (m_picture) g_object_unref(m_picture);
            m_picture = Pixbuf(d.hIcon);
            m_shownIcon = d.hIcon;
            m_changed = true;
        }
        if (Tip(d) != m_tip) {
            m_tip = Tip(d);
            m_changed = true;
        }
        if (!m_icon && !m_idle) m_idle = g_idle_add_full(G_PRIORITY_LOW, Make, this, nullptr);
        if (m_icon) Update();
        return true;
    }
    void Hide() override {
        m_target = {};
        m_visible = false;
        if (m_icon) gtk_status_icon_set_visible(m_icon, FALSE);
    }
    bool GetRect(DuiLib::RECT& rc) override {
        GdkRectangle area;
        if (!m_icon || !m_visible || !gtk_status_icon_get_geometry(m_icon, nullptr, &area, nullptr)) return false;
        rc = {area.x, area.y, area.x + area.width, area.y + area.height};
        return true;
    }

private:
    static gboolean Make(gpointer data) {
        auto* h = static_cast<CGtkTrayHost*>(data);
        h->m_idle = 0;
        h->m_icon = gtk_status_icon_new();
        g_signal_connect(h->m_icon, "button-press-event", G_CALLBACK(OnButtonPress), &h->m_target);
        g_signal_connect(h->m_icon, "popup-menu", G_CALLBACK(OnPopupMenu), &h->m_target);
        h->m_changed = true;
        h->Update();
        return G_SOURCE_REMOVE;
    }
    void Update() {
        if (m_changed) {
            m_changed = false;
            if (m_picture) gtk_status_icon_set_from_pixbuf(m_icon, m_picture);
            else gtk_status_icon_set_from_icon_name(m_icon, "video-display");
            gtk_status_icon_set_tooltip_text(m_icon, m_tip.c_str());
            gtk_status_icon_set_title(m_icon, m_tip.c_str());
        }
        gtk_status_icon_set_visible(m_icon, m_visible);
    }

    GtkStatusIcon* m_icon = nullptr;
    guint m_idle = 0;
    Target m_target;
    bool m_visible = false;
    bool m_changed = false;
    HICON m_shownIcon = nullptr;
    GdkPixbuf* m_picture = nullptr;
    std::string m_tip;
};

void PostChoice(GtkMenuItem* item, gpointer data) {
    static_cast<Target*>(data)->Post(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "varnet-choice")));
}

// One application indicator for the program's life: the host that shows it keeps its object path, and a
// second indicator of the same program would not be taken in its place, so it is never remade.
class CIndicatorTrayHost : public ITrayHost {
public:
    ~CIndicatorTrayHost() override {
        if (!m_iconFile.empty()) g_unlink(m_iconFile.c_str());
        if (!m_dir.empty()) g_rmdir(m_dir.c_str());
    }
    bool Show(const NOTIFYICONDATAA& d) override {
        m_target = {d.hWnd, d.uID, d.uCallbackMessage};
        if (!m_indicator) Make(d);
        else if (d.hIcon != m_shownIcon) SetIcon(d.hIcon);
        app_indicator_set_title(m_indicator, Tip(d).c_str());
        app_indicator_set_status(m_indicator, APP_INDICATOR_STATUS_ACTIVE);
        return true;
    }
    void Hide() override {
        m_target = {};
        if (m_indicator) app_indicator_set_status(m_indicator, APP_INDICATOR_STATUS_PASSIVE);
    }

private:
    void Make(const NOTIFYICONDATAA& d) {
        m_shownIcon = d.hIcon;
        m_iconFile = WriteIcon(d.hIcon);
        std::string key = "varnet-" + std::to_string((long)getpid());
        m_indicator = app_indicator_new(key.c_str(), m_iconFile.empty() ? "video-display" : m_iconFile.c_str(),
                                        APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        m_menu = gtk_menu_new();
        g_object_ref_sink(m_menu);
        GtkWidget* show = nullptr;
        for (auto [text, choice] :
             {std::pair<const char*, UINT>{"显示主窗口", kTrayMenuShow}, {"退出", kTrayMenuQuit}}) {
            GtkWidget* item = gtk_menu_item_new_with_label(Charset::GbkToUtf8(text).c_str());
            g_object_set_data(G_OBJECT(item), "varnet-choice", GUINT_TO_POINTER(choice));
            g_signal_connect(item, "activate", G_CALLBACK(PostChoice), &m_target);
            gtk_menu_shell_append(GTK_MENU_SHELL(m_menu), item);
            if (!show) show = item;
        }
        gtk_widget_show_all(m_menu);
        app_indicator_set_menu(m_indicator, GTK_MENU(m_menu));
        app_indicator_set_secondary_activate_target(m_indicator, show);  // a middle click shows the window
    }
    // A new picture goes under a new file name: a host reloads a name only when it changes.
    void SetIcon(HICON icon) {
        m_shownIcon = icon;
        std::string old = m_iconFile;
        m_iconFile = WriteIcon(icon);
        app_indicator_set_icon_full(m_indicator, m_iconFile.empty() ? "video-display" : m_iconFile.c_str(), "");
        if (!old.empty()) g_unlink(old.c_str());
    }
    // The indicator names its picture by a file: the icon's PNG in a private folder; empty when it has none.
    std::string WriteIcon(HICON icon) {
        size_t size = 0;
        const unsigned char* png = IconImage(icon, &size);
        if (!png) return "";
        if (m_dir.empty()) {
            gchar* dir = g_dir_make_tmp("varnet-tray-XXXXXX", nullptr);
            if (!dir) return "";
            m_dir = dir;
            g_free(dir);
        }
        std::string file = m_dir + "/icon-" + std::to_string(++m_files) + ".png";
        if (!g_file_set_contents(file.c_str(), reinterpret_cast<const gchar*>(png), (gssize)size, nullptr)) return "";
        return file;
    }

    AppIndicator* m_indicator = nullptr;  // kept to the end: the process's end takes it off the bus
    GtkWidget* m_menu = nullptr;
    Target m_target;
    HICON m_shownIcon = nullptr;
    std::string m_iconFile;
    std::string m_dir;
    unsigned m_files = 0;
};

bool HasStatusNotifierWatcher() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    GVariant* r =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                    G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    gboolean has = FALSE;
    if (r) {
        g_variant_get(r, "(b)", &has);
        g_variant_unref(r);
    }
    g_object_unref(bus);
    return has;
}

bool HasLegacyTray() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
    return XGetSelectionOwner(x, XInternAtom(x, name.c_str(), False)) != None;
}

}  // namespace

DesktopTray FindDesktopTray() {
    if (HasStatusNotifierWatcher()) return DesktopTray::StatusNotifier;
    return HasLegacyTray() ? DesktopTray::Legacy : DesktopTray::NoTray;
}

DesktopTray EnableDesktopTray() {
    DesktopTray tray = FindDesktopTray();
    if (tray == DesktopTray::StatusNotifier && IndicatorLibrary::Get().Open()) {
        static CIndicatorTrayHost indicators;
        SetTrayHost(&indicators);
    } else {
        static CGtkTrayHost icons;  // also where no tray is there yet: a legacy tray started later shows it
        SetTrayHost(&icons);
    }
    return tray;
}
