/*
 * Runs a video view whose pictures are composed on a render thread and handed to a presenter.
 * Other threads request work through SetRedraw flags, store frames under m_frameLock, or replace
 * the background image under m_imageLock. Each RenderPass takes the flags in a fixed order: it
 * remakes canvases and buffers, scales the newest 24-bit frame into m_video, and composes either a
 * whole picture or only a changed area. RenderLoop allows at most one picture per kMinDrawMs and
 * sleeps between requests. Create must come first, and Destroy stops the thread before freeing
 * render-thread state.
 */
#include "VideoShowWnd.h"

#include <algorithm>
#include <cstring>
#include <ctime>

CVideoShowWnd::CVideoShowWnd() = default;

CVideoShowWnd::~CVideoShowWnd() {
    Destroy();
}

int CVideoShowWnd::Create(HWND parent, const DuiLib::RECT* rect, const std::string& backgroundImage, int, DWORD) {
    // A live window makes Create do nothing while still returning 1.
    if (m_hWnd && IsWindow(m_hWnd)) return 1;
    HWND h = CreateWindowHandle(this);
    if (!h) return 0;
    m_hWnd = h;
    m_parent = parent;
    // The property links the window back to this object; Destroy removes it.
    SetProp(h, kWindowProperty, this);
    SetBackgroundImage(backgroundImage);
    if (rect) {
        m_clientX = rect->left;
        m_clientY = rect->top;
        m_clientW = std::max(0, static_cast<int>(rect->right - rect->left));
        m_clientH = std::max(0, static_cast<int>(rect->bottom - rect->top));
    }
    // Flags set before the thread starts are picked up by its first pass.
    SetRedraw(kRedrawInit | kRedrawBackground);
    if (!m_renderThread.Start([this] { RenderLoop(); })) {
        // m_hWnd is cleared before DestroyWindow, and 0 tells the caller creation failed.
        HWND dead = m_hWnd;
        m_hWnd = nullptr;
        DestroyWindow(dead);
        return 0;
    }
    return 1;
}

void CVideoShowWnd::Destroy() {
    // The stop is requested first; SetRedraw(0) then bumps the wake count so a sleeping loop
    // notices at once. Only after Join are the render-thread members below freed.
    m_renderThread.RequestStop();
    SetRedraw(0);
    m_renderThread.Join(INFINITE);
    {
        std::lock_guard<std::mutex> lock(m_frameLock);
        m_frame.clear();
        m_frame.shrink_to_fit();
        m_haveBuffer = false;
        m_wantW = m_wantH = m_wantBits = 0;
        m_useW = m_useH = m_useBits = m_useStride = 0;
        // A view made again starts from its background, whatever the frames before showed.
        m_showBackground = true;
    }
    {
        std::lock_guard<std::mutex> lock(m_imageLock);
        m_image.Release();
    }
    m_comp.Release();
    m_video.Release();
    m_background.Release();
    m_scaling.clear();
    m_scaling.shrink_to_fit();
    m_scalingW = m_scalingH = 0;
    // The handle is cleared before DestroyWindow, so later calls see no window.
    if (m_hWnd) {
        HWND h = m_hWnd;
        m_hWnd = nullptr;
        RemoveProp(h, kWindowProperty);
        DestroyWindow(h);
    }
    m_clientX = m_clientY = m_clientW = m_clientH = 0;
}

LRESULT CVideoShowWnd::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    // WM_NCDESTROY is a window's last message; forgetting the handle here keeps Destroy from
    // destroying that window again.
    if (msg == WM_NCDESTROY) m_hWnd = nullptr;
    return WndProc(msg, wParam, lParam);
}

LRESULT CVideoShowWnd::WndProc(UINT msg, WPARAM, LPARAM) {
    switch (msg) {
    case WM_PAINT:
        // The render thread does the painting; this message only asks for a whole picture.
        SetRedraw(kRedrawPaint);
        return 0;
    // Size changes are caught by RenderPass, which compares the canvas with the client size.
    case WM_SIZE:
        return 0;
    case WM_ERASEBKGND:
        // Returning nonzero marks the background as erased, so the view is not cleared first.
        return 1;
    case WM_NCHITTEST:
        // Mouse messages pass to the window beneath.
        return HTTRANSPARENT;
    default:
        return 0;
    }
}

