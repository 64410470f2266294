/*
 * Connects the room to its chat server, turns chat messages and server notices into lines for the
 * room window, and keeps the gift manager's checks running. Init starts a detection thread that
 * runs the banner, cheque and pacing checks and the leave sweep every round; a signalled chat stop
 * makes it post a tip and request a new chat signature instead. StartConnectChat runs ConnectChat
 * on its own thread, which retries connect, login, join and receive. Notices that arrive before
 * the window and user list are ready are cached, then replayed in arrival order ahead of the first
 * later notice. lifecycleLock_ serializes Init, UnInit, StartConnectChat, StopConnectChat and the
 * destructor's join.
 */
#include "RoomLogic.h"

#include "ChatHtml.h"
#include "GlobalData.h"
#include "MsgClientThread.h"
#include "NoticeReader.h"
#include "RoomInfoMgr.h"
#include "ZQCommands.h"
#include "ZqHttp.h"
#include "ZqLib.h"
#include "ZqLog.h"
#include "ZqModConfig.h"

namespace {
const char* kLog = "RoomLogic.txt";
// Given to OpenUrlWhile for each lookup URL in QueryStreamServers.
constexpr int kLookupTimeoutMs = 3000;
// A server flooding a room that is not ready yet: the oldest notices go first.
constexpr size_t kMaxCachedNotices = 5000;
// Counted as the cmd size plus the body size of each cached notice: 16u << 20 is 16,777,216 bytes.
constexpr size_t kMaxCachedBytes = 16u << 20;

// At namespace scope, so every CRoomLogic shares it; once a connection fails or is lost it turns
// false, and ConnectChat then tries the configured default host's stored address first.
std::atomic<bool> g_chatHost{true};
}  // namespace

// A null client gets a fresh CPingla, so chat_ is never null afterwards.
CRoomLogic::CRoomLogic(std::unique_ptr<CPingla> client)
    : chat_(client ? std::move(client) : std::make_unique<CPingla>()) {
    gifts_.SetLinePending(pendingLines_);  // gift and cheque lines count with the others
}

// UnInit stops the detection and connect threads first; lookupRun_ false lets a running
// OpenUrlWhile give up, and the join is taken under lifecycleLock_ so Init cannot start a new
// lookup thread meanwhile.
CRoomLogic::~CRoomLogic() {
    UnInit();
    chat_->Close();
    lookupRun_ = false;
    varnet::MutexLock hold(lifecycleLock_);
    if (lookupThread_.joinable()) lookupThread_.join();
}

bool CRoomLogic::ChatHostFlag() {
    return g_chatHost;
}
void CRoomLogic::SetChatHostFlag(bool on) {
    g_chatHost = on;
}

// Non-numeric text gives 0 and values above 32 bits are cut: "12345" gives 12345, "abc" gives 0,
// which NotifyPubMsg reads as no receiver.
uint32_t CRoomLogic::ChatIdToUid(const std::string& chatId) {
    return static_cast<uint32_t>(std::strtoull(chatId.c_str(), nullptr, 10));
}

// Both the room logic and the gift manager get the same clock, so leave sweeps, tip throttling and
// gift pacing move together in tests.
void CRoomLogic::SetTickSource(std::function<uint32_t()> tick) {
    tick_ = tick;
    gifts_.SetTickSource(std::move(tick));
}

// Without a test clock this is GetTickCount, which wraps; callers compare ticks by unsigned
// subtraction, so the wrap does no harm.
uint32_t CRoomLogic::Tick() const {
    return tick_ ? tick_() : GetTickCount();
}

std::string CRoomLogic::GetMyChatID() {
    varnet::MutexLock hold(chatLock_);
    return myChatId_;
}

HWND CRoomLogic::RoomHwnd() {
    IRoomUI* ui = roomUI_;
    if (!ui) {
        PJ_Log(kLog, LOG_FAILURE, "CRoomLogic::PostRoomUIMessage", "发现m_pRoomUI==NULL");
        return nullptr;
    }
    return ui->GetHWND();
}

