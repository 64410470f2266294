/*
 * Paints and places the overlays of two video views: a nine-bar voice meter and an icon near the
 * bottom corners, plus, for the control view, a strip of owner-painted buttons along the bottom
 * edge. Other threads only store samples, an icon or mouse state and then call SetRedraw. On the
 * render thread, RenderExtra turns those requests into images it owns and either a redraw area or
 * a request for a whole picture. BlendOverlays then draws those images over each composed picture,
 * clipped to the part being presented.
 */
#include "VideoShowVoiceWnd.h"

#include "FourierTransformer.h"
#include "UIRender.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace {

// The meter's gradient: green at the bottom, yellow at the middle, red at the top.
uint32_t MeterColour(int row) {
    // p runs from near 0 at the bottom row to near 1 at the top. Row 17 gives 0.5 / 18, about 0.03
    // (red 14, green 255); row 0 gives about 0.97 (red 255, green 14); blue is always 0.
    float p = (CVideoShowVoiceWnd::kMeterH - (row + 0.5f)) / CVideoShowVoiceWnd::kMeterH;  // 0 bottom, 1 top
    int r, g;
    if (p < 0.5f) {
        r = static_cast<int>(255 * (p / 0.5f));
        g = 255;
    } else {
        r = 255;
        g = static_cast<int>(255 * (1 - (p - 0.5f) / 0.5f));
    }
    return 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8);
}

}  // namespace

CVideoShowVoiceWnd::~CVideoShowVoiceWnd() {
    // The qualified call runs this class's Destroy, which stops the render thread before the
    // images it reads are freed.
    CVideoShowVoiceWnd::Destroy();
}

int CVideoShowVoiceWnd::Create(HWND parent, const DuiLib::RECT* rect, const std::string& backgroundImage,
                               int buttonCount, DWORD exStyle) {
    if (GetHWND() && IsWindow(GetHWND())) return 1;
    // The meter canvas exists before the base Create starts the render thread that paints into it.
    m_meterImage.Create(kMeterW, kMeterH);
    return CVideoShowWnd::Create(parent, rect, backgroundImage, buttonCount, exStyle);
}

void CVideoShowVoiceWnd::Destroy() {
    CVideoShowWnd::Destroy();
    // These images are released only after the base Destroy has joined the render thread, their
    // only user.
    m_meterImage.Release();
    m_iconImage.Release();
    varnet::MutexLock lock(m_iconLock);
    m_icon.Release();
}

void CVideoShowVoiceWnd::SetVoiceSamples(const short samples[9]) {
    // Relaxed stores suffice because each sample is read on its own; the nine need not be seen
    // together.
    for (int i = 0; i < 9; ++i) m_samples[i].store(samples[i], std::memory_order_relaxed);
    SetRedraw(kRedrawMeter);
}

void CVideoShowVoiceWnd::SetOverlayIcon(const std::string& path) {
    mic::Image32 img;
    // A failed load leaves img empty, which clears the icon. The load runs outside the lock, so
    // the render thread's copy waits only for the move.
    mic::LoadImageFile(path, img);
    {
        varnet::MutexLock lock(m_iconLock);
        m_icon = std::move(img);
    }
    SetRedraw(kRedrawIcon);
}

void CVideoShowVoiceWnd::PaintMeter(const short samples[9], mic::Image32& meter) {
    // Each paint starts from fully transparent pixels, so the gap columns 3i + 2 and the rows
    // above each bar are skipped by the blend.
    meter.Create(kMeterW, kMeterH, 0);
    unsigned short raw[9];
    for (int i = 0; i < 9; ++i) raw[i] = static_cast<unsigned short>(samples[i]);
    float levels[9] = {0};
    FourierTransformer::FFTDb(raw, 9, levels, 9);
    for (int i = 0; i < 9; ++i) {
        // The level is a percentage of the meter's height: 50 gives 9 rows, drawn from y 9 to 17,
        // and values outside 0..100 clamp to no bar or a full bar.
        int height = std::clamp(static_cast<int>(levels[i] * kMeterH / 100), 0, kMeterH);
        for (int y = kMeterH - height; y < kMeterH; ++y) {
            for (int x = 3 * i; x < 3 * i + 2; ++x) meter.pixels[y * kMeterW + x] = MeterColour(y);
        }
    }
}

mic::Rect CVideoShowVoiceWnd::MeterRect(int width, int height) {
    const int row = height - kMeterH - 5;
    // The meter sits 5 pixels in from the left and up from the bottom. A view too small for that
    // gets an empty rectangle; one narrower than the meter gets a clipped one.
    if (width <= 5 || row < 0) return {};
    return mic::Rect{5, row, kMeterW, kMeterH}.Intersect({0, 0, width, height});
}

