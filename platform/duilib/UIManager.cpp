/*
 * Runs one window's control tree. It owns the root control, turns mouse, key, timer and paint
 * messages from the backend into events for controls, and delivers notifications first to the
 * sender's OnNotify handlers and then to the registered notifiers. Resources are looked up in zips
 * and folders tied to the skin, the resource path and the executable, and decoded images are
 * cached process-wide per skin. The focus, hover, click and tooltip pointers name controls in the
 * tree; ReapObjects clears them before those controls go. Any call into control or notifier code
 * may destroy the manager, so callers check the shared alive flag before touching members again,
 * and removed controls are deleted later from a posted cleanup message.
 */
#include "UIManager.h"

#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "UIBackend.h"
#include "UIRender.h"
#include "UIResource.h"

namespace DuiLib {

namespace {
const UINT kMsgAsyncNotify = 0x7FF1;    // internal: deliver queued notifications
const UINT kMsgCleanup = 0x7FF2;        // internal: delete removed controls
const UINT_PTR kHoverTimerId = 0x0FFF;  // window timer for tooltips
// Delay between the pointer coming to rest on a control and its UIEVENT_MOUSEHOVER and tooltip.
const UINT kHoverMs = 500;
// Used by SetWindowAttribute: a "size" of 10000 by -5 becomes 8192 by 0.
const int kMaxWindowSide = 8192;  // a skin's window size is cut to this

// Settings shared by every manager in the process, built on first use inside S().
struct Statics {
    CDuiString instancePath;
    CDuiString resourcePath;
    CDuiString resourceZip;
    std::map<std::string, std::shared_ptr<TImageInfo>> images;
};
Statics& S() {
    static Statics s;
    return s;
}

// The running executable's directory with its trailing slash, read from the /proc/self/exe link,
// e.g. "/opt/app/bin/run" gives "/opt/app/bin/". Returns "./" when the link can't be read. The
// buffer keeps one byte free for the terminator.
CDuiString ExeFolder() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return "./";
    buf[n] = 0;
    std::string p = buf;
    size_t slash = p.rfind('/');
    return p.substr(0, slash + 1);
}

// Turns backslashes into slashes and appends one trailing slash, e.g. "skin\dark" becomes
// "skin/dark/". An empty string stays empty, so prefixing it to a name leaves the name relative.
std::string WithSlash(std::string p) {
    for (char& c : p)
        if (c == '\\') c = '/';
    if (!p.empty() && p.back() != '/') p += '/';
    return p;
}
}  // namespace

// The alive flag is what every weak_ptr taken around a callout watches. The default font is what
// GetFont returns for an id that was never added.
CPaintManagerUI::CPaintManagerUI() : m_alive(std::make_shared<bool>(true)) {
    m_defaultFont.reset(new TFontInfo("WenQuanYi Micro Hei", 12, false, false, false));
}

// The flag goes false first. Anything called during teardown then sees the manager as gone, and a
// deferred cleanup lambda skips the controls deleted here. Timers are killed before any control is
// deleted, so no WM_TIMER reaches a deleted control. The root is detached from m_pRoot before its
// delete.
CPaintManagerUI::~CPaintManagerUI() {
    *m_alive = false;
    RemoveAllTimers();
    if (m_hWndPaint) ::KillTimer(m_hWndPaint, kHoverTimerId);
    for (CControlUI* p : m_aDelayedCleanup) delete p;
    m_aDelayedCleanup.clear();
    CControlUI* root = m_pRoot;
    m_pRoot = nullptr;
    delete root;
}

// A null backend keeps whatever backend was set before.
void CPaintManagerUI::Init(HWND hWnd, IWindowBackend* backend) {
    m_hWndPaint = hWnd;
    if (backend) m_pBackend = backend;
}

// Repaints the whole client area; without a backend it does nothing.
void CPaintManagerUI::Invalidate() {
    if (m_pBackend) {
        SIZE s = GetClientSize();
        m_pBackend->Invalidate({0, 0, s.cx, s.cy});
    }
}

void CPaintManagerUI::Invalidate(const RECT& rc) {
    if (m_pBackend) m_pBackend->Invalidate(rc);
}

// Filled in lazily from the executable's folder unless SetInstancePath set it first.
const CDuiString& CPaintManagerUI::GetInstancePath() {
    if (S().instancePath.empty()) S().instancePath = ExeFolder();
    return S().instancePath;
}
// Null counts as empty; the value is normalised by WithSlash.
void CPaintManagerUI::SetInstancePath(const char* p) {
    S().instancePath = WithSlash(p ? p : "");
}
const CDuiString& CPaintManagerUI::GetResourcePath() {
    return S().resourcePath;
}
void CPaintManagerUI::SetResourcePath(const char* p) {
    S().resourcePath = WithSlash(p ? p : "");
}
const CDuiString& CPaintManagerUI::GetResourceZip() {
    return S().resourceZip;
}
// The zip name is kept as given; LoadResource joins it to the resource path.
void CPaintManagerUI::SetResourceZip(const char* z) {
    S().resourceZip = z ? z : "";
}