void CVideoShowWnd::SetWindowRect(const DuiLib::RECT* rect) {
    if (!rect) return;
    m_clientX = rect->left;
    m_clientY = rect->top;
    // Negative extents become 0, so the canvases come out empty rather than negative in size.
    m_clientW = std::max(0, static_cast<int>(rect->right - rect->left));
    m_clientH = std::max(0, static_cast<int>(rect->bottom - rect->top));
    SetRedraw(kRedrawMoved);
}

DuiLib::RECT CVideoShowWnd::GetClientRect() const {
    DuiLib::RECT rc;
    rc.left = m_clientX;
    rc.top = m_clientY;
    rc.right = m_clientX + m_clientW;
    rc.bottom = m_clientY + m_clientH;
    return rc;
}

void CVideoShowWnd::SetPresenter(std::shared_ptr<IVideoPresenter> presenter) {
    const bool some = presenter != nullptr;
    {
        std::lock_guard<std::mutex> lock(m_presenterLock);
        m_presenter = std::move(presenter);
    }
    // A picture composed before the presenter came went nowhere: the new one gets the whole picture.
    if (some) SetRedraw(kRedrawPaint);
}

void CVideoShowWnd::SetRedraw(unsigned flags) {
    // The flag is set before the count rises, and the count changes only under m_wakeLock, the
    // mutex RenderLoop sleeps on. A request made between the loop reading m_wakes and going to
    // sleep therefore still wakes it. Flags of 0 only wake the loop.
    m_redraw.fetch_or(flags);
    {
        std::lock_guard<std::mutex> lock(m_wakeLock);
        ++m_wakes;
    }
    m_wake.notify_one();
}

std::shared_ptr<IVideoPresenter> CVideoShowWnd::Presenter() {
    std::lock_guard<std::mutex> lock(m_presenterLock);
    return m_presenter;
}

bool CVideoShowWnd::SetFrameFormat(int width, int height, int bits) {
    {
        std::lock_guard<std::mutex> lock(m_frameLock);
        // An unchanged format returns false and keeps the buffer; otherwise only the wanted values
        // change here, and the render thread makes the matching buffer.
        if (width == m_wantW && height == m_wantH && bits == m_wantBits) return false;
        m_wantW = width;
        m_wantH = height;
        m_wantBits = bits;
        // The flag is raised inside the lock, so the render pass sees it together with the new
        // values.
        m_redraw.fetch_or(kRedrawFormat);
    }
    SetRedraw(0);
    return true;
}

void CVideoShowWnd::GetFrameFormat(int& width, int& height, int& bits) const {
    std::lock_guard<std::mutex> lock(m_frameLock);
    width = m_wantW;
    height = m_wantH;
    bits = m_wantBits;
}

void CVideoShowWnd::InputFrame(long length, const BYTE* frame) {
    // Every non-empty frame is counted, including ones dropped below, so the debug line shows how
    // many went unshown.
    if (frame && length > 0) ++m_received;
    if (!m_videoEnabled || !frame || length <= 0) return;
    {
        std::lock_guard<std::mutex> lock(m_frameLock);
        // A frame is dropped when there is no buffer of a valid format or it is longer than the
        // buffer; a shorter frame overwrites only its first length bytes.
        if (!m_haveBuffer || m_frame.size() < static_cast<size_t>(length)) return;
        std::memcpy(m_frame.data(), frame, static_cast<size_t>(length));
        m_fresh = true;
        m_showBackground = false;
    }
    SetRedraw(kRedrawFrame);
}

void CVideoShowWnd::ClearFrame() {
    {
        std::lock_guard<std::mutex> lock(m_frameLock);
        // The zeroed buffer plus m_showBackground make Source pick the background until the next
        // frame.
        std::fill(m_frame.begin(), m_frame.end(), 0);
        m_fresh = true;
        m_showBackground = true;
    }
    SetRedraw(kRedrawFrame);
}

void CVideoShowWnd::SetBackgroundImage(const std::string& path) {
    mic::Image32 img;
    // A failed load leaves img empty, and StretchImage then paints plain white.
    mic::LoadImageFile(path, img);
    {
        std::lock_guard<std::mutex> lock(m_imageLock);
        m_image = std::move(img);
    }
    SetRedraw(kRedrawBackground);
}

namespace {
unsigned long long ThreadCpuNanos() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // This is CPU time of the calling thread only, summed into m_renderNs as the render cost.
    return static_cast<unsigned long long>(ts.tv_sec) * 1000000000ull + static_cast<unsigned long long>(ts.tv_nsec);
}
}  // namespace

