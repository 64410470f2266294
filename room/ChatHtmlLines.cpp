// System, user, microphone and notice lines, and the prompt tips.
#include <cstdlib>
#include <vector>

#include "ChatHtml.h"
#include "ChatHtmlInternal.h"
#include "RoomInfoMgr.h"
#include "ZqLib.h"

using namespace chathtml;

namespace {

// A black span around a fixed word, used where the local user takes the place of a linked name.
std::string Black(const char* text) {
    return Fill("<SPAN style=\"color:#000000;\">%s</SPAN>", {text});
}

// "nickname(shown id)" as plain, escaped text.
std::string PlainName(const RoomUserInfo& user) {
    // Used on the ending lines, which carry no handlers. The beauty id is shown when it is
    // nonzero, and it is printed unsigned.
    return EscapeHtml(user.nickname) + "(" + Unsigned(ShownId(user)) + ")";
}

// The role record for roles 40 and 30, else the level record (whatever the level).
bool BadgeRecord(const RoomUserInfo& user, bool levelForOthers, CatalogItem& out) {
    // Roles 40 and 30 take the role record even when levelForOthers is false, and they never fall
    // back to the level. Other users take the level record only when levelForOthers is true. The
    // result is false when the plug-in or the record is missing.
    IDataHalvec* h = Halvec();
    if (!h) return false;
    if (user.role == 40 || user.role == 30) return h->GetRole(static_cast<int>(user.role), out);
    LevelItem level;
    if (!levelForOthers || !h->GetLevel(static_cast<int>(user.level), level)) return false;
    out = level;
    return true;
}

// Both links call window.external.WelcomeUser with the uid as a quoted string, ending in 0 for a
// plain welcome and 1 for a welcome with a gift. The uid is written through Signed.
std::string WelcomeLinks(uint32_t uid) {
    const std::string id = Signed(uid);
#define GAP TAB13 "   "
    const std::string own = OwnMark();
    return Fill("<SPAN style=\"cursor: pointer;color:#0c67c1;text-decoration:underline;\" " GAP
                "%soncontextmenu=\"window.external.WelcomeUser('%s',0)\"" GAP
                "onclick=\"window.external.WelcomeUser('%s',0)\">" GAP "[欢迎]</SPAN></SPAN>" GAP
                "<SPAN style=\"cursor: pointer;color:#0c67c1;text-decoration:underline;\" " GAP
                "%soncontextmenu=\"window.external.WelcomeUser('%s',1)\"" GAP
                "onclick=\"window.external.WelcomeUser('%s',1)\">" GAP "[送礼欢迎]</SPAN>",
                {own, id, id, own, id, id});
#undef GAP
}

std::string MicLink(bool noLink) {
    return noLink ? std::string() : BuildWatchPrivateMicLink();
}

// The anchor of a notice text; the text alone when the link is empty or refused.
std::string LinkedText(const std::string& text, const std::string& link) {
    std::string href;
    // An empty or refused link leaves the text unlinked. The href comes back from NoticeHref
    // already escaped, while the text is inserted as given, so callers pass text they escaped or
    // checked.
    if (link.empty() || !NoticeHref(link, href)) return text;
    return Fill("<a href=\"%s\" target=\"_blank\">%s</a>", {href, text});
}

}  // namespace

// The text goes in unescaped; callers pass markup they built or checked.
std::string BuildTipHtml(const std::string& text) {
    return Fill("[提示] %s <BR>", {text});
}

std::string BuildSysMsgHtml(const std::string& text) {
    return Fill("[系统消息] %s <BR>", {text});
}

// Roles other than 10, 20, 30 and 40 give an empty name, and the role lines then end with no role
// text.
std::string GetRoomRoleName(uint32_t role) {
    switch (role) {
    case 10:
        return "临管";
    case 20:
        return "正管";
    case 30:
        return "副室";
    case 40:
        return "室长";
    default:
        return std::string();
    }
}

