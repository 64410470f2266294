// Every nested loop of the program closed under: the real lobby and the real room window of a room of the
// local room service, on the test display. For each call site of the table (scripts/check-nested-loops keeps
// it whole) the site's loop is opened as a user opens it; while it runs the room closes, the user is kicked
// out of it, or another room is entered in its place (or the lobby quits), then the loop is ended as a user
// would end it. Nothing may act for the closed room afterwards, nor for the room entered in its place: no
// request goes out, no window stays or opens, the new room stays. A loop whose window is not the room window
// also sees only that window close under it: the room stays, nothing leaves it; and nothing may touch a freed object (scripts/test
// runs it under the sanitizers too). VARNET_TEST_DELETE_AT_ONCE=1 switches the runtime's deferred deletion off: then the
// test fails.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ChatColumnPopups.h"
#include "ChatNoticePopups.h"
#include "ChatServer.h"
#include "LobbyMessages.h"
#include "LoginDlg.h"
#include "MenuClick.h"
#include "MicTestSupport.h"
#include "MsgClientThread.h"
#include "RoomConfigSetDlg.h"
#include "RoomEntryDlgs.h"
#include "RoomInfoMgr.h"
#include "RoomManager.h"
#include "RoomService.h"
#include "RoomServices.h"
#include "RoomTestEnv.h"
#include "RichEditView.h"
#include "RoomWindow.h"
#include "SettingsPreview.h"
#include "StartUp.h"
#include "SyntheticCamera.h"
#include "TestKeys.h"
#include "TestUtil.h"
#include "TrayIcon.h"
#include "UIBackendGtk.h"
#include "UIChatFaceSelectPanel.h"
#include "UIGiftPopups.h"
#include "UIRoomManager.h"
#include "UITestDriver.h"
#include "UpdateTipDlg.h"
#include "UIlib.h"
#include "VarnetFrameWnd.h"
#include "WindowManager.h"
#include "ZqLib.h"
#include "ZqModConfig.h"
#include "Win32Window.h"
#include "ZQCommands.h"
#include "ZQMessage.h"
#include "ZqMessageBox.h"

// Last: X's macros (None, Status) would clash with names of the headers above.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>

using namespace DuiLib;
using namespace roomui;

namespace {

constexpr uint32_t kRoom = 3003;
constexpr uint32_t kNextRoom = 3004;  // entered in the room's place
constexpr uint32_t kSelf = roomtest::kSelf;
constexpr uint32_t kPerformer = 2001;
constexpr uint32_t kOther = 2002;

class RightsHalvec : public roomtest::FakeHalvec {
public:
    bool HasRight(int, int, int) override { return true; }
    bool HasRight2(int, int, int) override { return true; }
    bool HasRightPair(int, int, int) override { return true; }
    static constexpr int kStamp = 7;
    bool GetTag(int, int id, GiftItem& out) override {
        out.name = "stamp";
        return id == kStamp;
    }
};

// A click as the window's notification of it (what a press on the control ends in).
void Press(WindowImplBase* w, const char* name) {
    CControlUI* c = w ? w->m_PaintManager.FindControl(name) : nullptr;
    ASSERT_NE(nullptr, c) << "no control " << name;
    TNotifyUI click;
    click.sType = DUI_MSGTYPE_CLICK;
    click.pSender = c;
    w->Notify(click);
}

// Nested loop levels running now, as a source dispatched inside them sees it.
int LoopLevel() {
    return g_main_depth() - 1;
}

// The loop window a user sees on top now: the newest of our windows running a modal loop (handles grow), else
// the emoticon picker shown, else a GTK dialog of its own.
struct Top {
    HWND ours = nullptr;
    GtkWidget* dialog = nullptr;
};
Top FindTop() {
    Top t;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
        auto* w = GTK_WIDGET(l->data);
        if (!gtk_widget_get_visible(w)) continue;
        HWND h = static_cast<HWND>(g_object_get_data(G_OBJECT(w), "varnet-hwnd"));
        CWindowWnd* wnd = h ? CWindowWnd::FromHandle(h) : nullptr;
        bool loop = wnd && (wnd->IsModal() || dynamic_cast<CUIChatFaceSelectPanel*>(wnd));
        if (loop && (!t.ours || h > t.ours)) t.ours = h;
        if (!h && GTK_IS_DIALOG(w)) t.dialog = w;
    }
    g_list_free(all);
    if (t.dialog) g_object_ref(t.dialog);
    return t;
}

// Ends the loop of `t` as a user would: the first item of a menu, OK (or yes) of a box or dialog (cancel of a
// file chooser), a click outside the picker. Nothing when it has gone already.
void EndAsUser(const Top& t) {
    if (t.dialog) {
        // (A file chooser with nothing chosen keeps its OK to itself: the user cancels it.)
        const int answer = GTK_IS_FILE_CHOOSER(t.dialog) ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK;
        if (gtk_widget_get_visible(t.dialog)) gtk_dialog_response(GTK_DIALOG(t.dialog), answer);
        g_object_unref(t.dialog);
    }
    CWindowWnd* w = t.ours ? CWindowWnd::FromHandle(t.ours) : nullptr;
    if (!w) return;
    if (dynamic_cast<CZqMenuUI*>(w)) {
        menutest::ChooseMenuItem(t.ours, 0);
    } else if (auto* box = dynamic_cast<CZqMessageBox*>(w)) {
        Press(box, box->m_PaintManager.FindControl("MSG_ACTION_BTN_OK") ? "MSG_ACTION_BTN_OK" : "MSG_ACTION_BTN_Yes");
    } else if (dynamic_cast<CUIChatFaceSelectPanel*>(w)) {
        w->SendMessage(WM_KILLFOCUS);
    } else {
        w->Close(IDOK);
    }
}

// A right-button press on the page inside a chat pane's place.
void RightPress(CControlUI* place) {
    auto* host = dynamic_cast<CNativeHostUI*>(place);
    ASSERT_NE(nullptr, host);
    GList* kids = gtk_container_get_children(GTK_CONTAINER(host->GetNativeWidget()));
    GtkWidget* web = kids ? GTK_WIDGET(kids->data) : nullptr;
    g_list_free(kids);
    ASSERT_NE(nullptr, web);
    GdkEvent* ev = gdk_event_new(GDK_BUTTON_PRESS);
    ev->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(web)));
    ev->button.x = ev->button.y = 20;
    ev->button.button = 3;
    ev->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(ev, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(web, ev);
    gdk_event_free(ev);
}

// Counts visible top-level windows of this process but the lobby's.
int VisibleWindows(HWND lobby) {
    int n = 0;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
        auto* w = GTK_WIDGET(l->data);
        HWND h = static_cast<HWND>(g_object_get_data(G_OBJECT(w), "varnet-hwnd"));
        if ((!h || h != lobby) && gtk_widget_get_visible(w) && gtk_widget_get_mapped(w)) ++n;
    }
    g_list_free(all);
    return n;
}

class NestedLoops;

// One call site: how a user opens its loop (each step runs inside the loop the step before opened), and what
// ends under it: the room (closed, the user kicked out, or another room entered in its place: each of them for
// a site of the room), the lobby quits, or the program quits (WM_QUIT, a signal's). A loop whose window is not
// the room window also sees only its own window close while the room stays (kOwnWindow, each way of the row's).
enum class Ending { kRoom, kKick, kSwitch, kLobby, kQuit, kOwnWindow };
struct Site {
    using Step = std::function<void(NestedLoops&)>;
    Site(const char* name, std::vector<Step> s, Ending e = Ending::kRoom, Step before = {}, int later = 0,
         bool quits = false)
        : site(name), steps(std::move(s)), ending(e), prepare(std::move(before)), laterAt(later), quitsAfter(quits) {}
    const char* site;
    std::vector<Step> steps;
    Ending ending;
    Step prepare;  // before the loop, in the test body
    // The loop comes after the last step has returned (an answer, a posted message, a menu's choice), at
    // this loop level (0: the number of steps).
    int laterAt;
    bool quitsAfter;  // the site quits the program itself once its loop returned
    // Each way the loop's own window closes while the room stays (none: the loop's window is the room's).
    std::vector<Step> ownCloses;
};

// `s` with the ways its own window closes while the room stays.
Site OwnWindow(Site s, std::vector<Site::Step> closes) {
    s.ownCloses = std::move(closes);
    return s;
}

// Closes a window of the room that is not the room window, as its close box does.
Site::Step CloseOf(std::function<CWindowWnd*(NestedLoops&)> window) {
    return [window](NestedLoops& t) {
        CWindowWnd* w = window(t);
        ASSERT_TRUE(w && ::IsWindow(w->GetHWND()));
        ::SendMessage(w->GetHWND(), WM_CLOSE, 0, 0);
    };
}