void CVideoShowWnd::RenderLoop() {
    const bool report = varnet::DebugLogOn();
    DWORD lastReport = GetTickCount();
    unsigned long taken = m_received.load(), shown = m_uploads;
    unsigned long seen = 0;
    // drewAt starts one period back, so the first request draws at once.
    DWORD drewAt = GetTickCount() - DWORD(kMinDrawMs);
    while (!m_renderThread.StopRequested()) {
        // At most one picture per kMinDrawMs: a request that comes sooner after a picture waits out the rest,
        // and meter and overlay updates that come meanwhile are drawn together with it.
        const DWORD since = GetTickCount() - drewAt;
        // WaitForStop returns true when a stop arrives during the wait, which ends the loop.
        if (since < DWORD(kMinDrawMs) && m_renderThread.WaitForStop(DWORD(kMinDrawMs) - since)) break;
        {
            std::lock_guard<std::mutex> lock(m_wakeLock);
            // m_wakes is read before the pass, so requests arriving during it change the count,
            // and the wait below returns at once for another pass.
            seen = m_wakes;
        }
        unsigned long long start = ThreadCpuNanos();
        const unsigned long drawn = m_presented.load();
        RenderPass();
        m_renderNs += ThreadCpuNanos() - start;
        const DWORD now = GetTickCount();
        // Only a pass that presented something starts the rate limit.
        if (m_presented.load() != drawn) drewAt = now;
        if (report && now - lastReport >= DWORD(kFrameReportMs)) {
            const unsigned long received = m_received.load();
            // A line is logged only when frames arrived or were uploaded; the counters move on
            // either way.
            if (received != taken || m_uploads != shown)
                varnet::DebugLog("VideoShow", m_debugId.c_str(), "frames: %lu taken, %lu shown in %u ms, %d waiting",
                                 received - taken, m_uploads - shown, unsigned(now - lastReport),
                                 (GetRedraw() & kRedrawFrame) ? 1 : 0);
            taken = received;
            shown = m_uploads;
            lastReport = now;
        }
        // Asleep until a request comes (the debug lines' period at most, to write them).
        std::unique_lock<std::mutex> lock(m_wakeLock);
        m_wake.wait_for(lock, std::chrono::milliseconds(report ? kFrameReportMs : 60000),
                        [&] { return m_wakes != seen || m_renderThread.StopRequested(); });
    }
}

void CVideoShowWnd::RenderPass() {
    bool draw = false;
    // Display check: the canvases follow the window's size.
    if (m_comp.width != ClientWidth() || m_comp.height != ClientHeight()) SetRedraw(kRedrawMoved);
    if (TakeRedraw(kRedrawInit)) {
        RecreateCanvases();
        SetRedraw(kRedrawBackground);
        {
            std::lock_guard<std::mutex> lock(m_frameLock);
            // A format already wanted gets its buffer in this same pass.
            if (m_wantW > 0) SetRedraw(kRedrawFormat);
        }
        draw = true;
    }
    // The flag is taken under the frame lock: once it is seen clear, the buffer of the new format is there.
    if (GetRedraw() & kRedrawFormat) {
        std::lock_guard<std::mutex> lock(m_frameLock);
        if (TakeRedraw(kRedrawFormat)) {
            m_useW = m_wantW;
            m_useH = m_wantH;
            m_useBits = m_wantBits;
            // abs accepts negative sizes, as in bottom-up bitmaps. For 640 x 480 at 24 bits the
            // stride is (15360 + 31) / 32 * 4 = 1920 and the length 921600.
            m_useStride = mic::FrameStride(std::abs(m_useW), m_useBits);
            size_t length = static_cast<size_t>(m_useStride) * std::abs(m_useH);
            // Only 24-bit formats with nonzero sizes and at most 64 MiB get a buffer; otherwise
            // the buffer is empty, m_haveBuffer is false and InputFrame drops frames.
            bool sane = m_useW != 0 && m_useH != 0 && m_useBits == 24 && length <= (64u << 20);
            m_frame.assign(sane ? length : 0, 0);
            m_haveBuffer = sane;
            // m_fresh makes UploadFrame swap in the new buffer.
            m_fresh = true;
            draw = true;
        }
    }
    if (TakeRedraw(kRedrawMoved)) {
        RecreateCanvases();
        // New canvases start blank, so the background and frame are rebuilt at the new size in
        // this pass.
        SetRedraw(kRedrawBackground | kRedrawFrame);
        draw = true;
    }
    if (TakeRedraw(kRedrawBackground)) {
        RebuildBackground();
        draw = true;
    }
    if (TakeRedraw(kRedrawFrame)) {
        if (UploadFrame()) ++m_uploads;
        draw = true;
    }
    mic::Rect area;
    // RenderExtra only grows area for small changes and returns true when a whole picture is
    // needed.
    if (RenderExtra(area)) draw = true;
    if (TakeRedraw(kRedrawPaint)) draw = true;
    if (draw) {
        DrawFrame();
    } else if (!area.Empty()) {
        DrawArea(area);
    }
}

