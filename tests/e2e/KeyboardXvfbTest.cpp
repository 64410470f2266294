// The real program on the test display under a window manager (openbox), against the local stack, by keys and
// pointer moves alone: a room entered by keys wherever a click enters it, Tab leaving the room's chat input,
// Escape closing the web sign-in windows from inside their page, the directory's highlight following the pointer.
// Skipped without VARNET_TEST_DISPLAY.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "E2eDriver.h"
#include "RoomNavListUI.h"
#include "WindowManager.h"

using namespace DuiLib;
using namespace e2e;

namespace {

constexpr int kBusy = testenv::Stack::kBusyRoom;

class Keyboard : public ::testing::Test {
public:
    void SetUp() override {
        std::string why;
        if (!PrepareDisplay(&why)) GTEST_SKIP() << why;
        if (!wm.Start(&why)) GTEST_SKIP() << why;
        ASSERT_TRUE(StartOnStack(stack, varnet, &why)) << why;
    }
    void TearDown() override {
        if (HasFailure()) std::printf("the program's logs: %s/log\n", stack.DataDir().c_str());
    }
    void IntoLobby() {
        std::string why;
        ASSERT_TRUE(GuestIntoLobby(varnet, lobby, &why)) << why;
        skin = std::make_unique<SkinLayout>("VarnetSkin.xml", lobby.Width(), lobby.Height());
        skin->Manager().FindControl("horLoadingWebUI")->SetVisible(false);
        skin->Manager().FindControl("horMainFrameHtml")->SetVisible(true);
        skin->Manager().UpdateLayout();
    }
    // The lobby's keyboard focus put in the search box (the one click), the box emptied.
    void FocusSearchBox() {
        Focus(lobby);
        Click(lobby, skin->Center("SearchEdit"));
        usleep(300000);
        Key("ctrl+a");
        Key("BackSpace");
    }
    // Tab pressed until `reached` holds (at most 20 times); false when it never did.
    static bool TabUntil(const std::function<bool()>& reached) {
        for (int i = 0; i < 20; ++i) {
            Key("Tab");
            if (WaitFor(reached, 700)) return true;
        }
        return false;
    }
    // A pixel of the screen differs from `rgb` (0xRRGGBB).
    static bool PixelIsNot(int x, int y, unsigned rgb) {
        std::vector<unsigned char> px = Grab({x, y, x + 1, y + 1});
        return px.size() == 3 && ((unsigned(px[0]) << 16) | (unsigned(px[1]) << 8) | px[2]) != rgb;
    }
    // The list's focus ring: its left edge is drawn dark.
    bool DirectoryFocused() {
        const RECT list = ToScreen(lobby, skin->Rect("Roomlist"));
        std::vector<unsigned char> px =
            Grab({list.left + 1, (list.top + list.bottom) / 2, list.left + 2, (list.top + list.bottom) / 2 + 1});
        return px.size() == 3 && px[0] < 0xC0 && px[1] < 0xC0 && px[2] < 0xC0;
    }
    // The focus ring around the first link of the lobby's page (just left of it, on the page's background).
    bool FirstLinkFocused() {
        const RECT page = ToScreen(lobby, skin->Rect("horMainFrameHtml"));
        std::vector<unsigned char> px = Grab({page.left + 7, page.top + 40, page.left + 8, page.top + 41});
        std::vector<unsigned char> far = Grab({page.left + 3, page.top + 40, page.left + 4, page.top + 41});
        return px.size() == 3 && far.size() == 3 && px != far;
    }
    // The busy room's window opened; left again by its close button.
    void RoomOpensAndIsLeft(const std::string& road) {
        Window room;
        ASSERT_TRUE(WaitWindow(RoomTitle(kBusy), room, 20000)) << road << ": no room window";
        usleep(800000);
        Screenshot(room.rc, ShotDir() + "/keyboard-room.png");
        const int exits = stack.Rooms().RequestCount("exitroom");
        Focus(room);
        Click(room, {room.Width() - 10 - 16, 25});
        EXPECT_TRUE(WaitFor([&] { return stack.Rooms().RequestCount("exitroom") > exits; })) << road << ": not left";
        EXPECT_TRUE(WaitFor([&] { return WindowGone(RoomTitle(kBusy)); }, 10000)) << road;
        usleep(500000);
    }

