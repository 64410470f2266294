// Markup from outside, by every road it reaches a chat pane: the real lobby, room manager and room window with
// their web panes on the test display, against the local room service and chat server. Each source is fed the
// same hostile texts; none of them is drawn as markup (no handler, picture or placement of theirs is in any
// pane), and clicks all over the panes send nothing. Skipped without VARNET_TEST_DISPLAY.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ChatServer.h"
#include "ChatTestClient.h"
#include "MsgClientThread.h"
#include "RoomInfoMgr.h"
#include "RoomManager.h"
#include "RoomService.h"
#include "RoomServices.h"
#include "RoomTestEnv.h"
#include "RoomWindow.h"
#include "TestKeys.h"
#include "TestUtil.h"
#include "UIBackendGtk.h"
#include "VarnetFrameWnd.h"
#include "Win32Window.h"
#include "ZQCommands.h"

using namespace DuiLib;
using namespace roomui;

namespace {

constexpr uint32_t kRoom = 3003;
constexpr uint32_t kSelf = roomtest::kSelf;
constexpr uint32_t kOther = 1002;
constexpr uint32_t kOtherSid = 7002;
constexpr int kHostileGift = 777;

// What every source is fed: a style over the pane, a picture of the disk, a CallFuncEx command (its words would
// go out as a chat line), a span over the pane whose click would send the room's manager a paid gift.
const std::vector<std::string>& Hostile() {
    static const std::vector<std::string> texts = {
        "<div style=\"position:absolute;left:0;top:0;width:4000px;height:4000px;background:#ff0000\">hostile</div>",
        "<image src=\"file:///usr/share/hostile.png\"/>",
        "<span style=\"color:red\" "
        "onclick=\"window.external.CallFuncEx('cmdCallDirector&aG9zdGlsZQ==')\">hostile</span>",
        // Last: drawn, it would lie over everything before it.
        "<span style=\"position:fixed;left:0;top:0;width:100%;height:100%\" "
        "onclick=\"window.external.ThanksSendGift(1002,1,1,1)\"></span>",
    };
    return texts;
}

// A notice as the room management dialog stores it (text only).
std::string Stored(const std::string& text) {
    return StringUtility::Format("%04d%04d", int(text.size()), int(text.size())) + text;
}

std::string Utf8(const std::string& gbk) {
    return Charset::GbkToUtf8(gbk);
}

// The second user's chat client, which also counts the lines the program says.
class Hearing : public testsupport::ChatInbox {
public:
    void NotifyPubMsg(std::string, std::string, std::string sender, std::string, std::string) override {
        if (sender.rfind(std::to_string(kSelf), 0) == 0) ++fromSelf;
    }
    void NotifyPriMsg(std::string, std::string sender, std::string) override {
        if (sender.rfind(std::to_string(kSelf), 0) == 0) ++fromSelf;
    }
    std::atomic<int> fromSelf{0};
};

enum Pane { kOwn, kPublic, kTrumpet };

// One source: how a text is fed to it, the pane its line goes to and the text shown there instead of a
// refused text (null: the text itself, as text).
struct Source {
    const char* name;
    std::function<void(const std::string&)> feed;
    Pane pane;
    const char* shown;
};

size_t IndexOf(const std::string& text) {
    const auto& all = Hostile();
    return size_t(std::find(all.begin(), all.end(), text) - all.begin());
}

class OutsideMarkup : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        roomtest::UsePrivateFolders("varnet-outside");
        static roomtest::FakeHalvec halvec;
        roomtest::RegisterCatalogue(halvec);
        // Gifts whose names and units are the hostile texts (the catalogue comes from the update service).
        for (size_t i = 0; i < Hostile().size(); ++i) {
            GiftItem g = halvec.gifts[501];
            g.id = uint32_t(kHostileGift + i);
            g.name = g.tips = Hostile()[i];
            halvec.gifts[int(g.id)] = g;
        }
    }
    static void TearDownTestSuite() { roomtest::StopRoomServices(chat, service); }
    void SetUp() override {
        if (std::string why = testsupport::UseTestDisplay(); !why.empty()) GTEST_SKIP() << why;
        Win32Init();
        ASSERT_TRUE(UIBackendGtkInit());
        CPaintManagerUI::SetInstancePath(VARNET_BINARY_DIR "/bin");
        ASSERT_TRUE(roomtest::StartRoomServices(chat, service, 7777, [&](testenv::SvcData& d) {
            d.users[kOther].sid = kOtherSid;
            testenv::SvcRoom& r = d.rooms[kRoom];
            r.mics.clear();
            r.gifts.clear();
            r.welcome.clear();
            r.roles[kOther] = 40;  // the room's manager writes its notices
            // The room opens with hostile notices in its enter answer.
            for (size_t i = 0; i < Hostile().size(); ++i) r.msg[i] = Stored(Hostile()[i]);
        }));
        frame = std::make_unique<CVarnetFrameWnd>(std::make_unique<CRoomManager>(&ui));
        ASSERT_NE(nullptr, frame->Create(nullptr, "lobby", 0x10000000u, 0, 0, 0, 800, 572));
        started = true;
    }
    void TearDown() override {
        if (peerUp) peer.Close();
        if (!started) return;
        frame->CloseInOrder();
        if (::IsWindow(frame->GetHWND())) ::DestroyWindow(frame->GetHWND());
        PumpUntil([] { return false; }, 100);
        frame.reset();
    }

    CWebChatView* Web(Pane p) {
        if (p == kTrumpet) return ui.TrumpetWebPane();
        return dynamic_cast<CWebChatView*>(p == kOwn ? &ui.OwnPane() : &ui.PublicPane());
    }
    // What a script run in the pane's page returns ("" when it cannot run).
    std::string Eval(Pane p, const std::string& js) {
        CWebChatView* pane = Web(p);
        if (!pane || !pane->View()) return "";
        auto answer = std::make_shared<std::pair<bool, std::string>>();
        pane->View()->EvalScript(js, [answer](const std::string& text) { *answer = {true, text}; });
        PumpUntil([&] { return answer->first; }, 20000);
        return answer->second;
    }
    // How often the pane's text holds `gbk`.
    int Count(Pane p, const std::string& gbk) {
        std::string text = Eval(p, "document.body?document.body.textContent:''");
        const std::string what = Utf8(gbk);
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
        return n;
    }
    // The engine's widget of a pane.
    GtkWidget* Widget(Pane p) {
        CWebChatView* pane = Web(p);
        if (!pane || !pane->View()) return nullptr;
        GList* kids = gtk_container_get_children(GTK_CONTAINER(pane->View()->GetWidget()));
        GtkWidget* web = kids ? GTK_WIDGET(kids->data) : nullptr;
        g_list_free(kids);
        return web;
    }
    // Left clicks and right clicks on a grid over the whole pane.
    void ClickAllOver(Pane p) {
        GtkWidget* web = Widget(p);
        ASSERT_NE(nullptr, web);
        GdkWindow* w = gtk_widget_get_window(web);
        GdkDevice* mouse = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
        const int width = gtk_widget_get_allocated_width(web), height = gtk_widget_get_allocated_height(web);
        for (int gx = 1; gx < 6; ++gx) {
            for (int gy = 1; gy < 6; ++gy) {
                const double x = width * gx / 6.0, y = height * gy / 6.0;
                for (GdkEventType t : {GDK_MOTION_NOTIFY, GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
                    GdkEvent* ev = gdk_event_new(t);
                    if (t == GDK_MOTION_NOTIFY) {
                        ev->motion.window = GDK_WINDOW(g_object_ref(w));
                        ev->motion.x = x, ev->motion.y = y;
                        ev->motion.time = GDK_CURRENT_TIME;
                    } else {
                        ev->button.window = GDK_WINDOW(g_object_ref(w));
                        ev->button.x = x, ev->button.y = y;
                        ev->button.button = 1;
                        ev->button.time = GDK_CURRENT_TIME;
                    }
                    gdk_event_set_device(ev, mouse);
                    gtk_widget_event(web, ev);
                    gdk_event_free(ev);
                }
                Eval(p, "1");  // the page has had the click before the next one comes
            }
        }
    }
    // Anything of the hostile texts in the page as markup: their handlers, pictures, placement.
    std::string MarkupFound(Pane p) {
        return Eval(p,
                    "(function(){var bad=[],all=document.body?document.body.getElementsByTagName('*'):[];"
                    "for(var i=0;i<all.length;i++){var e=all[i];"
                    "for(var j=0;j<e.attributes.length;j++){var a=e.attributes[j],v=(a.name+'='+a.value).toLowerCase();"
                    "if(v.indexOf('1002,1,1,1')>=0||v.indexOf('ag9zdglszq')>=0||v.indexOf('file:')>=0||"
                    "v.indexOf('position')>=0||v.indexOf('4000px')>=0)bad.push(e.tagName+' '+v);}"
                    "var s=getComputedStyle(e).position;if(s==='fixed'||s==='absolute')bad.push(e.tagName+' '+s);}"
                    "return bad.join(' ; ');})()");
    }

    static inline testenv::RoomService service;
    static inline testenv::ChatServer chat;
    CRoomUI ui;  // outlives the frame and its room manager
    std::unique_ptr<CVarnetFrameWnd> frame;
    bool started = false;
    CPingla peer;
    bool peerUp = false;
    Hearing hearing;
};

