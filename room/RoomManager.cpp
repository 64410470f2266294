/*
 * Runs the room's lifecycle on the UI thread and handles the enter-room, chat-signature and
 * heartbeat replies on the request worker. An enter reply that wins the compare-exchange on asked_
 * makes its room current, fills the room store, re-initialises the room logic and posts an
 * EnterRoomResult to the parent. DealNotifyCreateRoom then closes any other room still shown,
 * creates the window, starts the heartbeat and hands over queued whispers. The closing paths reset
 * asked_ and currentRoom_ under lifecycleLock_ and tell the service which rooms are left. They
 * close the window only after releasing that lock, then drop the store records and the window's
 * room id.
 */
#include "RoomManager.h"

#include <cstring>

#include "ChatHtml.h"
#include "ChatHtmlInternal.h"
#include "GlobalData.h"
#include "RoomCatalogue.h"
#include "RoomInfoMgr.h"
#include "ZQCommands.h"
#include "ZqLib.h"
#include "ZqLog.h"
#include "ZqModConfig.h"

namespace {
const char* kLog = "RoomManager.txt";
}  // namespace

// logic_ is built from the client; roomUI_ is only kept, not owned.
CRoomManager::CRoomManager(IRoomUI* roomUI, std::unique_ptr<CPingla> client)
    : logic_(std::move(client)), roomUI_(roomUI) {}

CRoomManager::~CRoomManager() {
    // The listener is removed only when Init added it, and before the room logic is torn down.
    if (listening_) CMsgClientThread::GetInstance().EventSource().RemoveListener(this);
    logic_.UnInit();
}

bool CRoomManager::Init(HWND parent) {
    PJ_Log(kLog, LOG_INFO, "CRoomManager::Init", "初始化RoomManager hparentwnd=0x%08X",
           unsigned(reinterpret_cast<uintptr_t>(parent)));
    // parent_ is atomic because the worker's reply handlers read it to post results to the frame.
    CMsgClientThread::GetInstance().EventSource().AddListener(this);
    listening_ = true;
    parent_ = parent;
    return true;
}

HWND CRoomManager::RoomHwnd() const {
    return roomUI_ ? roomUI_->GetHWND() : nullptr;
}

bool CRoomManager::IsCurrent(int roomCtx) const {
    // The atomic is loaded once so both tests see the same value. Room 0 never counts as current,
    // so a context of 0 is refused even while no room is open. The int context is compared as
    // unsigned, so -1 matches only 4294967295.
    uint32_t current = currentRoom_;
    return current != 0 && uint32_t(roomCtx) == current;
}

bool CRoomManager::PostChatLine(std::string html) {
    // Posted as a line of the user's own chat view through the room logic.
    return logic_.PostRoomUILine(CHAT_VIEW_OWN, std::move(html));
}

std::string CRoomManager::FormatHttpError(const std::string& operation, const std::string& statusText,
                                          const std::string& hint) {
    // The service's text is text: it goes into the line escaped.
    return operation + "失败(" + chathtml::EscapeHtml(statusText) + ")" + (hint.empty() ? std::string() : "," + hint);
}

bool CRoomManager::PostSysText(const std::string& text) {
    // The text is copied into a heap record whose ownership passes to PostRoomNotify.
    return PostRoomNotify(RoomHwnd(), ROOM_NOTIFY_SYS_TEXT, std::make_unique<std::string>(text));
}

void CRoomManager::ShowHttpError(const std::string& operation, const std::string& statusText, const std::string& hint) {
    PostSysText(FormatHttpError(operation, statusText, hint));
}

void CRoomManager::ActivateRoomWnd() {
    // Without a window, or while it is hidden, nothing is raised. A minimised window is restored
    // maximised first.
    if (!roomUI_ || !roomUI_->GetHWND() || !roomUI_->IsWindowVisible()) return;
    if (roomUI_->IsIconic()) roomUI_->RestoreMaximized();
    roomUI_->BringToFront();
}

