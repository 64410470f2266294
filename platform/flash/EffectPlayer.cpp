/*
 * Shows a gift effect, an animated picture over a caption such as "Rose x3", in a borderless,
 * unfocusable, click-through popup. It talks to a host in XML invoke strings: Raise sends requests
 * through OnRequest, and CallFunction takes the host's calls. Create arms a zero-delay Init
 * request. The host's ShowGift starts an effect, which raises ShowGift and, after m_effectMs,
 * Close. Under X11 the popup stays right above its owner's frame and helper windows, and restacks
 * when a GDK event filter sees those windows change.
 */
#include "EffectPlayer.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "RichEditView.h"
#include "UIRender.h"
#include "ZqLib.h"

// Last: its macros would reach the headers above.
#include <gdk/gdkx.h>

namespace flash {

namespace {
std::string Invoke(const char* name, const std::vector<std::string>& args) {
    std::string x = std::string("<invoke name=\"") + name + "\" returntype=\"xml\">";
    for (const auto& a : args) x += "<arguments><string>" + XmlEscape(a) + "</string></arguments>";
    return x + "</invoke>";
}
// The top-level window of a window of the library (carrying its handle as "varnet-hwnd").
GtkWidget* WindowOf(HWND hwnd) {
    // Returns null when no toplevel carries the handle. Only the list is freed, not the windows in
    // it.
    if (!hwnd) return nullptr;
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l && !found; l = l->next)
        if (g_object_get_data(G_OBJECT(l->data), "varnet-hwnd") == hwnd) found = GTK_WIDGET(l->data);
    g_list_free(all);
    return found;
}

// The child of the root that holds an X window: its window manager's frame, or the window itself.
::Window RootChildOf(Display* d, ::Window w) {
    // Climbs one parent at a time until the parent is the root. It returns 0 when a query fails,
    // for example when the window goes away during the walk.
    for (;;) {
        ::Window root = 0, parent = 0, *kids = nullptr;
        unsigned n = 0;
        if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
        if (kids) XFree(kids);
        if (!parent || parent == root) return w;
        w = parent;
    }
}
// The frames of the owner's shown helper windows (transient for it, never taking the focus: the chat panes'
// hover buttons): they belong to the owner's own layer.
std::vector<::Window> HelperFramesOf(Display* d, GtkWidget* owner) {
    std::vector<::Window> out;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
        GtkWindow* w = GTK_WINDOW(l->data);
        GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
        if (gtk_window_get_transient_for(w) == GTK_WINDOW(owner) && !gtk_window_get_accept_focus(w) && gw &&
            GDK_IS_X11_WINDOW(gw) && gtk_widget_get_mapped(GTK_WIDGET(w)))
            out.push_back(RootChildOf(d, GDK_WINDOW_XID(gw)));
    }
    g_list_free(all);
    return out;
}

// GDK_FILTER_CONTINUE lets GDK handle every event as usual after the player has seen it.
GdkFilterReturn FilterDisplayEvent(GdkXEvent* xevent, GdkEvent*, gpointer self) {
    static_cast<CEffectPlayer*>(self)->OnDisplayEvent(xevent);
    return GDK_FILTER_CONTINUE;
}
}  // namespace

CEffectPlayer::CEffectPlayer() = default;

CEffectPlayer::~CEffectPlayer() {
    // Timers are removed and X selections dropped first, so no callback or filter reaches the
    // object once it is gone.
    if (m_timer) g_source_remove(m_timer);
    if (m_initTimer) g_source_remove(m_initTimer);
    Follow(0);
    if (m_filter) gdk_window_remove_filter(nullptr, FilterDisplayEvent, this);
    if (m_window) {
        gtk_widget_destroy(m_window);
        // Drops the reference taken by g_object_ref_sink in Create.
        g_object_unref(m_window);
    }
}