class NestedLoops : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        roomtest::UsePrivateFolders("varnet-loops");
        static RightsHalvec halvec;
        roomtest::RegisterCatalogue(halvec);
    }
    static void TearDownTestSuite() { roomtest::StopRoomServices(chat, service); }
    void SetUp() override {
        if (std::string why = testsupport::UseTestDisplay(); !why.empty()) GTEST_SKIP() << why;
        Win32Init();
        ASSERT_TRUE(UIBackendGtkInit());
        CPaintManagerUI::SetInstancePath(VARNET_BINARY_DIR "/bin");
        if (const char* v = std::getenv("VARNET_TEST_DELETE_AT_ONCE"); v && *v == '1') SetDeleteWhenIdleEnabled(false);
        CMicSlot::SetMediaFactory(mic_test::FakeFactory(&player, &publisher));
        // Level 500 (the services' own): may set welcome words (the welcome menu has its submenu).
        ASSERT_TRUE(roomtest::StartRoomServices(chat, service, s_sid, [&](testenv::SvcData& d) {
            d.users[kSelf].xiubi = 100000;
            for (uint32_t uid : {kPerformer, kOther}) {
                testenv::SvcUser u;
                u.uid = uid;
                u.nickname = "user" + std::to_string(uid);
                u.level = 5;
                u.chatid = std::to_string(uid) + "_chat";
                d.users[uid] = u;
            }
            testenv::SvcRoom& r = d.rooms[kRoom];
            r.users.insert({kPerformer, kOther});
            r.mics.clear();
            r.mics[kPerformer] = testenv::SvcMic{0, 3, "publish", 1};
            r.roles[kSelf] = 40;  // the owner: every menu and dialog of the room is offered
        }));
        frame = std::make_unique<CVarnetFrameWnd>(std::make_unique<CRoomManager>(&ui));
        ASSERT_NE(nullptr, frame->Create(nullptr, "lobby", 0x10000000u, 0, 0, 0, 800, 572));
        started = true;
    }
    void TearDown() override {
        if (!started) return;
        if (frame) {
            // The logout goes out before the next test signs in again.
            const int logouts = service.RequestCount("logout");
            frame->CloseInOrder();
            if (CGlobalDataApp::GetInstance().GetUid())
                PumpUntil([&] { return service.RequestCount("logout") > logouts; }, 5000);
            if (::IsWindow(frame->GetHWND())) ::DestroyWindow(frame->GetHWND());
        }
        PumpUntil([] { return !InNestedLoop(); }, 100);
        frame.reset();
        CMicSlot::SetMediaFactory({});
        capture::SelectSyntheticCamera(-1);
        SetDeleteWhenIdleEnabled(true);
    }

    // Enters the room through the lobby, as a click on it does; true once its window and chat are ready.
    bool EnterRoom() {
        if (!frame->EnterRoom(kRoom, 0, "", "欢乐大厅")) return false;
        bool ok = PumpUntil(
            [&] {
                return ui.GetHWND() && ui.GetRoomLogic() && ui.GetRoomLogic()->IsChatReady() &&
                       CRoomInfoMgr::GetInstance().GetUserMicState(kRoom, kPerformer) != 0 &&
                       ui.Left().Public().Slot(0) && ui.Left().Public().Slot(0)->GetMicUid() == kPerformer;
            },
            20000);
        return ok;
    }

    // Opens the site's loop, ends the room (or quits the lobby) inside it, ends the loop as a user.
    void Cross(const Site& s, Ending ending, size_t way = 0) {
        SCOPED_TRACE(std::string(s.site) + (ending == Ending::kKick     ? " (kick)"
                                            : ending == Ending::kSwitch ? " (switch)"
                                            : ending == Ending::kOwnWindow
                                                ? " (its own window closes, way " + std::to_string(way) + ")"
                                                : ""));
        if (!frame || !::IsWindow(frame->GetHWND())) ReopenLobby();
        const int windowsBefore = VisibleWindows(frame->GetHWND());
        if (s.ending == Ending::kRoom) {
            ASSERT_TRUE(EnterRoom());
        }
        if (s.prepare) s.prepare(*this);
        // What went out before the loop has reached the service (a slow build sends it late).
        ASSERT_TRUE(FlushRequests());
        struct Run {
            NestedLoops* self;
            const Site* site;
            Ending ending;
            size_t way;
            size_t posted = 0, returned = 0;
            bool closed = false;
            int idleTicks = 0;
        } run{this, &s, ending, way};
        // Each step is posted once the loop of the step before runs; the close and the user's end follow the
        // last one, from inside its loop.
        auto tick = [](gpointer p) -> gboolean {
            auto* r = static_cast<Run*>(p);
            if (r->closed) return G_SOURCE_CONTINUE;
            const size_t steps = r->site->steps.size();
            const int at = r->site->laterAt ? r->site->laterAt : int(steps);
            if (r->posted < steps && LoopLevel() == int(r->posted) && r->returned == 0) {
                const size_t k = r->posted++;
                PostToUIThread([r, k] {
                    r->site->steps[k](*r->self);
                    ++r->returned;
                });
            } else if (r->site->laterAt && r->posted == steps && r->returned >= steps && LoopLevel() < at &&
                       ++r->idleTicks % 200 == 0) {
                // A loop that comes with an answer: asked again now and then until it comes.
                PostToUIThread([r] { r->site->steps.back()(*r->self); });
            } else if (r->posted == steps && LoopLevel() >= at && (!r->site->laterAt || r->returned > 0)) {
                r->closed = true;
                Top top = FindTop();
                NestedLoops* self = r->self;
                const Ending ending = r->ending;
                const Site::Step own = ending == Ending::kOwnWindow ? r->site->ownCloses[r->way] : nullptr;
                // The user's end comes once the ending is complete (a kick and a switch take their time).
                PostToUIThread([self, ending, top, own] {
                    if (own) {
                        self->countsAtClose = service.RequestCounts();
                        own(*self);
                    } else {
                        self->Close(ending);
                    }
                    PostToUIThread([top] { EndAsUser(top); });
                });
            }
            return G_SOURCE_CONTINUE;
        };
        guint source = g_timeout_add(5, tick, &run);
        bool done = PumpUntil([&] { return run.returned == s.steps.size() && run.closed; }, 30000);
        g_source_remove(source);
        ASSERT_TRUE(done) << "the loop did not run or did not end (steps returned " << run.returned << ")";
        // A quit is taken by the next loop: this one.
        if (ending == Ending::kQuit || s.quitsAfter) RunMessageLoop();
        // The objects deferred meanwhile go now.
        int turns = 0;
        PumpUntil([&] { return ++turns > 3; }, 1000);
        // Nothing went out for the closed room after the close but the close's own leaving and logging out:
        // a request of ours queued now comes after anything queued before.
        ASSERT_TRUE(FlushRequests());
        const bool switched = ending == Ending::kSwitch;
        const bool stays = ending == Ending::kOwnWindow;
        for (const auto& [cmd, n] : service.RequestCounts()) {
            const int before = countsAtClose.count(cmd) ? countsAtClose[cmd] : 0;
            // The close's own leaving and logging out, the worker's heartbeat under way, the sentinel; and
            // what entering the next room asks. A room that stays is neither left nor logged out of.
            const bool closes = stays ? cmd == "heartbeat" : cmd == "exitroom" || cmd == "logout" || cmd == "heartbeat";
            const bool entering = switched && (cmd == "enterroom" || cmd.rfind("get", 0) == 0);
            const int own = closes || entering ? n : cmd == "getroomuser" ? before + 1 : before;
            EXPECT_LE(n, own) << "\"" << cmd << "\" went out after the close";
        }
        if (switched) {
            // The room entered in the old one's place stays, and the service keeps the user there.
            EXPECT_NE(ui.GetHWND(), nullptr) << "the next room was closed";
            EXPECT_EQ(ui.GetRoomID(), kNextRoom);
            EXPECT_EQ(frame->GetRoomManager()->CurrentRoom(), kNextRoom);
            const std::vector<std::string> exits = service.Queries("exitroom");
            for (size_t i = size_t(countsAtClose["exitroom"]); i < exits.size(); ++i)
                EXPECT_EQ(exits[i].find("rid=" + std::to_string(kNextRoom)), std::string::npos) << "left the next room";
            frame->GetRoomManager()->RemoveAll();
        }
        if (stays) {
            // Only the loop's own window closed: the room is open, and the dismissal ended there.
            EXPECT_NE(ui.GetHWND(), nullptr) << "the room closed with the loop's own window";
            EXPECT_EQ(ui.GetRoomID(), kRoom);
            EXPECT_EQ(frame->GetRoomManager()->CurrentRoom(), kRoom);
            frame->GetRoomManager()->RemoveAll();
        }
        EXPECT_EQ(ui.GetHWND(), nullptr);
        const HWND lobby = frame ? frame->GetHWND() : nullptr;
        PumpUntil([&] { return VisibleWindows(lobby) <= windowsBefore; }, 3000);
        EXPECT_LE(VisibleWindows(lobby), windowsBefore) << "a window stayed or opened";
    }

    // A request of ours queued now comes after anything queued before: true once the service has it.
    bool FlushRequests() {
        CZQGetRoomUserMsg sentinel;
        sentinel.uid = kSelf;
        sentinel.sid = s_sid;
        sentinel.rid = kRoom;
        const int sentinels = service.RequestCount("getroomuser");
        CMsgClientThread::GetInstance().PostRequest(&sentinel);
        return PumpUntil([&] { return service.RequestCount("getroomuser") > sentinels; }, 10000);
    }

    // The room closes as the room manager closes it for the service's close; the user is kicked out of it as
    // the service does it (its notices through the chat server); another room is entered as from the lobby (a
    // loop of the room leaves the lobby usable), whose answer closes the room and opens the next one in the
    // same window object; the lobby quits as from its tray menu; the program quits as on a signal. Each of
    // them is complete when this returns, the loop still running.
    void Close(Ending ending) {
        countsAtClose = service.RequestCounts();
        if (ending == Ending::kKick) {
            const std::string me = std::to_string(kSelf);
            chat.PushNotice(kRoom, "notifyop", "type=1\ntid=" + me + "\nfid=" + std::to_string(kPerformer) + "\n");
            chat.PushNotice(kRoom, "notifyexit", "id=" + me + "\ncnt=2\n");
            EXPECT_TRUE(PumpUntil([&] { return !ui.GetHWND(); }, 10000)) << "the kick did not close the room";
        } else if (ending == Ending::kSwitch) {
            CZQEnterRoomMsg enter;  // as the lobby sends it once the user said yes
            enter.uid = kSelf;
            enter.sid = s_sid;
            enter.ctxInt[0] = int(kNextRoom);
            enter.pwd = enter.ctxText[1] = "p&w";
            enter.ctxText[0] = "私密房间";
            frame->GetRoomManager()->ExpectEnter(kNextRoom);
            CMsgClientThread::GetInstance().PostRequest(&enter);
            EXPECT_TRUE(PumpUntil([&] { return ui.GetHWND() && ui.GetRoomID() == kNextRoom; }, 10000))
                << "the next room did not open";
        } else if (ending == Ending::kLobby) {
            frame->CloseInOrder();
            ::DestroyWindow(frame->GetHWND());
        } else if (ending == Ending::kQuit) {
            ::PostQuitMessage(0);
        } else if (CRoomManager* rm = ui.GetHWND() ? frame->GetRoomManager() : nullptr) {
            rm->RemoveAll();
        }
    }

    // A new lobby for the user, signed in again (the quit logged the session out).
    void ReopenLobby() {
        if (frame && ::IsWindow(frame->GetHWND())) ::DestroyWindow(frame->GetHWND());
        frame.reset();
        // A new session, as a new login gives: a refusal for the one logged out concerns no later lobby.
        const uint32_t sid = ++s_sid;
        service.WithData([sid](testenv::SvcData& d) { d.users[kSelf].sid = sid; });
        CGlobalDataApp::GetInstance().UpdateAccount([sid](UserAccount& a) {
            a.uid = kSelf;
            a.sid = sid;
            a.loginType = 0;
        });
        frame = std::make_unique<CVarnetFrameWnd>(std::make_unique<CRoomManager>(&ui));
        ASSERT_NE(nullptr, frame->Create(nullptr, "lobby", 0x10000000u, 0, 0, 0, 800, 572));
    }

    static inline testenv::RoomService service;
    static inline uint32_t s_sid = 7777;
    static inline testenv::ChatServer chat;
    mic_test::FakeScript player, publisher;
    CRoomUI ui;  // outlives the frame and its room manager
    std::unique_ptr<CVarnetFrameWnd> frame;
    bool started = false;
    std::map<std::string, int> countsAtClose;
};

