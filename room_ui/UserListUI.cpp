/*
 * Builds and maintains the room's user list rows, one per uid, each row's tag owning a heap copy
 * of the user's record, and keeps the rows in the order OrderKey defines. AddUser, UpdateUser and
 * RemoveUser edit rows and record what the next sort must do: m_sorted counts the ordered prefix,
 * m_changed names the one row whose key moved, and m_unsorted marks more than one. SortUserList
 * then either places those rows by binary search or runs a full stable sort. Level icons are GIFs
 * decoded once per filling through a cache shared by all lists; the animated ones sit in
 * m_animated and are stepped by one timer per list. CGroupUserListUI reuses all of this with
 * check-box rows.
 */
#include "UserListUI.h"

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "IDataHalvec.h"
#include "UIGif.h"
#include "ZqMusicCore.h"

using namespace DuiLib;

namespace roomui {

namespace {

// The three level codes that outrank everything, managers included.
bool IsTopCode(uint32_t code) {
    return code == 1000 || code == 1100 || code == 1200;
}

bool IsTopManager(const UserListItemInfo& u) {
    // A user of role 30 or 40 counts as a manager only when the level code is not a top code; with
    // a top code the user ranks by that code instead.
    return (u.role == 30 || u.role == 40) && !IsTopCode(u.levelCode);
}

// (rank, key, beauty id): smaller goes first.
std::tuple<int, int64_t, uint32_t> OrderKey(const UserListItemInfo& u) {
    uint32_t c = u.levelCode;
    // Codes are negated where a band runs high to low, so top code 1200 gives key -1200 and goes
    // before 1100 (-1100); ties fall to the smaller beauty id. Example: role 40 with code 1100 is
    // not a top manager and lands here, in rank 0.
    if (!IsTopManager(u) && IsTopCode(c)) return {0, -int64_t(c), u.beautyId};
    // Managers rank by role, so 40 (key -40) goes before 30 (key -30).
    if (IsTopManager(u)) return {1, -int64_t(u.role), u.beautyId};
    // Only codes 1000 to 1200 other than the three top ones reach this rank, for example 1050.
    if (c >= 1000 && c <= 1200) return {2, -int64_t(c), u.beautyId};
    if (c >= 400 && c <= 900) return {3, -int64_t(c), u.beautyId};
    // This band alone runs upward: 1300 goes before 1500.
    if (c >= 1300 && c <= 1500) return {4, int64_t(c), u.beautyId};
    if (c >= 1600 && c <= 1700) return {5, -int64_t(c), u.beautyId};
    // Codes 0 to 399. Codes between the bands, such as 950, 1250 or 1550, and codes above 1700
    // fall through to rank 7 in ascending order.
    if (c <= 399) return {6, -int64_t(c), u.beautyId};
    return {7, int64_t(c), u.beautyId};
}

std::string Num(long long v) {
    return std::to_string(int(v));
}

CControlUI* Sub(CControlUI* row, const char* name) {
    // Null when the row is not a container, so every lookup built on this tolerates a row without
    // the named control.
    auto* c = static_cast<CContainerUI*>(row->GetInterface("Container"));
    return c ? c->FindSubControl(name) : nullptr;
}

// The level's name from the catalogue, "" when it does not know the level.
std::string LevelName(uint32_t code) {
    IDataManager* dm = AfxGetDataManager();
    // A missing data manager or module also yields the empty name.
    auto* h = dm ? static_cast<IDataHalvec*>(dm->GetModule(HALVEC_MODULE_NAME)) : nullptr;
    LevelItem level;
    return h && h->GetLevel(int(code), level) ? level.name : std::string();
}

void ShowId(CLabelUI* id, const UserListItemInfo& info, uint32_t colour) {
    // A zero beauty id shows the uid instead; the shown number is also stored as the label's tag.
    uint32_t shown = info.beautyId ? info.beautyId : info.uid;
    const std::string text = Num(shown);
    id->SetText(text.c_str());
    id->SetToolTip(text.c_str());
    id->SetTag(shown);
    id->SetTextColor(colour);
}

}  // namespace

// ---- CGifListUIItem ------------------------------------------------------------------------------------

void* CGifListUIItem::GetInterface(const char* name) {
    // Case-insensitive match on the class name; any other name goes to the base control.
    if (EqualNoCase(name, "CGifListUIItem")) return this;
    return CControlUI::GetInterface(name);
}

bool CGifListUIItem::SetGif(std::shared_ptr<const CGifHandler> gif) {
    m_pGif = std::move(gif);
    // A new picture restarts at its first frame, since the old index may exceed the new frame
    // count.
    m_frame = 0;
    Invalidate();
    return IsAnimated();
}

void CGifListUIItem::Step(DWORD now) {
    if (!IsAnimated() || !IsVisible()) return;
    // The subtraction is unsigned, so it still gives the elapsed time when the tick counter wraps;
    // a negative delay counts as 0. Example: a frame painted at 5000 with a 100 ms delay stays put
    // on a tick at 5080 and moves on at 5100.
    if (now - m_lastPaint < DWORD(std::max(0, m_pGif->GetFrameDelay(m_frame)))) return;
    // Wraps to frame 0 after the last frame.
    m_frame = (m_frame + 1) % m_pGif->GetFrameCount();
    Invalidate();
}

void CGifListUIItem::PaintBkImage(HDC hDC) {
    if (!m_pGif) {
        // Without a GIF, the ordinary background image is drawn.
        CControlUI::PaintBkImage(hDC);
        return;
    }
    TImageInfo* frame = m_pGif->GetFrameAt(m_frame);
    if (!frame) return;
    // The whole frame is stretched over the control's rectangle less its paddings and clipped to
    // the paint rectangle.
    RECT dest{m_rcItem.left + m_rcPad.left, m_rcItem.top + m_rcPad.top, m_rcItem.right - m_rcPad.right,
              m_rcItem.bottom - m_rcPad.bottom};
    CRenderEngine::DrawImage(hDC, frame, dest, m_rcPaint, RECT{0, 0, frame->nX, frame->nY}, RECT{}, frame->bAlpha, 255);
    // Stamping the paint time here makes Step measure each frame's delay from when that frame was
    // actually drawn, not from the last step.
    m_lastPaint = ::GetTickCount();
}

bool UserOrderLess(const UserListItemInfo& a, const UserListItemInfo& b) {
    return OrderKey(a) < OrderKey(b);
}

namespace {

bool RowLess(CControlUI* a, CControlUI* b) {
    // Rows without a record sort after every row that has one, and compare equal among themselves.
    const UserListItemInfo* ra = CUserListUI::RecordOf(a);
    const UserListItemInfo* rb = CUserListUI::RecordOf(b);
    if (!ra) return false;
    if (!rb) return true;
    return UserOrderLess(*ra, *rb);
}

}  // namespace

CUserListUI::CUserListUI() {
    SetRowHeight(kRowHeight);
}

CUserListUI::~CUserListUI() {
    // The records only: the rows go with the container (not through the manager's delayed clean-up, which
    // no longer runs once the window is gone).
    m_animated.clear();
    // Each row's tag owns the UserListItemInfo allocated in AddUser, so it is freed here before
    // the container disposes of the rows.
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* row = GetItemAt(i);
        delete reinterpret_cast<UserListItemInfo*>(row->GetTag());
        row->SetTag(0);
    }
}

