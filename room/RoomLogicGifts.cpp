// The gift, stamp and microphone notices.
#include "ChatHtml.h"
#include "ChatHtmlInternal.h"
#include "MsgClientThread.h"
#include "RoomCatalogue.h"
#include "RoomLogic.h"
#include "RoomLogicInternal.h"
#include "ZQCommands.h"
#include "ZqLog.h"

using namespace roomlogic;

namespace {
// Stops at the first key that NoticeHas does not find, so the handlers below act only on notices
// that carry every listed key; an empty key list passes.
bool HasAll(const Json::Value& doc, std::initializer_list<const char*> keys) {
    for (const char* k : keys)
        if (!NoticeHas(doc, k)) return false;
    return true;
}

// Prefix for the record text of a stamp: DealSysMsgSendtag appends the tag name and a closing ")"
// to it.
const char* kStampOpen = "印章(";
}  // namespace

void CRoomLogic::DealSysMsgSendGift(const Json::Value& doc) {
    const char* mod = "CRoomLogic::DealSysMsgSendGift";
    // All five keys must be present before any user lookup; "word" is optional and is read
    // separately below.
    if (!HasAll(doc, {"fid", "tid", "gid", "cnt", "hiscnt"})) {
        PJ_Log(kLog, LOG_FAILURE, mod, "json文件格式错误");
        return;
    }
    uint32_t gid = U32(doc, "gid"), count = U32(doc, "cnt"), hiscnt = U32(doc, "hiscnt");
    std::string word;
    // The raw text is tested first, so an absent or empty word leaves word empty and skips
    // decoding; decoding is capped at 512.
    if (!NoticeText(doc, "word").empty()) {
        word = Decoded(doc, "word", 512);  // checked by the line builders
    }
    uint32_t room = roomId_;
    RoomUserInfo sender, receiver;
    // Both parties must be known in this room: a missing sender or receiver drops the notice
    // before anything is flashed, shown or recorded.
    if (!GetUser(room, U32(doc, "fid"), sender)) {
        PJ_Log(kLog, LOG_FAILURE, mod, "获取送礼人用户信息失败(userid=%u)", U32(doc, "fid"));
        return;
    }
    if (!GetUser(room, U32(doc, "tid"), receiver)) {
        PJ_Log(kLog, LOG_FAILURE, mod, "获取收礼人用户信息失败(userid=%u)", U32(doc, "tid"));
        return;
    }
    GiftItem gift;
    // A failed lookup resets gift to a default-constructed GiftItem, so the name, price,
    // attributes and showtype read below come from its defaults and not from a half-filled lookup.
    if (!RoomGetGift(gid, gift)) gift = GiftItem();
    // The flash message is posted only for gifts whose entry has a non-zero showtype; the count
    // and the timing fields are copied as ints.
    if (gift.showtype != 0) {
        auto flash = std::make_unique<RoomGiftFlash>();
        flash->giftId = gid;
        flash->mcid = gift.mcid;
        flash->showtype = int(gift.showtype);
        flash->count = int(count);
        flash->starttm = int(gift.starttm);
        flash->endtm = int(gift.endtm);
        PostRoomUIMessage(ROOM_NOTIFY_GIFT_FLASH, std::move(flash));
    }
    PJ_Log(kLog, LOG_INFO, mod, "%s(%u)给%s(%u)送了%u个%s", sender.nickname.c_str(), sender.uid,
           receiver.nickname.c_str(), receiver.uid, count, gift.name.c_str());
    // Bit 0x10 of the attributes picks the cheque path: attr 0x12 is a cheque, 0x02 is not.
    // Cheques go to their own show list and never get the own-view thanks or gift line below.
    bool cheque = (gift.attr & 0x10) != 0;
    if (cheque) gifts_.InsertChequeShow(sender, receiver, gid, count);
    else gifts_.InserGiftShow(sender, receiver, gid, count, hiscnt, word);

    // Both blocks below run when the local user is both sender and receiver, so such a gift adds
    // two records, one of each kind.
    uint32_t me = Me();
    GiftLineInfo line;
    line.giftId = gid;
    line.count = int(count);
    line.total = int(hiscnt);
    line.message = word;
    if (receiver.uid == me) {
        // The own-view line is posted only for batches of 99 or more: a count of 99 posts it, 98
        // does not.
        if (count >= 99 && !cheque) PostRoomUILine(CHAT_VIEW_OWN, BuildGiftThanksHtml(line, gid, sender));
        RoomGiftRecord record;
        // Kind 2 marks the received side and kind 1 the sent side; only the received record stores
        // gift.ratio, and only the sent one stores receiverId.
        record.kind = 2;
        record.itemText = gift.name;
        record.otherParty = sender.nickname;
        record.unitPrice = gift.price;
        record.count = count;
        record.itemId = gid;
        record.extra = gift.ratio;
        CRoomInfoMgr::GetInstance().AddGiftRecord(room, record);
        IRoomUI* ui = roomUI_;
        // The room window flashes only when it is minimized and not in the foreground; a visible
        // window is left alone, and without a UI nothing flashes.
        if (ui && ui->IsIconic() && !ui->IsForeground()) FlashRoomWindow();
    }
    if (sender.uid == me) {
        if (count >= 99 && !cheque) PostRoomUILine(CHAT_VIEW_OWN, BuildGiftHtml(line, receiver));
        RoomGiftRecord record;
        record.kind = 1;
        record.itemText = gift.name;
        record.otherParty = receiver.nickname;
        record.unitPrice = gift.price;
        record.count = count;
        record.receiverId = receiver.uid;
        record.itemId = gid;
        CRoomInfoMgr::GetInstance().AddGiftRecord(room, record);
    }
}

