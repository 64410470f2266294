// The room-service commands: one class per command with its request fields, its query and its reply fields.
// Requests: fill the fields (and the caller context of the base), then post to the request worker.
// Replies: made by the factory on the worker thread, valid only during the listeners' notification.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "CategoryRecords.h"
#include "RoomRecords.h"
#include "ZQCommandTable.h"
#include "ZQMessage.h"

// Camera count used by the enter-room query. The program installs the capture library's count at start-up
// (SetCameraCountProvider(&Grabbel::CameraCount)); until then, and after a null, no camera is counted.
using CameraCountFn = int (*)();
void SetCameraCountProvider(CameraCountFn fn);
// Calls whichever provider was installed last, so a later SetCameraCountProvider changes the count
// for every enter-room query built after it.
int CameraCountForQuery();

// Name and type id of each command class, from the table.
template <class Command>
struct ZQCommandInfo;
// Expands once per table row into a forward declaration plus a specialization. CZQCommand<Self>
// can then read the row's name and id while Self is still incomplete. A class missing from the
// table leaves ZQCommandInfo undefined for it, so deriving it from CZQCommand fails to compile.
#define ZQ_COMMAND_INFO(Class, name, id)           \
    class Class;                                   \
    template <>                                    \
    struct ZQCommandInfo<Class> {                  \
        static constexpr const char* kName = name; \
        static constexpr int kTypeId = id;         \
    };
ZQ_COMMAND_TABLE(ZQ_COMMAND_INFO)
#undef ZQ_COMMAND_INFO

// Base of every command class `Self`: starts with the command's name and type id and has the factory unit
// that makes a `Self`.
template <class Self>
class CZQCommand : public CZQMessage {
public:
    // The factory registry keeps the address of this unit and calls Create for every reply whose
    // command key maps to the class.
    class MsgFactoryUnit : public CZQMsgFactoryUnitBase {
    public:
        // nothrow new turns an allocation failure into null, which BuildFromString returns as no
        // message.
        CZQMessage* Create() override { return new (std::nothrow) Self(); }
        // Resolves to the class's own kReadsBytes when it declares one, and to the false constant
        // inherited from CZQMessage otherwise. The answer decides whether the factory reads the
        // reply through ParseBytes or ParseValue.
        bool ReadsBytes() const override { return Self::kReadsBytes; }
    };
    // An inline static member, so there is one unit per command class across all translation
    // units. RegisterAll takes its address.
    static inline MsgFactoryUnit s_factoryUnit;

protected:
    // Name and id are set before any caller fills fields, so every head builder sends the table's
    // command name. ParseValue later overwrites cmd with the reply's own "cmd".
    CZQCommand() {
        typeId = ZQCommandInfo<Self>::kTypeId;
        cmd = ZQCommandInfo<Self>::kName;
    }
    // Makes ParseValue return 1 for every command class, while a plain CZQMessage returns 0.
    bool IsCommand() const override { return true; }
};

// Coin balance of the four paid commands: "user"."xiubi" and "user"."xiubiver".
struct CoinReply {
    // Signed here, while AccountReply keeps its xiubi unsigned.
    int64_t xiubi = 0;
    uint32_t xiubiver = 0;
    void Read(const Json::Value& root);
};

// Its reply fills only the base keys and the coin balance, through the inline ReadOwn.
class CZQBroadCastMsg : public CZQCommand<CZQBroadCastMsg> {
public:
    int BuildSendString(std::string& out) override;
    CZQMessage* Clone() override { return nullptr; }
    uint32_t uid = 0, sid = 0;
    std::string word;
    CoinReply coin;

protected:
    void ReadOwn(const Json::Value& root) override { coin.Read(root); }
};

// Declares no ReadOwn, so a reply fills only the base keys. The same holds for every class below
// without a ReadOwn override.
class CZQCheckNickMsg : public CZQCommand<CZQCheckNickMsg> {
public:
    int BuildSendString(std::string& out) override;
    CZQMessage* Clone() override;
    uint32_t uid = 0, sid = 0;
    std::string nickname;
};

