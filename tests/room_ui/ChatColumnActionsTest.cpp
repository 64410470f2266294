// The chat column's answers to the page calls of chat lines (clicked in a pane on the headless engine) and its
// buttons: welcome and thanks notices with the users' texts escaped, the director call with page words
// whitelisted, the colour-bar intervals, the shield menu, the popups' openers.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <memory>

#include "ChatColumnPopups.h"
#include "ChatHtml.h"
#include "DealMainCenter.h"
#include "HeadlessWebView.h"
#include "RoomInfoMgr.h"
#include "RightColumnTips.h"
#include "RoomRequests.h"
#include "RoomWindow.h"
#include "RoomWebLinks.h"
#include "RoomTestEnv.h"
#include "RoomUiFakes.h"
#include "UIlib.h"
#include "ZQCommands.h"
#include "ZqLib.h"
#include "ZqModConfig.h"
#include "TestUtil.h"
#include "UITestDriver.h"
#include "UiTestSupport.h"

using namespace DuiLib;

using namespace roomui;

namespace {

// kRoom is the room every column reports; kOther is the second user, whose nickname carries
// markup; kDirector is added with role 40 by the director cases only.
constexpr uint32_t kRoom = 7101;
constexpr uint32_t kOther = 2002;
constexpr uint32_t kDirector = 2004;

// Halvec whose rights check grants only right 18, and only while welcome is true. Cases switch
// welcome off to withdraw that right for welcome, thanks and temporary-notice clicks.
class Rights : public roomtest::FakeHalvec {
public:
    bool welcome = true;
    bool HasRight(int r, int, int) override { return r == 18 && welcome; }
    void GetColorBarMap(ColorBarCatalogCopy& out) override {
        // Every catalogue colour bar goes under one default group, keyed by its id; the menu test
        // expects the ids in ascending order.
        for (const auto& [id, bar] : colorBars) out[CatalogGroupInfo{}][uint32_t(id)] = new CatalogItem(bar);
    }
};

// Shared setup, run by every Column. The static lambda runs once: private folders, Win32, the
// filled catalogue, plus a rose gift and colour bar 5 whose names let tests check escaping and
// menu text. Each call then reinstalls the catalogue, restores right 18, resets the account to
// kSelf with sid 9 and level 300, and rebuilds the room with only kSelf and kOther. State a case
// changed therefore does not reach the next case.
Rights& ActionsSetup() {
    static Rights halvec;
    static bool done = [] {
        roomtest::UsePrivateFolders("varnet-chatactions");
        Win32Init();
        roomtest::Fill(halvec);
        GiftItem rose;
        rose.id = 30001;
        // The markup in the gift name must come out escaped in thanks notices, as "玫瑰&lt;i&gt;".
        rose.name = "玫瑰<i>";
        halvec.gifts[30001] = rose;
        CatalogItem bar;
        bar.id = 5;
        bar.name = "加油";
        halvec.colorBars[5] = bar;
        return true;
    }();
    (void)done;
    roomtest::UseCatalogue(halvec);
    halvec.welcome = true;
    CGlobalDataApp::GetInstance().UpdateAccount([](UserAccount& a) {
        a.uid = roomtest::kSelf;
        a.sid = 9;
        a.level = 300;
        a.loginType = 0;
    });
    CRoomInfoMgr& store = CRoomInfoMgr::GetInstance();
    // Removing and reinserting the room drops any user an earlier case added or hid.
    store.RemoveRoom(kRoom);
    store.InsertRoom(kRoom, ChatServerInfo{});
    for (uint32_t uid : {roomtest::kSelf, kOther}) {
        RoomUserInfo u;
        u.uid = uid;
        // The other user's nickname holds markup, so welcome and thanks notices can be checked for
        // escaping.
        u.nickname = uid == kOther ? "<b>evil" : "me";
        u.level = 250;
        store.AddRoomUser(kRoom, u);
    }
    return halvec;
}

// Room logic that records sent chats and brush-shield toggles, answers room membership from the
// room store, and counts login and registration requests; ready stands for the chat connection.
struct Logic : roomtest::NullRoomLogic {
    bool ready = true;
    int logins = 0, registers = 0;
    std::vector<std::tuple<uint32_t, std::string, bool>> sent;
    std::vector<bool> brush;
    uint32_t GetRoomID() override { return kRoom; }
    bool SendChatMsg(uint32_t t, const std::string& text, bool pub) override {
        sent.emplace_back(t, text, pub);
        return true;
    }
    bool IsUserInRoom(uint32_t uid) override { return CRoomInfoMgr::GetInstance().HasUser(kRoom, uid); }
    void SetShieldBrushGift(bool on) override { brush.push_back(on); }
    bool IsChatReady() override { return ready; }
    bool RequestLogin(IRoomUI*) override { return ++logins, true; }
    bool RequestRegister(IRoomUI*) override { return ++registers, true; }
};

struct Right : IRoomRightUI {
    uint32_t target = 0, located = 0;
    void SelectGiftTarget(uint32_t uid) override { target = uid; }
    void LocateUser(uint32_t uid) override { located = uid; }
};

// A room window as far as the column sees it.
struct Column : roomtest::NullRoomUI, roomtest::NullModalHost {
    Logic logic;
    Right right;
    CDealMainCenter center;
    CHeadlessChatView own, pub;
    CVerticalLayoutUI holder;
    // The constructor gives the combo a first item with tag 0, which stands for everyone; Target
    // reads the tag of the selected item.
    CComboUI* combo = new CComboUI;
    COptionUI box;
    std::vector<bool> shields;
    std::vector<std::string> posted;  // "cmd query"
    std::vector<CZQMessage*> last;