void CRoomLogic::DealSysMsgSendtag(const Json::Value& doc) {
    const char* mod = "CRoomLogic::DealSysMsgSendtag";
    // Only tid and tagid are checked here; fid is not among the required keys, and rid is checked
    // next.
    if (!HasAll(doc, {"tid", "tagid"})) {
        PJ_Log(kLog, LOG_FAILURE, mod, "json文件格式错误");
        return;
    }
    uint32_t room = roomId_;
    // The notice is ignored unless it carries rid and rid names the current room.
    if (U32(doc, "rid") != room || !NoticeHas(doc, "rid")) return;
    uint32_t tid = U32(doc, "tid"), tagId = U32(doc, "tagid"), fid = U32(doc, "fid");
    RoomUserInfo target;
    if (!GetUser(room, tid, target)) {
        PJ_Log(kLog, LOG_FAILURE, mod, "获取收礼人用户信息失败(userid=%u, tagid=%u)", tid, tagId);
        return;
    }
    bool found = false;
    // A stamper unknown to the room is only logged: UserOrId still yields a value that the line
    // and the record below use, so the notice goes on.
    RoomUserInfo stamper = UserOrId(room, fid, &found);
    if (!found) PJ_Log(kLog, LOG_FAILURE, mod, "获取送礼人用户信息失败(userid=%u)", fid);
    PJ_Log(kLog, LOG_INFO, mod, "%s(%u)给%s(%u)盖了个章", stamper.nickname.c_str(), stamper.uid,
           target.nickname.c_str(), target.uid);
    CRoomInfoMgr& store = CRoomInfoMgr::GetInstance();
    // Posts a tag change for the target; it is called only when SetUserTag returns 1, so any other
    // result sends no UI update.
    auto changed = [&] {
        auto change = std::make_unique<RoomUserChange>();
        change->uid = tid;
        change->value = USER_CHANGE_TAG;
        PostRoomUIMessage(ROOM_NOTIFY_USER_CHANGED, std::move(change));
    };
    // A tagId of 0 clears the tag and stops there: no tag lookup, no line and no records.
    if (tagId == 0) {
        if (store.SetUserTag(room, tid, 0) == 1) changed();
        return;
    }
    GiftItem tag;
    IDataHalvec* h = RoomHalvec();
    // With no halvec or an unknown tag the notice ends before the tag is stored, so the user keeps
    // the previous tag.
    if (!h || !h->GetTag(-1, int(tagId), tag)) return;
    if (store.SetUserTag(room, tid, tagId) == 1) changed();
    // A zero fid still stores the tag and records the receipt for the target, but posts no public
    // line.
    if (fid != 0) PostRoomUILine(CHAT_VIEW_PUBLIC, BuildStampHtml(stamper, tag, target));
    uint32_t me = Me();
    // The record text is kStampOpen, the tag name and ")"; each stamp is recorded as one item at
    // the tag's price.
    std::string name = std::string(kStampOpen) + tag.name + ")";
    if (tid == me) {
        RoomGiftRecord record;
        record.kind = 2;
        record.itemText = name;
        record.otherParty = stamper.nickname;
        record.unitPrice = tag.price;
        record.count = 1;
        record.itemId = tagId;
        store.AddGiftRecord(room, record);
        IRoomUI* ui = roomUI_;
        if (ui && ui->IsIconic() && !ui->IsForeground()) FlashRoomWindow();
    }
    // The fid != 0 test keeps a zero fid from ever counting as the local user.
    if (fid != 0 && fid == me) {
        RoomGiftRecord record;
        record.kind = 1;
        record.itemText = name;
        record.otherParty = target.nickname;
        record.unitPrice = tag.price;
        record.count = 1;
        record.receiverId = tid;
        record.itemId = tagId;
        store.AddGiftRecord(room, record);
    }
}