// An absolute name is read only from that path. A relative name is tried, in order, as an entry of
// the skin zip (in the instance path plus skin folder), an entry of the shared resource zip, a
// file in the skin folder, a file under the resource path and a file under the instance path; the
// first hit wins. E.g. "img\a.png" with skin folder "skin" and zip "s.zip" tries entry "img/a.png"
// of <exe dir>/skin/s.zip first.
bool CPaintManagerUI::LoadResource(const char* nameIn, std::string& out) const {
    if (!nameIn || !*nameIn) return false;
    std::string name = nameIn;
    for (char& c : name)
        if (c == '\\') c = '/';
    // The empty-name check above guarantees name[0] exists.
    if (name[0] == '/') return ReadWholeFile(ResolvePathNoCase(name), out);
    if (!m_sSkinZip.empty()) {
        std::string zip = ResolvePathNoCase(WithSlash(GetInstancePath() + m_sSkinFolder) + m_sSkinZip);
        if (ReadZipEntry(zip, name, out)) return true;
    }
    if (!S().resourceZip.empty()) {
        std::string zip = ResolvePathNoCase(S().resourcePath + S().resourceZip);
        if (ReadZipEntry(zip, name, out)) return true;
    }
    if (!m_sSkinFolder.empty() &&
        ReadWholeFile(ResolvePathNoCase(WithSlash(GetInstancePath() + m_sSkinFolder) + name), out))
        return true;
    if (!S().resourcePath.empty() && ReadWholeFile(ResolvePathNoCase(S().resourcePath + name), out)) return true;
    return ReadWholeFile(ResolvePathNoCase(GetInstancePath() + name), out);
}

// The window is resized only while the backend's window has zero width. Otherwise only the stored
// size changes, and GetClientSize returns that size when there is no backend.
void CPaintManagerUI::SetInitSize(int cx, int cy) {
    m_szInitWindowSize = {cx, cy};
    if (m_pBackend && m_pBackend->GetRect().right == m_pBackend->GetRect().left) {
        RECT rc = m_pBackend->GetRect();
        m_pBackend->Move({rc.left, rc.top, rc.left + cx, rc.top + cy});
    }
}

SIZE CPaintManagerUI::GetClientSize() const {
    if (!m_pBackend) return m_szInitWindowSize;
    RECT rc = m_pBackend->GetRect();
    return {rc.right - rc.left, rc.bottom - rc.top};
}

// Every value is parsed as a rect, even for the colour names, and unknown names are ignored. For
// "size" the rect's left and top are the width and height, clamped to 0..kMaxWindowSide.
void CPaintManagerUI::SetWindowAttribute(const char* n, const char* v) {
    RECT r = CControlUI::ParseRect(v);
    if (EqualNoCase(n, "size"))
        SetInitSize(std::clamp(r.left, 0, kMaxWindowSide), std::clamp(r.top, 0, kMaxWindowSide));
    else if (EqualNoCase(n, "caption")) m_rcCaption = r;
    else if (EqualNoCase(n, "sizebox")) m_rcSizeBox = r;
    else if (EqualNoCase(n, "roundcorner")) SetRoundCorner(r.left, r.top);
    else if (EqualNoCase(n, "mininfo")) SetMinInfo(r.left, r.top);
    else if (EqualNoCase(n, "maxinfo")) SetMaxInfo(r.left, r.top);
    else if (EqualNoCase(n, "defaultfontcolor")) SetDefaultFontColor(CControlUI::ParseColor(v));
    else if (EqualNoCase(n, "disabledfontcolor")) SetDefaultDisabledColor(CControlUI::ParseColor(v));
    else if (EqualNoCase(n, "linkfontcolor")) SetDefaultLinkFontColor(CControlUI::ParseColor(v));
}

void CPaintManagerUI::SetDefaultFont(const char* name, int size, bool bold, bool underline, bool italic) {
    m_defaultFont.reset(new TFontInfo(name, size, bold, underline, italic));
}

void CPaintManagerUI::AddFont(int id, const char* name, int size, bool bold, bool underline, bool italic) {
    m_fonts[id].reset(new TFontInfo(name, size, bold, underline, italic));
}

// Ids never added, such as the -1 the list and combo use by default, fall back to the default
// font.
TFontInfo* CPaintManagerUI::GetFont(int id) const {
    auto it = m_fonts.find(id);
    return it == m_fonts.end() ? m_defaultFont.get() : it->second.get();
}

// The key joins skin folder, skin zip and name with '|', so the same name under another skin is
// loaded and cached separately. The cache is shared by every manager. The returned pointer belongs
// to the cache entry, which RemoveImage or RemoveAllImages drops.
const TImageInfo* CPaintManagerUI::GetImage(const char* bitmap) {
    if (!bitmap || !*bitmap) return nullptr;
    std::string key = std::string(m_sSkinFolder) + "|" + m_sSkinZip + "|" + bitmap;
    auto it = S().images.find(key);
    if (it != S().images.end()) return it->second.get();
    std::string data;
    std::shared_ptr<TImageInfo> img;
    if (LoadResource(bitmap, data)) img.reset(CRenderEngine::LoadImageData(data.data(), data.size()));
    if (!img) return nullptr;  // not cached: a later call may find the file
    S().images[key] = img;
    return img.get();
}

// Drops the name under every skin by matching the "|name" suffix of each key, e.g. "|a.png"
// matches "skin|s.zip|a.png". A null name becomes the suffix "|", which matches only keys that end
// in '|'.
void CPaintManagerUI::RemoveImage(const char* bitmap) {
    std::string suffix = std::string("|") + (bitmap ? bitmap : "");
    for (auto it = S().images.begin(); it != S().images.end();) {
        if (it->first.size() >= suffix.size() &&
            it->first.compare(it->first.size() - suffix.size(), suffix.size(), suffix) == 0)
            it = S().images.erase(it);
        else ++it;
    }
}

void CPaintManagerUI::RemoveAllImages() {
    S().images.clear();
}

static std::string Lower(const char* s) {
    std::string r = s ? s : "";
    // The cast to unsigned char keeps bytes above 127 out of tolower's negative range.
    for (char& c : r) c = (char)tolower((unsigned char)c);
    return r;
}

// Names are keyed in lower case, so lookups ignore case; adding a name again replaces its list.
void CPaintManagerUI::AddDefaultAttributeList(const char* name, const char* list) {
    m_defaultAttrs[Lower(name)] = list ? list : "";
}

const char* CPaintManagerUI::GetDefaultAttributeList(const char* name) const {
    auto it = m_defaultAttrs.find(Lower(name));
    return it == m_defaultAttrs.end() ? nullptr : it->second.c_str();
}