    // ActionsSetup comes first, so the room and account exist before the center is wired. Both
    // views are marked ready and both documents reported complete, so appends reach the views at
    // once. The request sink turns every outgoing message into "cmd query" text in posted and
    // reports success.
    Column() {
        ActionsSetup();
        auto* all = new CListLabelElementUI;
        all->SetTag(0);
        combo->Add(all);
        holder.Add(combo);
        own.SetReady(true);
        pub.SetReady(true);
        center.InitControls(this, this, &own, &pub, nullptr, combo, &box, nullptr);
        center.OnDocumentComplete(kPublicView);
        center.OnDocumentComplete(kOwnView);
        SetRoomRequestSink([this](CZQMessage* m) {
            std::string q;
            m->BuildSendString(q);
            posted.push_back(m->cmd + " " + q);
            return 1;
        });
    }
    // Clears the sink, so a later request never calls into a destroyed column.
    ~Column() override { SetRoomRequestSink(nullptr); }
    uint32_t Target() const { return uint32_t(combo->GetItemAt(combo->GetCurSel())->GetTag()); }

    uint32_t GetRoomID() override { return kRoom; }
    IRoomLogic* GetRoomLogic() override { return &logic; }
    bool GetDealUI(int kind, IRoomDealUI** out) override {
        *out = kind == 1 ? static_cast<IRoomDealUI*>(&center) : kind == 2 ? static_cast<IRoomDealUI*>(&right) : nullptr;
        return *out != nullptr;
    }
    // Own-view lines the room writes go through the center, so the test reads them from own.
    void AppendOwnViewHtml(const std::string& html) override { center.AppendMsgHtml(html, kOwnView); }
    void ShieldFlash(bool on) override { shields.push_back(on); }
};

// The i-th onclick handler of a chat line that calls `method`, as the page would run it.
std::string Handler(const std::string& line, int i, const char* method = "") {
    size_t at = 0;
    for (int n = 0; n <= i;) {
        at = line.find("onclick=\"", at);
        if (at == std::string::npos) return "";
        // Skips the nine characters of onclick=" to land on the handler body.
        at += 9;
        if (line.substr(at, line.find('"', at) - at).find(method) != std::string::npos) ++n;
    }
    return line.substr(at, line.find('"', at) - at);
}

// URL-decodes everything after "&word=" in a posted request, or gives "" when there is none.
std::string Decoded(const std::string& posted) {
    size_t w = posted.find("&word=");
    return w == std::string::npos ? "" : UrlEncode::Decode(posted.substr(w + 6));
}

}  // namespace

