/*
 * Runs a room's public microphone slots, each a small window showing one performer's stream.
 * CPublicMicWndMgr owns the slot windows and turns server notices (user lists, live signatures,
 * attribute changes, platform switches) into calls on one slot. CMicSlot holds what every slot
 * shares: a media adapter, a link that runs the connection thread and reconnect timer, and an
 * optional pop-out copy of the view. CPublicMicWnd adds the window, its three strip buttons and
 * the user menu. The usual order is SetMicUser (record, controls, stream parameters) and then
 * StartLinkThread; clearing a slot stops the link thread before killing the timer and stopping the
 * adapter.
 */
#include "PublicMicWnd.h"

#include "ChatHtml.h"
#include "GlobalData.h"
#include "MsgClientThread.h"
#include "RoomInfoMgr.h"
#include "VideoGtkPresenter.h"
#include "ZQCommands.h"
#include "ZqLog.h"

using namespace DuiLib;

namespace {

// Built on first use; SetMediaFactory assigns over it, so every adapter constructed afterwards is
// built from the new value.
MicMediaFactory& Factory() {
    static MicMediaFactory f;
    return f;
}

RoomUserInfo EmptyUser() {
    return RoomUserInfo();
}

}  // namespace

// ---- CMicSlot

void CMicSlot::SetMediaFactory(const MicMediaFactory& factory) {
    Factory() = factory;
}

// The adapter is owned jointly with the link; the owner pointer is set only in the body, once both
// members exist.
CMicSlot::CMicSlot(int index, bool isPublic, CVideoShowVoiceWnd& view)
    : m_index(index),
      m_public(isPublic),
      m_slotView(view),
      m_adapter(std::make_shared<CMicPublishReplayAdapter>(Factory())),
      m_link(std::make_unique<CMicLink>(index, isPublic, m_adapter)) {
    m_adapter->SetOwner(this);
}

// The link thread is stopped first so it raises no new callbacks while the adapter is detached and
// stopped.
CMicSlot::~CMicSlot() {
    m_link->StopLinkThread();
    m_adapter->SetOwner(nullptr);  // waits for a callback still inside this slot
    m_adapter->StopActive();
}

bool CMicSlot::IsOwnStream() const {
    return m_link->IsOwnStream();
}

void CMicSlot::BindRoom(IRoomUI* room, IMicRoomActions* actions) {
    m_pop.m_pRoom = room;
    m_pop.m_pActions = actions;
    // Without a room the pop-out pointers are still cleared, but the link keeps its earlier room
    // window and id.
    if (room) m_link->SetRoom(room->GetHWND(), room->GetRoomID());
}

void CMicSlot::SetStream(const std::string& url, uint32_t micattr) {
    m_adapter->SetParam(url, IsOwnStream(), static_cast<int>(micattr));
}

void CMicSlot::UpdateTagImage() {
    if (!m_slotView.GetHWND()) return;
    // An empty seat (uid 0) yields an empty file name, so the overlay icon is hidden just as for a
    // tag with no file.
    std::string file = m_pop.m_user.uid ? micwnd::TagFile(m_pop.m_user.tagid) : "";
    if (file.empty()) {
        m_slotView.SetIconVisible(false);
        return;
    }
    m_slotView.SetOverlayIcon(file);
    m_slotView.SetIconVisible(true);
}

void CMicSlot::RequestSwitchSig(uint32_t roomId) const {
    CZQGetLiveSigMsg msg;
    msg.typeId = 23;
    msg.uid = CGlobalDataApp::GetInstance().GetUid();
    msg.sid = CGlobalDataApp::GetInstance().GetSid();
    msg.ctxInt[0] = static_cast<int>(roomId);
    msg.ctxInt[1] = static_cast<int>(GetMicUid());
    // The server is told whether this client publishes the stream or only plays it, decided by
    // whether the stream is its own.
    msg.ctxText[0] = IsOwnStream() ? "publish" : "listen";
    msg.micIndex = m_index;
    msg.isPublic = m_public;
    CZQGetLiveSigMsg::MakeOpContext(msg);
    CMsgClientThread::GetInstance().PostRequest(&msg);
}

void CMicSlot::OnLinkChange(int severity, std::string text) {
    m_link->OnLinkChange(severity, text, &m_slotView);
}

