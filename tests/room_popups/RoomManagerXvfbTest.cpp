// The room management dialog as a real window on the test display: long texts typed into each of its fields
// (xdotool) leave the window and the field at their size. Skipped without VARNET_TEST_DISPLAY.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "RoomInfoMgr.h"
#include "TestUtil.h"
#include "UIBackendGtk.h"
#include "UIRoomManager.h"
#include "UiTestSupport.h"
#include "XvfbDesktop.h"
#include "Win32.h"
#include "WindowShot.h"
#include "ZqModConfig.h"

using namespace DuiLib;

namespace {

using desktoptest::Settle;

bool Xdo(const std::string& args) {
    return system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0;
}

// The window's size on the screen as the X server has it.
std::string XSize(const char* title) {
    return desktoptest::Shell(std::string("xdotool search --name '^") + title +
                              "$' getwindowgeometry --shell 2>/dev/null | grep -E 'WIDTH|HEIGHT' | tr '\\n' ' '");
}

// The room afresh in the store, for the dialog to show.
CRoomInfoMgr& FreshRoom(uint32_t room) {
    CRoomInfoMgr& store = CRoomInfoMgr::GetInstance();
    store.RemoveRoom(room);
    store.InsertRoom(room, ChatServerInfo{});
    return store;
}

// The dialog made, centred, filled from the room and shown; false when it could not be made.
bool ShowManager(CUIRoomManager& dlg, const char* title, uint32_t room) {
    if (!dlg.Create(nullptr, title, UI_WS_POPUP, 0, 0, 0, CUIRoomManager::kWidth, CUIRoomManager::kHeight))
        return false;
    dlg.CenterWindow();
    dlg.SetRoomInfo(room);
    dlg.ShowWindow(true, true);
    Settle();
    return true;
}

// "x y" on the screen: the middle of a control of the dialog.
std::string At(CUIRoomManager& dlg, const char* name) {
    const RECT frame = dlg.GetWindowRect(), rc = dlg.m_PaintManager.FindControl(name)->GetPos();
    return std::to_string(frame.left + (rc.left + rc.right) / 2) + " " +
           std::to_string(frame.top + (rc.top + rc.bottom) / 2);
}

class RoomManagerXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string why = testsupport::UseTestDisplay({"xdotool"}); !why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(desktoptest::OpenWindowLibrary("room_manager_xvfb")) << "cannot open display " << getenv("DISPLAY");
    }
};

}  // namespace

TEST_F(RoomManagerXvfb, LongTextsTypedIntoEachFieldKeepTheDialogsSize) {
    const uint32_t room = 3003;
    CRoomInfoMgr& store = FreshRoom(room);
    if (CRoomBaseInfo* info = store.LockRoom(room, 2)) {
        info->lock.AssertHeld();
        info->name = "欢乐大厅";
        info->msg[0] = "00040004公告";
        store.UnlockRoom(room);
    }
    std::filesystem::create_directories(VARNET_BINARY_DIR "/screenshots");
    RoomUserInfo member;  // the assistant director typed in (its check asks when it finds nobody)
    member.uid = 1002;
    store.AddRoomUser(room, member);
    CUIRoomManager dlg;
    const char* title = "RoomManagerWiden";
    ASSERT_TRUE(ShowManager(dlg, title, room));
    const RECT frame = dlg.GetWindowRect();
    const std::string xsize = XSize(title);
    ASSERT_NE(xsize, "");
    const std::string longText = std::string(120, 'W') + " " + std::string(80, 'm');
    const std::string director = std::string(20, '0') + "1002";  // a member's id, as long as the field takes
    struct Row {
        int page;  // 0 the room's settings, 1 its notices
        const char* field;
        std::string text;
    } rows[] = {{0, "RoomNameEdit", longText},
                {0, "RoomPassWordEdit", longText},
                {0, "AssistDirectorEdit", director},
                {1, "NoticeContentRichEdit", longText},
                {1, "NoticeLinkEdit", "http://example.invalid/" + longText}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.field);
        if (auto* tabs = dynamic_cast<CTabLayoutUI*>(dlg.m_PaintManager.FindControl("RoomSetNoticeTabLayout")))
            tabs->SelectItem(r.page);
        Settle(200);
        CControlUI* edit = dlg.m_PaintManager.FindControl(r.field);
        ASSERT_NE(edit, nullptr);
        const RECT rc = edit->GetPos();
        Xdo("mousemove " + At(dlg, r.field) + " click 1");
        Settle(200);
        Xdo("key ctrl+a");
        ASSERT_TRUE(Xdo("type --delay 5 '" + r.text + "'"));
        Settle(500);
        // What was typed, as far as the field takes it.
        EXPECT_EQ(edit->GetText().c_str(), r.text.substr(0, static_cast<CEditUI*>(edit)->GetMaxChar()));
        const RECT now = dlg.GetWindowRect(), after = edit->GetPos();
        EXPECT_EQ(now.right - now.left, frame.right - frame.left);
        EXPECT_EQ(now.bottom - now.top, frame.bottom - frame.top);
        EXPECT_EQ(after.right - after.left, rc.right - rc.left);
        EXPECT_EQ(XSize(title), xsize);
        desktoptest::Screenshot(RECT{frame.left - 30, frame.top - 10, frame.right + 30, frame.bottom + 10},
                                std::string(VARNET_BINARY_DIR "/screenshots/room_manager_") + r.field + ".png");
    }
    dlg.CloseDialog(2);
    ::DestroyWindow(dlg.GetHWND());
}

