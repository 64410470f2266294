// Gift, cheque, stamp, global-gift and lucky-gift lines.
#include <ctime>

#include "ChatHtml.h"
#include "ChatHtmlInternal.h"
#include "ZqLib.h"

using namespace chathtml;

namespace {

// The count is written in decimal inside the red span, and the unit follows outside it. Every
// caller passes the unit through CatalogText first. Example: count 5 gives the span holding "5",
// then the unit.
std::string RedCount(int count, const std::string& unit) {
    return Fill("<SPAN style=\"color:#fe0101;font-fmily:tahona;\">%s</SPAN>%s", {Int(count), unit});
}

std::string TahonaCount(int count) {
    return Fill("<SPAN style=\"font-fmily:'tahona';\">%s</SPAN>", {Int(count)});
}

// Both links call window.external.ThanksSendGift with "sender,gift,count", ending in 0 for plain
// thanks and 1 for thanks with a gift. Example: uid 7, gift 3, count 2 give "7,3,2". The ids go
// through Signed, so a uid at or above 2^31 is written negative.
std::string ThanksLinks(uint32_t senderUid, uint32_t giftId, int count) {
    const std::string args = Signed(senderUid) + "," + Signed(giftId) + "," + Int(count);
#define GAP TAB12 "  "
    const std::string own = OwnMark();
    return Fill("<SPAN style=\"cursor: pointer;color:#0c67c1;text-decoration:underline;\" " GAP
                "%soncontextmenu=\"window.external.ThanksSendGift(%s,0)\"" GAP
                "onclick=\"window.external.ThanksSendGift(%s,0)\">" TAB12 "   [谢谢]</SPAN></SPAN>" GAP
                "<SPAN style=\"cursor: pointer;color:#0c67c1;text-decoration:underline;\" " GAP
                "%soncontextmenu=\"window.external.ThanksSendGift(%s,1)\"" GAP
                "onclick=\"window.external.ThanksSendGift(%s,1)\">" GAP "[送礼谢谢]</SPAN>",
                {own, args, args, own, args, args});
#undef GAP
}

}  // namespace

// Returns the catalogue's record when the plug-in is loaded and knows the id. Otherwise it returns
// a fallback item whose name carries the id (gift 42 gives "礼物(42)") and whose two pictures both
// point to kGiftPlaceholderPicture under Dir::GetZqPath(100).
GiftItem ShownGift(uint32_t giftId) {
    GiftItem gift;
    IDataHalvec* h = Halvec();
    if (h && h->GetGift(-1, static_cast<int>(giftId), gift)) return gift;
    // Starts again from a default item, so nothing the failed lookup left in gift is shown.
    gift = GiftItem();
    gift.id = giftId;
    gift.name = StringUtility::Format("礼物(%u)", giftId);
    gift.fname = gift.smallfname = Dir::GetZqPath(100) + kGiftPlaceholderPicture;
    return gift;
}

// Line for a gift the local user sent. The sender is the fixed self word, and the receiver is
// linked with title and shown even when hidden.
std::string BuildGiftHtml(const GiftLineInfo& gift, const RoomUserInfo& receiver) {
    const GiftItem item = ShownGift(gift.giftId);
    return Fill("%s 送给 %s：%s%s%s %s%s<BR>",
                {"我", BuildUserNameHtml(receiver, true, false), RedCount(gift.count, CatalogText(item.tips)),
                 CatalogText(item.name), ImageHtml(item.smallfname), CheckedMessage(gift.message), FormatChatTime()});
}

// Line for a gift the local user received. The picture and name come from giftId, not gift.giftId,
// and gift.total fills the running total. Gift 23001 gets no thanks links; every other id gets
// both.
std::string BuildGiftThanksHtml(const GiftLineInfo& gift, uint32_t giftId, const RoomUserInfo& sender) {
    const GiftItem item = ShownGift(giftId);
    std::string links = giftId == 23001 ? std::string() : ThanksLinks(sender.uid, giftId, gift.count);
    std::string total = Fill("共<SPAN style=\"color:#fe0101;font-fmily:tahona;\">%s</SPAN>个", {Int(gift.total)});
    return Fill("%s 送给 %s：%s%s%s %s %s%s%s<BR>",
                {BuildUserNameHtml(sender, true, false), "您", RedCount(gift.count, CatalogText(item.tips)),
                 CatalogText(item.name), ImageHtml(item.smallfname), total, CheckedMessage(gift.message), links,
                 FormatChatTime()});
}