std::string BuildUserEnterHtml(const RoomUserInfo& user, const std::string& enterShows) {
    const std::string link = BuildUserLinkHtml(user.uid, user.nickname, user.beautyid);
    CatalogItem badgeItem;
    // With no enter shows the line is a one-line tip. A badge is looked up only for roles 40 and
    // 30 or for levels above 200, because BadgeRecord alone would accept any level.
    if (enterShows.empty()) {
        bool found =
            user.role == 40 || user.role == 30 || user.level > 200 ? BadgeRecord(user, true, badgeItem) : false;
        std::string badge = found ? ImageHtml(badgeItem.fname) : std::string();
        return Fill("<SPAN style=\"color:#000000;\">" TAB12 "[提示] %s%s进入房间" TAB12 "</SPAN><BR>", {badge, link});
    }
    // With enter shows the line is a bold welcome: icon 61007, the badge's title, each show's
    // picture, the badge and the link, then welcome links for other users. Here the level record
    // is taken for any level.
    std::string head = IconImage(61007);
    std::string title, badge;
    if (BadgeRecord(user, true, badgeItem)) {
        title = CatalogText(badgeItem.name);
        badge = ImageHtml(badgeItem.fname);
    }
    std::string effects;
    std::vector<std::string> ids;
    // enterShows is a comma list of show ids. atoi turns a non-numeric token into 0, and ids the
    // catalogue lacks add nothing. Example: "3,5" adds the pictures of shows 3 and 5, in that
    // order.
    StringUtility::Tokenize(enterShows, ",", ids);
    IDataHalvec* h = Halvec();
    for (const std::string& id : ids) {
        CatalogItem show;
        if (h && h->GetEnterShow(-1, std::atoi(id.c_str()), show)) effects += ImageHtml(show.fname);
    }
    // The local user's own entry carries no welcome links.
    std::string welcome = IsSelf(user) ? std::string() : WelcomeLinks(user.uid);
    return Fill("%s\t<SPAN style=\"color:#fe0101;font-weight:bold;\">欢迎 %s%s%s%s进入房间</SPAN>%s<BR>",
                {head, title, effects, badge, link, welcome});
}

std::string BuildUserLeaveHtml(const RoomUserInfo& user) {
    return Fill("%s 离开房间<BR>", {EscapeHtml(user.nickname)});
}

std::string BuildRoleChangeHtml(uint32_t newRole, const RoomUserInfo& target, const RoomUserInfo& op) {
    const std::string opNick = EscapeHtml(op.nickname), opId = Unsigned(ShownId(op));
    const std::string targetNick = EscapeHtml(target.nickname);
    // A nonzero newRole is an appointment and is named by newRole. Zero is a removal and is named
    // by target.role, so the target record must still hold the role being removed.
    if (newRole != 0)
        return Fill(
            "<SPAN style=\"color:#000000\">[提示]</SPAN> <SPAN style=\"color:#fe0101\">%s(%s) 任命 %s 为%s"
            "</SPAN><BR>",
            {opNick, opId, targetNick, GetRoomRoleName(newRole)});
    return Fill(
        "<SPAN style=\"color:#000000\">[提示]</SPAN> <SPAN style=\"color:#fe0101\">%s(%s) 解除 %s 的%s职务"
        "</SPAN><BR>",
        {opNick, opId, targetNick, GetRoomRoleName(target.role)});
}

std::string BuildMuteHtml(const RoomUserInfo& op, const RoomUserInfo& muted, bool isMuted) {
    // A mute line names both users; the line for the end of a mute names only the muted user.
    // Neither name is masked.
    if (isMuted)
        return Fill("<SPAN style=\"color:#0000000;\">[提示]  %s 被 %s 禁言五分钟</SPAN><BR>",
                    {BuildUserNameHtml(muted, true, false), BuildUserNameHtml(op, true, false)});
    return Fill("<SPAN style=\"color:#0000000;\">[提示] %s禁言时间已到，恢复发言</SPAN><BR>",
                {BuildUserNameHtml(muted, true, false)});
}

