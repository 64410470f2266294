// The gift panel's hover card and the lucky-gift banner.
#include "IDataHalvec.h"
#include "PickerControls.h"
#include "RoomInfoMgr.h"
#include "UIGiftPopups.h"
#include "Win32Window.h"
#include "ZqLib.h"
#include "ZqMusicCore.h"

using namespace DuiLib;

namespace {

// Returns null when there is no data manager; FillTip treats a null module as a notice it cannot
// show.
IDataHalvec* Halvec() {
    IDataManager* dm = AfxGetDataManager();
    return dm ? static_cast<IDataHalvec*>(dm->GetModule(HALVEC_MODULE_NAME)) : nullptr;
}

}  // namespace

// ---- CUIGiftPreview ------------------------------------------------------------------------------------

LRESULT CUIGiftPreview::OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    // The pending hide timer is stopped before the window closes, so it cannot hide the card
    // later.
    DisarmHide();
    return WindowImplBase::OnClose(uMsg, wParam, lParam, bHandled);
}

void CUIGiftPreview::ShowGift(const GiftCard& card) {
    // A card is reloaded only when the gift changes. A fresh card holds -1, so a default GiftCard
    // (giftId -1) changes nothing.
    if (card.giftId == m_nGift) return;
    if (auto* gif = dynamic_cast<roomui::CControlGifBk*>(Find("gifbkGiftBk"))) gif->SetGifFile(card.image.c_str());
    SetLabel("labelGiftName", card.name);
    SetLabel("labelGiftCost", StringUtility::Format("礼物价值：%u Z币", card.price));
    SetLabel("labelGiftTargetReceive",
             StringUtility::Format(card.inCoins ? "收礼人获得：%u Z币" : "收礼人获得：%u Z豆", card.receiverGets));
    m_nGift = card.giftId;
}

void CUIGiftPreview::ArmHide() {
    // Arming again does nothing, so repeated leaves keep the first deadline rather than pushing it
    // back; without a window the flag stays false.
    if (m_bHideArmed || !GetHWND()) return;
    m_bHideArmed = true;
    ::SetTimer(GetHWND(), kHideTimer, kHideDelayMs);
}

void CUIGiftPreview::DisarmHide() {
    // The flag is cleared even when the window is already gone.
    if (!m_bHideArmed) return;
    m_bHideArmed = false;
    if (GetHWND()) ::KillTimer(GetHWND(), kHideTimer);
}

void CUIGiftPreview::Watch(std::function<bool()> pointerOver) {
    // A later call replaces the earlier question, and setting the same timer id again restarts its
    // period.
    m_pointerOver = std::move(pointerOver);
    if (GetHWND()) ::SetTimer(GetHWND(), kWatchTimer, kWatchMs);
}

LRESULT CUIGiftPreview::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_MOUSEMOVE) {
        // Any ordinary move, such as the pointer over the card itself, cancels a pending hide.
        if (lParam == LPARAM(-1)) ArmHide();
        else DisarmHide();
    } else if (uMsg == WM_TIMER && wParam == kHideTimer) {
        // Hiding also stops the watch, so a hidden card no longer polls until Watch is called
        // again.
        ShowWindow(false, false);
        DisarmHide();
        ::KillTimer(GetHWND(), kWatchTimer);
        return 0;
    } else if (uMsg == WM_TIMER && wParam == kWatchTimer) {
        // An empty question counts as the pointer being off, so Watch with no function arms the
        // hide on the first tick.
        if (!IsWindowVisible()) ::KillTimer(GetHWND(), kWatchTimer);
        else if (!m_pointerOver || !m_pointerOver()) ArmHide();
        return 0;
    }
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

// ---- CUILuckyGiftTip -----------------------------------------------------------------------------------

CUILuckyGiftTip::~CUILuckyGiftTip() = default;  // queued notices go with the tip

void CUILuckyGiftTip::InitWindow() {
    m_roomWnd = nullptr;
    m_roomId = 0;
}

LRESULT CUILuckyGiftTip::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // Every point reports itself as transparent, so mouse input goes to the window underneath.
    if (uMsg == WM_NCHITTEST) return HTTRANSPARENT;
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CUILuckyGiftTip::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    // Hidden, not destroyed: the room window keeps showing notices through this window.
    if (CControlUI* label = Find("UserInfoLabel")) m_PaintManager.KillTimer(label, kTimer);
    ShowWindow(false, false);
    bHandled = TRUE;
    return 0;
}

