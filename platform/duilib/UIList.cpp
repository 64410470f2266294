/*
 * Lists and combo boxes whose rows are controls. Each row finds its owner through the "IListOwner"
 * interface and keeps its selected and hot state in CListElementState, while the owner holds the
 * selected index and sends ITEMSELECT. Selection runs both ways: a clicked row asks its owner to
 * select its index, and the owner then marks the row, each side stopping on a value it already
 * holds. A list with a row height above zero lays out, paints and hit-tests only the rows inside
 * its scrolled view, tracked in m_shown, and corrects stale row indexes lazily when they are
 * looked up. A combo keeps its items hidden and shows them as a popup menu built from a snapshot,
 * which Forget and a shared alive flag keep valid when items or the combo go away while the menu
 * is open.
 */
#include "UIList.h"

#include <algorithm>

#include "UIManager.h"
#include "UIMenu.h"

namespace DuiLib {

static const int kListScrollBarWidth = 8;  // as the containers' scroll bars

// ---- Elements

void CListElementState::SetElementOwner(CControlUI* pOwner) {
    // Null when pOwner is null or does not answer "IListOwner"; every owner call below is then
    // skipped, so a row outside a list or combo only keeps its own state.
    m_pOwner = pOwner ? static_cast<IListOwnerUI*>(pOwner->GetInterface("IListOwner")) : nullptr;
}

bool CListElementState::SelectElement(CControlUI* self, bool bSelect) {
    // Returning early on an unchanged state ends the cycle: the owner's SelectItem calls
    // Select(true) back on a row that is already marked, and that call stops here.
    if (m_bSelected == bSelect) return true;
    m_bSelected = bSelect;
    // Only selecting reaches the owner; unselecting does not, since the owner unselects the old
    // row itself while it moves the selection.
    if (bSelect && m_pOwner) m_pOwner->SelectItem(CurrentIndex(self));
    self->Invalidate();
    return true;
}

bool CListElementState::ActivateElement(CControlUI* self) {
    // The base Activate decides whether the row may activate; ITEMACTIVATE is sent only when it
    // agrees.
    if (!self->CControlUI::Activate()) return false;
    if (self->GetManager()) self->GetManager()->SendNotify(self, DUI_MSGTYPE_ITEMACTIVATE);
    return true;
}

bool CListElementState::DoElementEvent(CControlUI* self, IListItemUI* item, TEventUI& event) {
    // A row that takes no mouse input hands mouse events to its owner so the list still sees them;
    // with no owner it reports them unhandled and the element's base class gets them.
    if (!self->IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (!m_pOwner) return false;
        m_pOwner->DoEvent(event);
        return true;
    }
    switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_RBUTTONDOWN:
        if (self->IsEnabled()) {
            // ITEMCLICK goes out before the selection changes, so its handler still sees the old
            // selection; a right click selects the row too.
            if (self->GetManager()) self->GetManager()->SendNotify(self, DUI_MSGTYPE_ITEMCLICK);
            item->Select();
            self->Invalidate();
        }
        return true;
    case UIEVENT_DBLCLICK:
        if (self->IsEnabled()) self->Activate();
        return true;
    case UIEVENT_MOUSEENTER:
        m_uButtonState |= UISTATE_HOT;
        self->Invalidate();
        return true;
    case UIEVENT_MOUSELEAVE:
        m_uButtonState &= ~UISTATE_HOT;
        self->Invalidate();
        return true;
    case UIEVENT_SCROLLWHEEL:
        // The wheel is passed to the owner so that turning it over a row scrolls the list.
        if (m_pOwner) m_pOwner->DoEvent(event);
        return true;
    default:
        // Other events return false, and the element's base class DoEvent handles them.
        return false;
    }
}

DWORD CListElementState::ElementBkColor(DWORD normal) const {
    if (!m_pOwner) return normal;
    // Selected beats hot: a hot, selected row shows the selected color.
    if (m_bSelected) return m_pOwner->GetSelectedItemBkColor();
    if (m_uButtonState & UISTATE_HOT) return m_pOwner->GetHotItemBkColor();
    return normal;
}

void* CListLabelElementUI::GetInterface(const char* n) {
    if (EqualNoCase(n, "ListItem")) return static_cast<IListItemUI*>(this);
    if (EqualNoCase(n, "ListLabelElement")) return this;
    return CLabelUI::GetInterface(n);
}

