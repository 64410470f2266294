/*
 * A single background worker sends queued HTTP requests and hands each parsed reply to registered
 * listeners. PostRequest turns a message into a MsgSendData record (endpoint plus query) on queue_
 * and wakes the worker. Run drains the queue, sends heartbeats that have fallen due, and otherwise
 * waits up to 50 ms. SendZQAsynMsg sends each record through SendHttpRequest, retrying unless the
 * command is paid, and builds a status-255 reply when every attempt fails. It copies the request's
 * context into the reply and fires it through source_ before deleting it. Stop clears running_,
 * shortens pending HTTP time-outs, joins the worker and drains what remains.
 */
#include "MsgClientThread.h"

#include <algorithm>
#include <condition_variable>  // clocks (<chrono> does not build with the GBK charset)

#include "DebugLog.h"
#include "Tick.h"
#include "ZQCommands.h"
#include "ZQMsgFactory.h"
#include "ZqHttp.h"
#include "ZqLib.h"
#include "ZqLog.h"
#include "ZqModConfig.h"

namespace {
const char* kLog = "HttpRequest.txt";
const char* kDefaultEndpoint = "http://127.0.0.1:18090/c.s?";
constexpr int kStoppingTimeoutMs = 2000;  // requests sent while the worker stops
}  // namespace

std::string CMsgClientThread::MaskSecrets(const std::string& url) {
    // The masking runs on a copy, so the caller's string is left unchanged.
    std::string out = url;
    varnet::MaskSecrets(out);
    return out;
}

// ---- CZQEventSource ----

void CZQEventSource::AddListener(CZQEventListener* listener) {
    if (!listener) return;
    varnet::RecursiveMutexLock g(lock_);
    // A duplicate add is ignored, so each listener is called at most once per Fire.
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) listeners_.push_back(listener);
}

void CZQEventSource::RemoveListener(CZQEventListener* listener) {
    if (!listener) return;
    varnet::RecursiveMutexLock g(lock_);
    auto it = std::find(listeners_.begin(), listeners_.end(), listener);
    if (it != listeners_.end()) listeners_.erase(it);
}

void CZQEventSource::Fire(CZQMessage* msg) {
    if (!msg) return;
    varnet::RecursiveMutexLock g(lock_);
    // The loop walks a copy, so listeners may change listeners_ during their calls without
    // breaking the iteration. The recursive lock lets them call AddListener or RemoveListener on
    // this same thread.
    const std::vector<CZQEventListener*> snapshot = listeners_;
    for (CZQEventListener* l : snapshot) {
        // Skip a listener that an earlier one removed during this notification.
        if (!l || std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end()) continue;
        try {
            l->OnZQMessageNotify(msg, this);
        } catch (...) {
            // An exception from one listener is logged, and the remaining listeners are still
            // called.
            PJ_Log(kLog, 3, "CZQEventSource::Fire", "listener threw on cmd=%s", msg->cmd.c_str());
        }
    }
}

size_t CZQEventSource::ListenerCount() const {
    varnet::RecursiveMutexLock g(lock_);
    return listeners_.size();
}

// ---- CMsgClientThread ----

CMsgClientThread& CMsgClientThread::GetInstance() {
    static CMsgClientThread instance;
    return instance;
}

CMsgClientThread::CMsgClientThread() = default;

CMsgClientThread::~CMsgClientThread() {
    // Stops the worker only when Stop has not already joined it.
    if (thread_.joinable()) {
        running_ = 0;
        wake_.notify_all();
        thread_.join();
    }
}

int CMsgClientThread::Start() {
    // Running already (or stopped from its own thread, which cannot be joined here); a worker that was stopped
    // and joined starts anew.
    if (thread_.joinable()) return 1;
    // Set before the thread exists, so Run's loop sees 1 from its first check. If creation throws,
    // 0 is returned and running_ stays 1.
    running_ = 1;
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (...) {
        return 0;
    }
    return 1;
}

