// Shows windows of the UI library as GTK windows: painted with cairo and Pango, mouse and keyboard input,
// native entries (with input methods) over edit controls while they have the focus. Each GTK window
// carries its window handle as object data "varnet-hwnd", so that a library showing a GTK dialog of its
// own can find the dialog's owner. Init also installs the desktop of the window runtime (attention
// requests and icons, Win32Desktop.h).
#pragma once

#include "UIBackend.h"

typedef struct _GtkWidget GtkWidget;

namespace DuiLib {

// Opens the display and makes windows created from now on real windows; false (headless stays) when no
// display can be opened. Call on the UI thread, before creating windows.
bool UIBackendGtkInit();

// Returns once the display has carried out everything the windows sent it (one round trip): what they drew
// is then on the screen. Nothing without a display.
void UIBackendGtkSync();

// The toolkit's theme is loaded only for widgets the toolkit draws itself: Init makes the toolkit's settings
// with a small theme that serves skinned windows and their one-line entries, and the first other widget put
// into a container (a dialog, a menu, a tooltip, a web view, a text view) loads the desktop's theme first.
// LoadTheme loads it now; ThemeLoaded is true once it is (or when it was never deferred: GTK_THEME set, or
// the toolkit's settings made before Init). UI thread.
void UIBackendGtkDeferTheme();
void UIBackendGtkLoadTheme();
bool UIBackendGtkThemeLoaded();

// Modal windows (a dialog of ours in ShowModal, a GTK dialog in RunGtkDialog): each is transient for its owner's
// window, whose input its loop's code turns off meanwhile. No toolkit grab, so that the program's other windows
// (the tray's menu, the quit question) still take input while the loop runs, and no window manager's modal
// state, which would raise the owner with the dialog over the window the user raised. Whenever another of our
// windows is raised (it takes the focus: Alt+Tab, a present; or the window manager restacks it: a click on the
// focused window), the open modal windows opened after it go above it again, in the order they were opened.
// UI thread.
void BeginModalWindow(GtkWidget* window, GtkWidget* parent);
void EndModalWindow(GtkWidget* window);
// Puts the modal windows opened after `raised` (or after the modal window it belongs to) above it.
void KeepModalWindowsAbove(GtkWidget* raised);
// Raises the newest open modal window and gives it the focus, while the window manager has `active` active.
void PresentNewestModalWindowOver(GtkWidget* active);
// The GTK top-level window that shows `hwnd` (a child window's: its top-level's), or null.
GtkWidget* TopLevelWindowOf(HWND hwnd);

// Object data on a native widget placed with PlaceNativeWidget: non-null while the widget paints every pixel
// of its rectangle, so that the window does not paint what it covers.
constexpr const char* kOpaqueWidgetData = "duilib-opaque";

}  // namespace DuiLib