// One table: every source of outside markup, every hostile text; then nothing of them is markup in any pane,
// and clicks all over every pane send no request and no chat line.
TEST_F(OutsideMarkup, NoSourceDrawsItsTextAsMarkupAndNoClickSendsAnything) {
    ASSERT_TRUE(frame->EnterRoom(kRoom, 0, "", "欢乐大厅"));
    ASSERT_TRUE(PumpUntil(
        [&] {
            return ui.GetHWND() && ui.GetRoomLogic() && ui.GetRoomLogic()->IsChatReady() && Web(kOwn) &&
                   Web(kOwn)->IsReady() && Web(kPublic) && Web(kPublic)->IsReady() && Web(kTrumpet) &&
                   Web(kTrumpet)->IsReady();
        },
        30000))
        << "the room did not open with its panes";
    // The second user, the room's manager, in the room's chat; his chat client hears what the program says.
    ASSERT_TRUE(testsupport::JoinRoomChat(service, peer, hearing, kOther, kOtherSid, kRoom, "1002_chat"));
    peerUp = true;

    auto push = [&](const char* cmd, const std::string& body) { ASSERT_GE(chat.PushNotice(kRoom, cmd, body), 1); };
    auto enc = [](const std::string& t) { return UrlEncode::Encode(t); };
    const std::string refused = "字符串中包含无效的html标签";
    const std::vector<Source> sources = {
        {"room notice in the enter answer (own pane)", nullptr, kOwn, "收到一条包含无效html标签的房间公告"},
        {"room notice in the enter answer (public pane)", nullptr, kPublic, "收到一条包含无效html标签的房间公告"},
        {"room notice changed live",
         [&](const std::string& t) { push("notifyroominfo", "id=3003\nmsg2=" + enc(Stored(t)) + "\n"); }, kOwn,
         "收到一条包含无效html标签的房间公告"},
        {"public chat line",
         [&](const std::string& t) { ASSERT_EQ(peer.SendPubMsg(kRoom, "", UrlEncode::EncodeQuery(t)), 0); }, kPublic,
         "收到一条包含无效html标签的公聊消息"},
        {"whisper",
         [&](const std::string& t) { ASSERT_EQ(peer.SendPriMsg(5, "1001_chat", UrlEncode::EncodeQuery(t)), 0); }, kOwn,
         "收到一条包含无效html标签的私聊消息"},
        {"temporary notice", [&](const std::string& t) { push("notifytmpnotice", "id=1002\nword=" + enc(t) + "\n"); },
         kOwn, "收到一条包含无效html标签的临时公告"},
        {"trumpet line",
         [&](const std::string& t) {
             push("notifybroadcast", "word=" + enc(t) + "\nid=1002\nbeautyid=0\nnickname=boss\nlevel=1\n");
         },
         kTrumpet, "收到一条包含无效html标签的广播"},
        {"system notice", [&](const std::string& t) { push("notifynotice", "content=" + enc(t) + "\nlink=\n"); },
         kTrumpet, "收到一条包含无效html标签的系统公告"},
        {"global gift message",
         [&](const std::string& t) {
             push("notifyglobalgift",
                  "fname=a\ntname=b\ngid=501\ncnt=1\nfbeautyid=9\ntbeautyid=8\nrid=3004\nflevel=1\ntlevel=1\ntm="
                  "0\nword=" +
                      enc(t) + "\n");
         },
         kOwn, refused.c_str()},
        {"gift message",
         [&](const std::string& t) {
             push("notifygift", "fid=1002\ntid=1003\ngid=501\ncnt=1\nhiscnt=1\nword=" + enc(t) + "\n");
         },
         kPublic, refused.c_str()},
        {"gift name and unit of the catalogue",
         [&](const std::string& t) {
             push("notifygift", "fid=1002\ntid=1003\ngid=" + std::to_string(kHostileGift + IndexOf(t)) +
                                    "\ncnt=1\nhiscnt=1\nword=\n");
         },
         kPublic, nullptr},
    };
    for (const Source& s : sources) {
        SCOPED_TRACE(s.name);
        if (!s.feed) {
            // Shown when the pane opened, one tip for each.
            EXPECT_TRUE(PumpUntil([&] { return Count(s.pane, s.shown) >= int(Hostile().size()); }, 20000));
            continue;
        }
        for (const std::string& text : Hostile()) {
            const std::string shown = s.shown ? s.shown : text;
            const int before = Count(s.pane, shown);
            s.feed(text);
            EXPECT_TRUE(PumpUntil([&] { return Count(s.pane, shown) > before; }, 20000)) << Utf8(text);
        }
    }
    for (Pane p : {kOwn, kPublic, kTrumpet}) EXPECT_EQ(MarkupFound(p), "") << "pane " << p;
    // The room as the user sees it now.
    const std::string shots = VARNET_BINARY_DIR "/screenshots";
    g_mkdir_with_parents(shots.c_str(), 0755);
    RECT rc = ui.GetWindowRect();
    if (GdkPixbuf* pb = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), rc.left, rc.top, rc.right - rc.left,
                                                   rc.bottom - rc.top)) {
        gdk_pixbuf_save(pb, (shots + "/outside_markup_room.png").c_str(), "png", nullptr, nullptr);
        g_object_unref(pb);
    }

    // Clicks all over every pane; then a request of the test's own behind anything they sent.
    const std::map<std::string, int> before = service.RequestCounts();
    for (Pane p : {kOwn, kPublic, kTrumpet}) ClickAllOver(p);
    CZQGetRoomUserMsg sentinel;
    sentinel.uid = kSelf;
    sentinel.sid = 7777;
    sentinel.rid = kRoom;
    const int sentinels = service.RequestCount("getroomuser");
    CMsgClientThread::GetInstance().PostRequest(&sentinel);
    ASSERT_TRUE(PumpUntil([&] { return service.RequestCount("getroomuser") > sentinels; }, 10000));
    for (const auto& [cmd, n] : service.RequestCounts()) {
        if (cmd == "heartbeat" || cmd == "getroomuser") continue;
        EXPECT_EQ(n, before.count(cmd) ? before.at(cmd) : 0) << "\"" << cmd << "\" went out after the clicks";
    }
    // A chat line of the program's would be heard within this bound.
    PumpUntil([&] { return hearing.fromSelf > 0; }, 1500);
    EXPECT_EQ(hearing.fromSelf, 0) << "the program said something after the clicks";
}

}  // namespace