CPublicMicWnd* PerformerSlot(NestedLoops& t) {
    return t.ui.Left().Public().Slot(0);
}

// The settings dialog's change, applied.
void ApplyRenamedSettings(NestedLoops& t) {
    t.ui.Left().Settings().m_PaintManager.FindControl("PersonalNickNameEdit")->SetText("renamed");
    Press(&t.ui.Left().Settings(), "RoomConfigApplyBTN");
}

// The settings dialog opened; the service refuses its change: the box comes with its answer.
void OpenSettingsToBeRefused(NestedLoops& t) {
    testenv::RoomServiceFault refuse;
    refuse.kind = testenv::RoomServiceFault::Refuse;
    refuse.times = 1;
    t.service.SetFault("updatemyinfo", refuse);
    t.ui.Left().OpenSettings(0);
}

const std::vector<Site>& Table() {
    static const std::vector<Site> table = {
        // ---- the room window
        {"mic/PublicMicWnd.cpp:CMicSlot::RunUserMenu", {[](NestedLoops& t) { Press(PerformerSlot(t), "btnArrows"); }}},
        {"room_ui/DealMainLeft.cpp:CDealMainLeft::ShowJoinMicMenu",
         {[](NestedLoops& t) { Press(&t.ui, "btn_joinmiclist"); }}},
        {"room_ui/DealMainRightMenu.cpp:CDealMainRight::ShowUserMenu",
         {[](NestedLoops& t) { t.ui.Right().ShowUserMenu(kOther); }}},
        {"room_ui/DealMainRightMenu.cpp:CDealMainRight::RunMenuAction", {[](NestedLoops& t) {
             RoomUserInfo self;
             CRoomInfoMgr::GetInstance().GetRoomUser(kRoom, kSelf, self);
             t.ui.Right().MessageBox = nullptr;
             t.ui.Right().RunMenuAction(kMenuGiftTarget, self);  // the box: not oneself
         }}},
        {"room_ui/DealMainCenterActions.cpp:CDealMainCenter::OnWelcomeMenu",
         {[](NestedLoops& t) { Press(&t.ui, "btnChatSendDropDowm"); }}},
        {"room_ui/DealMainCenterActions.cpp:CDealMainCenter::OnShieldMenu",
         {[](NestedLoops& t) { Press(&t.ui, "btnShielEffect"); }}},
        {"room_ui/DealMainCenterActions.cpp:CDealMainCenter::OnColorBar",
         {[](NestedLoops& t) { Press(&t.ui, "btnSendColorBar"); }}},
        {"platform/duilib/UIMenu.cpp:CZqMenuUI::OpenSubMenu",
         {[](NestedLoops& t) {
              // Our own welcome words are set: the menu offers them in a submenu.
              CRoomInfoMgr::GetInstance().UpdateWelWordUserID(kRoom, {kSelf});
              Press(&t.ui, "btnChatSendDropDowm");
          },
          [](NestedLoops&) {
              // The welcome words' item opens its submenu (its loop runs inside this click).
              Top top = FindTop();
              auto* menu = dynamic_cast<CZqMenuUI*>(CWindowWnd::FromHandle(top.ours));
              ASSERT_NE(nullptr, menu);
              TNotifyUI click;
              click.sType = DUI_MSGTYPE_CLICK;
              click.pSender = menutest::MenuItem(top.ours, 0);
              menu->Notify(click);
          }}},
        {"room_ui/DealMainCenter.cpp:CDealMainCenter::PickFace", {[](NestedLoops& t) { Press(&t.ui, "btnChatFace"); }}},
        {"room_ui/DealMainCenter.cpp:CDealMainCenter::Notify",
         {[](NestedLoops& t) { Press(&t.ui, "btnChatChooseFont"); }}},
        {"room_ui/RichEditCtrlEx.cpp:CRichEditCtrlEx::ShowContextMenu", {[](NestedLoops& t) {
             t.ui.Input().ShowContextMenu(POINT{300, 600});
         }}},
        // The public pane's own menu: a right press on its page (the engine answers later).
        {"room_ui/ChatView.cpp:CWebChatView::OnContextMenu",
         {[](NestedLoops& t) { RightPress(t.ui.m_PaintManager.FindControl("webbrowserMsgView")); }},
         Ending::kRoom,
         nullptr,
         1},
        {"room_ui/RoomWindow.cpp:CRoomUI::OnRoomNotify",
         {[](NestedLoops& t) { t.ui.OnRoomNotify(ROOM_NOTIFY_ROOM_SETTINGS, 0); }}},
        OwnWindow({"platform/duilib/UIList.cpp:CComboUI::Activate",
                   {[](NestedLoops& t) {
                       auto* combo =
                           dynamic_cast<CComboUI*>(t.ui.Gifts().Words()->m_PaintManager.FindControl("GiftNumComBo"));
                       ASSERT_NE(nullptr, combo);
                       combo->Activate();
                   }},
                   Ending::kRoom,
                   [](NestedLoops& t) { t.ui.Gifts().OpenWordsGift(kOther, "user2002"); }},
                  {CloseOf([](NestedLoops& t) -> CWindowWnd* { return t.ui.Gifts().Words(); })}),
        // The chat column's popups: the trumpet's emoticons, the notice's font dialog and emoticons.
        OwnWindow({"room_popups/ChatNoticePopups.cpp:CChatEditorPopup::PickFace",
                   {[](NestedLoops& t) { Press(&t.ui.Center().Popups().trumpet, "SelectFaceBTN"); }},
                   Ending::kRoom,
                   [](NestedLoops& t) { t.ui.Center().OnTrumpet(); }},
                  {CloseOf([](NestedLoops& t) -> CWindowWnd* { return &t.ui.Center().Popups().trumpet; })}),
        OwnWindow({"room_popups/ChatNoticePopups.cpp:CUITemporaryNotice::Notify",
                   {[](NestedLoops& t) { Press(&t.ui.Center().Popups().notice, "btnChatChooseFont"); }},
                   Ending::kRoom,
                   [](NestedLoops& t) { t.ui.Center().OnTempNotice(); }},
                  {CloseOf([](NestedLoops& t) -> CWindowWnd* { return &t.ui.Center().Popups().notice; })}),
        // The room management dialog: the director's box, the picture chooser, the confirmation.
        OwnWindow({"room_popups/UIRoomManager.cpp:CUIRoomManager::ValidateAssistDirector",
                   {[](NestedLoops& t) {
                       // A director who is not in the room: the box says so when the field loses the focus.
                       CUIRoomManager* dlg = t.ui.RoomManagerDialog();
                       CControlUI* edit = dlg->m_PaintManager.FindControl("AssistDirectorEdit");
                       ASSERT_NE(nullptr, edit);
                       edit->SetText("98765");
                       TNotifyUI msg;
                       msg.sType = DUI_MSGTYPE_KILLFOCUS;
                       msg.pSender = edit;
                       dlg->Notify(msg);
                   }},
                   Ending::kRoom,
                   [](NestedLoops& t) { t.ui.OnRoomNotify(ROOM_NOTIFY_ROOM_SETTINGS, 1); }},
                  {CloseOf([](NestedLoops& t) -> CWindowWnd* { return t.ui.RoomManagerDialog(); })}),
        OwnWindow({"room_popups/UIRoomManager.cpp:CUIRoomManager::UploadImage",
                   {[](NestedLoops& t) { Press(t.ui.RoomManagerDialog(), "UploadRoomImgBTN"); }},
                   Ending::kRoom,
                   [](NestedLoops& t) { t.ui.OnRoomNotify(ROOM_NOTIFY_ROOM_SETTINGS, 1); }},
                  {CloseOf([](NestedLoops& t) -> CWindowWnd* { return t.ui.RoomManagerDialog(); })}),
        // OK while a picture uploads asks first.
        OwnWindow({"room_popups/UIRoomManager.cpp:CUIRoomManager::OnOK",
                   {[](NestedLoops& t) { Press(t.ui.RoomManagerDialog(), "RoomManageOKBTN"); }},
                   Ending::kRoom,
                   [](NestedLoops& t) {
                       t.ui.OnRoomNotify(ROOM_NOTIFY_ROOM_SETTINGS, 1);
                       // A server that takes the upload and never answers.
                       static int listener = -1;
                       static int port = 0;
                       if (listener < 0) {
                           listener = socket(AF_INET, SOCK_STREAM, 0);
                           sockaddr_in a{};
                           a.sin_family = AF_INET;
                           a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                           socklen_t n = sizeof a;
                           bind(listener, reinterpret_cast<sockaddr*>(&a), n);
                           listen(listener, 4);
                           getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
                           port = ntohs(a.sin_port);
                       }
                       AfxGetConfigManager()->SetString(
                           "ZqServerList", "UploadStreamServ",
                           ("http://127.0.0.1:" + std::to_string(port) + "/upload").c_str(), 1);
                       static const std::string picture = VARNET_BINARY_DIR "/bin/Skin/VarnetSkin.zip";
                       CUIRoomManager::SetFileChooser([](HWND, std::string& path) {
                           path = picture;
                           return true;
                       });
                       Press(t.ui.RoomManagerDialog(), "UploadRoomImgBTN");
                       CUIRoomManager::SetFileChooser(nullptr);
                   }},
                  {CloseOf([](NestedLoops& t) -> CWindowWnd* { return t.ui.RoomManagerDialog(); })}),
        // The room settings dialog.
        OwnWindow({"room_popups/RoomConfigSetDlg.cpp:CRoomConfigSetDlg::ShowUpdateFailure",
                   {ApplyRenamedSettings},
                   Ending::kRoom,
                   OpenSettingsToBeRefused,
                   1},
                  {CloseOf([](NestedLoops& t) -> CWindowWnd* { return &t.ui.Left().Settings(); })}),
        // The camera's own settings dialog (GTK's loop), from the settings' video page.
        OwnWindow({"media/capture/Grabbel.cpp:Grabbel::ShowSetUp",
                   {[](NestedLoops& t) { Press(&t.ui.Left().Settings(), "ImageQualityRegulateBTN"); }},
                   Ending::kRoom,
                   [](NestedLoops& t) {
                       capture::SelectSyntheticCamera(1);
                       t.ui.Left().OpenSettings(3);
                   }},
                  {CloseOf([](NestedLoops& t) -> CWindowWnd* { return &t.ui.Left().Settings(); })}),
        // Paying without a session: the box says so.
        {"room_popups/RoomWebLinks.cpp:OpenPayPage", {[](NestedLoops& t) {
             CGlobalDataApp::GetInstance().UpdateAccount([](UserAccount& a) { a.sid = 0; });
             Press(&t.ui, "btnRecharge");
             CGlobalDataApp::GetInstance().UpdateAccount([](UserAccount& a) { a.sid = NestedLoops::s_sid; });
         }}},
        // ---- the lobby (it quits under the loop)
        {"lobby/VarnetFrameWnd.cpp:CVarnetFrameWnd::ShowLoginDlg",
         {[](NestedLoops& t) { t.frame->ShowLoginDlg(t.frame->GetHWND(), 0); }},
         Ending::kLobby},
        {"lobby/LoginDlg.cpp:CLoginDlg::ShowLoginError",
         {[](NestedLoops& t) { t.frame->ShowLoginDlg(t.frame->GetHWND(), 0); },
          [](NestedLoops& t) {
              ::PostMessageOwned(t.frame->GetLoginDlg()->GetHWND(), WM_LOGIN_FAILED, CLoginDlg::kFailGuest,
                                 std::make_unique<std::string>("guest refused"));
          }},
         Ending::kLobby,
         nullptr,
         2},
        {"lobby/LoginDlg.cpp:CLoginDlg::OnAccountSaved",
         {[](NestedLoops& t) { t.frame->ShowLoginDlg(t.frame->GetHWND(), 0); },
          [](NestedLoops& t) { ::PostMessage(t.frame->GetLoginDlg()->GetHWND(), CLoginDlg::kMsgAccountSaved, 0, 0); }},
         Ending::kLobby,
         nullptr,
         2},
        {"lobby/LoginDlg.cpp:CLoginDlg::OnTrayNotify",
         {[](NestedLoops& t) { t.frame->ShowLoginDlg(t.frame->GetHWND(), 0); },
          [](NestedLoops& t) {
              ::PostMessage(t.frame->GetLoginDlg()->GetHWND(), WM_TRAY_NOTIFY, kTrayIconId, WM_RBUTTONDOWN);
          }},
         Ending::kLobby,
         nullptr,
         2},
        {"lobby/LoginDlg.cpp:CLoginDlg::OnForceUpdate",
         {[](NestedLoops& t) { t.frame->ShowLoginDlg(t.frame->GetHWND(), 0); },
          [](NestedLoops& t) { ::PostMessage(t.frame->GetLoginDlg()->GetHWND(), WM_FORCE_UPDATE, 1, 0); }},
         Ending::kLobby,
         nullptr,
         2},
        {"lobby/LoginDlg.cpp:CLoginDlg::OnBtnClickRegister",
         {[](NestedLoops& t) { t.frame->ShowLoginDlg(t.frame->GetHWND(), 0); },
          [](NestedLoops& t) { t.frame->GetLoginDlg()->OnBtnClickRegister(); }},
         Ending::kLobby},
        {"lobby/LoginDlg.cpp:CLoginDlg::OnBtnClickLoginThirdPart",
         {[](NestedLoops& t) { t.frame->ShowLoginDlg(t.frame->GetHWND(), 0); },
          [](NestedLoops& t) { t.frame->GetLoginDlg()->OnBtnClickLoginThirdPart("qq", "QQ登录"); }},
         Ending::kLobby},
        {"lobby/FrameRoomEntry.cpp:CVarnetFrameWnd::OpenRoomForRoomID",
         {[](NestedLoops& t) { t.frame->OpenRoomForRoomID("openroom&id=3003&name=x&close=1"); }},
         Ending::kLobby},
        {"lobby/FrameRoomEntry.cpp:CVarnetFrameWnd::AskRoomPassword",
         {[](NestedLoops& t) { t.frame->OpenRoomForRoomID("openroom&id=3004&name=p&secret=1"); }},
         Ending::kLobby},
        {"lobby/FrameRoomEntry.cpp:CVarnetFrameWnd::EnterRoom",
         {[](NestedLoops& t) { t.frame->EnterRoom(3004, 0, "", "another"); }},
         Ending::kLobby,
         [](NestedLoops& t) { ASSERT_TRUE(t.EnterRoom()); }},
        {"lobby/VarnetFrameWnd.cpp:CVarnetFrameWnd::OnBtnClickClose",
         {[](NestedLoops& t) { Press(t.frame.get(), "CloseBTN"); }},
         Ending::kLobby},
        {"lobby/VarnetFrameWnd.cpp:CVarnetFrameWnd::OnBtnClickMainMenu",
         {[](NestedLoops& t) { Press(t.frame.get(), "MainMenuBTN"); }},
         Ending::kLobby},
        {"lobby/VarnetFrameWnd.cpp:CVarnetFrameWnd::OpenSettingsPage",
         {[](NestedLoops& t) { Press(t.frame.get(), "MainMenuBTN"); },
          [](NestedLoops&) {
              // Signed out meanwhile: the settings ask for a login first.
              CGlobalDataApp::GetInstance().UpdateAccount([](UserAccount& a) { a.uid = 0; });
              menutest::ChooseMenuItem(FindTop().ours, 1);
          }},
         Ending::kLobby,
         nullptr,
         1},
        {"lobby/VarnetFrameWnd.cpp:CVarnetFrameWnd::OnBtnClickRecharge",
         {[](NestedLoops& t) {
             CGlobalDataApp::GetInstance().UpdateAccount([](UserAccount& a) { a.loginType = 1; });
             Press(t.frame.get(), "RechargeBTN");
         }},
         Ending::kLobby},
        {"lobby/VarnetFrameWnd.cpp:CVarnetFrameWnd::OnTaskBarIconNotify",
         {[](NestedLoops& t) { t.frame->SendMessage(WM_TRAY_NOTIFY, kTrayIconId, WM_RBUTTONDOWN); }},
         Ending::kLobby},
        {"lobby/VarnetFrameWnd.cpp:CVarnetFrameWnd::ShowForceUpdateDlg",
         {[](NestedLoops& t) { t.frame->SendMessage(WM_FORCE_UPDATE, 1, 0); }},
         Ending::kLobby},
        {"lobby/VarnetFrameWnd.cpp:CVarnetFrameWnd::HandleCustomMessage",
         {[](NestedLoops& t) {
             ::PostMessageOwned(t.frame->GetHWND(), WM_NAV_FAILED, 0, std::make_unique<std::string>("down"));
         }},
         Ending::kLobby,
         nullptr,
         1},
        {"lobby/VarnetFrameWnd.cpp:CVarnetFrameWnd::OnNotifyRoomMsg",
         {[](NestedLoops& t) {
             auto* refused = new EnterRoomResult;
             refused->status = 2;
             refused->roomId = kRoom;
             refused->statusText = "refused";
             t.frame->SendMessage(WM_ROOM_NOTIFY, ROOM_NOTIFY_ENTER_RESULT, LPARAM(refused));
         }},
         Ending::kLobby},
        {"lobby/VarnetFrameWnd.cpp:CVarnetFrameWnd::ShowRoomEndBox",
         {[](NestedLoops& t) { t.frame->SendMessage(WM_ROOM_NOTIFY, ROOM_NOTIFY_LOGIN_ELSEWHERE, 0); }},
         Ending::kLobby,
         nullptr,
         0,
         true},
        {"lobby/VarnetFrameWnd.cpp:CVarnetFrameWnd::DealSessionInvalid",
         {[](NestedLoops& t) {
             auto* refused = new EnterRoomResult;
             refused->status = kStatusSessionInvalid;
             refused->roomId = kRoom;
             t.frame->SendMessage(WM_ROOM_NOTIFY, ROOM_NOTIFY_ENTER_RESULT, LPARAM(refused));
         }},
         Ending::kLobby},
        // ---- start-up and the updater (the program quits under the loop)
        {"app/StartUp.cpp:RunLoginDialog",
         {[](NestedLoops&) {
             CLoginDlg login(nullptr, CLoginDlg::kModeNormal);
             RunLoginDialog(login, false);
         }},
         Ending::kQuit},
        {"updater/UpdateTipDlg.cpp:AskInstallConsent",
         {[](NestedLoops&) { AskInstallConsent("Varnet_1.0.0.2.sh", "Varnet_1.0.0.2_release"); }},
         Ending::kQuit},
        // A pending silent installer at start-up: the box ended unanswered starts nothing.
        {"app/StartUp.cpp:RunSilentUpdate",
         {[](NestedLoops&) {
             IConfigManager* cfg = AfxGetConfigManager();
             const std::string file = Dir::GetZqPath(113) + "Varnet_1.0.0.2_SILENT.sh";
             ASSERT_TRUE(Dir::WriteFileAtomic(file, "#!/bin/sh\nexit 0\n"));
             chmod(Dir::ToNativePath(file).c_str(), 0755);
             cfg->SetBool("UpdateData", "SiLentUpdate", true);
             cfg->SetString("UpdateData", "InstallSoftware", "Varnet_1.0.0.2_SILENT.sh", 1);
             cfg->SetString("UpdateData", "InstallLaterDay", nullptr, 1);
             cfg->SetString("config", "version", "Varnet_1.0.0.1_release", 1);
             cfg->SetString("Update", "version", "Varnet_1.0.0.2_release", 1);
             EXPECT_FALSE(RunSilentUpdate());
             cfg->SetBool("UpdateData", "SiLentUpdate", false);
         }},
         Ending::kQuit},
    };
    return table;
}