void* CUserListUI::GetInterface(const char* name) {
    // The name is compared with the virtual class name, so on a group list this matches the group
    // list's own name.
    if (EqualNoCase(name, GetClass())) return this;
    return CListUI::GetInterface(name);
}

const UserListItemInfo* CUserListUI::RecordOf(CControlUI* row) {
    // The tag holds the record pointer set by AddUser, or 0 once the record has been freed, which
    // gives null.
    return row ? reinterpret_cast<const UserListItemInfo*>(row->GetTag()) : nullptr;
}

void CUserListUI::Animate(CGifListUIItem* icon, bool on) {
    if (!icon) return;
    // An icon counts as listed only if its slot points back at it; this rejects the SIZE_MAX of an
    // icon that is not listed.
    const bool listed = icon->m_animSlot < m_animated.size() && m_animated[icon->m_animSlot] == icon;
    if (on && !listed) {
        icon->m_animSlot = m_animated.size();
        m_animated.push_back(icon);
        // The timer starts with the first animated icon, and only once the list has a paint
        // manager; m_bTimer keeps SetTimer's result.
        if (!m_bTimer && m_pManager) m_bTimer = m_pManager->SetTimer(this, TimerId(), kAnimationMs);
    } else if (!on && listed) {
        // The last icon takes the leaving one's place.
        CGifListUIItem* last = m_animated.back();
        // Removal takes constant time because only the moved icon's slot changes. Example:
        // removing slot 1 from [a, b, c] leaves [a, c] with c in slot 1.
        m_animated[icon->m_animSlot] = last;
        last->m_animSlot = icon->m_animSlot;
        m_animated.pop_back();
        icon->m_animSlot = SIZE_MAX;
        // The timer stops with the last animated icon.
        if (m_animated.empty() && m_bTimer) {
            if (m_pManager) m_pManager->KillTimer(this, TimerId());
            m_bTimer = false;
        }
    }
}