void CListLabelElementUI::SetOwner(CControlUI* pOwner) {
    SetElementOwner(pOwner);
}
bool CListLabelElementUI::Select(bool bSelect) {
    return SelectElement(this, bSelect);
}
bool CListLabelElementUI::Activate() {
    return ActivateElement(this);
}

void CListLabelElementUI::DoEvent(TEventUI& event) {
    if (!DoElementEvent(this, this, event)) CLabelUI::DoEvent(event);
}

SIZE CListLabelElementUI::EstimateSize(SIZE sz) {
    SIZE s = CLabelUI::EstimateSize(sz);
    // Rows without a fixed height are 26 pixels high, whatever the label measures.
    if (m_cxyFixed.cy == 0) s.cy = 26;
    return s;
}

void CListLabelElementUI::PaintBkColor(HDC hDC) {
    // A zero color paints nothing, so an unselected, cold row with no background color leaves the
    // list's background showing.
    if (DWORD c = ElementBkColor(m_dwBackColor)) CRenderEngine::DrawColor(hDC, m_rcItem, c);
}

void* CListContainerElementUI::GetInterface(const char* n) {
    if (EqualNoCase(n, "ListItem")) return static_cast<IListItemUI*>(this);
    if (EqualNoCase(n, "ListContainerElement")) return this;
    return CHorizontalLayoutUI::GetInterface(n);
}

void CListContainerElementUI::SetOwner(CControlUI* pOwner) {
    SetElementOwner(pOwner);
}
bool CListContainerElementUI::Select(bool bSelect) {
    return SelectElement(this, bSelect);
}
bool CListContainerElementUI::Activate() {
    return ActivateElement(this);
}

void CListContainerElementUI::DoEvent(TEventUI& event) {
    if (!DoElementEvent(this, this, event)) CContainerUI::DoEvent(event);
}

void CListContainerElementUI::DoPaint(HDC hDC, const RECT& rcPaint) {
    RECT tmp;
    if (!IntersectRect(&tmp, rcPaint, m_rcItem)) return;
    // Only the selected or hot color is painted here (normal is passed as zero); the container
    // then paints as usual on top of it.
    if (DWORD c = ElementBkColor(0)) CRenderEngine::DrawColor(hDC, m_rcItem, c);
    CContainerUI::DoPaint(hDC, rcPaint);
}

void CListContainerElementUI::SetPos(RECT rc, bool bNeedInvalidate) {
    // A list row whose rectangle lies wholly above or below its parent's (touching an edge counts
    // as outside) takes only the new rectangle, with no invalidation and no layout of its
    // children; PlaceRows moves rows out of view this way.
    if (m_pOwner && m_pParent) {
        const RECT& shown = m_pParent->GetPos();
        if (rc.bottom <= shown.top || rc.top >= shown.bottom) {
            CControlUI::SetPos(rc, false);
            return;
        }
    }
    CHorizontalLayoutUI::SetPos(rc, bNeedInvalidate);
}

// ---- List

CListUI::CListUI() {
    // Only the vertical scroll bar is enabled; PlaceRows reserves width for that bar alone.
    EnableScrollBar(true, false);
}

void* CListUI::GetInterface(const char* n) {
    if (EqualNoCase(n, "List")) return this;
    if (EqualNoCase(n, "IListOwner")) return static_cast<IListOwnerUI*>(this);
    return CVerticalLayoutUI::GetInterface(n);
}

static IListItemUI* AsItem(CControlUI* p) {
    return p ? static_cast<IListItemUI*>(p->GetInterface("ListItem")) : nullptr;
}

int CListUI::ItemIndex(const CControlUI* item, int hint) const {
    // Rows are not renumbered when others move (that would touch every row): a row's index is its last one
    // while that holds, else it is looked for among the item pointers and kept.
    const int n = (int)m_items.size();
    // Fast path: the index stored last time is still right.
    if (hint >= 0 && hint < n && m_items[(size_t)hint] == item) return hint;
    // A row moves by as many places as rows came or went above it: looked for outward from its last index.
    const int start = std::clamp(hint, 0, std::max(0, n - 1));
    int i = -1;
    // Checks start+d before start-d, so with hint 5 and the row now at 3 it looks at 5, 6, 4, 7,
    // 3. With no rows, start is 0 and the loop ends at once, returning -1.
    for (int d = 0; i < 0 && (start - d >= 0 || start + d < n); ++d) {
        if (start + d < n && m_items[(size_t)(start + d)] == item) i = start + d;
        else if (d > 0 && start - d >= 0 && m_items[(size_t)(start - d)] == item) i = start - d;
    }
    if (i < 0) return -1;
    // The found index is stored on the row, so the next lookup takes the fast path.
    if (IListItemUI* it = AsItem(m_items[(size_t)i])) it->SetIndex(i);
    return i;
}