void CRoomManager::OnNotifyRoom(int code, LPARAM lParam) {
    PJ_Log(kLog, LOG_INFO, "CRoomManager::OnNotifyRoom", "enum_room_notify_type=%d", code);
    // For code 0 lParam is an owned EnterRoomResult pointer. For the room-left code it is the room
    // id itself, truncated to 32 bits.
    if (code == ROOM_NOTIFY_ENTER_RESULT) DealNotifyCreateRoom(reinterpret_cast<EnterRoomResult*>(lParam));
    else if (code == ROOM_NOTIFY_CLOSE_ROOM) DealNotifyRemoveRoom();
    else if (code == ROOM_NOTIFY_ROOM_LEFT) DealNotifyRoomLeft(uint32_t(lParam));
}

void CRoomManager::DealNotifyCreateRoom(EnterRoomResult* raw) {
    // Ownership is taken at once, so every return below frees the record, including the
    // invalid-input one.
    std::unique_ptr<EnterRoomResult> result(raw);
    const char* mod = "CRoomManager::DealNotifyCreateRoom";
    // Failure results posted by DealHttpEnterRoom (status other than 1) end here, only logged.
    if (!result || result->status != 1 || !roomUI_) {
        PJ_Log(kLog, LOG_IMPOSSIBLE, mod, "参数无效");
        return;
    }
    PJ_Log(kLog, LOG_INFO, mod, "roomid=%d", int(result->roomId));
    const uint32_t room = currentRoom_;
    // Example: after a close currentRoom_ is 0, so nothing opens. A late result for room 5 while
    // room 7 is current opens nothing. A second result for 7 while the window already shows 7
    // opens nothing either.
    if (room == 0 || result->roomId != room || (roomUI_->GetHWND() && roomUI_->GetRoomID() == room)) {
        // Closed since the service let the user in (and left there), or a second answer for the open room:
        // nothing to open.
        PJ_Log(kLog, LOG_INFO, mod, "房间已关闭或已打开 roomid=%u", result->roomId);
        return;
    }
    // The room the user chose to leave for this one closes only now that this one let the user in.
    if (uint32_t left = roomUI_->GetRoomID(); left != 0 && left != room) CloseLeftRoom(left);
    // The enter show and welcome-word users reach the center part before the window is created.
    if (IRoomCenterUI* center = GetRoomDealUI<IRoomCenterUI>(roomUI_, 1)) {
        PJ_Log(kLog, LOG_INFO, mod, "保存入场特效%s", result->enterShow.c_str());
        center->SetMyEnterShowText(result->enterShow);
        center->SetWelWordUsers(result->welWordUsers);
    }
    // The window's room id is set after CloseLeftRoom has reset it to 0 and before the window is
    // created with the "name(id)" title.
    roomUI_->SetRoomID(room);
    PJ_Log(kLog, LOG_INFO, mod, "创建房间界面-beg");
    CRoomInfoMgr& store = CRoomInfoMgr::GetInstance();
    std::string title = StringUtility::Format("%s(%d)", store.GetRoomName(room).c_str(), int(room));
    roomUI_->CreateRoomWindow(title);
    PJ_Log(kLog, LOG_INFO, mod, "创建房间界面-end");

    // Read from UpdateSetting/RoomHeartBeat with a default of 300000. Any value below 5000, for
    // example 1000, is raised to 5000.
    int interval = 300000;
    if (IConfigManager* cfg = AfxGetConfigManager()) cfg->GetInt("UpdateSetting", "RoomHeartBeat", interval, 300000);
    if (interval < 5000) interval = 5000;
    CGlobalDataApp& app = CGlobalDataApp::GetInstance();
    // A heartbeat is started only when the account has a non-zero uid.
    if (uint32_t uid = app.GetUid())
        CMsgClientThread::GetInstance().AddHeartBeat(uid, app.GetSid(), room, store.GetUserChatID(room, 0), interval);
    if (IRoomLeftUI* left = GetRoomDealUI<IRoomLeftUI>(roomUI_, 0)) left->UpdateMicList(result->micList);
    // The record is freed once its micList has been handed over, before the room logic is marked
    // ready.
    result.reset();
    logic_.SetRoomWindowReady(true);
    // Whispers that came before the window: shown with its own view and the user list (later whispers are
    // posted as lines and come after them).
    std::vector<PendingPrivateMsg> whispers = logic_.TakePendingWhispers();
    if (IRoomCenterUI* center = GetRoomDealUI<IRoomCenterUI>(roomUI_, 1))
        center->SetPendingPrivateMsgs(std::move(whispers));
}