bool CRoomLogic::PostRoomUIValue(int code, LPARAM value) {
    HWND hwnd = RoomHwnd();
    return hwnd && PostRoomNotifyValue(hwnd, code, value);
}

// The line must first be admitted against the room's count of lines waiting for the window; at the
// bound it is dropped and only the first drop of a flood is logged.
bool CRoomLogic::PostRoomUILine(int flags, std::string html) {
    bool firstDrop = false;
    if (!pendingLines_->Admit(html.size(), firstDrop)) {
        if (firstDrop)
            PJ_Log(kLog, LOG_FAILURE, "CRoomLogic::PostRoomUILine", "聊天消息过多，房间窗口来不及显示，丢弃");
        return false;
    }
    HWND hwnd = RoomHwnd();
    return hwnd && PostCountedChatLine(hwnd, pendingLines_, flags, std::move(html));
}

void CRoomLogic::PostParent(int code, LPARAM value) {
    PostRoomNotifyValue(parent_, code, value);
}

// Each of the two named codes has its own bit and every other code shares bit 4; fetch_or returns
// the old bits, so a second LOGIN_ELSEWHERE finds bit 1 set and posts nothing until Init resets
// postedOnce_ to 0.
void CRoomLogic::PostParentOnce(int code, LPARAM value) {
    const unsigned bit = code == ROOM_NOTIFY_LOGIN_ELSEWHERE ? 1u : code == ROOM_NOTIFY_SERVER_RESTART ? 2u : 4u;
    if (postedOnce_.fetch_or(bit) & bit) return;
    PostParent(code, value);
}

void CRoomLogic::FlashRoomWindow() {
    IRoomUI* ui = roomUI_;
    if (HWND hwnd = ui ? ui->GetHWND() : nullptr) FlashWindowUntilForeground(hwnd);
}

bool CRoomLogic::CloseRoom() {
    PJ_Log(kLog, LOG_INFO, "CRoomLogic::CloseRoom", "用户退出房间");
    return PostRoomNotifyValue(parent_, ROOM_NOTIFY_CLOSE_ROOM, LPARAM(roomId_.load()));
}

bool CRoomLogic::RequestLogin(IRoomUI*) {
    return PostRoomNotifyValue(parent_, ROOM_NOTIFY_REQUEST_LOGIN, 0);
}
bool CRoomLogic::RequestRegister(IRoomUI*) {
    return PostRoomNotifyValue(parent_, ROOM_NOTIFY_REQUEST_REGISTER, 0);
}

// A user marked as leaving counts as gone at once, even though the room store keeps them until
// CheckLeaveUsers removes them.
bool CRoomLogic::IsUserInRoom(uint32_t uid) {
    {
        varnet::MutexLock hold(leaveLock_);
        if (pendingLeave_.count(uid)) return false;
    }
    IRoomUI* ui = roomUI_;
    uint32_t room = ui ? ui->GetRoomID() : roomId_.load();
    return CRoomInfoMgr::GetInstance().HasUser(room, uid);
}

size_t CRoomLogic::PendingLeaveCount() {
    varnet::MutexLock hold(leaveLock_);
    return pendingLeave_.size();
}

// Takes effect at once and is stored as 1 or 0, which Init reads back.
void CRoomLogic::SetShieldBrushGift(bool shield) {
    gifts_.SetShieldFlag(shield);
    if (IConfigManager* cfg = AfxGetConfigManager()) cfg->SetInt("roomset", "ShieldBrushGift", shield ? 1 : 0);
}

void CRoomLogic::InsertEnterGlobalGift(uint32_t count, const GlobalGiftNotice& notice) {
    gifts_.InsertGlobalGiftShow(count, notice);
}

void CRoomLogic::InsertEnterGiftShow(const RoomUserInfo& sender, const RoomUserInfo& receiver, uint32_t giftId,
                                     uint32_t count, uint32_t start, const std::string& text) {
    gifts_.InserGiftShow(sender, receiver, giftId, count, start, text);
}

void CRoomLogic::InitInsertGiftShow(const RoomUserInfo& receiver, const RoomUserInfo& sender, uint32_t giftId,
                                    uint32_t count, uint32_t start, int64_t seconds, const std::string& text) {
    gifts_.InitInsertGiftShow(receiver, sender, giftId, count, start, seconds, text);
}