int CListUI::GetItemIndex(CControlUI* p) const {
    // A row of this list answers with the index it holds; anything else is looked up by the base
    // layout.
    if (IListItemUI* it = AsItem(p); it && it->GetOwner() == static_cast<const IListOwnerUI*>(this))
        return it->GetIndex();
    return CVerticalLayoutUI::GetItemIndex(p);
}

void CListUI::MoveItem(int from, int to) {
    if (from == to) return;
    // from and to must both be valid indexes; nothing here checks them.
    CControlUI* p = m_items[(size_t)from];
    // Shifts the rows between the two places one step toward from, then puts the moved row at to:
    // [a,b,c,d] with from 1 and to 3 becomes [a,c,d,b]. Only the moved row is renumbered; the
    // shifted rows keep stale indexes that ItemIndex corrects.
    if (from < to) std::move(m_items.begin() + from + 1, m_items.begin() + to + 1, m_items.begin() + from);
    else std::move_backward(m_items.begin() + to, m_items.begin() + from, m_items.begin() + from + 1);
    m_items[(size_t)to] = p;
    if (IListItemUI* it = AsItem(p)) it->SetIndex(to);
    // The selection follows its row: in the example, a selection at 2 (c) becomes 1.
    if (m_iCurSel == from) m_iCurSel = to;
    else if (from < m_iCurSel && to >= m_iCurSel) --m_iCurSel;
    else if (from > m_iCurSel && to <= m_iCurSel) ++m_iCurSel;
    NeedUpdate();
}

void CListUI::SetPos(RECT rc, bool bNeedInvalidate) {
    // A row height of zero or less keeps the ordinary vertical layout; above zero, every row gets
    // that height and only the visible ones are laid out.
    if (m_iRowHeight <= 0) {
        CVerticalLayoutUI::SetPos(rc, bNeedInvalidate);
        return;
    }
    CControlUI::SetPos(rc, bNeedInvalidate);
    PlaceRows();
}

void CListUI::SetRowHeight(int cy) {
    m_iRowHeight = std::max(0, cy);
    // Rows placed under the old height are forgotten, so PlaceRows does not move them again.
    m_shown.clear();
    NeedUpdate();
}

void CListUI::PlaceRows() {
    RECT r{m_rcItem.left + m_rcInset.left, m_rcItem.top + m_rcInset.top, m_rcItem.right - m_rcInset.right,
           m_rcItem.bottom - m_rcInset.bottom};
    // The stride is at least 1, so the divisions below never divide by zero.
    const int n = (int)m_items.size(), stride = std::max(1, m_iRowHeight + m_iChildPadding);
    // No padding follows the last row: 100 rows of 20 with padding 2 need 100*22-2 = 2198 pixels.
    // This is computed in long long and capped so that it fits the scroll bar's int.
    const long long required = n > 0 ? (long long)n * stride - m_iChildPadding : 0;
    const int required32 = (int)std::min<long long>(required, 0x3FFFFFFF);
    if (m_pVerticalScrollBar) {
        // Room for the bar is taken only when the rows are taller than the view.
        if (required32 > r.bottom - r.top) r.right -= kListScrollBarWidth;
        ProcessScrollBar(r, 0, required32);
    }
    const SIZE scroll = GetScrollPos();
    const int height = std::max(0, (int)(r.bottom - r.top));
    // Rows from first up to, but not including, last touch the view: scroll 50, height 100 and
    // stride 22 give rows 2 to 6, with row 2 starting 6 pixels above the top.
    const int first = std::min(n, scroll.cy / stride), last = std::min(n, (scroll.cy + height) / stride + 1);
    auto rowRect = [&](int i) {
        CControlUI* p = m_items[(size_t)i];
        RECT pad = p->GetPadding();
        int avail = r.right - r.left, w = p->GetFixedWidth();
        // A row is as wide as its fixed width, or the whole width less its left and right padding
        // when it has none or is too wide; its height is always the list's row height, and its top
        // and bottom padding are not used.
        if (w == 0 || w > avail - pad.left - pad.right) w = std::max(0, (int)(avail - pad.left - pad.right));
        const int top = r.top - scroll.cy + i * stride;
        return RECT{r.left + pad.left - scroll.cx, top, r.left + pad.left - scroll.cx + w, top + m_iRowHeight};
    };
    // The rows shown before and no longer: placed where they now are, outside the visible part.
    std::vector<CControlUI*> shown;
    shown.reserve((size_t)std::max(0, last - first));
    for (int i = first; i < last; ++i) shown.push_back(m_items[(size_t)i]);
    for (CControlUI* p : m_shown) {
        if (std::find(shown.begin(), shown.end(), p) != shown.end()) continue;
        // The index is looked up again, since rows may have moved or gone since the last placing;
        // a row no longer in the list (-1) stays where it is.
        int i = GetItemIndex(p);
        if (i >= 0) p->SetPos(rowRect(i), false);
    }
    m_shown.swap(shown);
    // Placed after m_shown holds the new set, so painting and hit tests see only these rows.
    for (int i = first; i < last; ++i) m_items[(size_t)i]->SetPos(rowRect(i), false);
}