    desktoptest::WindowManager wm;
    testenv::Stack stack;
    Program varnet;
    Window lobby;
    std::unique_ptr<SkinLayout> skin;
};

// Every road of the mouse into a room, by keys: the home page's link; a category's room list opened from the
// directory (Enter, and Space, on its row); the search's result. The page is a stop of the lobby's tab order,
// and Tab moves among its links.
TEST_F(Keyboard, ARoomIsEnteredByKeysWhereverTheMouseEntersIt) {
    IntoLobby();
    if (HasFatalFailure()) return;
    const struct Road {
        const char* name;
        std::function<void(Keyboard&)> open;  // from the focused search box: the page that lists the room
    } roads[] = {
        {"the home page", [](Keyboard&) {}},
        {"the directory, Enter",
         [](Keyboard& t) {
             ASSERT_TRUE(TabUntil([&] { return t.DirectoryFocused(); })) << "Tab never reached the directory";
             const int pages = t.stack.Web().Server().Count("/ZeqaShow/getWeekGiftList");
             // The official rooms, the room category, its first room.
             Key("Down");
             Key("Down");
             Key("Down");
             Key("Return");
             ASSERT_TRUE(WaitFor([&] { return t.stack.Web().Server().Count("/ZeqaShow/getWeekGiftList") > pages; }))
                 << "Enter on the row opened no list";
             usleep(1500000);  // loaded and drawn
         }},
        {"the directory, Space",
         [](Keyboard& t) {
             ASSERT_TRUE(TabUntil([&] { return t.DirectoryFocused(); })) << "Tab never reached the directory";
             const int pages = t.stack.Web().Server().Count("/ZeqaShow/getWeekGiftList");
             // The list itself focused, its current row the category's first room.
             Key("space");
             ASSERT_TRUE(WaitFor([&] { return t.stack.Web().Server().Count("/ZeqaShow/getWeekGiftList") > pages; }))
                 << "Space on the row opened no list";
             usleep(1500000);
         }},
        {"the search",
         [](Keyboard& t) {
             const int pages = t.stack.Web().Server().Count("/ZeqaShow/getWeekGiftList");
             TypeText(std::to_string(kBusy));
             Key("Return");
             ASSERT_TRUE(WaitFor([&] { return t.stack.Web().Server().Count("/ZeqaShow/getWeekGiftList") > pages; }))
                 << "no search";
             usleep(1500000);
         }},
    };
    for (const Road& r : roads) {
        SCOPED_TRACE(r.name);
        FocusSearchBox();
        r.open(*this);
        if (HasFatalFailure()) return;
        FocusSearchBox();
        ASSERT_TRUE(TabUntil([&] { return FirstLinkFocused(); })) << "Tab never reached the page's first room";
        Screenshot(lobby.rc, ShotDir() + "/keyboard-lobby-link.png");
        Key("Return");
        RoomOpensAndIsLeft(r.name);
        if (HasFatalFailure()) return;
    }
}

// Tab and Shift+Tab leave the room's chat input, as every field: what is typed next goes elsewhere, and the
// input holds what it held (no tab character); Tab back in from the next control types into it again.
TEST_F(Keyboard, TabLeavesTheChatInput) {
    IntoLobby();
    if (HasFatalFailure()) return;
    std::string why;
    Window room;
    ASSERT_TRUE(EnterBusyRoomBuilt(varnet, stack, lobby, room, &why)) << why;
    SkinLayout roomSkin("RoomSkin.xml", room.Width(), room.Height());
    const RECT input = ToScreen(room, roomSkin.Rect("controlRichEditRect"));
    auto typed = [&](const std::string& first, const char* key, const std::string& after) {
        Focus(room);
        Click(room, roomSkin.Center("controlRichEditRect"));
        usleep(300000);
        Key("ctrl+a");
        TypeText(first);
        Key(key);
        usleep(300000);
        if (!after.empty()) TypeText(after);
        usleep(400000);
        return Grab(input);
    };
    const struct Row {
        const char* key;
        const char* back;  // the key that returns into the input
    } rows[] = {{"Tab", "shift+Tab"}, {"shift+Tab", "Tab"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key);
        const std::vector<unsigned char> left = typed("ab", r.key, "");
        const std::vector<unsigned char> typedOn = typed("ab", r.key, "cd");
        EXPECT_LT(Difference(left, typedOn), 0.001) << "the keys after " << r.key << " went into the input";
        Key(r.back);
        usleep(300000);
        TypeText("ef");
        usleep(400000);
        const std::vector<unsigned char> back = Grab(input);
        EXPECT_GT(Difference(typedOn, back), 0.001) << r.back << " did not lead back into the input";
        Screenshot(input,
                   ShotDir() + std::string("/keyboard-input-") + (r.key[0] == 'T' ? "tab" : "shift-tab") + ".png");
    }
}

// Escape closes the QQ and Weibo sign-in windows also once their page has the keyboard (a click in its form).
TEST(KeyboardSignIn, EscapeClosesTheWebSignInWindowsFromInsideTheirPage) {
    std::string why;
    if (!PrepareDisplay(&why)) GTEST_SKIP() << why;
    desktoptest::WindowManager wm;
    if (!wm.Start(&why)) GTEST_SKIP() << why;
    testenv::Stack stack;
    Program varnet;
    ASSERT_TRUE(StartOnStack(stack, varnet, &why)) << why;
    Window login;
    ASSERT_TRUE(WaitWindow(Utf8("^登录对话框$"), login));
    usleep(400000);
    SkinLayout loginSkin("LoginSkin.xml", login.Width(), login.Height());
    for (const auto& [button, pageTitle] : kSignInPages) {
        SCOPED_TRACE(button);
        Focus(login);
        Click(login, loginSkin.Center(button));
        Window page;
        const std::string title = Utf8(pageTitle);
        ASSERT_TRUE(WaitFor([&] { return FindWindow(title, page) && page.Width() == 520; })) << "no sign-in window";
        ASSERT_TRUE(WaitFor(
            [&] {
                return Ink({page.rc.left + 2, page.rc.top + 33, page.rc.right - 2, page.rc.top + 120}) > 0.01;
            },
            20000))
            << "the page is blank";
        usleep(500000);
        // The page's first field (the user name) takes the click and the keyboard.
        Click(page, {60, 33 + 18});
        usleep(300000);
        TypeText("x");
        usleep(300000);
        Screenshot(page.rc, ShotDir() + "/keyboard-signin-" + button + ".png");
        Key("Escape");
        EXPECT_TRUE(WaitFor([&] { return WindowGone(title); }, 10000)) << "Escape left the window open";
        usleep(300000);
    }
    EXPECT_EQ("", GtkComplaints(varnet.Output()));
}

// The directory's row under the pointer is highlighted, and not once the pointer left it, by whatever way: out of
// the window, onto the page, over the row's icon and then away.
TEST_F(Keyboard, TheDirectorysHighlightFollowsThePointer) {
    IntoLobby();
    if (HasFatalFailure()) return;
    const RECT list = ToScreen(lobby, skin->Rect("Roomlist"));
    const RECT page = ToScreen(lobby, skin->Rect("horMainFrameHtml"));
    const int row = 3;  // the category's second room, which opens nothing when only hovered
    const int y = list.top + CRoomNavListUI::kRowHeight * row + CRoomNavListUI::kRowHeight / 2;
    const int probeX = list.right - 60;  // a point of the row with nothing drawn on it
    const unsigned plain = 0xFFFFFF;
    auto move = [](int x, int yy) { Shell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(yy)); };
    auto hot = [&] { return PixelIsNot(probeX, y, plain); };
    const struct Path {
        const char* name;
        std::function<void()> leave;
        bool stays;  // the pointer is still on the row
    } paths[] = {
        {"out of the window", [&] { move(lobby.rc.right + 100, lobby.rc.bottom + 100); }, false},
        {"onto the page", [&] { move(page.left + 300, page.top + 300); }, false},
        {"onto the row's icon", [&] { move(list.left + 30, y); }, true},
        {"from the icon out of the window",
         [&] {
             move(list.left + 30, y);
             usleep(200000);
             move(lobby.rc.right + 100, lobby.rc.bottom + 100);
         },
         false},
    };
    for (const Path& p : paths) {
        SCOPED_TRACE(p.name);
        Focus(lobby);
        move(probeX - 20, y);
        usleep(100000);
        move(probeX - 10, y);
        ASSERT_TRUE(WaitFor(hot, 5000)) << "the row under the pointer is not highlighted";
        p.leave();
        if (p.stays) {
            usleep(600000);
            EXPECT_TRUE(hot()) << "the highlight went while the pointer is on the row";
        } else {
            EXPECT_TRUE(WaitFor([&] { return !hot(); }, 5000)) << "the row stayed highlighted";
        }
        Screenshot(lobby.rc, ShotDir() + "/keyboard-directory-hover.png");
    }
}

}  // namespace