// ---- lifecycle -------------------------------------------------------------------------------------------

void CRoomLogic::Init(HWND parent, uint32_t roomId) {
    varnet::MutexLock hold(lifecycleLock_);
    StopDetectThread();  // an Init without UnInit: the previous threads end first
    parent_ = parent;
    roomId_ = roomId;
    // The once-only parent notices may fire again for the new room.
    postedOnce_ = 0;
    {
        varnet::MutexLock s(sigLock_);
        pendingSigs_.clear();
        sigDropLogged_ = false;
    }
    PJ_Log(kLog, LOG_INFO, "CRoomLogic::Init", "初始化RoomLogic");
    gifts_.SetRoomUI(roomUI_);
    int shield = 0;
    if (IConfigManager* cfg = AfxGetConfigManager()) cfg->GetInt("roomset", "ShieldBrushGift", shield);
    // Only a stored 1 turns shielding on; a missing key leaves 0.
    gifts_.SetShieldFlag(shield == 1);
    {
        // Notices cached for the previous room must not be replayed in this one.
        varnet::MutexLock c(cacheLock_);
        cache_.clear();
        cacheBytes_ = 0;
        cacheDropLogged_ = false;
    }
    // A stop signalled for the previous room must not start a reconnect in this one.
    chatStopped_.Reset();
    // Set before the thread starts, so its loop does not end on a stale false.
    detectRun_ = true;
    PJ_Log(kLog, LOG_INFO, "CRoomLogic::Init", "启动检测线程");
    detectThread_ = std::thread([this] { DetectThreadProc(); });
    // A finished lookup thread is joined and started again, while one still running is left alone,
    // so at most one lookup runs at a time.
    if (lookupThread_.joinable() && lookupDone_) lookupThread_.join();
    if (!lookupThread_.joinable()) {
        lookupDone_ = false;
        lookupThread_ = std::thread([this] { QueryStreamServerThread(); });
    }
}

bool CRoomLogic::StartConnectChat(const std::string& chatId, const ChatServerInfo& info, uint32_t forRoom) {
    varnet::MutexLock hold(lifecycleLock_);
    // forRoom 0 skips the check; any other value must be the current room, so a reply for a closed
    // room (UnInit set roomId_ to 0) starts nothing.
    if (forRoom != 0 && forRoom != roomId_) {
        PJ_Log(kLog, LOG_FAILURE, "CRoomLogic::StartConnectChat", "房间已关闭 roomid=%u", forRoom);
        return false;
    }
    {
        varnet::MutexLock c(chatLock_);
        myChatId_ = chatId;
        // Guards the self-assignment when the caller passes chatServer_ itself.
        if (&info != &chatServer_) chatServer_ = info;
    }
    // The previous connect thread is stopped the same way StopConnectChat does it before the new
    // one starts, so two threads never drive chat_ at once.
    if (connectThread_.joinable()) {
        keepConnecting_ = false;
        chat_->Close();
        connectThread_.join();
    }
    keepConnecting_ = true;
    connectThread_ = std::thread([this] { ConnectChat(); });
    return true;
}

void CRoomLogic::StopConnectChat() {
    varnet::MutexLock hold(lifecycleLock_);
    // Nothing to stop when no connect thread has run since the last join.
    if (!connectThread_.joinable()) return;
    keepConnecting_ = false;
    chat_->Close();  // wakes a blocked Connect, Login or JoinChannel
    connectThread_.join();
    chat_->Close();  // a connection the thread finished meanwhile
}