void CMicSlot::OnVideoData(BYTE* rgb24, BITMAPINFOHEADER* header) {
    // The pop-out's view drops frames while it has no window, so a hide racing this frame loses nothing
    // but the frame.
    CMicLink::RouteVideo(rgb24, header, m_popped ? &m_pop.View() : static_cast<CVideoShowWnd*>(&m_slotView));
}

void CMicSlot::OnAudioLevel(short samples[9]) {
    m_slotView.SetVoiceSamples(samples);
}

// Hiding keeps the pop-out window, so a later show reuses it where it was; only its first creation
// places it 20 pixels right of and below the cursor, and centre matters only then.
void CMicSlot::PopOutShow(HWND owner, bool show, bool centre) {
    if (!show) {
        m_popped = false;
        m_pop.ShowPopup(false);
        return;
    }
    if (!m_pop.HasWindow()) {
        POINT pt;
        if (IWindowBackend* b = m_pop.m_pRoom && CWindowWnd::FromHandle(m_pop.m_pRoom->GetHWND())
                                    ? CWindowWnd::FromHandle(m_pop.m_pRoom->GetHWND())->GetBackend()
                                    : nullptr)
            pt = b->GetCursorPos();
        // A failed creation leaves m_popped false and the slot view untouched.
        if (!m_pop.CreatePopup(owner, pt.x + 20, pt.y + 20)) return;
        if (centre) m_pop.CenterWindow();
    }
    m_pop.ShowPopup(true);
    m_popped = true;
    // The slot view's last frame is dropped so it shows the background while the pop-out takes the
    // video.
    m_slotView.ClearFrame();
    m_slotView.SetBackgroundImage(GetDefaultVideoBkPath());
    m_slotView.Invalidate();
}

// Unlike hiding, this sends WM_CLOSE synchronously, so the pop-out's window is gone before the
// call returns.
void CMicSlot::ClosePop() {
    m_popped = false;
    if (m_pop.HasWindow()) {
        m_pop.ShowPopup(false);
        ::SendMessage(m_pop.GetHWND(), WM_CLOSE, 0, 0);
    }
}

// The pop-out's record is the slot's only copy of the user; GetMicUid and the menu read it from
// there.
void CMicSlot::UpdateUserRecord(const RoomUserInfo& user) {
    m_pop.m_user = user;
    m_link->SetMicUser(user.uid, user.nickname);
}

void CMicSlot::CreateView(CWindowWnd& host, const RECT& rc, int buttonCount, DWORD exStyle) {
    // A presenter is attached only when the view's creation returns 1; otherwise m_presenter keeps
    // its previous value.
    if (m_slotView.Create(host.GetHWND(), &rc, GetDefaultVideoBkPath(), buttonCount, exStyle) == 1)
        m_presenter = micwnd::AttachPresenter(host, m_slotView, rc);
}

void CMicSlot::ApplyStream(const std::string& url, uint32_t micattr) {
    m_adapter->SetParam(url, IsOwnStream(), static_cast<int>(micattr));
    m_adapter->ApplyShowFlags();
    // Bit 1 of micattr drives the audio meter: micattr 3 or 1 shows it, 2 or 0 hides it; the view
    // is repainted only when visibility changes.
    bool meter = (micattr & 1) != 0;
    if (m_slotView.IsMeterVisible() != meter) {
        m_slotView.SetMeterVisible(meter);
        m_slotView.Invalidate();
    }
}

// Bit 2 selects video and bit 1 audio; each is switched only when it differs from the adapter,
// e.g. attr 1 on a slot showing both turns video off, clears the frame and shows the no-video
// background while audio stays.
void CMicSlot::SwitchToAttr(uint32_t attr) {
    m_adapter->SetParam(m_adapter->GetUrl(), m_adapter->IsPublish(), static_cast<int>(attr));
    if (!(attr & 2) && m_adapter->IsVideoShow()) {
        m_adapter->SwitchVideo(false);
        m_slotView.ClearFrame();
        m_slotView.SetBackgroundImage(GetNoVideoBkPath());
    } else if ((attr & 2) && !m_adapter->IsVideoShow()) {
        m_adapter->SwitchVideo(true);
    }
    if (!(attr & 1) && m_adapter->IsAudioShow()) {
        m_adapter->SwitchAudio(false);
        m_slotView.SetMeterVisible(false);
    } else if ((attr & 1) && !m_adapter->IsAudioShow()) {
        m_adapter->SwitchAudio(true);
        m_slotView.SetMeterVisible(true);
    }
}

