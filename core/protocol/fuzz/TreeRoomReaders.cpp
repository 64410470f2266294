/*
 * Builds enter-room and user-list reply objects by parsing the body into a jsoncpp tree and
 * reading each member out of it, and names the first field in which two replies differ. Build
 * takes the whole body as JSON, or only the part after "jsondata=", and picks the class from the
 * factory key of "cmd". ParseValue then runs the class's own ParseValue for the base keys and,
 * after a good parse, the matching ReadOwn overload. Difference compares the base keys and then
 * each class's fields through the tuple keys below, in a fixed order.
 */
#include "TreeRoomReaders.h"

#include <string_view>
#include <tuple>

#include "GlobalData.h"
#include "JsonSafe.h"

using namespace JsonSafe;

namespace tree_readers {
namespace {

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

// Each element becomes one MicUserInfo keyed by the uid read from its "user" object; the key is
// read before the record is moved in.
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
        ReadUInt(u, "photoid", m.user.photoid);
        ReadString(u, "chatid", m.user.chatid);
        ReadUInt(u, "role", m.user.role);
        ReadUInt(u, "tagid", m.user.tagid);
        ReadLive(Get(e, "live"), m.stream);
        out.emplace(m.user.uid, std::move(m));
    }
}

// Dispatches on each member's name and skips unknown keys; a non-object leaves h unchanged. "hide"
// sets sender.hide to 1 when IsOne holds and to 0 for any other non-null value, and a null "hide"
// leaves it as it was.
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

// Same dispatch for one user-list entry; here ReadDecoded gets 250 for the nickname, where the mic
// list and gift entries pass 256.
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

// Each section comes from its own key of root. The gift history and welcome words are appended to,
// not cleared first, unlike the user list in the other overload.
void ReadOwn(CZQEnterRoomMsg& m, const Json::Value& root) {
    ReadUInt(root, "role", m.role);
    ReadInt(root, "level", m.level);
    ReadString(root, "chatid", m.chatid);
    ReadBool(root, "mute", m.mute);
    ReadBool(root, "fav", m.fav);
    static const char* kMsg[5] = {"msg1", "msg2", "msg3", "msg4", "msg5"};
    for (int i = 0; i < 5; ++i) ReadDecoded(root, kMsg[i], 2048, m.msg[i]);
    ReadString(root, "entershow", m.entershow);
    ReadUInt(root, "hide", m.hide);
    ReadDecoded(root, "name", 256, m.name);
    ReadMicList(Get(root, "miclist"), m.micList);
    ReadChatServer(Get(root, "chatroom"), m.chatServer);
    const Json::Value& g = Get(root, "globalmsg");
    ReadDecoded(g, "fname", 256, m.globalMsg.fname);
    ReadDecoded(g, "tname", 256, m.globalMsg.tname);
    ReadUInt(g, "gid", m.globalMsg.gid);
    ReadUInt(g, "cnt", m.globalMsg.cnt);
    uint32_t tm = 0;
    // The local lets globalMsg.tm change only when "tm" reads, whatever that field's own type.
    if (ReadUInt(g, "tm", tm)) m.globalMsg.tm = tm;
    ReadUInt(g, "fbeautyid", m.globalMsg.fbeautyid);
    ReadUInt(g, "tbeautyid", m.globalMsg.tbeautyid);
    ReadDecoded(g, "word", 512, m.globalMsg.word);
    // Always written: 1 when IsOne holds, otherwise 0, even when "hide" is absent.
    m.globalMsg.hide = IsOne(Get(g, "hide")) ? 1 : 0;
    const Json::Value& hist = Get(root, "sendgiftlist");
    // A non-array "sendgiftlist" adds nothing. Each element adds one record, and a non-object
    // element leaves that record default-initialized.
    if (hist.isArray()) {
        for (const Json::Value& e : hist) {
            auto h = std::make_unique<GiftHistoryInfo>();
            ReadGiftEntry(e, *h);
            m.giftHistory.push_back(std::move(h));
        }
    }
    const Json::Value& wel = Get(root, "wellist");
    for (Json::ArrayIndex i = 0, n = ArraySize(wel); i < n; ++i) {
        WelcomeWordInfo w;
        ReadUInt(wel[i], "uid", w.uid);
        ReadDecoded(wel[i], "word", 2048, w.word);
        m.welcomeWords.push_back(std::move(w));
    }
}