void CRoomManager::CloseLeftRoom(uint32_t room) {
    // Order: stop the heartbeat, tell the service, close the window, then drop the record. The
    // chat id is read from the store before RemoveRoom drops it.
    PJ_Log(kLog, LOG_INFO, "CRoomManager::CloseLeftRoom", "关闭原房间 roomid=%u", room);
    CRoomInfoMgr& store = CRoomInfoMgr::GetInstance();
    CMsgClientThread::GetInstance().RemoveHeartBeat(room);
    PostExitRoom(room, store.GetUserChatID(room, 0));
    if (roomUI_->GetHWND()) roomUI_->CloseRoomWindow();
    store.RemoveRoom(room);
    roomUI_->SetRoomID(0);
}

void CRoomManager::PostExitRoom(uint32_t room, const std::string& chatId) {
    // The exit request carries the room both in rid and ctxInt[0]. Its reply is only logged by
    // DispatchReply.
    if (room == 0) return;
    CGlobalDataApp& app = CGlobalDataApp::GetInstance();
    CZQExitRoomMsg exit;
    exit.uid = app.GetUid();
    exit.sid = app.GetSid();
    exit.chatid = chatId;
    exit.rid = int(room);
    exit.ctxInt[0] = int(room);
    CMsgClientThread::GetInstance().PostRequest(&exit);
}

void CRoomManager::DealNotifyRemoveRoom() {
    {
        varnet::RecursiveMutexLock hold(lifecycleLock_);
        PJ_Log(kLog, LOG_INFO, "CRoomManager::DealNotifyRemoveRoom",
               "删除房间(用户点击房间的x， 或者后台通知需要关闭房间)");
        // Clearing asked_ first makes a pending enter reply fail its compare-exchange, so that
        // room is left again instead of opened.
        asked_ = 0;
        // The room is read and cleared in one step, so a reply checking IsCurrent sees 0 from here
        // on.
        const uint32_t entered = currentRoom_.exchange(0);
        logic_.UnInit();
        // The shown room comes from the window object, which may differ from the entered one
        // during a switch.
        const uint32_t room = roomUI_ ? roomUI_->GetRoomID() : 0;
        CRoomInfoMgr& store = CRoomInfoMgr::GetInstance();
        CMsgClientThread& worker = CMsgClientThread::GetInstance();
        worker.RemoveHeartBeat(room);
        store.RemoveRoom(room);
        // A room being switched to, entered at the service but not yet shown: left there as well (the window
        // of the shown room tells the service itself).
        if (entered != 0 && entered != room) {
            PostExitRoom(entered, store.GetUserChatID(entered, 0));
            worker.RemoveHeartBeat(entered);
            store.RemoveRoom(entered);
        }
    }
    // As in RemoveAll: the window closes outside lifecycleLock_ (its dialogs take the worker's listener lock).
    if (roomUI_) {
        if (roomUI_->GetHWND()) roomUI_->CloseRoomWindow();
        roomUI_->SetRoomID(0);
    }
}