void CRoomLogic::ConnectChat() {
    // Defaults of 3 tries and a timeout of 15, both overridable from the RoomLink settings.
    int tries = 3, timeout = 15;
    IConfigManager* cfg = AfxGetConfigManager();
    if (cfg) {
        cfg->GetInt("RoomLink", "ChatServerInitMaxCount", tries);
        cfg->GetInt("RoomLink", "ChatServerTimerOutSend", timeout);
    }
    ChatServerInfo info;
    std::string chatId;
    {
        varnet::MutexLock c(chatLock_);
        info = chatServer_;
        chatId = myChatId_;
    }
    std::string ip;
    if (!ChatHostFlag() && cfg) {
        // The deployment names its default chat host; the DNS pre-resolution stored its address.
        std::string host;
        cfg->GetString("ZqServerList", "DefaultChatHost", host);
        if (!host.empty()) cfg->GetString("DnsLookup", host.c_str(), ip);
    }
    // Falls back to the server info's ip while the host flag is on, without config, or when no
    // stored address was found.
    if (ip.empty()) ip = info.ip;

    bool ok = false;
    // Each try starts with Close, so a half-made connection from a failed step is dropped, and
    // keepConnecting_ is checked between blocking steps so a stop ends the loop at once. With 3
    // tries and Connect failing each time, ok stays false.
    for (int attempt = 0; attempt < tries && keepConnecting_; ++attempt) {
        chat_->Close();
        if (!keepConnecting_) break;
        if (!chat_->Connect(ip.c_str(), info.port, timeout)) {
            PJ_Log(kLog, LOG_FAILURE, "CRoomLogic::ConnectChat", "m_oChatNotice.Connect失败 ip=%s, port=%d", ip.c_str(),
                   int(info.port));
            continue;
        }
        if (!keepConnecting_) break;
        char name[1024] = {0};
        if (UrlEncode::EncodeEx(info.chatname.c_str(), name, sizeof name, 1) < 0) {
            PJ_Log(kLog, LOG_FAILURE, "CRoomLogic::ConnectChat", "ZqLib::UrlEncode::EncodeEx失败 ChatName=%s",
                   info.chatname.c_str());
            continue;
        }
        if (!keepConnecting_) break;
        if (!chat_->Login(info.loginSig, info.tm, chatId, name)) {
            PJ_Log(kLog, LOG_FAILURE, "CRoomLogic::ConnectChat",
                   "m_oChatNotice.Login失败 LoginSig=%d, time=%d, chatid=%s, chatnmae=%s", int(info.loginSig),
                   int(info.tm), chatId.c_str(), name);
            continue;
        }
        if (!keepConnecting_) break;
        if (!chat_->JoinChannel(info.joinId, info.joinSig, info.tm, chatId)) {
            PJ_Log(kLog, LOG_FAILURE, "CRoomLogic::ConnectChat",
                   "m_oChatNotice.JoinChannel失败 m_dwJoinID=%d, m_dwJoinSig=%d, m_dwTime=%d, astrChatID=%s",
                   int(info.joinId), int(info.joinSig), int(info.tm), chatId.c_str());
            continue;
        }
        if (!keepConnecting_) break;
        // Joined but nothing receiving is no connection: the next try starts over.
        if (!chat_->StartRecv(this)) {
            PJ_Log(kLog, LOG_FAILURE, "CRoomLogic::ConnectChat", "m_oChatNotice.StartRecv失败 chatid=%s",
                   chatId.c_str());
            continue;
        }
        // A stop that arrives during StartRecv still leaves chatReady_ false.
        ok = keepConnecting_;
        break;
    }
    chatReady_ = ok;
    // A deliberate stop (UnInit, a newer StartConnectChat) is no lost connection: only a failure while
    // connecting was still wanted leads to the reconnect cycle.
    if (!ok && keepConnecting_) {
        // Wakes the detection thread, which posts a tip and requests a new chat signature; the
        // host flag turns false so the next connect tries the default host.
        chatStopped_.Set();
        SetChatHostFlag(false);
    }
}

// Must run on a thread other than the detection thread, which cannot join itself.
void CRoomLogic::StopDetectThread() {
    detectRun_ = false;
    if (detectThread_.joinable()) detectThread_.join();
}

