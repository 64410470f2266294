// Reply readers of the enter-room reply and the microphone and user lists.
#include <string_view>

#include "GlobalData.h"
#include "JsonSafe.h"
#include "ZQCommands.h"

using namespace JsonSafe;

namespace {
// Reads the "live" object of a microphone entry and builds the connection text. A reply without a stream
// address leaves the address empty.
void ReadLive(const Json::Value& live, LiveStreamInfo& s) {
    s.live = IsOne(Get(live, "type")) ? 1 : 0;
    ReadUInt(live, "micattr", s.micattr);
    std::string url, op, md5;
    uint32_t tm = 0;
    ReadString(live, "url", url);
    if (ReadString(live, "op", op)) s.publish = op == "publish" ? 1 : 0;
    ReadUInt(live, "tm", tm);
    ReadString(live, "md5", md5);
    ReadUInt(live, "idx", s.idx);
    if (!url.empty()) s.url = CGlobalDataApp::GetInstance().BuildRtmpUrl(url, tm, op, md5);
}

// The microphone list reader; `full` reads every user key (enter room), else the four of the mic-info reply.
void ReadMicList(const Json::Value& list, bool full, MicUserMap& out) {
    Json::ArrayIndex n = ArraySize(list);
    for (Json::ArrayIndex i = 0; i < n; ++i) {
        const Json::Value& e = list[i];
        MicUserInfo m;
        const Json::Value& u = Get(e, "user");
        ReadUInt(u, "uid", m.user.uid);
        ReadDecoded(u, "nickname", 256, m.user.nickname);
        ReadUInt(u, "level", m.user.level);
        ReadUInt(u, "beautyid", m.user.beautyid);
        if (full) {
            ReadUInt(u, "photoid", m.user.photoid);
            ReadString(u, "chatid", m.user.chatid);
            ReadUInt(u, "role", m.user.role);
            ReadUInt(u, "tagid", m.user.tagid);
        }
        ReadLive(Get(e, "live"), m.stream);
        out.emplace(m.user.uid, std::move(m));  // the first entry of a uid stays
    }
}

// A gift-history entry in one walk over its members (hundreds of entries; see ReadListedUser).
void ReadGiftEntry(const Json::Value& e, GiftHistoryInfo& h) {
    if (!e.isObject()) return;
    for (auto it = e.begin(), end = e.end(); it != end; ++it) {
        const std::string_view k = MemberName(it);
        const Json::Value& v = *it;
        if (k == "fid") ReadUInt(v, h.sender.uid);
        else if (k == "fname") ReadDecoded(v, 256, h.sender.nickname);
        else if (k == "fbeautyid") ReadUInt(v, h.sender.beautyid);
        else if (k == "flevel") ReadUInt(v, h.sender.level);
        else if (k == "tid") ReadUInt(v, h.receiver.uid);
        else if (k == "tname") ReadDecoded(v, 256, h.receiver.nickname);
        else if (k == "tbeautyid") ReadUInt(v, h.receiver.beautyid);
        else if (k == "tlevel") ReadUInt(v, h.receiver.level);
        else if (k == "gid") ReadUInt(v, h.gid);
        else if (k == "cnt") ReadUInt(v, h.cnt);
        else if (k == "hiscnt") ReadUInt(v, h.hiscnt);
        else if (k == "tm") ReadUInt(v, h.tm);
        else if (k == "hide" && !v.isNull()) h.sender.hide = IsOne(v) ? 1 : 0;
    }
}

// A user entry of the user list, in one walk over its members: the list runs to thousands of entries, and a
// look-up per key costs more than the walk. Keys other than these are skipped.
void ReadListedUser(const Json::Value& e, RoomUserInfo& u) {
    if (!e.isObject()) return;
    for (auto it = e.begin(), end = e.end(); it != end; ++it) {
        const std::string_view k = MemberName(it);
        const Json::Value& v = *it;
        if (k == "uid") ReadUInt(v, u.uid);
        else if (k == "nickname") ReadDecoded(v, 250, u.nickname);
        else if (k == "level") ReadUInt(v, u.level);
        else if (k == "beautyid") ReadUInt(v, u.beautyid);
        else if (k == "photoid") ReadUInt(v, u.photoid);
        else if (k == "camera") ReadUInt(v, u.camera);
        else if (k == "role") ReadUInt(v, u.role);
        else if (k == "chatid") ReadString(v, u.chatid);
        else if (k == "mic") ReadUInt(v, u.mic);
        else if (k == "hide") ReadUInt(v, u.hide);
        else if (k == "tagid") ReadUInt(v, u.tagid);
    }
}

void ReadChatServer(const Json::Value& room, ChatServerInfo& c) {
    ReadString(room, "ip", c.ip);
    ReadUInt(room, "port", c.port);
    ReadUInt(room, "tm", c.tm);
    const Json::Value& channel = Get(room, "channel");
    const Json::Value& login = Get(channel, "login");
    const Json::Value& join = Get(channel, "join");
    ReadUInt(login, "id", c.loginId);
    ReadUInt(login, "sig", c.loginSig);
    ReadString(login, "chatname", c.chatname);
    ReadUInt(join, "id", c.joinId);
    ReadUInt(join, "sig", c.joinSig);
}
}  // namespace