int CListUI::GetItemIndexAt(POINT pt) const {
    if (!IsVisible()) return -1;
    // Edges included: a point on the line between two rows is the upper one's.
    auto in = [&](CControlUI* p) {
        const RECT& rc = p->GetPos();
        return pt.x >= rc.left && pt.x <= rc.right && pt.y >= rc.top && pt.y <= rc.bottom;
    };
    // Without fixed rows every item is tested in order, so the first hit wins.
    if (m_iRowHeight <= 0) {
        for (int i = 0; i < (int)m_items.size(); ++i)
            if (in(m_items[(size_t)i])) return i;
        return -1;
    }
    if (!PtInRect(m_rcItem, pt)) return -1;
    // With fixed rows only the shown ones are tested; m_shown is in row order, so a point on a
    // shared edge gives the upper row.
    for (CControlUI* p : m_shown)
        if (in(p)) return GetItemIndex(p);
    return -1;
}

void CListUI::DoPaint(HDC hDC, const RECT& rcPaint) {
    if (m_iRowHeight <= 0) {
        CVerticalLayoutUI::DoPaint(hDC, rcPaint);
        return;
    }
    RECT clip;
    if (!IntersectRect(&clip, rcPaint, m_rcItem)) return;
    // The list's own background and border come first; rows are clipped to the paint area within
    // the list's rectangle, so rows hanging past its top or bottom are cut.
    CControlUI::DoPaint(hDC, rcPaint);
    if (!m_shown.empty()) {
        hDC->PushClip(clip);
        for (CControlUI* p : m_shown) {
            RECT rc;
            if (p->IsVisible() && IntersectRect(&rc, clip, p->GetPos())) p->DoPaint(hDC, clip);
        }
        hDC->PopClip();
    }
    // Scroll bars are painted last, over the rows.
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) m_pVerticalScrollBar->DoPaint(hDC, rcPaint);
    if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible()) m_pHorizontalScrollBar->DoPaint(hDC, rcPaint);
}

CControlUI* CListUI::FindControl(FINDCONTROLPROC Proc, void* pData, UINT uFlags) {
    // Searches by name or class walk every row; a hit test only the rows shown.
    if (m_iRowHeight <= 0 || !(uFlags & UIFIND_HITTEST)) return CVerticalLayoutUI::FindControl(Proc, pData, uFlags);
    if ((uFlags & UIFIND_VISIBLE) && !IsVisible()) return nullptr;
    if ((uFlags & UIFIND_ENABLED) && !IsEnabled()) return nullptr;
    // For hit tests, pData points to the POINT being tested.
    if (!PtInRect(m_rcItem, *static_cast<POINT*>(pData))) return nullptr;
    if (!m_bMouseEnabled && !m_bMouseChildEnabled) return nullptr;
    CControlUI* res = nullptr;
    // Candidates are tried in this order: the list itself with UIFIND_ME_FIRST, the scroll bars,
    // the shown rows (last-placed first with UIFIND_TOP_FIRST), then the list itself.
    if ((uFlags & UIFIND_ME_FIRST) && m_bMouseEnabled && (res = Proc(this, pData))) return res;
    if (m_pVerticalScrollBar && (res = m_pVerticalScrollBar->FindControl(Proc, pData, uFlags))) return res;
    if (m_pHorizontalScrollBar && (res = m_pHorizontalScrollBar->FindControl(Proc, pData, uFlags))) return res;
    if (m_bMouseChildEnabled) {
        if (uFlags & UIFIND_TOP_FIRST) {
            for (auto it = m_shown.rbegin(); it != m_shown.rend(); ++it)
                if ((res = (*it)->FindControl(Proc, pData, uFlags))) return res;
        } else {
            for (CControlUI* p : m_shown)
                if ((res = p->FindControl(Proc, pData, uFlags))) return res;
        }
    }
    if (!(uFlags & UIFIND_ME_FIRST) && m_bMouseEnabled) res = Proc(this, pData);
    return res;
}