// The view is destroyed only after the pop-out is closed and the presenter released, and the link
// loses its window last.
void CMicSlot::EndWindow(CWindowWnd& host, HWND hWnd) {
    m_link->StopLinkThread();
    KillTimer(hWnd, MIC_RECONNECT_TIMER_ID);
    m_adapter->StopActive();
    ClosePop();
    micwnd::ReleasePresenter(host, m_slotView, m_presenter);
    m_slotView.Destroy();
    m_link->SetWindow(nullptr);
}

// Path used from the destructor: no timer is killed and no pop-out is closed here, since the
// window's own teardown ran EndWindow.
void CMicSlot::DetachMedia(CWindowWnd& host) {
    m_link->StopLinkThread();
    m_adapter->SetOwner(nullptr);
    micwnd::ReleasePresenter(host, m_slotView, m_presenter);
    m_slotView.Destroy();
}

// Deletion is deferred, so a RunUserMenu still on the stack keeps a live object and sees
// m_released when its menu loop returns.
void CMicSlot::Release(CMicSlot* slot) {
    if (!slot) return;
    // A performer menu may run inside the slot: it ends dismissed, and the slot goes once the loops are back.
    slot->m_released = true;
    if (slot->m_menu) ::PostMessage(slot->m_menu, WM_DISMISS_POPUP, 0, 0);
    ::DeleteWhenIdle(std::unique_ptr<CMicSlot>(slot));
}

// Menus may nest: m_menu holds the innermost open menu and is restored to the outer one on return,
// so Release always dismisses the current one.
void CMicSlot::RunUserMenu(HWND owner, const RECT& field) {
    const uint32_t uid = GetMicUid();
    if (uid == 0) return;
    IMicRoomActions* actions = m_pop.m_pActions;
    CRoomLoop loop(actions ? actions->LoopHost() : nullptr, owner);
    CZqMenuUI menu;
    menu.SetMenuItem(m_pop.UserMenuItems(IsOwnStream()));
    if (!menu.CreateMenuFor(field, owner)) return;
    HWND mw = menu.GetHWND();
    loop.Join(mw);
    HWND outer = m_menu;
    m_menu = mw;
    ++m_menuDepth;
    int r = menu.PopupMenuNoCreate();
    --m_menuDepth;
    m_menu = outer;
    // The room let the slot go meanwhile, or another room opened: nothing is done for it any more.
    if (m_released || !loop.Alive()) return;
    if (r == CZqMenuUI::kDismissed) {
        loop.ContinueCancel();
        return;
    }
    if (r < 0) return;
    // The seat is checked again after the modal menu, so a choice meant for one user never acts on
    // whoever took the seat since.
    if (GetMicUid() != uid) {
        PJ_Log(micwnd::kUiLog, LOG_INFO, "CPublicMicPopWnd::ShowUserMenu", "用户已经下麦(userid=%u)", uid);
        return;
    }
    m_pop.ActOnUserMenu(r, uid, m_public);
}

// ---- CPublicMicWnd

CPublicMicWnd::CPublicMicWnd(int index) : CMicSlotWnd(index, true, m_view) {}

CPublicMicWnd::~CPublicMicWnd() {
    // The view's callbacks are cleared before the media and view are torn down, so none reaches
    // this half-destroyed window.
    m_view.SetCallBack(nullptr);
    DetachMedia(*this);
}

void CPublicMicWnd::Bind(IRoomUI* room, IMicRoomActions* actions) {
    BindRoom(room, actions);
    m_view.SetCallBack(this);
}

bool CPublicMicWnd::CreateSlot() {
    // Slots are stacked down the room: slot 2 is placed at y = 55 + 2 * kHeight, x = 2.
    if (!Create(RoomHwnd(), "", 0x56000000u, 0, 2, 55 + kHeight * m_index, kWidth, kHeight)) return false;
    // The link and the pop-out learn the window handle only once the window exists.
    m_link->SetWindow(m_hWnd);
    m_pop.m_hOwner = m_hWnd;
    return true;
}