// A session of its own for a step that runs a loop without one (the pay page asks for a login then).
void WithoutSession(const std::function<void()>& step) {
    CGlobalDataApp::GetInstance().UpdateAccount([](UserAccount& a) { a.sid = 0; });
    step();
    CGlobalDataApp::GetInstance().UpdateAccount([](UserAccount& a) { a.sid = NestedLoops::s_sid; });
}

// A right-button press on a native widget, as the window system delivers it.
void RightPressWidget(GtkWidget* w) {
    ASSERT_NE(nullptr, w);
    GdkEvent* ev = gdk_event_new(GDK_BUTTON_PRESS);
    ev->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(w)));
    ev->button.x = ev->button.y = 5;
    ev->button.button = 3;
    ev->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(ev, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(w, ev);
    gdk_event_free(ev);
}

// The callers of the sites above that reach their loop by a way of their own, each opened that way.
const std::vector<Site>& CallerTable() {
    static const std::vector<Site> table = {
        {"mic/PublicMicWnd.cpp:CPublicMicWnd::ShowUserMenu",
         {[](NestedLoops& t) { Press(PerformerSlot(t), "btnArrows"); }}},
        OwnWindow(
            {"mic/PrivateMicWnd.cpp:CPrivateMicWnd::ShowUserMenu",
             {[](NestedLoops& t) { Press(t.ui.Left().Private().Slot(0), "btnArrows"); }},
             Ending::kRoom,
             [](NestedLoops& t) {
                 // Another user on the first private microphone beside the performer.
                 auto* list = new MicUserMap;
                 for (auto [uid, live] : {std::pair{kPerformer, 1}, std::pair{kOther, 0}}) {
                     MicUserInfo& m = (*list)[uid];
                     m.user.uid = uid;
                     m.stream.live = live;
                     m.stream.micattr = 3;
                     m.stream.url = "rtmp://127.0.0.1/vstar/" + std::to_string(uid);
                 }
                 ::SendMessage(t.ui.GetHWND(), WM_ROOM_NOTIFY, ROOM_NOTIFY_MIC_LIST, reinterpret_cast<LPARAM>(list));
                 ASSERT_TRUE(PumpUntil([&] { return t.ui.Left().Private().Slot(0)->HasWindow(); }, 5000));
             }},
            // The private window closes under its menu: the performer leaves the microphone, the
            // room's list drops the slot, the link gives up.
            {[](NestedLoops& t) {
                 auto* off = new RoomMicOff;
                 off->idx = 0;
                 off->uid = kOther;
                 ::SendMessage(t.ui.GetHWND(), WM_ROOM_NOTIFY, ROOM_NOTIFY_MIC_OFF, reinterpret_cast<LPARAM>(off));
             },
             [](NestedLoops& t) {
                 auto* list = new MicUserMap;
                 MicUserInfo& m = (*list)[kPerformer];
                 m.user.uid = kPerformer;
                 m.stream.live = 1;
                 m.stream.micattr = 3;
                 m.stream.url = "rtmp://127.0.0.1/vstar/" + std::to_string(kPerformer);
                 ::SendMessage(t.ui.GetHWND(), WM_ROOM_NOTIFY, ROOM_NOTIFY_MIC_LIST, reinterpret_cast<LPARAM>(list));
             },
             [](NestedLoops& t) {
                 // The reconnect timer finds the performer off the microphone.
                 CRoomInfoMgr::GetInstance().SetUserMicState(kRoom, kOther, 0);
                 ::SendMessage(t.ui.Left().Private().Slot(0)->GetHWND(), WM_TIMER, MIC_RECONNECT_TIMER_ID, 0);
             }}),
        // The input's own right press.
        {"room_ui/RichEditCtrlEx.cpp:CRichEditCtrlEx::CRichEditCtrlEx",
         {[](NestedLoops& t) { RightPressWidget(static_cast<GtkWidget*>(t.ui.Input().Edit().NativeWidget())); }}},
        {"room_ui/DealMainCenterActions.cpp:CDealMainCenter::OnRecharge",
         {[](NestedLoops& t) { WithoutSession([&] { Press(&t.ui, "btnRecharge"); }); }}},
        {"room_ui/RightColumnTips.cpp:CRightColumnTips::OnLink", {[](NestedLoops& t) {
             WithoutSession([&] {
                 t.ui.Tips().ShowGiftFailTip("余额不足");
                 t.ui.Tips().OnLink(0);
             });
         }}},
        {"room_ui/RightColumnTips.cpp:CRightColumnTips::OpenPayPage",
         {[](NestedLoops& t) { WithoutSession([&] { t.ui.Tips().OpenPayPage(); }); }}},
        // The gift popups' refusals.
        OwnWindow({"room_popups/UIGiftSendPopups.cpp:CUIWordsProps::Send",
                   {[](NestedLoops& t) { t.ui.Gifts().Words()->Send(); }},
                   Ending::kRoom,
                   [](NestedLoops& t) {
                       t.ui.Gifts().OpenWordsGift(kOther, "user2002");
                       CControlUI* count = t.ui.Gifts().Words()->m_PaintManager.FindControl("GiftNumEdit");
                       ASSERT_NE(nullptr, count);
                       count->SetText("0");
                   }},
                  {CloseOf([](NestedLoops& t) -> CWindowWnd* { return t.ui.Gifts().Words(); })}),
        OwnWindow({"room_popups/UIGiftSendPopups.cpp:CUIABStempeln::SendStamp",
                   {[](NestedLoops& t) {
                       CGlobalDataApp::GetInstance().UpdateAccount([](UserAccount& a) { a.xiubi = 0; });
                       t.ui.Gifts().Stamps()->SendStamp(RightsHalvec::kStamp);
                       CGlobalDataApp::GetInstance().UpdateAccount([](UserAccount& a) { a.xiubi = 100000; });
                   }},
                   Ending::kRoom,
                   [](NestedLoops& t) { t.ui.Gifts().OpenStampDialog(kOther); }},
                  {CloseOf([](NestedLoops& t) -> CWindowWnd* { return t.ui.Gifts().Stamps(); })}),
        OwnWindow({"room_popups/UIGroupFreshProps.cpp:CUIGroupFreshProps::Send",
                   {[](NestedLoops& t) { t.ui.Gifts().GroupGift()->Send(); }},
                   Ending::kRoom,
                   [](NestedLoops& t) { t.ui.Gifts().OpenGroupGift(); }},
                  {CloseOf([](NestedLoops& t) -> CWindowWnd* { return t.ui.Gifts().GroupGift(); })}),
        // The settings' refused answer.
        OwnWindow({"room_popups/RoomConfigSetDlg.cpp:CRoomConfigSetDlg::OnReply",
                   {ApplyRenamedSettings},
                   Ending::kRoom,
                   OpenSettingsToBeRefused,
                   1},
                  {CloseOf([](NestedLoops& t) -> CWindowWnd* { return &t.ui.Left().Settings(); })}),
        // ---- the lobby
        // A room the service refuses for its password asks for one when the answer comes.
        {"lobby/FrameRoomEntry.cpp:CVarnetFrameWnd::OnEnterRefused",
         {[](NestedLoops& t) { t.frame->EnterRoom(kRoom, 0, "", "locked"); }},
         Ending::kLobby,
         [](NestedLoops& t) {
             testenv::RoomServiceFault refuse;
             refuse.kind = testenv::RoomServiceFault::Refuse;
             refuse.status = 2;
             refuse.desc = "房间密码错误";
             refuse.times = 1;
             t.service.SetFault("enterroom", refuse);
         },
         1},
        {"lobby/VarnetFrameWnd.cpp:CVarnetFrameWnd::DealNotifyUserReEnter",
         {[](NestedLoops& t) { t.frame->SendMessage(WM_ROOM_NOTIFY, ROOM_NOTIFY_LOGIN_ELSEWHERE, 0); }},
         Ending::kLobby,
         nullptr,
         0,
         true},
        // The main menu's "换名登录".
        {"lobby/VarnetFrameWnd.cpp:CVarnetFrameWnd::OnReLoginServer",
         {[](NestedLoops& t) { Press(t.frame.get(), "MainMenuBTN"); },
          [](NestedLoops&) { menutest::ChooseMenuItem(FindTop().ours, 0); }},
         Ending::kLobby,
         nullptr,
         1},
    };
    return table;
}

