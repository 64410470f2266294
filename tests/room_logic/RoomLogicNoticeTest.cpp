// The notice dispatch and the chat-message callbacks against the room store and a recording room window.
#include <gtest/gtest.h>

#include "MsgClientThread.h"
#include "NoticeReader.h"
#include "RoomInfoMgr.h"
#include "RoomLogic.h"
#include "RoomLogicTestEnv.h"
#include "ZqLib.h"

namespace {

using namespace roomlogictest;

// Room id given to the store in SetUp and removed in TearDown. Notices that carry id or rid 3003
// address this room; 9999 in the table test is a room the logic does not hold.
constexpr uint32_t kRoom = 3003;

// Each test gets a room with three users, a room window `ui` and a frame window `frame`. Init
// receives the frame's handle, so room-level events such as leaving the room, a full room or a
// login elsewhere are checked on `frame`. Per-user and chat events are checked on `ui`.
class RoomNotices : public ::testing::Test {
protected:
    void SetUp() override {
        roomlogictest::SetUp();
        // Coins 100 at version 5 give the baseline for the version checks. A notifyuserinfo for me
        // at version 4 leaves 100 in place, and one at version 6 stores the new value 9.
        CGlobalDataApp::GetInstance().UpdateAccount([](UserAccount& a) {
            a.uid = kSelf;
            a.beautyid = 51001;
            a.xiubi = 100;
            a.xiubiver = 5;
        });
        CRoomInfoMgr& store = CRoomInfoMgr::GetInstance();
        ChatServerInfo chat;
        chat.joinId = 77;
        store.InsertRoom(kRoom, chat);
        // The tests address kSelf as "1001". Each chatid is "<uid>_c", so ChatIdToUid maps it back
        // to the uid, and each beautyid is 50000 + uid. Only 1003 starts with role 20, so the
        // notifyrole row that sets 20 on it changes nothing.
        for (uint32_t uid : {kSelf, 1002u, 1003u}) {
            RoomUserInfo u;
            u.uid = uid;
            u.nickname = "u" + std::to_string(uid);
            u.chatid = std::to_string(uid) + "_c";
            u.beautyid = 50000 + uid;
            u.role = uid == 1003 ? 20 : 0;
            store.AddRoomUser(kRoom, u);
        }
        ui.Open();
        ui.SetRoomID(kRoom);
        frame.Open();
        // The logic reads time only through this lambda, so a test moves the logic's clock by
        // assigning `now`; the wrap test depends on this.
        logic.SetTickSource([this] { return now.load(); });
        logic.SetRoomUI(&ui);
        logic.Init(frame.GetHWND(), kRoom);
    }
    // Stops the logic before its room leaves the singleton store, so the next test's InsertRoom of
    // the same id starts from an empty room.
    void TearDown() override {
        logic.UnInit();
        CRoomInfoMgr::GetInstance().RemoveRoom(kRoom);
        roomtest::SetUpOnce();
    }
    // Calls DealChatSysMsg directly, past the early-notice cache of NotifySysMsg. That is why
    // these notices post although the fixture never marks the window ready or the user list
    // loaded.
    void Notice(const std::string& cmd, const std::string& body) {
        logic.DealChatSysMsg(cmd, ReadNoticeBody(cmd, body));
    }
    // Posted messages pile up in the window across calls, so callers clear `posted` first when
    // they want one step's codes only.
    std::vector<int> Settle(RecordingWindow& w) {
        PumpMessagesFor(30);
        return w.Codes();
    }