void ReadOwn(CZQGetRoomUserMsg& m, const Json::Value& root) {
    // Cleared first so a reused object holds only this reply's users; a missing or non-array
    // "userlist" leaves it empty.
    m.users.clear();
    const Json::Value& list = Get(root, "userlist");
    if (!list.isArray()) return;
    for (const Json::Value& e : list) {
        auto u = std::make_unique<RoomUserInfo>();
        ReadListedUser(e, *u);
        // The key is copied out before the move because the order in which emplace's arguments are
        // evaluated is unspecified, and u is empty once moved from.
        uint32_t key = u->uid;
        m.users.emplace(key, std::move(u));
    }
}

template <class M>
void ParseValue(M& m, bool ok, const Json::Value& root) {
    m.ParseValue(ok, root);  // the base keys; the class's own keys are no longer read from a tree
    if (ok) ReadOwn(m, root);
}

template <class M>
void ParseText(M& m, const char* text, int len) {
    Json::Value root;
    // A zero or negative length counts as a failed parse, and the parser is not called.
    const bool ok = len > 0 && JsonSafe::Parse(text, static_cast<size_t>(len), root);
    ParseValue(m, ok, root);
}

// The keys are tuples of references, so != on two keys compares the fields in the listed order
// without copying them.
auto UserKey(const RoomUserInfo& u) {
    return std::tie(u.uid, u.beautyid, u.nickname, u.level, u.photoid, u.hide, u.chatid, u.role, u.camera, u.mic,
                    u.mute, u.muteTime, u.tagid);
}
auto StreamKey(const LiveStreamInfo& s) {
    return std::tie(s.micattr, s.live, s.url, s.publish, s.idx);
}
auto ChatKey(const ChatServerInfo& c) {
    return std::tie(c.ip, c.port, c.tm, c.loginId, c.loginSig, c.joinId, c.joinSig, c.chatname);
}
auto GiftKey(const GiftHistoryInfo& h) {
    return std::tuple_cat(UserKey(h.sender), UserKey(h.receiver), std::tie(h.gid, h.cnt, h.hiscnt, h.tm));
}
auto GlobalKey(const CZQEnterRoomMsg::GlobalGiftMsg& g) {
    return std::tie(g.fname, g.tname, g.fbeautyid, g.tbeautyid, g.gid, g.cnt, g.tm, g.word, g.hide);
}

// Goes from the scalar own keys through the five messages, mic list, chat server, global message,
// gift history and welcome words. It returns a short label for the first section that differs, or
// an empty string when all match.
std::string EnterDifference(const CZQEnterRoomMsg& a, const CZQEnterRoomMsg& b) {
    if (std::tie(a.role, a.level, a.chatid, a.mute, a.fav, a.entershow, a.name, a.hide) !=
        std::tie(b.role, b.level, b.chatid, b.mute, b.fav, b.entershow, b.name, b.hide))
        return "own keys";
    for (int i = 0; i < 5; ++i)
        if (a.msg[i] != b.msg[i]) return "msg" + std::to_string(i + 1);
    // Sizes are checked first because the loop below advances j in step with i and never tests j
    // against its own end.
    if (a.micList.size() != b.micList.size()) return "miclist size";
    for (auto i = a.micList.begin(), j = b.micList.begin(); i != a.micList.end(); ++i, ++j)
        if (i->first != j->first || UserKey(i->second.user) != UserKey(j->second.user) ||
            StreamKey(i->second.stream) != StreamKey(j->second.stream))
            return "miclist entry";
    if (ChatKey(a.chatServer) != ChatKey(b.chatServer)) return "chatroom";
    if (GlobalKey(a.globalMsg) != GlobalKey(b.globalMsg)) return "globalmsg";
    if (a.giftHistory.size() != b.giftHistory.size()) return "sendgiftlist size";
    for (auto i = a.giftHistory.begin(), j = b.giftHistory.begin(); i != a.giftHistory.end(); ++i, ++j)
        if (GiftKey(**i) != GiftKey(**j)) return "sendgiftlist entry";
    if (a.welcomeWords.size() != b.welcomeWords.size()) return "wellist size";
    for (size_t i = 0; i < a.welcomeWords.size(); ++i)
        if (a.welcomeWords[i].uid != b.welcomeWords[i].uid || a.welcomeWords[i].word != b.welcomeWords[i].word)
            return "wellist entry";
    return {};
}