// keepConnecting_ turns false before Close so a connect loop woken by the Close sees the stop, and
// the detection thread ends before the gift queues are cleared, so no check runs against queues
// being emptied.
void CRoomLogic::UnInit() {
    varnet::MutexLock hold(lifecycleLock_);
    PJ_Log(kLog, LOG_INFO, "CRoomLogic::UnInit", "反初始化RoomLogic");
    keepConnecting_ = false;  // a connect in progress starts nothing new after the Close below
    chat_->Close();
    StopDetectThread();
    gifts_.ClearGlobalGiftShows();
    gifts_.ClearGiftShows();
    gifts_.ClearChequeShows();
    roomId_ = 0;
    if (connectThread_.joinable()) {
        chat_->Close();
        connectThread_.join();
        chat_->Close();
    }
    chatReady_ = false;
    {
        varnet::MutexLock l(leaveLock_);
        pendingLeave_.clear();
    }
    {
        varnet::MutexLock c(cacheLock_);
        cache_.clear();
        cacheBytes_ = 0;
        cacheDropLogged_ = false;
        cacheReplayed_ = false;
    }
    {
        varnet::MutexLock w(whisperLock_);
        pendingWhispers_.clear();
        // Private messages arriving after this are held again until the window reports ready.
        roomWindowReady_ = false;
    }
    userListLoaded_ = false;
}

void CRoomLogic::SetRoomWindowReady(bool ready) {
    varnet::MutexLock hold(whisperLock_);
    roomWindowReady_ = ready;
}

// The caller gets every held message and the list is left empty.
std::vector<PendingPrivateMsg> CRoomLogic::TakePendingWhispers() {
    varnet::MutexLock hold(whisperLock_);
    std::vector<PendingPrivateMsg> out;
    out.swap(pendingWhispers_);
    return out;
}

// A signalled stop is handled instead of the periodic work for that round; otherwise Wait returns
// after 50 ms and the banner, cheque, pacing and leave checks run in that order.
void CRoomLogic::DetectThreadProc() {
    while (detectRun_) {
        if (chatStopped_.Wait(50) == WAIT_OBJECT_0) {
            if (detectRun_) OnChatStopped();
            continue;
        }
        gifts_.CheckGlobalGiftShow();
        gifts_.CheckChequeShow();
        gifts_.ShowNextGiftUnit();
        CheckLeaveUsers();
    }
}

void CRoomLogic::OnChatStopped() {
    uint32_t now = Tick();
    // The tip is posted at most once a second, but a signature request goes out every time: with
    // lastTip_ 4500 and now 5000, 500 < 1000 gives no tip and still a request.
    if (now - lastTip_ >= 1000) {
        lastTip_ = now;
        PostRoomUILine(CHAT_VIEW_OWN, "[提示] 聊天服务断开，正在重新连接<BR>");
    }
    RequestChatSig();
}

void CRoomLogic::RequestChatSig() {
    CGlobalDataApp& app = CGlobalDataApp::GetInstance();
    uint32_t room = roomId_;
    CZQGetChatSigMsg msg;
    msg.uid = app.GetUid();
    msg.sid = app.GetSid();
    msg.ctxInt[0] = static_cast<int>(room);
    msg.chatid = CRoomInfoMgr::GetInstance().GetUserChatID(room, 0);
    // The reply handler reconnects with the chat id it finds here.
    msg.ctxText[0] = msg.chatid;
    CMsgClientThread::GetInstance().PostRequest(&msg);
}

// Sweeps at most once every 10 s and removes users marked more than 9999 ticks ago. A user marked
// at 1000 is removed by a sweep at 12000 (11000 > 9999); one marked at 5000 waits for a later
// sweep, so a removal can take nearly 20 s.
void CRoomLogic::CheckLeaveUsers() {
    varnet::MutexLock hold(leaveLock_);
    if (pendingLeave_.empty()) return;
    uint32_t now = Tick();
    if (now - lastSweep_ <= 9999) return;
    lastSweep_ = now;
    uint32_t room = roomId_;
    for (auto it = pendingLeave_.begin(); it != pendingLeave_.end();) {
        if (now - it->second > 9999) {
            CRoomInfoMgr::GetInstance().RemoveRoomUser(room, it->first);
            it = pendingLeave_.erase(it);
        } else {
            ++it;
        }
    }
}