// A paste waits for the clipboard in no loop: the text goes into the input that asked while it lives, and a
// room closed before the answer drops it.
TEST_F(NestedLoops, PasteComesLaterAndOnlyIntoALiveInput) {
    // The text is offered from another connection to the display, as another program offers it (our own
    // connection would answer at once).
    GdkDisplay* other = gdk_display_open(gdk_display_get_name(gdk_display_get_default()));
    ASSERT_NE(nullptr, other);
    gtk_clipboard_set_text(gtk_clipboard_get_for_display(other, GDK_SELECTION_CLIPBOARD), "pasted", -1);
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // The clipboard has answered every request made before this one once its answer came.
    auto answered = [clipboard] {
        bool done = false;
        gtk_clipboard_request_text(
            clipboard, [](GtkClipboard*, const gchar*, gpointer p) { *static_cast<bool*>(p) = true; }, &done);
        return PumpUntil([&] { return done; }, 5000);
    };
    auto content = [this] {
        std::string text;
        ui.Input().GetContentText(text);
        return text;
    };
    ASSERT_TRUE(EnterRoom());
    ui.Input().Edit().Paste();
    EXPECT_EQ(content(), "") << "inserted before the clipboard answered";
    ASSERT_TRUE(answered());
    EXPECT_EQ(content(), "pasted");

    ui.Input().ClearContent();
    ui.Input().Edit().Paste();
    frame->GetRoomManager()->RemoveAll();
    ASSERT_TRUE(answered());
    EXPECT_EQ(ui.GetHWND(), nullptr);
    EXPECT_TRUE(ui.Input().Edit().Content().IsEmpty()) << "pasted into the closed room's input";
    gdk_display_close(other);
}