// Declares kReadsBytes but no ReadOwn, so its reply fields are filled only through its own Parse
// and ParseBytes, never by the tree reader.
class CZQEnterRoomMsg : public CZQCommand<CZQEnterRoomMsg> {
public:
    int BuildSendString(std::string& out) override;
    CZQMessage* Clone() override { return nullptr; }
    // Request (room id in ctxInt[0]).
    uint32_t uid = 0, sid = 0;
    std::string pwd;
    uint32_t hide = 0;
    // Reply.
    uint32_t role = 0;
    int level = -1;
    std::string chatid;
    bool mute = false;
    bool fav = false;
    std::string msg[5];
    std::string entershow;
    std::string name;  // the room's name when the reply gives one ("name"), else empty
    MicUserMap micList;
    ChatServerInfo chatServer;
    struct GlobalGiftMsg {
        std::string fname, tname;
        uint32_t fbeautyid = 0, tbeautyid = 0, gid = 0, cnt = 0;
        uint64_t tm = 0;
        std::string word;
        int hide = 0;
    } globalMsg;
    // Each history entry is owned by the list and is freed with the reply.
    std::list<std::unique_ptr<GiftHistoryInfo>> giftHistory;
    std::vector<WelcomeWordInfo> welcomeWords;

    // The reply (1,000 users and more) is read from its bytes in one pass.
    static constexpr bool kReadsBytes = true;
    int Parse(const char* text, int len) override;
    // The factory calls this override for a reply naming this command. It must report the reply's
    // "cmd" in command, which the factory checks against the registry key.
    bool ParseBytes(const char* text, size_t len, std::string& command) override;
};

class CZQExitRoomMsg : public CZQCommand<CZQExitRoomMsg> {
public:
    int BuildSendString(std::string& out) override;
    CZQMessage* Clone() override { return nullptr; }
    uint32_t uid = 0, sid = 0;
    std::string chatid;
    int rid = 0;
};

// Reply only: the request carries no user or room fields.
class CZQGetAllNavMsg : public CZQCommand<CZQGetAllNavMsg> {
public:
    int BuildSendString(std::string& out) override;
    CZQMessage* Clone() override { return nullptr; }
    uint32_t onlinecnt = 0;
    std::vector<CCategoryInfo> categories;

protected:
    void ReadOwn(const Json::Value& root) override;
};

class CZQGetAnonyUserMsg : public CZQCommand<CZQGetAnonyUserMsg> {
public:
    int BuildSendString(std::string& out) override;
    CZQMessage* Clone() override { return nullptr; }
    uint32_t uid = 0, sid = 0;

protected:
    void ReadOwn(const Json::Value& root) override;
};

class CZQGetCateListMsg : public CZQCommand<CZQGetCateListMsg> {
public:
    int BuildSendString(std::string& out) override;
    CZQMessage* Clone() override { return nullptr; }
    uint32_t onlinecnt = 0;
    CCategoryInfo category;
    std::string officialName;
    uint32_t officialCnt = 0;

protected:
    void ReadOwn(const Json::Value& root) override;
};

// chatServer has the same type that ReadChatServerInfo fills from a room object.
class CZQGetChatSigMsg : public CZQCommand<CZQGetChatSigMsg> {
public:
    int BuildSendString(std::string& out) override;
    CZQMessage* Clone() override { return nullptr; }
    uint32_t uid = 0, sid = 0;
    std::string chatid;
    ChatServerInfo chatServer;

protected:
    void ReadOwn(const Json::Value& root) override;
};

class CZQGetLiveSigMsg : public CZQCommand<CZQGetLiveSigMsg> {
public:
    int BuildSendString(std::string& out) override;
    CZQMessage* Clone() override { return nullptr; }
    // Request: room id ctxInt[0], target ctxInt[1], op ctxText[0].
    uint32_t uid = 0, sid = 0;
    // Reply ("live").
    int live = 0;
    uint32_t micattr = 0;
    std::string url;
    uint32_t tm = 0;
    std::string md5;
    uint32_t idx = 0;
    // Operation context: "%d_%s" of (index, "public"/"private") in ctxText[1].
    int micIndex = 0;
    bool isPublic = false;
    // ParseOpContext reads back the text MakeOpContext writes into ctxText[1]. A change to the
    // "%d_%s" layout in one needs the same change in the other.
    static void MakeOpContext(CZQGetLiveSigMsg& msg);
    void ParseOpContext();

protected:
    void ReadOwn(const Json::Value& root) override;
};

