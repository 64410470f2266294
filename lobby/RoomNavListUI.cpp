/*
 * Keeps a tree of directory nodes in step with the flat rows of a DuiLib list. AddNode gives each
 * node its own row and inserts it after its parent's last descendant, so a node's subtree forms
 * one contiguous run of rows. Rows start empty and take their parts from the row skin when first
 * laid out inside the list's visible area or when a part is asked for; a selection or count set
 * earlier is applied at that fill. Expanding and collapsing walk that run with per-row layout
 * suspended. A wheel turn becomes a timed scroll that eases out.
 */
#include "RoomNavListUI.h"

#include <algorithm>
#include <cmath>

using namespace DuiLib;

namespace {
// RowSkinReady parses this skin into m_builder; FillRow then builds every row's parts from that
// parsed markup.
const char kRowSkin[] = "RoomNavListSkin.xml";

// AddNode stores the node pointer in the row's tag. RemoveNode sets the tag to 0 before removing
// the row, so from then on this returns null.
CItemNode* NodeOf(CControlUI* row) {
    return row ? reinterpret_cast<CItemNode*>(row->GetTag()) : nullptr;
}

// GetInterface gives null for a control of another kind, so a skin that lacks a part or uses
// another control type makes callers skip that part.
CLabelUI* AsLabel(CControlUI* c) {
    return c ? static_cast<CLabelUI*>(c->GetInterface("Label")) : nullptr;
}

CButtonUI* AsButton(CControlUI* c) {
    return c ? static_cast<CButtonUI*>(c->GetInterface("Button")) : nullptr;
}

// (left / total)^2 of speed, truncated toward zero.
int Glide(int speed, UINT left, UINT total) {
    // A total of zero means no glide is running, so nothing carries over. For example, Glide(8, 9,
    // 10) = (int)(8 × 0.81) = 6.
    if (total == 0) return 0;
    double f = (double)left / (double)total;
    return (int)(speed * f * f);
}
}  // namespace

