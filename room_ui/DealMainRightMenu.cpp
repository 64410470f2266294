// The user context menu of the right column and the moderation it sends: every action works on the menu's
// target (the row that was right-clicked), whatever row the list has selected.
#include "DealMainRight.h"

#include "DealMainCenter.h"
#include "GlobalData.h"
#include "IDataHalvec.h"
#include "RoomInfoMgr.h"
#include "RoomRequests.h"
#include "UIChkUserInfo.h"
#include "ZQCommands.h"
#include "ZqLib.h"
#include "ZqMessageBox.h"
#include "ZqMusicCore.h"

using namespace DuiLib;

namespace roomui {

namespace {

// The catalogue's rights table, one module look-up per ask.
class CatalogueRights : public IUserRights {
public:
    // Looks the data module up on every call and answers false when the data manager or the module
    // is missing. Entries 1, 2 and 3 go to the three named checks; any other entry, including 0 or
    // a negative one, goes to HasRightPair2.
    bool Ask(int entry, int right, int a, int b) override {
        IDataManager* dm = AfxGetDataManager();
        auto* h = dm ? static_cast<IDataHalvec*>(dm->GetModule(HALVEC_MODULE_NAME)) : nullptr;
        if (!h) return false;
        switch (entry) {
        case 1:
            return h->HasRight(right, a, b);
        case 2:
            return h->HasRight2(right, a, b);
        case 3:
            return h->HasRightPair(right, a, b);
        default:
            return h->HasRightPair2(right, a, b);
        }
    }
};

}  // namespace

// The sender is tried first, then the three lists; a sender that is not one of the bound lists is
// skipped. The first list with a row under the pointer wins. m_menuField becomes a zero-width span
// at the pointer's x over the row's top and bottom. When no list has a row there, no menu opens.
void CDealMainRight::OnMenu(TNotifyUI& msg) {
    // The list under the pointer (the sender first; hidden tabs give no row).
    CUserListUI* lists[4] = {static_cast<CUserListUI*>(msg.pSender), m_managers, m_members, m_micOrder};
    for (CUserListUI* list : lists) {
        if (!list || (list != m_managers && list != m_members && list != m_micOrder)) continue;
        int index = list->GetItemIndexAtPoint(msg.ptMouse.x, msg.ptMouse.y);
        if (index >= 0) {
            CControlUI* row = list->GetItemAt(index);
            RECT rc = row ? row->GetPos() : RECT{};
            m_menuField = {msg.ptMouse.x, rc.top, msg.ptMouse.x, rc.bottom};
            ShowUserMenu(list->GetUserIDAt(index));
            return;
        }
    }
}

int CDealMainRight::ShowUserMenu(uint32_t targetUid) {
    const uint32_t room = RoomId();
    CGlobalDataApp& app = CGlobalDataApp::GetInstance();
    CRoomInfoMgr& store = CRoomInfoMgr::GetInstance();
    UserMenuInput in;
    // Both records are copies from the store. If the own user is missing there is no menu, and a
    // right-click on oneself reuses the own record.
    if (!store.GetRoomUser(room, app.GetUid(), in.me)) return 0;
    if (targetUid == in.me.uid) in.target = in.me;
    else if (!store.GetRoomUser(room, targetUid, in.target)) return 0;
    in.publicMics = store.CountMicUsers(room, true);
    in.privateMics = store.CountMicUsers(room, false);
    in.myUserType = app.GetLevel();
    // A set Rights seam takes precedence. The catalogue table is created only once, on first need,
    // and kept for later menus.
    if (!Rights && !m_catalogueRights) m_catalogueRights = std::make_unique<CatalogueRights>();
    std::vector<UserMenuEntry> items = BuildUserMenu(in, Rights ? *Rights : *m_catalogueRights);
    // The loop ties the menu to the modal host and the room window. Leave is called once the menu
    // has returned, and only then is it asked whether the room survived.
    CRoomLoop loop(m_host, m_room ? m_room->GetHWND() : HWND{});
    int chosen = RunMenu ? RunMenu(items) : DefaultRunMenu(items, loop);
    loop.Leave();
    // The room closed (or another one opened) under the menu: nothing is done for its users.
    if (!loop.Alive() || RoomId() != room) return 1;
    // A dismissed menu still counts as shown (1); the cancel is handed on to the loop.
    if (chosen == kMenuDismissed) {
        loop.ContinueCancel();
        return 1;
    }
    // Only an item that was offered and could be chosen.
    for (const UserMenuEntry& e : items)
        if (!e.separator && e.id == chosen && e.enabled) {
            RunMenuAction(chosen, in.target);
            break;
        }
    return 1;
}

int CDealMainRight::DefaultRunMenu(const std::vector<UserMenuEntry>& entries, CRoomLoop& loop) {
    // Returns -1 without a paint window, and also when the menu window cannot be created.
    // Separators become default items, and disabled entries keep their id with the disabled flag
    // set.
    if (!m_pm || !m_pm->GetPaintWindow()) return -1;
    std::vector<ZqMenuItem> items;
    for (const UserMenuEntry& e : entries)
        items.push_back(e.separator ? ZqMenuItem()
                                    : ZqMenuItem(e.text.c_str(), e.id, false, !e.enabled, "", "", "", nullptr));
    CZqMenuUI menu;
    menu.SetMenuItem(items);
    IWindowBackend* be = m_pm->GetBackend();
    POINT at = be ? be->GetCursorPos() : POINT{0, 0};
    RECT field{at.x, at.y, at.x, at.y};
    // The field is consumed and cleared here, so a menu opened later without a right-click falls
    // back to the cursor point. The row is in window co-ordinates and is offset by the window
    // rectangle. For example, a window at (100,50) with a row span at x=30 from 200 to 220 gives
    // the field (130,250)-(130,270).
    const RECT row = m_menuField;
    m_menuField = {};
    if (be && row.bottom > row.top) {
        RECT wnd = be->GetRect();
        field = {wnd.left + row.left, wnd.top + row.top, wnd.left + row.right, wnd.top + row.bottom};
    }
    HWND hwnd = menu.CreateMenuFor(field, m_pm->GetPaintWindow());
    if (!hwnd) return -1;
    // The loop joins the menu window before PopupMenuNoCreate runs it.
    loop.Join(hwnd);
    return menu.PopupMenuNoCreate();
}

// Context ints 0 and 1 carry the room id and the target's uid with every moderation request. The
// PostRequest seam replaces PostRoomRequest.
void CDealMainRight::SendOp(CZQMessage& msg, const RoomUserInfo& target) {
    msg.ctxInt[0] = int(RoomId());
    msg.ctxInt[1] = int(target.uid);
    if (PostRequest) PostRequest(msg);
    else PostRoomRequest(&msg);
}

void CDealMainRight::RunMenuAction(int id, const RoomUserInfo& menuTarget) {
    CGlobalDataApp& app = CGlobalDataApp::GetInstance();
    const uint32_t me = app.GetUid(), sid = app.GetSid();
    const int rid = int(RoomId());
    if (menuTarget.uid == 0) return;
    // The target as the store has it now (the menu ran modally meanwhile).
    RoomUserInfo t = menuTarget;
    // present is false once the target has left the room. The mic and role actions then stop,
    // while the other actions do not check it.
    bool present = CRoomInfoMgr::GetInstance().GetRoomUser(RoomId(), menuTarget.uid, t);
    auto fill = [&](auto& m) {
        m.uid = me;
        m.sid = sid;
        m.rid = rid;
        m.tid = int(t.uid);
    };
    auto message = [&](const char* text) {
        if (MessageBox) MessageBox(text);
        else ShowZqMessageBox(m_pm ? m_pm->GetPaintWindow() : nullptr, text, "提示");
    };
    switch (id) {
    case kMenuPublicMic:
    case kMenuPrivateMic: {
        if (!present) return;
        // Public maps to 1 and private to 2. A target already on the other kind of mic gets no
        // request.
        int mictype = id == kMenuPublicMic ? 1 : 2;
        uint32_t on = id == kMenuPublicMic ? 1 : 2;
        if (t.mic != 0 && t.mic != on) return;
        CZQOpMicMsg m;
        fill(m);
        // optype is 1 when the target is off the mic and 2 when it is on. For example, a
        // private-mic item on a user with mic 2 gives optype 2.
        m.optype = t.mic == 0 ? 1 : 2;
        m.mictype = mictype;
        // For example, own id 5 putting user 9 on the public mic (mic 0) gives "5|9|1|1"; taking
        // user 9 off a private mic gives "5|9|0|0".
        m.ctxText[0] = StringUtility::Format("%u|%u|%d|%d", me, t.uid, m.optype == 1 ? 1 : 0, mictype == 1 ? 1 : 0);
        SendOp(m, t);
        IRoomDealUI* left = nullptr;
        // After a user is taken off a private mic, the deal UI 0 is looked up and told through
        // FindPrivateMic.
        if (id == kMenuPrivateMic && m.optype == 2 && m_room && m_room->GetDealUI(0, &left) && left)
            static_cast<IRoomLeftUI*>(left)->FindPrivateMic(t.uid);
        break;
    }
    case kMenuRoleDeputy:
    case kMenuRoleManager:
    case kMenuRoleTempManager: {
        if (!present) return;
        int role = id == kMenuRoleDeputy ? 30 : id == kMenuRoleManager ? 20 : 10;
        CZQOpRoomUserRoleMsg m;
        fill(m);
        m.roletype = role;
        // The item toggles the role: optype 2 when the target already holds exactly that role,
        // else 1. For example, the manager item (20) on a user with role 20 sends optype 2.
        m.optype = int(t.role) == role ? 2 : 1;
        SendOp(m, t);
        break;
    }
    case kMenuMute:
    case kMenuUnmute: {
        CZQOpRoomUserChatMsg m;
        fill(m);
        m.optype = id == kMenuMute ? 1 : 2;
        // Context int 2 repeats optype next to the room and target ids.
        m.ctxInt[2] = m.optype;
        SendOp(m, t);
        break;
    }
    case kMenuKick: {
        CZQKickRoomMsg m;
        fill(m);
        SendOp(m, t);
        break;
    }
    case kMenuBlacklist: {
        CZQOpRoomBlackUserMsg m;
        fill(m);
        m.optype = 1;
        SendOp(m, t);
        break;
    }
    case kMenuGiftTarget:
        // Only users above level 100 are added; the own id gets a message box, and others are
        // ignored without notice.
        if (t.uid == me) message("不能将自己选择为送礼对象!");
        else if (t.level > 100) AddGiftTarget(t.nickname, t.uid);
        break;
    case kMenuChatTarget:
        if (t.uid == me) message("不能将自己选择为聊天对象!");
        else if (auto* center = GetRoomDealUI<CDealMainCenter>(m_room, 1)) center->SetChatTarget(t.uid);
        break;
    case kMenuWordsGift:
        if (OnOpenWordsGift) OnOpenWordsGift(t.uid, t.nickname);
        break;
    case kMenuStamp:
        OpenStampDialog(t.uid);
        break;
    case kMenuProfile:
        // fill is not used for the profile request: only uid, sid and tid are set, and SendOp adds
        // the room and target to the context.
        if (t.level != 100) {
            CZQGetUserInfoMsg m;
            m.uid = me;
            m.sid = sid;
            m.tid = int(t.uid);
            SendOp(m, t);
        } else {
            // A guest has no details at the service: the card shows what the room knows.
            roompopups::UserDetailInfo& info = UserInfoPopup().m_info;
            // The whole record is reset first, so no field of an earlier user stays on the card.
            info = roompopups::UserDetailInfo();
            info.uid = t.uid;
            info.beautyId = t.beautyid;
            info.photoId = t.photoid;
            info.levelId = t.level;
            info.nickname = t.nickname;
            info.sex = 3;
            ShowUserInfoPopup();
        }
        break;
    case kMenuViewPrivateMic: {
        CZQGetMicMsg m;
        fill(m);
        SendOp(m, t);
        break;
    }
    case kMenuViewIP: {
        CZQGetUserLocMsg m;
        fill(m);
        SendOp(m, t);
        break;
    }
    default:
        break;
    }
}

}  // namespace roomui
