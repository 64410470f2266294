/*
 * Runs the room window's microphone column. InitControls stores the room, modal host, centre
 * column and paint manager, then sets up the public and private microphone managers and the two
 * volume sliders. User clicks become join or leave requests, which are sent only after checks on
 * the chat link, the user's rights and free seats. Microphone notifications from the room update
 * m_mics, the two window managers and the join/leave tab. User actions from the microphone windows
 * are passed on to the user-list column or the centre column.
 */
#include "DealMainLeft.h"

#include "ChatHtml.h"
#include "DealMainCenter.h"
#include "GlobalData.h"
#include "IDataHalvec.h"
#include "PickerControls.h"
#include "RoomInfoMgr.h"
#include "SettingsPreview.h"
#include "ZqLog.h"
#include "ZqMusicCore.h"

using namespace DuiLib;

namespace roomui {

namespace {

// Log file for the queue events below; DealGetLiveSig writes to a different log.
constexpr const char* kUiLog = "RoomUI.txt";
// Pixels the join menu's top-left corner sits above the button's top edge.
constexpr int kJoinMenuRise = 60;

// Lets the microphone windows create and feed CControlGifBk controls through micwnd hooks; setFile
// does nothing for a control of any other class.
void LendGifControl() {
    micwnd::GifHooks hooks;
    hooks.create = [] { return static_cast<CControlUI*>(new CControlGifBk); };
    hooks.setFile = [](CControlUI* c, const std::string& file) {
        if (auto* gif = dynamic_cast<CControlGifBk*>(c)) gif->SetGifFile(file.c_str());
    };
    micwnd::SetGifHooks(std::move(hooks));
}

}  // namespace

// Slider 0 is the speaker and slider 1 the microphone, matching Slider(kind) and OnMouseEnter;
// both report mute changes to OnMuteChanged here.
CDealMainLeft::CDealMainLeft() {
    m_sliders[0].m_nKind = CUIWndMicAudioSlider::KIND_SPEAKER;
    m_sliders[1].m_nKind = CUIWndMicAudioSlider::KIND_MICROPHONE;
    for (auto& s : m_sliders) s.m_pCallback = this;
}

CDealMainLeft::~CDealMainLeft() {
    ReleaseWindows();
}

// The pointers are stored before the null check, so with a null pm the room actions still work and
// true is returned. A missing join/leave tab returns false before the GIF hooks, managers or
// sliders are set up. Sliders are created only when they have no window yet, as 25x130 children of
// the room window. The join button is disabled while the account's stealth flag is 1.
bool CDealMainLeft::InitControls(IRoomUI* room, IRoomModalHost* host, CDealMainCenter* center, CPaintManagerUI* pm) {
    m_room = room;
    m_host = host;
    m_center = center;
    m_pm = pm;
    if (!pm) return true;
    m_joinLeave = dynamic_cast<CTabLayoutUI*>(pm->FindControl("tablayout_joinleavemiclist"));
    if (!m_joinLeave) return false;
    LendGifControl();
    UseVideoShowPreview();
    m_public.Init(room, this);
    m_private.Init(room, this);
    HWND owner = room ? room->GetHWND() : nullptr;
    for (auto& s : m_sliders)
        if (!s.GetHWND()) s.Create(owner, "", UI_WS_CHILD, 0, 0, 0, 25, 130);
    if (CControlUI* join = pm->FindControl("btn_joinmiclist")) {
        bool stealth = CGlobalDataApp::GetInstance().GetAccount().stealth == 1;
        join->SetEnabled(!stealth);
        join->SetToolTip(stealth ? "隐身状态下不能上麦" : "");
    }
    return true;
}

// Managers are uninitialised first, then the settings dialog and slider windows are destroyed,
// each only if it has a window; the destructor also calls this.
void CDealMainLeft::ReleaseWindows() {
    m_public.UnInit();
    m_private.UnInit();
    if (m_settings.GetHWND()) ::DestroyWindow(m_settings.GetHWND());
    for (auto& s : m_sliders)
        if (s.GetHWND()) ::DestroyWindow(s.GetHWND());
}

// Returns false with no sender or no paint manager, and for any other click, so the room window
// can handle controls outside this column.
bool CDealMainLeft::OnNotify(TNotifyUI& msg) {
    if (!msg.pSender || !m_pm) return false;
    std::string name = msg.pSender->GetName().c_str();
    if (msg.sType == "click") {
        if (name == "btn_joinmiclist") {
            ShowJoinMicMenu(msg.pSender);
            return true;
        }
        if (name == "btn_leavemiclist") {
            OnBtnLeaveMicList();
            return true;
        }
        if (name == "VideoSetupBTN") {
            OpenSettings(1);
            return true;
        }
        return false;
    }
    if (msg.sType == "mouseenter" && (name == "option_volume" || name == "option_mic")) {
        OnMouseEnter(msg.pSender);
        return true;
    }
    return false;
}

// The dialog is created and centred only the first time; later calls switch its page and show it
// where it was. A failed Create shows nothing.
void CDealMainLeft::OpenSettings(int page) {
    HWND owner = m_room ? m_room->GetHWND() : nullptr;
    if (!m_settings.GetHWND()) {
        m_settings.m_hOwner = owner;
        if (!m_settings.Create(owner, "房间设置对话框", UI_WS_POPUP, 0, 0, 0, 500, 373)) return;
        m_settings.CenterWindow();
    }
    m_settings.OpenPage(page);
    m_settings.ShowWindow(true, true);
}

void CDealMainLeft::OnMouseEnter(CControlUI* sender) {
    // Any sender not named option_volume gets the microphone slider.
    CUIWndMicAudioSlider& s = sender->GetName() == "option_volume" ? m_sliders[0] : m_sliders[1];
    if (!s.GetHWND()) return;
    RECT rc = sender->GetPos();
    // Puts the 130-high slider's top 125 px above the option's bottom edge. Example: an option
    // with bottom 500 gives a slider from 375 to 505.
    s.MoveWindow(rc.left - 1, rc.bottom - 125, 25, 130);
    s.ShowWindow(true, true);
}

void CDealMainLeft::OnMuteChanged(int kind, bool muted) {
    // Kind 1 maps to the volume option and kind 2 to the microphone option; any other kind is
    // ignored. The option's selected state follows the mute state.
    const char* name = kind == 1 ? "option_volume" : kind == 2 ? "option_mic" : nullptr;
    if (!name || !m_pm) return;
    if (auto* o = dynamic_cast<COptionUI*>(m_pm->FindControl(name))) o->Selected(muted);
}

void CDealMainLeft::AppendOwn(const std::string& html) {
    if (m_host) m_host->AppendOwnViewHtml(html);
}

bool CDealMainLeft::HasRight(int right) {
    return micwnd::HasOwnRight(right, RoomId());
}

void CDealMainLeft::SelectJoinLeave(int item) {
    if (m_joinLeave) m_joinLeave->SelectItem(item);
}

void CDealMainLeft::ShowJoinMicMenu(CControlUI* button) {
    // Without a room logic, or before the chat link is ready, only a system tip is shown and no
    // menu opens.
    IRoomLogic* logic = m_room ? m_room->GetRoomLogic() : nullptr;
    if (!logic || !logic->IsChatReady()) {
        AppendOwn(BuildSysMsgHtml("正在连接聊天服务，请稍后重试"));
        return;
    }
    std::vector<ZqMenuItem> items;
    items.emplace_back("上公麦", 0);
    items.emplace_back("上私麦(大亨及以上用户可连接）", 1);
    // The loop is joined to the menu window while the modal popup runs, so the room's closing can
    // be noticed through Alive afterwards.
    CRoomLoop loop(m_host, m_room ? m_room->GetHWND() : HWND{});
    CZqMenuUI menu;
    menu.SetMenuItem(items);
    // From the button's left edge, 60 px above its top edge (moved inside the screen when needed).
    RECT rc = button->GetPos();
    // The button position is in window coordinates, so the room window's origin is added. Example:
    // a button at (10,400) in a window at (200,100) opens the menu at (210,440).
    if (CWindowWnd* room = m_room ? CWindowWnd::FromHandle(m_room->GetHWND()) : nullptr) {
        RECT rr = room->GetWindowRect();
        rc = {rc.left + rr.left, rc.top + rr.top, rc.right + rr.left, rc.bottom + rr.top};
    }
    if (!menu.CreateMenu(CPoint{rc.left, rc.top - kJoinMenuRise}, m_room ? m_room->GetHWND() : nullptr)) return;
    loop.Join(menu.GetHWND());
    int r = menu.PopupMenuNoCreate();
    loop.Leave();
    if (!loop.Alive()) return;  // the room closed (or another opened) under the menu: no request for it
    if (r == CZqMenuUI::kDismissed) loop.ContinueCancel();
    else if (r == 0) JoinPublicMic();
    else if (r == 1) JoinPrivateMic();
}

// Needs right 1. Sends an open request for the user's own uid only while fewer than 3 public seats
// are taken: 2 taken sends, 3 shows the full tip. The tab changes later, in DealOpMicResult.
void CDealMainLeft::JoinPublicMic() {
    if (!HasRight(1)) {
        AppendOwn(BuildPublicMicUpgradeTip());
        return;
    }
    if (CRoomInfoMgr::GetInstance().CountMicUsers(RoomId(), true) < 3)
        micwnd::SendOpMic(RoomId(), CGlobalDataApp::GetInstance().GetUid(), true, true);
    else AppendOwn(BuildSysMsgHtml("公麦窗口已满，无法上麦"));
}

// Needs right 4, with a limit of 8 private seats: 7 taken sends the request, 8 shows the full tip.
void CDealMainLeft::JoinPrivateMic() {
    if (!HasRight(4)) {
        AppendOwn(BuildPrivateMicUpgradeTip());
        return;
    }
    if (CRoomInfoMgr::GetInstance().CountMicUsers(RoomId(), false) < 8)
        micwnd::SendOpMic(RoomId(), CGlobalDataApp::GetInstance().GetUid(), true, false);
    else AppendOwn(BuildSysMsgHtml("私麦窗口已满，无法上麦"));
}

void CDealMainLeft::OnBtnLeaveMicList() {
    uint32_t me = CGlobalDataApp::GetInstance().GetUid();
    uint32_t state = CRoomInfoMgr::GetInstance().GetUserMicState(RoomId(), me);
    // State 1 is public and state 2 private (as set in DealOpMicResult); any other state means the
    // user holds no seat, so nothing is sent.
    if (state != 1 && state != 2) return;
    if (micwnd::LeaveOwnMic(RoomId(), state == 1, [this](const std::string& tip) { AppendOwn(tip); }) && state == 2)
        m_private.RemovePrivateMicByUserId(me);
}

// The copy is kept even without a paint manager. Entries with live 1 go to the public windows and
// all others to the private ones. The join/leave tab is not changed here.
void CDealMainLeft::UpdateMicList(const MicUserMap& mics) {
    m_mics = mics;
    for (const auto& [uid, m] : mics) {
        (void)uid;
        int idx = static_cast<int>(m.stream.idx);
        if (!m_pm) continue;
        if (m.stream.live == 1) m_public.AddPublicMic(idx, m.user, m.stream.url, m.stream.micattr);
        else m_private.AddPrivateMic(idx, m.user, m.stream.url, m.stream.micattr, true);
    }
}

void CDealMainLeft::DealGetLiveSig(const RoomMicStream& s) {
    PJ_Log("RoomManager.txt", LOG_INFO, "CDealMainLeft::DealGetLiveSig", "entry");
    if (s.isPublic) m_public.DealGetLiveSig(&s);
    else m_private.DealGetLiveSig(&s);
    // The uid 0 test keeps an unset uid from matching the user's own id; for the own user the tab
    // switches to item 1 (leave).
    if (s.uid != 0 && s.uid == CGlobalDataApp::GetInstance().GetUid()) SelectJoinLeave(1);
}

void CDealMainLeft::DealOpMicResult(const RoomMicOpResult& r) {
    // Only results about the own user matter. An open result sets state 1 when micType is non-zero
    // and 2 otherwise; a close result stores 0. OnBtnLeaveMicList reads this stored state.
    if (r.tid != CGlobalDataApp::GetInstance().GetUid()) return;
    uint32_t state = 0;
    if (r.open) {
        SelectJoinLeave(1);
        state = r.micType ? 1 : 2;
    } else {
        SelectJoinLeave(0);
    }
    CRoomInfoMgr::GetInstance().SetUserMicState(RoomId(), r.tid, state);
}

void CDealMainLeft::LeaveMic(const RoomMicOff& off) {
    PJ_Log(kUiLog, LOG_INFO, "CDealMainLeft::LeaveMic", "第%d个%s麦（%d）下麦", off.idx, off.isPublic ? "公" : "私",
           static_cast<int>(off.uid));
    // Erasing an absent uid changes nothing; the windows are still updated by index.
    m_mics.erase(off.uid);
    if (off.isPublic) m_public.LeaveMic(off.idx);
    else m_private.RemovePrivateMicByIndex(off.idx);
    if (off.uid != 0 && off.uid == CGlobalDataApp::GetInstance().GetUid()) SelectJoinLeave(0);
}

void CDealMainLeft::DealMicAttrChange(const RoomMicAttr& a) {
    PJ_Log(kUiLog, LOG_INFO, "CDealMainLeft::DealMicAttrChange", "第%d个%s麦（%d）麦属性变为0x%x", a.idx,
           a.isPublic ? "公" : "私", static_cast<int>(a.uid), a.micattr);
    auto it = m_mics.find(a.uid);
    // Only a stored entry is patched, but the windows are updated either way.
    if (it != m_mics.end()) it->second.stream.micattr = a.micattr;
    if (a.isPublic) m_public.DealMicAttrChange(a.micattr, a.idx);
    else m_private.DealMicAttrChange(a.micattr, a.idx);
}

void CDealMainLeft::RefreshMicList(const MicUserMap& mics) {
    m_mics = mics;
    std::map<int, MicUserInfo> pub, priv;
    for (const auto& [uid, m] : mics) {
        (void)uid;
        (m.stream.live == 1 ? pub : priv)[static_cast<int>(m.stream.idx)] = m;
    }
    m_public.UpdatePublicMicList(pub);
    m_private.UpdatePrivateMicList(priv);
    // Tab item 1 (leave) when the own uid is a key of the new list, otherwise item 0 (join).
    SelectJoinLeave(mics.count(CGlobalDataApp::GetInstance().GetUid()) ? 1 : 0);
}

void CDealMainLeft::OnPlatformSwitch() {
    m_public.OnPlatformSwitch();
    m_private.OnPlatformSwitch();
}

void CDealMainLeft::UpdateUserNickName(uint32_t uid) {
    m_public.UpdateUserNickName(uid);
    m_private.UpdateUserNickName(uid);
}

// The user-list column keeps the gift target and finds the row.
static IRoomRightUI* RightColumn(IRoomUI* room) {
    IRoomDealUI* ui = nullptr;
    // Deal UI slot 2 is cast to the user-list column; null without a room or when GetDealUI fails.
    return room && room->GetDealUI(2, &ui) ? static_cast<IRoomRightUI*>(ui) : nullptr;
}

void CDealMainLeft::SelectGiftTarget(uint32_t uid) {
    if (IRoomRightUI* right = RightColumn(m_room)) right->SelectGiftTarget(uid);
}

void CDealMainLeft::LocateUser(uint32_t uid) {
    if (IRoomRightUI* right = RightColumn(m_room)) right->LocateUser(uid);
}

void CDealMainLeft::SetChatTarget(uint32_t uid) {
    // The chat target lives in the centre column, not the user list.
    if (m_center) m_center->SetChatTarget(uid);
}

void CDealMainLeft::OpenStampDialog(uint32_t uid) {
    if (IRoomRightUI* right = RightColumn(m_room)) right->OpenStampDialog(uid);
}

}  // namespace roomui