void CUILuckyGiftTip::ShowTip(HWND roomWnd, uint32_t roomId, RoomLuckyGift* notice) {
    // Ownership is taken first, so every early return below frees the notice.
    std::unique_ptr<RoomLuckyGift> owned(notice);
    if (!roomWnd || roomId == 0 || !owned) return;
    m_roomWnd = roomWnd;
    m_roomId = roomId;
    if (IsWindowVisible()) {
        // Example: a 31st notice arriving while the banner is shown drops the oldest waiting one.
        if (m_queue.size() >= kMaxQueued) m_queue.pop_front();
        m_queue.push_back(std::move(owned));
        return;
    }
    // A notice that cannot be filled is dropped, and the banner stays hidden.
    if (!FillTip(*owned)) return;
    ShowWindow(true, false);
    if (CControlUI* label = Find("UserInfoLabel")) {
        // Killing before setting restarts the 8-second period from this notice.
        m_PaintManager.KillTimer(label, kTimer);
        m_PaintManager.SetTimer(label, kTimer, kPeriodMs);
    }
}

void CUILuckyGiftTip::OnTimer() {
    // Notices that cannot be filled are skipped and freed; the first one that fills takes the
    // banner, and when the queue runs out the timer stops and the banner hides.
    while (!m_queue.empty()) {
        std::unique_ptr<RoomLuckyGift> next = std::move(m_queue.front());
        m_queue.pop_front();
        if (FillTip(*next)) return;  // the timer keeps its period
    }
    if (CControlUI* label = Find("UserInfoLabel")) m_PaintManager.KillTimer(label, kTimer);
    ShowWindow(false, false);
}

void CUILuckyGiftTip::FitLabel(const char* name, const std::string& text, bool tooltip) {
    CControlUI* label = Find(name);
    if (!label) return;
    label->SetText(text.c_str());
    if (tooltip) label->SetToolTip(text.c_str());
    // The label's fixed width is the measured single-line width of the text plus 5 pixels.
    SIZE size = CRenderEngine::GetTextSize(&m_PaintManager, text.c_str(), -1, DT_SINGLELINE);
    label->SetFixedWidth(int(size.cx) + 5);
}

bool CUILuckyGiftTip::FillTip(const RoomLuckyGift& notice) {
    RoomUserInfo winner;
    IDataHalvec* h = Halvec();
    LevelItem level;
    GiftItem gift;
    // Every lookup must succeed before any control changes, so a notice that fails leaves the
    // previous one on screen whole.
    if (!CRoomInfoMgr::GetInstance().GetRoomUser(m_roomId, notice.uid, winner) || !h ||
        !h->GetLevel(int(winner.level), level) || !h->GetGift(-1, int(notice.giftId), gift))
        return false;
    if (CControlUI* c = Find("UserLevelControl"))
        c->SetBkImage(StringUtility::Format("file='%s' dest='7,7,23,23'", level.fname.c_str()).c_str());
    FitLabel("UserInfoLabel", StringUtility::Format("%s(%u)", winner.nickname.c_str(), winner.beautyid), true);
    // Only multiples 10, 50 and 500 have a picture; any other multiple sets an empty file.
    const char* times = notice.multiple == 10    ? "10.png"
                        : notice.multiple == 50  ? "50.png"
                        : notice.multiple == 500 ? "500.png"
                                                 : "";
    if (CControlUI* c = Find("RewardTimesControl")) c->SetBkImage(StringUtility::Format("file='%s'", times).c_str());
    FitLabel("GiftInfoLabel", StringUtility::Format("倍%s", gift.name.c_str()), false);
    if (CControlUI* c = Find("GiftImageControl"))
        c->SetBkImage(StringUtility::Format("file='%s'", gift.fname.c_str()).c_str());
    FitLabel("BonusLabel", StringUtility::Format("%dZ币", notice.income), false);
    return true;
}

void CUILuckyGiftTip::Notify(TNotifyUI& msg) {
    // The paint manager's timer on the label, with this id, is what drives the 8-second tick.
    if (msg.sType == "timer" && msg.pSender && msg.pSender->GetName() == "UserInfoLabel" && msg.wParam == kTimer) {
        OnTimer();
        return;
    }
    WindowImplBase::Notify(msg);
}