namespace {

// The level icons decoded since a list was last emptied, shared by the lists (UI thread): a room's lists are
// emptied together and filled with the same levels. Keyed by paint manager and path (a manager resolves the
// path). Never destroyed: a list may outlive the statics.
std::unordered_map<std::string, std::shared_ptr<const CGifHandler>>& Pictures() {
    static auto* pictures = new std::unordered_map<std::string, std::shared_ptr<const CGifHandler>>;
    return *pictures;
}

}  // namespace

std::shared_ptr<const CGifHandler> CUserListUI::Picture(const std::string& path) {
    if (path.empty()) return nullptr;
    // The key starts with the manager's address because each paint manager resolves paths itself,
    // so one path used on two managers is decoded twice.
    std::string key = std::to_string(reinterpret_cast<uintptr_t>(m_pManager)) + '|' + path;
    auto found = Pictures().find(key);
    if (found != Pictures().end()) return found->second;
    // The shared_ptr takes ownership of the decoded handler. A path that fails to load is cached
    // as null too, so it is not tried again until the cache is cleared.
    std::shared_ptr<const CGifHandler> gif(DuiLib::GetGif(path.c_str(), m_pManager));
    Pictures().emplace(std::move(key), gif);
    return gif;
}

void CUserListUI::SetLevelIcon(CGifListUIItem* icon, const UserListItemInfo& info) {
    // The icon leaves the animated list before its picture changes, so a new still picture never
    // keeps a slot.
    Animate(icon, false);
    // The tag carries the level code that GetLevelAt reads.
    icon->SetTag(info.levelCode);
    // Only a picture with more than one frame rejoins the animation.
    if (icon->SetGif(Picture(info.levelIcon))) Animate(icon, true);
    icon->SetToolTip(LevelName(info.levelCode).c_str());
}

CLabelUI* CUserListUI::MakeLabel(const char* name, int width, int padLeft, const std::string& text, uint32_t colour) {
    auto* label = new CLabelUI;
    label->SetName(name);
    label->SetFixedWidth(width);
    label->SetPadding(RECT{padLeft, 0, 0, 0});
    label->SetText(text.c_str());
    label->SetToolTip(text.c_str());
    label->SetTextColor(colour);
    return label;
}