void CRoomLogic::DealSysMsgGlobalGift(const Json::Value& doc) {
    const char* mod = "CRoomLogic::DealSysMsgGlobalGift";
    // All ten keys are required; word and fhide are optional.
    if (!HasAll(doc, {"fname", "tname", "gid", "cnt", "fbeautyid", "tbeautyid", "rid", "flevel", "tlevel", "tm"})) {
        PJ_Log(kLog, LOG_FAILURE, mod, "json文件格式错误");
        return;
    }
    std::string word;
    if (NoticeHas(doc, "word")) {
        word = Decoded(doc, "word", 256);  // checked by the line builder
    }
    // Only the exact text "1" hides the sender; any other value, or none, leaves the sender shown.
    bool hidden = NoticeText(doc, "fhide") == "1";
    GlobalGiftNotice notice;
    notice.senderName = Decoded(doc, "fname", 256);
    notice.receiverName = Decoded(doc, "tname", 256);
    notice.senderId = U32(doc, "fbeautyid");
    notice.receiverId = U32(doc, "tbeautyid");
    notice.giftId = U32(doc, "gid");
    notice.time = NoticeInt64(doc, "tm");
    notice.word = word;
    uint32_t count = U32(doc, "cnt");
    // The parties are compared by shown beauty id, because the notice identifies them only by
    // fbeautyid and tbeautyid.
    uint32_t myShown = CGlobalDataApp::GetInstance().GetAccount().beautyid;
    // Masking applies only to onlookers. Example: if my beautyid equals tbeautyid and fhide is
    // "1", the sender's real name and id are still shown to me.
    if (myShown != notice.senderId && myShown != notice.receiverId) {
        if (hidden) {
            notice.senderName = "神秘人";
            notice.senderId = 0;
        }
        RoomUserInfo receiver;
        // The receiver's hide flag is looked up by beauty id in the room named by rid; if that
        // user is not found there, the receiver stays visible.
        if (CRoomInfoMgr::GetInstance().GetRoomUserByBeautyID(U32(doc, "rid"), notice.receiverId, receiver) &&
            receiver.hide == 1) {
            notice.receiverName = "神秘人";
            notice.receiverId = 0;
        }
    }
    PJ_Log(kLog, LOG_INFO, mod, "%s(%u)送给%s(%u)%u个礼物(礼物id：%u)", notice.senderName.c_str(), notice.senderId,
           notice.receiverName.c_str(), notice.receiverId, count, notice.giftId);
    // The possibly masked notice feeds both the show list and the own-view line, so the masking
    // above has to happen before both.
    gifts_.InsertGlobalGiftShow(count, notice);
    PostRoomUILine(CHAT_VIEW_OWN, BuildGlobalGiftHtml(notice.time, notice.senderId, notice.senderName,
                                                      notice.receiverName, U32(doc, "flevel"), U32(doc, "tlevel"),
                                                      notice.receiverId, notice.giftId, int(count), word));
}