TEST(ChatColumnPageCalls, ClicksInChatLinesReachTheColumn) {
    ActionsSetup();
    RoomUserInfo other;
    other.uid = kOther;
    other.nickname = "<b>evil";
    // The user link the line builder writes for kOther; its first handler selects that user.
    const std::string userLink = BuildUserLinkHtml(kOther, other.nickname, 0);
    // The enter line's welcome links, as the line builder writes them for a rich user's entry.
    const std::string welcome =
        "<SPAN onclick=\"window.external.WelcomeUser('2002',0)\">[欢迎]</SPAN>"
        "<SPAN onclick=\"window.external.WelcomeUser('2002',1)\">[送礼欢迎]</SPAN>";
    GiftLineInfo gift;
    gift.giftId = 30001;
    gift.count = 3;
    gift.total = 3;
    // Thanks line for three roses from kOther; its first handler asks for a text thanks, its
    // second for a gift thanks.
    const std::string thanks = BuildGiftThanksHtml(gift, 30001, other);
    struct Case {
        const char* name;
        std::string handler;
        std::function<void(Column&)> prepare;
        // "own:<text>" a line of the own view; "post:<cmd> <decoded word part>"; "target:<uid>"; "login"
        std::vector<std::string> expect;
    };
    auto none = [](Column&) {};
    std::vector<Case> cases = {
        {"select", Handler(userLink, 0), none, {"target:2002", "right:2002"}},
        {"select gone",
         Handler(userLink, 0),
         [](Column&) { CRoomInfoMgr::GetInstance().RemoveRoomUser(kRoom, kOther); },
         {"own:该用户一溜小跑，已经离开房间了", "target:0"}},
        {"select everyone", "window.external.SelectUser('0')", none, {"target:0"}},
        {"welcome text",
         Handler(welcome, 0, "WelcomeUser"),
         none,
         {"post:sendtmpnotice 欢迎富豪[&lt;b&gt;evil(2002)]进入房间"}},
        {"welcome gift without the right",
         Handler(welcome, 1, "WelcomeUser"),
         [](Column&) { ActionsSetup().welcome = false; },
         {"post:sendgift gid=21007&cnt=1"}},
        {"welcome without the right",
         Handler(welcome, 0, "WelcomeUser"),
         [](Column&) { ActionsSetup().welcome = false; },
         {"own:" + BuildWelcomeUpgradeTip()}},
        {"welcome as guest",
         Handler(welcome, 0, "WelcomeUser"),
         [](Column&) {
             // With right 18 gone, level 100 marks the user as a guest, who gets the guest tip
             // instead of the upgrade tip.
             ActionsSetup().welcome = false;
             CGlobalDataApp::GetInstance().UpdateAccount([](UserAccount& a) { a.level = 100; });
         },
         {"own:" + BuildGuestWelcomeTip()}},
        {"welcome not connected",
         Handler(welcome, 0, "WelcomeUser"),
         [](Column& c) { c.logic.ready = false; },
         {"own:正在连接聊天服务，请稍后重试"}},
        {"welcome while hidden",
         Handler(welcome, 0, "WelcomeUser"),
         [](Column&) {
             // Marks the self user hidden in the room store; a hidden user may not send welcomes.
             RoomUserInfo me;
             CRoomInfoMgr::GetInstance().GetRoomUser(kRoom, roomtest::kSelf, me);
             me.hide = true;
             CRoomInfoMgr::GetInstance().UpdateRoomUser(kRoom, me);
         },
         {"own:隐身状态下，不能发送欢迎!"}},
        {"thanks text",
         Handler(thanks, 0, "ThanksSendGift"),
         none,
         {"post:sendtmpnotice 谢谢&lt;b&gt;evil(2002)送的:3个玫瑰&lt;i&gt;"}},
        {"thanks gift",
         Handler(thanks, 1, "ThanksSendGift"),
         [](Column&) { ActionsSetup().welcome = false; },
         {"post:sendgift gid=23001&cnt=1"}},
        {"thanks without the right",
         Handler(thanks, 0, "ThanksSendGift"),
         [](Column&) { ActionsSetup().welcome = false; },
         {"own:升级大亨就能感谢TA了，详情咨询官方代理"}},
        {"login link", Handler(BuildLoginRegisterLinks(), 0), none, {"login"}},
        {"director, none in the room", Handler(BuildCallDirectorLink("hello"), 0), none, {"chat:0 hello public"}},
        {"director",
         Handler(BuildCallDirectorLink("hello"), 0),
         [](Column&) {
             // Role 40 makes this user the director the call goes to.
             RoomUserInfo d;
             d.uid = kDirector;
             d.nickname = "dir";
             d.role = 40;
             CRoomInfoMgr::GetInstance().AddRoomUser(kRoom, d);
         },
         {"chat:2004 hello private", "target:2004"}},
        {"director with markup",
         Handler(BuildCallDirectorLink("<img src=x onerror=alert(1)>"), 0),
         none,
         {"own:聊天内容不能包含特殊html标签"}},
    };
    // Each case builds a fresh column, whose construction resets shared state, and a separate pane
    // whose callback is the center. Selecting kOther picks that user in the combo and the right
    // column; a user who has left gives a notice and falls back to everyone. Without right 18, the
    // gift variants still post sendgift (21007 for welcome, 23001 for thanks), while the text
    // variants show a tip. A director in the room gets the call privately and becomes the target;
    // otherwise the call goes public to 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Column col;
        webview::CHeadlessWebView* view = new webview::CHeadlessWebView();
        CWebChatView pane(view);
        pane.SetCallBack(&col.center);
        c.prepare(col);
        ASSERT_FALSE(c.handler.empty());
        view->PageHandler(c.handler);
        bool anyPost = false, anyChat = false;
        for (const std::string& e : c.expect) {
            // "own:" expects the text somewhere in the own view.
            if (e.rfind("own:", 0) == 0) {
                EXPECT_NE(std::string::npos, col.own.Text().find(e.substr(4))) << col.own.Text();
            } else if (e.rfind("post:", 0) == 0) {
                anyPost = true;
                ASSERT_EQ(1u, col.posted.size());
                std::string want = e.substr(5);
                std::string cmd = want.substr(0, want.find(' '));
                EXPECT_EQ(0u, col.posted[0].find(cmd + " "));
                std::string part = want.substr(want.find(' ') + 1);
                std::string hay = cmd == "sendtmpnotice" ? Decoded(col.posted[0]) : col.posted[0];
                EXPECT_NE(std::string::npos, hay.find(part)) << hay;
                if (cmd == "sendtmpnotice") EXPECT_TRUE(IsValidChatHtml(hay));
                if (cmd == "sendgift") EXPECT_NE(std::string::npos, hay.find("&tid=2002&"));
            } else if (e.rfind("target:", 0) == 0) {
                EXPECT_EQ(uint32_t(std::stoul(e.substr(7))), col.Target());
            } else if (e.rfind("right:", 0) == 0) {
                EXPECT_EQ(kOther, col.right.target);
                EXPECT_EQ(kOther, col.right.located);
            } else if (e == "login") {
                EXPECT_EQ(1, col.logic.logins);
            } else if (e.rfind("chat:", 0) == 0) {
                anyChat = true;
                ASSERT_EQ(1u, col.logic.sent.size());
                auto [t, text, pub] = col.logic.sent[0];
                EXPECT_EQ(e.substr(5), StringUtility::Format("%u %s %s", t, text.c_str(), pub ? "public" : "private"));
            }
        }
        // When the expectations name no post or chat, nothing of that kind may have been sent.
        if (!anyPost) EXPECT_TRUE(col.posted.empty());
        if (!anyChat) EXPECT_TRUE(col.logic.sent.empty());
        // Puts back the level the guest case lowered.
        CGlobalDataApp::GetInstance().UpdateAccount([](UserAccount& a) { a.level = 300; });
    }
}