CListContainerElementUI* CUserListUI::MakeRow(const UserListItemInfo& info) {
    auto* row = new CListContainerElementUI;
    row->SetFixedHeight(25);
    auto* horiz = new CHorizontalLayoutUI;
    horiz->SetName("UserInfoListHorizUI");
    // Names a square control of the given side, pads it, adds it to the horizontal layout and
    // returns it.
    auto box = [&](CControlUI* c, const char* name, int side, RECT pad) {
        c->SetName(name);
        c->SetFixedWidth(side);
        c->SetFixedHeight(side);
        c->SetPadding(pad);
        horiz->Add(c);
        return c;
    };
    auto* level = new CGifListUIItem;
    box(level, "LevelIconContainer", 16, RECT{5, 2, 0, 0});
    CControlUI* status = box(new CControlUI, "UserStatusContainer", 16, RECT{5, 2, 0, 0});
    // The status and photo tags hold the mic state and photo id, so Refresh can tell whether a
    // picture must change without reading the record.
    status->SetTag(UINT_PTR(info.micState));
    if (!info.statusIcon.empty()) status->SetBkImage(info.statusIcon.c_str());
    CControlUI* photo = box(new CControlUI, "UserPhotoContainer", 18, RECT{5, 1, 0, 0});
    photo->SetTag(UINT_PTR(info.photoId));
    if (!info.photoIcon.empty()) photo->SetBkImage(info.photoIcon.c_str());
    horiz->Add(MakeLabel("UserNickNameLabel", 100, 5, info.nickname, info.nameColour));
    if (!info.stampIcon.empty()) {
        auto* stamp = new CControlUI;
        stamp->SetName("UserABStempelnLabel");
        // As a floating control it takes no place in the layout's flow and sits at the fixed
        // rectangle given below.
        stamp->SetFloat(true);
        stamp->SetFixedWidth(43);
        stamp->SetFixedHeight(25);
        stamp->SetPos(RECT{135, 0, 178, 25});
        stamp->SetBkImage(info.stampIcon.c_str());
        horiz->Add(stamp);
    }
    // The id label starts blank; ShowId fills in its text, tooltip and tag.
    auto* id = MakeLabel("UserBeautyIDLabel", 70, 2, "", info.nameColour);
    ShowId(id, info, info.nameColour);
    horiz->Add(id);
    row->Add(horiz);
    return row;
}

int CUserListUI::AddUser(const UserListItemInfo& info) {
    // One row per user: a user listed already is refreshed.
    if (m_rows.count(info.uid)) return UpdateUser(info);
    CListContainerElementUI* row = MakeRow(info);
    // The row's tag owns a heap copy of the record; RemoveUser, RemoveAll and the destructor free
    // it.
    row->SetTag(reinterpret_cast<UINT_PTR>(new UserListItemInfo(info)));
    // If the list refuses the row, the record and the row are both freed and 0 is returned, with
    // nothing registered under the uid.
    if (!Add(row)) {
        delete reinterpret_cast<UserListItemInfo*>(row->GetTag());
        delete row;
        return 0;
    }
    // New rows are appended beyond m_sorted, where SortUserList places them later.
    m_rows.emplace(info.uid, row);
    // After Add: the icon has the list's paint manager to load its picture and the list its timer.
    if (auto* level = static_cast<CGifListUIItem*>(Sub(row, "LevelIconContainer")->GetInterface("CGifListUIItem")))
        SetLevelIcon(level, info);
    return 1;
}