// By the mouse: the second notice selected, then its delete button: the editor empties and its button stays
// the active one.
TEST_F(RoomManagerXvfb, DeletingTheNoticeBeingEditedKeepsItsButtonActive) {
    const uint32_t room = 3003;
    CRoomInfoMgr& store = FreshRoom(room);
    if (CRoomBaseInfo* info = store.LockRoom(room, 2)) {
        info->lock.AssertHeld();
        info->msg[0] = "00040004公告";
        info->msg[1] = "00040004第二";
        store.UnlockRoom(room);
    }
    CUIRoomManager dlg;
    ASSERT_TRUE(ShowManager(dlg, "RoomManagerNotices", room));
    const RECT frame = dlg.GetWindowRect();
    auto click = [&](const char* name) {
        CControlUI* c = dlg.m_PaintManager.FindControl(name);
        ASSERT_NE(c, nullptr) << name;
        ASSERT_TRUE(c->IsVisible()) << name;
        Xdo("mousemove " + At(dlg, name) + " click 1");
        Settle(300);
    };
    click("RoomManageNoticeOption");
    click("NoticeBTN2");
    ASSERT_EQ(dlg.ActiveSlot(), 2);
    EXPECT_EQ(std::string(dlg.m_PaintManager.FindControl("NoticeContentRichEdit")->GetText().c_str()), "第二");
    click("Notice2DelBTN");
    EXPECT_TRUE(dlg.Slot(2).empty());
    EXPECT_EQ(dlg.ActiveSlot(), 2);
    EXPECT_EQ(std::string(dlg.m_PaintManager.FindControl("NoticeBTN2")->GetBkImage()), "file='RoomMsgActiveBTN.png'");
    EXPECT_EQ(std::string(dlg.m_PaintManager.FindControl("NoticeContentRichEdit")->GetText().c_str()), "");
    desktoptest::Screenshot(frame, VARNET_BINARY_DIR "/screenshots/room_manager_notice_deleted.png");
    dlg.CloseDialog(2);
    ::DestroyWindow(dlg.GetHWND());
}

// Chinese typed into the notice's content, then at once a click into the link: the field that shows the focus
// takes the next keys, five times over. No window manager runs here: under openbox, xdotool's momentary keymap
// changes (one per character the map lacks) keep openbox busy, and it holds the click for seconds while the keys
// after it pass, so a plain GtkTextView and GtkEntry pair gets those keys in the text view too.
TEST_F(RoomManagerXvfb, AClickRightAfterTypingMovesTheKeysWithTheFocus) {
    const uint32_t room = 3003;
    FreshRoom(room);
    CUIRoomManager dlg;
    ASSERT_TRUE(ShowManager(dlg, "RoomManagerKeys", room));
    auto at = [&](const char* name) { return At(dlg, name); };
    Xdo("mousemove " + at("RoomManageNoticeOption") + " click 1");
    Settle(300);
    auto* content = static_cast<CEditUI*>(dlg.m_PaintManager.FindControl("NoticeContentRichEdit"));
    auto* link = static_cast<CEditUI*>(dlg.m_PaintManager.FindControl("NoticeLinkEdit"));
    const std::string line = GbkToUtf8("欢迎来到欢乐大厅今晚八点有主播表演请大家准时到场支持谢谢大家的关注和喜欢");
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        Xdo("mousemove " + at("NoticeContentRichEdit") + " click 1");
        Settle(200);
        Xdo("key ctrl+a BackSpace");
        content->SetText("");
        link->SetText("");
        // Typed, clicked and typed again by another process while this one draws what comes.
        const std::string mine = "abc" + std::to_string(round);
        ASSERT_EQ(system(("(xdotool type --delay 5 '" + line + "'; xdotool mousemove " + at("NoticeLinkEdit") +
                          " click 1 sleep 0.05 type --delay 20 " + mine + ") >/dev/null 2>&1 &")
                             .c_str()),
                  0);
        EXPECT_TRUE(PumpUntil([&] { return link->GetText() == mine.c_str(); }, 10000))
            << "the link has " << link->GetText().c_str() << ", the content " << GbkToUtf8(content->GetText());
        Settle(300);
        EXPECT_TRUE(link->IsFocused());
        EXPECT_EQ(GbkToUtf8(content->GetText()).find("abc"), std::string::npos) << "keys went into the content";
    }
    dlg.CloseDialog(2);
    ::DestroyWindow(dlg.GetHWND());
}