TEST(ChatColumnButtons, ColourBarIntervalsMenuAndRequest) {
    // With this key empty, the cases expect a 60 s interval at level 200 and 2 s at level 300.
    AfxGetConfigManager()->SetString("roomset", "MinIntervalSendColorBarRegister", "", 1);
    struct Case {
        const char* name;
        uint32_t level, role;
        uint32_t sinceLast;  // ms since the last colour bar; 0 = none sent
        uint32_t menuOpen;   // ms the last colour bar's menu stayed open before its send
        int menu;            // the menu's answer
        bool ready;
        const char* refusal;  // null: sent
    } cases[] = {
        {"registered, first", 200, 0, 0, 0, 5, true, nullptr},
        {"registered, 10 s after", 200, 0, 10000, 0, 5, true, "还有50秒，成为VIP可大大缩短等待时间"},
        {"registered, 60 s after", 200, 0, 60000, 0, 5, true, nullptr},
        {"registered, 20 s after a send whose menu stayed open 50 s", 200, 0, 20000, 50000, 5, true, "还有40秒"},
        {"guest", 100, 0, 0, 0, 5, true, "马上登陆，为心仪的主播喝彩！"},
        {"guest with a role", 100, 30, 0, 0, 5, true, nullptr},
        {"vip, 1 s after", 300, 0, 1000, 0, 5, true, "您喊得太快了，停下来歇会吧"},
        {"vip, 2 s after", 300, 0, 2000, 0, 5, true, nullptr},
        {"menu closed", 300, 0, 0, 0, -1, true, ""},
        {"not connected", 300, 0, 0, 0, 5, false, "正在连接聊天服务，请稍后重试"},
    };
    // Level 200 waits 60 s (10 s after a send gives "还有50秒"), and level 300 waits 2 s. Level 100
    // is refused unless it has a role. A menu answer of -1 sends and writes nothing, and a lost
    // chat connection is refused with a notice. The interval counts from the previous send, after
    // its menu closed: a menu open 50 s followed by 20 s more leaves 60 − 20 = 40 s.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Column col;
        CGlobalDataApp::GetInstance().UpdateAccount([&](UserAccount& a) { a.level = c.level; });
        CRoomInfoMgr::GetInstance().SetUserRole(kRoom, roomtest::kSelf, c.role);
        // The clock starts 4096 ms before the 32-bit tick wraps, so the 50 s plus 20 s case
        // crosses the wrap and must still come out at 40 s.
        uint32_t now = 0xFFFFF000u;  // the interval holds across the tick's wrap
        // Tick and RunMenu replace the clock and the popup menu, so time passes only where the
        // test moves now.
        col.center.Tick = [&] { return now; };
        std::vector<std::vector<ZqMenuItem>> menus;
        uint32_t menuOpen = c.menuOpen;
        col.center.RunMenu = [&](const std::vector<ZqMenuItem>& items, POINT) {
            menus.push_back(items);
            // Each shown menu advances the clock by menuOpen, standing for the time the user keeps
            // it open.
            now += menuOpen;
            return c.menu;
        };
        // When sinceLast is set, a first colour bar is sent (its menu taking menuOpen), its
        // request is dropped, and the clock moves on before the send under test.
        if (c.sinceLast) {
            col.center.OnColorBar();
            // Only the first menu takes time; the second opens and closes at once.
            menuOpen = 0;
            ASSERT_EQ(1u, col.posted.size());
            col.posted.clear();
            now += c.sinceLast;
        }
        // Taken before the click, so a silent refusal can be told apart from one that wrote a
        // notice.
        int ownBefore = col.own.NodeCount();
        col.logic.ready = c.ready;
        col.center.OnColorBar();
        if (!c.refusal) {
            ASSERT_EQ(1u, col.posted.size());
            EXPECT_EQ(0u, col.posted[0].find("sendcolorbar "));
            // Target 0, because the combo still selects everyone; cid 5 is the colour bar the menu
            // answered.
            EXPECT_NE(std::string::npos, col.posted[0].find("&tid=0&cid=5"));
            ASSERT_FALSE(menus.empty());
            // Every colour bar of the catalogue, in ascending id order.
            ASSERT_EQ(2u, menus.back().size());
            EXPECT_EQ(5, menus.back()[0].nID);
            EXPECT_EQ("加油", std::string(menus.back()[0].sText.c_str()));
            EXPECT_EQ(7, menus.back()[1].nID);
        } else {
            EXPECT_TRUE(col.posted.empty());
            if (*c.refusal) EXPECT_NE(std::string::npos, col.own.Text().find(c.refusal));
            else EXPECT_EQ(ownBefore, col.own.NodeCount());
        }
        // Restores role 0 for the next case.
        CRoomInfoMgr::GetInstance().SetUserRole(kRoom, roomtest::kSelf, 0);
    }
    CGlobalDataApp::GetInstance().UpdateAccount([](UserAccount& a) { a.level = 300; });
}