// A row of the tree: empty until it is first laid out in the list's visible part (or its parts are asked for),
// then filled from the row skin; shown or hidden in batches without a layout per row.
class CNavRowUI : public CListContainerElementUI {
public:
    // The list is not owned. FillRow and the m_bBatch flag are reached through it.
    explicit CNavRowUI(CRoomNavListUI* list) : m_list(list) {}
    bool IsFilled() const { return m_filled; }
    void Fill() {
        if (m_filled) return;
        m_filled = true;
        if (auto* node = reinterpret_cast<CItemNode*>(GetTag())) m_list->FillRow(this, node);
    }
    void SetPos(RECT rc, bool bNeedInvalidate) override {
        // A row is filled on its first SetPos whose rectangle overlaps the parent's vertical span.
        // With the parent at 0..300, a row at 320..352 stays empty until scrolled into view.
        if (!m_filled && m_pParent) {
            const RECT& shown = m_pParent->GetPos();
            if (rc.bottom > shown.top && rc.top < shown.bottom) Fill();
        }
        CListContainerElementUI::SetPos(rc, bNeedInvalidate);
    }
    void SetVisible(bool bVisible) override {
        if (!bVisible) SetHot(false);
        // Outside a batch, the base class does its own layout and repaint for this single row.
        if (!m_list->m_bBatch) {
            CListContainerElementUI::SetVisible(bVisible);
            return;
        }
        // The list lays out and repaints once for the whole batch.
        if (m_bVisible == bVisible) return;
        m_bVisible = bVisible;
        // A hidden row must not keep keyboard focus, so the manager's focus is dropped when it
        // points here.
        m_bFocused = false;
        if (!bVisible && m_pManager && m_pManager->GetFocus() == this) m_pManager->SetFocus(nullptr);
        // The parts follow the row's effective visibility, which also depends on the row's own
        // parent.
        for (CControlUI* p : m_items) p->SetInternVisible(IsVisible());
    }
    // Takes the contents of a row made from the skin (its parts and spacing); the list lays the row out next.
    void TakeParts(CContainerUI* skin) {
        // The row keeps the skin's spacing between parts.
        SetChildPadding(skin->GetChildPadding());
        while (skin->GetCount() > 0) {
            CControlUI* part = skin->GetItemAt(0);
            // With true, the part is detached without being destroyed, so it moves into this row.
            // Index 0 is taken each time until the skin is empty.
            skin->RemoveAt(0, true);
            m_items.push_back(part);
            // The part is initialised under the row's manager when the row is attached; otherwise
            // only its parent is set.
            if (m_pManager) m_pManager->InitControls(part, this);
            else part->SetManager(nullptr, this, false);
            // A row that was hidden at AddNode keeps its new parts hidden too.
            if (!IsVisible()) part->SetInternVisible(false);
        }
    }
    void DoEvent(TEventUI& event) override {
        // Enter or Space on the focused row does what a press of the button does.
        if (event.Type == UIEVENT_KEYDOWN && (event.chKey == VK_RETURN || event.chKey == VK_SPACE)) {
            TEventUI press = event;
            press.Type = UIEVENT_BUTTONDOWN;
            // The copy is turned into a button press at the row's centre, so the base class
            // handles it exactly like a click inside the row.
            press.ptMouse = {(m_rcItem.left + m_rcItem.right) / 2, (m_rcItem.top + m_rcItem.bottom) / 2};
            CListContainerElementUI::DoEvent(press);
            return;
        }
        CListContainerElementUI::DoEvent(event);
        // Hover is tracked after the base class has handled the event, so the state it leaves is
        // the final one.
        TrackPointer(event);
    }
    // The row is hot while the pointer is on it (on its parts too) and on the window, whatever way it left:
    // every pointer event that reaches the row or a part of it says where the pointer is now. The window's
    // own leave comes at no point of it.
    void TrackPointer(const TEventUI& event) {
        // Only pointer events, which lie strictly between the two markers, decide hover.
        if (event.Type <= UIEVENT__MOUSEBEGIN || event.Type >= UIEVENT__MOUSEEND) return;
        // A leave event at point (0,0) counts as the pointer being off; any other pointer event
        // counts as on when its point lies in the row.
        const bool on = event.Type != UIEVENT_MOUSELEAVE || event.ptMouse.x != 0 || event.ptMouse.y != 0;
        SetHot(on && IsVisible() && PtInRect(m_rcItem, event.ptMouse));
    }
    void SetHot(bool hot) {
        // The row is repainted only when the hot bit actually changes.
        if (((m_uButtonState & UISTATE_HOT) != 0) == hot) return;
        if (hot) m_uButtonState |= UISTATE_HOT;
        else m_uButtonState &= ~UISTATE_HOT;
        Invalidate();
    }
    bool IsHot() const { return (m_uButtonState & UISTATE_HOT) != 0; }
    // The count label's tooltip: the count the row was added with.
    CDuiString m_countTip;

private:
    CRoomNavListUI* m_list;
    bool m_filled = false;
};

// ---- nodes

CItemNode::~CItemNode() {
    // Deletes the whole subtree recursively. Rows are not touched here.
    for (CItemNode* c : children) delete c;
}

// Searches depth-first in pre-order and excludes this node itself, so the first match in row order
// wins.
CItemNode* CItemNode::FindChild(const CDuiString& k) {
    for (CItemNode* c : children) {
        if (c->key == k) return c;
        if (CItemNode* found = c->FindChild(k)) return found;
    }
    return nullptr;
}

// A node with no children returns itself. The result is the end of the node's contiguous run of
// rows.
CItemNode* CItemNode::LastDescendant() {
    CItemNode* n = this;
    while (!n->children.empty()) n = n->children.back();
    return n;
}

// ---- list

CRoomNavListUI::CRoomNavListUI(CPaintManagerUI* manager) : m_pManagerGiven(manager), m_pRoot(new CItemNode) {
    // The root is expanded so that AddNode leaves top-level rows visible.
    m_pRoot->expanded = true;
    m_pRoot->expandable = true;
    SetItemShowHtml(true);
}

CRoomNavListUI::~CRoomNavListUI() {
    // Stops the glide timer that OnWheel registered for this control.
    if (m_pManager) m_pManager->KillTimer(this, kScrollTimer);
    m_pSelected = nullptr;
    // Rows go with the base list; the tree here.
    m_pRoot.reset();
}