// What a window's destroy handler releases (a native input's view, the settings' camera preview) goes once no
// loop runs any more: a loop running under the window may still be inside it.
TEST_F(NestedLoops, WhatAClosedWindowReleasesGoesOnceNoLoopRuns) {
    static int previews = 0;
    struct CountedPreview : roomui::CVideoShowPreview {
        CountedPreview() { ++previews; }
        ~CountedPreview() override { --previews; }
    };
    struct Row {
        const char* what;
        std::function<void(NestedLoops&)> open;
        std::function<int()> live;
    };
    const Row rows[] = {
        {"the room's input", [](NestedLoops&) {}, [] { return richedit::RichEditView::LiveCount(); }},
        {"the notice editor's input", [](NestedLoops& t) { t.ui.Center().OnTempNotice(); },
         [] { return richedit::RichEditView::LiveCount(); }},
        {"the settings' camera preview",
         [](NestedLoops& t) {
             CRoomConfigSetDlg::SetPreviewFactory([] { return std::make_unique<CountedPreview>(); });
             t.ui.Left().OpenSettings(3);
         },
         [] { return previews; }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const int before = r.live();
        ASSERT_TRUE(EnterRoom());
        r.open(*this);
        const int open = r.live();
        ASSERT_GT(open, before) << "nothing of it was made";
        CModalLoop loop;
        int inside = -1;
        PostToUIThread([&] {
            frame->GetRoomManager()->RemoveAll();
            inside = r.live();
            loop.End(0);
        });
        loop.Run();
        EXPECT_EQ(inside, open) << "deleted under the loop";
        EXPECT_TRUE(PumpUntil([&] { return r.live() < open; }, 3000)) << "never deleted";
    }
    roomui::UseVideoShowPreview();
}

// The gift receivers' drop-down while performers leave the room under it: the choice is the performer
// chosen, wherever the list moved them, and one who left while the list was open is chosen by nobody.
TEST_F(NestedLoops, ADropDownChoosesThePerformerNotThePlace) {
    constexpr uint32_t kThird = 2003;
    service.WithData([&](testenv::SvcData& d) {
        testenv::SvcUser u = d.users[kOther];
        u.uid = kThird;
        u.nickname = "user2003";
        u.chatid = "2003_chat";
        d.users[kThird] = u;
        testenv::SvcRoom& r = d.rooms[kRoom];
        r.users.insert(kThird);
        r.mics[kOther] = testenv::SvcMic{1, 3, "publish", 1};
        r.mics[kThird] = testenv::SvcMic{2, 3, "publish", 1};
    });
    ASSERT_TRUE(EnterRoom());
    auto* combo = dynamic_cast<CComboUI*>(ui.m_PaintManager.FindControl("GiftToPeopleComBo"));
    ASSERT_NE(nullptr, combo);
    ASSERT_TRUE(PumpUntil([&] { return combo->GetCount() == 3; }, 10000));
    auto indexOf = [&](uint32_t uid) {
        for (int i = 0; i < combo->GetCount(); ++i)
            if (combo->GetItemAt(i)->GetTag() == uid) return i;
        return -1;
    };
    const struct {
        const char* name;
        uint32_t pick;
        bool above;       // the performer listed above the pick leaves, else the pick itself
        uint32_t chosen;  // 0: nobody
    } rows[] = {
        {"the performer above the pick leaves", kOther, true, kOther},
        {"the pick leaves", kOther, false, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Someone stands above the pick, and someone below it would take its place.
        const int at = indexOf(r.pick), count = combo->GetCount();
        ASSERT_TRUE(at >= (r.above ? 1 : 0) && at + 1 < count) << at << " of " << count;
        const uint32_t leaver = r.above ? uint32_t(combo->GetItemAt(at - 1)->GetTag()) : r.pick;
        // While the list is open: the performer leaves, then the user clicks the place the pick had.
        PostToUIThread([&] {
            const Top top = FindTop();
            chat.PushNotice(kRoom, "notifyexit", "id=" + std::to_string(leaver) + "\ncnt=2\n");
            EXPECT_TRUE(PumpUntil([&] { return combo->GetCount() == count - 1; }, 10000));
            menutest::ChooseMenuItem(top.ours, at);
        });
        combo->Activate();
        const int sel = combo->GetCurSel();
        EXPECT_EQ(sel >= 0 ? uint32_t(combo->GetItemAt(sel)->GetTag()) : 0u, r.chosen);
    }
}

TEST_F(NestedLoops, EveryLoopEndsDismissedWhenItsRoomOrTheLobbyCloses) {
    const char* from = std::getenv("VARNET_TEST_FROM_SITE");  // debugging: start at this row
    bool on = !from;
    for (const auto* table : {&Table(), &CallerTable()}) {
        for (const Site& s : *table) {
            on = on || std::string(s.site).find(from) != std::string::npos;
            if (!on) continue;
            for (Ending ending : s.ending == Ending::kRoom
                                     ? std::vector<Ending>{Ending::kRoom, Ending::kKick, Ending::kSwitch}
                                     : std::vector<Ending>{s.ending}) {
                Cross(s, ending);
                if (HasFatalFailure()) return;
            }
            for (size_t way = 0; way < s.ownCloses.size(); ++way) {
                Cross(s, Ending::kOwnWindow, way);
                if (HasFatalFailure()) return;
            }
        }
    }
}

// ---- modal dialogs under the window manager

// The X window of a top-level GTK window (0 before it is realized).
unsigned long Xid(GtkWidget* w) {
    GdkWindow* g = w ? gtk_widget_get_window(w) : nullptr;
    return g ? GDK_WINDOW_XID(g) : 0;
}

// The screen as a PNG in the build's screenshot folder (to look at).
void Shot(const std::string& name) {
    // What the windows sent is drawn first.
    UIBackendGtkSync();
    PumpMessagesFor(300);
    UIBackendGtkSync();
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    if (!pb) return;
    const std::string dir = VARNET_BINARY_DIR "/screenshots";
    g_mkdir_with_parents(dir.c_str(), 0755);
    gdk_pixbuf_save(pb, (dir + "/modal-" + name + ".png").c_str(), "png", nullptr, nullptr);
    g_object_unref(pb);
}

// A window property of the root window: the window manager's list of windows (or its one window).
std::vector<unsigned long> RootWindows(const char* property) {
    Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    Atom type = None;
    int format = 0;
    unsigned long n = 0, left = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(x, DefaultRootWindow(x), XInternAtom(x, property, False), 0, 4096, False, XA_WINDOW, &type,
                           &format, &n, &left, &data) == Success &&
        data && format == 32)
        out.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + n);
    if (data) XFree(data);
    return out;
}

