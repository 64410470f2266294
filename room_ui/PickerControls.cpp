/*
 * Supplies the building blocks of the room window's pickers: emoticon decoding, a helper that fits
 * a frame into a box, an animated picture control, hover-aware face and gift cells, and grid
 * layouts that place cells in tiles and draw lines between them. Animation is driven by the
 * manager's timer kGifTimerId. The picture control re-arms it from its paint, and the face cell
 * re-arms it from the tick. The grids take their row and column pitch from the subclasses. The
 * same pitch is used both to lay out cells and to draw lines, so each cell sits centred between
 * its lines.
 */
#include "PickerControls.h"

#include <algorithm>

#include "UIGif.h"

using namespace DuiLib;

namespace roomui {

namespace {
// Moves each edge of rc inward by the matching inset, so a cell's picture is fitted inside its
// padding.
RECT Shrink(const RECT& rc, const RECT& in) {
    return RECT{rc.left + in.left, rc.top + in.top, rc.right - in.right, rc.bottom - in.bottom};
}
// Widens the rectangle by one pixel right and down so the 1-pixel hot outline covers the cell's
// last column and row.
RECT Outline(const RECT& rc) {
    return RECT{rc.left, rc.top, rc.right + 1, rc.bottom + 1};
}
// The hover outline reaches one pixel beyond the cell: all of it is repainted.
void InvalidateOutline(CControlUI* cell, CPaintManagerUI* pm) {
    // Hidden cells are skipped; their rectangle does not show on screen.
    if (pm && cell->IsVisible()) pm->Invalidate(Outline(cell->GetPos()));
}
}  // namespace

// Any delay under 50 ms, zero or negative included, becomes 50: 0 gives 50, 30 gives 50, 120 stays
// 120.
int FaceFrameDelay(int rawMs) {
    return rawMs <= 0 ? 50 : std::max(50, rawMs);
}

std::unique_ptr<FaceImage> LoadFaceImage(const std::string& gbkPath) {
    // The image is made first because the decoder loads into it; on any failure it is dropped and
    // nullptr returned.
    auto img = std::make_unique<FaceImage>();
    // An empty path, a failed load or a file with no frames all count as not loading.
    if (gbkPath.empty() || !img->gif.LoadFromFile(gbkPath.c_str()) || img->gif.GetFrameCount() <= 0) return nullptr;
    // One delay per frame, already clamped, so cells index delays with the same frame number as
    // the decoder.
    for (int i = 0; i < img->gif.GetFrameCount(); ++i) img->delays.push_back(FaceFrameDelay(img->gif.GetFrameDelay(i)));
    return img;
}

// Box 100x80, frame 200x100: ratio min(0.5, 0.8)=0.5 gives 100x50, placed at x+0, y+15. A 40x30
// frame fits and is centred at x+30, y+25.
RECT FitRect(const RECT& box, int w, int h) {
    int bw = box.right - box.left, bh = box.bottom - box.top;
    // A degenerate box or frame yields an empty rectangle at the box's top-left, so nothing is
    // drawn.
    if (w <= 0 || h <= 0 || bw <= 0 || bh <= 0) return RECT{box.left, box.top, box.left, box.top};
    int dw = w, dh = h;
    // A frame is kept at its own size only when strictly smaller both ways; an exact fit goes
    // through scaling with ratio 1 and keeps its size.
    if (!(w < bw && h < bh)) {
        float r = std::min((float)bw / (float)w, (float)bh / (float)h);
        dw = (int)((float)w * r);
        dh = (int)((float)h * r);
    }
    int x = box.left + (bw - dw) / 2, y = box.top + (bh - dh) / 2;
    return RECT{x, y, x + dw, y + dh};
}

// ---- CControlGifBk ------------------------------------------------------------------------------------

CControlGifBk::~CControlGifBk() {
    // The timer is killed before the picture is freed, so no tick reaches a control that is being
    // destroyed.
    if (m_pManager) m_pManager->KillTimer(this, kGifTimerId);
    delete m_pGif;
}

void* CControlGifBk::GetInterface(const char* n) {
    // Names compare without case; unknown names fall through to the base class.
    if (EqualNoCase(n, "CControlGifBk")) return this;
    return CControlUI::GetInterface(n);
}

void CControlGifBk::SetAttribute(const char* name, const char* value) {
    std::string n = name ? name : "";
    if (n == "giffile") {
        // An empty value takes the picture away; a full path (the catalogue's) is used as it is.
        std::string path = value ? value : "";
        // A path starting with a slash or backslash is taken as full; anything else is relative to
        // the skin's resource path.
        if (!path.empty() && path[0] != '/' && path[0] != '\\')
            path = std::string(CPaintManagerUI::GetResourcePath()) + path;
        SetGifFile(path.c_str());
    } else if (n == "gifdest") {
        int v[4] = {0, 0, 0, 0};
        const char* p = value ? value : "";
        // Reads up to four integers, each followed by one separator character. "4,4" gives
        // {4,4,0,0}; parsing stops at the first non-number and leaves the remaining insets at 0.
        for (int i = 0; i < 4 && *p; ++i) {
            char* end = nullptr;
            v[i] = (int)strtol(p, &end, 10);
            if (end == p) break;
            p = *end ? end + 1 : end;
        }
        m_rcInset = RECT{v[0], v[1], v[2], v[3]};
    } else if (n == "setcursor") {
        m_bHandCursor = value && std::string(value) == "true";
    } else {
        CControlUI::SetAttribute(name, value);
    }
}

// Only pictures with more than one frame animate; the delay is at least 10 ms so a zero delay
// cannot flood the queue.
void CControlGifBk::StartTimer() {
    if (m_pManager && m_pGif && m_pGif->GetFrameCount() > 1)
        m_pManager->SetTimer(this, kGifTimerId, (UINT)std::max(10, m_pGif->GetCurrentDelay()));
}

void CControlGifBk::SetGifFile(const char* path) {
    // A null path only repaints; the current picture stays.
    if (!path) {
        Invalidate();
        return;
    }
    delete m_pGif;
    m_pGif = nullptr;
    // The old picture's timer goes before the new one is loaded, so its pending tick cannot step
    // the new picture.
    if (m_pManager) m_pManager->KillTimer(this, kGifTimerId);
    // An empty string leaves the control with no picture.
    m_pGif = *path ? DuiLib::GetGif(path, m_pManager) : nullptr;
    StartTimer();
    Invalidate();
}

void CControlGifBk::DoInit() {
    // The manager may be attached only now, so a picture set earlier starts animating here.
    StartTimer();
}

void CControlGifBk::SetVisible(bool bVisible) {
    // A hidden animation stops its timer and resumes it when shown again; still pictures have no
    // timer to manage.
    if (m_pManager && m_pGif && m_pGif->GetFrameCount() > 1) {
        if (bVisible) StartTimer();
        else m_pManager->KillTimer(this, kGifTimerId);
    }
    CControlUI::SetVisible(bVisible);
}

UINT CControlGifBk::GetControlFlags() const {
    // With the hand cursor on, the control asks for cursor events so UIEVENT_SETCURSOR reaches
    // DoEvent below.
    return m_bHandCursor ? UIFLAG_SETCURSOR : CControlUI::GetControlFlags();
}

void CControlGifBk::DoEvent(TEventUI& event) {
    switch (event.Type) {
    case UIEVENT_KILLFOCUS:
    case UIEVENT_SETFOCUS:
        // Focus changes only repaint; the base handler is not run for them.
        m_bFocused = event.Type == UIEVENT_SETFOCUS;
        Invalidate();
        return;
    case UIEVENT_SETCURSOR:
        if (m_bHandCursor && m_pManager && m_pManager->GetBackend()) {
            m_pManager->GetBackend()->SetCursor(UICURSOR_HAND);
            return;
        }
        break;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
        // The click is reported on press, not on release, and only inside the control while
        // enabled.
        if (PtInRect(m_rcItem, event.ptMouse) && IsEnabled() && m_pManager)
            m_pManager->SendNotify(this, DUI_MSGTYPE_CLICK);
        return;
    case UIEVENT_MOUSEENTER:
    // Enter and leave are swallowed so the base class does not change hot state or repaint for
    // them.
    case UIEVENT_MOUSELEAVE:
        return;
    case UIEVENT_TIMER:
        // The timer is one-shot: it is killed here and the repaint draws the next frame and
        // re-arms it. A control that is not painted therefore stops until its next paint.
        if (event.wParam == kGifTimerId) {
            if (m_pManager) m_pManager->KillTimer(this, kGifTimerId);
            Invalidate();
            return;
        }
        break;
    default:
        break;
    }
    CControlUI::DoEvent(event);
}

void CControlGifBk::PaintBkImage(HDC hDC) {
    // Without a picture or a current frame, nothing is drawn over the background colour.
    TImageInfo* frame = m_pGif ? m_pGif->GetCurrentFrame() : nullptr;
    if (!frame) return;
    RECT dest = FitRect(Shrink(m_rcItem, m_rcInset), frame->nX, frame->nY);
    CRenderEngine::DrawImage(hDC, frame, dest, m_rcPaint, RECT{0, 0, frame->nX, frame->nY}, RECT{}, frame->bAlpha, 255);
    // The timer is started before NextFrame, so it waits the delay of the frame just drawn.
    if (m_pGif->GetFrameCount() >= 2) {
        StartTimer();
        m_pGif->NextFrame();
    }
}

// ---- CControlFaceSelectItem --------------------------------------------------------------------------

void* CControlFaceSelectItem::GetInterface(const char* n) {
    if (EqualNoCase(n, "CControlFaceSelectItem")) return this;
    return CButtonUI::GetInterface(n);
}

// Returns 50 ms without an image or when the frame index lies outside the delay list.
int CControlFaceSelectItem::CurrentDelay() const {
    // The whole delay (the timer used to take its low 8 bits only).
    if (!m_pImage || m_nFrame < 0 || m_nFrame >= (int)m_pImage->delays.size()) return 50;
    return m_pImage->delays[(size_t)m_nFrame];
}

void CControlFaceSelectItem::DoPaint(HDC hDC, const RECT& rcPaint) {
    RECT clip;
    // Nothing is painted when the dirty area misses the cell; otherwise painting is clipped to the
    // overlap.
    if (!IntersectRect(&clip, rcPaint, m_rcItem)) return;
    m_rcPaint = clip;
    PaintBkColor(hDC);
    // The hot outline is drawn before the picture, so the picture covers it wherever the two
    // overlap inside the cell.
    if (m_uButtonState & UISTATE_HOT) CRenderEngine::DrawRect(hDC, Outline(m_rcItem), 1, 0xff2ba7ff);
    TImageInfo* frame = m_pImage ? m_pImage->gif.GetFrameAt(m_nFrame) : nullptr;
    if (!frame) return;
    RECT dest = FitRect(Shrink(m_rcItem, m_rcInset), frame->nX, frame->nY);
    CRenderEngine::DrawImage(hDC, frame, dest, clip, RECT{0, 0, frame->nX, frame->nY}, RECT{}, frame->bAlpha, 255);
}

void CControlFaceSelectItem::DoEvent(TEventUI& event) {
    switch (event.Type) {
    case UIEVENT_MOUSEENTER:
        m_uButtonState |= UISTATE_HOT;
        InvalidateOutline(this, m_pManager);
        // Only multi-frame faces get a timer; still faces show frame 0 while hovered.
        if (m_pManager && m_pImage && m_pImage->FrameCount() > 1)
            m_pManager->SetTimer(this, kGifTimerId, (UINT)CurrentDelay());
        return;
    case UIEVENT_MOUSELEAVE:
        m_uButtonState &= ~UISTATE_HOT;
        InvalidateOutline(this, m_pManager);
        if (m_pManager) m_pManager->KillTimer(this, kGifTimerId);
        // Leaving resets to frame 0, so the repaint asked for above shows the first frame and each
        // hover starts from the beginning.
        m_nFrame = 0;
        return;
    case UIEVENT_TIMER:
        if (event.wParam == kGifTimerId) {
            if (m_pManager) m_pManager->KillTimer(this, kGifTimerId);
            // With 3 frames the index goes 0, 1, 2, 0; the timer is then re-armed with the new
            // frame's own delay.
            if (m_pImage && m_pImage->FrameCount() >= 2) m_nFrame = (m_nFrame + 1) % m_pImage->FrameCount();
            if (m_pManager) m_pManager->SetTimer(this, kGifTimerId, (UINT)CurrentDelay());
            if (IsVisible()) Invalidate();
            return;
        }
        break;
    default:
        break;
    }
    CButtonUI::DoEvent(event);
}

// ---- CControlGiftSelectItem ----------------------------------------------------------------------------

void* CControlGiftSelectItem::GetInterface(const char* n) {
    if (EqualNoCase(n, "CControlGiftSelectItem")) return this;
    return CButtonUI::GetInterface(n);
}

void CControlGiftSelectItem::PaintStatusImage(HDC hDC) {
    CButtonUI::PaintStatusImage(hDC);
    if (m_uButtonState & UISTATE_HOT) CRenderEngine::DrawRect(hDC, Outline(m_rcItem), 1, 0xff2ba7ff);
}

void CControlGiftSelectItem::DoEvent(TEventUI& event) {
    switch (event.Type) {
    case UIEVENT_MOUSEENTER:
        // The panel is notified before the hot state changes; enter, leave and hover never reach
        // CButtonUI.
        if (m_pManager) m_pManager->SendNotify(this, "uinotifyGiftItemEnter");
        m_uButtonState |= UISTATE_HOT;
        InvalidateOutline(this, m_pManager);
        return;
    case UIEVENT_MOUSELEAVE:
        if (m_pManager) m_pManager->SendNotify(this, "uinotifyGiftItemLeave");
        m_uButtonState &= ~UISTATE_HOT;
        InvalidateOutline(this, m_pManager);
        return;
    case UIEVENT_MOUSEHOVER:
        if (m_pManager) m_pManager->SendNotify(this, "uinotifyGiftItemHover");
        return;
    default:
        CButtonUI::DoEvent(event);
    }
}

// ---- grids ---------------------------------------------------------------------------------------------

void CPickerGridUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    RECT r = Shrink(m_rcItem, m_rcInset);
    SIZE item = GetItemSize();
    // Columns are (inner width - 10) / item width, at least 1: inner width 300 with items 57 wide
    // gives 290/57 = 5. Without an item width the last count is kept.
    if (item.cx > 0) m_nColumns = std::max(1, (r.right - r.left - 10) / item.cx);
    int cols = std::max(1, m_nColumns);
    // Tiles are the cells between the grid lines; each item is centred in its tile.
    int tileW = std::max(1, ColumnPitch());
    int tileH = std::max(1, RowPitch());
    SIZE scroll = GetScrollPos();
    int top = r.top - scroll.cy, index = 0;
    for (auto* p : m_items) {
        // Hidden and floating items take no tile, so the following items close up.
        if (!p->IsVisible() || p->IsFloat()) continue;
        int w = p->GetFixedWidth() > 0 ? p->GetFixedWidth() : (item.cx > 0 ? item.cx : tileW);
        int h = p->GetFixedHeight() > 0 ? p->GetFixedHeight() : (item.cy > 0 ? item.cy : tileH);
        // With 5 columns, the eighth shown item (index 7) goes to column 2 of row 1, centred in
        // that tile.
        int x = r.left + (index % cols) * tileW + (tileW - w) / 2;
        int y = top + (index / cols) * tileH + (tileH - h) / 2;
        p->SetPos({x, y, x + w, y + h}, false);
        ++index;
    }
    // Rows round up: 11 items in 5 columns make 3 rows, and the scroll range is 3 * tile height.
    int rows = (index + cols - 1) / cols;
    if (!m_pVerticalScrollBar) return;
    ProcessScrollBar(r, 0, rows * tileH);
    if (m_pVerticalScrollBar->IsVisible()) {  // inside the grid, over the strip the lines leave free
        RECT bar = m_pVerticalScrollBar->GetPos();
        // The bar keeps its width and vertical extent and is pushed to the inner right edge.
        m_pVerticalScrollBar->SetPos({r.right - (bar.right - bar.left), bar.top, r.right, bar.bottom}, false);
    }
}