std::string BuildGiftShowUnitHtml(const RoomUserInfo& sender, const RoomUserInfo& receiver, int count, int runningTotal,
                                  const std::string& message, const GiftItem& gift) {
    // A message, when present, follows one space; an empty one adds nothing, not even a refusal
    // tip. Both names are masked when hidden, and the large picture fname is used.
    std::string suffix = message.empty() ? std::string() : " " + CheckedMessage(message);
    const std::string unit = CatalogText(gift.tips);
    return Fill("%s 送给 %s：%s%s%s，共%s%s%s<BR>",
                {BuildUserNameHtml(sender, true, true), BuildUserNameHtml(receiver, true, true), TahonaCount(count),
                 unit, CatalogText(gift.name) + ImageHtml(gift.fname), TahonaCount(runningTotal), unit, suffix});
}

std::string BuildChequeHtml(const RoomUserInfo& sender, const RoomUserInfo& receiver, const GiftItem& gift,
                            int amount) {
    // The count is fixed at one cheque, and the amount is printed as passed. The sender may be
    // masked; the receiver never is.
    return Fill("%s 送给 %s 1张 %s万 的支票%s，共1张<BR>",
                {BuildUserNameHtml(sender, true, true), BuildUserNameHtml(receiver, true, false), TahonaCount(amount),
                 ImageHtml(gift.fname)});
}

std::string BuildStampHtml(const RoomUserInfo& sender, const GiftItem& tag, const RoomUserInfo& receiver) {
    return Fill(
        "%s 给 %s 盖了一个无与伦比的大印章%s<BR>",
        {BuildUserNameHtml(sender, true, true), BuildUserNameHtml(receiver, true, false), ImageHtml(tag.fname)});
}

std::string BuildGlobalGiftHtml(int64_t time, uint32_t senderId, const std::string& senderNick,
                                const std::string& receiverNick, uint32_t senderLevel, uint32_t receiverLevel,
                                uint32_t receiverId, uint32_t giftId, int count, const std::string& message) {
    std::string sender;
    // A senderId of 0 gives the nickname alone, with no level picture and no id. The receiver
    // always gets its id, and gets the level picture only above level 200 (LevelImage).
    if (senderId)
        sender = LevelImage(senderLevel) +
                 Fill("<SPAN style=\"color:#0c67c1;\">%s(%s)</SPAN>", {EscapeHtml(senderNick), Signed(senderId)});
    else sender = Fill("<SPAN style=\"color:#0c67c1;\">%s</SPAN>", {EscapeHtml(senderNick)});
    std::string receiver = LevelImage(receiverLevel) + Fill("<SPAN style=\"color:#0c67c1;\">%s(%s)</SPAN>",
                                                            {EscapeHtml(receiverNick), Signed(receiverId)});
    const GiftItem item = ShownGift(giftId);
    std::string countPart = Fill("<FONT color:#ff0000 face=宋体>%s</FONT>%s", {Int(count), CatalogText(item.tips)});
    std::string images;
    const std::string image = ImageHtml(item.fname);
    // One picture per gift, capped at kMaxGiftImages, and a count of zero or less adds none.
    // Example: count 3 writes three copies, while any count above the cap writes exactly
    // kMaxGiftImages.
    for (int i = 0; i < count && i < kMaxGiftImages; ++i) images += image;
    // The given time is read as a time_t and shown in local time. The line therefore carries the
    // event's time, not the current one that FormatChatTime would give.
    time_t t = static_cast<time_t>(time);
    struct tm local = {};
    localtime_r(&t, &local);
    std::string when = StringUtility::Format("(%02d:%02d:%02d)", local.tm_hour, local.tm_min, local.tm_sec);
    return Fill("[提示] %s 送给 %s %s%s%s %s%s<BR>",
                {sender, receiver, countPart, CatalogText(item.name), images, CheckedMessage(message), when});
}

std::string BuildLuckyGiftHtml(uint32_t shownId, uint32_t level, const std::string& nickname, uint32_t giftId,
                               int times, int reward) {
    IDataHalvec* h = Halvec();
    CatalogItem icon;
    LevelItem levelItem;
    // Any missing piece (the plug-in, icon 61009 or the level record) yields an empty string, so
    // no line is shown. Unlike LevelImage, the level picture is taken for any level.
    if (!h || !h->GetIcon(61009, icon) || !h->GetLevel(static_cast<int>(level), levelItem)) return std::string();
    const GiftItem gift = ShownGift(giftId);
    std::string line =
        ImageHtml(icon.fname) + "<BR>" + "<SPAN style=\"color:#FF0000;\">恭喜</SPAN>" + ImageHtml(levelItem.fname) +
        Fill("<SPAN style=\"color:#FF0000;\">%s(%s)获得<SPAN style=font-weight:bold;\">%s倍%s</SPAN></SPAN>",
             {EscapeHtml(nickname), Signed(shownId), Int(times), CatalogText(gift.name)}) +
        Fill("<SPAN style=\"color:#FF0000;\">, 奖励<SPAN style=font-weight:bold;\">%s</SPAN>Z币</SPAN>", {Int(reward)});
    return line + "<BR>";
}