void CRoomLogic::QueryStreamServerThread() {
    QueryStreamServers();
    // Set last, so Init can tell a finished thread, which it joins and restarts, from one still
    // running.
    lookupDone_ = true;
}

void CRoomLogic::QueryStreamServers() {
    IConfigManager* cfg = AfxGetConfigManager();
    if (!cfg) return;
    // WsPush1 is emptied first, so a failed lookup leaves no old push address behind; WsGet1 keeps
    // its old value.
    cfg->SetString("WsNgb", "WsPush1", "", 1);
    const char* keys[2][2] = {{"NgbPush", "WsPush1"}, {"NgbGet", "WsGet1"}};
    // For each pair the URL is read from key[0] and, on status 200 with data, the body is stored
    // under key[1]; lookupRun_ false skips the rest and also makes OpenUrlWhile give up.
    for (auto& key : keys) {
        std::string url;
        if (!lookupRun_ || !cfg->GetString("WsNgb", key[0], url) || url.empty()) continue;
        IZqHttpMgr* http = GetZqHttpMgr();
        int session = http->OpenUrlWhile(url.c_str(), kLookupTimeoutMs, lookupRun_);
        const char* data = nullptr;
        int len = 0;
        if (session && http->GetStatusCode(session) == 200 && http->GetData(session, &data, &len) && data)
            cfg->SetString("WsNgb", key[1], std::string(data, size_t(len)).c_str(), 1);
        http->CloseSession(session);
    }
}

// Marks the connection lost, so sends are refused and the detection thread starts the reconnect
// cycle.
void CRoomLogic::ConectionStop() {
    PJ_Log(kLog, LOG_INFO, "CRoomLogic::ConectionStop", "聊天服务断开");
    chatStopped_.Set();
    chatReady_ = false;
    SetChatHostFlag(false);
}

void CRoomLogic::NotifyNomMsg(std::string, std::string) {
    PJ_Log(kLog, LOG_INFO, "CRoomLogic::NotifyNomMsg", "收到未定义的通知");
}

// ---- chat messages ---------------------------------------------------------------------------------------

bool CRoomLogic::SendChatMsg(uint32_t targetUid, const std::string& text, bool isPublic) {
    // Until a connection is ready the user gets a tip line and the send fails.
    if (!chatReady_) {
        PostRoomUILine(CHAT_VIEW_OWN, BuildTipHtml("正在连接聊天服务"));
        return false;
    }
    CRoomInfoMgr& store = CRoomInfoMgr::GetInstance();
    uint32_t room = roomId_;
    uint32_t joinId = store.GetChatJoinID(room);
    // targetUid 0 leaves the receiver empty; a private message needs the receiver's chat id, and
    // without one nothing is sent.
    std::string receiver = targetUid ? store.GetUserChatID(room, targetUid) : std::string();
    // Encoded here, matching the decode in NotifyPubMsg and NotifyPriMsg.
    std::string encoded = UrlEncode::EncodeQuery(text);
    if (isPublic) chat_->SendPubMsg(joinId, receiver, encoded);
    else if (!receiver.empty()) chat_->SendPriMsg(5, receiver, encoded);
    return true;
}

void CRoomLogic::NotifyPubMsg(std::string senderName, std::string receiverName, std::string senderChatId,
                              std::string receiverChatId, std::string text) {
    // Chat ids carry numeric uids; a receiver of 0 (an empty or non-numeric id) means the message
    // is addressed to no one.
    uint32_t from = ChatIdToUid(senderChatId), to = ChatIdToUid(receiverChatId);
    PJ_Log(kLog, LOG_INFO, "CRoomLogic::NotifyPubMsg", "%s(chatid=%s,userid=%d) 对 %s(chatid=%s, userid=%d)说：%s",
           senderName.c_str(), senderChatId.c_str(), int(from), receiverName.c_str(), receiverChatId.c_str(), int(to),
           text.c_str());
    uint32_t room = roomId_;
    CRoomInfoMgr& store = CRoomInfoMgr::GetInstance();
    RoomUserInfo sender = store.GetChatSender(room, from, senderName);
    RoomUserInfo receiver;
    if (to) receiver = store.GetChatSender(room, to, receiverName);
    uint32_t me = CGlobalDataApp::GetInstance().GetUid();
    int flags = (from == me || (to && to == me)) ? CHAT_VIEW_OWN : CHAT_VIEW_PUBLIC;
    IRoomUI* ui = roomUI_;
    if (to && to == me && ui && !ui->IsForeground()) FlashRoomWindow();
    // The text travels URL-encoded: the builder's whitelist must see it as it will be shown.
    PostRoomUILine(flags, BuildPubChatHtml(sender, receiver, UrlEncode::Decode(text)));
}

