// A video view shown through its GTK presenter inside a real window on the test display. Skipped without
// VARNET_TEST_DISPLAY.
#include "MicTestSupport.h"
#include "PrivateMicWnd.h"
#include "PublicMicWnd.h"
#include "UIBackendGtk.h"
#include "UIlib.h"
#include "VideoGtkPresenter.h"
#include "VideoShowWnd.h"
#include "TestUtil.h"
#include "XvfbDesktop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <gtk/gtk.h>

namespace {

// Counts its paintings that reach into `under`.
class OwnerWnd : public DuiLib::CWindowWnd {
public:
    const char* GetWindowClassName() const override { return "MicOwnerWnd"; }
    // Counts a paint only when its rectangle overlaps `under` strictly. Edges that merely touch
    // are not counted. For example, with under spanning x 10..170, a paint from x 170..200 fails
    // `170 < 170` and is not counted. A paint without a rectangle in lParam is never counted.
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == WM_PAINT && lParam) {
            const auto* rc = reinterpret_cast<const DuiLib::RECT*>(lParam);
            if (rc->left < under.right && under.left < rc->right && rc->top < under.bottom && under.top < rc->bottom)
                ++paintsUnder;
        }
        // Every message still goes to the base window, so counting never changes how the window
        // paints.
        return CWindowWnd::HandleMessage(msg, wParam, lParam);
    }
    // Stays all-zero until the test assigns it. An empty rectangle overlaps nothing, so no paints
    // are counted before then.
    DuiLib::RECT under{};
    int paintsUnder = 0;
};

// Builds an owner window with a video child on top, gives the child a GTK presenter, and places
// the presenter's widget over the child's rectangle. It then streams frames and checks both the
// drawn picture and the owner's painting.
TEST(MicVideoXvfb, FramesAreDrawnInTheNativeChild) {
    // An empty reason means the test display can be used; any other text is reported as the skip
    // reason.
    if (std::string why = testsupport::UseTestDisplay(); !why.empty()) GTEST_SKIP() << why;
    Win32Init();
    ASSERT_TRUE(DuiLib::UIBackendGtkInit());
    {
        OwnerWnd owner;
        ASSERT_TRUE(owner.Create(nullptr, "owner", 0, 0, 100, 100, 320, 240));
        owner.ShowWindow(true, true);
        CVideoShowWnd view;
        DuiLib::RECT rc;
        rc.left = 10, rc.top = 10, rc.right = 170, rc.bottom = 130;
        // The view's Create reports success as 1; any other value stops the test.
        ASSERT_EQ(1, view.Create(owner.GetHWND(), &rc, ""));
        auto presenter = CVideoGtkPresenter::Create(view.GetHWND());
        ASSERT_TRUE(presenter);
        // The native widget takes exactly the view's rectangle, 10,10 to 170,130, which is 160 by
        // 120 pixels.
        owner.GetBackend()->PlaceNativeWidget(presenter->Widget(), rc, true);
        view.SetPresenter(presenter);

        // 32 × 24 pixels at 3 bytes each gives 2304 bytes. Setting every byte at index 1, 4, 7, …
        // to 180 makes each pixel's middle channel 0xB4 and the other two channels 0.
        std::vector<BYTE> frame(32 * 24 * 3, 0);
        for (size_t k = 0; k < frame.size(); k += 3) frame[k + 1] = 180;  // green
        // The last 24 matches the buffer's three bytes per pixel.
        view.SetFrameFormat(32, 24, 24);
        // The frame is sent again on every poll, so a frame is still on its way whenever the
        // widget becomes ready to draw. 0xFF00B400 is the middle channel 0xB4 with 0xFF in the top
        // byte. On timeout, the last value seen is printed in hex.
        ASSERT_TRUE(PumpUntil(
            [&] {
                view.InputFrame(static_cast<long>(frame.size()), frame.data());
                return presenter->LastCentre() == 0xFF00B400u;
            },
            10000))
            << std::hex << presenter->LastCentre();

        // New pictures over the window: the window does not paint what they cover. The area grown past the
        // picture: the rest of it is black on the screen.
        auto drawFrames = [&](unsigned long count) {
            // The target counts up from the current draw count, so draws that happened earlier
            // cannot satisfy a later call.
            const unsigned long until = presenter->DrawCount() + count;
            return PumpUntil(
                [&] {
                    view.InputFrame(static_cast<long>(frame.size()), frame.data());
                    return presenter->DrawCount() >= until;
                },
                10000);
        };
        owner.under = rc;
        // Two draws before the counter is reset let any paint already pending from the placement
        // land first.
        ASSERT_TRUE(drawFrames(2));
        owner.paintsUnder = 0;
        ASSERT_TRUE(drawFrames(5));
        // None of the five new frames may have made the owner repaint the area under the widget.
        EXPECT_EQ(0, owner.paintsUnder);
        DuiLib::RECT wider = rc;
        wider.right += 20;
        // The widget now reaches 20 pixels past the view, to x = 190.
        owner.GetBackend()->PlaceNativeWidget(presenter->Widget(), wider, true);
        ASSERT_TRUE(drawFrames(5));
        // Gives the resize and the latest draws time to reach the screen before pixels are read
        // back.
        PumpMessagesFor(100);
        const DuiLib::RECT at = owner.GetWindowRect();
        auto screen = [&](int x, int y) {
            const std::string px =
                desktoptest::ScreenPixels({at.left + x, at.top + y, at.left + x + 1, at.top + y + 1});
            // Reads one pixel relative to the owner's window origin and packs its three bytes with
            // the first byte highest. Any read that does not return 3 bytes gives 0xFFFFFFFF,
            // which matches neither expected value.
            return px.size() == 3 ? uint32_t(uint8_t(px[0])) << 16 | uint8_t(px[1]) << 8 | uint8_t(px[2]) : 0xFFFFFFFFu;
        };
        // (10+80, 10+60) = (90, 70) is the middle of the 160 × 120 view.
        EXPECT_EQ(0x00B400u, screen(rc.left + 80, rc.top + 60)) << "the picture";
        EXPECT_EQ(0u, screen(rc.right + 10, rc.top + 60)) << "the area beyond the picture";

        // Teardown order: the view lets go of the presenter before it is destroyed, and the widget
        // leaves the backend before the presenter is freed.
        view.SetPresenter(nullptr);
        view.Destroy();
        owner.GetBackend()->RemoveNativeWidget(presenter->Widget());
        presenter.reset();
        DestroyWindow(owner.GetHWND());
        PumpMessagesFor(50);
    }
    // Runs after the scope, once every window and presenter above has been destroyed.
    DuiLib::SetWindowBackendFactory(nullptr);
}