// The old root is not deleted here. It is detached and queued for deferred deletion, so a call
// from an event handler inside the old tree doesn't delete the control that is still running. The
// three flags make the next UpdateLayout lay out the new tree, send windowinit and focus the first
// tab stop.
bool CPaintManagerUI::AttachDialog(CControlUI* pControl) {
    SetFocus(nullptr);
    HideToolTip();
    m_pEventKey = m_pEventHover = m_pEventClick = nullptr;
    if (m_pRoot) {
        AddDelayedCleanup(m_pRoot);
    }
    m_pRoot = pControl;
    m_bUpdateNeeded = true;
    m_bFirstLayout = true;
    m_bFocusNeeded = true;
    return pControl ? InitControls(pControl) : true;
}

// Binds the tree to this manager. The parent defaults to the control's current parent. A null
// control returns false.
bool CPaintManagerUI::InitControls(CControlUI* pControl, CControlUI* pParent) {
    if (!pControl) return false;
    pControl->SetManager(this, pParent ? pParent : pControl->GetParent(), true);
    return true;
}

struct ReapCtx {
    CPaintManagerUI* pm;
    std::vector<CControlUI*> found;
};

// Returning null keeps FindControl walking, so every control it visits is collected.
static CControlUI* ReapProc(CControlUI* p, void* data) {
    static_cast<ReapCtx*>(data)->found.push_back(p);
    return nullptr;
}

// The whole subtree is collected before anything is cleared. The descendants are reaped first and
// the control itself last.
void CPaintManagerUI::ReapObjects(CControlUI* pControl) {
    if (!pControl) return;
    ReapCtx ctx{this, {}};
    pControl->FindControl(ReapProc, &ctx, UIFIND_ALL);
    for (CControlUI* p : ctx.found)
        if (p != pControl) ReapOne(p);
    ReapOne(pControl);
}

// Removes every reference the manager holds to one control: the pointers, its timers, its
// option-group memberships, and the sender of queued async notifications. FlushAsyncNotify then
// skips those notifications when they have a type.
void CPaintManagerUI::ReapOne(CControlUI* pControl) {
    if (pControl == m_pToolTip) HideToolTip();
    if (pControl == m_pEventKey) m_pEventKey = nullptr;
    if (pControl == m_pEventHover) m_pEventHover = nullptr;
    if (pControl == m_pEventClick) m_pEventClick = nullptr;
    if (pControl == m_pFocus) m_pFocus = nullptr;
    KillTimer(pControl);
    for (auto& g : m_mOptionGroup)
        g.second.erase(std::remove(g.second.begin(), g.second.end(), pControl), g.second.end());
    for (auto& n : m_aAsyncNotify)
        if (n.pSender == pControl) n.pSender = nullptr;
}

// The control is unbound (parent null) and queued. When no message can be posted, it stays queued
// until a later cleanup message or the destructor deletes it.
void CPaintManagerUI::AddDelayedCleanup(CControlUI* pControl) {
    if (!pControl) return;
    pControl->SetManager(this, nullptr, false);
    m_aDelayedCleanup.push_back(pControl);
    if (!m_hWndPaint || !::PostMessage(m_hWndPaint, kMsgCleanup, 0, 0)) {
        // Nowhere to post: delete when the manager goes.
    }
}

// A null group name means "". Adding the same control twice returns false.
bool CPaintManagerUI::AddOptionGroup(const char* g, CControlUI* p) {
    auto& v = m_mOptionGroup[g ? g : ""];
    if (std::find(v.begin(), v.end(), p) != v.end()) return false;
    v.push_back(p);
    return true;
}

// Points into the map; the pointer stops being usable once RemoveOptionGroup erases the group.
std::vector<CControlUI*>* CPaintManagerUI::GetOptionGroup(const char* g) {
    auto it = m_mOptionGroup.find(g ? g : "");
    return it == m_mOptionGroup.end() ? nullptr : &it->second;
}

// The group is erased when its last member leaves, so GetOptionGroup then returns null.
void CPaintManagerUI::RemoveOptionGroup(const char* g, CControlUI* p) {
    auto it = m_mOptionGroup.find(g ? g : "");
    if (it == m_mOptionGroup.end()) return;
    it->second.erase(std::remove(it->second.begin(), it->second.end(), p), it->second.end());
    if (it->second.empty()) m_mOptionGroup.erase(it);
}

// A control of another manager, or a hidden or disabled one, is refused and the old focus stays.
// Null only clears focus. m_pFocus is cleared before UIEVENT_KILLFOCUS, whose pSender is the
// control gaining focus. The event and each notification may destroy the manager, hence the checks
// after each.
void CPaintManagerUI::SetFocus(CControlUI* pControl) {
    if (pControl == m_pFocus) return;
    if (pControl && (pControl->GetManager() != this || !pControl->IsVisible() || !pControl->IsEnabled())) return;
    std::weak_ptr<bool> alive = m_alive;
    if (m_pFocus) {
        CControlUI* old = m_pFocus;
        m_pFocus = nullptr;
        TEventUI ev;
        ev.Type = UIEVENT_KILLFOCUS;
        ev.pSender = pControl;
        ev.dwTimestamp = ::GetTickCount();
        old->Event(ev);
        if (alive.expired() || !*alive.lock()) return;
        SendNotify(old, DUI_MSGTYPE_KILLFOCUS);
        if (alive.expired() || !*alive.lock()) return;
    }
    // Checked again because the kill-focus handlers may have hidden, disabled or moved the new
    // control.
    if (pControl && pControl->GetManager() == this && pControl->IsVisible() && pControl->IsEnabled()) {
        m_pFocus = pControl;
        TEventUI ev;
        ev.Type = UIEVENT_SETFOCUS;
        ev.pSender = pControl;
        ev.dwTimestamp = ::GetTickCount();
        pControl->Event(ev);
        if (alive.expired() || !*alive.lock()) return;
        SendNotify(pControl, DUI_MSGTYPE_SETFOCUS);
    }
}