void CRoomLogic::DealSysMsgNotifyLuckyGift(const Json::Value& doc) {
    const char* mod = "CRoomLogic::DealSysMsgNotifyLuckyGift";
    PJ_Log(kLog, LOG_INFO, mod, "幸运礼物");
    if (!HasAll(doc, {"id", "nickname", "level", "beautyid", "gid", "multiple", "income"})) {
        PJ_Log(kLog, LOG_FAILURE, mod, "json文件解析错误");
        return;
    }
    uint32_t uid = U32(doc, "id");
    // A uid of 0 ends the notice silently after the key check.
    if (uid == 0) return;
    std::string nickname = Decoded(doc, "nickname", 260);
    uint32_t level = U32(doc, "level"), shown = U32(doc, "beautyid"), gid = U32(doc, "gid");
    int multiple = NoticeInt(doc, "multiple"), income = NoticeInt(doc, "income");
    RoomUserInfo user;
    // The UI message needs the winner to be known in this room; the trumpet line and the own tip
    // below do not depend on that lookup.
    if (GetUser(roomId_, uid, user)) {
        auto lucky = std::make_unique<RoomLuckyGift>();
        lucky->uid = uid;
        lucky->nickname = nickname;
        lucky->level = level;
        lucky->beautyid = shown;
        lucky->giftId = gid;
        lucky->multiple = multiple;
        lucky->income = income;
        PostRoomUIMessage(ROOM_NOTIFY_LUCKY_GIFT, std::move(lucky));
    }
    // The trumpet line is posted only when multiple is exactly 500; 100 or 1000 posts none.
    if (multiple == 500)
        PostRoomUILine(CHAT_VIEW_TRUMPET, BuildLuckyGiftHtml(shown, level, nickname, gid, 500, income));
    if (uid == Me()) {
        GiftItem gift;
        // The lookup result is not tested, and the gift name is HTML-escaped before it goes into
        // the tip text.
        RoomGetGift(gid, gift);
        PostRoomUILine(CHAT_VIEW_OWN,
                       BuildTipHtml(StringUtility::Format("我获得%d倍%s，奖励%dZ币", multiple,
                                                          chathtml::EscapeHtml(gift.name).c_str(), income)));
    }
}

// ---- microphones -----------------------------------------------------------------------------------------

void CRoomLogic::DealSysMsgMicOn(const Json::Value& doc) {
    PJ_Log(kLog, LOG_INFO, "CRoomLogic::DealSysMsgMicOn", "上麦通知");
    if (!NoticeHas(doc, "tid")) return;
    // A notice for someone else goes to DealSysMsgMicOnOther; one for the local user goes to
    // DealSysMsgMicOnSelf only when op is present and is not "listen", otherwise nothing happens.
    if (U32(doc, "tid") != Me()) DealSysMsgMicOnOther(doc);
    else if (NoticeHas(doc, "op") && NoticeText(doc, "op") != "listen") DealSysMsgMicOnSelf(doc);
}