int CMsgClientThread::Stop() {
    {
        // Cleared under waitLock_ so the worker cannot test running_, miss this notify and then
        // sleep through it in wait_until.
        varnet::MutexLock lk(waitLock_);
        running_ = 0;
    }
    wake_.notify_all();
    // A request in flight (the logout, or one waiting on a stalled server) gets the short time-out to end, and
    // is not sent again; what is still queued is sent once with that time-out, so the worker ends within a
    // few seconds; it is never killed.
    GetZqHttpMgr()->AbortRequests(kStoppingTimeoutMs);
    // A thread cannot join itself, so a Stop called on the worker thread (from a listener, say)
    // leaves thread_ joinable, and a later Start then returns 1 without a new thread.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    // Sends anything posted after the worker's last drain, or everything when the worker was not
    // joined. running_ is 0 by now, so each request gets the stopping time-out.
    ProcessRequestQueue();
    {
        varnet::MutexLock g(heartLock_);
        // A restarted worker begins with no heartbeats; rooms must be registered again.
        heartbeats_.clear();
    }
    return 1;
}

void CMsgClientThread::Run() {
    while (running_ == 1) {
        ProcessRequestQueue();
        // Beats that fell due are sent in this pass, not after the tick.
        if (ProcessHeartBeat()) continue;
        // The deadline is fixed once, so spurious wake-ups do not stretch the 50 ms tick.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        varnet::MutexLock lk(waitLock_);
        // The wait ends on stop, on a post or at the deadline. posted_ catches a post made between
        // the drain and taking waitLock_, and is reset so the next post wakes the worker again.
        while (running_ == 1 && !posted_ && wake_.wait_until(lk.Native(), until) != std::cv_status::timeout) {}
        posted_ = false;
    }
    // Sends what was still queued when the loop ended.
    ProcessRequestQueue();
}

MsgSendData* CMsgClientThread::GetSendDataFromMsgClass(CZQMessage* msg) {
    if (!msg) return nullptr;
    std::string query;
    msg->BuildSendString(query);
    if (query.empty()) {
        PJ_Log(kLog, 2, "CMsgClientThread::GetSendDataFromMsgClass", "保存http请求参数失败");
        return nullptr;
    }
    PJ_Log(kLog, 0, "CMsgClientThread::GetSendDataFromMsgClass", "strSendData=%s", MaskSecrets(query).c_str());
    auto* d = new (std::nothrow) MsgSendData();
    if (!d) return nullptr;
    d->typeId = msg->typeId;
    d->cmd = msg->cmd;
    // The query is appended to the endpoint as it stands; the default endpoint already ends in
    // "?".
    d->url = GetEndpoint() + query;
    // Only a "sid=" at the start of the query or right after '&' counts. For "a=1&usid=5&sid=42",
    // the match inside "usid" is skipped and sid becomes 42, because strtoul stops at the next
    // non-digit. With no match, sid stays 0.
    for (size_t at = 0; (at = query.find("sid=", at)) != std::string::npos; at += 4) {
        if (at != 0 && query[at - 1] != '&') continue;
        d->sid = uint32_t(std::strtoul(query.c_str() + at + 4, nullptr, 10));
        break;
    }
    d->seq = msg->seq;
    for (int i = 0; i < 3; ++i) d->ctxInt[i] = msg->ctxInt[i];
    d->ctxText[0] = msg->ctxText[0];
    d->ctxText[1] = msg->ctxText[1];
    return d;
}

int CMsgClientThread::PostRequest(CZQMessage* msg) {
    if (!msg) return 0;
    std::unique_ptr<MsgSendData> d(GetSendDataFromMsgClass(msg));
    if (!d) return 0;
    {
        varnet::MutexLock g(queueLock_);
        // The record is pushed and queueLock_ released before waitLock_ is taken, keeping the lock
        // order the header sets.
        queue_.push_back(std::move(d));
    }
    {
        varnet::MutexLock lk(waitLock_);
        posted_ = true;
    }
    wake_.notify_one();
    return 1;
}

void CMsgClientThread::ProcessRequestQueue() {
    for (;;) {
        std::unique_ptr<MsgSendData> d;
        {
            varnet::MutexLock g(queueLock_);
            // One record is taken at a time, and the lock is released while it is sent, so posting
            // is never blocked by a slow HTTP request.
            if (queue_.empty()) return;
            d = std::move(queue_.front());
            queue_.pop_front();
        }
        SendZQAsynMsg(*d);
    }
}