// Clears the flag even for null, so UpdateLayout's first layout won't pick a tab stop afterwards.
void CPaintManagerUI::SetFocusNeeded(CControlUI* pControl) {
    if (pControl) SetFocus(pControl);
    m_bFocusNeeded = false;
}

// Collects tab stops during the walk; the UIFIND_ME_FIRST walk order is the tab order.
static CControlUI* CollectTabStops(CControlUI* p, void* data) {
    if ((p->GetControlFlags() & UIFLAG_TABSTOP) && p->IsVisible() && p->IsEnabled())
        static_cast<std::vector<CControlUI*>*>(data)->push_back(p);
    return nullptr;
}

// Wraps around. With stops [A,B,C], forward from C gives A and backward from A gives C; with no
// focused stop it starts at A (forward) or C (backward). Returns true even if SetFocus refuses the
// control.
bool CPaintManagerUI::SetNextTabControl(bool bForward) {
    if (!m_pRoot) return false;
    std::vector<CControlUI*> stops;
    m_pRoot->FindControl(CollectTabStops, &stops, UIFIND_VISIBLE | UIFIND_ENABLED | UIFIND_ME_FIRST);
    if (stops.empty()) return false;
    auto it = std::find(stops.begin(), stops.end(), m_pFocus);
    CControlUI* next;
    if (it == stops.end()) next = bForward ? stops.front() : stops.back();
    else if (bForward) next = (it + 1 == stops.end()) ? stops.front() : *(it + 1);
    else next = (it == stops.begin()) ? stops.back() : *(it - 1);
    SetFocus(next);
    return true;
}

// Only a flag; mouse routing to the pressed control comes from m_pEventClick in DispatchMouse.
void CPaintManagerUI::SetCapture() {
    m_bMouseCapture = true;
}
void CPaintManagerUI::ReleaseCapture() {
    m_bMouseCapture = false;
}

// Each (control, local id) pair gets one window timer. Calling again re-arms that window timer
// with the new interval. New window ids come from an incrementing counter, and nothing is recorded
// when the window timer can't be made.
bool CPaintManagerUI::SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse) {
    if (!pControl || !m_hWndPaint) return false;
    for (auto& t : m_aTimers) {
        if (t.pSender == pControl && t.nLocalID == nTimerID) {
            return ::SetTimer(m_hWndPaint, t.uWinTimer, uElapse) != 0;
        }
    }
    UINT_PTR id = ++m_uTimerID;
    if (!::SetTimer(m_hWndPaint, id, uElapse)) return false;
    m_aTimers.push_back({pControl, nTimerID, id});
    return true;
}

bool CPaintManagerUI::KillTimer(CControlUI* pControl, UINT nTimerID) {
    for (auto it = m_aTimers.begin(); it != m_aTimers.end(); ++it) {
        if (it->pSender == pControl && it->nLocalID == nTimerID) {
            if (m_hWndPaint) ::KillTimer(m_hWndPaint, it->uWinTimer);
            m_aTimers.erase(it);
            return true;
        }
    }
    return false;
}

// Stops every timer of the control; ReapOne uses it.
void CPaintManagerUI::KillTimer(CControlUI* pControl) {
    for (auto it = m_aTimers.begin(); it != m_aTimers.end();) {
        if (it->pSender == pControl) {
            if (m_hWndPaint) ::KillTimer(m_hWndPaint, it->uWinTimer);
            it = m_aTimers.erase(it);
        } else {
            ++it;
        }
    }
}

void CPaintManagerUI::RemoveAllTimers() {
    for (auto& t : m_aTimers)
        if (m_hWndPaint) ::KillTimer(m_hWndPaint, t.uWinTimer);
    m_aTimers.clear();
}

bool CPaintManagerUI::HasTimer(CControlUI* pControl, UINT nTimerID) const {
    for (auto& t : m_aTimers)
        if (t.pSender == pControl && t.nLocalID == nTimerID) return true;
    return false;
}

namespace {
// Appends `p` unless the list has it already; false when it had.
template <class T>
bool AddOnce(std::vector<T*>& list, T* p) {
    if (std::find(list.begin(), list.end(), p) != list.end()) return false;
    list.push_back(p);
    return true;
}

// Takes `p` out of the list; false when it was not in it.
template <class T>
bool RemoveOne(std::vector<T*>& list, T* p) {
    auto it = std::find(list.begin(), list.end(), p);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}
}  // namespace

// A notifier already registered is not added again, and the call returns false.
bool CPaintManagerUI::AddNotifier(INotifyUI* p) {
    return AddOnce(m_aNotifiers, p);
}

bool CPaintManagerUI::RemoveNotifier(INotifyUI* p) {
    return RemoveOne(m_aNotifiers, p);
}

// A null message becomes an empty type.
void CPaintManagerUI::SendNotify(CControlUI* pControl, const char* pstrMessage, WPARAM wParam, LPARAM lParam,
                                 bool bAsync) {
    TNotifyUI msg;
    msg.pSender = pControl;
    msg.sType = pstrMessage ? pstrMessage : "";
    msg.wParam = wParam;
    msg.lParam = lParam;
    SendNotify(msg, bAsync);
}