void CRoomManager::DealNotifyRoomLeft(uint32_t room) {
    const char* mod = "CRoomManager::DealNotifyRoomLeft";
    // Read before the lock. It is 0 when there is no window object, so the room id 0 test below
    // also covers that case.
    const uint32_t shown = roomUI_ ? roomUI_->GetRoomID() : 0;
    bool oldRoom = false;
    {
        varnet::RecursiveMutexLock hold(lifecycleLock_);
        const uint32_t current = currentRoom_;
        // Example: with room 5 shown and room 7 current, a notice for room 9 is ignored, and so is
        // one for room 0.
        if (room == 0 || (room != shown && room != current)) {
            PJ_Log(kLog, LOG_INFO, mod, "不是当前房间 roomid=%u", room);
            return;
        }
        // The room shown while another one is being entered: only it closes, and the switch goes on.
        oldRoom = room == shown && (asked_ != 0 || current != shown);
        if (oldRoom) {
            PJ_Log(kLog, LOG_INFO, mod, "原房间已退出 roomid=%u", room);
            // current equals the left room only while the new room's enter reply has not come,
            // since that reply sets currentRoom_.
            if (current == room) {
                // The new room has not answered yet: the room logic still serves this one.
                logic_.UnInit();
                currentRoom_ = 0;
            }
            CMsgClientThread::GetInstance().RemoveHeartBeat(room);
        }
    }
    if (!oldRoom) {
        // Called after the lock is released; DealNotifyRemoveRoom takes the recursive lock itself.
        DealNotifyRemoveRoom();
        return;
    }
    // As in RemoveAll: the window closes outside lifecycleLock_.
    if (roomUI_->GetHWND()) roomUI_->CloseRoomWindow();
    CRoomInfoMgr::GetInstance().RemoveRoom(room);
    roomUI_->SetRoomID(0);
}

void CRoomManager::RemoveAll() {
    uint32_t entered = 0, shown = 0;
    bool closeWindow = false;
    {
        varnet::RecursiveMutexLock hold(lifecycleLock_);
        PJ_Log(kLog, LOG_INFO, "CRoomManager::RemoveAll", "删除全部房间");
        asked_ = 0;
        entered = currentRoom_;
        shown = roomUI_ ? roomUI_->GetRoomID() : 0;
        // The chat id of the current room is read from the logic before UnInit.
        std::string chatId = logic_.GetMyChatID();
        logic_.UnInit();
        CMsgClientThread& worker = CMsgClientThread::GetInstance();
        // Every room the service let the user into is left: the open one, and while switching the one whose
        // window has not opened yet.
        worker.RemoveHeartBeat(entered);
        PostExitRoom(entered, chatId);
        // Example: current 7 and shown 5 means both are left. Current 0 and shown 5 means
        // PostExitRoom(0) does nothing and room 5 is left with the store's chat id.
        if (shown != entered) {
            worker.RemoveHeartBeat(shown);
            PostExitRoom(shown, CRoomInfoMgr::GetInstance().GetUserChatID(shown, 0));
        }
        // Decided under the lock; the close itself happens after the lock is released.
        closeWindow = roomUI_ && roomUI_->GetHWND();
        // From here on the replies for this room are ignored.
        currentRoom_ = 0;
    }
    // Closing the window destroys its dialogs, which leave the worker's listeners and so wait for the
    // worker's listener lock; a reply handler holding that lock may be waiting for lifecycleLock_.
    if (closeWindow) roomUI_->CloseRoomWindow();
    // Records are dropped after the window has closed.
    CRoomInfoMgr::GetInstance().RemoveRoom(entered);
    if (shown != entered) CRoomInfoMgr::GetInstance().RemoveRoom(shown);
    if (roomUI_) roomUI_->SetRoomID(0);
}

void CRoomManager::DelFavRoom(uint32_t roomId) {
    PJ_Log(kLog, LOG_INFO, "CRoomManager::DelFavRoom", "取消收藏房间 roomid=%d", int(roomId));
    // The change is posted only when ClearFavFlag returns 1.
    if (CRoomInfoMgr::GetInstance().ClearFavFlag(roomId) == 1)
        PostRoomNotifyValue(RoomHwnd(), ROOM_NOTIFY_FAV_CHANGED, LPARAM(roomId));
}

// ---- enter, reconnect, heartbeat -------------------------------------------------------------------------