void CUserListUI::Refresh(CControlUI* row, UserListItemInfo& rec, const UserListItemInfo& info) {
    // Copies into the row's record only what changed, judging change by the controls' current
    // tags, text and pictures; the uid and name colour are always taken over.
    rec.uid = info.uid;
    rec.nameColour = info.nameColour;
    CControlUI* levelControl = Sub(row, "LevelIconContainer");
    if (auto* level =
            levelControl ? static_cast<CGifListUIItem*>(levelControl->GetInterface("CGifListUIItem")) : nullptr) {
        // Role and level code change only together with the icon.
        if (info.levelIcon != rec.levelIcon) {
            rec.levelCode = info.levelCode;
            rec.role = info.role;
            rec.levelIcon = info.levelIcon;
            SetLevelIcon(level, rec);
        }
        // The tooltip is read again on every refresh, so a level the catalogue learns later gets
        // its name.
        level->SetToolTip(LevelName(rec.levelCode).c_str());
    }
    // The status picture changes only when the mic state differs from the one kept in the tag.
    if (CControlUI* status = Sub(row, "UserStatusContainer"); status && status->GetTag() != UINT_PTR(info.micState)) {
        rec.micState = info.micState;
        rec.statusIcon = info.statusIcon;
        status->SetTag(UINT_PTR(info.micState));
        status->SetBkImage(info.statusIcon.c_str());
    }
    // Likewise, the photo follows the photo id kept in the tag.
    if (CControlUI* photo = Sub(row, "UserPhotoContainer"); photo && photo->GetTag() != UINT_PTR(info.photoId)) {
        rec.photoId = info.photoId;
        rec.photoIcon = info.photoIcon;
        photo->SetTag(UINT_PTR(info.photoId));
        photo->SetBkImage(info.photoIcon.c_str());
    }
    if (auto* nick = static_cast<CLabelUI*>(Sub(row, "UserNickNameLabel"))) {
        // The label's text, not the record, decides whether the nickname changed; the colour is
        // set every time.
        if (std::string(nick->GetText().c_str()) != info.nickname) {
            rec.nickname = info.nickname;
            nick->SetText(info.nickname.c_str());
            nick->SetToolTip(info.nickname.c_str());
        }
        nick->SetTextColor(rec.nameColour);
    }
    CControlUI* stamp = Sub(row, "UserABStempelnLabel");
    if (!info.stampIcon.empty() && Sub(row, "UserStatusContainer")) {  // the group list has no stamps
        // A row built without a stamp gets one here, with the same geometry MakeRow uses.
        if (!stamp) {
            if (auto* horiz = static_cast<CContainerUI*>(Sub(row, "UserInfoListHorizUI"))) {
                stamp = new CControlUI;
                stamp->SetName("UserABStempelnLabel");
                stamp->SetFloat(true);
                stamp->SetFixedWidth(43);
                stamp->SetFixedHeight(25);
                stamp->SetPos(RECT{135, 0, 178, 25});
                horiz->Add(stamp);
            }
        }
        if (stamp) stamp->SetBkImage(info.stampIcon.c_str());
        rec.stampIcon = info.stampIcon;
    } else if (stamp && std::string(stamp->GetBkImage()).size() > 2) {
        // With no stamp to show, a row that has a stamp control keeps the control but loses its
        // picture.
        stamp->SetBkImage("");
    }
    if (auto* id = static_cast<CLabelUI*>(Sub(row, "UserBeautyIDLabel"))) {
        // ShowId is given the record, so a beauty id that drops to 0 shows the uid.
        rec.beautyId = info.beautyId;
        ShowId(id, rec, rec.nameColour);
    }
}

int CUserListUI::UpdateUser(const UserListItemInfo& info) {
    auto found = m_rows.find(info.uid);
    // An unknown uid is added instead.
    if (found == m_rows.end()) return AddUser(info) ? 1 : 0;
    CControlUI* row = found->second;
    auto* rec = reinterpret_cast<UserListItemInfo*>(row->GetTag());
    if (!rec) return 0;
    // This copy is kept to tell whether the refresh moved the row's order key.
    const UserListItemInfo before = *rec;
    Refresh(row, *rec, info);
    // Under a strict weak order, two keys are equivalent only when neither is less; otherwise the
    // row may have to move.
    if (UserOrderLess(before, *rec) || UserOrderLess(*rec, before)) {
        // Rows added since the last sort are placed then anyway.
        if (m_changed == row || (m_sorted < GetCount() && GetItemIndex(row) >= m_sorted)) return 1;
        // A second changed row cannot be placed by the single binary search SortUserList does, so
        // the next sort is a full one.
        if (m_changed) m_unsorted = true;
        else m_changed = row;
    }
    return 1;
}