TEST(ChatColumnButtons, ShieldMenuTogglesAndPopupOpeners) {
    Column col;
    IConfigManager* cfg = AfxGetConfigManager();
    // The flash shield starts off in the config and the brush shield on.
    cfg->SetInt("roomset", "ShieldFlash", 0);
    cfg->SetInt("roomset", "ShieldBrushGift", 1);
    std::vector<bool> checks;
    int answer = 0;
    col.center.RunMenu = [&](const std::vector<ZqMenuItem>& items, POINT) {
        checks = {items[0].bChecked, items[1].bChecked};
        return answer;
    };
    // Two runs with answer 0 toggle the flash shield on and then off: the room window hears true
    // then false, and the stored value is 0 again. The second menu shows both items checked,
    // because the first run turned flash on.
    col.center.OnShieldMenu();
    col.center.OnShieldMenu();
    int flash = -1;
    cfg->GetInt("roomset", "ShieldFlash", flash, -1);
    EXPECT_EQ(0, flash);
    EXPECT_EQ((std::vector<bool>{true, false}), col.shields);
    EXPECT_EQ((std::vector<bool>{true, true}), checks);  // as the second menu showed them
    answer = 1;
    // Answer 1 toggles the stored brush shield from 1 to off and tells the room logic once.
    col.center.OnShieldMenu();
    EXPECT_EQ(std::vector<bool>{false}, col.logic.brush);  // stored 1: the brush shield goes off
    // Answer -2 toggles nothing, so no third flash call is made.
    answer = -2;
    col.center.OnShieldMenu();
    EXPECT_EQ(2u, col.shields.size());

    // Temporary notice and trumpet: refusals, then the popups.
    CRoomInfoMgr::GetInstance().SetUserMuteState(kRoom, roomtest::kSelf, 2);
    // Mute state 2 is refused with the five-minute mute notice.
    col.center.OnTempNotice();
    EXPECT_NE(std::string::npos, col.own.Text().find("您已被禁言5分钟"));
    CRoomInfoMgr::GetInstance().SetUserMuteState(kRoom, roomtest::kSelf, 0);
    ActionsSetup().welcome = false;
    // Without right 18, the notice button gives the upgrade tip instead of a popup.
    col.center.OnTempNotice();
    EXPECT_NE(std::string::npos, col.own.Text().find(BuildTmpNoticeUpgradeTip()));
    ActionsSetup().welcome = true;
    // Points resource loading at the build's bin folder before any popup window is created.
    CPaintManagerUI::SetInstancePath(VARNET_BINARY_DIR "/bin");
    col.center.OnTempNotice();
    EXPECT_TRUE(col.center.Popups().notice.IsWindowVisible());
    // A level-100 guest gets the login tip and no trumpet window.
    CGlobalDataApp::GetInstance().UpdateAccount([](UserAccount& a) { a.level = 100; });
    col.center.OnTrumpet();
    EXPECT_FALSE(col.center.Popups().trumpet.GetHWND());
    EXPECT_NE(std::string::npos, col.own.Text().find(BuildTrumpetNeedLoginTip()));
    CGlobalDataApp::GetInstance().UpdateAccount([](UserAccount& a) { a.level = 300; });
    col.center.OnTrumpet();
    EXPECT_TRUE(col.center.Popups().trumpet.IsWindowVisible());
    // Destroys the popup windows before the column goes.
    col.center.DestroyPopups();
}

// The temporary-notice and trumpet buttons follow the stealth flag and right 18; a stealth user's clicks
// open no popup.
// The welcome-words presets sit in a submenu of the real menu; a preset chosen there is sent.
TEST(ChatColumnButtons, WelcomeMenuPresetsInASubmenu) {
    // Column that scripts the user once a menu window is pushed on the modal stack. First it
    // clicks item 0 to open the presets submenu. Later it checks that item 2 of that submenu holds
    // "哥哥" at offset 3, and clicks it.
    struct MenuColumn : Column {
        void PushModalWnd(HWND h) override {
            auto* menu = dynamic_cast<CZqMenuUI*>(CWindowWnd::FromHandle(h));
            // Windows that are not menus are left alone.
            if (!menu) return;
            duitest::RunLater(5, [menu] {
                duitest::RunLater(5, [menu] {
                    CZqMenuUI* sub = menu->GetSubMenu();
                    ASSERT_NE(sub, nullptr);
                    EXPECT_EQ(sub->GetMenuManager()->FindControl("menuitem_2")->GetText().find("哥哥"), 3u);
                    UITest::Click(sub, "menuitem_2");
                });
                UITest::Click(menu, "menuitem_0");  // "迎宾语"
            });
        }
    } col;
    // The test runs at level 500 with role 30.
    CGlobalDataApp::GetInstance().UpdateAccount([](UserAccount& a) { a.level = 500; });
    CRoomInfoMgr::GetInstance().SetUserRole(kRoom, roomtest::kSelf, 30);
    // Runs the real menu; the scripted clicks pick the preset, which is posted as updatewelword
    // with the preset text in its word part.
    col.center.OnWelcomeMenu();
    ASSERT_EQ(1u, col.posted.size());
    EXPECT_EQ(0u, col.posted[0].find("updatewelword "));
    EXPECT_NE(std::string::npos, Decoded(col.posted[0]).find("哥哥，有女朋友了吗？"));
    // Restores role and level for later tests.
    CRoomInfoMgr::GetInstance().SetUserRole(kRoom, roomtest::kSelf, 0);
    CGlobalDataApp::GetInstance().UpdateAccount([](UserAccount& a) { a.level = 300; });
}

