// The toolkit's theme, loaded when the first widget the toolkit draws itself is made (see UIBackendGtk.h).
//
// GTK parses its theme when its settings are made, before the first window: for the default theme a style
// sheet of 170 KB, a third of a bare window's start-up and about 2 MiB. Skinned windows paint every pixel
// themselves and style their entries with a sheet of their own, so the settings are made with a small theme
// of ours (theme/gtk.css) set as the application's choice. Loading the real one takes that choice back:
// the value of GTK's settings files (or its default), then the desktop's (XSETTINGS) as GTK takes it when
// it changes, one theme load for both.
#include <gtk/gtk.h>

#include "UIBackendGtk.h"
#include "Win32.h"

extern "C" void varnet_skin_theme_register_resource(void);

namespace DuiLib {
namespace {

constexpr char kSkinTheme[] = "VarnetSkin";  // the resource /org/gtk/libgtk/theme/VarnetSkin/gtk.css

bool g_standIn = false;  // the settings carry our theme; the toolkit's is still to load
void (*g_settingsConstructed)(GObject*) = nullptr;

void OnSettingsConstructed(GObject* settings) {
    if (g_settingsConstructed) g_settingsConstructed(settings);
    g_object_set(settings, "gtk-theme-name", kSkinTheme, nullptr);
    g_standIn = true;
}

// Widgets that draw nothing of the theme's but an entry's selection: the parts of a skinned window, and the
// picture of a status icon in a legacy tray.
bool SkinOnly(GtkWidget* w) {
    const GType t = G_OBJECT_TYPE(w);
    if (t == GTK_TYPE_LAYOUT || t == GTK_TYPE_FIXED || t == GTK_TYPE_DRAWING_AREA || t == GTK_TYPE_ENTRY) return true;
    GtkWidget* parent = gtk_widget_get_parent(w);
    return t == GTK_TYPE_IMAGE && parent && g_str_equal(G_OBJECT_TYPE_NAME(parent), "GtkTrayIcon");
}

void FindThemed(GtkWidget* w, gpointer found) {
    if (*static_cast<bool*>(found)) return;
    if (!SkinOnly(w)) *static_cast<bool*>(found) = true;
    else if (GTK_IS_CONTAINER(w)) gtk_container_forall(GTK_CONTAINER(w), FindThemed, found);
}

void LoadStandInTheme() {
    if (!g_standIn) return;
    g_standIn = false;
    GtkSettings* settings = gtk_settings_get_default();
    GdkScreen* screen = gdk_screen_get_default();
    if (!settings || !screen) return;
    g_object_freeze_notify(G_OBJECT(settings));
    gtk_settings_reset_property(settings, "gtk-theme-name");
    GdkEvent* changed = gdk_event_new(GDK_SETTING);
    changed->setting.window = GDK_WINDOW(g_object_ref(gdk_screen_get_root_window(screen)));
    changed->setting.send_event = TRUE;
    changed->setting.action = GDK_SETTING_ACTION_CHANGED;
    changed->setting.name = g_strdup("gtk-theme-name");
    gtk_main_do_event(changed);
    gdk_event_free(changed);
    g_object_thaw_notify(G_OBJECT(settings));
}

void RemoveHooks();

// A widget tree joining a window passes here until the theme is loaded: one that holds a widget the toolkit
// draws loads it, before that widget is measured or drawn. Trees still being put together are looked at when
// they join a window. The toolkit's tooltip window, made at the first pointer event over any window, counts
// only when a tooltip is asked for (OnQueryTooltip).
gboolean OnParentSet(GSignalInvocationHint*, guint count, const GValue* params, gpointer) {
    GtkWidget* w = count > 0 ? GTK_WIDGET(g_value_get_object(&params[0])) : nullptr;
    GtkWidget* top = w && gtk_widget_get_parent(w) ? gtk_widget_get_toplevel(w) : nullptr;
    if (!top || !GTK_IS_WINDOW(top) || g_str_equal(G_OBJECT_TYPE_NAME(top), "GtkTooltipWindow")) return TRUE;
    bool themed = false;
    FindThemed(w, &themed);
    if (!themed) return TRUE;
    RemoveHooks();
    LoadStandInTheme();
    return TRUE;
}

gboolean OnQueryTooltip(GSignalInvocationHint*, guint, const GValue*, gpointer) {
    RemoveHooks();
    LoadStandInTheme();
    return TRUE;
}

struct Hook {
    const char* signal;
    GSignalEmissionHook call;
    guint id;
    gulong hook;
};
Hook g_hooks[] = {{"parent-set", OnParentSet, 0, 0}, {"query-tooltip", OnQueryTooltip, 0, 0}};

void RemoveHooks() {
    for (Hook& h : g_hooks) {
        if (h.hook) g_signal_remove_emission_hook(h.id, h.hook);
        h.hook = 0;
    }
}

}  // namespace

void UIBackendGtkDeferTheme() {
    ::AssertUIThread("UIBackendGtkDeferTheme");
    const char* forced = g_getenv("GTK_THEME");
    if (g_standIn || (forced && *forced)) return;
    varnet_skin_theme_register_resource();
    auto* klass = static_cast<GObjectClass*>(g_type_class_ref(GTK_TYPE_SETTINGS));
    g_settingsConstructed = klass->constructed;
    klass->constructed = OnSettingsConstructed;
    gtk_settings_get_default();  // made now, with our theme; nothing when they were made before
    klass->constructed = g_settingsConstructed;
    g_type_class_unref(klass);
    if (!g_standIn) return;
    for (Hook& h : g_hooks) {
        h.id = g_signal_lookup(h.signal, GTK_TYPE_WIDGET);
        h.hook = g_signal_add_emission_hook(h.id, 0, h.call, nullptr, nullptr);
    }
}

void UIBackendGtkLoadTheme() {
    ::AssertUIThread("UIBackendGtkLoadTheme");
    RemoveHooks();
    LoadStandInTheme();
}

bool UIBackendGtkThemeLoaded() {
    return !g_standIn;
}

}  // namespace DuiLib