    std::atomic<uint32_t> now{100000};
    RecordingWindow ui, frame;
    CRoomLogic logic;
};

TEST_F(RoomNotices, UsersComeAndGo) {
    // My own exit closes the room and touches nothing else.
    Notice("notifyexit", Body({{"id", "1001"}, {"cnt", "3"}}));
    // Value carries the room id, so the frame can tell which room closed.
    EXPECT_EQ(Settle(frame), std::vector<int>{ROOM_NOTIFY_ROOM_LEFT});
    EXPECT_EQ(frame.posted[0].value, LPARAM(kRoom));
    EXPECT_TRUE(Settle(ui).empty());

    // An exit, then an enter before the sweep: 17, then 16, and the user stays.
    Notice("notifyexit", Body({{"id", "1002"}, {"cnt", "2"}}));
    // The leaver is out of IsUserInRoom at once, but an enter before the sweep keeps the user. The
    // notice's "cnt" of 2 reaches the window as the leave's number.
    EXPECT_FALSE(logic.IsUserInRoom(1002));
    Notice("notifyenter", Body({{"id", "1002"},
                                {"nickname", "%C4%E3"},
                                {"chatid", "1002_c"},
                                {"level", "1"},
                                {"beautyid", "51002"},
                                {"photoid", "0"},
                                {"role", "0"},
                                {"cnt", "3"}}));
    // The leave comes first, and the re-entered user is announced exactly once.
    std::vector<int> codes = Settle(ui);
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(codes[0], ROOM_NOTIFY_USER_LEAVE);
    EXPECT_EQ(ui.posted[0].number, 2);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), ROOM_NOTIFY_USER_ENTER), 1);
    EXPECT_TRUE(logic.IsUserInRoom(1002));
    RoomUserInfo u;
    ASSERT_TRUE(CRoomInfoMgr::GetInstance().GetRoomUser(kRoom, 1002, u));
    EXPECT_EQ(u.nickname, "\xC4\xE3");

    // A leave is swept between 10 and 20 seconds later, across a wrap of the tick count.
    now = 0xFFFFF000u;
    Notice("notifyexit", Body({{"id", "1003"}, {"cnt", "2"}}));
    EXPECT_EQ(logic.PendingLeaveCount(), 1u);
    // Unsigned 32-bit arithmetic: 0xFFFFF000 is 4294963200, and adding 20001 wraps to 20905. 20905
    // - 4294963200 modulo 2^32 is again 20001, past the 20-second upper bound, so the sweep must
    // treat the tick difference as unsigned.
    now += 20001;
    EXPECT_TRUE(PumpUntil([&] { return logic.PendingLeaveCount() == 0; }, 3000));
    EXPECT_FALSE(CRoomInfoMgr::GetInstance().HasUser(kRoom, 1003));

    // Other letter cases are no command.
    size_t before = Settle(ui).size();
    // Command names match by exact case: "NotifyEnter" posts nothing and adds no user.
    Notice("NotifyEnter", Body({{"id", "1004"},
                                {"nickname", "x"},
                                {"chatid", "1004"},
                                {"level", "1"},
                                {"beautyid", "1"},
                                {"photoid", "0"},
                                {"role", "0"},
                                {"cnt", "3"}}));
    EXPECT_EQ(Settle(ui).size(), before);
    EXPECT_FALSE(CRoomInfoMgr::GetInstance().HasUser(kRoom, 1004));
}

