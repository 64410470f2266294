// The microphone windows and their managers without a display: index checks, one window per private slot,
// frames following the pop-out, and the rules of the controls.
#include "GlobalData.h"
#include "MenuClick.h"
#include "MicTestSupport.h"
#include "NullHalvec.h"
#include "ZqMusicCore.h"
#include "PrivateMicWnd.h"
#include "PublicMicWnd.h"
#include "RoomUI.h"
#include "UITestDriver.h"
#include "UIlib.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace mic_test;

// The room the managers are given. Its handle is made in SetUp over `wnd`, and the refusal and
// failure tests read `wnd.notices` under `wnd.m`. Every other query answers a fixed value, so
// there is no room logic and no deal UI behind it.
struct FakeRoom : IRoomUI {
    RecordingWnd wnd;
    HWND hwnd = nullptr;
    HWND GetHWND() override { return hwnd; }
    uint32_t GetRoomID() override { return 7001; }
    void SetRoomID(uint32_t) override {}
    IRoomLogic* GetRoomLogic() override { return nullptr; }
    void SetRoomLogic(IRoomLogic*) override {}
    bool GetDealUI(int, IRoomDealUI**) override { return false; }
    bool CreateRoomWindow(const std::string&) override { return true; }
    void CloseRoomWindow() override {}
    bool IsWindowVisible() override { return true; }
    bool IsIconic() override { return false; }
    void RestoreMaximized() override {}
    void BringToFront() override {}
    bool IsForeground() override { return true; }
};

// Records what the windows ask of the room: the uid of each SelectGiftTarget call and each window
// pushed as modal. The tests read `modal` to find the performer menu and `selected` to see whether
// a menu item or a press on the video picked a performer. PopModalWnd does nothing, so `modal`
// only grows until a test clears it.
struct Actions : IMicRoomActions, IRoomLoopHost {
    std::vector<uint32_t> selected;
    std::vector<HWND> modal;
    void SelectGiftTarget(uint32_t uid) override { selected.push_back(uid); }
    void LocateUser(uint32_t) override {}
    void SetChatTarget(uint32_t) override {}
    void OpenStampDialog(uint32_t) override {}
    IRoomLoopHost* LoopHost() override { return this; }
    void PushModalWnd(HWND wnd) override { modal.push_back(wnd); }
    void PopModalWnd(HWND) override {}
    RoomLoopMark LoopMark() override { return {}; }
    void ContinueModalCancel() override {}
};

using menutest::ChooseMenuItem;
using Task = menutest::LoopTask;

// Clicks the performer menu's button of a slot window.
void OpenPerformerMenu(DuiLib::WindowImplBase& w) {
    // The tests post a task before calling this and expect it to run before Notify returns, so the
    // click is expected to run the menu's own message loop. The ASSERT_NE returns from this helper
    // only; the caller goes on after a missing button.
    DuiLib::TNotifyUI click;
    click.sType = DUI_MSGTYPE_CLICK;
    click.pSender = w.m_PaintManager.FindControl("btnArrows");
    ASSERT_NE(nullptr, click.pSender);
    w.Notify(click);
}

// SetUp order matters: the media factory and the room window must exist before any manager's Init,
// because the managers build their slots there.
class MicWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Win32Init());
        UseFreshConfig();
        DuiLib::CPaintManagerUI::SetInstancePath(VARNET_BINARY_DIR "/bin");
        // Every slot made during the test gets media objects driven by the `player` and
        // `publisher` scripts. TearDown installs an empty factory again, so no later test reaches
        // these fixture members after they are gone.
        CMicSlot::SetMediaFactory(FakeFactory(&player, &publisher));
        room.hwnd = CreateWindowHandle(&room.wnd);
    }
    void TearDown() override {
        CMicSlot::SetMediaFactory({});
        DestroyWindow(room.hwnd);
    }
    static RoomUserInfo User(uint32_t uid) {
        RoomUserInfo u;
        u.uid = uid;
        u.nickname = "performer";
        return u;
    }
    // The tests use status 1 for a signed reply, 255 for a retry-later reply and 2 with the user's
    // own uid for a refusal. Request kind 20 starts a performance, and 21 to 23 are the other
    // kinds. `micattr` 3 matches the attribute the tests pass to AddPublicMic.
    static RoomMicStream Stream(int idx, int status, int request, uint32_t uid) {
        RoomMicStream s;
        s.idx = idx;
        s.status = status;
        s.requestType = request;
        s.uid = uid;
        s.url = "rtmp://127.0.0.1/vstar/a";
        s.micattr = 3;
        return s;
    }

    FakeScript player, publisher;
    FakeRoom room;
    Actions actions;
};