TEST(ChatColumnButtons, NoticeAndTrumpetFollowStealthAndRights) {
    struct Row {
        int stealth;
        bool right;
        bool notice;
        const char* noticeTip;
        bool trumpet;
        const char* trumpetTip;
    } rows[] = {
        {0, true, true, "临时公告", true, "发送喇叭"},
        {0, false, false, "大亨才可以使用临时公告", true, "发送喇叭"},
        {1, true, false, "隐身状态下不可以发送临时公告", false, "隐身状态下不可以发送喇叭"},
        {2, true, false, "大亨才可以使用临时公告", false, "隐身状态下不可以发送喇叭"},
    };
    CPaintManagerUI::SetInstancePath(VARNET_BINARY_DIR "/bin");
    // With no stealth, right 18 decides only the notice button. Stealth 1 disables both buttons
    // with stealth tips. Stealth 2 disables both too, but the notice button shows the no-right tip
    // even with the right.
    for (const Row& r : rows) {
        Column col;
        ActionsSetup().welcome = r.right;
        CGlobalDataApp::GetInstance().UpdateAccount([&](UserAccount& a) { a.stealth = r.stealth; });
        // A small layout holding only the two buttons, attached to its own paint manager, so
        // InitControls can find them by name and set their state and tooltips.
        CPaintManagerUI pm;
        CDialogBuilder b;
        CControlUI* root = b.Create(
            "<HorizontalLayout><Button name=\"btnChatTempNotice\"/><Button "
            "name=\"btnChatTrumpet\"/></HorizontalLayout>",
            nullptr, nullptr, &pm);
        pm.AttachDialog(root);
        col.center.InitControls(&col, &col, &col.own, &col.pub, nullptr, col.combo, &col.box, &pm);
        CControlUI* notice = pm.FindControl("btnChatTempNotice");
        CControlUI* trumpet = pm.FindControl("btnChatTrumpet");
        EXPECT_EQ(notice->IsEnabled(), r.notice) << r.stealth << r.right;
        EXPECT_EQ(notice->GetToolTip(), r.noticeTip) << r.stealth << r.right;
        EXPECT_EQ(trumpet->IsEnabled(), r.trumpet) << r.stealth;
        EXPECT_EQ(trumpet->GetToolTip(), r.trumpetTip) << r.stealth;
        // The stealth check box follows the account: it is selected for any nonzero stealth.
        EXPECT_EQ(col.box.IsSelected(), r.stealth != 0);
        col.center.OnTempNotice();
        col.center.OnTrumpet();
        // A stealth user's clicks open no popup and write both stealth refusals into the own view.
        if (r.stealth) {
            EXPECT_FALSE(col.center.Popups().notice.GetHWND());
            EXPECT_FALSE(col.center.Popups().trumpet.GetHWND());
            EXPECT_NE(std::string::npos, col.own.Text().find("隐身状态下不可以发送临时公告"));
            EXPECT_NE(std::string::npos, col.own.Text().find("隐身状态下不可以发送喇叭"));
        }
        col.center.DestroyPopups();
    }
    CGlobalDataApp::GetInstance().UpdateAccount([](UserAccount& a) { a.stealth = 0; });
}

namespace {
// Modal host that records pushed windows and counts cancel continuations, for the pane's context
// menu.
struct Stack : Column {
    std::vector<HWND> pushed;
    int cancels = 0;
    void PushModalWnd(HWND h) override { pushed.push_back(h); }
    void ContinueModalCancel() override { ++cancels; }
};
}  // namespace

TEST(ChatPane, OwnContextMenuOnTheModalStackAndNoReloadKeys) {
    struct Case {
        bool selection;
        int answer;
        const char* expect;  // "copy", "all", "empty", "cancel", "" (nothing)
    } cases[] = {
        {true, 0, "copy"}, {false, 0, ""}, {false, 1, "all"}, {true, 2, "empty"}, {false, -2, "cancel"}, {true, -1, ""},
    };
    // The menu always has three items, and its first item, copy, is disabled without a selection.
    // Answer 0 copies only when there is a selection, 1 selects all, 2 empties the pane, -2
    // continues the modal cancel, and -1 does nothing.
    for (const Case& c : cases) {
        Stack host;
        auto* view = new webview::CHeadlessWebView();
        CWebChatView pane(view);
        pane.SetCallBack(nullptr);
        pane.SetModalHost(&host);
        view->FinishLoad();
        pane.AppendHtml("a<BR>b");
        std::vector<ZqMenuItem> shown;
        pane.RunMenu = [&](const std::vector<ZqMenuItem>& items, POINT) {
            shown = items;
            return c.answer;
        };
        view->FireContextMenuAt(10, 20, c.selection);
        ASSERT_EQ(3u, shown.size());
        EXPECT_EQ(!c.selection, shown[0].bDisabled);
        // Joins the pane's effects: "cancel" or "empty" first, then one word per edit command the
        // view received.
        std::string got = host.cancels ? "cancel" : pane.NodeCount() == 0 ? "empty" : "";
        for (webview::EditCommand e : view->EditCommands()) got += e == webview::EditCommand::Copy ? "copy" : "all";
        EXPECT_EQ(c.expect, got) << c.answer;
    }
    // A pane that goes while its menu runs is not touched afterwards.
    Stack host;
    auto* view = new webview::CHeadlessWebView();
    auto pane = std::make_unique<CWebChatView>(view);
    pane->SetCallBack(nullptr);
    view->FinishLoad();
    // The menu destroys the pane while it runs; the test passes only if the rest of
    // FireContextMenuAt leaves the destroyed pane alone.
    pane->RunMenu = [&](const std::vector<ZqMenuItem>&, POINT) {
        pane.reset();
        return 2;
    };
    view->FireContextMenuAt(0, 0, false);
    EXPECT_FALSE(pane);

    // The reload keys: swallowed by the chat page, a reload elsewhere.
    struct Key {
        unsigned keyval, state;
        bool reload;
    } keys[] = {{0xFFC2, 0, true}, {0xFFC2, 4, true}, {'r', 4, true},
                {'R', 5, true},    {'r', 0, false},   {0xFFC3, 0, false}};
    // For each key marked reload, a chat pane's view swallows it without refreshing, while a plain
    // view lets it through and refreshes once; the other keys do neither.
    for (const Key& k : keys) {
        auto* local = new webview::CHeadlessWebView();
        CWebChatView chat(local);
        chat.SetCallBack(nullptr);
        EXPECT_EQ(k.reload, local->PressKey(k.keyval, k.state)) << k.keyval;
        EXPECT_EQ(0, local->Refreshes());
        auto* other = new webview::CHeadlessWebView();
        EXPECT_FALSE(other->PressKey(k.keyval, k.state));
        EXPECT_EQ(k.reload ? 1 : 0, other->Refreshes());
        // The plain view has no pane, so it is closed here.
        other->Close();
    }
}