std::string BuildKickHtml(const RoomUserInfo& op, const RoomUserInfo& kicked) {
    return Fill("<SPAN style=\"color:#000000\">【系统消息】： %s 将 %s 踢出房间</SPAN><BR>",
                {BuildUserNameHtml(op, true, false), BuildUserNameHtml(kicked, true, false)});
}

std::string BuildKickBlackHtml(const RoomUserInfo& op, const RoomUserInfo& kicked) {
    return Fill("<SPAN style=\"color:#000000\">【系统消息】： %s 将 %s 踢出房间且拉黑</SPAN><BR>",
                {BuildUserNameHtml(op, true, false), BuildUserNameHtml(kicked, true, false)});
}

std::string BuildUserIPHtml(const std::string& ip, const RoomUserInfo& user, const std::string& location) {
    // The local user appears as the fixed self word, and anyone else gets a linked name with
    // title. The IP and the location are both escaped.
    std::string name = IsSelf(user) ? std::string("<SPAN style=\"color:#000000\">您</SPAN>")
                                    : "用户 " + BuildUserNameHtml(user, true, false) + " ";
    return Fill("<SPAN style=\"color:#000000\">【系统消息】：%s的IP：%s(%s)</SPAN><BR>",
                {name, EscapeHtml(ip), EscapeHtml(location)});
}

std::string BuildMicStartStopHtml(const RoomUserInfo& user, bool started, bool isPublic, bool noLink) {
    // Ending lines use plain text (PlainName). Starting lines link the name without a title and
    // add the watch link unless noLink is set.
    if (!started) return Fill("[提示] %s结束了视频直播<BR>", {IsSelf(user) ? std::string("我") : PlainName(user)});
    std::string name = IsSelf(user) ? Black("我") : BuildUserNameHtml(user, false, false);
    return Fill("%s <SPAN style=\"color:#000000;\">%s开始%s表演</SPAN>%s<BR>",
                {BuildMicTypeIconHtml(), name, isPublic ? "公麦" : "私麦", MicLink(noLink)});
}

std::string BuildMicInviteHtml(const RoomUserInfo& invited, const RoomUserInfo& op, bool started, bool isPublic,
                               bool noLink) {
    // Same split as BuildMicStartStopHtml: plain names when the show ends, and linked names or
    // self words when it starts.
    if (!started) return Fill("[提示] %s 结束 %s 的视频直播<BR>", {PlainName(op), PlainName(invited)});
    std::string opName = IsSelf(op) ? Black("我") : BuildUserNameHtml(op, false, false);
    std::string invitedName = IsSelf(invited) ? Black("您") : BuildUserNameHtml(invited, false, false);
    return Fill("%s %s <SPAN style=\"color:#000000;\">邀请 %s 上%s直播</SPAN>%s<BR>",
                {BuildMicTypeIconHtml(), opName, invitedName, isPublic ? "公麦" : "私麦", MicLink(noLink)});
}

std::string BuildMicConnectFailHtml(uint32_t roomId, uint32_t uid) {
    // The local user gets a fixed line. For anyone else, the room manager's record is read and the
    // name is linked here by hand, with 13px spans and the level picture only above level 200.
    // Both ids in this link are written signed.
    if (uid == CGlobalDataApp::GetInstance().GetUid()) return "[提示] 连接失败，暂时无法发布<BR>";
    RoomUserInfo user;
    CRoomInfoMgr::GetInstance().GetRoomUser(roomId, uid, user);
    const std::string id = Signed(user.uid);
    std::string link =
        LevelImage(user.level) +
        Fill("<SPAN style=\"CURSOR: hand\" " TAB12 "%soncontextmenu=\"window.external.SelectRUser('%s')\"" TAB12
             "onclick=\"window.external.SelectUser('%s')\"><U><SPAN " TAB12
             "style=\"FONT-SIZE: 13px\">%s</SPAN><SPAN " TAB12 "style=\"FONT-SIZE: 13px\">(%s)</SPAN></U></SPAN>",
             {OwnMark(), id, id, EscapeHtml(user.nickname), Signed(ShownId(user))});
    return Fill("[提示] 连接失败，暂时无法收看%s的视频直播<BR>", {link});
}

