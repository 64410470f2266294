// The room window object serves one room after another: the real lobby and room window on the test display,
// against the local room service and chat server. What one room leaves in the window (a refused line kept in
// the input, targets, tips, hover buttons, popups...) is gone when the next room opens; the user's chat font
// stays. And the gift panel's card goes once the pointer has left the panel, whatever way it left (xdotool).
// Skipped without VARNET_TEST_DISPLAY or xdotool.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ChatServer.h"
#include "GiftPanel.h"
#include "MsgClientThread.h"
#include "RoomManager.h"
#include "RoomService.h"
#include "RoomServices.h"
#include "RoomTestEnv.h"
#include "RoomWindow.h"
#include "TestKeys.h"
#include "TestUtil.h"
#include "UIChkUserInfo.h"
#include "UIBackendGtk.h"
#include "UIGiftPopups.h"
#include "VarnetFrameWnd.h"
#include "Win32Window.h"
#include "XvfbDesktop.h"

using namespace DuiLib;
using namespace roomui;

namespace {

constexpr uint32_t kRoom = 3003;
constexpr uint32_t kNextRoom = 3004;  // an empty room behind a password
constexpr uint32_t kSelf = roomtest::kSelf;
constexpr uint32_t kOther = 1002;

// The test catalogue with one page of gifts for the panel.
class GiftCatalogue : public roomtest::FakeHalvec {
public:
    void GetGiftMap(GiftCatalogCopy& out) override {
        CatalogGroupInfo group;
        group.idx = 1;
        group.path = "gift\\";
        for (auto& [id, gift] : gifts) {
            auto* copy = new GiftItem(gift);
            copy->pri = uint32_t(id);
            copy->endtm = 0xFFFFFFFFu;
            out[group][uint32_t(id)] = copy;
        }
    }
};

class RoomState : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        roomtest::UsePrivateFolders("varnet-roomstate");
        static GiftCatalogue halvec;
        roomtest::RegisterCatalogue(halvec);
    }
    static void TearDownTestSuite() { roomtest::StopRoomServices(chat, service); }
    void SetUp() override {
        if (std::string why = testsupport::UseTestDisplay({"xdotool"}); !why.empty()) GTEST_SKIP() << why;
        Win32Init();
        ASSERT_TRUE(UIBackendGtkInit());
        CPaintManagerUI::SetInstancePath(VARNET_BINARY_DIR "/bin");
        ASSERT_TRUE(roomtest::StartRoomServices(chat, service, 7777));
        frame = std::make_unique<CVarnetFrameWnd>(std::make_unique<CRoomManager>(&ui));
        ASSERT_NE(nullptr, frame->Create(nullptr, "lobby", 0x10000000u, 0, 0, 0, 800, 572));
        started = true;
    }
    void TearDown() override {
        if (!started) return;
        frame->CloseInOrder();
        if (::IsWindow(frame->GetHWND())) ::DestroyWindow(frame->GetHWND());
        PumpUntil([] { return false; }, 100);
        frame.reset();
    }

    // Enters the room and waits for its window with its panes and the user list.
    void Enter(uint32_t room, const char* password) {
        ASSERT_TRUE(frame->EnterRoom(room, 0, password, "room"));
        ASSERT_TRUE(PumpUntil(
            [&] {
                auto* own = dynamic_cast<CWebChatView*>(&ui.OwnPane());
                auto* pub = dynamic_cast<CWebChatView*>(&ui.PublicPane());
                return ui.GetHWND() && ui.GetRoomID() == room && own && own->IsReady() && pub && pub->IsReady() &&
                       ui.Right().CountText(1) != "成员/0";
            },
            30000))
            << "room " << room << " did not open";
    }
    void Leave() {
        ::PostMessage(ui.GetHWND(), WM_CLOSE, 0, 0);  // the room's ×
        ASSERT_TRUE(PumpUntil([&] { return !ui.GetHWND(); }, 20000)) << "the room did not close";
    }
    template <class T>
    T* Find(const char* name) {
        return dynamic_cast<T*>(ui.m_PaintManager.FindControl(name));
    }
    std::string InputText() {
        std::string text;
        ui.Input().GetContentText(text);
        return text;
    }
    // The input as the user edits it: straight in the widget's buffer.
    void TypeIntoWidget(const char* utf8) {
        auto* view = static_cast<GtkWidget*>(ui.Input().Edit().NativeWidget());
        ASSERT_NE(nullptr, view);
        gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), utf8, -1);
    }
    // A control's rectangle on the screen.
    RECT OnScreen(CControlUI* c) {
        RECT frameRc = ui.GetWindowRect(), rc = c->GetPos();
        return {rc.left + frameRc.left, rc.top + frameRc.top, rc.right + frameRc.left, rc.bottom + frameRc.top};
    }

    static inline testenv::RoomService service;
    static inline testenv::ChatServer chat;
    CRoomUI ui;  // outlives the frame and its room manager
    std::unique_ptr<CVarnetFrameWnd> frame;
    bool started = false;
};