void CRoomLogic::NotifyPriMsg(std::string senderName, std::string senderChatId, std::string text) {
    uint32_t from = ChatIdToUid(senderChatId);
    PJ_Log(kLog, LOG_INFO, "CRoomLogic::NotifyPriMsg", "%s(chatid=%s,userid=%d) 对 你说：%s", senderName.c_str(),
           senderChatId.c_str(), int(from), text.c_str());
    // Decoded before it is held, so held whispers are already plain text.
    std::string plain = UrlEncode::Decode(text);
    {
        // No window yet: kept for the window to show once its own view and the user list are there.
        varnet::MutexLock hold(whisperLock_);
        if (!roomWindowReady_) {
            if (pendingWhispers_.size() < kMaxPendingWhispers)
                pendingWhispers_.push_back({from, std::move(plain), senderName});
            else PJ_Log(kLog, LOG_FAILURE, "CRoomLogic::NotifyPriMsg", "缓存私聊过多，丢弃");
            return;
        }
    }
    RoomUserInfo sender = CRoomInfoMgr::GetInstance().GetChatSender(roomId_, from, senderName);
    PostRoomUILine(CHAT_VIEW_OWN, BuildPriChatHtml(plain, sender));
}

// ---- notices ---------------------------------------------------------------------------------------------

void CRoomLogic::NotifySysMsg(std::string cmd, std::string body) {
    Json::Value doc = ReadNoticeBody(cmd, body);
    // The flag is tested and set under cacheLock_, so only one notice starts the replay, and
    // cached notices are handled before this one to keep the order.
    if (roomWindowReady_ && userListLoaded_) {
        bool replay = false;
        {
            varnet::MutexLock hold(cacheLock_);
            if (!cacheReplayed_) {
                cacheReplayed_ = true;
                replay = true;
            }
        }
        if (replay) {
            PJ_Log(kLog, LOG_INFO, "CRoomLogic::NotifySysMsg", "开始处理缓存的通知");
            DealCacheNotify();
        }
        DealChatSysMsg(cmd, doc);
        return;
    }
    varnet::MutexLock hold(cacheLock_);
    const size_t bytes = cmd.size() + body.size();
    // Oldest first, until both the count bound and the byte bound hold again: with 5000 cached,
    // one is dropped and the new one makes 5000 again.
    while (!cache_.empty() && (cache_.size() >= kMaxCachedNotices || cacheBytes_ + bytes > kMaxCachedBytes)) {
        if (!cacheDropLogged_) PJ_Log(kLog, LOG_FAILURE, "CRoomLogic::NotifySysMsg", "缓存通知过多，丢弃最早的通知");
        cacheDropLogged_ = true;
        cacheBytes_ -= cache_.front().first.size() + cache_.front().second.size();
        cache_.pop_front();
    }
    // A notice larger than the whole byte bound is not kept.
    if (bytes > kMaxCachedBytes) return;
    // The notice is kept as received: re-read on replay, its bytes come back unchanged.
    cacheBytes_ += bytes;
    cache_.emplace_back(std::move(cmd), std::move(body));
    PJ_Log(kLog, LOG_INFO, "CRoomLogic::NotifySysMsg", "缓存通知 json=%s", NoticeToText(doc).c_str());
}

