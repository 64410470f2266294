// Shared set-up of the room-logic tests: the room tests' environment (folders, signed-in user, catalogue)
// with a few more catalogue entries, and a recording stand-in of the room window (and of the main frame)
// that takes every WM_ROOM_NOTIFY on the UI thread, copies what it carries and frees the payload.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MsgClientThread.h"
#include "RoomTestEnv.h"
#include "RoomNotify.h"
#include "RoomUI.h"
#include "Win32.h"

namespace roomlogictest {

using roomtest::kSelf;

// Adds a tag table looked up by id alone and one switch that answers every rights query. Tests set
// both fields directly.
class TestHalvec : public roomtest::FakeHalvec {
public:
    // GetTag ignores its first argument, so each id maps to one entry whatever that argument is.
    std::map<int, GiftItem> tags;
    // HasRight returns this for every call, whatever its three arguments. It is off by default.
    bool allowPrivate = false;
    // On a hit the entry is copied into out. On a miss out keeps what it held and false comes
    // back.
    bool GetTag(int, int id, GiftItem& out) override {
        auto it = tags.find(id);
        if (it == tags.end()) return false;
        out = it->second;
        return true;
    }
    bool HasRight(int, int, int) override { return allowPrivate; }
};

// These tests never run the request worker: what an earlier test queued, and the heartbeats it registered,
// are dropped (sent once where nothing listens) before the next test counts them.
inline void ForgetQueuedRequests() {
    // The endpoint has to be set before Stop. The queued requests are sent once as they are
    // dropped, and this address gives them no listener.
    CMsgClientThread& worker = CMsgClientThread::GetInstance();
    worker.SetEndpoint("http://127.0.0.1:1/c.s?");
    worker.Stop();
}

// Every test calls this. The shared environment and the request drop run each time. The catalogue
// edits and Win32Init run only on the first call, through the static initialiser below. Each call
// returns the same catalogue object.
inline TestHalvec& SetUp() {
    roomtest::SetUpOnce();
    ForgetQueuedRequests();
    static TestHalvec& halvec = *new TestHalvec;  // never destroyed: room threads may read it at exit
    // A function-local static runs its initialiser once, even with concurrent callers, so later
    // calls skip the catalogue edits. Its value only forces that single run.
    static bool done = [] {
        roomtest::Fill(halvec);
        GiftItem cheque;
        // Gift 21012 is added with attr 0x10 and price 100. The manager tests count one pending
        // cheque for a history entry of this id.
        cheque.id = 21012;
        cheque.name = "支票";
        cheque.attr = 0x10;
        cheque.price = 100;
        halvec.gifts[21012] = cheque;
        // If Fill left no gift 501, operator[] creates a default entry and sets only its price.
        halvec.gifts[501].price = 10;
        GiftItem big;
        big.id = 502;
        big.name = "跑车";
        big.price = 80;
        big.fname = roomtest::Pic("gift\\502.gif");
        halvec.gifts[502] = big;
        GiftItem tag;
        // The tag goes into tags, not gifts, so only GetTag finds it.
        tag.id = 9;
        tag.name = "帅哥";
        tag.price = 5;
        halvec.tags[9] = tag;
        // Called only after every addition above has been made.
        roomtest::UseCatalogue(halvec);
        Win32Init();
        return true;
    }();
    (void)done;
    return halvec;
}

// What one message carried.
struct Posted {
    // This is WM_ROOM_NOTIFY or WM_UPDATE_MY_INFO. For WM_UPDATE_MY_INFO only msg and code are
    // filled.
    UINT msg = 0;
    // Holds the wParam. For WM_ROOM_NOTIFY this is the ROOM_NOTIFY_ code that decides what lParam
    // points to.
    int code = 0;
    LPARAM value = 0;  // the plain number, or 0 for a payload
    int flags = 0;     // 40
    std::string text;  // 40 html, 42 text
    uint32_t uid = 0;  // 16, 17, 19, 27, 28, 39, 3, 34
    int number = 0;    // 16, 17: head count; 19: flags; 27: index
    // The mic-state payload fills both flags. The mic-off payload fills only isPublic.
    bool on = false, isPublic = false;
    // A copy of the mic-stream payload, kept after the payload itself is freed.
    RoomMicStream stream;
    // A copy of the global-gift payload. Tests read the sender name and id from it.
    GlobalGiftItem banner;
};

// Stands in for a room window toward the room code. Getters return fields the tests set, setters
// store what the code hands in, and the message handler turns each notice into a Posted record.
// The manager tests also use one instance as the frame.
class RecordingWindow : public CWin32Window, public IRoomUI, public IRoomCenterUI, public IRoomLeftUI {
public:
    RecordingWindow() = default;
    // A handle still open at destruction is destroyed here. Destroy does nothing when none is
    // open.
    ~RecordingWindow() override { Destroy(); }