void CRoomLogic::DealSysMsgMicOnSelf(const Json::Value& doc) {
    // Any missing key ends the notice silently, before the stored mic state changes.
    if (!HasAll(doc, {"type", "micattr", "idx", "url", "tm", "md5", "fid"})) return;
    auto stream = std::make_unique<RoomMicStream>();
    // type "1" is public and any other text private; state 1 is stored for public and 2 for
    // private, which DealLivePlanOther reads back.
    stream->isPublic = NoticeText(doc, "type") == "1";
    stream->micattr = U32(doc, "micattr");
    stream->idx = NoticeInt(doc, "idx");
    CGlobalDataApp& app = CGlobalDataApp::GetInstance();
    // The publish URL is built from the notice's url, tm and md5.
    stream->url = app.BuildRtmpUrl(NoticeText(doc, "url"), U32(doc, "tm"), "publish", NoticeText(doc, "md5"));
    uint32_t fid = U32(doc, "fid"), me = Me(), room = roomId_;
    CRoomInfoMgr::GetInstance().SetUserMicState(room, me, stream->isPublic ? 1 : 2);
    auto state = std::make_unique<RoomMicState>();
    state->uid = me;
    state->on = true;
    state->isPublic = stream->isPublic;
    PostRoomUIMessage(ROOM_NOTIFY_MIC_STATE, std::move(state));
    RoomUserInfo self = UserOrId(room, me);
    // The performer is offered no upgrade to watch her own show.
    if (fid == me) PostRoomUILine(CHAT_VIEW_OWN, BuildMicStartStopHtml(self, true, stream->isPublic, true));
    else PostRoomUILine(CHAT_VIEW_OWN, BuildMicInviteHtml(self, UserOrId(room, fid), true, stream->isPublic, true));
    // The stream is posted last because the lines above read stream->isPublic; after std::move the
    // pointer is empty.
    stream->kind = 1;
    stream->uid = me;
    PostRoomUIMessage(ROOM_NOTIFY_MIC_STREAM, std::move(stream));
}

bool CRoomLogic::MayWatchPrivateMic(const RoomUserInfo& target) {
    // Without a halvec no right can be checked, so a private mic is not watched.
    IDataHalvec* h = RoomHalvec();
    if (!h) return false;
    int myLevel = int(CGlobalDataApp::GetInstance().GetLevel());
    int myRole = int(CRoomInfoMgr::GetInstance().GetUserRole(roomId_, Me()));
    int level = int(target.level), role = int(target.role);
    // Either the local level or the local role must pass HasRight against both the target's level
    // and role; the level passing one check and the role passing the other is not enough.
    return (h->HasRight(3, myLevel, level) && h->HasRight(3, myLevel, role)) ||
           (h->HasRight(3, myRole, level) && h->HasRight(3, myRole, role));
}

void CRoomLogic::LiveSigAnswered(uint32_t target, int micIndex, bool isPublic) {
    // The answered key is removed under sigLock_; once the set is empty, the next overflow is
    // logged again.
    varnet::MutexLock hold(sigLock_);
    pendingSigs_.erase({target, micIndex, isPublic});
    if (pendingSigs_.empty()) sigDropLogged_ = false;
}

void CRoomLogic::RequestLiveSig(int requestType, uint32_t target, int micIndex, bool isPublic) {
    {
        varnet::MutexLock hold(sigLock_);
        // A pending key of target, mic index and public flag means a request is already in flight,
        // so duplicates are not sent.
        if (pendingSigs_.count({target, micIndex, isPublic})) return;  // one asked already
        // At kMaxPendingLiveSigs pending keys new requests are dropped, and only the first drop is
        // logged until LiveSigAnswered empties the set.
        if (pendingSigs_.size() >= kMaxPendingLiveSigs) {
            if (!sigDropLogged_)
                PJ_Log(kLog, LOG_FAILURE, "CRoomLogic::RequestLiveSig", "直播签名请求过多，丢弃 userid=%u", target);
            sigDropLogged_ = true;
            return;
        }
        // The key is inserted before the lock is released and the request is posted, so a second
        // call for the same mic returns at the count check.
        pendingSigs_.insert({target, micIndex, isPublic});
    }
    CGlobalDataApp& app = CGlobalDataApp::GetInstance();
    CZQGetLiveSigMsg msg;
    msg.typeId = requestType;
    msg.uid = app.GetUid();
    msg.sid = app.GetSid();
    msg.ctxInt[0] = int(roomId_.load());
    msg.ctxInt[1] = int(target);
    msg.ctxText[0] = "listen";
    msg.micIndex = micIndex;
    msg.isPublic = isPublic;
    // MakeOpContext is called only after every field, including micIndex and isPublic, has been
    // set.
    CZQGetLiveSigMsg::MakeOpContext(msg);
    CMsgClientThread::GetInstance().PostRequest(&msg);
}