bool CRoomNavListUI::IsRowClass(CControlUI* control) {
    // The class name is compared case-insensitively. CNavRowUI does not override GetClass, so nav
    // rows pass. Add, AddAt and Remove reject any other control.
    return control && EqualNoCase(control->GetClass(), "ListContainerElementUI");
}

namespace {
// The named part of a row whose contents are made; none before.
CControlUI* FilledPart(CControlUI* row, const char* name) {
    // An unfilled nav row gives null without being filled, so queries do not force rows to be
    // built. A row of another type is searched as it is.
    auto* nav = dynamic_cast<CNavRowUI*>(row);
    if (nav && !nav->IsFilled()) return nullptr;
    auto* c = row ? static_cast<CContainerUI*>(row->GetInterface("IContainer")) : nullptr;
    return c ? c->FindSubControl(name) : nullptr;
}
}  // namespace

CControlUI* CRoomNavListUI::RowPart(CItemNode* node, const char* name) {
    if (!node || !node->row) return nullptr;
    // Unlike FilledPart, this fills the row first, so the part exists whenever the skin has it.
    if (auto* nav = dynamic_cast<CNavRowUI*>(node->row)) nav->Fill();
    return FilledPart(node->row, name);
}

bool CRoomNavListUI::RowSkinReady() {
    // m_iRowSkin is 0 until the skin has been parsed, 1 when its root is a row, and -1 when it is
    // not. Once set, the answer is cached.
    if (m_iRowSkin != 0) return m_iRowSkin > 0;
    CPaintManagerUI* pm = m_pManager ? m_pManager : m_pManagerGiven;
    CControlUI* row = m_builder.Create(kRowSkin, nullptr, nullptr, pm);
    if (!row && !m_builder.GetMarkup()->IsValid()) return false;  // not loaded: tried again with the next row
    m_iRowSkin = IsRowClass(row) ? 1 : -1;
    // The probe row only tests the class. The builder keeps the parsed markup for FillRow.
    delete row;
    return m_iRowSkin > 0;
}

void CRoomNavListUI::FillRow(CNavRowUI* row, CItemNode* node) {
    CPaintManagerUI* pm = m_pManager ? m_pManager : m_pManagerGiven;
    // Builds again from the markup parsed by RowSkinReady. When that markup is not valid, the row
    // is left as an empty shell that still counts as filled.
    CControlUI* made = m_builder.GetMarkup()->IsValid() ? m_builder.Create(nullptr, pm) : nullptr;
    if (auto* skin = made ? static_cast<CContainerUI*>(made->GetInterface("IContainer")) : nullptr)
        row->TakeParts(skin);
    // Only the skin's emptied shell is deleted; its parts now belong to the row.
    delete made;

    if (CButtonUI* icon = AsButton(row->FindSubControl("ItemIcon"))) {
        CControlUI* layout = row->FindSubControl("ItemIconLayout");
        // Folders and nodes without an icon hide the whole icon layout, not only the button.
        if (node->folder || node->icon.empty()) {
            if (layout) layout->SetVisible(false);
        } else {
            icon->SetNormalImage(node->icon.c_str());
        }
        // A selection made before the fill is applied here, because SetSelectedNode skips rows
        // that are not filled.
        if (node == m_pSelected) icon->SetNormalImage(node->selectedIcon.c_str());
        // The icon's tag holds the row, so the handler reaches the row without capturing it.
        icon->SetTag(reinterpret_cast<UINT_PTR>(row));
        // Pressing the icon acts on the row; the pointer on the icon is on the row.
        icon->OnEvent.push_back([icon](void* p) {
            auto* ev = static_cast<TEventUI*>(p);
            auto* target = reinterpret_cast<CNavRowUI*>(icon->GetTag());
            if (!target) return true;
            // A press on the icon is sent to the row as its own press; other events only update
            // the row's hover.
            if (ev->Type == UIEVENT_BUTTONDOWN) target->Event(*ev);
            else target->TrackPointer(*ev);
            return true;
        });
    }
    // Called after the parts exist, so this time FilledPart finds the label.
    SetItemText(node);
    if (CLabelUI* label = AsLabel(row->FindSubControl("ItemTextLabel"))) {
        if (node->folder) label->SetFixedWidth(0);
        label->SetToolTip(node->text.c_str());
        if (node == m_pSelected) label->SetTextColor(0xFF0000);
    }
    if (CLabelUI* count = AsLabel(row->FindSubControl("OnlineCNTLabel"))) {
        count->SetText(node->countText.c_str());
        // The tooltip comes from m_countTip, not countText, so later calls to SetOnlineCount leave
        // it at the first count.
        count->SetToolTip(row->m_countTip.c_str());
        if (node->folder) count->SetFixedWidth(0);
        count->SetShowHtml(true);
    }
}