CControlUI* CMicSlotWnd::CreateControl(const char* pstrClass) {
    return micwnd::CreateGifControl(pstrClass);
}

void CPublicMicWnd::InitWindow() {
    RECT rc;
    rc.left = 1, rc.top = 1, rc.right = 233, rc.bottom = 183;
    // The images are cached here for OnPaintControl and cleared again in OnFinalMessage.
    CreateView(*this, rc, 3, 32);
    m_imageA = m_PaintManager.GetImageEx("btn_MicList_CloseVideo.png");
    m_imageB = m_PaintManager.GetImageEx("videoshow_btn_popupwnd.png");
    UpdateControlContent();
}

void CPublicMicWnd::OnFinalMessage(HWND hWnd) {
    EndWindow(*this, hWnd);
    m_imageA = nullptr;
    m_imageB = nullptr;
    WindowImplBase::OnFinalMessage(hWnd);
}

void CPublicMicWnd::SetMicUser(const RoomUserInfo& user, const std::string& url, uint32_t micattr) {
    // The record is updated first because UpdateControlContent and UpdateTagImage read the user
    // from it.
    UpdateUserRecord(user);
    UpdateControlContent();
    m_pop.SetNickName(user.nickname);
    UpdateTagImage();
    // An occupied seat shows the adapter's waiting background and enables the strip until frames
    // arrive; uid 0 falls through to a full reset.
    if (user.uid != 0) {
        ApplyStream(url, micattr);
        m_view.SetBackgroundImage(m_adapter->WaitingBkPath());
        m_view.SetStripEnabled(true);
        return;
    }
    // Stopped before the timer is killed: a link thread ending now cannot arm it again.
    m_link->StopLinkThread();
    if (m_hWnd) KillTimer(m_hWnd, MIC_RECONNECT_TIMER_ID);
    m_adapter->StopActive();
    m_view.SetBackgroundImage(GetDefaultVideoBkPath());
    m_view.SetStripEnabled(false);
    m_view.Invalidate();
    m_view.SetMeterVisible(false);
    m_view.ClearFrame();
    m_view.SetVideoEnabled(false);
    ClosePop();
}

void CPublicMicWnd::ApplyMicAttr(uint32_t attr) {
    SwitchToAttr(attr);
    m_view.SetRedraw(CVideoShowWnd::kRedrawStrip);
}

void CPublicMicWnd::UpdateControlContent() {
    if (!m_hWnd) return;
    CControlUI* gif = m_PaintManager.FindControl("gifbkIdentity");
    CControlUI* nick = m_PaintManager.FindControl("labelNickName");
    CControlUI* arrows = m_PaintManager.FindControl("btnArrows");
    // The three controls come from the window's layout; without any one of them nothing is
    // updated.
    if (!gif || !nick || !arrows) {
        PJ_Log(micwnd::kUiLog, LOG_IMPOSSIBLE, "CPublicMicWnd::UpdateControlContent", "获取控件指针失败");
        return;
    }
    const RoomUserInfo& u = m_pop.m_user;
    if (u.uid == 0) {
        micwnd::SetGifFile(gif, "");
        gif->SetToolTip("");
        nick->SetText("");
        nick->SetToolTip("");
        arrows->SetEnabled(false);
        return;
    }
    std::string file, name;
    // The identity gif and its tooltip are changed only when an identity item is found, so
    // otherwise the previous one stays.
    if (micwnd::IdentityItem(u, file, name)) {
        micwnd::SetGifFile(gif, file);
        gif->SetToolTip(name.c_str());
    }
    nick->SetText(u.nickname.c_str());
    nick->SetToolTip(u.nickname.c_str());
    arrows->SetEnabled(true);
}

// Stops media without clearing the user, so the seat keeps its record while a new signature is
// requested.
void CPublicMicWnd::StopForSwitch() {
    m_link->StopLinkThread();
    if (m_hWnd) KillTimer(m_hWnd, MIC_RECONNECT_TIMER_ID);
    m_adapter->StopActive();
}

bool CPublicMicWnd::IsControlActive(int index) {
    // The own stream's buttons are always active; for other streams button 0 follows show flag bit
    // 1 and button 1 bit 2, and any other index is active.
    if (IsOwnStream()) return true;
    int flags = m_adapter->GetShowFlags();
    if (index == 0) return (flags & 1) != 0;
    if (index == 1) return (flags & 2) != 0;
    return true;
}