void CVideoShowWnd::RecreateCanvases() {
    // The earlier composition no longer matches, so DrawArea will first draw a whole picture.
    m_compSource = nullptr;
    int w = ClientWidth(), h = ClientHeight();
    m_comp.Create(w, h, 0xFFFFFFFFu);
    m_video.Create(w, h, 0xFF000000u);
}

void CVideoShowWnd::RebuildBackground() {
    m_background.Create(ClientWidth(), ClientHeight(), 0xFFFFFFFFu);
    std::lock_guard<std::mutex> lock(m_imageLock);
    mic::StretchImage(m_image, m_background);
}

bool CVideoShowWnd::UploadFrame() {
    if (m_video.Empty()) return false;
    {
        // The newest frame changes places with the one scaled last; the scaling runs outside the lock.
        std::lock_guard<std::mutex> lock(m_frameLock);
        if (!m_haveBuffer || m_useW == 0 || m_useH == 0) return false;
        if (m_fresh) {
            // m_scaling takes m_frame's size before the swap, so the buffer left in m_frame can
            // hold the next frame of this format. Without a fresh frame, the last one is scaled
            // again, for example after a resize.
            m_scaling.resize(m_frame.size());
            m_scaling.swap(m_frame);
            m_scalingW = std::abs(m_useW);
            m_scalingH = std::abs(m_useH);
            m_fresh = false;
        }
    }
    // Rows are unpadded, so 640 x 480 needs 640 * 3 * 480 = 921600 bytes.
    if (m_scalingW == 0 || m_scaling.size() < size_t(m_scalingW) * 3 * size_t(m_scalingH)) return false;
    // Frames come top-down with unpadded rows, whatever the buffer's stride.
    mic::ScaleBilinear(m_scaling.data(), m_scalingW, m_scalingH, m_scalingW * 3, m_video);
    return true;
}

const mic::Image32& CVideoShowWnd::Source() const {
    // Video is shown only when enabled, after a frame has arrived, and with a non-empty canvas.
    return (m_videoEnabled && !m_showBackground && !m_video.Empty()) ? m_video : m_background;
}

void CVideoShowWnd::DrawFrame() {
    if (m_comp.Empty()) return;
    const mic::Image32& src = Source();
    if (src.width == m_comp.width && src.height == m_comp.height) {
        // When the sizes differ, the canvas keeps its old pixels and records no source.
        m_comp.pixels = src.pixels;
        m_compSource = &src;
    } else {
        m_compSource = nullptr;
    }
    BlendOverlays(m_comp, mic::Rect::Of(m_comp));
    auto presenter = Presenter();
    // Recording the presenter lets DrawArea tell whether this presenter holds the whole picture.
    m_fullPresenter = presenter.get();
    if (presenter) {
        const int w = m_comp.width, h = m_comp.height;
        // The canvas may come back holding an earlier picture: a part drawn later is copied alone.
        presenter->PresentOwned(m_comp);
        // A canvas returned at another size is replaced by a white one of the view's size.
        if (m_comp.width != w || m_comp.height != h) m_comp.Create(w, h, 0xFFFFFFFFu);
    }
    // The count tells RenderLoop that a picture went out, which starts its rate limit.
    ++m_presented;
}

void CVideoShowWnd::DrawArea(const mic::Rect& area) {
    const mic::Image32& src = Source();
    auto presenter = Presenter();
    // The rest of the picture stands as the presenter had it last only when that came from the same source.
    if (m_compSource != &src || presenter.get() != m_fullPresenter || src.width != m_comp.width ||
        src.height != m_comp.height)
        return DrawFrame();
    // An area wholly outside the canvas draws nothing and counts no picture.
    const mic::Rect clip = area.Intersect(mic::Rect::Of(m_comp));
    if (clip.Empty()) return;
    // Restoring the area from the source first means the overlays blend onto the picture, not onto
    // their own earlier copy.
    mic::CopyArea(src, m_comp, clip);
    BlendOverlays(m_comp, clip);
    if (presenter) presenter->PresentArea(m_comp, clip);
    ++m_presented;
}