// The public manager accepts slots 0 to 2 and the private one 0 to 7. Each refused index goes
// through every entry point, and none of them may touch a slot or open a window.
TEST_F(MicWindowsTest, SlotIndexesOutsideTheSlotsAreRefused) {
    CPublicMicWndMgr pub;
    pub.Init(&room, &actions);
    CPrivateMicWndMgr priv;
    priv.Init(&room, &actions);
    // `-2147483647 - 1` is the smallest int. It is spelled this way because 2147483648 is not an
    // int literal.
    for (int bad : {-1, -2147483647 - 1, 3, 1000}) {
        pub.AddPublicMic(bad, User(5005), "rtmp://x/a", 3);
        pub.LeaveMic(bad);
        pub.DealMicAttrChange(0, bad);
        RoomMicStream s = Stream(bad, 1, 20, 5005);
        pub.DealGetLiveSig(&s);
        EXPECT_EQ(nullptr, pub.Slot(bad));
    }
    for (int bad : {-1, -2147483647 - 1, 8, 1000}) {
        RoomMicStream s = Stream(bad, 255, 20, 5005);
        priv.AddPrivateMic(bad, User(5005), "rtmp://x/a", 3, false);
        priv.DealGetLiveSig(&s);
        priv.DealMicAttrChange(0, bad);
        priv.RemovePrivateMicByIndex(bad);
        EXPECT_EQ(nullptr, priv.Slot(bad));
    }
    // `kSlots` bounds the valid indexes, so Slot(i) is non-null here. A zero uid in every slot and
    // no private window show that nothing above reached a real slot.
    for (int i = 0; i < CPublicMicWndMgr::kSlots; ++i) EXPECT_EQ(0u, pub.Slot(i)->GetMicUid()) << i;
    EXPECT_EQ(0, priv.WindowsCreated());
    // Inside the range the same calls act.
    RoomMicStream ok = Stream(2, 1, 20, 5005);
    pub.DealGetLiveSig(&ok);
    EXPECT_EQ(5005u, pub.Slot(2)->GetMicUid());
    pub.LeaveMic(2);
    EXPECT_EQ(0u, pub.Slot(2)->GetMicUid());
}

// Each path that can show a private slot is tried against one slot. The count of windows made is
// the proof that it was not created twice.
TEST_F(MicWindowsTest, APrivateWindowIsNeverCreatedTwice) {
    CPrivateMicWndMgr priv;
    priv.Init(&room, &actions);
    // Retry-later replies for a new performer, before and after the window exists, and a signed one.
    RoomMicStream later = Stream(5, 255, 20, 5005);
    // A retry-later reply for a slot with no window is enough to create it.
    priv.DealGetLiveSig(&later);
    ASSERT_TRUE(priv.Slot(5)->HasWindow());
    HWND first = priv.Slot(5)->GetHWND();
    // The same retry, a signed reply and AddPrivateMic must all reuse the existing window: the
    // count stays 1 and the handle stays `first`.
    priv.DealGetLiveSig(&later);
    RoomMicStream signed_ = Stream(5, 1, 20, 5005);
    priv.DealGetLiveSig(&signed_);
    priv.AddPrivateMic(5, User(5005), "rtmp://x/b", 3, false);
    EXPECT_EQ(1, priv.WindowsCreated());
    EXPECT_EQ(first, priv.Slot(5)->GetHWND());
    // Closed, it may come again: once more.
    priv.RemovePrivateMicByIndex(5);
    EXPECT_FALSE(priv.Slot(5)->HasWindow());
    priv.DealGetLiveSig(&later);
    EXPECT_EQ(2, priv.WindowsCreated());
    // A refreshed list without the slot closes it; the same performer without a window stays closed.
    priv.UpdatePrivateMicList({});
    EXPECT_FALSE(priv.Slot(5)->HasWindow());
    std::map<int, MicUserInfo> again;
    again[5].user = User(5005);
    priv.UpdatePrivateMicList(again);
    EXPECT_FALSE(priv.Slot(5)->HasWindow());
    EXPECT_EQ(2, priv.WindowsCreated());
}