TEST(RightColumnTips, FailureTextsLinksAndTrumpetButtons) {
    Column col;
    CRightColumnTips tips;
    CHeadlessChatView trumpet;
    trumpet.SetReady(true);
    // The column stands in for the room, and the trumpet view receives the hover buttons.
    tips.InitControls(&col, nullptr, &trumpet);
    struct Case {
        const char* text;
        std::string shown;
    } cases[] = {
        {"送礼失败：余额不足", CRightColumnTips::BalanceTipText()},
        {"余额 不足", "余额 不足"},
        {"xx余额不yy", CRightColumnTips::BalanceTipText()},
        {"网络错误", "网络错误"},
    };
    // A failure text holding 余额不, even with other text around it, is replaced by the balance tip.
    // "余额 不足" with a space, and other failures, are shown as given. Each failure makes the tip
    // visible.
    for (const Case& c : cases) {
        tips.ShowGiftFailTip(c.text);
        EXPECT_EQ(c.shown, tips.TipText());
        EXPECT_TRUE(tips.TipVisible());
    }
    tips.HideGiftTip();
    EXPECT_FALSE(tips.TipVisible());

    // Links: login and registration only in the guest tip, the pay page only in the balance tip.
    std::vector<std::string> boxes, opened;
    roompopups::SetRoomMessageBoxHook([&](const std::string& t, const std::string&) { boxes.push_back(t); });
    // The opener takes a capture-less lambda, which reaches the test's vector through this static
    // pointer.
    static std::vector<std::string>* s_opened = &opened;
    webview::SetUrlOpener([](const std::string& url) { return s_opened->push_back(url), true; });
    // In the guest tip, link 0 asks for login and link 1 for registration; link 2 does nothing, so
    // each count stays at 1.
    tips.ShowGiftTip(CRightColumnTips::GuestTipText());
    tips.OnLink(0);
    tips.OnLink(1);
    tips.OnLink(2);
    EXPECT_EQ(1, col.logic.logins);
    EXPECT_EQ(1, col.logic.registers);
    // A link in another tip does not ask for login.
    tips.ShowGiftTip("其他{a x}链接{/a}");
    tips.OnLink(0);
    EXPECT_EQ(1, col.logic.logins);
    // The balance tip's link opens the pay page through the login redirect. The query carries uid,
    // sid and time, and the pay URL for room 7101 is encoded after url=.
    tips.ShowGiftFailTip("余额不足");
    tips.OnLink(0);
    ASSERT_EQ(1u, opened.size());
    EXPECT_NE(std::string::npos, opened[0].find("/ZeqaShow/openWebWithLogin?uid=1001&sid=9&tm="));
    EXPECT_NE(std::string::npos, opened[0].find("&url=http%3A%2F%2F127.0.0.1%2FZeqaShow%2Flb%2Fpay%3Frid%3D7101"));
    EXPECT_TRUE(boxes.empty());
    // With sid 0, no page opens; a message box asks the user to check the login instead.
    CGlobalDataApp::GetInstance().UpdateAccount([](UserAccount& a) { a.sid = 0; });
    tips.OnLink(0);
    EXPECT_EQ(1u, opened.size());
    EXPECT_EQ(std::vector<std::string>{"登录出现问题，请查看登录状态或者重新登录!"}, boxes);
    roompopups::SetRoomMessageBoxHook(nullptr);
    webview::SetUrlOpener(nullptr);

    // The trumpet view's buttons: clear, and the two scroll buttons standing in for each other.
    trumpet.AppendHtml("a<BR>b<BR>");
    // Entering the view shows the clear button and the stop-scroll button. The stop and resume
    // buttons replace each other, and clear empties the view. Leaving hides the buttons.
    tips.OnWebMouseEnter(0);
    EXPECT_TRUE(tips.HoverVisible(0));
    EXPECT_TRUE(tips.HoverVisible(1));
    tips.OnHoverBtnClick(1);
    EXPECT_FALSE(trumpet.IsAutoScroll());
    EXPECT_FALSE(tips.HoverVisible(1));
    EXPECT_TRUE(tips.HoverVisible(2));
    tips.OnHoverBtnClick(2);
    EXPECT_TRUE(trumpet.IsAutoScroll());
    EXPECT_TRUE(tips.HoverVisible(1));
    tips.OnHoverBtnClick(0);
    EXPECT_EQ(0, trumpet.NodeCount());
    tips.OnWebMouseLeave(0, POINT{-1, -1});
    EXPECT_FALSE(tips.HoverVisible(0));
    EXPECT_FALSE(tips.HoverVisible(1));
}