void CPublicMicWnd::ToggleAudio() {
    bool on = !m_adapter->IsAudioShow();
    m_adapter->SwitchAudio(on);
    m_view.SetMeterVisible(on);
    // Only the own stream reports the change to the server, passing false in the last argument for
    // audio and true for video.
    if (IsOwnStream()) micwnd::SendOpMicAttr(RoomId(), GetMicUid(), on, false);
}

void CPublicMicWnd::ToggleVideo() {
    bool on = !m_adapter->IsVideoShow();
    m_adapter->SwitchVideo(on);
    // Turning video on changes no background; the next frame replaces it.
    if (!on) {
        m_view.ClearFrame();
        m_view.SetBackgroundImage(GetNoVideoBkPath());
    }
    if (IsOwnStream()) micwnd::SendOpMicAttr(RoomId(), GetMicUid(), on, true);
}

void CPublicMicWnd::TogglePopOut() {
    if (IsPoppedOut()) {
        PopOutShow(m_hWnd, false, false);
        return;
    }
    PopOutShow(m_hWnd, true, false);
}

void CPublicMicWnd::OnClickControl(int index) {
    switch (index) {
    case 0:
        ToggleAudio();
        break;
    case 1:
        ToggleVideo();
        break;
    case 2:
        TogglePopOut();
        break;
    default:
        // Any index other than 0, 1 or 2 selects the user.
        m_pop.NodifySelectUser();
        break;
    }
    m_view.SetRedraw(CVideoShowWnd::kRedrawStrip);
}

void CPublicMicWnd::OnPaintControl(HDC dc, int width, int, int hover, bool pressed) {
    const TImageInfo* a = m_imageA;
    const TImageInfo* b = m_imageB;
    // The exchange lets only the first paint with a missing image log, however many paints follow.
    if ((!a || !b) && !m_imageLogged.exchange(true)) {
        if (!a)
            PJ_Log(micwnd::kUiLog, LOG_IMPOSSIBLE, "CPublicMicWnd::OnPaintControl",
                   "加载btn_MicList_CloseVideo.png图片失败");
        if (!b)
            PJ_Log(micwnd::kUiLog, LOG_IMPOSSIBLE, "CPublicMicWnd::OnPaintControl",
                   "加载videoshow_btn_popupwnd.png图片失败");
    }
    bool own = IsOwnStream();
    int flags = m_adapter->GetShowFlags();
    auto draw = [&](const TImageInfo* img, int right, micwnd::Cell c) {
        if (!img) return;
        RECT dst, part, none;
        // Each icon is 18 by 18 at the top, measured from the right edge: with width 232 audio
        // covers x 209–227, video 186–204 and the pop-out button 163–181.
        dst.left = width - right, dst.top = 0, dst.right = width - right + 18, dst.bottom = 18;
        part.left = c.x, part.top = c.y, part.right = c.x + 18, part.bottom = c.y + 18;
        CRenderEngine::DrawImage(dc, img, dst, dst, part, none, true, 255);
    };
    draw(a, 23, micwnd::StripCell(0, m_adapter->IsAudioShow(), own || (flags & 1), hover, pressed));
    draw(a, 46, micwnd::StripCell(1, m_adapter->IsVideoShow(), own || (flags & 2), hover, pressed));
    draw(b, 69, micwnd::StripCell(2, IsPoppedOut(), true, hover, pressed));
}

void CPublicMicWnd::ShowUserMenu() {
    CControlUI* arrows = m_PaintManager.FindControl("btnArrows");
    RECT wr = GetWindowRect();
    // From the button's bottom-right corner: under the button, or above it.
    RECT rc = arrows ? arrows->GetPos() : RECT{};
    // A zero-width rectangle at the button's right edge, spanning its height: with right 200, top
    // 160, bottom 178, a room at (100, 50) and the slot at (2, 55) it becomes x 302, y 265–283.
    RECT field{rc.right, rc.top, rc.right, rc.bottom};
    // A child's rectangle is in its parent's client coordinates.
    if (CWindowWnd* room = RoomHwnd() ? CWindowWnd::FromHandle(RoomHwnd()) : nullptr) {
        RECT rr = room->GetWindowRect();
        const int dx = rr.left + wr.left, dy = rr.top + wr.top;
        field = {field.left + dx, field.top + dy, field.right + dx, field.bottom + dy};
    }
    RunUserMenu(m_hWnd, field);
}