// The request carries the room password; the reply fills micList.
class CZQGetMicInfoMsg : public CZQCommand<CZQGetMicInfoMsg> {
public:
    int BuildSendString(std::string& out) override;
    CZQMessage* Clone() override { return nullptr; }
    uint32_t uid = 0, sid = 0, rid = 0;
    std::string pwd;
    MicUserMap micList;

protected:
    // Clears micList first, so a reply without "miclist" leaves the map empty. Each array element
    // gives one entry from its "user" and "live" objects. A repeated uid keeps its first entry,
    // and nicknames are decoded and cut at 256.
    void ReadOwn(const Json::Value& root) override;
};

class CZQGetMicMsg : public CZQCommand<CZQGetMicMsg> {
public:
    int BuildSendString(std::string& out) override;
    CZQMessage* Clone() override;
    // Runs the base Parse, which reads the base keys and then ReadOwn, and returns 1 whatever the
    // reply text was.
    int Parse(const char* text, int len) override;
    uint32_t uid = 0, sid = 0;
    int rid = 0, tid = 0;
    RoomUserInfo user;
    LiveStreamInfo stream;

protected:
    // Reads "mic"."user" with the nickname stored as sent, not decoded like the mic-list
    // nicknames. The stream goes through the same live reader, so url is built only when the reply
    // gives one and otherwise stays empty.
    void ReadOwn(const Json::Value& root) override;
};

// The account record of the login and own-details replies.
struct AccountReply {
    uint32_t uid = 0, sid = 0, beautyid = 0;
    std::string name, nickname;
    uint32_t photoid = 0, level = 0, sex = 0;
    std::string prov, city, birth;
    uint32_t attr = 0;
    uint64_t upgradeleft = 0;
    uint64_t xiubi = 0;
    uint32_t xiubiver = 0;
    uint64_t zebin = 0;
    uint32_t zebinver = 0;
};

class CZQGetMyInfoMsg : public CZQCommand<CZQGetMyInfoMsg> {
public:
    int BuildSendString(std::string& out) override;
    CZQMessage* Clone() override { return nullptr; }
    AccountReply user;  // request: user.uid, user.sid, user.name
    int type = 2;

protected:
    void ReadOwn(const Json::Value& root) override;
};

class CZQGetRoomInfoMsg : public CZQCommand<CZQGetRoomInfoMsg> {
public:
    int BuildSendString(std::string& out) override;
    CZQMessage* Clone() override { return nullptr; }
    uint32_t uid = 0, sid = 0;
    int rid = 0;
    std::string logo, pwd, name, msg[5];

protected:
    void ReadOwn(const Json::Value& root) override;
};

// Declares kReadsBytes, so the factory reads its reply through ParseBytes in one pass.
class CZQGetRoomUserMsg : public CZQCommand<CZQGetRoomUserMsg> {
public:
    int BuildSendString(std::string& out) override;
    CZQMessage* Clone() override { return nullptr; }
    uint32_t uid = 0, sid = 0, rid = 0;
    // Keyed by uid and owning each record, so one entry exists per uid and destroying the reply
    // frees the whole list.
    std::map<uint32_t, std::unique_ptr<RoomUserInfo>> users;

    // The reply (thousands of users) is read from its bytes in one pass.
    static constexpr bool kReadsBytes = true;
    int Parse(const char* text, int len) override;
    bool ParseBytes(const char* text, size_t len, std::string& command) override;
};