bool CListUI::Add(CControlUI* p) {
    return AddAt(p, (int)m_items.size());
}

bool CListUI::AddAt(CControlUI* p, int iIndex) {
    if (!CVerticalLayoutUI::AddAt(p, iIndex)) return false;
    if (IListItemUI* it = AsItem(p)) {
        // Only the new row gets its owner and index; rows after it keep their old indexes until
        // they are looked up.
        it->SetOwner(this);
        it->SetIndex(iIndex);
    }
    // A selection at or after the new row moves down one; no selection (-1) stays -1 for any
    // iIndex of 0 or more.
    if (m_iCurSel >= iIndex) ++m_iCurSel;
    return true;
}

bool CListUI::Remove(CControlUI* p, bool bDoNotDestroy) {
    int i = GetItemIndex(p);
    return i >= 0 && RemoveAt(i, bDoNotDestroy);
}

bool CListUI::RemoveAt(int iIndex, bool bDoNotDestroy) {
    // The row is dropped from m_shown before the base removes and perhaps destroys it, so
    // PlaceRows and DoPaint never touch it again.
    if (CControlUI* p = GetItemAt(iIndex)) m_shown.erase(std::remove(m_shown.begin(), m_shown.end(), p), m_shown.end());
    if (!CVerticalLayoutUI::RemoveAt(iIndex, bDoNotDestroy)) return false;
    // Removing the selected row leaves nothing selected; removing one above it shifts the
    // selection up.
    if (iIndex == m_iCurSel) m_iCurSel = -1;
    else if (iIndex < m_iCurSel) --m_iCurSel;
    return true;
}

void CListUI::RemoveAll() {
    m_iCurSel = -1;
    m_shown.clear();
    CVerticalLayoutUI::RemoveAll();
}

bool CListUI::SetItemIndex(CControlUI* p, int iIndex) {
    // The selection is kept by pointer across the move, and its index is found again afterwards.
    CControlUI* sel = GetItemAt(m_iCurSel);
    if (!CVerticalLayoutUI::SetItemIndex(p, iIndex)) return false;
    m_iCurSel = sel ? GetItemIndex(sel) : -1;
    return true;
}

bool CListUI::SelectItem(int iIndex, bool bTakeFocus) {
    // An unchanged index returns at once, which also ends the call back from the row's
    // Select(true).
    if (iIndex == m_iCurSel) return true;
    int old = m_iCurSel;
    if (IListItemUI* it = AsItem(GetItemAt(m_iCurSel))) {
        // m_iCurSel is cleared before the old row unselects, and it stays -1 if the new row cannot
        // be selected.
        m_iCurSel = -1;
        it->Select(false);
    }
    m_iCurSel = -1;
    // A negative index only clears the selection and returns false.
    if (iIndex < 0) return false;
    CControlUI* p = GetItemAt(iIndex);
    IListItemUI* it = AsItem(p);
    // Rows that are hidden, disabled or not list items cannot be selected.
    if (!it || !p->IsVisible() || !p->IsEnabled()) return false;
    // Set before Select(true), so the row's call back into SelectItem finds this index already
    // selected.
    m_iCurSel = iIndex;
    it->Select(true);
    if (bTakeFocus) p->SetFocus();
    // ITEMSELECT carries the new index in wParam and the old one (possibly -1) in lParam, and it
    // is sent only when a row was selected.
    if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, (WPARAM)m_iCurSel, (LPARAM)old);
    return true;
}