std::string UserListDifference(const CZQGetRoomUserMsg& a, const CZQGetRoomUserMsg& b) {
    if (a.users.size() != b.users.size()) return "userlist size";
    for (auto i = a.users.begin(), j = b.users.begin(); i != a.users.end(); ++i, ++j)
        if (i->first != j->first || UserKey(*i->second) != UserKey(*j->second)) return "userlist entry";
    return {};
}

}  // namespace

// Returns null for a null body, a non-positive length or a command other than these two. With
// "jsondata=" present, the JSON runs from just after that marker to the first ';' anywhere in the
// body: "jsondata={..};x" gives the braces. A ';' before the marker or directly after it gives
// null.
CZQMessage* Build(const char* body, int len) {
    if (!body || len <= 0) return nullptr;
    std::string_view text(body, static_cast<size_t>(len));
    size_t begin = 0;
    size_t count = text.size();
    const size_t at = text.find("jsondata=");
    if (at != std::string_view::npos) {
        const size_t semi = text.find(';');
        const size_t start = at + 9;
        if (semi == std::string_view::npos || semi < start + 1) return nullptr;
        begin = start;
        count = semi - start;
    }
    Json::Value root;
    const bool ok = JsonSafe::Parse(text.data() + begin, count, root);
    std::string command;
    if (ok) JsonSafe::ReadString(root, "cmd", command);
    // The command stays empty when parsing fails or "cmd" cannot be read. The factory key alone
    // picks the class, and a failed parse then reaches only the base ParseValue.
    const std::string key = CZQMsgFactory::GetFactoryKey(command);
    if (key == "enterroom") {
        auto* m = new CZQEnterRoomMsg;
        ParseValue(*m, ok, root);
        return m;
    }
    if (key == "getroomuser") {
        auto* m = new CZQGetRoomUserMsg;
        ParseValue(*m, ok, root);
        return m;
    }
    return nullptr;
}

void Parse(CZQEnterRoomMsg& m, const char* text, int len) {
    ParseText(m, text, len);
}
void Parse(CZQGetRoomUserMsg& m, const char* text, int len) {
    ParseText(m, text, len);
}

// Two nulls count as equal and one null as a difference; then the class, then the base keys. b is
// cast by reference after its typeId matched; a failed reference dynamic_cast throws
// std::bad_cast. Other classes end at the base keys.
std::string Difference(const CZQMessage* a, const CZQMessage* b) {
    if (!a || !b) return (a || b) ? "one reply is null" : std::string();
    if (a->typeId != b->typeId) return "class";
    if (std::tie(a->cmd, a->status, a->statusdesc, a->systm) != std::tie(b->cmd, b->status, b->statusdesc, b->systm))
        return "base keys";
    if (auto* x = dynamic_cast<const CZQEnterRoomMsg*>(a))
        return EnterDifference(*x, dynamic_cast<const CZQEnterRoomMsg&>(*b));
    if (auto* x = dynamic_cast<const CZQGetRoomUserMsg*>(a))
        return UserListDifference(*x, dynamic_cast<const CZQGetRoomUserMsg&>(*b));
    return {};
}

}  // namespace tree_readers