// Each row gives the codes the room window must show and the codes the frame must show for one
// notice.
TEST_F(RoomNotices, UserRoomAndOperationNotices) {
    const struct {
        const char* cmd;
        std::string body;
        std::vector<int> room, frameCodes;
    } rows[] = {
        {"notifyuserinfo", Body({{"id", "1002"}, {"xiubi", "9"}, {"xiubiver", "9"}}), {ROOM_NOTIFY_USER_CHANGED}, {}},
        {"notifyuserinfo", Body({{"id", "1001"}, {"xiubi", "9"}, {"xiubiver", "4"}}), {}, {}},
        {"notifyroominfo", Body({{"id", "9999"}, {"name", "x"}}), {}, {}},
        {"notifyop", Body({{"type", "6"}, {"tid", "1002"}, {"fid", "1003"}}), {}, {}},
        {"notifyop", Body({{"type", "6"}, {"tid", "1001"}, {"fid", "1003"}}), {}, {ROOM_NOTIFY_ROOM_FULL}},
        {"notifyop", Body({{"type", "7"}, {"tid", "1002"}, {"fid", "1003"}}), {}, {}},
        {"notifyop", Body({{"type", "2"}, {"tid", "1002"}, {"fid", "1003"}}), {ROOM_NOTIFY_CHAT_LINE}, {}},
        {"notifyrole", Body({{"tid", "1003"}, {"fid", "1002"}, {"rid", "1"}, {"role", "20"}}), {}, {}},
        {"notifyrole",
         Body({{"tid", "1002"}, {"fid", "4242"}, {"rid", "1"}, {"role", "30"}}),
         {ROOM_NOTIFY_ROLE_CHANGED},
         {}},
        {"notifylogin", Body({{"id", "1001"}}), {}, {ROOM_NOTIFY_LOGIN_ELSEWHERE}},
        {"notifyrestart", "", {}, {ROOM_NOTIFY_SERVER_RESTART}},
        {"notifywelword", "wellist{\nwelword<uid|word>{\n1002|hi\n1003|yo\n}\n}\n", {}, {}},
    };
    // Both windows are cleared per row. The frame's codes are read after the same pump Settle ran
    // for `ui`.
    for (auto& r : rows) {
        ui.posted.clear();
        frame.posted.clear();
        Notice(r.cmd, r.body);
        EXPECT_EQ(Settle(ui), r.room) << r.cmd << " " << r.body;
        EXPECT_EQ(frame.Codes(), r.frameCodes) << r.cmd << " " << r.body;
    }
    // Balances of another user are not stored in the room; my older coin version changes nothing.
    EXPECT_EQ(CGlobalDataApp::GetInstance().GetAccount().xiubi, 100u);
    // Mute state 2 comes from the notifyop type-2 row. Role 30 comes from the second notifyrole
    // row, applied though its fid 4242 is no room user.
    EXPECT_EQ(CRoomInfoMgr::GetInstance().GetUserMuteState(kRoom, 1002), 2u);
    EXPECT_EQ(CRoomInfoMgr::GetInstance().GetUserRole(kRoom, 1002), 30u);
    // Two welcome words leave the room's count below full.
    EXPECT_FALSE(CRoomInfoMgr::GetInstance().IsWelWordCoundFull(kRoom));
}

TEST_F(RoomNotices, MyOwnDetailsReachTheFrame) {
    // An older coin version still posts WM_UPDATE_MY_INFO to the frame, while the room window gets
    // nothing.
    Notice("notifyuserinfo", Body({{"id", "1001"}, {"xiubi", "9"}, {"xiubiver", "4"}}));
    PumpMessagesFor(30);
    ASSERT_EQ(frame.posted.size(), 1u);
    EXPECT_EQ(frame.posted[0].msg, WM_UPDATE_MY_INFO);
    EXPECT_TRUE(ui.posted.empty());
    // Version 6 is newer than 5, so both fields change. The window gets one USER_CHANGED whose
    // number ORs both flags.
    Notice("notifyuserinfo", Body({{"id", "1001"}, {"level", "7"}, {"xiubi", "9"}, {"xiubiver", "6"}}));
    EXPECT_TRUE(ui.WaitCode(ROOM_NOTIFY_USER_CHANGED));
    EXPECT_EQ(ui.posted.back().number, USER_CHANGE_LEVEL | USER_CHANGE_COIN);
    UserAccount a = CGlobalDataApp::GetInstance().GetAccount();
    EXPECT_EQ(a.xiubi, 9u);
    EXPECT_EQ(a.level, 7u);
}