void CListUI::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_KEYDOWN) {
        if (event.chKey == VK_UP) {
            // From no selection (-1), Up selects the first row; Down at the last row asks for the
            // same index and changes nothing. Both keys stop here, without reaching the layout.
            SelectItem(std::max(0, m_iCurSel - 1), true);
            return;
        }
        if (event.chKey == VK_DOWN) {
            SelectItem(std::min(GetCount() - 1, m_iCurSel + 1), true);
            return;
        }
    }
    CVerticalLayoutUI::DoEvent(event);
}

void CListUI::SetAttribute(const char* n, const char* v) {
    // The item colors are read by rows through IListOwnerUI, as ElementBkColor does; other names
    // go to the vertical layout.
    if (EqualNoCase(n, "itemtextcolor")) m_dwItemTextColor = ParseColor(v);
    else if (EqualNoCase(n, "itemselectedbkcolor")) m_dwSelectedBkColor = ParseColor(v);
    else if (EqualNoCase(n, "itemhotbkcolor")) m_dwHotBkColor = ParseColor(v);
    else if (EqualNoCase(n, "itemfont")) m_iItemFont = atoi(v);
    else if (EqualNoCase(n, "itemshowhtml")) SetItemShowHtml(ParseBool(v));
    else CVerticalLayoutUI::SetAttribute(n, v);
}

// ---- Combo

void* CComboUI::GetInterface(const char* n) {
    if (EqualNoCase(n, "Combo")) return this;
    if (EqualNoCase(n, "IListOwner")) return static_cast<IListOwnerUI*>(this);
    return CContainerUI::GetInterface(n);
}

void CComboUI::Reindex() {
    // Unlike the list, the combo renumbers every item after each insertion or removal.
    for (int i = 0; i < (int)m_items.size(); ++i)
        if (IListItemUI* it = AsItem(m_items[(size_t)i])) it->SetIndex(i);
}

bool CComboUI::Add(CControlUI* p) {
    return AddAt(p, (int)m_items.size());
}

bool CComboUI::AddAt(CControlUI* p, int iIndex) {
    if (!CContainerUI::AddAt(p, iIndex)) return false;
    p->SetInternVisible(false);  // items show only in the drop-down
    if (IListItemUI* it = AsItem(p)) it->SetOwner(this);
    // A selection at or after the new item moves down one.
    if (m_iCurSel >= iIndex) ++m_iCurSel;
    Reindex();
    return true;
}

CComboUI::~CComboUI() {
    *m_alive = false;
}

void CComboUI::Forget(const CControlUI* item) {
    // m_open points to the item snapshots of the menus now open, nested ones included; a removed
    // item is nulled there, so choosing it selects nothing.
    for (std::vector<CControlUI*>* shown : m_open)
        for (CControlUI*& p : *shown)
            if (p == item) p = nullptr;
}

bool CComboUI::Remove(CControlUI* p, bool bDoNotDestroy) {
    int i = GetItemIndex(p);
    return i >= 0 && RemoveAt(i, bDoNotDestroy);
}

bool CComboUI::RemoveAt(int iIndex, bool bDoNotDestroy) {
    // Forgotten before the base removal, which may destroy it.
    Forget(GetItemAt(iIndex));
    if (!CContainerUI::RemoveAt(iIndex, bDoNotDestroy)) return false;
    if (iIndex == m_iCurSel) m_iCurSel = -1;
    else if (iIndex < m_iCurSel) --m_iCurSel;
    Reindex();
    Invalidate();
    return true;
}

void CComboUI::RemoveAll() {
    m_iCurSel = -1;
    for (CControlUI* p : m_items) Forget(p);
    CContainerUI::RemoveAll();
}

CDuiString CComboUI::GetText() const {
    CControlUI* p = GetItemAt(m_iCurSel);
    // With no selection, the combo shows its own text.
    return p ? p->GetText() : m_sText;
}

bool CComboUI::SelectItem(int iIndex, bool) {
    if (iIndex == m_iCurSel) return true;
    int old = m_iCurSel;
    if (IListItemUI* it = AsItem(GetItemAt(m_iCurSel))) {
        m_iCurSel = -1;
        it->Select(false);
    }
    m_iCurSel = -1;
    // Invalidated at once, because the shown text depends on the selection.
    Invalidate();
    if (iIndex < 0) return false;
    CControlUI* p = GetItemAt(iIndex);
    IListItemUI* it = AsItem(p);
    // Items are hidden inside the combo, so only enabled is checked, not visibility; the focus
    // argument is ignored.
    if (!it || !p->IsEnabled()) return false;
    m_iCurSel = iIndex;
    it->Select(true);
    if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, (WPARAM)m_iCurSel, (LPARAM)old);
    return true;
}