// A room stub: it hands out the test's window handle and a fixed room id of 7001, has no logic and
// no deal UI, and always reports itself visible, not iconic and in the foreground.
struct DeskRoom : IRoomUI {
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

// Records, in call order, the uid of each SelectGiftTarget call. The other actions do nothing.
struct Picks : IMicRoomActions {
    std::vector<uint32_t> selected;
    void SelectGiftTarget(uint32_t uid) override { selected.push_back(uid); }
    void LocateUser(uint32_t) override {}
    void SetChatTarget(uint32_t) override {}
    void OpenStampDialog(uint32_t) override {}
    IRoomLoopHost* LoopHost() override { return nullptr; }
};

// The whole test display, as build/screenshots/<name>.
void SaveScreen(const std::string& name) {
    std::filesystem::create_directories(VARNET_BINARY_DIR "/screenshots");
    // Flushes pending drawing to the display server so the capture includes everything drawn so
    // far.
    gdk_display_sync(gdk_display_get_default());
    GdkWindow* root = gdk_get_default_root_window();
    // Captures the root window at its full width and height, which is the whole test display.
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    ASSERT_NE(pb, nullptr);
    EXPECT_TRUE(gdk_pixbuf_save(pb, (VARNET_BINARY_DIR "/screenshots/" + name).c_str(), "png", nullptr, nullptr));
    g_object_unref(pb);
}

// A left click of the pointer at screen point (x, y), as the user's.
void ClickAt(int x, int y) {
    // xdotool moves the pointer, waits 0.2 s and then presses button 1. A non-zero exit fails the
    // expectation and prints the command.
    std::string cmd = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.2 click 1";
    EXPECT_EQ(0, system((cmd + " >/dev/null 2>&1").c_str())) << cmd;
}

TEST(MicVideoXvfb, PressesOnTheVideoSelectThePerformerAndADoubleClickActsOnce) {
    // Also requires the xdotool tool, which ClickAt runs.
    if (std::string why = testsupport::UseTestDisplay({"xdotool"}); !why.empty()) GTEST_SKIP() << why;
    Win32Init();
    ASSERT_TRUE(DuiLib::UIBackendGtkInit());
    mic_test::UseFreshConfig();
    DuiLib::CPaintManagerUI::SetInstancePath(VARNET_BINARY_DIR "/bin");
    mic_test::FakeScript player, publisher;
    // Gives the slots fake media objects, so no real stream is played or published.
    CMicSlot::SetMediaFactory(mic_test::FakeFactory(&player, &publisher));
    {
        OwnerWnd roomWnd;
        ASSERT_TRUE(roomWnd.Create(nullptr, "room", 0, 0, 0, 0, 1024, 775));
        roomWnd.ShowWindow(true, true);
        DeskRoom room;
        room.hwnd = roomWnd.GetHWND();
        Picks picks;
        CPublicMicWndMgr pub;
        CPrivateMicWndMgr priv;
        pub.Init(&room, &picks);
        priv.Init(&room, &picks);
        RoomUserInfo a, b;
        a.uid = 5005;
        b.uid = 5006;
        // Public slot 1 carries user 5006 and private slot 0 carries user 5005. The two uids let
        // each click be traced to the slot that reported it.
        pub.AddPublicMic(1, b, "rtmp://127.0.0.1/vstar/b", 3);
        priv.AddPrivateMic(0, a, "rtmp://127.0.0.1/vstar/a", 3, true);
        CPrivateMicWnd* w = priv.Slot(0);
        ASSERT_TRUE(w->HasWindow());
        ASSERT_NE(nullptr, w->DesktopPresenter());
        PumpMessagesFor(300);
        // Waits until at least n selections have been recorded, so each check reads only the
        // newest entry.
        auto picked = [&](size_t n) { return PumpUntil([&] { return picks.selected.size() >= n; }, 10000); };

        // The middle of a public slot's video (above its button strip): the strip's window selects.
        DuiLib::RECT rr = roomWnd.GetWindowRect(), pr = pub.Slot(1)->GetWindowRect();
        // The slot's rectangle is offset by the room window's origin to reach screen coordinates.
        ClickAt(rr.left + pr.left + 100, rr.top + pr.top + 80);
        ASSERT_TRUE(picked(1));
        EXPECT_EQ(5006u, picks.selected[0]);
        // The private window's video: the press goes through to the window.
        DuiLib::RECT wr = w->GetWindowRect();
        ClickAt(wr.left + 118, wr.top + 100);
        ASSERT_TRUE(picked(2));
        EXPECT_EQ(5005u, picks.selected[1]);
        // The pop-out's video likewise.
        w->PopOut();
        // PopOut has to create a window, or the click below has nothing to hit.
        ASSERT_TRUE(w->Pop().HasWindow());
        PumpMessagesFor(300);
        SaveScreen("mic_slots_linking.png");
        DuiLib::RECT po = w->Pop().GetWindowRect();
        ClickAt(po.left + 150, po.top + 120);
        ASSERT_TRUE(picked(3));
        EXPECT_EQ(5005u, picks.selected[2]);

        // A double click on the public slot's pop-out button opens its pop-out once: the second press is
        // the double click only, which the strip ignores. (A click on the room's empty part first ends
        // what the press on the pop-out left going without a window manager.)
        ASSERT_EQ(0, system("xdotool mousemove 600 600 click 1 >/dev/null 2>&1"));
        PumpMessagesFor(300);
        // The popped-out slot's presenter widget supplies the on-screen position used for the
        // double click.
        auto* area = static_cast<GtkWidget*>(pub.Slot(1)->DesktopPresenter()->Widget());
        int ox = 0, oy = 0;
        gdk_window_get_origin(gtk_widget_get_window(area), &ox, &oy);
        // The target is 57 pixels in from the widget's right edge and 9 pixels up from its bottom,
        // measured in screen coordinates from the widget's GDK window origin.
        std::string cmd = "xdotool mousemove " + std::to_string(ox + gtk_widget_get_allocated_width(area) - 57) + " " +
                          std::to_string(oy + gtk_widget_get_allocated_height(area) - 9) +
                          " sleep 0.2 click --repeat 2 --delay 80 1 >/dev/null 2>&1";
        // Two presses 80 ms apart reach the application as one click followed by a double click.
        ASSERT_EQ(0, system(cmd.c_str()));
        EXPECT_TRUE(PumpUntil([&] { return pub.Slot(1)->IsPoppedOut(); }, 10000));
        // After the first wait, a further 500 ms gives a second toggle time to happen. The check
        // below fails if the double click had acted again.
        PumpMessagesFor(500);
        EXPECT_TRUE(pub.Slot(1)->IsPoppedOut());

        // Both managers are uninitialised before the room window they were given is destroyed.
        priv.UnInit();
        pub.UnInit();
        DestroyWindow(roomWnd.GetHWND());
        PumpMessagesFor(50);
    }
    CMicSlot::SetMediaFactory({});
    DuiLib::SetWindowBackendFactory(nullptr);
}

}  // namespace