int CUserListUI::RemoveUser(uint32_t uid) {
    auto found = m_rows.find(uid);
    if (found == m_rows.end()) return 0;
    CControlUI* row = found->second;
    // A uid whose row is no longer in the list returns 0 and stays mapped.
    int index = GetItemIndex(row);
    if (index < 0) return 0;
    m_rows.erase(found);
    // Removing a row from the sorted prefix shrinks the prefix, so m_sorted still counts the
    // ordered rows.
    if (index < m_sorted) --m_sorted;
    if (m_changed == row) m_changed = nullptr;
    // The icon leaves m_animated before its row is destroyed, so the timer never steps a deleted
    // icon.
    if (CControlUI* level = Sub(row, "LevelIconContainer"))
        Animate(static_cast<CGifListUIItem*>(level->GetInterface("CGifListUIItem")), false);
    // The tag's record is freed before the row goes.
    delete reinterpret_cast<UserListItemInfo*>(row->GetTag());
    row->SetTag(0);
    RemoveAt(index);
    return 1;
}

int CUserListUI::FindUserIndex(uint32_t uid) const {
    auto found = m_rows.find(uid);
    return found == m_rows.end() ? -1 : GetItemIndex(found->second);
}

int CUserListUI::PlaceOf(int from, int end, bool afterEquals) const {
    // Binary search among [0, end) without `from`: position k of that sequence is m_items[k < from ? k : k + 1].
    CControlUI* row = m_items[size_t(from)];
    auto at = [&](int k) { return m_items[size_t(k < from ? k : k + 1)]; };
    // n is the number of other rows in [0, end), one fewer when `from` lies inside that range.
    // Example: from 2 and end 10 give n 9, and at(2) reads m_items[3]; an appended row with from =
    // end = 5 gives n 5.
    const int n = from < end ? end - 1 : end;
    auto bound = [&](bool upper) {
        int lo = 0, hi = n;
        while (lo < hi) {
            int mid = (lo + hi) / 2;
            // The lower bound counts the rows strictly before this row; the upper bound also
            // counts the rows equal to it.
            bool before = upper ? !RowLess(row, at(mid)) : RowLess(at(mid), row);
            if (before) lo = mid + 1;
            else hi = mid;
        }
        return lo;
    };
    const int lower = bound(false);
    // An appended row goes after all its equals, as a stable sort of the list with that row at the
    // end would put it.
    if (afterEquals) return bound(true);
    // A stable sort keeps the row after the equal rows that stood above it and before those below.
    const int upper = bound(true);
    // Among its equals the row keeps its old relative place. Example: with lower 1 and upper 4,
    // from 2 stays at 2, from 6 is clamped to 4 and from 0 to 1.
    return std::clamp(std::min(from, n), lower, upper);
}

void CUserListUI::FullSort() {
    // The selection is kept by control rather than by index and is found again after the rows
    // move.
    CControlUI* selected = GetItemAt(m_iCurSel);
    // Rows added in order (a room's whole list) are left as they stand.
    if (!std::is_sorted(m_items.begin(), m_items.end(), RowLess))
        std::stable_sort(m_items.begin(), m_items.end(), RowLess);
    m_iCurSel = selected ? GetItemIndex(selected) : -1;
    // The layout is redone because m_items was reordered directly.
    NeedUpdate();
}