bool CVideoShowVoiceWnd::RenderExtra(mic::Rect& area) {
    bool draw = false;
    if (TakeRedraw(kRedrawMeter)) {
        short s[9];
        for (int i = 0; i < 9; ++i) s[i] = m_samples[i].load(std::memory_order_relaxed);
        // This copy of the previous meter is compared below to tell whether the new samples
        // changed any pixel.
        mic::Image32 before = m_meterImage;
        PaintMeter(s, m_meterImage);
        // A new level redraws the meter's corner alone, and nothing while the meter is neither shown nor due.
        const bool visible = m_meterVisible;
        // Only area grows here, so a meter change alone is presented through DrawArea as just its
        // corner.
        if (visible != m_meterShown || (visible && before.pixels != m_meterImage.pixels))
            area = area.Unite(MeterRect(ClientWidth(), ClientHeight()));
    }
    if (TakeRedraw(kRedrawIcon)) {
        varnet::MutexLock lock(m_iconLock);
        // The icon is copied under the lock so BlendOverlays can use it without locking; an icon
        // change asks for a whole picture.
        m_iconImage = m_icon;
        draw = true;
    }
    return draw;
}

void CVideoShowVoiceWnd::BlendOverlays(mic::Image32& comp, const mic::Rect& clip) {
    // Overlays that would start above or left of the view are left out.
    const bool meter = m_meterVisible;
    if (meter && comp.width > 5 && !m_meterImage.Empty()) {
        int row = comp.height - kMeterH - 5;
        if (row >= 0) mic::BlendOnto(m_meterImage, comp, 5, row, &clip);
    }
    const mic::Rect meterRect = MeterRect(comp.width, comp.height), inClip = clip.Intersect(meterRect);
    // Only a pass whose clip covers the whole meter rectangle records what the presented picture
    // now shows.
    if (inClip.w == meterRect.w && inClip.h == meterRect.h) m_meterShown = meter;
    if (m_iconVisible && !m_iconImage.Empty()) {
        // The icon sits in the bottom-right corner, 5 pixels in from each edge.
        int col = comp.width - m_iconImage.width - 5;
        int row = comp.height - m_iconImage.height - 5;
        if (col >= 0 && col < comp.width && row >= 0) mic::BlendOnto(m_iconImage, comp, col, row, &clip);
    }
}

// ---- control strip -----------------------------------------------------------------------------------

CVideoShowControlWnd::~CVideoShowControlWnd() {
    CVideoShowControlWnd::Destroy();
}

int CVideoShowControlWnd::Create(HWND parent, const DuiLib::RECT* rect, const std::string& backgroundImage,
                                 int buttonCount, DWORD exStyle) {
    if (GetHWND() && IsWindow(GetHWND())) return 1;
    // The count is stored before the window exists, so ButtonAt uses it from the first message on.
    m_buttonCount = buttonCount;
    return CVideoShowVoiceWnd::Create(parent, rect, backgroundImage, buttonCount, exStyle);
}

void CVideoShowControlWnd::Destroy() {
    CVideoShowVoiceWnd::Destroy();
    m_strip.Release();
}

int CVideoShowControlWnd::HitTest(int x, int y, int width, int height, int count) {
    // Only the bottom kStripH rows hold buttons.
    if (y < height - kStripH || y >= height) return -1;
    int b = width - x;
    if (b < 0) return -1;
    // b counts pixels in from the right edge, and each 23-pixel slot begins with a 6-pixel gap (b
    // % 23 from 0 to 5). In a 200-wide view, x = 190 gives b = 10, button 0; x = 197 gives b = 3,
    // a gap, so -1; b / 23 at or past count also gives -1.
    if (b % 23 > 5 && b / 23 < count) return b / 23;
    return -1;
}

int CVideoShowControlWnd::ButtonAt(LPARAM lParam) const {
    return HitTest(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), ClientWidth(), ClientHeight(), m_buttonCount);
}