// For each notice kind, the text either survives the whitelist (`shows`) or is replaced whole by
// the invalid-HTML tip.
TEST_F(RoomNotices, UntrustedNoticeTextsPassTheWhitelist) {
    const struct {
        const char* cmd;
        std::string body;
        int flags;
        const char* shows;  // a part of the line, or null: the tip replaces it
    } rows[] = {
        {"notifyroominfo", Body({{"id", "3003"}, {"msg1", UrlEncode::Encode("00050005hello")}}), 3, "hello"},
        {"notifyroominfo", Body({{"id", "3003"}, {"msg2", UrlEncode::Encode("00200020<span onmouseover=x>a</span>")}}),
         3, nullptr},
        {"notifynotice", Body({{"content", UrlEncode::Encode("<b>up</b>")}, {"link", "http://a/\"x"}}), 4, "up"},
        {"notifynotice", Body({{"content", UrlEncode::Encode("<img src=x onerror=y>")}, {"link", ""}}), 4, nullptr},
        {"notifytmpnotice", Body({{"id", "1002"}, {"word", UrlEncode::Encode("<script>x</script>")}}), 2, nullptr},
        {"notifybroadcast",
         Body(
             {{"word", UrlEncode::Encode("hi")}, {"id", "1002"}, {"beautyid", "0"}, {"nickname", "n"}, {"level", "1"}}),
         4, "1002"},
    };
    for (auto& r : rows) {
        ui.posted.clear();
        Notice(r.cmd, r.body);
        ASSERT_TRUE(ui.WaitCode(ROOM_NOTIFY_CHAT_LINE)) << r.cmd;
        const Posted& p = ui.posted.back();
        EXPECT_EQ(p.flags, r.flags) << r.cmd;
        if (r.shows) EXPECT_NE(p.text.find(r.shows), std::string::npos) << p.text;
        else EXPECT_NE(p.text.find("无效html标签"), std::string::npos) << p.text;
        // Checked on every row: the link's quote-and-x must never appear verbatim in the posted
        // text.
        EXPECT_EQ(p.text.find("\"x"), std::string::npos) << p.text;
    }
}

