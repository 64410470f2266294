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

// The microphone list of the mic-info reply: the four user keys and the stream.
void ReadMicList(const Json::Value& list, MicUserMap& out) {
    Json::ArrayIndex n = ArraySize(list);
    for (Json::ArrayIndex i = 0; i < n; ++i) {
        const Json::Value& e = list[i];
        MicUserInfo m;
        const Json::Value& u = Get(e, "user");
        ReadUInt(u, "uid", m.user.uid);
        ReadDecoded(u, "nickname", 256, m.user.nickname);
        ReadUInt(u, "level", m.user.level);
        ReadUInt(u, "beautyid", m.user.beautyid);
        ReadLive(Get(e, "live"), m.stream);
        out.emplace(m.user.uid, std::move(m));  // the first entry of a uid stays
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

void CZQGetMicInfoMsg::ReadOwn(const Json::Value& root) {
    micList.clear();
    ReadMicList(Get(root, "miclist"), micList);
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