bool CEffectPlayer::Create(const std::string& gbkMoviePath, GiftResolver resolver) {
    // The path must name an existing regular file; it is only checked here.
    if (gbkMoviePath.empty() || !g_file_test(Dir::ToNativePath(gbkMoviePath).c_str(), G_FILE_TEST_IS_REGULAR))
        return false;
    m_resolver = std::move(resolver);
    if (gdk_display_get_default()) {
        // The window manager does not manage a popup window, so Restack's stacking requests take
        // effect directly.
        m_window = gtk_window_new(GTK_WINDOW_POPUP);
        g_object_ref_sink(m_window);
        gtk_window_set_title(GTK_WINDOW(m_window), "VarnetGiftEffect");
        gtk_window_set_decorated(GTK_WINDOW(m_window), FALSE);
        gtk_window_set_accept_focus(GTK_WINDOW(m_window), FALSE);
        gtk_window_set_skip_taskbar_hint(GTK_WINDOW(m_window), TRUE);
        gtk_widget_set_app_paintable(m_window, TRUE);
        // With an RGBA visual, the transparent background shows what lies beneath. Without one,
        // the window keeps the default visual.
        if (GdkVisual* v = gdk_screen_get_rgba_visual(gtk_widget_get_screen(m_window)))
            gtk_widget_set_visual(m_window, v);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
        gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
        m_image = gtk_image_new();
        m_label = gtk_label_new("");
        // The effect's look belongs to its own widgets, never to the screen's other windows.
        GtkCssProvider* css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(
            css,
            "window { background: transparent; } label { color: #FFE000; font-size: 18px; font-weight: bold;"
            " text-shadow: 1px 1px 2px #000000; }",
            -1, nullptr);
        for (GtkWidget* w : {m_window, m_label})
            gtk_style_context_add_provider(gtk_widget_get_style_context(w), GTK_STYLE_PROVIDER(css),
                                           GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(css);
        gtk_box_pack_start(GTK_BOX(box), m_image, TRUE, TRUE, 0);
        gtk_box_pack_start(GTK_BOX(box), m_label, FALSE, FALSE, 0);
        gtk_container_add(GTK_CONTAINER(m_window), box);
        gtk_window_set_default_size(GTK_WINDOW(m_window), 800, 460);
        // Click-through from before it is first shown: an empty input region.
        gtk_widget_realize(m_window);
        EmptyInput(m_window);
    }
    // The Init request is raised from the main loop, so a caller can still set OnRequest after
    // Create returns.
    m_initTimer = g_timeout_add(0, (GSourceFunc)OnInitTimer, this);
    return true;
}

void CEffectPlayer::Raise(const std::string& request) {
    if (OnRequest) OnRequest(request);
}

int CEffectPlayer::OnInitTimer(void* p) {
    auto* self = static_cast<CEffectPlayer*>(p);
    // Returning G_SOURCE_REMOVE destroys the source, so the id is cleared before the destructor
    // could remove it a second time.
    self->m_initTimer = 0;
    self->Raise(Invoke("GetGift", {"Init"}));
    return G_SOURCE_REMOVE;
}

int CEffectPlayer::OnCloseTimer(void* p) {
    auto* self = static_cast<CEffectPlayer*>(p);
    // The close timer is cleared for the same reason, so that Stop, StartEffect and the destructor
    // see no timer.
    self->m_timer = 0;
    self->Raise(Invoke("Close", {std::to_string(self->m_gift)}));
    return G_SOURCE_REMOVE;
}

std::string CEffectPlayer::CallFunction(const std::string& xml) {
    std::string name;
    std::vector<std::string> args;
    // Every unknown or malformed call answers <false/>.
    if (!ParseInvoke(xml, name, args)) return "<false/>";
    if (name == "GetGift" && args.size() == 1) {
        m_catalogue = args[0];
        return "<true/>";
    }
    if (name == "ShowGift" && args.size() == 3) {
        char* end = nullptr;
        // Non-numeric text reads as 0 in either field and is refused. {"12", "Rose", "3"} starts
        // gift 12 with the count 3, while {"x", "Rose", "3"} does nothing.
        unsigned long gift = strtoul(args[0].c_str(), &end, 10);
        int count = atoi(args[2].c_str());
        if (gift == 0 || count <= 0 || args[1].empty()) return "<false/>";
        StartEffect((uint32_t)gift, args[1], count);
        return "<true/>";
    }
    return "<false/>";
}

void CEffectPlayer::StartEffect(uint32_t gift, const std::string& text, int count) {
    m_gift = gift;
    m_text = text;
    GiftLook look = m_resolver ? m_resolver(gift) : GiftLook{};
    // The resolver's name is used when it has one. An unknown gift, or no resolver at all, falls
    // back to the host's text.
    m_caption = look.name.empty() ? text : look.name;
    if (m_window) {
        // If the picture does not load, the image is left empty rather than still showing the
        // previous gift.
        if (GdkPixbufAnimation* a = richedit::LoadAnimation(look.picture)) {
            gtk_image_set_from_animation(GTK_IMAGE(m_image), a);
            g_object_unref(a);
        } else {
            gtk_image_clear(GTK_IMAGE(m_image));
        }
        std::string label = DuiLib::GbkToUtf8(m_caption) + " x" + std::to_string(count);
        gtk_label_set_text(GTK_LABEL(m_label), label.c_str());
    }
    // Each new effect restarts the close timer, so Close comes m_effectMs after the latest
    // ShowGift and names the latest gift.
    if (m_timer) g_source_remove(m_timer);
    m_timer = g_timeout_add(m_effectMs, (GSourceFunc)OnCloseTimer, this);
    // The effect is on screen now.
    Raise(Invoke("ShowGift", {std::to_string(gift)}));
}

void CEffectPlayer::EmptyInput(GtkWidget* window) {
    cairo_region_t* none = cairo_region_create();
    gtk_widget_input_shape_combine_region(window, none);
    cairo_region_destroy(none);
}

void CEffectPlayer::Show(bool show) {
    if (!m_window) return;
    if (show) {
        Restack();  // below what lies above the owner from the start
        gtk_widget_show_all(m_window);
        Place(m_rc);
        Restack();  // showing raised it
    } else {
        // Once hidden, the popup stops following the owner's frame and the root window's events.
        Follow(0);
        gtk_widget_hide(m_window);
    }
}

// Cancels the pending Close without raising it. The window stays shown, apart from the cleared
// image.
void CEffectPlayer::Stop() {
    if (m_timer) g_source_remove(m_timer);
    m_timer = 0;
    if (m_image) gtk_image_clear(GTK_IMAGE(m_image));
}

void CEffectPlayer::Place(const RECT& rc) {
    m_rc = rc;
    if (!m_window) return;
    gtk_window_move(GTK_WINDOW(m_window), rc.left, rc.top);
    // Width and height are kept at 1 or more, so a rect with right equal to left still resizes to
    // 1 pixel wide.
    gtk_window_resize(GTK_WINDOW(m_window), std::max<int>(1, rc.right - rc.left), std::max<int>(1, rc.bottom - rc.top));
    EmptyInput(m_window);  // whatever size it takes
}

void CEffectPlayer::StackAbove(HWND owner) {
    m_owner = owner;
    Restack();
}

void CEffectPlayer::Restack() {
    GdkWindow* mine = m_window ? gtk_widget_get_window(m_window) : nullptr;
    GtkWidget* ownerWnd = WindowOf(m_owner);
    GdkWindow* theirs = ownerWnd ? gtk_widget_get_window(ownerWnd) : nullptr;
    // Nothing happens until both windows exist and are X11 windows.
    if (!mine || !theirs || !GDK_IS_X11_WINDOW(mine) || !GDK_IS_X11_WINDOW(theirs)) return;
    GdkDisplay* gd = gdk_window_get_display(mine);
    Display* d = GDK_DISPLAY_XDISPLAY(gd);
    const ::Window me = GDK_WINDOW_XID(mine);
    // The owner's frame may go at any moment: its errors are ignored.
    gdk_x11_display_error_trap_push(gd);
    const ::Window frame = RootChildOf(d, GDK_WINDOW_XID(theirs));
    ::Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    bool above = false;
    ::Window below = frame;  // the owner's frame, or the highest of its helpers stacked right above it
    // XQueryTree lists the root's children from bottom to top.
    if (frame && XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) {
        const std::vector<::Window> helpers = HelperFramesOf(d, ownerWnd);
        auto helper = [&](::Window w) { return std::find(helpers.begin(), helpers.end(), w) != helpers.end(); };
        unsigned i = 0;
        while (i < n && kids[i] != frame) ++i;
        // Steps past the windows right above the frame that are this popup or the owner's helpers,
        // keeping the highest helper. With [frame, helperA, me, helperB], below ends as helperB.
        for (unsigned j = i + 1; j < n && (kids[j] == me || helper(kids[j])); ++j)
            if (kids[j] != me) below = kids[j];
        // When the popup already sits directly over below, no stacking request is sent.
        for (unsigned j = 0; j + 1 < n; ++j) above = above || (kids[j] == below && kids[j + 1] == me);
        if (kids) XFree(kids);
    }
    if (frame && !above) {
        XWindowChanges c{};
        c.sibling = below;
        c.stack_mode = Above;
        // Puts the popup right above below, so the example above becomes [frame, helperA, helperB,
        // me].
        XConfigureWindow(d, me, CWSibling | CWStackMode, &c);
    }
    gdk_x11_display_error_trap_pop_ignored(gd);
    // Only a visible popup follows the owner, and only when it has a real frame. An owner that is
    // itself a child of the root, or a frame that cannot be found, stops the following.
    if (gtk_widget_get_visible(m_window)) Follow(frame != GDK_WINDOW_XID(theirs) ? frame : 0);
}

void CEffectPlayer::Follow(unsigned long frame) {
    // The same frame means the selections are already in place.
    if (frame == m_frame) return;
    GdkDisplay* gd = gdk_display_get_default();
    if (!gd || !GDK_IS_X11_DISPLAY(gd)) return;
    Display* d = GDK_DISPLAY_XDISPLAY(gd);
    gdk_x11_display_error_trap_push(gd);
    // Our own selection on the window manager's frame: its restacking comes as ConfigureNotify. The root's
    // children mapped or restacked (the owner's helpers shown) come too, beside what the toolkit selects there.
    if (m_frame) XSelectInput(d, m_frame, NoEventMask);
    // Moves this client's StructureNotify selection from the old frame to the new one.
    if (frame) XSelectInput(d, frame, StructureNotifyMask);
    XWindowAttributes root{};
    // your_event_mask is this client's own selection on the root, so only the SubstructureNotify
    // bit changes and GDK's other bits stay.
    if (XGetWindowAttributes(d, DefaultRootWindow(d), &root))
        XSelectInput(
            d, DefaultRootWindow(d),
            frame ? root.your_event_mask | SubstructureNotifyMask : root.your_event_mask & ~SubstructureNotifyMask);
    gdk_x11_display_error_trap_pop_ignored(gd);
    m_frame = frame;
    // The filter is added once and stays until the destructor. OnDisplayEvent ignores events while
    // m_frame is 0.
    if (frame && !m_filter) {
        gdk_window_add_filter(nullptr, FilterDisplayEvent, this);
        m_filter = true;
    }
}

void CEffectPlayer::OnDisplayEvent(const void* xevent) {
    const auto* e = static_cast<const XEvent*>(xevent);
    if (!m_frame) return;
    // The frame moved or was restacked, whether that is seen through its own selection or through
    // the root's.
    if (e->type == ConfigureNotify && e->xconfigure.window == m_frame) Restack();
    // Another child of the root mapped or restacked (not this effect: its own restacking).
    const ::Window me =
        m_window && gtk_widget_get_window(m_window) ? GDK_WINDOW_XID(gtk_widget_get_window(m_window)) : 0;
    if ((e->type == MapNotify && e->xmap.event == DefaultRootWindow(e->xany.display) && e->xmap.window != me) ||
        (e->type == ConfigureNotify && e->xconfigure.event == DefaultRootWindow(e->xany.display) &&
         e->xconfigure.window != me && e->xconfigure.window != m_frame))
        Restack();
}

}  // namespace flash