bool CMsgClientThread::IsPaidCommand(const std::string& cmd) {
    static const char* const kPaid[] = {"sendgift", "sendmultigift", "sendtag", "broadcast", "sendcolorbar"};
    return std::any_of(std::begin(kPaid), std::end(kPaid), [&](const char* c) { return cmd == c; });
}

void CMsgClientThread::SendZQAsynMsg(const MsgSendData& data) {
    // A failed attempt is retried (a 200 answer without a usable reply as well), except for paid commands:
    // the service may already have charged for them, so they fail at once with the network-error reply. Once
    // the worker stops nothing is retried: an attempt cut short by the stop may have reached the service.
    const int retries = IsPaidCommand(data.cmd) ? 0 : retryCount_;
    CZQMessage* reply = nullptr;
    for (int attempt = 0; attempt <= retries && !reply && (attempt == 0 || running_ == 1); ++attempt)
        reply = SendHttpRequest(data);
    if (!reply) {
        // The fallback reply is parsed by the same factory as a real answer, so listeners receive
        // one reply per request even when the network fails.
        std::string desc = CZQMessage::Enc("网络异常，请检查网络连接或者重新登录", 256);
        std::string json = StringUtility::Format("{\"cmd\":\"%s\",\"status\":%d,\"statusdesc\":\"%s\"}",
                                                 data.cmd.c_str(), 255, desc.c_str());
        if (json.size() > 2047) json.resize(2047);
        reply =
            CZQMsgFactory::BuildFromString(json.c_str(), CZQMsgFactory::GetRegistry(), static_cast<int>(json.size()));
        if (!reply) {
            // When even the fallback cannot be built, the failure is only logged and no listener
            // hears of this request.
            PJ_Log(kLog, 2, "CMsgClientThread::SendZQAsynMsg", "解析json串失败，无法正确获取返回的数据");
            return;
        }
    }
    // The request's type, sequence, session and context overwrite the reply's, so listeners can
    // match each reply to the request it answers.
    reply->typeId = data.typeId;
    reply->seq = data.seq;
    reply->requestSid = data.sid;
    for (int i = 0; i < 3; ++i) reply->ctxInt[i] = data.ctxInt[i];
    reply->ctxText[0] = data.ctxText[0];
    reply->ctxText[1] = data.ctxText[1];
    source_.Fire(reply);
    // The reply lives only for the duration of Fire; listeners must copy anything they keep.
    delete reply;
}

CZQMessage* CMsgClientThread::SendHttpRequest(const MsgSendData& data) {
    int timeout;
    {
        varnet::MutexLock g(settingsLock_);
        timeout = timeoutMs_;
    }
    // While stopping, a time-out that is unset (the default -1), non-positive or over 2000 ms
    // becomes 2000. For example, 10000 gives 2000, and 500 stays 500.
    if (running_ != 1 && (timeout <= 0 || timeout > kStoppingTimeoutMs)) timeout = kStoppingTimeoutMs;
    IZqHttpMgr* http = GetZqHttpMgr();
    int session = http->OpenUrl(data.url.c_str(), 0, 0, 0, 0, 0, 0, timeout, 0, 0);
    // A session of 0 means the URL could not be opened; the status is queried only for an open
    // session.
    int code = session ? http->GetStatusCode(session) : 0;
    CZQMessage* reply = nullptr;
    if (session != 0 && code == 200) {
        const char* body = nullptr;
        int len = 0;
        if (http->GetData(session, &body, &len) && body) {
            // A negative length is clamped to 0, and the body is copied into an owned buffer
            // before parsing.
            std::string copy(body, static_cast<size_t>(std::max(len, 0)));
            reply = CZQMsgFactory::BuildFromString(copy.data(), CZQMsgFactory::GetRegistry(),
                                                   static_cast<int>(copy.size()));
        } else {
            PJ_Log(kLog, 2, "CMsgClientThread::SendHttpRequest", "http获取数据失败pResult == NULL");
        }
    } else {
        PJ_Log(kLog, 2, "CMsgClientThread::SendHttpRequest", "http发送信息失败nSession=%d, nCode=%d", session, code);
    }
    // Called on every path, including a session of 0.
    http->CloseSession(session);
    return reply;
}

