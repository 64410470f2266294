// The chat column's answers to the chat lines' page calls and its buttons other than sending and emoticons.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>

#include "ChatColumnPopups.h"
#include "ChatHtml.h"
#include "ChatHtmlInternal.h"
#include "DealMainCenter.h"
#include "GlobalData.h"
#include "IDataHalvec.h"
#include "MsgClientThread.h"
#include "RoomBaseInfo.h"
#include "RoomInfoMgr.h"
#include "RoomRequests.h"
#include "RoomWebLinks.h"
#include "Win32Sync.h"
#include "ZQCommands.h"
#include "ZqLib.h"
#include "ZqLog.h"
#include "ZqModConfig.h"
#include "ZqMusicCore.h"

using namespace DuiLib;

namespace roomui {

namespace {

constexpr const char* kUiLog = "RoomUI.txt";
// OnColorBar compares the level to this and kRegisteredLevel exactly, while WelcomeUser and
// OnTrumpet treat any level at or below it as a guest.
constexpr uint32_t kGuestLevel = 100;
constexpr uint32_t kRegisteredLevel = 200;
// The same right gates text welcomes, text thanks and the temporary notice button.
constexpr int kRightTextWelcome = 18;
constexpr int kWelcomeGift = 21007;
constexpr int kThanksGift = 23001;
// CallFuncEx takes the first user with this role other than the caller, in the order of the room's
// user map.
constexpr uint32_t kDirectorRole = 40;
constexpr const char* kLeftRoom = "该用户一溜小跑，已经离开房间了";
constexpr const char* kNotConnected = "正在连接聊天服务，请稍后重试";

// Null when there is no data manager; callers then keep default-constructed level, gift or
// colour-bar data.
IDataHalvec* Halvec() {
    IDataManager* dm = AfxGetDataManager();
    return dm ? static_cast<IDataHalvec*>(dm->GetModule(HALVEC_MODULE_NAME)) : nullptr;
}

// A page's user id text as the C library reads it (leading number, 0 for none), kept in 32 bits.
uint32_t PageUid(const std::string& text) {
    // strtoll reports overflow only through errno, so errno is cleared first. For example,
    // "4294967296" parses but is above UINT32_MAX and gives 0, as do "abc", "-5" and "0"; "12abc"
    // gives 12.
    errno = 0;
    long long v = strtoll(text.c_str(), nullptr, 10);
    if (errno || v <= 0 || v > UINT32_MAX) return 0;
    return uint32_t(v);
}

int ConfigInt(const char* key, int def) {
    // v starts at def, so def is returned when there is no config manager.
    int v = def;
    if (IConfigManager* cfg = AfxGetConfigManager()) cfg->GetInt("roomset", key, v, def);
    return v;
}

ChatFontFormat InputFont(CRichEditCtrlEx* input) {
    // Without an input the default char format is used, so page-call notices still get a font.
    return ToChatFont(input ? input->GetCharFormat() : richedit::CharFormat{});
}

void PostTmpNotice(const std::string& html, uint32_t room) {
    CGlobalDataApp& app = CGlobalDataApp::GetInstance();
    CZQSendTmpNoticeMsg msg;
    msg.uid = app.GetUid();
    msg.sid = app.GetSid();
    msg.word = html;
    // The room goes into ctxInt[0], as in PostGift and the colour-bar request.
    msg.ctxInt[0] = int(room);
    PostRoomRequest(&msg);
}

void PostGift(uint32_t room, uint32_t target, int gift) {
    CGlobalDataApp& app = CGlobalDataApp::GetInstance();
    CZQSendGiftMsg msg;
    msg.uid = app.GetUid();
    msg.sid = app.GetSid();
    msg.rid = int(room);
    msg.tid = int(target);
    msg.gid = gift;
    // One gift of the given id goes from the current user to target; room is both rid and
    // ctxInt[0].
    msg.cnt = 1;
    msg.ctxInt[0] = int(room);
    PostRoomRequest(&msg);
}

}  // namespace

CDealMainCenter::CDealMainCenter() = default;
CDealMainCenter::~CDealMainCenter() = default;

CChatColumnPopups& CDealMainCenter::Popups() {
    // Created lazily, and the owners are set only here, so m_room and m_modal must already be set
    // by InitControls before first use.
    if (!m_popups) {
        m_popups = std::make_unique<CChatColumnPopups>();
        m_popups->trumpet.SetOwner(m_room, m_modal);
        m_popups->notice.SetOwner(m_room, m_modal);
        m_popups->welcome.SetOwner(m_room, m_modal);
    }
    return *m_popups;
}

void CDealMainCenter::DestroyPopups() {
    if (!m_popups) return;
    // Their windows go now (a loop inside one ends dismissed); the objects once no loop runs.
    using roompopups::CChatEditorPopup;
    for (CChatEditorPopup* p :
         {static_cast<CChatEditorPopup*>(&m_popups->trumpet), static_cast<CChatEditorPopup*>(&m_popups->notice),
          static_cast<CChatEditorPopup*>(&m_popups->welcome)})
        if (HWND h = p->GetHWND()) ::DestroyWindow(h);
    ::DeleteWhenIdle(std::move(m_popups));
}

void CDealMainCenter::ApplyChatFontToPopups() {
    // Popups that do not exist yet are not created just to take the font; the notice editor is
    // left as it is.
    if (!m_popups) return;
    m_popups->trumpet.ApplyChatFontToEditor();
    m_popups->welcome.ApplyChatFontToEditor();
}

// Returns true after showing the refusal when there is no room logic or its chat is not ready, so
// callers return at once.
bool CDealMainCenter::RefuseUnlessChatReady() {
    IRoomLogic* logic = Logic();
    if (logic && logic->IsChatReady()) return false;
    Refuse(kNotConnected);
    return true;
}

// ---- page calls

void CDealMainCenter::SelectUser(const std::string& text, std::string& result) {
    // The page gets an empty result in every case.
    result.clear();
    uint32_t uid = PageUid(text);
    // A zero or non-numeric id selects the combo's first item instead of a user.
    if (uid == 0) {
        if (m_combo && m_combo->GetCount() > 0) m_combo->SelectItem(0);
        return;
    }
    IRoomLogic* logic = Logic();
    if (!logic || !logic->IsUserInRoom(uid)) {
        Refuse(kLeftRoom);
        return;
    }
    // When that UI is absent, only the chat target changes.
    if (auto* right = GetRoomDealUI<IRoomRightUI>(m_room, 2)) {
        right->SelectGiftTarget(uid);
        right->LocateUser(uid);
    }
    SetChatTarget(uid);
}

void CDealMainCenter::SelectRUser(const std::string&, std::string& result) {
    // Ignores the id and answers with an empty result.
    result.clear();
}

void CDealMainCenter::WelcomeUser(const std::string& text, bool withGift, std::string& result) {
    result.clear();
    // Readiness is checked before the id, so an invalid id still draws the connection refusal
    // while chat is down.
    if (RefuseUnlessChatReady()) return;
    uint32_t uid = PageUid(text);
    if (uid == 0) {
        PJ_Log(kUiLog, LOG_INFO, "CDealMainCenter::WebWelcomeUser", "无效的参数(%s)", text.c_str());
        return;
    }
    IRoomLogic* logic = Logic();
    CRoomInfoMgr& store = CRoomInfoMgr::GetInstance();
    uint32_t room = RoomId();
    if (!logic || !logic->IsUserInRoom(uid)) {
        Refuse(kLeftRoom);
        return;
    }
    // The stealth check is on the current user, not on the user being welcomed.
    if (store.IsUserHide(room, CGlobalDataApp::GetInstance().GetUid())) {
        Refuse("隐身状态下，不能发送欢迎!");
        return;
    }
    // The gift path skips the text-welcome right and the html check: one kWelcomeGift goes to the
    // user.
    if (withGift) {
        PostGift(room, uid, kWelcomeGift);
        return;
    }
    // Without the right, a tip goes to the own view only; levels at or below kGuestLevel get a
    // different tip from the others.
    if (!HasRoomRight(kRightTextWelcome)) {
        AppendMsgHtml(
            CGlobalDataApp::GetInstance().GetLevel() <= kGuestLevel ? BuildGuestWelcomeTip() : BuildWelcomeUpgradeTip(),
            kOwnView);
        return;
    }
    RoomUserInfo user;
    // An unknown user still gets a line: only uid is filled in, and the nickname stays default.
    if (!store.GetRoomUser(room, uid, user)) user.uid = uid;
    LevelItem level;
    if (IDataHalvec* h = Halvec()) h->GetLevel(int(user.level), level);
    // Names are the users' own texts: they go into the notice as text, never as markup.
    std::string line =
        StringUtility::Format("欢迎%s[%s(%u)]进入房间", chathtml::EscapeHtml(level.name).c_str(),
                              chathtml::EscapeHtml(user.nickname).c_str(), user.beautyid ? user.beautyid : uid);
    // The text is wrapped in the input box's current font before the whitelist check, so the check
    // covers the font markup too.
    std::string html = BuildFontStyledHtml(InputFont(m_input), line);
    if (!IsValidChatHtml(html)) {
        Refuse("聊天内容不能包含特殊html标签");
        return;
    }
    PostTmpNotice(html, room);
}

void CDealMainCenter::ThanksSendGift(int uid, int giftId, int count, bool withGift, std::string& result) {
    result.clear();
    // Here the uid is checked before chat readiness, the reverse of WelcomeUser.
    if (uid <= 0) {
        PJ_Log(kUiLog, LOG_INFO, "CDealMainCenter::WebThanksSendGift", "无效的参数(userid=%d)", uid);
        return;
    }
    if (RefuseUnlessChatReady()) return;
    IRoomLogic* logic = Logic();
    if (!logic || !logic->IsUserInRoom(uint32_t(uid))) {
        Refuse(kLeftRoom);
        return;
    }
    GiftItem gift;
    if (IDataHalvec* h = Halvec()) h->GetGift(-1, giftId, gift);
    uint32_t room = RoomId();
    // withGift sends one kThanksGift, not the gift that was received; giftId and count only feed
    // the text line.
    if (withGift) {
        PostGift(room, uint32_t(uid), kThanksGift);
        return;
    }
    if (!HasRoomRight(kRightTextWelcome)) {
        Refuse("升级大亨就能感谢TA了，详情咨询官方代理");
        return;
    }
    CRoomInfoMgr& store = CRoomInfoMgr::GetInstance();
    RoomUserInfo sender;
    if (!store.GetRoomUser(room, uint32_t(uid), sender)) sender.uid = uint32_t(uid);
    // A hidden sender shows under a fixed alias. Otherwise nickname A with beautyid 0 and uid 77
    // gives A(77).
    std::string name = store.IsUserHide(room, uint32_t(uid))
                           ? std::string("神秘人")
                           : StringUtility::Format("%s(%d)", chathtml::EscapeHtml(sender.nickname).c_str(),
                                                   sender.beautyid ? int(sender.beautyid) : uid);
    std::string line =
        StringUtility::Format("么么哒(╯3╰)，谢谢%s送的:%d%s%s", name.c_str(), count,
                              chathtml::EscapeHtml(gift.tips).c_str(), chathtml::EscapeHtml(gift.name).c_str());
    std::string html = BuildFontStyledHtml(InputFont(m_input), line);
    if (!IsValidChatHtml(html)) {
        Refuse("聊天内容不能包含特殊html标签");
        return;
    }
    PostTmpNotice(html, room);
}

void CDealMainCenter::CallFuncEx(const std::string& text, std::string& result) {
    result.clear();
    std::vector<std::string> tokens;
    // The page passes cmd&arg. Only the first token picks the action, and unknown commands do
    // nothing.
    StringUtility::TokenizeEx(text, "&", tokens);
    if (tokens.empty()) return;
    IRoomLogic* logic = Logic();
    const std::string& cmd = tokens[0];
    if (cmd == "cmdUserLogin") {
        if (logic) logic->RequestLogin(m_room);
    } else if (cmd == "cmdUserRegister") {
        if (logic) logic->RequestRegister(m_room);
    } else if (cmd == "cmdCallDirector") {
        uint32_t room = RoomId();
        uint32_t me = CGlobalDataApp::GetInstance().GetUid();
        uint32_t director = 0;
        CRoomInfoMgr& store = CRoomInfoMgr::GetInstance();
        // The room is locked only while its user map is scanned; director stays 0 when none is
        // found or the lock fails.
        if (CRoomBaseInfo* info = store.LockRoom(room, 1)) {
            info->lock.AssertHeld();
            for (const auto& [uid, user] : info->users)
                if (user.role == kDirectorRole && uid != me) {
                    director = uid;
                    break;
                }
            store.UnlockRoom(room);
        }
        std::string ignored;
        // Going through SelectUser means director 0 selects the first combo item; the code goes on
        // either way and reads the target back from the combo.
        SelectUser(StringUtility::Format("%d", int(director)), ignored);
        if (tokens.size() < 2) return;
        char decoded[1024];
        // The second token is base64; a negative decode result ends the call silently.
        if (Base64::Base64Decode(tokens[1].c_str(), decoded, sizeof decoded) < 0) return;
        std::string words = decoded;
        int sel = m_combo ? m_combo->GetCurSel() : -1;
        CControlUI* item = m_combo && sel >= 0 ? m_combo->GetItemAt(sel) : nullptr;
        if (!item) {
            Refuse("【系统消息】：请选择聊天对象!!!<BR>");
            return;
        }
        uint32_t target = uint32_t(item->GetTag());
        // Tag 0 skips the in-room check and, through isPublic below, always sends publicly.
        if (target != 0 && (!logic || !logic->IsUserInRoom(target))) {
            Refuse("该用户已经离开房间");
            return;
        }
        // The words come from a page link anyone may have written: they pass the chat whitelist first.
        if (!IsValidChatHtml(words) || StringUtility::IsContainUrl(words)) {
            Refuse("聊天内容不能包含特殊html标签");
            return;
        }
        // A send is private only when the level is above kRegisteredLevel and a user is targeted;
        // for example, level 200 with target 5 still sends publicly.
        bool isPublic = !(CGlobalDataApp::GetInstance().GetLevel() > kRegisteredLevel && target != 0);
        // Only a successful public send counts toward the heartbeat message count.
        if (logic && logic->SendChatMsg(target, words, isPublic) && isPublic)
            CMsgClientThread::GetInstance().AddHeartBeatMsgCount(room);
    }
}

// ---- buttons

RECT CDealMainCenter::ScreenRectOf(const char* control) const {
    CControlUI* c = m_pm ? m_pm->FindControl(control) : nullptr;
    RECT rc = c ? c->GetPos() : RECT{};
    if (m_pm && m_pm->GetPaintWindow())
        if (CWindowWnd* w = CWindowWnd::FromHandle(m_pm->GetPaintWindow())) {
            RECT frame = w->GetWindowRect();
            // The control's position is offset by the paint window's rect; without the window the
            // rect is returned unshifted, and without the control it starts from an empty rect.
            rc = {rc.left + frame.left, rc.top + frame.top, rc.right + frame.left, rc.bottom + frame.top};
        }
    return rc;
}

int CDealMainCenter::PopupMenu(const std::vector<ZqMenuItem>& items, const char* button) {
    const RECT field = ScreenRectOf(button);
    // The loop spans the menu on the modal stack; its Alive check tells whether this room survived
    // the menu.
    CRoomLoop loop(m_modal, m_room ? m_room->GetHWND() : HWND{});
    int r;
    if (RunMenu) {
        // Tests get only the top-left corner, not the whole rect.
        r = RunMenu(items, POINT{field.left, field.top});
    } else {
        // Above the button (under it when there is no room above).
        CZqMenuUI menu;
        menu.SetMenuItem(items);
        HWND h = menu.CreateMenuFor(field, m_room ? m_room->GetHWND() : nullptr, true);
        // When the menu window cannot be made, -1 is returned and no cancel is passed on.
        if (!h) return -1;
        loop.Join(h);
        r = menu.PopupMenuNoCreate();
        loop.Leave();
    }
    // The room closed (or another opened) under the menu: nothing is done for it.
    if (!loop.Alive()) return CZqMenuUI::kDismissed;
    // Only a real dismissal continues the modal cancel; a choice or -1 does not.
    if (r == CZqMenuUI::kDismissed) loop.ContinueCancel();
    return r;
}

void CDealMainCenter::OnWelcomeMenu() {
    std::vector<roompopups::WelcomeMenuEntry> entries;
    Popups().welcome.BuildMenuItems(entries);
    int r = PopupMenu(roompopups::FlattenWelcomeMenu(entries), "btnChatSendDropDowm");
    // Negative ids and ids above 200 from the flattened menu are ignored.
    if (r >= 0 && r <= 200) Popups().welcome.OnMenuCommand(r);
}

void CDealMainCenter::OnShieldMenu() {
    // Both states are read before the menu so its check marks show them; 1 means on.
    int flash = ConfigInt("ShieldFlash", 0);
    int brush = ConfigInt("ShieldBrushGift", 0);
    int r =
        PopupMenu({ZqMenuItem("屏蔽礼物Flash特效", 0, flash == 1), ZqMenuItem("屏蔽公聊区礼物刷屏效果", 1, brush == 1)},
                  "btnShielEffect");
    if (r == 0) {
        // Toggles: 1 becomes 0 and anything else becomes 1, so an unset value (0) turns flash
        // shielding on.
        int now = flash == 1 ? 0 : 1;
        if (m_modal) m_modal->ShieldFlash(now == 1);
        if (IConfigManager* cfg = AfxGetConfigManager()) cfg->SetInt("roomset", "ShieldFlash", now);
    } else if (r == 1) {
        // Brush shielding is flipped through the room logic, not written to the config here.
        if (IRoomLogic* logic = Logic()) logic->SetShieldBrushGift(brush != 1);
    }
}

void CDealMainCenter::OnTempNotice() {
    // A stealth user sends no notice, whatever reached this.
    if (CGlobalDataApp::GetInstance().GetAccount().stealth) {
        Refuse("隐身状态下不可以发送临时公告");
        return;
    }
    uint32_t room = RoomId();
    // Only bit 2 of the mute state is tested; other bits do not block the notice.
    if (CRoomInfoMgr::GetInstance().GetUserMuteState(room, CGlobalDataApp::GetInstance().GetUid()) & 2) {
        Refuse("【系统消息】：您已被禁言5分钟，需解除后才能发言<BR>");
        return;
    }
    // Without the right, an upgrade tip goes to the own view instead of a refusal.
    if (!HasRoomRight(kRightTextWelcome)) {
        AppendMsgHtml(BuildTmpNoticeUpgradeTip(), kOwnView);
        return;
    }
    Popups().notice.ShowPopup(m_room ? m_room->GetHWND() : nullptr, roompopups::CUITemporaryNotice::kWidth,
                              roompopups::CUITemporaryNotice::kHeight);
}

void CDealMainCenter::OnTrumpet() {
    if (CGlobalDataApp::GetInstance().GetAccount().stealth) {
        Refuse("隐身状态下不可以发送喇叭");
        return;
    }
    // Only the level is checked here, not the text-welcome right.
    if (CGlobalDataApp::GetInstance().GetLevel() <= kGuestLevel) {
        AppendMsgHtml(BuildTrumpetNeedLoginTip(), kOwnView);
        return;
    }
    Popups().trumpet.ShowPopup(m_room ? m_room->GetHWND() : nullptr, roompopups::CUISendTrumpet::kWidth,
                               roompopups::CUISendTrumpet::kHeight);
}

void CDealMainCenter::OnTmpNoticeReply() {
    // Nothing is cleared if the popups were never created or were destroyed with the room.
    if (m_popups) m_popups->notice.ClearInput();
}

void CDealMainCenter::OnRecharge() {
    // Login type 1 gets a tip in the own view instead of the pay page.
    if (CGlobalDataApp::GetInstance().GetLoginType() == 1) {
        AppendMsgHtml(BuildRechargeNeedLoginTip(), kOwnView);
        return;
    }
    roompopups::OpenPayPage(m_room ? m_room->GetHWND() : nullptr, RoomId());
}

void CDealMainCenter::OnColorBar() {
    CGlobalDataApp& app = CGlobalDataApp::GetInstance();
    uint32_t room = RoomId();
    uint32_t level = app.GetLevel();
    uint32_t role = CRoomInfoMgr::GetInstance().GetUserRole(room, app.GetUid());
    uint32_t now = Tick ? Tick() : GetTickCount();
    // Unsigned subtraction stays right across the tick's wrap: last 0xFFFFFF00 and now 0x100 give
    // 0x200.
    uint32_t since = now - m_lastColorBarTick;  // wraps with the tick
    // Any role other than 0 and 255, or any level other than the two exact values, takes the
    // shorter VIP interval from config.
    if ((role != 0 && role != 255) || (level != kGuestLevel && level != kRegisteredLevel)) {
        uint32_t interval = uint32_t(ConfigInt("MinIntervalSendColorBarVIP", 2)) * 1000;
        // m_colorBarSent lets the first bar go at once, whatever the tick is.
        if (m_colorBarSent && since < interval) {
            Refuse("您喊得太快了，停下来歇会吧");
            return;
        }
    } else if (level == kGuestLevel) {
        Refuse("马上登陆，为心仪的主播喝彩！");
        return;
    } else {
        uint32_t interval = uint32_t(ConfigInt("MinIntervalSendColorBarRegister", 60)) * 1000;
        if (m_colorBarSent && since < interval) {
            // The remaining seconds round down: with interval 60000 and since 59500, it shows 0.
            Refuse(StringUtility::Format("您喊得太快了，停下来歇会吧，还有%u秒，成为VIP可大大缩短等待时间",
                                         (interval - since) / 1000));
            return;
        }
    }
    // Keyed by id, so the menu is ordered by id, and a duplicate id in a later group keeps the
    // first name.
    std::map<uint32_t, std::string> bars;
    if (IDataHalvec* h = Halvec()) {
        ColorBarCatalogCopy copy;
        h->GetColorBarMap(copy);
        for (const auto& group : copy)
            for (const auto& item : group.second)
                if (item.second) bars.emplace(item.first, item.second->name);
        FreeCatalogCopy(copy);
    }
    std::vector<ZqMenuItem> items;
    for (const auto& [id, name] : bars) items.emplace_back(name.c_str(), int(id));
    int r = PopupMenu(items, "btnSendColorBar");
    // Readiness is checked only after a choice, so a dismissed menu shows no refusal.
    if (r < 0) return;
    if (RefuseUnlessChatReady()) return;
    int sel = m_combo ? m_combo->GetCurSel() : -1;
    CControlUI* item = m_combo && sel >= 0 ? m_combo->GetItemAt(sel) : nullptr;
    if (!item) {
        Refuse("请选择聊天对象!");
        return;
    }
    CZQSendColorBarMsg msg;
    msg.uid = app.GetUid();
    msg.sid = app.GetSid();
    msg.rid = int(room);
    // The target uid is the selected combo item's tag.
    msg.tid = int(item->GetTag());
    msg.cid = uint32_t(r);
    msg.ctxInt[0] = int(room);
    PostRoomRequest(&msg);
    // The interval runs from the send, not from when the menu opened.
    m_lastColorBarTick = Tick ? Tick() : GetTickCount();
    m_colorBarSent = true;
}

}  // namespace roomui