void CRoomManager::DealHttpEnterRoom(CZQEnterRoomMsg* msg) {
    // Runs on the worker. A failure is forwarded without the lock. A success is applied under
    // lifecycleLock_, so it never interleaves with a close or a reconnect.
    const char* mod = "CRoomManager::DealHttpEnterRoom";
    PJ_Log(kLog, LOG_INFO, mod, "收到CZQEnterRoomMsg应答");
    if (!msg) return;
    uint32_t room = uint32_t(msg->ctxInt[0]);
    if (msg->status != 1) {
        uint32_t expected = room;
        // asked_ is cleared only if it still names this room, so a failure for an older request
        // never cancels a newer one.
        asked_.compare_exchange_strong(expected, 0);
        auto result = std::make_unique<EnterRoomResult>();
        result->roomId = room;
        result->status = msg->status;
        result->statusText = msg->statusdesc;
        PostRoomNotify(parent_.load(), ROOM_NOTIFY_ENTER_RESULT, std::move(result));
        PJ_Log(kLog, LOG_FAILURE, mod, "CRoomManager::DealHttpEnterRoom() 进入房间失败 error=%s",
               msg->statusdesc.c_str());
        return;
    }
    varnet::RecursiveMutexLock hold(lifecycleLock_);
    // Only the room asked for is entered, once; one whose switch a close cancelled is left again at once.
    uint32_t expected = room;
    // Example: with asked_ = 7, the first success for room 7 sets asked_ to 0 and goes on. A
    // second success for 7, or one after a close cleared asked_, ends up here.
    if (room == 0 || !asked_.compare_exchange_strong(expected, 0)) {
        PJ_Log(kLog, LOG_INFO, mod, "房间已关闭 roomid=%u", room);
        // A room the service let in after a cancelled switch is left at once. A duplicate answer
        // for the current room is not left. The status-1 result posted next then finds nothing to
        // open in DealNotifyCreateRoom.
        if (room != currentRoom_) PostExitRoom(room, msg->chatid);
        auto result = std::make_unique<EnterRoomResult>();
        result->roomId = room;
        result->status = 1;
        result->statusText = msg->statusdesc;
        PostRoomNotify(parent_.load(), ROOM_NOTIFY_ENTER_RESULT, std::move(result));
        return;
    }
    PJ_Log(kLog, LOG_INFO, mod, "进入房间成功");
    // The new room becomes current before the old room's window closes; DealNotifyCreateRoom
    // closes it when this result arrives.
    currentRoom_ = room;
    CGlobalDataApp& app = CGlobalDataApp::GetInstance();
    uint32_t hide = msg->hide;
    app.UpdateAccount([&](UserAccount& a) { a.stealth = int(hide); });
    // The logic stops serving the previous room here and is re-initialised for the new one at the
    // end.
    logic_.UnInit();
    FillEnterRoomGiftShow(msg);
    CRoomInfoMgr& store = CRoomInfoMgr::GetInstance();
    store.InsertRoom(room, msg->chatServer);
    // The room's own name where the reply gives it; the link's or the directory's otherwise.
    store.SetRoomName(room, msg->name.empty() ? msg->ctxText[0] : msg->name);
    // Fields are copied only when the lock succeeds, and every successful LockRoom is paired with
    // UnlockRoom.
    if (CRoomBaseInfo* info = store.LockRoom(room, 2)) {
        info->lock.AssertHeld();
        info->myMuteFlag = msg->mute ? 1 : 0;
        info->favFlag = msg->fav ? 1 : 0;
        info->myRole = msg->role;
        info->password = msg->ctxText[1];
        info->myChatId = msg->chatid;
        for (int i = 0; i < 5; ++i) info->msg[i] = msg->msg[i];
        info->welWordUsers.clear();
        for (const WelcomeWordInfo& w : msg->welcomeWords) info->welWordUsers.insert(w.uid);
        store.UnlockRoom(room);
    }
    // A level of -1 leaves the account's level unchanged.
    if (msg->level != -1) {
        int level = msg->level;
        app.UpdateAccount([&](UserAccount& a) { a.level = uint32_t(level); });
    }
    // The window and the logic are linked before the result is posted and before the logic starts
    // connecting.
    if (roomUI_) roomUI_->SetRoomLogic(&logic_);
    logic_.SetRoomUI(roomUI_);
    auto result = std::make_unique<EnterRoomResult>();
    result->roomId = room;
    result->status = 1;
    result->statusText = msg->statusdesc;
    result->enterShow = msg->entershow;
    result->micList = msg->micList;
    for (const WelcomeWordInfo& w : msg->welcomeWords) result->welWordUsers.push_back(w.uid);
    // The result goes to the parent, and the parent's WM_ROOM_NOTIFY reaches DealNotifyCreateRoom
    // on the UI thread.
    PostRoomNotify(parent_.load(), ROOM_NOTIFY_ENTER_RESULT, std::move(result));
    logic_.Init(parent_, room);
    logic_.StartConnectChat(msg->chatid, msg->chatServer, room);
}