TEST_F(RoomNotices, GiftsStampsAndMicrophones) {
    // The gift lambda clears `ui`, sends one notifygift with hiscnt 0, pumps, and counts the chat
    // lines that went out at once.
    ui.chatReady = false;  // paced and cheque lines wait
    auto gift = [&](const char* from, const char* to, const char* gid, const char* cnt) {
        ui.posted.clear();
        Notice("notifygift", Body({{"fid", from}, {"tid", to}, {"gid", gid}, {"cnt", cnt}, {"hiscnt", "0"}}));
        PumpMessagesFor(30);
        return ui.Count(ROOM_NOTIFY_CHAT_LINE);
    };
    // 98 units of gift 501 give no immediate line, but 99 give one. All units still go to the
    // pacer, which cannot write while the chat view is not ready.
    EXPECT_EQ(gift("1002", "1001", "501", "98"), 0u);
    EXPECT_EQ(gift("1002", "1001", "501", "99"), 1u);
    // Gift 21012 becomes a cheque, held because the chat view is not ready.
    EXPECT_EQ(gift("1002", "1001", "21012", "150"), 0u);
    EXPECT_EQ(gift("1002", "1003", "501", "150"), 0u);
    std::vector<RoomGiftRecord> received;
    CRoomInfoMgr::GetInstance().GetRecvGiftRecords(kRoom, received);
    // Only the three gifts sent to me (1001) are stored as received; the gift to 1003 is not.
    EXPECT_EQ(received.size(), 3u);
    // 98 + 99 + 150 = 347 paced units. The 150 come from the gift to 1003; the cheque gift adds no
    // units.
    EXPECT_EQ(logic.GiftShows().PendingUnits(), 98u + 99 + 150);
    EXPECT_EQ(logic.GiftShows().PendingCheques(), 1u);

    // Stamps: nothing without the room id; tag 0 clears and posts 19 with 0x40.
    CRoomInfoMgr::GetInstance().SetUserTag(kRoom, 1002, 9);
    ui.posted.clear();
    Notice("notifytag", Body({{"tid", "1002"}, {"tagid", "0"}}));
    EXPECT_TRUE(Settle(ui).empty());
    Notice("notifytag", Body({{"tid", "1002"}, {"tagid", "0"}, {"rid", "3003"}}));
    EXPECT_EQ(Settle(ui), std::vector<int>{ROOM_NOTIFY_USER_CHANGED});
    EXPECT_EQ(ui.posted[0].number, USER_CHANGE_TAG);

    // Microphone off: 27, a line, then 39; on for me with op "listen": nothing.
    ui.posted.clear();
    Notice("notifymicoff", Body({{"tid", "1002"}, {"fid", "1002"}, {"idx", "1"}, {"type", "1"}}));
    EXPECT_EQ(Settle(ui), (std::vector<int>{ROOM_NOTIFY_MIC_OFF, ROOM_NOTIFY_CHAT_LINE, ROOM_NOTIFY_MIC_STATE}));
    ui.posted.clear();
    Notice("notifymicon", Body({{"tid", "1001"}, {"op", "listen"}, {"type", "1"}}));
    EXPECT_TRUE(Settle(ui).empty());
    // A publish on microphone type 1 ends with a stream message of kind 1 and sets my microphone
    // state to 1.
    Notice("notifymicon", Body({{"tid", "1001"},
                                {"op", "publish"},
                                {"type", "1"},
                                {"micattr", "3"},
                                {"idx", "0"},
                                {"url", "rtmp://x/live/a"},
                                {"tm", "1"},
                                {"md5", "m"},
                                {"fid", "1001"}}));
    std::vector<int> codes = Settle(ui);
    ASSERT_EQ(codes.back(), ROOM_NOTIFY_MIC_STREAM);
    EXPECT_EQ(ui.posted.back().stream.kind, 1);
    EXPECT_EQ(CRoomInfoMgr::GetInstance().GetUserMicState(kRoom, kSelf), 1u);
    // On a private microphone, by myself or put there: my line offers me no upgrade to watch myself.
    for (const char* fid : {"1001", "1002"}) {
        ui.posted.clear();
        Notice("notifymicon", Body({{"tid", "1001"},
                                    {"op", "publish"},
                                    {"type", "2"},
                                    {"micattr", "3"},
                                    {"idx", "4"},
                                    {"url", "rtmp://x/live/a"},
                                    {"tm", "1"},
                                    {"md5", "m"},
                                    {"fid", fid}}));
        Settle(ui);
        size_t lines = 0;
        // `++lines` is never zero, so the check runs on every chat line while the lines are
        // counted.
        for (const auto& p : ui.posted)
            if (p.code == ROOM_NOTIFY_CHAT_LINE && ++lines)
                EXPECT_EQ(p.text.find("ClickToWatchPrivateMic"), std::string::npos) << fid << ": " << p.text;
        EXPECT_EQ(lines, 1u) << fid;
        EXPECT_EQ(CRoomInfoMgr::GetInstance().GetUserMicState(kRoom, kSelf), 2u);
    }

    // A global gift from a hidden sender: masked unless I am involved.
    for (const char* to : {"51003", "51001"}) {
        Notice("notifyglobalgift", Body({{"fname", "a"},
                                         {"tname", "b"},
                                         {"gid", "501"},
                                         {"cnt", "1"},
                                         {"fbeautyid", "60000"},
                                         {"tbeautyid", to},
                                         {"rid", "1"},
                                         {"flevel", "1"},
                                         {"tlevel", "1"},
                                         {"tm", "0"},
                                         {"fhide", "1"}}));
    }
    ui.posted.clear();
    // The window is marked idle before each wait, so the second queued banner can go out after the
    // first.
    for (int i = 0; i < 2; ++i) {
        ui.bannerIdle = true;
        ASSERT_TRUE(ui.WaitCode(ROOM_NOTIFY_GLOBAL_GIFT, size_t(i + 1)));
    }
    std::vector<std::string> senders;
    for (auto& p : ui.posted)
        if (p.code == ROOM_NOTIFY_GLOBAL_GIFT) senders.push_back(p.banner.senderName);
    // Banners leave in notice order: the masked one to 1003 first, then the one to me.
    EXPECT_EQ(senders, (std::vector<std::string>{"神秘人", "a"}));
}