void CRoomLogic::DealCacheNotify() {
    std::deque<std::pair<std::string, std::string>> cached;
    {
        varnet::MutexLock hold(cacheLock_);
        // The cache is taken out under the lock and handled after it is released; cacheReplayed_
        // stays true, so later notices go straight to DealChatSysMsg.
        cached.swap(cache_);
        cacheBytes_ = 0;
        cacheDropLogged_ = false;
    }
    for (auto& [cmd, body] : cached) {
        Json::Value doc = ReadNoticeBody(cmd, body);
        if (!NoticeHas(doc, "cmd")) {
            PJ_Log(kLog, LOG_FAILURE, "CRoomLogic::DealCacheNotify", "解析缓存的通知失败");
            continue;
        }
        // The command is taken from the re-read document's "cmd" field, not from the stored cmd.
        std::string replayCmd = doc["cmd"].asString();
        PJ_Log(kLog, LOG_INFO, "CRoomLogic::DealCacheNotify", "发现缓存的通知 cmd=%s  value=%s", replayCmd.c_str(),
               NoticeToText(doc).c_str());
        DealChatSysMsg(replayCmd, doc);
    }
}

void CRoomLogic::DealChatSysMsg(const std::string& cmd, const Json::Value& doc) {
    using Handler = void (CRoomLogic::*)(const Json::Value&);
    // Searched in order by exact name; notifyrestart has no handler and instead posts the server
    // restart to the parent once per Init.
    static const std::pair<const char*, Handler> kHandlers[] = {
        {"notifyenter", &CRoomLogic::DealSysMsgUserEnter},
        {"notifyexit", &CRoomLogic::DealSysMsgUserLeave},
        {"notifyrole", &CRoomLogic::DealSysMsgUserRoleChange},
        {"notifyuserinfo", &CRoomLogic::DealSysMsgUserInfoChange},
        {"notifyroominfo", &CRoomLogic::DealSysMsgRoomInfoChange},
        {"notifyop", &CRoomLogic::DealSysMsgOP},
        {"notifygift", &CRoomLogic::DealSysMsgSendGift},
        {"notifytag", &CRoomLogic::DealSysMsgSendtag},
        {"notifymicon", &CRoomLogic::DealSysMsgMicOn},
        {"notifymicoff", &CRoomLogic::DealSysMsgMicOff},
        {"notifymicattr", &CRoomLogic::DealSysMsgMicAttrChange},
        {"notifybroadcast", &CRoomLogic::DealSysMsgBroadcast},
        {"notifynotice", &CRoomLogic::DealSysMsgSysNotice},
        {"notifyliveplan", &CRoomLogic::DealSysMsgLivePlan},
        {"notifypriorliveplan", &CRoomLogic::DealSysMsgNotifyPriorLivePlan},
        {"notifyglobalgift", &CRoomLogic::DealSysMsgGlobalGift},
        {"notifytmpnotice", &CRoomLogic::DealSysMsgTmpNotice},
        {"notifylogin", &CRoomLogic::DealSysMsgNotifyLogin},
        {"notifyluckygift", &CRoomLogic::DealSysMsgNotifyLuckyGift},
        {"notifyrestart", nullptr},
        {"notifycolorbar", &CRoomLogic::DealSysMsgNotifySendColorBar},
        {"notifywelword", &CRoomLogic::DealSysMsgNotifyWelWord},
    };
    PJ_Log(kLog, LOG_INFO, "CRoomLogic::DealChatSysMsg", "收到通知 cmd=%s  value=%s", cmd.c_str(),
           NoticeToText(doc).c_str());
    for (auto& [name, handler] : kHandlers) {
        if (cmd != name) continue;
        // An exception from one handler is logged and swallowed, so a bad notice does not stop a
        // replay loop or the receive path.
        try {
            if (handler) (this->*handler)(doc);
            else PostParentOnce(ROOM_NOTIFY_SERVER_RESTART, 0);
        } catch (...) {
            PJ_Log(kLog, LOG_FAILURE, "CRoomLogic::DealChatSysMsg", "处理通知失败 cmd=%s", cmd.c_str());
        }
        return;
    }
    PJ_Log(kLog, LOG_FAILURE, "CRoomLogic::DealChatSysMsg", "CRoomLogic::DealChatSysMsg 未知的通知 cmd=%s",
           cmd.c_str());
}