void CPublicMicWnd::Notify(TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender && msg.pSender->GetName() == "btnArrows") {
        ShowUserMenu();
        return;
    }
    WindowImplBase::Notify(msg);
}

LRESULT CPublicMicWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_TIMER:
        if (wParam == MIC_RECONNECT_TIMER_ID) {
            // When the link gives up reconnecting, the seat is cleared as if the user had left.
            if (!m_link->OnReConnectTimer(&m_view)) SetMicUser(EmptyUser(), "", 0);
            return 0;
        }
        break;
    case WM_MIC_LINK_RESULT:
        m_link->OnLinkResult(wParam, &m_view);
        if (wParam == MIC_LINK_DEVICE_FAILED && IsOwnStream()) {
            // The own camera or microphone cannot be opened: the user leaves the microphone as the leave
            // button does (without the right the slot stays, with the refusal's tip).
            const HWND room = RoomHwnd();
            // The seat is cleared only when LeaveOwnMic returns true; otherwise the tip it posts
            // is the only effect.
            if (micwnd::LeaveOwnMic(RoomId(), true,
                                    [room](const std::string& tip) { CMicLink::PostChatNotice(room, tip); }))
                SetMicUser(EmptyUser(), "", 0);
            return 0;
        }
        break;
    case WM_MIC_POPUP_CLOSED:
        // Keeps m_popped in step when the pop-out closes itself.
        PopOutShow(m_hWnd, false, false);
        break;
    case WM_MIC_GET_CLOSE_VIDEO_IMAGE:
        return reinterpret_cast<LRESULT>(m_PaintManager.GetImageEx("btn_MicList_CloseVideo.png"));
    case WM_MIC_GET_POPUP_IMAGE:
        return reinterpret_cast<LRESULT>(m_PaintManager.GetImageEx("videoshow_btn_popupwnd.png"));
    case WM_LBUTTONDOWN: {
        // Coordinates are cast through short so negative client positions keep their sign.
        int x = static_cast<short>(lParam & 0xFFFF), y = static_cast<short>((lParam >> 16) & 0xFFFF);
        RECT wr = GetWindowRect();
        int w = wr.right - wr.left, h = wr.bottom - wr.top;
        // A press in the bottom 18 pixels, left of the last 20, selects the user: with a 232 by
        // 180 window, y above 162 and x below 212.
        if (y > h - 18 && x < w - 20) m_pop.NodifySelectUser();
        break;
    }
    default:
        break;
    }
    return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

// ---- CPublicMicWndMgr

void CPublicMicWndMgr::Init(IRoomUI* room, IMicRoomActions* actions) {
    // A second call does nothing while slot 0 exists; a slot whose window fails to be created
    // stays in the array.
    if (m_wnds[0]) return;
    m_pRoom = room;
    for (int i = 0; i < kSlots; ++i) {
        m_wnds[i] = new CPublicMicWnd(i);
        m_wnds[i]->Bind(room, actions);
        if (!m_wnds[i]->CreateSlot())
            PJ_Log(micwnd::kMicLog, LOG_FAILURE, "CPublicMicWndMgr::Init", "创建公麦窗口失败index=%d", i);
    }
}

void CPublicMicWndMgr::UnInit() {
    for (auto*& w : m_wnds) {
        if (!w) continue;
        // Closing synchronously runs OnFinalMessage and EndWindow before Release queues the object
        // for deletion.
        if (w->GetHWND()) ::SendMessage(w->GetHWND(), WM_CLOSE, 0, 0);
        CMicSlot::Release(w);
        w = nullptr;
    }
}

void CPublicMicWndMgr::AddPublicMic(int index, const RoomUserInfo& user, const std::string& url, uint32_t micattr) {
    if (!ValidIndex(index, "AddPublicMic")) return;
    m_wnds[index]->SetMicUser(user, url, micattr);
    // The link thread starts only after SetMicUser has given the adapter its stream.
    m_wnds[index]->StartLinkThread();
}