void CRoomNavListUI::SetItemText(CItemNode* node) {
    // Unfilled rows are skipped; FillRow calls this again when the row is filled.
    CLabelUI* label = AsLabel(FilledPart(node->row, "ItemTextLabel"));
    if (!label) return;
    CDuiString text;
    // An expandable row starts with its marker and an x-offset tag. With m_nIndent 10, the text
    // becomes the marker, then "<x 10>", then the escaped name.
    if (node->expandable)
        text = (node->expanded ? m_sExpandMarker : m_sCollapseMarker) + CDuiString::Format("<x %d>", m_nIndent);
    // The directory's names are text: escaped for the brackets the label reads (braces when the text starts
    // with one).
    const std::string& name = node->text;
    // Because a marker already starts an expandable row's text, only a non-expandable row whose
    // name begins with '{' has its braces escaped; every other name has its angle brackets
    // escaped.
    const bool angle = !text.empty() || name.empty() || name[0] != '{';
    text += CRenderEngine::EscapeHtmlText(name, angle);
    label->SetShowHtml(true);
    label->SetText(text.c_str());
}

CItemNode* CRoomNavListUI::AddNode(const NavNodeData& data, CItemNode* parent) {
    // A null parent adds a top-level node.
    if (!parent) parent = m_pRoot.get();
    // Without a usable row skin nothing is added. If the markup could not be loaded, the next call
    // tries again.
    if (!RowSkinReady()) return nullptr;
    auto* row = new CNavRowUI(this);
    auto* node = new CItemNode;
    node->level = parent->level + 1;
    node->folder = data.folder != 0;
    node->expanded = false;
    node->expandable = data.folder && !data.noExpander;
    node->key = data.key;
    node->icon = data.icon;
    node->selectedIcon = data.selectedIcon;
    node->text = data.text;
    node->countText = data.countText;
    node->row = row;
    row->m_countTip = data.countText;

    // A new row starts hidden under a collapsed parent or under a parent whose row is hidden. The
    // root has no such row check.
    if (!parent->expanded || (parent != m_pRoot.get() && parent->row && !parent->row->IsVisible()))
        row->SetVisible(false);
    // The level's indent moves the row's content; its highlight spans the whole width.
    RECT pad = m_rcRowPadding;
    // With m_nIndent 20, a level-2 node gets 40 extra pixels of left inset.
    pad.left += m_nIndent * node->level;
    row->SetInset(pad);
    row->SetFixedHeight(kRowHeight);
    row->SetTag(reinterpret_cast<UINT_PTR>(node));

    // After the parent's last descendant: a directory filled in order appends every row.
    CControlUI* before = !parent->children.empty() ? parent->LastDescendant()->row
                         : parent == m_pRoot.get() ? nullptr
                                                   : parent->row;
    int index = 0;
    // When the anchor is the list's last row, the new row is appended at GetCount and no index
    // search is needed. Otherwise it goes one past the anchor's index.
    if (before) index = !m_items.empty() && m_items.back() == before ? GetCount() : GetItemIndex(before) + 1;
    if (index < 0 || !CListUI::AddAt(row, index)) {
        // The node is not yet linked to its parent or entered in the key map, so deleting both
        // leaves nothing behind.
        delete row;
        delete node;
        return nullptr;
    }
    parent->children.push_back(node);
    node->parent = parent;
    std::string key = node->key.c_str();
    // The first node with a key keeps the map entry. A duplicate key switches on m_bSharedKeys
    // until RemoveAll, and lookups then walk the tree.
    if (!m_byKey.emplace(key, node).second) m_bSharedKeys = true;
    return node;
}