int CUserListUI::SortUserList() {
    if (GetCount() == 0) return 0;
    // The rows from m_sorted on were appended since the last sort.
    const int added = GetCount() - m_sorted;
    // A few rows are placed one by one (each a binary search); more are sorted with the rest.
    if (m_unsorted || added > 16 + GetCount() / 64) {
        // Threshold example: with 640 rows, a full sort runs from 27 new rows on, since 16 + 640 /
        // 64 = 26 is the most placed one by one.
        FullSort();
    } else {
        if (m_changed) {
            int from = GetItemIndex(m_changed);
            // The changed row is placed only within the sorted prefix, because the rows after
            // m_sorted are not yet in order.
            if (from >= 0 && from < m_sorted) MoveItem(from, PlaceOf(from, m_sorted, false));
        }
        // Each appended row is placed among the rows before it, which the earlier steps left
        // sorted, so this works as an insertion sort.
        for (int from = m_sorted; from < GetCount(); ++from) MoveItem(from, PlaceOf(from, from, true));
    }
    // All rows now form the sorted prefix.
    m_sorted = GetCount();
    m_changed = nullptr;
    m_unsorted = false;
    return 1;
}

int CUserListUI::GetItemIndexAtPoint(int x, int y) const {
    return GetItemIndexAt(POINT{x, y});
}

uint32_t CUserListUI::GetUserIDAt(int index) const {
    // Returns 0 for an index out of range or a row without a record.
    const UserListItemInfo* rec = index >= 0 && index < GetCount() ? RecordOf(GetItemAt(index)) : nullptr;
    return rec ? rec->uid : 0;
}

std::string CUserListUI::GetNickNameAt(int index) const {
    if (index < 0 || index >= GetCount()) return {};
    CControlUI* nick = Sub(GetItemAt(index), "UserNickNameLabel");
    // The nickname is read from the label rather than from the record.
    return nick ? std::string(nick->GetText().c_str()) : std::string();
}

int CUserListUI::GetRoleAt(int index) const {
    const UserListItemInfo* rec = index >= 0 && index < GetCount() ? RecordOf(GetItemAt(index)) : nullptr;
    // Returns 255 for an index out of range or a row without a record.
    return rec ? rec->role : 255;
}

int CUserListUI::GetMicStateAt(int index) const {
    const UserListItemInfo* rec = index >= 0 && index < GetCount() ? RecordOf(GetItemAt(index)) : nullptr;
    return rec ? rec->micState : 0;
}

void CUserListUI::RemoveAll() {
    // Slots are reset so that a later Animate call on these icons sees them as not listed.
    for (CGifListUIItem* icon : m_animated) icon->m_animSlot = SIZE_MAX;
    m_animated.clear();  // the timer keeps running; its ticks find nothing
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* row = GetItemAt(i);
        delete reinterpret_cast<UserListItemInfo*>(row->GetTag());
        row->SetTag(0);
    }
    m_rows.clear();
    // The picture cache is shared by all lists, so emptying any one list clears it for every list.
    Pictures().clear();  // the next filling reads the pictures again
    // The sort state starts over with no rows.
    m_sorted = 0;
    m_changed = nullptr;
    m_unsorted = false;
    CListUI::RemoveAll();
}

void CUserListUI::DropRows() {
    const bool delayed = m_bDelayedDestroy;
    // Clearing the base container's delayed-destroy flag makes this removal delete the rows at
    // once; the flag is restored afterwards.
    m_bDelayedDestroy = false;
    RemoveAll();
    m_bDelayedDestroy = delayed;
}

void CUserListUI::DoEvent(TEventUI& event) {
    // Only this list's own timer is handled here; every other event goes to the base list.
    if (event.Type == UIEVENT_TIMER && event.pSender == this && event.wParam == TimerId()) {
        // Only the icons of the rows shown move on.
        for (CControlUI* row : GetShownItems())
            if (CControlUI* level = Sub(row, "LevelIconContainer"))
                if (auto* icon = static_cast<CGifListUIItem*>(level->GetInterface("CGifListUIItem"));
                    icon && icon->m_animSlot < m_animated.size())
                    icon->Step(event.dwTimestamp);
        return;
    }
    CListUI::DoEvent(event);
}

// ---- CGroupUserListUI ----------------------------------------------------------------------------------

void* CGroupUserListUI::GetInterface(const char* name) {
    if (EqualNoCase(name, "CGroupUserListUI")) return this;
    return CUserListUI::GetInterface(name);
}