bool Xdo(const std::string& args) {
    return system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}
bool MoveTo(int x, int y) {
    return Xdo("mousemove --sync " + std::to_string(x) + " " + std::to_string(y));
}

// One table over the window's per-room state: each row filled in one room (and seen there), then empty in the
// next room the window serves.
TEST_F(RoomState, NothingOfOneRoomReachesTheNext) {
    Enter(kRoom, "");
    // The user's font, a preference: it stays.
    richedit::CharFormat font = ui.Input().GetCharFormat();
    font.heightTwips = 16 * 20;
    ui.Input().SetCharFormat(font);
    SaveChatFontConfig(ToChatFont(font), "RoomFontSetupChat");

    struct Row {
        const char* state;
        std::function<void()> fill;
        std::function<bool()> empty;
    };
    const std::vector<Row> rows = {
        {"a refused line kept in the input, edited since",
         [&] {
             ui.Input().Edit().InsertTextGbk("see http://example.com/x");
             EXPECT_FALSE(ui.Center().SendChat());
             EXPECT_EQ(InputText(), "see http://example.com/x") << "the refused line stays in its own room";
             TypeIntoWidget("draft123");
         },
         [&] { return InputText().empty(); }},
        {"whispers waiting for the own view",
         [&] {
             ui.Center().SetPendingPrivateMsgs({PendingPrivateMsg{kOther, "psst", "bob"}});
         },
         [&] { return ui.Center().PendingPrivateMsgs() == 0; }},
        {"the chat target", [&] { ui.Center().SetChatTarget(kOther); },
         [&] {
             auto* combo = Find<CComboUI>("comboChatDst");
             return combo && combo->GetCurSel() >= 0 && combo->GetItemAt(combo->GetCurSel())->GetTag() == 0;
         }},
        {"the whisper box",
         [&] {
             if (auto* box = Find<COptionUI>("checkboxPrivateTalk")) box->Selected(true, false);
         },
         [&] {
             auto* box = Find<COptionUI>("checkboxPrivateTalk");
             return box && !box->IsSelected();
         }},
        {"the gift tip bar", [&] { ui.Tips().ShowGiftFailTip("failed"); },
         [&] { return !ui.Tips().TipVisible() && ui.Tips().TipText().empty(); }},
        {"the panes' hover buttons",
         [&] {
             ui.Center().OnWebMouseEnter(kOwnView);
             ui.Center().OnWebMouseEnter(kPublicView);
         },
         [&] {
             for (int id = 0; id < 6; ++id)
                 if (ui.Center().HoverVisible(id)) return false;
             return true;
         }},
        {"a pane's auto-scroll off", [&] { ui.OwnPane().SetAutoScroll(false); },
         [&] { return ui.OwnPane().IsAutoScroll(); }},
        {"the window minimised", [&] { ui.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0); },
         [&] { return !ui.IsIconic(); }},
        {"the microphone list", [] {}, [&] { return ui.Left().Mics().empty(); }},
        {"the gift card",
         [&] {
             auto* page = ui.Gifts().Pages() ? dynamic_cast<CContainerUI*>(ui.Gifts().Pages()->GetItemAt(0)) : nullptr;
             ASSERT_TRUE(page && page->GetCount() > 0);
             ui.Gifts().OnGiftItemHover(page->GetItemAt(0));
             ASSERT_TRUE(ui.Gifts().Preview());
         },
         [&] { return !ui.Gifts().Preview(); }},
        {"the user details popup",
         [&] {
             RoomUserDetail detail;
             detail.uid = kOther;
             detail.nickname = "bob";
             ui.Right().ShowUserDetail(detail);
         },
         [&] { return ui.Right().UserInfoPopup().m_info.uid == 0; }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.state);
        r.fill();
        EXPECT_FALSE(r.empty()) << "not filled in the first room";
    }
    Leave();
    ASSERT_TRUE(MoveTo(1, 1));  // off the next room's panes: no hover button of its own shows
    Enter(kNextRoom, "p&w");
    for (const Row& r : rows) EXPECT_TRUE(r.empty()) << r.state << " followed into the next room";
    EXPECT_EQ(ui.Input().GetCharFormat().heightTwips, 16 * 20) << "the chat font is the user's";
    // What the user types in the next room is what it sends.
    TypeIntoWidget("hello");
    EXPECT_EQ(InputText(), "hello");
}

}  // namespace