bool CMsgClientThread::ProcessHeartBeat() {
    varnet::MutexLock hg(heartLock_);
    uint32_t now = Tick();
    bool queued = false;
    for (HeartBeatInfo& h : heartbeats_) {
        // Unsigned subtraction survives tick wrap-around: lastSend 0xFFFFFFF0 and now 5 give 21.
        // With interval 300000 and lastSend 1000, now 301000 gives exactly 300000 and is skipped;
        // 301001 sends.
        if (h.lastSend != 0 && static_cast<uint32_t>(now - h.lastSend) <= static_cast<uint32_t>(h.interval)) continue;
        CZQHeartBeatMsg beat;
        beat.uid = h.uid;
        beat.sid = h.sid;
        beat.rid = static_cast<int>(h.rid);
        beat.chatid = h.chatid;
        beat.msgcnt = h.msgcnt;
        // The room id and chat id also go into the context, so the beat's reply can be matched to
        // its room.
        beat.ctxInt[0] = static_cast<int>(h.rid);
        beat.ctxText[0] = h.chatid;
        std::unique_ptr<MsgSendData> d(GetSendDataFromMsgClass(&beat));
        if (d) {
            varnet::MutexLock qg(queueLock_);
            queue_.push_back(std::move(d));
            queued = true;
        }
        // A tick of 0 would read as "never sent".
        h.lastSend = now != 0 ? now : 1;
        h.msgcnt = 0;
    }
    return queued;
}

int CMsgClientThread::AddHeartBeat(uint32_t uid, uint32_t sid, uint32_t rid, const std::string& chatid,
                                   int intervalMs) {
    // A room id registered twice gets two entries; RemoveHeartBeat and AddHeartBeatMsgCount act
    // only on the first match.
    if (sid == 0 || rid == 0 || intervalMs <= 0 || chatid.empty()) return 0;
    HeartBeatInfo h;
    h.uid = uid;
    h.sid = sid;
    h.rid = rid;
    h.chatid = chatid;
    h.interval = intervalMs;
    varnet::MutexLock g(heartLock_);
    heartbeats_.push_back(std::move(h));
    return 1;
}

int CMsgClientThread::RemoveHeartBeat(uint32_t rid) {
    if (rid == 0) return 0;
    varnet::MutexLock g(heartLock_);
    auto it =
        std::find_if(heartbeats_.begin(), heartbeats_.end(), [rid](const HeartBeatInfo& h) { return h.rid == rid; });
    if (it != heartbeats_.end()) heartbeats_.erase(it);
    // Returns 1 whether or not the room was registered.
    return 1;
}

int CMsgClientThread::AddHeartBeatMsgCount(uint32_t rid) {
    if (rid == 0) return 0;
    varnet::MutexLock g(heartLock_);
    for (HeartBeatInfo& h : heartbeats_) {
        if (h.rid == rid) {
            ++h.msgcnt;
            break;
        }
    }
    return 1;
}

void CMsgClientThread::SetEndpoint(const std::string& endpoint) {
    varnet::MutexLock g(settingsLock_);
    endpoint_ = endpoint;
}

std::string CMsgClientThread::GetEndpoint() const {
    {
        varnet::MutexLock g(settingsLock_);
        // An explicit endpoint wins. Otherwise the configuration is read on every call, with
        // kDefaultEndpoint as its default.
        if (!endpoint_.empty()) return endpoint_;
    }
    std::string ep;
    AfxGetConfigManager()->GetString("ZqServerList", "LiveServer", ep, kDefaultEndpoint);
    return ep;
}

void CMsgClientThread::SetRequestTimeout(int ms) {
    varnet::MutexLock g(settingsLock_);
    timeoutMs_ = ms;
}

void CMsgClientThread::SetTickSource(std::function<uint32_t()> tick) {
    varnet::MutexLock g(settingsLock_);
    tick_ = std::move(tick);
}

uint32_t CMsgClientThread::Tick() const {
    std::function<uint32_t()> t;
    {
        varnet::MutexLock g(settingsLock_);
        t = tick_;
    }
    // The function is copied under the lock and called outside it, so a slow tick source never
    // holds settingsLock_. Without one, varnet::TickCount is used.
    return t ? t() : varnet::TickCount();
}

size_t CMsgClientThread::QueueSize() const {
    varnet::MutexLock g(queueLock_);
    return queue_.size();
}

size_t CMsgClientThread::HeartBeatCount() const {
    varnet::MutexLock g(heartLock_);
    return heartbeats_.size();
}