TEST_F(RoomNotices, ChatMessagesAreDecodedAndChecked) {
    // Leading digits are read and the rest is ignored. An empty id gives 0, and 4294967297 is 2^32
    // + 1, which wraps to 1.
    EXPECT_EQ(CRoomLogic::ChatIdToUid("12345_x"), 12345u);
    EXPECT_EQ(CRoomLogic::ChatIdToUid(""), 0u);
    EXPECT_EQ(CRoomLogic::ChatIdToUid("4294967297"), 1u);

    const struct {
        std::string to, text;
        int flags;
        const char* shows;
    } rows[] = {
        {"", UrlEncode::EncodeQuery("hello world"), 1, "hello world"},
        {"1001_c", UrlEncode::EncodeQuery("\xC4\xE3\xBA\xC3"), 2, "\xC4\xE3\xBA\xC3"},
        {"1003_c", UrlEncode::EncodeQuery("<span onmouseover=\"x()\">a</span>"), 1, "无效html标签"},
    };
    for (auto& r : rows) {
        ui.posted.clear();
        logic.NotifyPubMsg("n", "m", "1002_c", r.to, r.text);
        ASSERT_TRUE(ui.WaitCode(ROOM_NOTIFY_CHAT_LINE));
        EXPECT_EQ(ui.posted[0].flags, r.flags) << r.text;
        EXPECT_NE(ui.posted[0].text.find(r.shows), std::string::npos) << ui.posted[0].text;
    }
    // Whispers before the room window is ready wait in the logic (bounded) and go to the window once;
    // later ones are lines.
    ui.posted.clear();
    // One early whisper and kMaxPendingWhispers + 5 more arrive while the window is not ready.
    // None is posted.
    logic.NotifyPriMsg("n", "1002_c", UrlEncode::EncodeQuery("<b>early</b>"));
    for (size_t i = 0; i < CRoomLogic::kMaxPendingWhispers + 5; ++i) logic.NotifyPriMsg("n", "1003_c", "x");
    PumpMessagesFor(30);
    EXPECT_TRUE(ui.posted.empty());
    logic.SetRoomWindowReady(true);
    std::vector<PendingPrivateMsg> early = logic.TakePendingWhispers();
    // Exactly the bound is kept, and the first whisper is still at the front, so the overflow
    // drops the later ones. Its text is URL-decoded but kept as raw markup.
    ASSERT_EQ(early.size(), CRoomLogic::kMaxPendingWhispers);
    EXPECT_EQ(early[0].senderUid, 1002u);
    EXPECT_EQ(early[0].text, "<b>early</b>");
    // Taking the whispers empties the store, so the window receives them once.
    EXPECT_TRUE(logic.TakePendingWhispers().empty());
    logic.NotifyPriMsg("n", "1002_c", UrlEncode::EncodeQuery("<b>psst</b>"));
    ASSERT_TRUE(ui.WaitCode(ROOM_NOTIFY_CHAT_LINE));
    EXPECT_EQ(ui.posted[0].flags, CHAT_VIEW_OWN);
    EXPECT_NE(ui.posted[0].text.find("psst"), std::string::npos);

    // Not connected: a tip line and false; nothing else.
    ui.posted.clear();
    // Sending while not connected returns false and writes one tip line in the own view.
    EXPECT_FALSE(logic.SendChatMsg(0, "x", true));
    ASSERT_TRUE(ui.WaitCode(ROOM_NOTIFY_CHAT_LINE));
    EXPECT_EQ(ui.posted[0].flags, CHAT_VIEW_OWN);
}

// A flooding chat server bounds nothing: the notices kept while the window is not ready (oldest dropped),
// the chat lines waiting for the window, the live-signature requests of one microphone.
TEST_F(RoomNotices, FloodsFromTheChatServerAreBounded) {
    // 24 broadcasts, each padded with 1 MiB, arrive before the window is ready, so all go to the
    // early-notice cache.
    const std::string pad(1 << 20, 'p');
    for (int i = 0; i < 24; ++i)
        logic.NotifySysMsg("notifybroadcast", Body({{"word", "w" + std::to_string(i) + "w"},
                                                    {"id", "1002"},
                                                    {"beautyid", "1"},
                                                    {"nickname", "n"},
                                                    {"level", "1"},
                                                    {"pad", pad}}));
    logic.SetRoomWindowReady(true);
    logic.SetUserListLoaded(true);
    ui.posted.clear();
    // Marking the window ready replays nothing by itself. This notifyrestart is the next notice
    // that pushes the cache out.
    logic.NotifySysMsg("notifyrestart", "cmd=notifyrestart\n");
    PumpMessagesFor(50);
    std::string all;
    for (auto& p : ui.posted) all += p.text;
    // The newest cached broadcast is shown, the first is gone, and fewer than 20 lines reach the
    // window.
    EXPECT_LT(ui.Count(ROOM_NOTIFY_CHAT_LINE), 20u);
    EXPECT_NE(all.find("w23w"), std::string::npos);
    EXPECT_EQ(all.find("w0w"), std::string::npos);

    // Lines waiting for the window: at most the bound, and taken again once the window has caught up.
    ui.posted.clear();
    // 3000 lines in one burst reach the window only up to kMaxPendingLines.
    for (int i = 0; i < 3000; ++i) logic.NotifyPubMsg("a", "", "1002_c", "", "hello");
    PumpMessagesFor(50);
    EXPECT_EQ(ui.Count(ROOM_NOTIFY_CHAT_LINE), size_t(CRoomLogic::kMaxPendingLines));
    // After the pump the window has caught up, so one more line is taken again.
    logic.NotifyPubMsg("a", "", "1002_c", "", "again");
    ASSERT_TRUE(ui.WaitCode(ROOM_NOTIFY_CHAT_LINE, size_t(CRoomLogic::kMaxPendingLines) + 1));

    // A thousand microphone notices of one microphone ask for its live signature once.
    CMsgClientThread& worker = CMsgClientThread::GetInstance();
    size_t queued = worker.QueueSize();
    for (int i = 0; i < 1000; ++i)
        Notice("notifymicon", Body({{"tid", "1002"}, {"fid", "1002"}, {"type", "1"}, {"idx", "1"}}));
    // The worker queue grows by at most one for the thousand notices of microphone 1 of user 1002.
    EXPECT_LE(worker.QueueSize(), queued + 1);
}