// How often the window manager's stacking changed since the first call.
int StackingChanges() {
    static int changes = 0;
    static bool watching = [] {
        GdkWindow* root = gdk_get_default_root_window();
        gdk_window_set_events(root, GdkEventMask(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
        gdk_window_add_filter(
            root,
            [](GdkXEvent* xe, GdkEvent*, gpointer) {
                const XEvent* e = static_cast<const XEvent*>(xe);
                Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
                if (e->type == PropertyNotify &&
                    e->xproperty.atom == XInternAtom(x, "_NET_CLIENT_LIST_STACKING", False))
                    ++changes;
                return GDK_FILTER_CONTINUE;
            },
            nullptr);
        return true;
    }();
    (void)watching;
    return changes;
}

// Whether the window manager stacks `upper` above `lower` (both managed).
bool StackedAbove(unsigned long upper, unsigned long lower) {
    const std::vector<unsigned long> s = RootWindows("_NET_CLIENT_LIST_STACKING");  // bottom first
    auto u = std::find(s.begin(), s.end(), upper), l = std::find(s.begin(), s.end(), lower);
    return upper && lower && u != s.end() && l != s.end() && u > l;
}

bool Managed(unsigned long w) {
    const std::vector<unsigned long> s = RootWindows("_NET_CLIENT_LIST_STACKING");
    return w && std::find(s.begin(), s.end(), w) != s.end();
}

// One kind of modal dialog of the program, opened in the room as a user opens it.
struct ModalKind {
    const char* kind;
    std::function<void(NestedLoops&)> open;  // returns when its loop has ended
    bool toolkit;                            // a GTK dialog (RunGtkDialog), else a window of ours (ShowModal)
    std::function<HWND(NestedLoops&)> parent;
    std::vector<int> labelled;  // the responses whose buttons the program labels itself
    bool filters;               // the program names the chooser's filters
};

HWND RoomOf(NestedLoops& t) {
    return t.ui.GetHWND();
}

const std::vector<ModalKind>& ModalKinds() {
    static const std::vector<ModalKind> kinds = {
        {"the font chooser", [](NestedLoops& t) { Press(&t.ui, "btnChatChooseFont"); }, true, RoomOf, {}, false},
        {"the picture chooser of the room management dialog",
         [](NestedLoops& t) {
             t.ui.OnRoomNotify(ROOM_NOTIFY_ROOM_SETTINGS, 1);
             Press(t.ui.RoomManagerDialog(), "UploadRoomImgBTN");
         },
         true,
         [](NestedLoops& t) { return t.ui.RoomManagerDialog()->GetHWND(); },
         {GTK_RESPONSE_CANCEL, GTK_RESPONSE_ACCEPT},
         true},
        {"a message box",
         [](NestedLoops& t) {
             // Without a session the page is refused in a box; the session comes back inside its loop.
             CGlobalDataApp::GetInstance().UpdateAccount([](UserAccount& a) { a.sid = 0; });
             PostToUIThread([] {
                 CGlobalDataApp::GetInstance().UpdateAccount([](UserAccount& a) { a.sid = NestedLoops::s_sid; });
             });
             Press(&t.ui, "btnRecharge");
         },
         false,
         RoomOf,
         {},
         false},
        {"the sign-in dialog of the lobby",
         [](NestedLoops& t) { t.frame->ShowLoginDlg(t.frame->GetHWND(), 0); },
         false,
         [](NestedLoops& t) { return t.frame->GetHWND(); },
         {},
         false},
    };
    return kinds;
}

// Opens the kind's dialog in the room and runs `inside` in its loop once it is shown (the dialog's window).
void InsideDialog(NestedLoops& t, const ModalKind& k, const std::function<void(GtkWidget*)>& inside) {
    struct Poll {
        const ModalKind* kind;
        const std::function<void(GtkWidget*)>* inside;
        bool posted = false;
    } poll{&k, &inside};
    guint source = g_timeout_add(
        5,
        [](gpointer p) -> gboolean {
            auto* poll = static_cast<Poll*>(p);
            if (poll->posted) return G_SOURCE_CONTINUE;
            Top top = FindTop();
            GtkWidget* w = poll->kind->toolkit ? top.dialog : TopLevelWindowOf(top.ours);
            if (w && gtk_widget_get_mapped(w)) {
                poll->posted = true;
                g_object_ref(w);
                PostToUIThread([poll, w] {
                    (*poll->inside)(w);
                    g_object_unref(w);
                });
            }
            if (top.dialog) g_object_unref(top.dialog);
            return G_SOURCE_CONTINUE;
        },
        &poll);
    k.open(t);
    g_source_remove(source);
    EXPECT_TRUE(poll.posted) << "the dialog was not shown";
}

// Every modal dialog of the program under the window manager: it stays above its parent when the lobby is raised
// (as the tray's 显示主窗口 or Alt+Tab raise it), and the tray's 退出 with the dialog open asks, ends the dialog's
// loop and quits as a plain quit does (the room left, the session logged out).
TEST_F(NestedLoops, AModalDialogStaysAboveAndTheTrayQuitsThroughIt) {
    if (std::string why = testsupport::UseTestDisplay({"openbox", "xdotool"}); !why.empty()) GTEST_SKIP() << why;
    desktoptest::WindowManager wm;
    std::string why;
    if (!wm.Start(&why)) GTEST_SKIP() << why;
    for (const ModalKind& k : ModalKinds()) {
        SCOPED_TRACE(k.kind);
        if (!frame || !::IsWindow(frame->GetHWND()) || !frame->IsWindowVisible()) ReopenLobby();
        ASSERT_TRUE(EnterRoom());
        const int logouts = service.RequestCount("logout"), exits = service.RequestCount("exitroom");
        bool asked = false;
        InsideDialog(*this, k, [&](GtkWidget* dialog) {
            GtkWidget* parent = TopLevelWindowOf(k.parent(*this));
            GtkWidget* lobby = TopLevelWindowOf(frame->GetHWND());
            EXPECT_EQ(parent, GTK_WIDGET(gtk_window_get_transient_for(GTK_WINDOW(dialog)))) << "not its parent's";
            // The user acts once the dialog is there and has the keys.
            ASSERT_TRUE(PumpUntil(
                [&] {
                    const std::vector<unsigned long> a = RootWindows("_NET_ACTIVE_WINDOW");
                    return Managed(Xid(dialog)) && Managed(Xid(lobby)) && !a.empty() && a[0] == Xid(dialog);
                },
                10000))
                << "the dialog did not take the keys";
            // 显示主窗口: the lobby comes to the front, the dialog stays above it and above its parent.
            frame->SendMessage(WM_TRAY_NOTIFY, kTrayIconId, kTrayMenuShow);
            EXPECT_TRUE(PumpUntil(
                [&] {
                    // (The window manager gives the focus of a dialog's parent to the dialog.)
                    const std::vector<unsigned long> a = RootWindows("_NET_ACTIVE_WINDOW");
                    return !a.empty() && (a[0] == Xid(lobby) || (parent == lobby && a[0] == Xid(dialog)));
                },
                10000))
                << "the lobby was not raised";
            GtkWidget* room = TopLevelWindowOf(ui.GetHWND());
            EXPECT_TRUE(PumpUntil(
                [&] {
                    return StackedAbove(Xid(dialog), Xid(lobby)) && StackedAbove(Xid(dialog), Xid(parent)) &&
                           (parent == lobby || StackedAbove(Xid(lobby), Xid(room)));
                },
                10000))
                << "the dialog went under the lobby or its parent, or the room came back over the lobby";
            Shot(std::string(k.kind) + "-lobby-raised");
            // A click on the lobby, which has the focus already, raises it again with no focus change: the dialog
            // comes back above it.
            const int changes = StackingChanges();
            EXPECT_EQ(system(("xdotool windowraise " + std::to_string(Xid(lobby))).c_str()), 0);
            EXPECT_TRUE(
                PumpUntil([&] { return StackingChanges() > changes && StackedAbove(Xid(dialog), Xid(lobby)); }, 10000))
                << "the dialog stayed under the lobby raised again";
            // Alt+Tab to the parent, switched off under the dialog: the dialog takes the keys.
            if (parent != lobby) {
                EXPECT_EQ(system(("xdotool windowactivate " + std::to_string(Xid(parent))).c_str()), 0);
                EXPECT_TRUE(PumpUntil(
                    [&] {
                        const std::vector<unsigned long> a = RootWindows("_NET_ACTIVE_WINDOW");
                        return !a.empty() && a[0] == Xid(dialog) && StackedAbove(Xid(dialog), Xid(parent));
                    },
                    10000))
                    << "the parent switched off under the dialog kept the keys";
            }
            // 退出: the question comes above the dialog; yes ends every loop and quits.
            PostToUIThread([&] {
                CWindowWnd* tip = nullptr;
                asked = PumpUntil(
                    [&] {
                        Top top = FindTop();
                        if (top.dialog) g_object_unref(top.dialog);
                        tip = CWindowWnd::FromHandle(top.ours);
                        return dynamic_cast<CSoftCloseTipDlg*>(tip) && Managed(Xid(TopLevelWindowOf(tip->GetHWND())));
                    },
                    10000);
                if (!asked) return;
                const HWND h = tip->GetHWND();
                GtkWidget* question = TopLevelWindowOf(h);
                EXPECT_TRUE(PumpUntil([&] { return StackedAbove(Xid(question), Xid(dialog)); }, 10000))
                    << "the question is under the dialog";
                // The user clicks its OK (again while the window manager may still be placing it).
                CControlUI* ok = static_cast<WindowImplBase*>(tip)->m_PaintManager.FindControl("btnOK");
                ASSERT_NE(nullptr, ok);
                Shot(std::string(k.kind) + "-asked");
                bool answered = false;
                for (int click = 0; click < 5 && !answered; ++click) {
                    const RECT b = ok->GetPos();
                    int x = 0, y = 0;
                    gdk_window_get_origin(gtk_widget_get_window(question), &x, &y);
                    const std::string at =
                        std::to_string(x + (b.left + b.right) / 2) + " " + std::to_string(y + (b.top + b.bottom) / 2);
                    EXPECT_EQ(system(("xdotool mousemove " + at + " click 1").c_str()), 0);
                    answered = PumpUntil(
                        [&] { return !::IsWindow(h) || CWindowWnd::FromHandle(h) != tip || !tip->IsWindowVisible(); },
                        2000);
                }
                EXPECT_TRUE(answered) << "the question took no click";
                if (!answered) tip->Close(IDOK);
            });
            frame->SendMessage(WM_TRAY_NOTIFY, kTrayIconId, kTrayMenuQuit);
        });
        EXPECT_TRUE(asked) << "退出 did not ask";
        // The quit reaches the outermost loop.
        guint stop = 0;
        stop = g_timeout_add_seconds(
            20,
            [](gpointer p) -> gboolean {
                *static_cast<guint*>(p) = 0;
                ::PostQuitMessage(99);
                return G_SOURCE_REMOVE;
            },
            &stop);
        EXPECT_EQ(RunMessageLoop(), 0) << "the program did not quit";
        if (stop) g_source_remove(stop);
        // As the program ends: the lobby's window goes, and what it owns with it.
        frame->CloseInOrder();
        ::DestroyWindow(frame->GetHWND());
        EXPECT_EQ(ui.GetHWND(), nullptr) << "the room stayed";
        EXPECT_TRUE(PumpUntil([&] { return service.RequestCount("exitroom") > exits; }, 10000)) << "the room not left";
        EXPECT_TRUE(PumpUntil([&] { return service.RequestCount("logout") > logouts; }, 10000)) << "not logged out";
        EXPECT_TRUE(PumpUntil([&] { return VisibleWindows(frame->GetHWND()) == 0; }, 3000)) << "a window stayed";
        if (HasFatalFailure()) return;
    }
}

// The labels the program gives the toolkit's dialogs (titles, buttons, filters) are in its own language.
TEST_F(NestedLoops, TheToolkitDialogsSpeakTheProgramsLanguage) {
    ASSERT_TRUE(EnterRoom());
    for (const ModalKind& k : ModalKinds()) {
        if (!k.toolkit) continue;
        SCOPED_TRACE(k.kind);
        std::vector<std::string> labels;
        InsideDialog(*this, k, [&](GtkWidget* dialog) {
            labels.push_back(gtk_window_get_title(GTK_WINDOW(dialog)) ?: "");
            for (int response : k.labelled) {
                GtkWidget* b = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
                labels.push_back(b && GTK_IS_BUTTON(b) && gtk_button_get_label(GTK_BUTTON(b))
                                     ? gtk_button_get_label(GTK_BUTTON(b))
                                     : "");
            }
            if (k.filters) {
                GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(dialog));
                EXPECT_NE(nullptr, filters);
                for (GSList* f = filters; f; f = f->next)
                    labels.push_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)) ?: "");
                g_slist_free(filters);
            }
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        });
        for (const std::string& l : labels) {
            // Chinese in UTF-8: no label is plain ASCII.
            const bool chinese = std::any_of(l.begin(), l.end(), [](char c) { return (unsigned char)c >= 0x80; });
            EXPECT_TRUE(chinese) << "\"" << l << "\"";
        }
    }
}

}  // namespace