TEST_F(MicWindowsTest, FramesFollowThePopOutAndAHiddenPopOutDropsThem) {
    CPublicMicWndMgr pub;
    pub.Init(&room, &actions);
    CPublicMicWnd* w = pub.Slot(0);
    ASSERT_TRUE(w && w->GetHWND());
    w->SetMicUser(User(5005), "rtmp://127.0.0.1/vstar/a", 3);

    // A 32x24 24-bit frame filled with 90. The thread below sends one every 2 ms for the whole
    // test, so routing changes while OnVideoData runs on another thread.
    std::vector<BYTE> frame(32 * 24 * 3, 90);
    BITMAPINFOHEADER h{};
    h.biWidth = 32;
    h.biHeight = 24;
    h.biBitCount = 24;
    std::atomic<bool> run{true};
    std::atomic<int> sent{0};
    std::thread media([&] {
        while (run) {
            w->OnVideoData(frame.data(), &h);
            ++sent;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    // Popped out: the pop-out's view takes the frames, the slot's own view shows its picture.
    w->OnClickControl(2);
    ASSERT_TRUE(w->IsPoppedOut());
    ASSERT_TRUE(w->Pop().HasWindow());
    EXPECT_TRUE(PumpUntil([&] { return !w->Pop().View().IsShowingBackground(); }, 10000));
    EXPECT_TRUE(w->ControlView().IsShowingBackground());
    // Hidden: the pop-out's view is gone and the frames come back to the slot.
    w->OnClickControl(2);
    EXPECT_FALSE(w->IsPoppedOut());
    // Hiding the pop-out destroys its view window, not only the routing to it.
    EXPECT_EQ(nullptr, w->Pop().View().GetHWND());
    EXPECT_TRUE(PumpUntil([&] { return !w->ControlView().IsShowingBackground(); }, 10000));
    // Out and back again and again while frames keep coming, then closed with the slot cleared.
    for (int i = 0; i < 20; ++i) {
        w->OnClickControl(2);
        PumpMessagesFor(2);
    }
    ::SendMessage(w->GetHWND(), WM_MIC_POPUP_CLOSED, 0, 0);
    EXPECT_FALSE(w->IsPoppedOut());
    // The slot is popped out once more so that LeaveMic has to close the pop-out and its window as
    // well.
    w->OnClickControl(2);
    pub.LeaveMic(0);
    EXPECT_FALSE(w->IsPoppedOut());
    EXPECT_FALSE(w->Pop().HasWindow());
    // The media thread stops only after LeaveMic, so frames keep arriving while the slot is
    // cleared. `sent` being above 0 shows the thread really ran.
    run = false;
    media.join();
    EXPECT_GT(sent.load(), 0);
    // A press on the video outside the buttons selects the performer only while there is one.
    auto press = [&] {
        ::SendMessage(w->ControlView().GetHWND(), WM_LBUTTONDOWN, 0, MAKELPARAM(100, 80));
        ::SendMessage(w->ControlView().GetHWND(), WM_LBUTTONUP, 0, MAKELPARAM(100, 80));
    };
    // (100, 80) lies outside the strip's buttons. After LeaveMic no performer holds the slot, so
    // the press must select nothing; after SetMicUser(5006) the same press selects 5006.
    press();
    EXPECT_TRUE(actions.selected.empty());
    w->SetMicUser(User(5006), "rtmp://127.0.0.1/vstar/b", 3);
    press();
    EXPECT_EQ(std::vector<uint32_t>{5006}, actions.selected);
}

TEST_F(MicWindowsTest, TheRoomClosingUnderAPerformerMenuWaitsForItsLoop) {
    // The managers let their windows go while the menu of a public, then of a private slot runs.
    for (bool isPublic : {true, false}) {
        SCOPED_TRACE(isPublic ? "public" : "private");
        CPublicMicWndMgr pub;
        CPrivateMicWndMgr priv;
        pub.Init(&room, &actions);
        priv.Init(&room, &actions);
        // Private slot 3 is valid, but public slots end at 2, so the public case moves the reply
        // to slot 1.
        RoomMicStream s = Stream(3, 1, 20, 5005);
        s.isPublic = isPublic;
        if (isPublic) {
            s.idx = 1;
            pub.DealGetLiveSig(&s);
        } else {
            priv.DealGetLiveSig(&s);
        }
        // The two slot types share only the WindowImplBase base, hence the cast to choose one of
        // them.
        DuiLib::WindowImplBase* w = isPublic ? static_cast<DuiLib::WindowImplBase*>(pub.Slot(1)) : priv.Slot(3);
        ASSERT_TRUE(w && w->GetHWND());
        Task task;
        HWND taskWnd = CreateWindowHandle(&task);
        actions.modal.clear();
        // Runs inside the menu's loop. It releases the manager's windows first, then chooses the
        // first item if the menu window still exists. The choice must neither select a performer
        // nor use the freed slot.
        task.fn = [&] {
            isPublic ? pub.UnInit() : priv.UnInit();
            // As the user would: an item chosen after the room went (reads freed memory unless deferred).
            if (!actions.modal.empty() && IsWindow(actions.modal.back())) ChooseMenuItem(actions.modal.back(), 0);
        };
        ::PostMessage(taskWnd, WM_USER + 1, 0, 0);
        OpenPerformerMenu(*w);
        EXPECT_EQ(1u, actions.modal.size());
        EXPECT_TRUE(actions.selected.empty());
        // Lets the deferred deletion run while `task` and its window still exist. The window is
        // destroyed before `task` leaves scope because it was made over `&task`.
        PumpMessagesFor(50);  // the deferred deletion
        DestroyWindow(taskWnd);
    }
}

// The holder of slot 0 when the item is chosen decides the outcome. Only 5005, the performer the
// menu was opened for, may be selected; a different performer (5006) or an empty slot (0) gets
// nothing.
TEST_F(MicWindowsTest, APerformerMenuActsOnlyOnThePerformerItWasOpenedFor) {
    struct Row {
        uint32_t holderAtTheEnd;
        std::vector<uint32_t> selected;
    } rows[] = {{5005, {5005}}, {5006, {}}, {0, {}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.holderAtTheEnd);
        CPublicMicWndMgr pub;
        pub.Init(&room, &actions);
        pub.AddPublicMic(0, User(5005), "rtmp://127.0.0.1/vstar/a", 3);
        actions.selected.clear();
        actions.modal.clear();
        Task task;
        HWND taskWnd = CreateWindowHandle(&task);
        // Changes the holder while the menu is open, then picks item 0. The ASSERT_EQ returns from
        // this lambda only.
        task.fn = [&] {
            if (r.holderAtTheEnd == 0) pub.LeaveMic(0);
            else if (r.holderAtTheEnd != 5005) pub.AddPublicMic(0, User(r.holderAtTheEnd), "rtmp://x/b", 3);
            ASSERT_EQ(1u, actions.modal.size());
            ChooseMenuItem(actions.modal.back(), 0);
        };
        ::PostMessage(taskWnd, WM_USER + 1, 0, 0);
        OpenPerformerMenu(*pub.Slot(0));
        EXPECT_EQ(r.selected, actions.selected);
        DestroyWindow(taskWnd);
    }
}

TEST_F(MicWindowsTest, AClosedPrivateSlotStartsNothingAndRefusalsAreText) {
    CPrivateMicWndMgr priv;
    priv.Init(&room, &actions);
    RoomMicStream first = Stream(3, 1, 20, 5005);
    priv.DealGetLiveSig(&first);
    ASSERT_TRUE(priv.Slot(3)->HasWindow());
    // After the user closes another performer's window, later replies of every other kind for that
    // slot must start no link thread and open no window.
    priv.Slot(3)->DealClickClose();  // another performer's window: closed by the user
    ASSERT_TRUE(PumpUntil([&] { return !priv.Slot(3)->HasWindow(); }, 5000));
    for (int kind : {21, 22, 23}) {
        RoomMicStream again = Stream(3, 1, kind, 5005);
        priv.DealGetLiveSig(&again);
        EXPECT_FALSE(priv.Slot(3)->Link().LinkThreadRunning()) << kind;
        EXPECT_FALSE(priv.Slot(3)->HasWindow()) << kind;
    }

    // The service's refusal of the own stream: its text is text, cut on whole characters.
    CGlobalDataApp::GetInstance().UpdateAccount([](UserAccount& a) { a.uid = 5005; });
    CPublicMicWndMgr pub;
    pub.Init(&room, &actions);
    RoomMicStream refused = Stream(0, 2, 21, 5005);
    refused.isPublic = true;
    refused.text = "<b>" + std::string(497, 'a') + "中";  // 502 bytes: the cut falls inside the last character
    pub.DealGetLiveSig(&refused);
    RoomMicStream refusedPrivate = refused;
    refusedPrivate.isPublic = false;
    refusedPrivate.idx = 3;
    priv.DealGetLiveSig(&refusedPrivate);
    ASSERT_TRUE(PumpUntil(
        [&] {
            std::lock_guard<std::mutex> lock(room.wnd.m);
            return room.wnd.notices.size() >= 2;
        },
        5000));
    // The expected notice has "<b>" escaped and all 497 'a', but not the last character, because
    // the cut would split it. It must appear once for the public refusal and once for the private
    // one.
    const std::string want = "上麦失败(&lt;b&gt;" + std::string(497, 'a') + ")";
    std::lock_guard<std::mutex> lock(room.wnd.m);
    int found = 0;
    for (const std::string& n : room.wnd.notices) {
        EXPECT_EQ(std::string::npos, n.find("<b>"));
        if (n.find(want) != std::string::npos) ++found;
    }
    EXPECT_EQ(2, found);
    // The uid is reset so the next tests do not see the account as 5005.
    CGlobalDataApp::GetInstance().UpdateAccount([](UserAccount& a) { a.uid = 0; });
}

// The user twice on a private slot with a camera that fails: the window of the first performance ends
// (its first reconnect comes at once and finds the user gone), and the second performance is told again
// and reconnects without a pause either.
TEST_F(MicWindowsTest, APrivateSlotWhoseWindowEndedStartsTheNextPerformanceClean) {
    // The user may leave the private microphone (right 5): the failure ends the window.
    struct MayLeave : testsupport::NullHalvec {
        // Only right 5 is granted.
        bool HasRight(int right, int, int) override { return right == 5; }
    } rights;
    AfxGetDataManager()->RegisterModule(HALVEC_MODULE_NAME, &rights);
    // Every camera open fails, so each performance's window ends on its own soon after the reply
    // that opened it.
    publisher.codes = {PUBLISH_OPEN_CAMERA_FAILED};
    CGlobalDataApp::GetInstance().UpdateAccount([](UserAccount& a) { a.uid = 5005; });
    CPrivateMicWndMgr priv;
    priv.Init(&room, &actions);
    for (size_t performance = 1; performance <= 2; ++performance) {
        SCOPED_TRACE(performance);
        RoomMicStream s = Stream(3, 1, 20, 5005);
        priv.DealGetLiveSig(&s);
        ASSERT_TRUE(priv.Slot(3)->HasWindow());
        EXPECT_TRUE(PumpUntil([&] { return !priv.Slot(3)->HasWindow(); }, 5000));
        std::lock_guard<std::mutex> lock(room.wnd.m);
        // One notice per performance: 1 after the first and 2 after the second. A second
        // performance that stayed silent or hung would show here.
        EXPECT_EQ(performance, room.wnd.notices.size());
    }
    CGlobalDataApp::GetInstance().UpdateAccount([](UserAccount& a) { a.uid = 0; });
    AfxGetDataManager()->UnregisterModule(HALVEC_MODULE_NAME);
}

// Every signature reply of a private window starts its reconnects afresh: no growing pause.
TEST_F(MicWindowsTest, APrivateWindowsSignatureReplyResetsItsReconnectCount) {
    CPrivateMicWndMgr priv;
    priv.Init(&room, &actions);
    RoomMicStream first = Stream(3, 1, 20, 5005);
    priv.DealGetLiveSig(&first);
    ASSERT_TRUE(priv.Slot(3)->HasWindow());
    for (int kind : {21, 22}) {
        // A count of 3 is planted before each reply. Both reply kinds must bring it back to 0.
        priv.Slot(3)->Link().SetReconnectCount(3);
        RoomMicStream again = Stream(3, 1, kind, 5005);
        priv.DealGetLiveSig(&again);
        EXPECT_EQ(0, priv.Slot(3)->Link().GetReconnectCount()) << kind;
    }
    priv.UnInit();
}

// The private window's video and sound buttons with and without their tab layouts in the skin: without,
// a click does nothing.
TEST_F(MicWindowsTest, PrivateVideoAndSoundButtonsActOnlyWithTheirTabLayout) {
    for (bool layouts : {true, false}) {
        SCOPED_TRACE(layouts ? "with the tab layouts" : "without");
        CPrivateMicWndMgr priv;
        priv.Init(&room, &actions);
        RoomMicStream s = Stream(2, 1, 20, 5005);
        priv.DealGetLiveSig(&s);
        CPrivateMicWnd* w = priv.Slot(2);
        ASSERT_TRUE(w->HasWindow());
        const char* buttons[] = {"btnCloseVideo", "btnCloseVolume"};
        if (!layouts) {
            // The buttons stand in the bar itself, as a skin without the layouts has them.
            for (const char* tabName : {"tablayout_OpenCloseVideo", "tablayout_OpenCloseMic"}) {
                auto* tab = static_cast<DuiLib::CContainerUI*>(w->m_PaintManager.FindControl(tabName));
                ASSERT_NE(nullptr, tab);
                auto* bar = static_cast<DuiLib::CContainerUI*>(tab->GetParent());
                DuiLib::CControlUI* first = tab->GetItemAt(0);
                tab->Remove(first, true);
                bar->AddAt(first, 0);
                bar->Remove(tab);
            }
            // The layout is updated and messages pumped so the moved buttons get positions before
            // they are clicked.
            w->m_PaintManager.NeedUpdate();
            PumpMessagesFor(50);
        }
        // `player.switches` counts the player's switches. Both buttons are found in either case,
        // but only with the tab layouts does each click add one, giving `before + 2`.
        const int before = player.switches;
        for (const char* b : buttons) ASSERT_TRUE(DuiLib::UITest::Click(w, b)) << b;
        EXPECT_EQ(layouts ? before + 2 : before, player.switches.load());
        priv.UnInit();
    }
}

TEST_F(MicWindowsTest, PopOutSizesStepBetweenTheirEnds) {
    CPublicMicWndMgr pub;
    pub.Init(&room, &actions);
    CPublicMicWnd* w = pub.Slot(1);
    w->SetMicUser(User(5005), "rtmp://127.0.0.1/vstar/a", 3);
    w->OnClickControl(2);
    CPublicMicPopWnd& pop = w->Pop();
    ASSERT_TRUE(pop.HasWindow());
    // Six steps up and seven steps down are more than the range needs, so both ends are reached
    // and the extra steps must stay clamped at modes 5 and 0.
    for (int i = 0; i < 6; ++i) pop.Larger();
    EXPECT_EQ(5, pop.GetSizeMode());
    DuiLib::RECT rc = pop.GetWindowRect();
    // At the largest size the window is 644 by 519 while its view is 640 wide, 4 pixels narrower
    // than the window.
    EXPECT_EQ(644, rc.right - rc.left);
    EXPECT_EQ(519, rc.bottom - rc.top);
    EXPECT_EQ(640, pop.View().GetClientRect().right - pop.View().GetClientRect().left);
    for (int i = 0; i < 7; ++i) pop.Smaller();
    EXPECT_EQ(0, pop.GetSizeMode());
    rc = pop.GetWindowRect();
    EXPECT_EQ(236, rc.right - rc.left);
    EXPECT_EQ(221, rc.bottom - rc.top);
}

TEST(MicWindowRules, MenuStripAndGrid) {
    struct {
        bool own;
        uint32_t tag;
        bool stealth, mayTakeOff;
        std::vector<bool> greyed;
    } menus[] = {
        {true, 0, false, true, {true, true, false, true, false}},
        {false, 7, false, true, {false, false, false, true, false}},
        {false, 0, true, true, {false, false, false, false, true}},
        {false, 0, false, false, {false, false, false, false, true}},
    };
    // In these rows the first performer-menu item pair and item 3 are greyed for the user's own
    // slot, item 3 for tag 7, and item 4 for stealth or when taking off is not allowed.
    for (const auto& m : menus) {
        auto items = micwnd::PerformerMenu(m.own, m.tag, m.stealth, m.mayTakeOff);
        ASSERT_EQ(5u, items.size());
        for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(m.greyed[i], items[i].greyed) << m.own << " " << i;
    }
    struct {
        int button;
        bool on, enabled;
        int hover;
        bool pressed;
        int x, y;
    } cells[] = {
        {0, true, true, 0, false, 18, 0},  {0, true, true, 0, true, 36, 0},   {0, false, false, -1, false, 54, 18},
        {1, true, true, 2, false, 0, 36},  {1, false, true, 1, true, 36, 54}, {2, true, true, 2, false, 18, 18},
        {2, false, true, -1, false, 0, 0},
    };
    // In these rows x picks the column: 0 plain, 18 when hover equals the button, 36 pressed, 54
    // disabled. y picks the row from the button and its on state.
    for (const auto& c : cells) {
        micwnd::Cell got = micwnd::StripCell(c.button, c.on, c.enabled, c.hover, c.pressed);
        EXPECT_EQ(c.x, got.x) << c.button;
        EXPECT_EQ(c.y, got.y) << c.button;
    }
    DuiLib::RECT r5 = micwnd::PrivateMicRect(5);
    EXPECT_EQ(476, r5.left);
    EXPECT_EQ(418, r5.top);
    EXPECT_EQ(236, r5.right - r5.left);
    // The top-left 80 x 20 and the bottom-right 20 x 20 corners do not select.
    EXPECT_FALSE(micwnd::PrivateSelects(10, 5, 236, 218));
    EXPECT_FALSE(micwnd::PrivateSelects(230, 210, 236, 218));
    EXPECT_TRUE(micwnd::PrivateSelects(100, 5, 236, 218));
    EXPECT_TRUE(micwnd::PrivateSelects(10, 100, 236, 218));
    EXPECT_TRUE(micwnd::PrivateSelects(10, 210, 236, 218));
}

}  // namespace