bool CComboUI::Activate() {
    // Nothing opens for an empty combo, with no manager, or when the base Activate refuses.
    if (!CControlUI::Activate() || !m_pManager || m_items.empty()) return false;
    m_pManager->SendNotify(this, DUI_MSGTYPE_DROPDOWN);
    // A DROPDOWN handler may refill or empty the items, so they are checked again.
    if (m_items.empty()) return false;
    // The menu works on this snapshot, and its ids are snapshot indexes.
    std::vector<CControlUI*> shown(m_items.begin(), m_items.end());
    std::vector<ZqMenuItem> items;
    for (int i = 0; i < (int)shown.size(); ++i)
        items.emplace_back(shown[(size_t)i]->GetText(), i, i == m_iCurSel, !shown[(size_t)i]->IsEnabled());
    IWindowBackend* be = m_pManager->GetBackend();
    RECT wnd = be ? be->GetRect() : RECT{};
    RECT field = GetDropField();
    // The drop field is in window coordinates; it is offset by the window rectangle's top left (no
    // offset without a backend).
    field = {wnd.left + field.left, wnd.top + field.top, wnd.left + field.right, wnd.top + field.bottom};
    CZqMenuUI menu;
    menu.SetMenuItem(items);
    menu.SetMinWidth(field.right - field.left);
    HWND window = m_pManager->GetPaintWindow();
    // Both tokens are taken before the menu runs: self tells whether the combo still exists, and
    // alive whether its manager does.
    std::weak_ptr<bool> alive = m_pManager->AliveToken();
    const std::shared_ptr<bool> self = m_alive;
    if (!menu.CreateMenuFor(field, window)) return false;
    // Registered so that items removed while the menu is open are nulled in shown.
    m_open.push_back(&shown);
    int chosen = menu.PopupMenuNoCreate();
    // The combo, or its window, may have gone under the list: then nothing is chosen for it.
    if (!*self) return true;
    // Popped only while the combo lives; a destroyed combo's m_open went with it.
    m_open.pop_back();
    if (alive.expired() || !*alive.lock() || !::IsWindow(window)) return true;
    // The choice goes through the snapshot to the item, then to its current index. With menu
    // [a,b,c], a removed meanwhile and b chosen (1), b is now at 0 and is selected. A removed item
    // is null, and any out-of-range result selects nothing.
    CControlUI* item = chosen >= 0 && chosen < (int)shown.size() ? shown[(size_t)chosen] : nullptr;
    if (int at = item ? GetItemIndex(item) : -1; at >= 0) SelectItem(at);
    return true;
}

RECT CComboUI::GetDropField() const {
    RECT rc = m_rcItem;
    // A visible control named by dropfield widens the area the menu opens under to the union of
    // both rectangles.
    CControlUI* other = m_sDropField.empty() || !m_pManager ? nullptr : m_pManager->FindControl(m_sDropField.c_str());
    if (other && other->IsVisible()) {
        const RECT& o = other->GetPos();
        rc = {std::min(rc.left, o.left), std::min(rc.top, o.top), std::max(rc.right, o.right),
              std::max(rc.bottom, o.bottom)};
    }
    return rc;
}