void CRoomManager::DealHttpGetChatSig(CZQGetChatSigMsg* msg) {
    const char* mod = "CRoomManager::DealHttpGetChatSig";
    PJ_Log(kLog, LOG_INFO, mod, "第%d获取聊天服务地址", msg->ctxInt[1]);
    // ctxInt[1] is the attempt counter shown in the log.
    varnet::RecursiveMutexLock hold(lifecycleLock_);
    // A late answer for a room that was left (or another room entered) meanwhile changes nothing.
    if (!IsCurrent(msg->ctxInt[0])) {
        PJ_Log(kLog, LOG_INFO, mod, "房间已关闭 roomid=%u", uint32_t(msg->ctxInt[0]));
        return;
    }
    uint32_t room = currentRoom_;
    if (msg->status == 1) {
        // The user list and mic info are requested only when the chat connection starts. Each
        // request carries the room in ctxInt[0] so its reply can be checked against the current
        // room.
        if (!logic_.StartConnectChat(msg->ctxText[0], msg->chatServer, room)) return;
        CGlobalDataApp& app = CGlobalDataApp::GetInstance();
        CZQGetRoomUserMsg users;
        users.uid = app.GetUid();
        users.sid = app.GetSid();
        users.rid = room;
        users.ctxInt[0] = int(room);
        CMsgClientThread::GetInstance().PostRequest(&users);
        CZQGetMicInfoMsg mics;
        mics.uid = app.GetUid();
        mics.sid = app.GetSid();
        mics.rid = room;
        mics.pwd = CRoomInfoMgr::GetInstance().GetRoomPassword(room);
        mics.ctxInt[0] = int(room);
        CMsgClientThread::GetInstance().PostRequest(&mics);
    } else if (msg->status == 2) {
        PJ_Log(kLog, LOG_FAILURE, mod, "获取聊天服务地址失败(CMD_Error error=%s)，后台返回失败不再重试",
               msg->statusdesc.c_str());
        ShowHttpError("获取聊天服务地址", msg->statusdesc, "请重新进入房间");
    } else if (msg->status == 255) {
        // Status 255 stops the chat. Other statuses change nothing.
        logic_.SignalChatStopped();
    }
}

void CRoomManager::DealHeartBeatMsgResp(CZQHeartBeatMsg* msg) {
    PJ_Log(kLog, LOG_INFO, "CRoomManager::DealHeartBeatMsgResp", "心跳处理");
    // Server time is synced only from a successful heartbeat.
    if (msg->status == 1) CGlobalDataApp::GetInstance().SyncServerTime(msg->systm);
}