void ReadChatServerInfo(const Json::Value& room, ChatServerInfo& c) {
    ReadChatServer(room, c);
}

void CZQEnterRoomMsg::ReadOwn(const Json::Value& root) {
    // Own state.
    ReadUInt(root, "role", role);
    ReadInt(root, "level", level);
    ReadString(root, "chatid", chatid);
    ReadBool(root, "mute", mute);
    ReadBool(root, "fav", fav);
    static const char* kMsg[5] = {"msg1", "msg2", "msg3", "msg4", "msg5"};
    for (int i = 0; i < 5; ++i) ReadDecoded(root, kMsg[i], 2048, msg[i]);
    ReadString(root, "entershow", entershow);
    ReadUInt(root, "hide", hide);
    ReadDecoded(root, "name", 256, name);

    // Microphones, chat server.
    ReadMicList(Get(root, "miclist"), true, micList);
    ReadChatServer(Get(root, "chatroom"), chatServer);

    // Last gift message and gift history.
    const Json::Value& g = Get(root, "globalmsg");
    ReadDecoded(g, "fname", 256, globalMsg.fname);
    ReadDecoded(g, "tname", 256, globalMsg.tname);
    ReadUInt(g, "gid", globalMsg.gid);
    ReadUInt(g, "cnt", globalMsg.cnt);
    uint32_t tm = 0;
    if (ReadUInt(g, "tm", tm)) globalMsg.tm = tm;
    ReadUInt(g, "fbeautyid", globalMsg.fbeautyid);
    ReadUInt(g, "tbeautyid", globalMsg.tbeautyid);
    ReadDecoded(g, "word", 512, globalMsg.word);
    globalMsg.hide = IsOne(Get(g, "hide")) ? 1 : 0;

    const Json::Value& hist = Get(root, "sendgiftlist");
    if (hist.isArray()) {
        for (const Json::Value& e : hist) {
            auto h = std::make_unique<GiftHistoryInfo>();
            ReadGiftEntry(e, *h);
            giftHistory.push_back(std::move(h));
        }
    }

    // Welcome words.
    const Json::Value& wel = Get(root, "wellist");
    for (Json::ArrayIndex i = 0, n = ArraySize(wel); i < n; ++i) {
        WelcomeWordInfo w;
        ReadUInt(wel[i], "uid", w.uid);
        ReadDecoded(wel[i], "word", 2048, w.word);
        welcomeWords.push_back(std::move(w));
    }
}

void CZQGetMicInfoMsg::ReadOwn(const Json::Value& root) {
    micList.clear();
    ReadMicList(Get(root, "miclist"), false, micList);
}

int CZQGetMicMsg::Parse(const char* text, int len) {
    CZQMessage::Parse(text, len);
    return 1;
}

void CZQGetMicMsg::ReadOwn(const Json::Value& root) {
    const Json::Value& mic = Get(root, "mic");
    const Json::Value& u = Get(mic, "user");
    ReadUInt(u, "uid", user.uid);
    ReadString(u, "nickname", user.nickname);  // taken as sent
    ReadString(u, "chatid", user.chatid);
    ReadUInt(u, "beautyid", user.beautyid);
    ReadUInt(u, "photoid", user.photoid);
    ReadUInt(u, "level", user.level);
    ReadUInt(u, "role", user.role);
    ReadLive(Get(mic, "live"), stream);
}

void CZQGetRoomUserMsg::ReadOwn(const Json::Value& root) {
    users.clear();
    const Json::Value& list = Get(root, "userlist");
    if (!list.isArray()) return;
    for (const Json::Value& e : list) {
        auto u = std::make_unique<RoomUserInfo>();
        ReadListedUser(e, *u);
        uint32_t key = u->uid;
        users.emplace(key, std::move(u));
    }
}