CListContainerElementUI* CGroupUserListUI::MakeRow(const UserListItemInfo& info) {
    auto* row = new CListContainerElementUI;
    row->SetFixedHeight(25);
    auto* horiz = new CHorizontalLayoutUI;
    horiz->SetName("UserInfoListHorizUI");
    // The check box comes first in the row; its four images give the normal, hot, selected and
    // selected-hot looks.
    auto* check = new COptionUI;
    check->SetName("ChkUserContainer");
    check->SetFixedWidth(20);
    check->SetFixedHeight(20);
    check->SetPadding(RECT{5, 0, 0, 0});
    check->SetNormalImage("file='CheckBox_Nor.png' dest='0,5,15,20'");
    check->SetHotImage("file='CheckBox_Hot.png' dest='0,5,15,20'");
    check->SetSelectedImage("file='CheckBox_Sel.png' dest='0,5,15,20'");
    check->SetAttribute("selectedhotimage", "file='CheckBox_SelHot.png' dest='0,5,15,20'");
    horiz->Add(check);
    auto* level = new CGifListUIItem;
    // The row is built without status, photo or stamp controls, and Refresh relies on the missing
    // status control to skip the stamp.
    level->SetName("LevelIconContainer");
    level->SetFixedWidth(16);
    level->SetFixedHeight(16);
    level->SetPadding(RECT{5, 2, 0, 0});
    horiz->Add(level);
    horiz->Add(MakeLabel("UserNickNameLabel", 100, 5, info.nickname, info.nameColour));
    // The id label here is 100 wide with a padding of 10, against 70 and 2 in the base row.
    auto* id = MakeLabel("UserBeautyIDLabel", 100, 10, "", info.nameColour);
    ShowId(id, info, info.nameColour);
    horiz->Add(id);
    row->Add(horiz);
    return row;
}

COptionUI* CGroupUserListUI::CheckOf(int index) const {
    if (index < 0 || index >= GetCount()) return nullptr;
    CControlUI* c = Sub(GetItemAt(index), "ChkUserContainer");
    // Null when the row has no check box or the control is not an option.
    return c ? static_cast<COptionUI*>(c->GetInterface("Option")) : nullptr;
}

void CGroupUserListUI::GetCheckedUserIDs(std::vector<uint32_t>& out) const {
    // The vector is emptied first, so it holds only the ids from this call.
    out.clear();
    for (int i = 0; i < GetCount(); ++i)
        if (IsCheckedAt(i)) out.push_back(GetUserIDAt(i));
}

void CGroupUserListUI::CheckAll(bool state) {
    for (int i = 0; i < GetCount(); ++i) SetCheckAt(i, state);
}

void CGroupUserListUI::CheckAt(int index) {
    SetCheckAt(index, true);
}

void CGroupUserListUI::SetCheckAt(int index, bool state) {
    // An index out of range or a row without a check box leaves everything as it is.
    if (COptionUI* check = CheckOf(index)) check->Selected(state, false);
}

bool CGroupUserListUI::IsCheckedAt(int index) const {
    COptionUI* check = CheckOf(index);
    return check && check->IsSelected();
}

int CGroupUserListUI::GetCheckedCount() const {
    int n = 0;
    // Each checked row adds 1.
    for (int i = 0; i < GetCount(); ++i) n += IsCheckedAt(i);
    return n;
}

int CGroupUserListUI::GetLevelAt(int index) const {
    CControlUI* level = index >= 0 && index < GetCount() ? Sub(GetItemAt(index), "LevelIconContainer") : nullptr;
    // The icon's tag is the level code that SetLevelIcon stored.
    return level ? int(level->GetTag()) : 0;
}

int CGroupUserListUI::GetRoleAt(int index) const {
    if (index < 0 || index >= GetCount()) return 255;
    const UserListItemInfo* rec = RecordOf(GetItemAt(index));
    return rec ? rec->role : 0;
}

}  // namespace roomui