void CPickerGridUI::GridLines(std::vector<int>& ys, std::vector<int>& xs, int& hRight) const {
    ys.clear();
    xs.clear();
    int row = RowPitch(), colp = ColumnPitch();
    hRight = m_rcItem.right;
    if (row <= 0 || colp <= 0) return;
    int first = 0;
    if (m_pVerticalScrollBar) {
        // The first horizontal line follows the scrolled rows. With a scroll of 20 and a pitch of
        // 57, it lies 37 pixels below the top.
        int rem = GetScrollPos().cy % row;
        if (rem > 0) first = row - rem;
    }
    // Whole columns only: the lines end at the last cell's right edge, never outlining a cut column, and
    // every column that fits is outlined.
    int cols = std::max(1, (m_rcItem.right - m_rcItem.left) / colp);
    // Width 200 with pitch 62 gives 3 columns. The lines end at left+186, and vertical lines stand
    // at 0, 62, 124 and 186.
    hRight = std::min(hRight, m_rcItem.left + cols * colp);
    for (int y = m_rcItem.top + first; y <= m_rcItem.bottom; y += row) ys.push_back(y);
    for (int x = m_rcItem.left; x <= hRight; x += colp) xs.push_back(x);
}

void CPickerGridUI::PaintGrid(HDC hDC) {
    std::vector<int> ys, xs;
    int right = 0;
    GridLines(ys, xs, right);
    for (int y : ys) CRenderEngine::DrawLine(hDC, RECT{m_rcItem.left, y, right, y}, 1, 0xffd3e4f0);
    for (int x : xs) CRenderEngine::DrawLine(hDC, RECT{x, m_rcItem.top, x, m_rcItem.bottom}, 1, 0xffd3e4f0);
}

void* CControlFaceSelect::GetInterface(const char* n) {
    if (EqualNoCase(n, "CControlFaceSelect")) return this;
    return CTileLayoutUI::GetInterface(n);
}

void* CControlGiftSelect::GetInterface(const char* n) {
    if (EqualNoCase(n, "CControlGiftSelect")) return this;
    return CTileLayoutUI::GetInterface(n);
}

// Width 220 with a 13-pixel bar and 3 columns gives (220-13)/3 = 69. An unset bar width counts as
// 13 and an unset column count as 3.
int CControlGiftSelect::ColumnPitch() const {
    int width = m_rcItem.right - m_rcItem.left;
    if (m_pVerticalScrollBar) {
        int sb = m_pVerticalScrollBar->GetFixedWidth();
        if (sb <= 0) sb = 13;
        int cols = GetColumns();
        if (cols <= 0) cols = 3;
        return (width - sb) / cols;
    }
    // Without a scrollbar the same 13-pixel strip and 3 columns are assumed.
    return (width - 13) / 3;
}

}  // namespace roomui
