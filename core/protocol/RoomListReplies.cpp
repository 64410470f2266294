// The enter-room reply and the user list, read from their bytes in one pass (see JsonPass): a room of
// thousands of users. Each key keeps its last value in a slot, read into the records at the end of its
// object; a key naming an object or a list starts it anew on every occurrence.
#include <string_view>

#include "GlobalData.h"
#include "JsonPass.h"
#include "ZQCommands.h"

using JsonPass::Reader;
using JsonPass::Scalar;

namespace {

// Slots of an object's keys: Read fills them from the value at the reader (cleared first; anything but an
// object leaves them empty).
template <int N>
struct Slots {
    // One slot per name; slot i belongs to names[i].
    Scalar v[N];
    bool Read(Reader& r, const std::string_view (&names)[N]) {
        // Cleared before each object, so values never carry over from an earlier object. A key
        // repeated inside one object keeps its last value.
        for (Scalar& s : v) s = Scalar();
        return r.Object([&](std::string_view key) {
            const int i = JsonPass::Slot(key, names, N);
            // A key that is not in names gets a negative index and its value is skipped.
            return i >= 0 ? r.Read(v[i]) : r.Skip();
        });
    }
    const Scalar& operator[](int i) const { return v[i]; }
};

// The order fixes the indexes ReadListedUser uses (0 is uid, 10 is tagid); reordering the names
// means changing those reads as well.
constexpr std::string_view kListedUser[] = {"uid",  "nickname", "level", "beautyid", "photoid", "camera",
                                            "role", "chatid",   "mic",   "hide",     "tagid"};

bool ReadListedUser(Reader& r, RoomUserInfo& u) {
    Slots<11> s;
    if (!s.Read(r, kListedUser)) return false;
    JsonPass::ReadUInt(s[0], u.uid);
    JsonPass::ReadDecoded(s[1], 250, u.nickname);
    JsonPass::ReadUInt(s[2], u.level);
    JsonPass::ReadUInt(s[3], u.beautyid);
    JsonPass::ReadUInt(s[4], u.photoid);
    JsonPass::ReadUInt(s[5], u.camera);
    JsonPass::ReadUInt(s[6], u.role);
    JsonPass::ReadString(s[7], u.chatid);
    JsonPass::ReadUInt(s[8], u.mic);
    JsonPass::ReadUInt(s[9], u.hide);
    JsonPass::ReadUInt(s[10], u.tagid);
    return true;
}

constexpr std::string_view kMicUser[] = {"uid", "nickname", "level", "beautyid", "photoid", "chatid", "role", "tagid"};
constexpr std::string_view kLive[] = {"type", "micattr", "url", "op", "tm", "md5", "idx"};

// A microphone entry: the user and the stream, whose address is built from its parts.
bool ReadMicEntry(Reader& r, MicUserInfo& m) {
    Slots<8> u;
    Slots<7> l;
    // Each occurrence of "user" or "live" clears and refills its slots, so the last one in the
    // entry counts.
    const bool ok = r.Object([&](std::string_view key) {
        if (key == "user") return u.Read(r, kMicUser);
        if (key == "live") return l.Read(r, kLive);
        return r.Skip();
    });
    if (!ok) return false;
    JsonPass::ReadUInt(u[0], m.user.uid);
    JsonPass::ReadDecoded(u[1], 256, m.user.nickname);
    JsonPass::ReadUInt(u[2], m.user.level);
    JsonPass::ReadUInt(u[3], m.user.beautyid);
    JsonPass::ReadUInt(u[4], m.user.photoid);
    JsonPass::ReadString(u[5], m.user.chatid);
    JsonPass::ReadUInt(u[6], m.user.role);
    JsonPass::ReadUInt(u[7], m.user.tagid);

    LiveStreamInfo& s = m.stream;
    s.live = JsonPass::IsOne(l[0]) ? 1 : 0;
    JsonPass::ReadUInt(l[1], s.micattr);
    std::string url, op, md5;
    uint32_t tm = 0;
    JsonPass::ReadString(l[2], url);
    // publish changes only when "op" is read: "publish" gives 1, and any other text gives 0.
    if (JsonPass::ReadString(l[3], op)) s.publish = op == "publish" ? 1 : 0;
    JsonPass::ReadUInt(l[4], tm);
    JsonPass::ReadString(l[5], md5);
    JsonPass::ReadUInt(l[6], s.idx);
    // With an empty or absent "url", s.url is left unchanged. Otherwise the address is built from
    // the url, tm, op and md5 parts.
    if (!url.empty()) s.url = CGlobalDataApp::GetInstance().BuildRtmpUrl(url, tm, op, md5);
    return true;
}

constexpr std::string_view kGift[] = {"fid",    "fname", "fbeautyid", "flevel", "tid", "tname", "tbeautyid",
                                      "tlevel", "gid",   "cnt",       "hiscnt", "tm",  "hide"};

bool ReadGiftEntry(Reader& r, GiftHistoryInfo& h) {
    Slots<13> s;
    if (!s.Read(r, kGift)) return false;
    JsonPass::ReadUInt(s[0], h.sender.uid);
    JsonPass::ReadDecoded(s[1], 256, h.sender.nickname);
    JsonPass::ReadUInt(s[2], h.sender.beautyid);
    JsonPass::ReadUInt(s[3], h.sender.level);
    JsonPass::ReadUInt(s[4], h.receiver.uid);
    JsonPass::ReadDecoded(s[5], 256, h.receiver.nickname);
    JsonPass::ReadUInt(s[6], h.receiver.beautyid);
    JsonPass::ReadUInt(s[7], h.receiver.level);
    JsonPass::ReadUInt(s[8], h.gid);
    JsonPass::ReadUInt(s[9], h.cnt);
    JsonPass::ReadUInt(s[10], h.hiscnt);
    JsonPass::ReadUInt(s[11], h.tm);
    // An absent or null "hide" leaves the sender's hide value as it was.
    if (!JsonPass::IsNull(s[12])) h.sender.hide = JsonPass::IsOne(s[12]) ? 1 : 0;
    return true;
}

constexpr std::string_view kChat[] = {"ip", "port", "tm"};
constexpr std::string_view kLogin[] = {"id", "sig", "chatname"};
constexpr std::string_view kJoin[] = {"id", "sig"};

// Holds the chatroom object: ip, port and tm at its top level, and the login and join records
// nested under "channel".
struct ChatSlots {
    Slots<3> room, login;
    Slots<2> join;
    bool Read(Reader& r) {
        // Each "channel" key resets login and join again, so a login from one channel is never
        // combined with a join from another.
        login = {};
        join = {};
        for (Scalar& s : room.v) s = Scalar();
        return r.Object([&](std::string_view key) {
            const int i = JsonPass::Slot(key, kChat, 3);
            if (i >= 0) return r.Read(room.v[i]);
            if (key != "channel") return r.Skip();
            login = {};
            join = {};
            return r.Object([&](std::string_view k) {
                if (k == "login") return login.Read(r, kLogin);
                if (k == "join") return join.Read(r, kJoin);
                return r.Skip();
            });
        });
    }
    // Copies the collected values into the chat server record after the whole reply has been read.
    void Apply(ChatServerInfo& c) const {
        JsonPass::ReadString(room[0], c.ip);
        JsonPass::ReadUInt(room[1], c.port);
        JsonPass::ReadUInt(room[2], c.tm);
        JsonPass::ReadUInt(login[0], c.loginId);
        JsonPass::ReadUInt(login[1], c.loginSig);
        JsonPass::ReadString(login[2], c.chatname);
        JsonPass::ReadUInt(join[0], c.joinId);
        JsonPass::ReadUInt(join[1], c.joinSig);
    }
};

constexpr std::string_view kGlobal[] = {"fname", "tname", "gid", "cnt", "tm", "fbeautyid", "tbeautyid", "word", "hide"};

// Indexes 5 to 8 are msg1 to msg4 and index 12 is msg5; the kMsg table in ParseBytes depends on
// this order.
constexpr std::string_view kOwn[] = {"role", "level", "chatid",    "mute", "fav",  "msg1", "msg2",
                                     "msg3", "msg4",  "entershow", "hide", "name", "msg5"};

}  // namespace