// The gift card shows while the pointer is over the panel's cells (or the card) and goes once it has left them,
// whichever way it left: one row a way out, driven with xdotool through the real window.
TEST_F(RoomState, GiftCardGoesWhicheverWayThePointerLeavesThePanel) {
    Enter(kRoom, "");
    auto* page = ui.Gifts().Pages() ? dynamic_cast<CContainerUI*>(ui.Gifts().Pages()->GetItemAt(0)) : nullptr;
    ASSERT_TRUE(page && page->GetCount() > 0);
    CControlUI* cell = page->GetItemAt(0);
    auto* ownPane = Find<CControlUI>("webbroserMsgViewSelf");
    ASSERT_NE(nullptr, ownPane);
    auto centre = [](const RECT& rc) { return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2}; };
    auto cardShown = [&] { return ui.Gifts().Preview() && ui.Gifts().Preview()->IsWindowVisible(); };
    struct Way {
        const char* name;
        std::function<void()> leave;
    };
    const std::vector<Way> ways = {
        {"onto the card, then off it onto the own pane",
         [&] {
             const POINT card = centre(ui.Gifts().Preview()->GetWindowRect());
             ASSERT_TRUE(MoveTo(card.x, card.y));
             PumpUntil([] { return false; }, 300);
             const POINT pane = centre(OnScreen(ownPane));
             ASSERT_TRUE(MoveTo(pane.x, pane.y + 60));
         }},
        {"straight onto the own pane",
         [&] {
             const POINT pane = centre(OnScreen(ownPane));
             ASSERT_TRUE(MoveTo(pane.x, pane.y));
         }},
        {"with the button held",
         [&] {
             ASSERT_TRUE(Xdo("mousedown 1"));
             const POINT pane = centre(OnScreen(ownPane));
             ASSERT_TRUE(MoveTo(pane.x, pane.y));
             ASSERT_TRUE(Xdo("mouseup 1"));
         }},
        {"off the room window", [&] { ASSERT_TRUE(MoveTo(1, 1)); }},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        ASSERT_TRUE(MoveTo(1, 1));
        ASSERT_TRUE(PumpUntil([&] { return !cardShown(); }, 10000));
        const POINT c = centre(OnScreen(cell));
        ASSERT_TRUE(MoveTo(c.x, c.y));
        ASSERT_TRUE(PumpUntil(cardShown, 10000)) << "no card over the cell";
        w.leave();
        EXPECT_TRUE(PumpUntil([&] { return !cardShown(); }, 10000)) << "the card stayed";
    }
}