std::string BuildWelWordSetHtml(const std::string& words) {
    // Accepted words are converted like chat text, with face codes and the word filter. Refused
    // words are replaced by CheckedMessage's tip.
    return BuildTipHtml("迎宾语设置成功(" +
                        (OutsideMarkupOk(words) ? ConvertChatTextToHtml(words) : CheckedMessage(words)) + ")");
}

std::string BuildMicJoinFailText(const std::string& reason) {
    // kFrame counts the frame and the terminating NUL, so the cut reason plus the frame fits in
    // kLine bytes. GbkSafeCut keeps a double-byte character whole. Example: a 600-byte reason
    // keeps at most kLine - kFrame bytes.
    constexpr size_t kLine = 512, kFrame = sizeof("上麦失败()");  // the frame and the NUL
    std::string cut = reason.substr(0, Charset::GbkSafeCut(reason.data(), reason.size(), kLine - kFrame));
    return Fill("上麦失败(%s)", {EscapeHtml(cut)});
}

std::string BuildGetMicInfoFailHtml() {
    // The retry link calls window.external.GetMicInfo from both a click and the context menu.
    return "[提示] 获取麦列表失败(" TAB11
           "<SPAN style=\"cursor: pointer;color:#0c67c1;text-decoration:underline;\" " TAB11 +
           OwnMark() +
           "oncontextmenu=\"window.external.GetMicInfo()\"" TAB11 "onclick=\"window.external.GetMicInfo()\">" TAB11
           "点击重新获取</SPAN>)<BR>";
}

std::string BuildTmpNoticeHtml(const RoomUserInfo& sender, const std::string& text) {
    // A refused text yields only the refusal line. An accepted text is converted and shown beside
    // icon 61005, with the sender (unmasked, without title) and the time.
    if (!OutsideMarkupOk(text)) return RefusedLine("临时公告");
    return Fill(
        "<div style=\"float:left;\">%s</div>" TAB11 "<div style=\"overflow:hidden;zoom:1;\">" TAB11
        "%s<SPAN style=\"color:#fe0101\"> -- </SPAN>" TAB11 "<SPAN style=\"color:#0c67c1\">%s 发布 %s</SPAN>" TAB11
        "</div>",
        {IconImage(61005), ConvertChatTextToHtml(text), BuildUserNameHtml(sender, false, false), FormatChatTime()});
}

std::string BuildLinkNoticeHtml(const RoomNoticeInfo& notice) {
    // Written as text, yet refused as every notice text is that the whitelist refuses.
    if (!OutsideMarkupOk(notice.text)) return RefusedLine("房间公告");
    // Without icon 61004 no notice line is written at all, even when a text or a picture exists.
    std::string head = IconImage(61004);
    if (head.empty()) return std::string();
    std::string textPart, picturePart, href;
    // linked only decides whether the picture is wrapped in the anchor; the text gets its own
    // anchor from LinkedText.
    bool linked = !notice.link.empty() && NoticeHref(notice.link, href);
    if (!notice.text.empty()) textPart = LinkedText(EscapeHtml(notice.text), notice.link);
    std::string src;
    if (!notice.picture.empty() && NoticeHref(notice.picture, src)) {
        // The picture keeps its own text as source; only a refused scheme drops it.
        std::string image = "<image src=\"" + EscapeHtml(notice.picture) + "\" border=\"0\"/>";
        picturePart = linked ? Fill("<a href=\"%s\" target=\"_blank\">%s</a>", {href, image}) : image;
    }
    // There are three layouts, chosen by which parts exist; with neither part the result is an
    // empty string.
    if (!textPart.empty() && !picturePart.empty())
        return Fill("<div style=\"float:left;\">%s</div>" TAB12
                    "<div style=\"overflow:hidden;zoom:1;\"><SPAN "
                    "style=\"color:#000000\">%s</SPAN></div>" TAB12 "<div >%s</div>",
                    {head, textPart, picturePart});
    if (!textPart.empty())
        return Fill("<div style=\"float:left;\">%s</div>" TAB12
                    "<div style=\"overflow:hidden;zoom:1;\"><SPAN "
                    "style=\"color:#000000\">%s</SPAN></div>",
                    {head, textPart});
    if (!picturePart.empty())
        return Fill("<div style=\"float:left;\">%s</div>" TAB12 "<div >%s</div>", {head, picturePart});
    return std::string();
}