// Always returns 1, ignoring the outcome of ParseBytes; a length of 0 or less is parsed as no
// bytes.
int CZQEnterRoomMsg::Parse(const char* text, int len) {
    std::string command;
    ParseBytes(text, len > 0 ? size_t(len) : 0, command);
    return 1;
}

bool CZQEnterRoomMsg::ParseBytes(const char* text, size_t len, std::string& command) {
    // Everything is collected in locals while reading, and members are written only in apply.
    Slots<13> own;
    std::vector<MicUserInfo> mics;
    ChatSlots chat;
    Slots<9> global;
    std::list<std::unique_ptr<GiftHistoryInfo>> gifts;
    std::vector<WelcomeWordInfo> welcome;
    auto member = [&](std::string_view key, Reader& r) {
        const int i = JsonPass::Slot(key, kOwn, 13);
        if (i >= 0) return r.Read(own.v[i]);
        if (key == "miclist") {
            // A repeated "miclist" drops the entries of the earlier list, so only the last list
            // counts.
            mics.clear();
            return r.Array([&] {
                mics.emplace_back();
                return ReadMicEntry(r, mics.back());
            });
        }
        if (key == "chatroom") return chat.Read(r);
        if (key == "globalmsg") return global.Read(r, kGlobal);
        if (key == "sendgiftlist") {
            gifts.clear();
            return r.Array([&] {
                gifts.push_back(std::make_unique<GiftHistoryInfo>());
                return ReadGiftEntry(r, *gifts.back());
            });
        }
        if (key == "wellist") {
            welcome.clear();
            return r.Array([&] {
                Slots<2> w;
                static constexpr std::string_view kWel[] = {"uid", "word"};
                if (!w.Read(r, kWel)) return false;
                WelcomeWordInfo& e = welcome.emplace_back();
                JsonPass::ReadUInt(w[0], e.uid);
                JsonPass::ReadDecoded(w[1], 2048, e.word);
                return true;
            });
        }
        return r.Skip();
    };
    auto apply = [&] {
        JsonPass::ReadUInt(own[0], role);
        JsonPass::ReadInt(own[1], level);
        JsonPass::ReadString(own[2], chatid);
        JsonPass::ReadBool(own[3], mute);
        JsonPass::ReadBool(own[4], fav);
        // Maps msg[0] to msg[3] onto own[5] to own[8], and msg[4] onto own[12].
        static constexpr int kMsg[5] = {5, 6, 7, 8, 12};
        for (int i = 0; i < 5; ++i) JsonPass::ReadDecoded(own[kMsg[i]], 2048, msg[i]);
        JsonPass::ReadString(own[9], entershow);
        JsonPass::ReadUInt(own[10], hide);
        JsonPass::ReadDecoded(own[11], 256, name);

        // emplace never replaces: for two entries with uid 7, the first is kept, and a uid already
        // in micList keeps its earlier entry.
        for (MicUserInfo& m : mics) micList.emplace(m.user.uid, std::move(m));  // the first entry of a uid stays
        chat.Apply(chatServer);

        JsonPass::ReadDecoded(global[0], 256, globalMsg.fname);
        JsonPass::ReadDecoded(global[1], 256, globalMsg.tname);
        JsonPass::ReadUInt(global[2], globalMsg.gid);
        JsonPass::ReadUInt(global[3], globalMsg.cnt);
        uint32_t tm = 0;
        // globalMsg.tm changes only when "tm" is read.
        if (JsonPass::ReadUInt(global[4], tm)) globalMsg.tm = tm;
        JsonPass::ReadUInt(global[5], globalMsg.fbeautyid);
        JsonPass::ReadUInt(global[6], globalMsg.tbeautyid);
        JsonPass::ReadDecoded(global[7], 512, globalMsg.word);
        // Always assigned, so an absent "hide" gives 0.
        globalMsg.hide = JsonPass::IsOne(global[8]) ? 1 : 0;

        // Moves the gift nodes to the end of any existing history without copying them.
        giftHistory.splice(giftHistory.end(), gifts);
        for (WelcomeWordInfo& w : welcome) welcomeWords.push_back(std::move(w));
    };
    return ReadBytes(text, len, command, member, apply);
}

int CZQGetRoomUserMsg::Parse(const char* text, int len) {
    std::string command;
    ParseBytes(text, len > 0 ? size_t(len) : 0, command);
    return 1;
}

bool CZQGetRoomUserMsg::ParseBytes(const char* text, size_t len, std::string& command) {
    // Keyed by uid, so the list comes out ordered by uid rather than by array position.
    std::map<uint32_t, std::unique_ptr<RoomUserInfo>> list;
    auto member = [&](std::string_view key, Reader& r) {
        if (key != "userlist") return r.Skip();
        // A repeated "userlist" drops the earlier list's users, so only the last list counts.
        list.clear();
        return r.Array([&] {
            auto u = std::make_unique<RoomUserInfo>();
            if (!ReadListedUser(r, *u)) return false;
            const uint32_t uid = u->uid;
            list.emplace(uid, std::move(u));  // the first entry of a uid stays
            return true;
        });
    };
    // users is replaced as a whole by the collected map, not merged with it.
    return ReadBytes(text, len, command, member, [&] { users = std::move(list); });
}