TEST(RightColumnTips, TipBarClockAndBalancesInTheRoomWindow) {
    ActionsSetup();
    CPaintManagerUI::SetInstancePath(VARNET_BINARY_DIR "/bin");
    CGlobalDataApp::GetInstance().UpdateAccount([](UserAccount& a) {
        // The largest 64-bit balance must print in full as unsigned digits.
        a.xiubi = UINT64_MAX;
        a.zebin = 12;
    });
    CRoomUI ui;
    Logic logic;
    ui.SetRoomID(kRoom);
    ui.SetRoomLogic(&logic);
    ASSERT_TRUE(ui.CreateRoomWindow("room(7101)"));
    CPaintManagerUI& pm = ui.m_PaintManager;
    auto text = [&](const char* name) { return std::string(pm.FindControl(name)->GetText().c_str()); };
    EXPECT_EQ("18446744073709551615", text("OwnerMoneyLabel"));
    EXPECT_EQ("12", text("OwnerCreditsLabel"));
    // A gift failure from the room logic shows the pay tip; its timer hides it.
    auto* fail = new RoomGiftFailure;
    fail->statusText = "余额不足";
    ::SendMessage(ui.GetHWND(), WM_ROOM_NOTIFY, ROOM_NOTIFY_GIFT_FAILED, reinterpret_cast<LPARAM>(fail));
    // The failure object goes through the notify message; a balance failure shows the bar with the
    // balance tip.
    CControlUI* bar = pm.FindControl("SendGiftErrorTipLayout");
    EXPECT_TRUE(bar->IsVisible());
    EXPECT_EQ(CRightColumnTips::BalanceTipText(), text("SendGiftErrorTipText"));
    // A timer notification from the bar with the tip timer id hides it.
    TNotifyUI timer;
    timer.sType = "timer";
    timer.pSender = bar;
    timer.wParam = CRightColumnTips::kTipTimer;
    ui.Notify(timer);
    EXPECT_FALSE(bar->IsVisible());
    // The tip is centred on one line; the service's text is text (no tags, no links), only the column's own
    // tips carry links.
    auto* tip = static_cast<CTextUI*>(pm.FindControl("SendGiftErrorTipText"));
    // The column's own balance tip is HTML with one link.
    EXPECT_EQ(UINT(DT_CENTER | DT_VCENTER | DT_SINGLELINE), tip->GetTextStyle());
    EXPECT_TRUE(tip->IsShowHtml());
    EXPECT_EQ(1, tip->GetLinkCount());
    fail = new RoomGiftFailure;
    fail->statusText = "失败{b}{a cmdPay}{c #ff0000}点此{/c}{/a}{/b}";
    ::SendMessage(ui.GetHWND(), WM_ROOM_NOTIFY, ROOM_NOTIFY_GIFT_FAILED, reinterpret_cast<LPARAM>(fail));
    // A service text with markup shows literally, without HTML or links.
    EXPECT_EQ("失败{b}{a cmdPay}{c #ff0000}点此{/c}{/a}{/b}", text("SendGiftErrorTipText"));
    EXPECT_FALSE(tip->IsShowHtml());
    EXPECT_EQ(0, tip->GetLinkCount());
    // Hides the second tip.
    ui.Notify(timer);
    // The clock shows the server time as local hours, minutes and seconds.
    CGlobalDataApp::GetInstance().SyncServerTime(1700000000);
    timer.pSender = pm.FindControl("ServerTimerLabel");
    timer.wParam = CRightColumnTips::kClockTimer;
    ui.Notify(timer);
    time_t t = time_t(ui.Tips().LastServerTime());
    struct tm local {};
    localtime_r(&t, &local);
    EXPECT_EQ(StringUtility::Format("%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec),
              text("ServerTimerLabel"));
    EXPECT_GE(ui.Tips().LastServerTime(), 1700000000);
    // A coin change of anyone refreshes the labels from the account.
    CGlobalDataApp::GetInstance().UpdateAccount([](UserAccount& a) { a.xiubi = 7; });
    // A change notification for another user still refreshes the money label from the account,
    // which now holds 7.
    auto* change = new RoomUserChange;
    change->uid = kOther;
    change->value = 0x8;
    ::SendMessage(ui.GetHWND(), WM_ROOM_NOTIFY, ROOM_NOTIFY_USER_CHANGED, reinterpret_cast<LPARAM>(change));
    EXPECT_EQ("7", text("OwnerMoneyLabel"));
    // After closing, the window handle is null.
    ui.CloseRoomWindow();
    EXPECT_EQ(nullptr, ui.GetHWND());
}