void CRoomLogic::DealSysMsgMicOnOther(const Json::Value& doc) {
    if (!HasAll(doc, {"tid", "type", "fid", "idx"})) return;
    uint32_t tid = U32(doc, "tid"), fid = U32(doc, "fid"), room = roomId_, me = Me();
    bool isPublic = NoticeText(doc, "type") == "1";
    int idx = NoticeInt(doc, "idx");
    // A user the room does not know, or a slot it does not have: nothing to watch, nothing is asked for.
    bool known = false;
    RoomUserInfo target = UserOrId(room, tid, &known);
    // The slot must lie in [0, slots) for its kind: a public idx equal to kPublicMicSlots is
    // refused, kPublicMicSlots - 1 is accepted.
    if (!known || idx < 0 || idx >= (isPublic ? kPublicMicSlots : kPrivateMicSlots)) {
        PJ_Log(kLog, LOG_INFO, "CRoomLogic::DealSysMsgMicOnOther", "上麦通知无效 userid=%u idx=%d", tid, idx);
        return;
    }
    // The state is stored and posted before the signature decision, so the UI learns of the mic
    // even when no signature is requested.
    CRoomInfoMgr::GetInstance().SetUserMicState(room, tid, isPublic ? 1 : 2);
    auto state = std::make_unique<RoomMicState>();
    state->uid = tid;
    state->on = true;
    state->isPublic = isPublic;
    PostRoomUIMessage(ROOM_NOTIFY_MIC_STATE, std::move(state));
    // The context names the microphone as it is: the reply routes a refused request by it.
    if (isPublic) {
        // Public mics are always requested with type 20; private ones only when MayWatchPrivateMic
        // allows it, otherwise only a log line is written.
        RequestLiveSig(20, tid, idx, true);
    } else if (MayWatchPrivateMic(target)) {
        RequestLiveSig(20, tid, idx, false);
    } else {
        PJ_Log(kLog, LOG_INFO, "CRoomLogic::DealSysMsgMicOnOther", "没有权限看[nickname=%s,userid=%d]的私麦",
               target.nickname.c_str(), int(target.uid));
    }
    // When fid equals tid the user went on the mic alone and the line is public; an invite goes to
    // the own view when the local user invited, else to the public view.
    if (fid == tid) PostRoomUILine(CHAT_VIEW_PUBLIC, BuildMicStartStopHtml(target, true, isPublic, false));
    else
        PostRoomUILine(fid == me ? CHAT_VIEW_OWN : CHAT_VIEW_PUBLIC,
                       BuildMicInviteHtml(target, UserOrId(room, fid), true, isPublic, false));
}

void CRoomLogic::DealSysMsgMicOff(const Json::Value& doc) {
    PJ_Log(kLog, LOG_INFO, "CRoomLogic::DealSysMsgMicOff", "下麦通知");
    // Missing keys end the notice silently, before the stored mic state is cleared.
    if (!HasAll(doc, {"tid", "fid", "idx", "type"})) return;
    uint32_t tid = U32(doc, "tid"), fid = U32(doc, "fid"), room = roomId_, me = Me();
    bool isPublic = NoticeText(doc, "type") == "1";
    // State 0 is stored, so a later DealLivePlanOther for this user requests no signature.
    CRoomInfoMgr::GetInstance().SetUserMicState(room, tid, 0);
    auto off = std::make_unique<RoomMicOff>();
    off->idx = NoticeInt(doc, "idx");
    off->uid = tid;
    off->isPublic = isPublic;
    PostRoomUIMessage(ROOM_NOTIFY_MIC_OFF, std::move(off));
    RoomUserInfo target = UserOrId(room, tid);
    // The own view is used when the local user left alone or took part on either side of the
    // removal; otherwise the line is public.
    if (fid == tid)
        PostRoomUILine(tid == me ? CHAT_VIEW_OWN : CHAT_VIEW_PUBLIC,
                       BuildMicStartStopHtml(target, false, isPublic, false));
    else
        PostRoomUILine((fid == me || tid == me) ? CHAT_VIEW_OWN : CHAT_VIEW_PUBLIC,
                       BuildMicInviteHtml(target, UserOrId(room, fid), false, isPublic, false));
    auto state = std::make_unique<RoomMicState>();
    state->uid = tid;
    state->on = false;
    state->isPublic = true;
    PostRoomUIMessage(ROOM_NOTIFY_MIC_STATE, std::move(state));
}