bool CRoomNavListUI::SetOnlineCount(const CDuiString& key, const CDuiString& countText) {
    CItemNode* node = FindNode(key);
    // Returns false for an unknown key or for a node without a row.
    if (!node || !node->row) return false;
    node->countText = countText;
    // An unfilled row is skipped; FillRow reads the new countText when the row is filled. The
    // tooltip stays unchanged.
    if (CLabelUI* count = AsLabel(FilledPart(node->row, "OnlineCNTLabel"))) {
        if (node->folder) count->SetFixedWidth(0);
        count->SetShowHtml(true);
        count->SetText(countText.c_str());
    }
    return true;
}

CItemNode* CRoomNavListUI::FindNode(const CDuiString& key) {
    if (!m_pRoot) return nullptr;
    // The root is checked before the map and the tree, neither of which holds it.
    if (m_pRoot->key == key) return m_pRoot.get();
    // Nodes sharing a key: the first in depth-first order, as the tree gives it.
    if (m_bSharedKeys) return m_pRoot->FindChild(key);
    auto it = m_byKey.find(key.c_str());
    return it == m_byKey.end() ? nullptr : it->second;
}

void CRoomNavListUI::Forget(CItemNode* node) {
    auto it = m_byKey.find(node->key.c_str());
    // Only the node that the map entry points to is erased; removing a duplicate-key node leaves
    // the entry alone.
    if (it == m_byKey.end() || it->second != node) return;
    m_byKey.erase(it);
    // RemoveNode calls this after unlinking the node, so FindChild can only find another node with
    // the same key, which then takes the entry.
    if (m_bSharedKeys)
        if (CItemNode* other = m_pRoot->FindChild(node->key)) m_byKey.emplace(node->key.c_str(), other);
}

void CRoomNavListUI::ExpandNode(CItemNode* node, bool expand) {
    // Does nothing for the root, without a manager, or when the node is already in the requested
    // state.
    if (!node || node == m_pRoot.get() || !(m_pManager || m_pManagerGiven) || node->expanded == expand) return;
    node->expanded = expand;
    if (node->expandable) SetItemText(node);
    // The flag is still recorded when the row is hidden. The descendants are set right later, when
    // an ancestor expands, because the loop checks each row's parent.
    if (!node->row || !node->row->IsVisible() || node->children.empty()) return;
    // The descendants occupy the contiguous run from the first child's row to the last
    // descendant's row.
    int first = GetItemIndex(node->children.front()->row);
    int last = GetItemIndex(node->LastDescendant()->row);
    if (first < 0 || last < first) return;
    bool changed = false;
    // m_bBatch makes CNavRowUI::SetVisible skip its per-row layout. A single NeedUpdate follows if
    // any row changed.
    m_bBatch = true;
    // Rows are visited from top to bottom, so each parent's visibility is settled before its
    // children are checked. Expanding A, whose collapsed child B has a child C, shows B and keeps
    // C hidden.
    for (int i = first; i <= last; ++i) {
        CControlUI* row = GetItemAt(i);
        if (!IsRowClass(row)) continue;
        const bool was = row->IsVisible();
        if (!expand) {
            row->SetVisible(false);
        } else {
            CItemNode* n = NodeOf(row);
            CItemNode* p = n ? n->parent : nullptr;
            if (p && p->expanded && (p == m_pRoot.get() || (p->row && p->row->IsVisible()))) row->SetVisible(true);
        }
        changed = changed || was != row->IsVisible();
    }
    m_bBatch = false;
    if (changed) NeedUpdate();
}

void CRoomNavListUI::ExpandTopLevel() {
    if (!m_pRoot) return;
    // Only expandable top-level nodes are expanded; deeper levels are left alone.
    for (CItemNode* c : m_pRoot->children)
        if (c->expandable) ExpandNode(c, true);
}

void CRoomNavListUI::SetSelectedNode(CItemNode* node) {
    if (!(m_pManager || m_pManagerGiven)) return;
    if (m_pSelected) {
        // The previous node goes back to colour 0 and its normal icon. Unfilled rows are skipped
        // on both sides.
        if (CLabelUI* label = AsLabel(FilledPart(m_pSelected->row, "ItemTextLabel"))) label->SetTextColor(0);
        if (CButtonUI* icon = AsButton(FilledPart(m_pSelected->row, "ItemIcon")))
            icon->SetNormalImage(m_pSelected->icon.c_str());
    }
    if (node) {
        if (CLabelUI* label = AsLabel(FilledPart(node->row, "ItemTextLabel"))) label->SetTextColor(0xFF0000);
        if (CButtonUI* icon = AsButton(FilledPart(node->row, "ItemIcon")))
            icon->SetNormalImage(node->selectedIcon.c_str());
    }
    // Stored even when the row is not filled, so that FillRow applies the selection later.
    m_pSelected = node;
}