class CZQGetUserInfoMsg : public CZQCommand<CZQGetUserInfoMsg> {
public:
    int BuildSendString(std::string& out) override;
    CZQMessage* Clone() override { return nullptr; }
    uint32_t uid = 0, sid = 0;
    // The same field is first the request target and then overwritten by the reply.
    int tid = 0;  // request: the user asked about; reply: "user"."uid"
    uint32_t photoid = 0, beautyid = 0, level = 0, sex = 0;
    std::string name, nickname, prov, city, birth;

protected:
    void ReadOwn(const Json::Value& root) override;
};

class CZQGetUserLocMsg : public CZQCommand<CZQGetUserLocMsg> {
public:
    int BuildSendString(std::string& out) override;
    CZQMessage* Clone() override;
    uint32_t uid = 0, sid = 0;
    int tid = 0, rid = 0;
    std::string ip, loc;

protected:
    void ReadOwn(const Json::Value& root) override;
};

class CZQHeartBeatMsg : public CZQCommand<CZQHeartBeatMsg> {
public:
    int BuildSendString(std::string& out) override;
    CZQMessage* Clone() override { return nullptr; }
    uint32_t uid = 0, sid = 0;
    int rid = 0;
    std::string chatid;
    int msgcnt = 0;
};

// Shape shared by the room-operation commands on another user.
#define ZQ_ROOM_OP_FIELDS      \
    uint32_t uid = 0, sid = 0; \
    int rid = 0, tid = 0;

class CZQKickRoomMsg : public CZQCommand<CZQKickRoomMsg> {
public:
    int BuildSendString(std::string& out) override;
    CZQMessage* Clone() override;
    ZQ_ROOM_OP_FIELDS
};

// The only command here with a user-declared constructor. It still runs the CZQCommand constructor
// that sets name and id.
class CZQLogInMsg : public CZQCommand<CZQLogInMsg> {
public:
    CZQLogInMsg();
    int BuildSendString(std::string& out) override;
    CZQMessage* Clone() override;
    std::string pwd;
    AccountReply user;  // request: user.name
    int spareInt = 2;

protected:
    void ReadOwn(const Json::Value& root) override;
};

class CZQLogOutMsg : public CZQCommand<CZQLogOutMsg> {
public:
    int BuildSendString(std::string& out) override;
    CZQMessage* Clone() override;
    uint32_t uid = 0, sid = 0;
};

class CZQOpFavRoomMsg : public CZQCommand<CZQOpFavRoomMsg> {
public:
    int BuildSendString(std::string& out) override;
    CZQMessage* Clone() override { return nullptr; }
    uint32_t uid = 0, sid = 0;
    int optype = 0, rid = 0;
};

// Its target and room travel in the caller context, not in fields. optype and attr start at -1
// until the caller sets them.
class CZQOpMicAttrMsg : public CZQCommand<CZQOpMicAttrMsg> {
public:
    int BuildSendString(std::string& out) override;
    CZQMessage* Clone() override;
    uint32_t uid = 0, sid = 0;  // room id ctxInt[0], target ctxInt[1]
    int optype = -1, attr = -1;
};

class CZQOpMicMsg : public CZQCommand<CZQOpMicMsg> {
public:
    int BuildSendString(std::string& out) override;
    CZQMessage* Clone() override;
    ZQ_ROOM_OP_FIELDS
    int optype = -1, mictype = -1;
    // Context read back from ctxText[0] ("uid|tid|optype|mictype").
    int ctxUid = 0, ctxTid = 0;
    // Filled only by ParseOpContext from ctxText[0]. Until it runs, they keep their false and 0
    // defaults.
    bool ctxOpen = false, ctxMicType = false;
    void ParseOpContext();
};

class CZQOpRoomBlackUserMsg : public CZQCommand<CZQOpRoomBlackUserMsg> {
public:
    int BuildSendString(std::string& out) override;
    CZQMessage* Clone() override;
    ZQ_ROOM_OP_FIELDS
    int optype = -1;
};

class CZQOpRoomUserChatMsg : public CZQCommand<CZQOpRoomUserChatMsg> {
public:
    int BuildSendString(std::string& out) override;
    CZQMessage* Clone() override;
    ZQ_ROOM_OP_FIELDS
    int optype = -1;
};