    // A live handle (UI thread).
    HWND Open() {
        // Returns the handle, or null if none was made; CreateRoomWindow turns null into false.
        hwnd_ = CreateWindowHandle(this);
        return hwnd_;
    }
    void Destroy() {
        // exchange takes the handle and clears it in one step. Two calls, such as CloseRoomWindow
        // and then the destructor, therefore destroy it only once. IsWindowVisible reports false
        // from then on.
        if (HWND h = hwnd_.exchange(nullptr)) DestroyWindow(h);
    }

    // Any other message returns 0 and is not recorded. For a room notice, the code selects the
    // payload type behind lParam. Each known payload is taken over, the fields tests check are
    // copied, and the payload is freed here.
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg != WM_ROOM_NOTIFY && msg != WM_UPDATE_MY_INFO) return 0;
        Posted p;
        p.msg = msg;
        p.code = int(wParam);
        // Nothing in this message's parameters is read beyond its code.
        if (msg == WM_UPDATE_MY_INFO) {
            posted.push_back(p);
            return 0;
        }
        switch (p.code) {
        case ROOM_NOTIFY_ENTER_RESULT:
            // The enter result is not freed. It stays in enterResults so a test can release it and
            // hand it back to the manager; its status goes into number.
            enterResults.emplace_back(reinterpret_cast<EnterRoomResult*>(lParam));
            p.number = enterResults.back()->status;
            break;
        case ROOM_NOTIFY_CHAT_LINE: {
            // The unique_ptr frees the payload when the case ends, after the fields are copied
            // into p.
            std::unique_ptr<RoomChatLine> l(reinterpret_cast<RoomChatLine*>(lParam));
            p.flags = l->flags;
            p.text = l->html;
            break;
        }
        case ROOM_NOTIFY_SYS_TEXT: {
            std::unique_ptr<std::string> s(reinterpret_cast<std::string*>(lParam));
            p.text = *s;
            break;
        }
        case ROOM_NOTIFY_USER_ENTER:
        case ROOM_NOTIFY_USER_LEAVE:
        case ROOM_NOTIFY_USER_CHANGED: {
            std::unique_ptr<RoomUserChange> c(reinterpret_cast<RoomUserChange*>(lParam));
            p.uid = c->uid;
            p.number = c->value;
            break;
        }
        case ROOM_NOTIFY_MIC_STATE: {
            std::unique_ptr<RoomMicState> s(reinterpret_cast<RoomMicState*>(lParam));
            p.uid = s->uid;
            p.on = s->on;
            p.isPublic = s->isPublic;
            break;
        }
        case ROOM_NOTIFY_MIC_OFF: {
            std::unique_ptr<RoomMicOff> s(reinterpret_cast<RoomMicOff*>(lParam));
            p.uid = s->uid;
            p.number = s->idx;
            p.isPublic = s->isPublic;
            break;
        }
        case ROOM_NOTIFY_MIC_STREAM: {
            std::unique_ptr<RoomMicStream> s(reinterpret_cast<RoomMicStream*>(lParam));
            p.stream = *s;
            p.uid = s->uid;
            break;
        }
        case ROOM_NOTIFY_GLOBAL_GIFT: {
            std::unique_ptr<GlobalGiftItem> g(reinterpret_cast<GlobalGiftItem*>(lParam));
            p.banner = *g;
            break;
        }
        // No test reads these payloads, so they are only freed.
        case ROOM_NOTIFY_MIC_ATTR:
            delete reinterpret_cast<RoomMicAttr*>(lParam);
            break;
        case ROOM_NOTIFY_LUCKY_GIFT: {
            std::unique_ptr<RoomLuckyGift> g(reinterpret_cast<RoomLuckyGift*>(lParam));
            p.uid = g->uid;
            p.number = g->multiple;
            break;
        }
        case ROOM_NOTIFY_GIFT_FLASH:
            delete reinterpret_cast<RoomGiftFlash*>(lParam);
            break;
        case ROOM_NOTIFY_USER_DETAIL:
            delete reinterpret_cast<RoomUserDetail*>(lParam);
            break;
        case ROOM_NOTIFY_GIFT_FAILED:
            delete reinterpret_cast<RoomGiftFailure*>(lParam);
            break;
        case ROOM_NOTIFY_MIC_OP_DONE:
            delete reinterpret_cast<RoomMicOpResult*>(lParam);
            break;
        case ROOM_NOTIFY_MIC_LIST:
            delete reinterpret_cast<MicUserMap*>(lParam);
            break;
        // Any code not listed is taken to carry a plain number, so lParam is kept as it is and
        // nothing is freed. A payload-carrying code needs its own case above.
        default:
            p.value = lParam;
            break;
        }
        posted.push_back(std::move(p));
        return 0;
    }

    // Pumps until `count` messages of `code` arrived (at most timeoutMs); true when they did.
    bool WaitCode(int code, size_t count = 1, unsigned timeoutMs = 5000) {
        // Count is evaluated again on each pump, so messages arriving meanwhile are included.
        // count is a total, not a number of new messages, so callers pass before + 1 to wait for
        // one more.
        return PumpUntil([&] { return Count(code) >= count; }, timeoutMs);
    }
    // Pumps until a chat line holding `part` arrived.
    bool WaitLine(const std::string& part, unsigned timeoutMs = 5000) {
        // Only ROOM_NOTIFY_CHAT_LINE records are searched.
        return PumpUntil([&] { return FindLine(part) != nullptr; }, timeoutMs);
    }
    size_t Count(int code) const {
        size_t n = 0;
        // Adds the comparison result as 0 or 1. WM_UPDATE_MY_INFO records are never counted, even
        // when their code matches.
        for (auto& p : posted) n += p.msg == WM_ROOM_NOTIFY && p.code == code;
        return n;
    }
    // Returns the first match as a pointer into posted. The pointer becomes invalid once posted
    // grows or is cleared.
    const Posted* FindLine(const std::string& part) const {
        for (auto& p : posted)
            if (p.code == ROOM_NOTIFY_CHAT_LINE && p.text.find(part) != std::string::npos) return &p;
        return nullptr;
    }
    // Room-notice codes in arrival order, with WM_UPDATE_MY_INFO left out. Tests compare it with
    // an expected sequence.
    std::vector<int> Codes() const {
        std::vector<int> out;
        for (auto& p : posted)
            if (p.msg == WM_ROOM_NOTIFY) out.push_back(p.code);
        return out;
    }

    // IRoomUI.
    HWND GetHWND() override { return hwnd_; }
    uint32_t GetRoomID() override { return roomId_; }
    void SetRoomID(uint32_t id) override { roomId_ = id; }
    IRoomLogic* GetRoomLogic() override { return logic_; }
    void SetRoomLogic(IRoomLogic* logic) override { logic_ = logic; }
    // Kind 0 gives this object as its left interface and kind 1 as its centre interface. The inner
    // cast picks which IRoomDealUI base is returned. Any other kind gives null and false.
    bool GetDealUI(int kind, IRoomDealUI** out) override {
        *out = kind == 0   ? static_cast<IRoomDealUI*>(static_cast<IRoomLeftUI*>(this))
               : kind == 1 ? static_cast<IRoomDealUI*>(static_cast<IRoomCenterUI*>(this))
                           : nullptr;
        return *out != nullptr;
    }
    // The title is kept so tests can check the text the manager builds, such as 房间(4004).
    bool CreateRoomWindow(const std::string& t) override {
        title = t;
        return Open() != nullptr;
    }
    // onClose runs while the handle is still open, before Destroy. The manager tests start a reply
    // handler on another thread from inside it.
    void CloseRoomWindow() override {
        if (onClose) onClose();
        Destroy();
    }
    // Means only that a handle is held; the system is not asked.
    bool IsWindowVisible() override { return hwnd_ != nullptr; }
    bool IsIconic() override { return iconic; }
    // Only clears the iconic flag; nothing else is restored.
    void RestoreMaximized() override { iconic = false; }
    void BringToFront() override {}
    bool IsForeground() override { return foreground; }

    // IRoomCenterUI.
    uint32_t GetGiftBannerPriority() override { return bannerPriority; }
    uint32_t GetGiftBannerElapsed() override { return bannerElapsed; }
    bool IsGiftBannerIdle() override { return bannerIdle; }
    int GetGiftBannerSpeed() override { return bannerSpeed; }
    void SetGiftBannerSpeed(int mode) override { bannerSpeed = mode; }
    bool IsChatViewReady() override { return chatReady; }
    void SetMyEnterShowText(std::string text) override { enterShow = std::move(text); }
    void SetWelWordUsers(const std::vector<uint32_t>& uids) override { welWordUsers = uids; }
    void SetPendingPrivateMsgs(std::vector<PendingPrivateMsg> msgs) override { pendingWhispers = std::move(msgs); }
    // IRoomLeftUI.
    void UpdateMicList(const MicUserMap& mics) override { micListSize = int(mics.size()); }

    // HandleMessage fills this on the UI thread. Tests read and clear it on the same thread
    // between pumps.
    std::vector<Posted> posted;  // UI thread
    // Owns each enter result until a test releases it back to the manager.
    std::vector<std::unique_ptr<EnterRoomResult>> enterResults;
    std::string title, enterShow;
    std::function<void()> onClose;  // UI thread, as the room window closes
    std::vector<uint32_t> welWordUsers;
    std::vector<PendingPrivateMsg> pendingWhispers;
    // Stays -1 until UpdateMicList is first called, so a missing call can be told from an empty
    // list.
    int micListSize = -1;
    // Atomic, so writes and reads made on different threads do not race.
    std::atomic<bool> iconic{false}, foreground{true}, chatReady{true};
    std::atomic<uint32_t> bannerPriority{0}, bannerElapsed{0};
    std::atomic<bool> bannerIdle{true};
    std::atomic<int> bannerSpeed{1};

private:
    // GetHWND and IsWindowVisible read it, and Destroy swaps it out.
    std::atomic<HWND> hwnd_{nullptr};
    std::atomic<uint32_t> roomId_{0};
    std::atomic<IRoomLogic*> logic_{nullptr};
};

// A body in the notice format from key/value pairs.
inline std::string Body(std::initializer_list<std::pair<const char*, std::string>> kv) {
    // Each pair becomes a key=value line ending in a newline, in the given order. For example, rid
    // 3003 and cnt 3 give rid=3003, newline, cnt=3, newline. Nothing is escaped.
    std::string out;
    for (auto& [k, v] : kv) out += std::string(k) + "=" + v + "\n";
    return out;
}

}  // namespace roomlogictest