TEST_F(RoomNotices, EarlyNoticesAreReplayedInOrderBeforeTheNextOne) {
    const std::string gbk = "\xC4\xE3\xBA\xC3\x5C";
    logic.NotifySysMsg("notifybroadcast",
                       Body({{"word", "first"}, {"id", "1002"}, {"beautyid", "1"}, {"nickname", gbk}, {"level", "1"}}));
    // The cmd argument says notifyrestart, but the body names notifylogin for me.
    logic.NotifySysMsg("notifyrestart", "cmd=notifylogin\nid=1001\n");
    PumpMessagesFor(30);
    // Both notices came before the window and user list were ready, so both wait in the cache.
    EXPECT_TRUE(ui.posted.empty());
    logic.SetRoomWindowReady(true);
    logic.SetUserListLoaded(true);
    PumpMessagesFor(30);
    EXPECT_TRUE(ui.posted.empty());  // the cache waits for the next notice
    logic.NotifySysMsg(
        "notifybroadcast",
        Body({{"word", "second"}, {"id", "1002"}, {"beautyid", "1"}, {"nickname", "n"}, {"level", "1"}}));
    ASSERT_TRUE(ui.WaitCode(ROOM_NOTIFY_CHAT_LINE, 2));
    EXPECT_NE(ui.posted[0].text.find("first"), std::string::npos);
    EXPECT_NE(ui.posted[0].text.find(gbk), std::string::npos);  // raw GBK bytes survive the cache
    EXPECT_NE(ui.posted[1].text.find("second"), std::string::npos);
    // The body's cmd line took over on replay: the second cached notice became notifylogin.
    EXPECT_EQ(Settle(frame), std::vector<int>{ROOM_NOTIFY_LOGIN_ELSEWHERE});
}

}  // namespace

namespace {

// UnInit ends the first room, and the stop signalled after it belongs to that room. After re-Init,
// 300 ms of pumping must bring neither the disconnect tip nor a queued worker request.
TEST_F(RoomNotices, AStopLeftFromThePreviousRoomStartsNoReconnect) {
    logic.UnInit();
    logic.SignalChatStopped();
    // The room window is attached again before Init, in the same order as in SetUp.
    logic.SetRoomUI(&ui);
    logic.Init(frame.GetHWND(), kRoom);
    PumpMessagesFor(300);
    EXPECT_EQ(ui.FindLine("聊天服务断开"), nullptr);
    EXPECT_EQ(CMsgClientThread::GetInstance().QueueSize(), 0u);
    // A stop signalled after Init belongs to the current room and does post the disconnect tip.
    logic.SignalChatStopped();  // a stop in this room does
    EXPECT_TRUE(ui.WaitLine("聊天服务断开"));
}

}  // namespace