std::string BuildSysNoticeHtml(const std::string& text, const std::string& link) {
    if (!OutsideMarkupOk(text)) return RefusedLine("系统公告");
    // Icon 61006, when present, is followed by a line break, and the checked text is linked as
    // given.
    return Fill("%s%s %s<BR>", {IconImage(61006, "<BR>"), LinkedText(text, link), FormatChatTime()});
}

namespace {

std::string DirectorFor(const char* request) {
    return BuildCallDirectorLink(request);
}
// The shared head of the two microphone upgrade tips.
const char* const kUpgrade = "升级成为大亨贵族自由畅聊，公麦、私麦不受限！";

}  // namespace

std::string BuildFavNeedLoginTip() {
    return BuildTipHtml("登录后才能收藏房间噢，" + BuildLoginRegisterLinks() + "。");
}
std::string BuildTrumpetNeedLoginTip() {
    return BuildTipHtml("您现在还不能使用小喇叭，" + BuildLoginRegisterLinks());
}
std::string BuildRechargeNeedLoginTip() {
    return BuildTipHtml(BuildLoginRegisterLinks() + "充值。酷炫礼物和美女主播等你来！");
}
std::string BuildGuestWelcomeTip() {
    return BuildTipHtml("游客的欢迎别人看不到哦，" + BuildLoginRegisterLinks() + "去欢迎TA吧！");
}
std::string BuildPrivateMicUpgradeTip() {
    return BuildTipHtml(kUpgrade + DirectorFor("我想使用私麦功能。"));
}
std::string BuildPublicMicUpgradeTip() {
    return BuildTipHtml(kUpgrade + DirectorFor("我想使用公麦功能。"));
}
std::string BuildTmpNoticeUpgradeTip() {
    return BuildTipHtml("升级成为大亨贵族就可以发公告了，快加入小伙伴们吧！" + DirectorFor("我想使用临时公告功能。"));
}
std::string BuildWelcomeUpgradeTip() {
    return BuildTipHtml("升级大亨就能欢迎TA了，详情咨询官方代理！");
}
std::string BuildPrivateMicLiveTip(int liveCount) {
    // A positive count names how many are live, and zero or less gives the waiting text. Both
    // forms carry the same private-mic DirectorFor request.
    if (liveCount > 0)
        return BuildTipHtml(StringUtility::Format("悄悄的告诉你，有[ %d ]个美女在私麦表演，很精彩喔！", liveCount) +
                            DirectorFor("我想使用私麦功能。") + "查看。");
    return BuildTipHtml("即将有美女上私麦表演，还犹豫吗？" + DirectorFor("我想使用私麦功能。") + "不再错过。");
}
std::string BuildTrumpetCoinTip() {
    // Not wrapped in BuildTipHtml, so the line has no prefix and no line break.
    return "您还差一点Z币就能发送小喇叭了，" + DirectorFor("我想使用小喇叭功能");
}