void CRoomNavListUI::RemoveRow(CControlUI* row) {
    int i = GetItemIndex(row);
    // Calls the base RemoveAt rather than this class's override, so it does not recurse back into
    // RemoveNode.
    if (i >= 0) CListUI::RemoveAt(i);
}

bool CRoomNavListUI::RemoveNode(CItemNode* node) {
    if (!node || node == m_pRoot.get()) return false;
    while (!node->children.empty()) RemoveNode(node->children.back());
    if (node->row) {
        // The tag is cleared so that NodeOf no longer leads to the node about to be deleted.
        node->row->SetTag(0);
        RemoveRow(node->row);
        node->row = nullptr;
    }
    if (node->parent) {
        auto& siblings = node->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), node), siblings.end());
    }
    if (m_pSelected == node) m_pSelected = nullptr;
    // Must run after the node is unlinked, so that Forget's tree search cannot find the node
    // itself.
    Forget(node);
    delete node;
    return true;
}

bool CRoomNavListUI::Add(CControlUI* pControl) {
    return IsRowClass(pControl) && CListUI::Add(pControl);
}

bool CRoomNavListUI::AddAt(CControlUI* pControl, int iIndex) {
    return IsRowClass(pControl) && CListUI::AddAt(pControl, iIndex);
}

bool CRoomNavListUI::Remove(CControlUI* pControl, bool bDoNotDestroy) {
    if (!IsRowClass(pControl)) return false;
    // A row with a node removes its whole subtree, and bDoNotDestroy is not used in that case.
    if (CItemNode* node = NodeOf(pControl)) return RemoveNode(node);
    return CListUI::Remove(pControl, bDoNotDestroy);
}

bool CRoomNavListUI::RemoveAt(int iIndex, bool bDoNotDestroy) {
    CControlUI* row = GetItemAt(iIndex);
    if (!IsRowClass(row)) return false;
    if (CItemNode* node = NodeOf(row)) return RemoveNode(node);
    return CListUI::RemoveAt(iIndex, bDoNotDestroy);
}

void CRoomNavListUI::RemoveAll() {
    if (!m_pRoot) return;
    // The base class clears the rows. Resetting the root deletes all nodes recursively, and the
    // new root is expanded again like the one made in the constructor.
    CListUI::RemoveAll();
    m_pSelected = nullptr;
    m_byKey.clear();
    m_bSharedKeys = false;
    m_pRoot.reset(new CItemNode);
    m_pRoot->expanded = true;
    m_pRoot->expandable = true;
}

void CRoomNavListUI::OnWheel(int direction) {
    // carried is the momentum left in a glide that is still running.
    int carried = m_uScrollTicks == 0 ? 0 : Glide(m_nScrollSpeed, m_uScrollTicksLeft, m_uScrollTicks);
    // From rest, direction 0 sets the speed to 8. A turn against a running glide adds 12 to the
    // carried value. Two quick turns give 8, then Glide(8, 9, 10) + 8 = 14.
    if (direction == 0) m_nScrollSpeed = carried + (m_nScrollSpeed >= 0 ? 8 : 12);
    else if (direction == 1) m_nScrollSpeed = carried - (m_nScrollSpeed <= 0 ? 8 : 12);
    m_nScrollSpeed = std::clamp(m_nScrollSpeed, -100, 100);
    // Glide length = 5 × floor(sqrt(|speed|)) ticks: a speed of 8 gives 10 ticks, 14 gives 15, and
    // 100 gives 50.
    m_uScrollTicks = m_uScrollTicksLeft = 5u * (UINT)std::sqrt((double)std::abs(m_nScrollSpeed));
    // The timer is set only when the list has its own manager.
    if (CPaintManagerUI* pm = m_pManager) pm->SetTimer(this, kScrollTimer, kScrollPeriodMs);
}

void CRoomNavListUI::StopScroll() {
    m_nScrollSpeed = 0;
    m_uScrollTicks = m_uScrollTicksLeft = 0;
    if (m_pManager) m_pManager->KillTimer(this, kScrollTimer);
}