LRESULT CVideoShowControlWnd::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    IVideoShowControlCallBack* cb = m_callback;
    switch (msg) {
    case WM_NCHITTEST:
        // Unlike the base view's HTTRANSPARENT, this view takes mouse input itself.
        return HTCLIENT;
    case WM_SETCURSOR: {
        // lParam carries the cursor position in client coordinates.
        int b = ButtonAt(lParam);
        // The cursor is 1 only over an active button, and the presenter is told which cursor to
        // show.
        m_cursor = (b >= 0 && cb && cb->IsControlActive(b)) ? 1 : 0;
        if (auto presenter = Presenter()) presenter->SetCursor(m_cursor);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (m_stripEnabled) {
            // Entering the view redraws the strip once, because the strip is blended only while
            // the mouse is inside.
            if (!m_mouseInside.exchange(true)) SetRedraw(kRedrawStrip);
            int b = ButtonAt(lParam);
            // The strip is redrawn only when the hovered button changed to an active one.
            if (m_hover.exchange(b) != b && b >= 0 && cb && cb->IsControlActive(b)) SetRedraw(kRedrawStrip);
            if (!m_tracking) m_tracking = true;  // hover and leave arrive from the presenter
        }
        break;
    case WM_LBUTTONDOWN: {
        m_captured = true;
        int b = ButtonAt(lParam);
        int hover = m_hover;
        // Off the buttons (hover -1) the press selects the performer.
        if (cb && cb->IsControlActive(hover) && (b < 0 || cb->IsControlActive(b))) cb->OnClickControl(b);
        if (m_stripEnabled) {
            m_pressed = true;
            if (b >= 0 && cb && cb->IsControlActive(b)) SetRedraw(kRedrawStrip);
        }
        break;
    }
    case WM_LBUTTONUP:
        m_pressed = false;
        // A button release redraws only after a press this view has seen.
        if (m_captured) {
            m_captured = false;
            if (m_stripEnabled) SetRedraw(kRedrawStrip);
        }
        break;
    case WM_LBUTTONDBLCLK:
        if (cb) cb->OnDblClickControl(ButtonAt(lParam));
        break;
    case WM_MOUSEHOVER:
        m_tracking = false;
        break;
    case WM_MOUSELEAVE:
        m_tracking = false;
        m_mouseInside = false;
        // Clearing m_mouseInside hides the strip at its next composition.
        if (m_stripEnabled) SetRedraw(kRedrawStrip);
        break;
    default:
        break;
    }
    // Every message not answered above also goes to the voice view's handler.
    return CVideoShowVoiceWnd::WndProc(msg, wParam, lParam);
}

bool CVideoShowControlWnd::RenderExtra(mic::Rect& area) {
    bool draw = CVideoShowVoiceWnd::RenderExtra(area);
    if (TakeRedraw(kRedrawStrip)) {
        int w = ClientWidth();
        if (w > 0) {
            // Painted premultiplied by cairo, kept with straight alpha for the blend.
            m_strip.Create(w, kStripH, 0x96969696u);
            cairo_surface_t* s = cairo_image_surface_create_for_data(
                reinterpret_cast<unsigned char*>(m_strip.pixels.data()), CAIRO_FORMAT_ARGB32, w, kStripH, w * 4);
            cairo_t* cr = cairo_create(s);
            if (IVideoShowControlCallBack* cb = m_callback) {
                DuiLib::IRenderTarget dc(cr);
                cb->OnPaintControl(&dc, w, kStripH, m_hover, m_pressed);
            }
            cairo_destroy(cr);
            cairo_surface_flush(s);
            cairo_surface_destroy(s);
            // cairo's premultiplication is undone because BlendOnto expects straight alpha: a
            // channel of 150 at alpha 150 becomes 150 * 255 / 150 = 255. Alpha 0 and 255 need no
            // change.
            for (uint32_t& p : m_strip.pixels) {
                uint32_t a = p >> 24;
                if (a == 0 || a == 255) continue;
                uint32_t r = std::min<uint32_t>(((p >> 16) & 0xFF) * 255 / a, 255);
                uint32_t g = std::min<uint32_t>(((p >> 8) & 0xFF) * 255 / a, 255);
                uint32_t b = std::min<uint32_t>((p & 0xFF) * 255 / a, 255);
                p = (a << 24) | (r << 16) | (g << 8) | b;
            }
        } else {
            // A zero-width view keeps no strip, and BlendOverlays then skips it.
            m_strip.Release();
        }
        // Any strip change, the release included, asks for a whole picture.
        draw = true;
    }
    return draw;
}

void CVideoShowControlWnd::BlendOverlays(mic::Image32& comp, const mic::Rect& clip) {
    CVideoShowVoiceWnd::BlendOverlays(comp, clip);
    // The strip is blended after the meter and icon, so it lies over them across the bottom band.
    if (m_stripEnabled && m_mouseInside && !m_strip.Empty()) {
        int row = comp.height - kStripH;
        if (row >= 0) mic::BlendOnto(m_strip, comp, 0, row, &clip);
    }
}