void CRoomManager::FillEnterRoomGiftShow(CZQEnterRoomMsg* msg) {
    const char* mod = "CRoomManager::FillEnterRoomGiftShow";
    PJ_Log(kLog, LOG_INFO, mod, "初始化待显示的礼物");
    const auto& g = msg->globalMsg;
    // A gid of 0 means no global gift to show.
    if (g.gid != 0) {
        PJ_Log(kLog, LOG_INFO, mod, "有待显示的全局礼物 giftid=%d", int(g.gid));
        GlobalGiftNotice notice;
        notice.senderName = g.fname;
        notice.senderId = g.fbeautyid;
        notice.receiverName = g.tname;
        notice.receiverId = g.tbeautyid;
        notice.giftId = g.gid;
        notice.time = int64_t(g.tm);
        notice.word = g.word;
        uint32_t mine = CGlobalDataApp::GetInstance().GetAccount().beautyid;
        // A hidden gift keeps its sender only for the user who sent or received it. Everyone else
        // sees "神秘人" with id 0.
        if (g.hide && mine != g.fbeautyid && mine != g.tbeautyid) {
            notice.senderId = 0;
            notice.senderName = "神秘人";
        }
        logic_.InsertEnterGlobalGift(g.cnt, notice);
    }
    // first is cleared after every non-null entry, cheques included. Only a first entry that is
    // not a cheque goes through InitInsertGiftShow; a null entry does not clear it.
    bool first = true;
    IDataHalvec* h = RoomHalvec();
    for (const auto& entry : msg->giftHistory) {
        if (!entry) {
            PJ_Log(kLog, LOG_IMPOSSIBLE, mod, "有待显示的礼物 lpEnterRoomGiftShow==NULL");
            continue;
        }
        PJ_Log(kLog, LOG_INFO, mod, "有待显示的礼物 giftid=%d giftcount=%d giftHisCount=%d tm=%d", int(entry->gid),
               int(entry->cnt), int(entry->hiscnt), int(entry->tm));
        if (h && h->IsGift21012(int(entry->gid))) {
            logic_.GiftShows().InsertChequeShow(entry->sender, entry->receiver, entry->gid, entry->cnt);
        } else if (first) {
            // What remains of its pacing at the server's time (all of it when its time lies in the past).
            int64_t seconds = int64_t(entry->tm) - int64_t(msg->systm);
            logic_.InitInsertGiftShow(entry->receiver, entry->sender, entry->gid, entry->cnt, entry->hiscnt, seconds,
                                      std::string());
        } else {
            logic_.InsertEnterGiftShow(entry->sender, entry->receiver, entry->gid, entry->cnt, entry->hiscnt,
                                       std::string());
        }
        first = false;
    }
}

void CRoomManager::CoinUpdate(int64_t xiubi, uint32_t xiubiver) {
    CGlobalDataApp& app = CGlobalDataApp::GetInstance();
    bool newer = false;
    // Applied only for a strictly newer version. With stored version 12, a reply with 12 is
    // ignored and one with 13 is applied.
    app.UpdateAccount([&](UserAccount& a) {
        if (a.xiubiver < xiubiver) {
            newer = true;
            a.xiubi = uint64_t(xiubi);
            a.xiubiver = xiubiver;
        }
    });
    if (!newer) return;
    uint32_t uid = app.GetUid();
    // A separate record is made for each window, because each PostRoomNotify takes ownership of
    // its own.
    for (HWND hwnd : {parent_.load(), RoomHwnd()}) {
        auto change = std::make_unique<RoomUserChange>();
        change->uid = uid;
        change->value = USER_CHANGE_COIN;
        PostRoomNotify(hwnd, ROOM_NOTIFY_USER_CHANGED, std::move(change));
    }
}

// The room window's gift column drops its pictures before the reload and rebuilds its pages after it.
void CRoomManager::OnGiftResourceUpdate(bool reloaded) {
    // Nothing happens while there is no room window object; the same holds for the face calls
    // below.
    if (roomUI_) roomUI_->OnGiftResourceUpdate(reloaded);
}

void CRoomManager::ReloadFaces() {
    if (roomUI_) roomUI_->ReloadFaces();
}

void CRoomManager::CreateFacePicker() {
    if (roomUI_) roomUI_->CreateFacePicker();
}

void CRoomManager::DestroyFacePicker() {
    if (roomUI_) roomUI_->DestroyFacePicker();
}