void CRoomNavListUI::OnScrollTick() {
    if (m_uScrollTicksLeft == 0) return StopScroll();
    --m_uScrollTicksLeft;
    // The step shrinks quadratically as the ticks run out.
    int step = Glide(m_nScrollSpeed, m_uScrollTicksLeft, m_uScrollTicks);
    SIZE pos = GetScrollPos();
    SIZE range = GetScrollRange();
    // A positive step scrolls toward the top. The glide stops as soon as the step is zero or the
    // edge in its direction is reached.
    if ((step > 0 && pos.cy != 0) || (step < 0 && pos.cy != range.cy)) {
        SetScrollPos({pos.cx, pos.cy - step});
        return;
    }
    StopScroll();
}

void CRoomNavListUI::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_SCROLLWHEEL) {
        // The low word of wParam carries the wheel direction that OnWheel reads as 0 or 1.
        OnWheel((int)LOWORD(event.wParam));
        return;
    }
    if (event.Type == UIEVENT_TIMER && event.wParam == kScrollTimer) {
        OnScrollTick();
        return;
    }
    // The list itself focused: Enter or Space acts on its current row as on a focused row.
    if (event.Type == UIEVENT_KEYDOWN && (event.chKey == VK_RETURN || event.chKey == VK_SPACE)) {
        // Acts on the row of the current selection when that row is a visible nav row. The key is
        // consumed either way.
        if (auto* row = dynamic_cast<CNavRowUI*>(GetItemAt(GetCurSel())); row && row->IsVisible()) row->DoEvent(event);
        return;
    }
    // While the list ignores the mouse, pointer events go to the parent, or to the layout base
    // when there is no parent.
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent) m_pParent->DoEvent(event);
        else CVerticalLayoutUI::DoEvent(event);
        return;
    }
    CListUI::DoEvent(event);
}

namespace {
CDuiString CountText(int n) {
    // For example, CountText(12) gives "[12]".
    return "[" + std::to_string(n) + "]";
}
}  // namespace

// Adds one top-level node per category and one child per item. Each key is the decimal string of
// its uniqueId.
void FillRoomDirectory(CRoomNavListUI& list, std::vector<CCategoryInfo>& categories) {
    for (CCategoryInfo& c : categories) {
        NavNodeData d;
        d.key = std::to_string(c.uniqueId);
        // A category with no items becomes a leaf without an expander or icon, and its name is
        // prefixed with five spaces.
        d.folder = c.items.empty() ? 0 : 1;
        d.text = c.items.empty() ? "     " + c.name : c.name;
        // Type 1 shows a recounted total, type 5 shows the stored count, and other types show no
        // count.
        if (c.type == 1) d.countText = CountText(c.RecountOnline());
        else if (c.type == 5) d.countText = CountText(c.count);
        CItemNode* parent = list.AddNode(d, nullptr);
        // When a category cannot be added, its items are skipped.
        if (!parent) continue;
        const bool rooms = c.type == 1;
        for (const CategoryItem& i : c.items) {
            NavNodeData e;
            e.key = std::to_string(i.uniqueId);
            e.text = i.name;
            // Items of a type-1 category get one icon pair; items of every other type get the
            // other.
            e.icon = rooms ? "MusicNormal.png" : "IENormal.png";
            e.selectedIcon = rooms ? "MusicClick.png" : "IEClick.png";
            if (c.type == 1 || c.type == 5) e.countText = CountText(i.cnt);
            list.AddNode(e, parent);
        }
    }
}

// Refreshes counts in place by key, for types 5 and 1 only. The count tooltips keep the values the
// rows were added with.
void ShowDirectoryCounts(CRoomNavListUI& list, std::vector<CCategoryInfo>& categories) {
    for (CCategoryInfo& c : categories) {
        if (c.type == 5) {
            list.SetOnlineCount(std::to_string(c.uniqueId), CountText(c.count));
        } else if (c.type == 1) {
            list.SetOnlineCount(std::to_string(c.uniqueId), CountText(c.RecountOnline()));
            for (const CategoryItem& i : c.items) list.SetOnlineCount(std::to_string(i.uniqueId), CountText(i.cnt));
        }
    }
}