void CComboUI::DoEvent(TEventUI& event) {
    // With mouse input off, mouse events go to the parent.
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent) m_pParent->DoEvent(event);
        return;
    }
    switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
        if (IsEnabled()) {
            // A press only captures; the menu opens on release, and only if the pointer is still
            // over the combo.
            m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
            Invalidate();
        }
        return;
    case UIEVENT_BUTTONUP:
        if (m_uButtonState & UISTATE_CAPTURED) {
            m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
            Invalidate();
            if (PtInRect(m_rcItem, event.ptMouse)) Activate();
        }
        return;
    case UIEVENT_KEYDOWN:
        // Keys step the selection like the list's but leave the focus alone; Space and F4 open the
        // menu; other keys go to the base control.
        if (event.chKey == VK_UP) {
            SelectItem(std::max(0, m_iCurSel - 1));
            return;
        }
        if (event.chKey == VK_DOWN) {
            SelectItem(std::min(GetCount() - 1, m_iCurSel + 1));
            return;
        }
        if (event.chKey == VK_SPACE || event.chKey == VK_F4) {
            Activate();
            return;
        }
        break;
    case UIEVENT_MOUSEENTER:
        m_uButtonState |= UISTATE_HOT;
        Invalidate();
        return;
    case UIEVENT_MOUSELEAVE:
        m_uButtonState &= ~UISTATE_HOT;
        Invalidate();
        return;
    case UIEVENT_SCROLLWHEEL:
        // A wheel event with wParam 0 steps back one item; any other value steps forward one.
        SelectItem(event.wParam == 0 ? std::max(0, m_iCurSel - 1) : std::min(GetCount() - 1, m_iCurSel + 1));
        return;
    default:
        break;
    }
    CControlUI::DoEvent(event);
}

void CComboUI::SetPos(RECT rc, bool b) {
    // Only the rectangle is set: the items are not laid out, since they show only in the menu.
    CControlUI::SetPos(rc, b);
}

void CComboUI::DoPaint(HDC hDC, const RECT& rcPaint) {
    // m_rcPaint keeps the intersection for the base painting calls below.
    if (!IntersectRect(&m_rcPaint, rcPaint, m_rcItem)) return;
    CControlUI::PaintBkColor(hDC);
    CControlUI::PaintBkImage(hDC);
    const CDuiString* img = &m_sNormalImage;
    // Pushed beats hot; a state without its own image falls back to the normal image.
    if ((m_uButtonState & UISTATE_PUSHED) && !m_sPushedImage.empty()) img = &m_sPushedImage;
    else if ((m_uButtonState & UISTATE_HOT) && !m_sHotImage.empty()) img = &m_sHotImage;
    if (!img->empty()) DrawImage(hDC, img->c_str());
    CDuiString t = GetText();
    if (!t.empty()) {
        RECT rc{m_rcItem.left + m_rcTextPadding.left, m_rcItem.top + m_rcTextPadding.top,
                m_rcItem.right - m_rcTextPadding.right, m_rcItem.bottom - m_rcTextPadding.bottom};
        // Text color: the combo's own, else the manager's default, else opaque black.
        DWORD c = m_dwTextColor ? m_dwTextColor : (m_pManager ? m_pManager->GetDefaultFontColor() : 0xFF000000);
        CRenderEngine::DrawText(hDC, m_pManager, rc, t.c_str(), c, m_iFont,
                                DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    }
    // Drop-down arrow.
    if (m_sNormalImage.empty() && hDC) {
        // Four horizontal lines, each one pixel lower and one pixel shorter at each end (8, 6, 4
        // and 2 pixels wide), form a downward triangle 8 pixels from the right edge; the arrow is
        // drawn only without a normal image.
        RECT a{m_rcItem.right - 16, (m_rcItem.top + m_rcItem.bottom) / 2 - 1, m_rcItem.right - 8,
               (m_rcItem.top + m_rcItem.bottom) / 2};
        for (int i = 0; i < 4; ++i) {
            RECT l{a.left + i, a.top + i, a.right - i, a.top + i};
            CRenderEngine::DrawLine(hDC, l, 1, 0xFF666666);
        }
    }
    // The border is drawn last, over the text and the arrow.
    CControlUI::PaintBorder(hDC);
}

void CComboUI::SetAttribute(const char* n, const char* v) {
    if (EqualNoCase(n, "normalimage")) m_sNormalImage = v;
    else if (EqualNoCase(n, "hotimage")) m_sHotImage = v;
    else if (EqualNoCase(n, "pushedimage")) m_sPushedImage = v;
    else if (EqualNoCase(n, "textpadding")) m_rcTextPadding = ParseRect(v);
    else if (EqualNoCase(n, "textcolor")) m_dwTextColor = ParseColor(v);
    else if (EqualNoCase(n, "itemtextcolor")) m_dwItemTextColor = ParseColor(v);
    else if (EqualNoCase(n, "font")) m_iFont = atoi(v);
    else if (EqualNoCase(n, "itemfont")) m_iItemFont = atoi(v);
    else if (EqualNoCase(n, "dropfield")) m_sDropField = v;
    else CContainerUI::SetAttribute(n, v);
}

}  // namespace DuiLib
