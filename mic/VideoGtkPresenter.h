// Shows a video view's pictures in a native GTK drawing area, which the hosting window places over the
// view's rectangle (IWindowBackend::PlaceNativeWidget with Widget()). The area has an X window of its own and
// paints every pixel of it: a new picture is drawn there alone. Mouse input on the area reaches the
// view's window as WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK and WM_MOUSELEAVE.
//
// Threads: created and placed on the UI thread; Present on the render thread takes the picture (or copies the
// part that changed) under m_lock and asks the UI thread to draw it. That draws the changed part straight into
// the area's own window, not through a redraw of the toplevel's widgets under it. The last owner may drop it on
// any thread (the widget is then released on the UI thread).
#pragma once

#include "VideoShowWnd.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class CVideoGtkPresenter : public IVideoPresenter, public std::enable_shared_from_this<CVideoGtkPresenter> {
public:
    // Null without a display.
    static std::shared_ptr<CVideoGtkPresenter> Create(HWND view);
    ~CVideoGtkPresenter() override;

    void* Widget() const { return m_widget; }
    void Present(const mic::Image32& picture) override;
    void PresentOwned(mic::Image32& picture) override;
    void PresentArea(const mic::Image32& picture, const mic::Rect& area) override;
    void SetCursor(int cursor) override;

    // UI thread: the last picture, for drawing.
    void Draw(void* cairo);
    // Pictures drawn on the display so far, and the centre pixel of the last one.
    unsigned long DrawCount() const { return m_draws.load(); }
    uint32_t LastCentre() const { return m_centre.load(); }

private:
    CVideoGtkPresenter() = default;
    void QueueDraw(const mic::Rect& area);  // m_lock held
    void DrawNow();                         // UI thread
    void* m_widget = nullptr;               // GtkWidget*, a reference of ours
    HWND m_view = nullptr;
    std::mutex m_lock;
    mic::Image32 m_picture;       // guarded by m_lock
    bool m_redrawQueued = false;  // guarded by m_lock
    mic::Rect m_dirty;            // guarded by m_lock: what changed since the last draw
    std::atomic<unsigned long> m_draws{0};
    std::atomic<uint32_t> m_centre{0};
};