// Mouse position and timestamp are stamped at send time, not at delivery. Async messages are
// queued, and one post covers the whole batch. Without a window they are delivered at once.
void CPaintManagerUI::SendNotify(TNotifyUI& Msg, bool bAsync) {
    Msg.ptMouse = m_ptLastMousePos;
    Msg.dwTimestamp = ::GetTickCount();
    if (Msg.pSender) Msg.sVirtualWnd = Msg.pSender->GetVirtualWnd();
    if (bAsync && m_hWndPaint) {
        m_aAsyncNotify.push_back(Msg);
        if (!m_bAsyncPosted) m_bAsyncPosted = ::PostMessage(m_hWndPaint, kMsgAsyncNotify, 0, 0) != 0;
        return;
    }
    std::weak_ptr<bool> alive = m_alive;
    // An OnNotify handler returning false stops the whole delivery, the notifiers included.
    if (Msg.pSender) {
        for (auto& f : Msg.pSender->OnNotify)
            if (!f(&Msg)) return;
    }
    // The notifiers are iterated over a copy. One removed during delivery is skipped, and the
    // alive flag is checked before each call.
    std::vector<INotifyUI*> notifiers = m_aNotifiers;
    for (INotifyUI* n : notifiers) {
        if (alive.expired() || !*alive.lock()) return;
        if (std::find(m_aNotifiers.begin(), m_aNotifiers.end(), n) == m_aNotifiers.end()) continue;
        n->Notify(Msg);
    }
}

// The posted flag is cleared first, so a notify sent during the flush posts a new message. The
// swap sends those new entries to the next batch.
void CPaintManagerUI::FlushAsyncNotify() {
    m_bAsyncPosted = false;
    std::vector<TNotifyUI> q;
    q.swap(m_aAsyncNotify);
    std::weak_ptr<bool> alive = m_alive;
    for (auto& m : q) {
        if (alive.expired() || !*alive.lock()) return;
        if (!m.pSender && !m.sType.empty()) {
            // The sender went away before delivery.
            continue;
        }
        SendNotify(m, false);
    }
}

bool CPaintManagerUI::AddPreMessageFilter(IMessageFilterUI* p) {
    return AddOnce(m_aPreMessageFilters, p);
}
bool CPaintManagerUI::RemovePreMessageFilter(IMessageFilterUI* p) {
    return RemoveOne(m_aPreMessageFilters, p);
}
bool CPaintManagerUI::AddMessageFilter(IMessageFilterUI* p) {
    return AddOnce(m_aMessageFilters, p);
}
bool CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* p) {
    return RemoveOne(m_aMessageFilters, p);
}

// Matches a control whose rect holds the point.
CControlUI* CPaintManagerUI::FindControlFromPointProc(CControlUI* pThis, void* pData) {
    return PtInRect(pThis->GetPos(), *static_cast<POINT*>(pData)) ? pThis : nullptr;
}

CControlUI* CPaintManagerUI::FindControlFromNameHashProc(CControlUI* pThis, void* pData) {
    return pThis->GetName() == *static_cast<const CDuiString*>(pData) ? pThis : nullptr;
}

// Collects every control whose class matches, ignoring case; returning null keeps the walk going.
CControlUI* CPaintManagerUI::FindControlsFromClassProc(CControlUI* pThis, void* pData) {
    auto* d = static_cast<std::pair<const char*, std::vector<CControlUI*>*>*>(pData);
    if (EqualNoCase(pThis->GetClass(), d->first)) d->second->push_back(pThis);
    return nullptr;
}

// These three match nothing, so a FindControl using them returns null.
CControlUI* CPaintManagerUI::FindControlFromTabProc(CControlUI*, void*) {
    return nullptr;
}
CControlUI* CPaintManagerUI::FindControlFromShortcutProc(CControlUI*, void*) {
    return nullptr;
}
CControlUI* CPaintManagerUI::FindControlFromUpdateProc(CControlUI*, void*) {
    return nullptr;
}