void CRoomLogic::DealSysMsgMicAttrChange(const Json::Value& doc) {
    PJ_Log(kLog, LOG_INFO, "CRoomLogic::DealSysMsgMicAttrChange", "麦属性变化通知");
    if (!HasAll(doc, {"id", "micattr", "type", "idx"})) {
        PJ_Log(kLog, LOG_FAILURE, "CRoomLogic::DealSysMsgMicAttrChange", "json文件解析错误");
        return;
    }
    uint32_t uid = U32(doc, "id");
    // Changes to the local user's own mic are ignored here.
    if (uid == Me()) return;
    auto attr = std::make_unique<RoomMicAttr>();
    // type "1" gives 1 and any other text gives 0.
    attr->isPublic = NoticeText(doc, "type") == "1" ? 1 : 0;
    attr->idx = NoticeInt(doc, "idx");
    attr->uid = uid;
    attr->micattr = U32(doc, "micattr");
    PostRoomUIMessage(ROOM_NOTIFY_MIC_ATTR, std::move(attr));
}

void CRoomLogic::DealSysMsgLivePlan(const Json::Value& doc) {
    PJ_Log(kLog, LOG_INFO, "CRoomLogic::DealSysMsgLivePlan", "平台切换通知");
    if (!NoticeHas(doc, "id")) return;
    // Same routing as DealSysMsgMicOn, but keyed on id instead of tid.
    if (U32(doc, "id") != Me()) DealLivePlanOther(doc);
    else if (NoticeHas(doc, "op") && NoticeText(doc, "op") != "listen") DealLivePlanSelf(doc);
}

void CRoomLogic::DealLivePlanSelf(const Json::Value& doc) {
    if (!HasAll(doc, {"micattr", "url", "tm", "md5"})) return;
    auto stream = std::make_unique<RoomMicStream>();
    stream->micattr = U32(doc, "micattr");
    stream->url = CGlobalDataApp::GetInstance().BuildRtmpUrl(NoticeText(doc, "url"), U32(doc, "tm"), "publish",
                                                             NoticeText(doc, "md5"));
    // requestType 22 matches the type that DealLivePlanOther uses when asking for other users'
    // signatures.
    stream->requestType = 22;
    stream->status = 1;
    stream->uid = Me();
    PostRoomUIMessage(ROOM_NOTIFY_MIC_STREAM, std::move(stream));
}

void CRoomLogic::DealLivePlanOther(const Json::Value& doc) {
    uint32_t uid = U32(doc, "id"), room = roomId_;
    // Reads the state stored by the mic handlers: 1 asks for a public signature, 2 a private one,
    // and 0 or any other value asks for nothing. The mic index is always 0 here.
    switch (CRoomInfoMgr::GetInstance().GetUserMicState(room, uid)) {
    case 1:
        RequestLiveSig(22, uid, 0, true);
        break;
    case 2: {
        RoomUserInfo user;
        // A private mic needs the user to be known in the room and the local user to hold the
        // watch right.
        if (GetUser(room, uid, user) && MayWatchPrivateMic(user)) RequestLiveSig(22, uid, 0, false);
        break;
    }
    default:
        break;
    }
}

void CRoomLogic::DealSysMsgNotifyPriorLivePlan(const Json::Value&) {
    PJ_Log(kLog, LOG_INFO, "CRoomLogic::DealSysMsgNotifyPriorLivePlan", "最优平台切换通知");
    IRoomUI* ui = roomUI_;
    // The notice body is not read; the value is posted only when a UI exists and returns a
    // non-null HWND.
    if (HWND hwnd = ui ? ui->GetHWND() : nullptr) PostRoomNotifyValue(hwnd, ROOM_NOTIFY_PRIOR_LIVE_PLAN, 0);
}