class CZQOpRoomUserRoleMsg : public CZQCommand<CZQOpRoomUserRoleMsg> {
public:
    int BuildSendString(std::string& out) override;
    CZQMessage* Clone() override;
    ZQ_ROOM_OP_FIELDS
    int optype = -1, roletype = -1;
};

// The balance is read by the inline ReadOwn, as in the other classes that hold a CoinReply.
class CZQSendColorBarMsg : public CZQCommand<CZQSendColorBarMsg> {
public:
    int BuildSendString(std::string& out) override;
    CZQMessage* Clone() override { return nullptr; }
    ZQ_ROOM_OP_FIELDS
    uint32_t cid = 0;
    CoinReply coin;  // the balance after the charge, as the other paid commands give it

protected:
    void ReadOwn(const Json::Value& root) override { coin.Read(root); }
};

class CZQSendGiftMsg : public CZQCommand<CZQSendGiftMsg> {
public:
    int BuildSendString(std::string& out) override;
    CZQMessage* Clone() override { return nullptr; }
    ZQ_ROOM_OP_FIELDS
    int gid = 0, cnt = 0;
    std::string word;
    CoinReply coin;

protected:
    void ReadOwn(const Json::Value& root) override { coin.Read(root); }
};

// The targets are a list instead of a single tid, so this class spells out its fields instead of
// using ZQ_ROOM_OP_FIELDS.
class CZQSendMultiGiftMsg : public CZQCommand<CZQSendMultiGiftMsg> {
public:
    int BuildSendString(std::string& out) override;
    CZQMessage* Clone() override { return nullptr; }
    uint32_t uid = 0, sid = 0;
    int rid = 0, type = 5;
    std::vector<int> tidList;
    int gid = 0, cnt = 0;
    CoinReply coin;

protected:
    void ReadOwn(const Json::Value& root) override { coin.Read(root); }
};

class CZQSendTagMsg : public CZQCommand<CZQSendTagMsg> {
public:
    int BuildSendString(std::string& out) override;
    CZQMessage* Clone() override { return nullptr; }
    ZQ_ROOM_OP_FIELDS
    int tagid = 0;
    CoinReply coin;

protected:
    void ReadOwn(const Json::Value& root) override { coin.Read(root); }
};

class CZQSendTmpNoticeMsg : public CZQCommand<CZQSendTmpNoticeMsg> {
public:
    int BuildSendString(std::string& out) override;
    CZQMessage* Clone() override { return nullptr; }
    uint32_t uid = 0, sid = 0;  // room id ctxInt[0]
    std::string word;
};

// No fields beyond the base, so its query comes only from the base members.
class CZQSysNotifyMsg : public CZQCommand<CZQSysNotifyMsg> {
public:
    int BuildSendString(std::string& out) override;
    CZQMessage* Clone() override { return nullptr; }
};

class CZQUpdateMyInfoMsg : public CZQCommand<CZQUpdateMyInfoMsg> {
public:
    int BuildSendString(std::string& out) override;
    CZQMessage* Clone() override { return nullptr; }
    uint32_t uid = 0, sid = 0;
    int tid = 0;
    std::string nickname;
    int photoid = 0, sex = 0;
    std::string prov, city, birth;
};

// The five notice texts mirror the five read back by the room-info reply.
class CZQUpdateRoomInfoMsg : public CZQCommand<CZQUpdateRoomInfoMsg> {
public:
    int BuildSendString(std::string& out) override;
    CZQMessage* Clone() override { return nullptr; }
    uint32_t uid = 0, sid = 0;
    int rid = 0;
    std::string name;
    int logo = 0;
    std::string pwd;
    int maxcnt = 0;
    std::string msg[5];
};

class CZQUpdateWelWord : public CZQCommand<CZQUpdateWelWord> {
public:
    int BuildSendString(std::string& out) override;
    CZQMessage* Clone() override { return nullptr; }
    uint32_t uid = 0, sid = 0;
    int rid = 0, type = 1;
    std::string word;
};