// Layout is brought up to date first so hit-testing uses current rects; UIFIND_TOP_FIRST picks the
// top-most control under the point.
CControlUI* CPaintManagerUI::FindControl(POINT pt) const {
    if (!m_pRoot) return nullptr;
    const_cast<CPaintManagerUI*>(this)->UpdateLayout();
    return m_pRoot->FindControl(FindControlFromPointProc, &pt, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}

CControlUI* CPaintManagerUI::FindControl(const char* pstrName) const {
    return FindSubControlByName(m_pRoot, pstrName);
}

CControlUI* CPaintManagerUI::FindSubControlByPoint(CControlUI* pParent, POINT pt) const {
    if (!pParent) pParent = m_pRoot;
    if (!pParent) return nullptr;
    return pParent->FindControl(FindControlFromPointProc, &pt, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}

// A null parent or an empty name gives null. UIFIND_ME_FIRST lets the parent itself match.
CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* pParent, const char* pstrName) const {
    if (!pParent || !pstrName || !*pstrName) return nullptr;
    CDuiString name = pstrName;
    return pParent->FindControl(FindControlFromNameHashProc, &name, UIFIND_ALL | UIFIND_ME_FIRST);
}

// Returns the iIndex-th match in walk order, e.g. 1 among three ButtonUI gives the second; out of
// range gives null.
CControlUI* CPaintManagerUI::FindSubControlByClass(CControlUI* pParent, const char* pstrClass, int iIndex) {
    if (!pParent) pParent = m_pRoot;
    if (!pParent) return nullptr;
    std::vector<CControlUI*> found;
    std::pair<const char*, std::vector<CControlUI*>*> d{pstrClass, &found};
    pParent->FindControl(FindControlsFromClassProc, &d, UIFIND_ALL | UIFIND_ME_FIRST);
    return iIndex >= 0 && iIndex < (int)found.size() ? found[(size_t)iIndex] : nullptr;
}

// Lays out only when the manager or the root asks. The flag is cleared before SetPos, so anything
// that sets it again during layout is kept for the next call. The first layout then sends
// windowinit and focuses the first tab stop if nothing took focus.
void CPaintManagerUI::UpdateLayout() {
    if (!m_pRoot) return;
    if (!m_bUpdateNeeded && !m_pRoot->IsUpdateNeeded()) return;
    SIZE s = GetClientSize();
    m_bUpdateNeeded = false;
    m_pRoot->SetPos({0, 0, s.cx, s.cy}, false);
    CheckToolTip();
    if (m_bFirstLayout) {
        m_bFirstLayout = false;
        std::weak_ptr<bool> alive = m_alive;
        SendNotify(m_pRoot, DUI_MSGTYPE_WINDOWINIT);
        if (alive.expired() || !*alive.lock()) return;
        if (m_bFocusNeeded && !m_pFocus) SetNextTabControl();
        m_bFocusNeeded = false;
    }
}

void CPaintManagerUI::Paint(HDC hDC, const RECT& rcPaint) {
    UpdateLayout();
    CheckToolTip();
    if (m_pRoot) m_pRoot->DoPaint(hDC, rcPaint);
    PaintFocusCue(hDC, rcPaint);
}

// A dotted ring of alternating light and dark pixels inside the focused control, seen on any background;
// kept within the containers that show the control.
void CPaintManagerUI::PaintFocusCue(HDC hDC, const RECT& rcPaint) {
    CControlUI* f = m_pFocus;
    // Nothing is drawn when the control paints its own focus border (a nonzero colour).
    if (!m_bFocusCue || !f || !f->IsVisible() || f->GetFocusBorderColor() || !hDC) return;
    RECT rc = f->GetPos();
    // Clipped to each ancestor in turn; a control scrolled wholly out of any ancestor gets no cue.
    for (CControlUI* p = f->GetParent(); p; p = p->GetParent())
        if (!IntersectRect(&rc, rc, p->GetPos())) return;
    RECT clip;
    if (!IntersectRect(&clip, rc, rcPaint)) return;
    const RECT& whole = f->GetPos();
    // Under 6 pixels in either side the inset ring would not fit.
    if (whole.right - whole.left < 6 || whole.bottom - whole.top < 6) return;
    cairo_t* cr = hDC->Cairo();
    if (!cr) return;
    cairo_save(cr);
    cairo_rectangle(cr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    cairo_clip(cr);
    cairo_set_line_width(cr, 1);
    // The half-pixel offsets centre the 1-pixel line on a pixel row, one pixel inside the control.
    cairo_rectangle(cr, whole.left + 1.5, whole.top + 1.5, whole.right - whole.left - 3, whole.bottom - whole.top - 3);
    cairo_set_source_rgb(cr, 1, 1, 1);
    // A solid white ring, then 1-on-1-off dark dashes over the same path, gives alternating
    // pixels.
    cairo_stroke_preserve(cr);
    const double dash = 1;
    cairo_set_dash(cr, &dash, 1, 0);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// Filters run from a copy, so one may add or remove filters. The first that sets handled wins and
// its result is returned.
bool CPaintManagerUI::PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
    std::vector<IMessageFilterUI*> filters = m_aPreMessageFilters;
    for (IMessageFilterUI* f : filters) {
        bool handled = false;
        LRESULT r = f->MessageHandler(uMsg, wParam, lParam, handled);
        if (handled) {
            lRes = r;
            return true;
        }
    }
    return false;
}

// A click keeps the tooltip away from the hovered control until the pointer moves to another one,
// where m_bHoverClicked is reset.
void CPaintManagerUI::HideToolTip(bool clicked) {
    if (clicked) {
        m_bHoverClicked = true;
        if (m_hWndPaint) ::KillTimer(m_hWndPaint, kHoverTimerId);
    }
    m_pToolTip = nullptr;
    if (m_pBackend) m_pBackend->HideToolTip();
}

// Hides the tooltip once its control is hidden or has moved since the tooltip was shown.
void CPaintManagerUI::CheckToolTip() {
    if (!m_pToolTip) return;
    const RECT& rc = m_pToolTip->GetPos();
    if (!m_pToolTip->IsVisible() || rc.left != m_rcToolTip.left || rc.top != m_rcToolTip.top ||
        rc.right != m_rcToolTip.right || rc.bottom != m_rcToolTip.bottom)
        HideToolTip();
}

// Each half is read as signed 16 bits, so points left of or above the client area stay negative:
// 0xFFFF0005 gives (5, -1).
static POINT PointOf(LPARAM lParam) {
    return {(int)(short)(lParam & 0xFFFF), (int)(short)((lParam >> 16) & 0xFFFF)};
}

// A press on these plain classes, or on no control, counts as passive, and inside the caption it
// drags the window.
static bool IsPassive(CControlUI* p) {
    if (!p) return true;
    const char* c = p->GetClass();
    return EqualNoCase(c, "ControlUI") || EqualNoCase(c, "LabelUI") || EqualNoCase(c, "ContainerUI") ||
           EqualNoCase(c, "VerticalLayoutUI") || EqualNoCase(c, "HorizontalLayoutUI") ||
           EqualNoCase(c, "TabLayoutUI") || EqualNoCase(c, "TileLayoutUI") || EqualNoCase(c, "TextUI");
}

// Returns 0 with no backend, when maximized, or when every box side is 0 or less. E.g. a 4-pixel
// box on an 800x600 client: (2,300) gives HTLEFT and (799,599) gives HTBOTTOMRIGHT.
int CPaintManagerUI::SizeBoxHit(POINT pt) const {
    const RECT& b = m_rcSizeBox;
    if (!m_pBackend || m_pBackend->IsMaximized() || (b.left <= 0 && b.top <= 0 && b.right <= 0 && b.bottom <= 0))
        return 0;
    SIZE cs = GetClientSize();
    const bool left = pt.x < b.left, right = pt.x >= cs.cx - b.right;
    if (pt.y < b.top) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
    if (pt.y >= cs.cy - b.bottom) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
    return left ? HTLEFT : right ? HTRIGHT : 0;
}

namespace {
// The default covers HTTOPRIGHT and HTBOTTOMLEFT.
int SizeCursor(int hit) {
    switch (hit) {
    case HTLEFT:
    case HTRIGHT:
        return UICURSOR_SIZEWE;
    case HTTOP:
    case HTBOTTOM:
        return UICURSOR_SIZENS;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT:
        return UICURSOR_SIZENWSE;
    default:
        return UICURSOR_SIZENESW;
    }
}
}  // namespace

// Layout is updated first so hit-tests use current rects. Every event sent can destroy the
// manager; dead() is checked before members are used again.
void CPaintManagerUI::DispatchMouse(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    UpdateLayout();
    POINT pt = PointOf(lParam);
    m_ptLastMousePos = pt;
    std::weak_ptr<bool> alive = m_alive;
    auto dead = [&] { return alive.expired() || !*alive.lock(); };
    TEventUI ev;
    ev.ptMouse = pt;
    ev.dwTimestamp = ::GetTickCount();
    ev.wKeyState = (unsigned short)wParam;
    // The resize border belongs to the window, not to the controls under it (none is pressed meanwhile).
    const int sizeHit = m_pEventClick ? 0 : SizeBoxHit(pt);
    switch (uMsg) {
    case WM_MOUSEMOVE: {
        // On the resize border no control is hovered, so the window cursor is shown.
        CControlUI* newHover = sizeHit ? nullptr : FindControl(pt);
        // The old control gets its leave before the new one gets its enter; the tooltip and click
        // suppression reset on every change.
        if (newHover != m_pEventHover) {
            HideToolTip();
            m_bHoverClicked = false;
            if (m_pEventHover) {
                ev.Type = UIEVENT_MOUSELEAVE;
                ev.pSender = m_pEventHover;
                m_pEventHover->Event(ev);
                if (dead()) return;
            }
            m_pEventHover = newHover;
            if (newHover) {
                ev.Type = UIEVENT_MOUSEENTER;
                ev.pSender = newHover;
                newHover->Event(ev);
                if (dead()) return;
                // The pointer resting on a control: its hover event, and its tooltip when it has one.
                if (m_hWndPaint && m_pEventHover) ::SetTimer(m_hWndPaint, kHoverTimerId, kHoverMs);
            }
        }
        // While a button is held, moves go to the pressed control even outside its rect.
        CControlUI* target = m_pEventClick ? m_pEventClick : m_pEventHover;
        if (target) {
            ev.Type = UIEVENT_MOUSEMOVE;
            ev.pSender = target;
            target->Event(ev);
            if (dead()) return;
        }
        if (m_pEventHover) {
            ev.Type = UIEVENT_SETCURSOR;
            ev.pSender = m_pEventHover;
            m_pEventHover->Event(ev);
        } else if (m_pBackend) {
            m_pBackend->SetCursor(sizeHit ? SizeCursor(sizeHit) : UICURSOR_ARROW);
        }
        return;
    }
    case WM_MOUSELEAVE:
        HideToolTip();
        // While a button is held the hovered control keeps its hover and gets no leave.
        if (m_pEventHover && !m_pEventClick) {
            ev.Type = UIEVENT_MOUSELEAVE;
            ev.pSender = m_pEventHover;
            CControlUI* h = m_pEventHover;
            m_pEventHover = nullptr;
            h->Event(ev);
        }
        return;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        HideToolTip(true);
        // A press on the border starts a resize and reaches no control; a double-click there does
        // nothing.
        if (sizeHit) {
            if (uMsg == WM_LBUTTONDOWN && m_pBackend) m_pBackend->BeginResizeDrag(sizeHit);
            return;
        }
        CControlUI* p = FindControl(pt);
        RECT cap = m_rcCaption;
        SIZE cs = GetClientSize();
        // A caption right of 0 or less counts from the right edge: -10 on an 800-wide client gives
        // 790.
        if (cap.right <= 0) cap.right += cs.cx;
        if (uMsg == WM_LBUTTONDOWN && m_rcCaption.bottom > 0 &&
            PtInRect({cap.left, cap.top, cap.right, m_rcCaption.bottom}, pt) && IsPassive(p)) {
            if (m_pBackend) m_pBackend->BeginMoveDrag(pt);
            return;
        }
        if (!p || p->GetManager() != this) return;
        m_pEventClick = p;
        // Focus comes first. A focus handler may destroy the manager or start another press that
        // replaces m_pEventClick, and then this press is dropped.
        p->SetFocus();
        if (dead() || m_pEventClick != p) return;
        SetCapture();
        ev.Type = uMsg == WM_LBUTTONDOWN ? UIEVENT_BUTTONDOWN : UIEVENT_DBLCLICK;
        ev.pSender = p;
        p->Event(ev);
        return;
    }
    // The release goes to the pressed control wherever the pointer is; with none pressed, nothing
    // receives it.
    case WM_LBUTTONUP: {
        ReleaseCapture();
        CControlUI* p = m_pEventClick;
        m_pEventClick = nullptr;
        if (!p) return;
        ev.Type = UIEVENT_BUTTONUP;
        ev.pSender = p;
        p->Event(ev);
        return;
    }
    case WM_RBUTTONDOWN: {
        HideToolTip(true);
        CControlUI* p = FindControl(pt);
        if (!p || p->GetManager() != this) return;
        p->SetFocus();
        if (dead()) return;
        ev.Type = UIEVENT_RBUTTONDOWN;
        ev.pSender = p;
        p->Event(ev);
        return;
    }
    case WM_RBUTTONUP: {
        CControlUI* p = FindControl(pt);
        if (!p || p->GetManager() != this) return;
        ev.Type = UIEVENT_CONTEXTMENU;
        ev.pSender = p;
        // lParam carries the control the menu was asked for.
        ev.lParam = (LPARAM)p;
        p->Event(ev);
        return;
    }
    case WM_MOUSEWHEEL: {
        CControlUI* p = FindControl(pt);
        if (!p || p->GetManager() != this) return;
        short delta = (short)((wParam >> 16) & 0xFFFF);
        ev.Type = UIEVENT_SCROLLWHEEL;
        ev.pSender = p;
        // wParam 0 means a positive delta (e.g. 120), 1 otherwise (e.g. -120).
        ev.wParam = delta > 0 ? 0 : 1;
        ev.lParam = lParam;
        p->Event(ev);
        return;
    }
    default:
        return;
    }
}

// Message filters see every message before the manager's own handling.
bool CPaintManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
    std::vector<IMessageFilterUI*> filters = m_aMessageFilters;
    for (IMessageFilterUI* f : filters) {
        bool handled = false;
        LRESULT r = f->MessageHandler(uMsg, wParam, lParam, handled);
        if (handled) {
            lRes = r;
            return true;
        }
    }
    std::weak_ptr<bool> alive = m_alive;
    switch (uMsg) {
    case kMsgAsyncNotify:
        FlushAsyncNotify();
        return true;
    case kMsgCleanup: {
        // Controls removed under a nested loop (a combo whose list runs) stay until the outermost loop.
        auto cleanup = [this, alive] {
            if (alive.expired() || !*alive.lock()) return;  // the manager deleted them itself
            std::vector<CControlUI*> v;
            // Swapping first sends controls queued during these deletes to a later batch.
            v.swap(m_aDelayedCleanup);
            for (CControlUI* p : v) delete p;
        };
        if (::InNestedLoop()) ::DeleteWhenIdle(std::function<void()>(cleanup));
        else cleanup();
        return true;
    }
    case WM_PAINT: {
        // wParam: the render target, lParam: the RECT to paint (client coordinates).
        HDC hdc = reinterpret_cast<HDC>(wParam);
        const RECT* rc = reinterpret_cast<const RECT*>(lParam);
        if (hdc && rc) Paint(hdc, *rc);
        return true;
    }
    case WM_MOVE:
        HideToolTip();
        return false;
    case WM_SIZE:
        HideToolTip();
        m_bUpdateNeeded = true;
        UpdateLayout();
        Invalidate();
        return false;
    case WM_TIMER: {
        // The hover timer is one-shot: it is killed at once, the hover event goes out, then the
        // tooltip is considered.
        if (wParam == kHoverTimerId) {
            ::KillTimer(m_hWndPaint, kHoverTimerId);
            if (m_pEventHover) {
                TEventUI ev;
                ev.Type = UIEVENT_MOUSEHOVER;
                ev.pSender = m_pEventHover;
                ev.ptMouse = m_ptLastMousePos;
                ev.dwTimestamp = ::GetTickCount();
                std::weak_ptr<bool> alive = m_alive;
                m_pEventHover->Event(ev);
                if (alive.expired() || !*alive.lock()) return true;
            }
            // Only for a control still shown under the pointer and not clicked meanwhile.
            CControlUI* h = m_pEventHover;
            if (h && m_pBackend && !m_bHoverClicked && !h->GetToolTip().empty() && h->IsVisible() &&
                PtInRect(h->GetPos(), m_ptLastMousePos)) {
                m_pBackend->ShowToolTip(h->GetToolTip().c_str(), m_ptLastMousePos);
                m_pToolTip = h;
                m_rcToolTip = h->GetPos();
            }
            return true;
        }
        // A control timer keeps running; each tick sends UIEVENT_TIMER with the control's local id
        // in wParam.
        for (auto& t : m_aTimers) {
            if (t.uWinTimer == wParam) {
                TEventUI ev;
                ev.Type = UIEVENT_TIMER;
                ev.pSender = t.pSender;
                ev.wParam = t.nLocalID;
                ev.dwTimestamp = ::GetTickCount();
                ev.ptMouse = m_ptLastMousePos;
                CControlUI* p = t.pSender;
                p->Event(ev);
                return true;
            }
        }
        return false;
    }
    case WM_MOUSEMOVE:
    case WM_MOUSELEAVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
        // Mouse activity turns the keyboard focus cue off and repaints the focused control; Tab
        // turns it back on.
        if (m_bFocusCue && m_pFocus) m_pFocus->Invalidate();
        m_bFocusCue = false;
        DispatchMouse(uMsg, wParam, lParam);
        return true;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MOUSEWHEEL:
        DispatchMouse(uMsg, wParam, lParam);
        return uMsg != WM_MOUSELEAVE;
    case WM_KEYDOWN: {
        if (wParam == VK_TAB) {
            m_bFocusCue = true;
            // Moves backwards when lParam carries MK_SHIFT.
            SetNextTabControl((lParam & MK_SHIFT) == 0);
            return true;
        }
        // With no focused control the key is left unhandled for the caller.
        if (!m_pFocus) return false;
        TEventUI ev;
        ev.Type = UIEVENT_KEYDOWN;
        ev.pSender = m_pFocus;
        ev.chKey = (char)wParam;
        ev.wParam = wParam;
        ev.lParam = lParam;
        ev.dwTimestamp = ::GetTickCount();
        m_pFocus->Event(ev);
        return true;
    }
    case WM_CHAR: {
        if (!m_pFocus) return false;
        TEventUI ev;
        ev.Type = UIEVENT_CHAR;
        ev.pSender = m_pFocus;
        ev.chKey = (char)wParam;
        ev.wParam = wParam;
        ev.dwTimestamp = ::GetTickCount();
        m_pFocus->Event(ev);
        return true;
    }
    case WM_KILLFOCUS:
        HideToolTip();
        return false;
    default:
        return false;
    }
    (void)alive;
}

void CPaintManagerUI::MessageLoop() {
    ::RunMessageLoop();
}
// Clears the process-wide image cache and zip cache, for every manager at once.
void CPaintManagerUI::Term() {
    RemoveAllImages();
    ResetZipCache();
}

}  // namespace DuiLib