void CPublicMicWndMgr::LeaveMic(int index) {
    if (!ValidIndex(index, "LeaveMic")) return;
    m_wnds[index]->SetMicUser(EmptyUser(), "", 0);
}

void CPublicMicWndMgr::DealMicAttrChange(uint32_t attr, int index) {
    if (!ValidIndex(index, "DealMicAttrChange")) return;
    m_wnds[index]->ApplyMicAttr(attr);
}

void CPublicMicWndMgr::DealGetLiveSig(const RoomMicStream* s) {
    PJ_Log(micwnd::kMicLog, LOG_INFO, "CPublicMicWndMgr::DealGetLiveSig", "entry");
    if (!s) return;
    int index = s->idx;
    // Request type 22 ignores s->idx and finds the slot by uid; if several slots hold the uid the
    // last wins, e.g. uid 1001 in slot 3 gives index 3.
    if (s->requestType == 22) {
        index = -1;
        for (int i = 0; i < kSlots; ++i)
            if (m_wnds[i] && m_wnds[i]->GetMicUid() == s->uid) index = i;
        if (index < 0) {
            PJ_Log(micwnd::kMicLog, LOG_IMPOSSIBLE, "CPublicMicWndMgr::DealGetLiveSig",
                   "平台切换时没找到对应的索引（userid=%d）", static_cast<int>(s->uid));
            return;
        }
    }
    if (!ValidIndex(index, "DealGetLiveSig")) return;
    CPublicMicWnd* w = m_wnds[index];
    RoomUserInfo user = StreamUser(s->uid);
    // A nonzero kind always sets the whole user and starts the link, whatever the status.
    if (s->kind != 0) {
        w->SetMicUser(user, s->url, s->micattr);
        w->StartLinkThread();
        return;
    }
    switch (s->status) {
    case 1:
        // With request type 20 the whole user is replaced; other types only give the current
        // user's adapter the new stream.
        if (s->requestType == 20) w->SetMicUser(user, s->url, s->micattr);
        else w->SetStream(s->url, s->micattr);
        w->StartLinkThread();
        break;
    case 2: {
        PJ_Log(micwnd::kMicLog, LOG_INFO, "CPublicMicWndMgr::DealGetLiveSig", "后台返回失败（userid=%d, error=%s）",
               static_cast<int>(s->uid), s->text.c_str());
        // A failure is acted on only for this client's own uid; for others it is just logged.
        if (s->uid != 0 && s->uid == CGlobalDataApp::GetInstance().GetUid()) {
            const HWND room = RoomHwnd();
            if (micwnd::LeaveOwnMic(RoomId(), true,
                                    [room](const std::string& tip) { CMicLink::PostChatNotice(room, tip); }))
                w->SetMicUser(EmptyUser(), "", 0);
            CMicLink::PostChatNotice(room, BuildMicJoinFailText(s->text));
        }
        break;
    }
    case 255:
        if (s->requestType == 20) w->SetMicUser(user, s->url, s->micattr);
        // Status 255 starts no link thread, only the reconnect timer.
        w->SetReconnectTimer();
        break;
    default:
        break;
    }
}

void CPublicMicWndMgr::UpdatePublicMicList(const std::map<int, MicUserInfo>& mics) {
    for (int i = 0; i < kSlots; ++i) {
        CPublicMicWnd* w = m_wnds[i];
        if (!w) continue;
        auto it = mics.find(i);
        // A slot missing from the map is cleared only if occupied, so empty slots are not reset
        // again.
        if (it == mics.end()) {
            if (w->GetMicUid() != 0) w->SetMicUser(EmptyUser(), "", 0);
            continue;
        }
        // The same user is left alone, so an unchanged seat keeps its running link.
        if (it->second.user.uid == w->GetMicUid()) continue;
        w->SetMicUser(it->second.user, it->second.stream.url, it->second.stream.micattr);
        w->StartLinkThread();
    }
}

void CPublicMicWndMgr::OnPlatformSwitch() {
    for (auto* w : m_wnds) {
        // Only occupied slots are stopped and asked for a new signature; the media stops before
        // the request is sent.
        if (!w || w->GetMicUid() == 0) continue;
        w->StopForSwitch();
        w->RequestSwitchSig(RoomId());
    }
}
