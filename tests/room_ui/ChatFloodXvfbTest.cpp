// Floods of chat lines into a room window's public web pane, before its page has loaded and after: the cache
// and every batch hold no more lines than survive the pane's trim, no batch goes before the page has answered
// the last one, and the last line shows. The page stamps when the last line landed; that lag is printed for
// the record, not asserted. And the panes of an open room after the engine's web process is killed. Skipped
// without VARNET_TEST_DISPLAY.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "Win32Window.h"
#include "RoomInfoMgr.h"
#include "RoomUiTestSupport.h"
#include "RoomWindow.h"
#include "UIBackendGtk.h"
#include "WebProcesses.h"
#include "WindowShot.h"

namespace {

constexpr size_t kBound = roomui::kTrimAfterInserts + roomui::kKeepNodesOnTrim;

// The wall clock in ms since the epoch, as the page's Date.now().
int64_t NowMs() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return int64_t(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

// A chat line of about 1 KiB whose text starts with `marker`.
std::string Line(const std::string& marker) {
    std::string text = marker;
    while (text.size() < 1000) text += " words of a chat line";
    return "<div class=\"chatpanel\">" + text + "</div>";
}

// The public web pane as the chat column sees it: everything goes to the real pane, and the batches it is given
// are counted against the answers of its page.
struct CountingPane : roomui::IChatView {
    roomui::CWebChatView* pane = nullptr;
    int sent = 0, answered = 0, mostWaiting = 0;
    size_t mostLines = 0;
    bool IsReady() const override { return pane->IsReady(); }
    void AppendHtml(const std::string& html) override { pane->AppendHtml(html); }
    int NodeCount() const override { return pane->NodeCount(); }
    void RemoveOldNodes(int keep) override { pane->RemoveOldNodes(keep); }
    void ScrollToBottom() override { pane->ScrollToBottom(); }
    void AppendBatch(const std::vector<std::string>& lines, int trimAfter, int keep, bool scroll,
                     std::function<void()> landed) override {
        mostWaiting = std::max(mostWaiting, ++sent - answered);
        mostLines = std::max(mostLines, lines.size());
        pane->AppendBatch(lines, trimAfter, keep, scroll, [this, landed] {
            ++answered;
            if (landed) landed();
        });
    }
};

// What a script run in the page returns; "" when it fails or the page does not answer within 20 s.
std::string Eval(webview::IWebView* view, const std::string& js) {
    auto answer = std::make_shared<std::pair<bool, std::string>>();
    view->EvalScript(js, [answer](const std::string& text) { *answer = {true, text}; });
    PumpUntil([&] { return answer->first; }, 20000);
    return answer->second;
}

// Makes the page note (window.floodLanded, ms since the epoch) when its last node first starts with `marker`.
std::string StampScript(const std::string& marker) {
    return "(function(m){var b=document.body;function seen(){var l=b&&b.lastElementChild;"
           "if(!window.floodLanded&&l&&l.textContent.indexOf(m)==0)window.floodLanded=Date.now();}"
           "seen();if(!window.floodLanded&&b)new MutationObserver(seen).observe(b,{childList:true});})('" +
           marker + "')";
}

class ChatFloodXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string why = testsupport::UseTestDisplay(); !why.empty()) GTEST_SKIP() << why;
        roomuitest::SetUpOnce();
        ASSERT_TRUE(DuiLib::UIBackendGtkInit()) << "cannot open display " << getenv("DISPLAY");
        DuiLib::CPaintManagerUI::SetInstancePath(VARNET_BINARY_DIR "/bin");
    }
    void TearDown() override { DuiLib::SetWindowBackendFactory(nullptr); }
};

TEST_F(ChatFloodXvfb, BeforeAndAfterThePageLoads) {
    struct Row {
        const char* name;
        bool beforeLoad;
        int lines;
    } rows[] = {{"before", true, 5000}, {"after", false, 100000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const uint32_t room = 8131;
        CRoomInfoMgr::GetInstance().RemoveRoom(room);
        CRoomInfoMgr::GetInstance().InsertRoom(room, ChatServerInfo{});
        CountingPane counting;
        roomui::CRoomUI ui;
        ui.SetRoomID(room);
        ASSERT_TRUE(ui.CreateRoomWindow("room(8131)"));
        roomui::CWebChatView* web = ui.PublicWebPane();
        ASSERT_NE(web, nullptr);
        counting.pane = web;
        ui.Center().SetViews(&ui.OwnPane(), &counting);
        const std::string marker = std::string("flood-end-") + row.name;
        auto lineAt = [&](int i) { return Line(i == row.lines - 1 ? marker : "line " + std::to_string(i)); };
        int64_t arrived = 0, ready = 0;
        size_t mostCached = 0;
        if (row.beforeLoad) {
            ASSERT_FALSE(web->IsReady());
            for (int i = 0; i < row.lines; ++i) {
                ui.OnRoomNotify(ROOM_NOTIFY_CHAT_LINE, reinterpret_cast<LPARAM>(new RoomChatLine{
                                                           CHAT_VIEW_PUBLIC, lineAt(i), RoomLineToken{}}));
                mostCached = std::max(mostCached, ui.Center().CachedLines(roomui::kPublicView));
            }
            arrived = NowMs();
            ASSERT_TRUE(PumpUntil([&] { return web->IsReady(); }, 30000));
            ready = NowMs();
            Eval(web->View(), StampScript(marker));
        } else {
            ASSERT_TRUE(PumpUntil([&] { return web->IsReady() && counting.sent == counting.answered; }, 30000));
            Eval(web->View(), StampScript(marker));
            // The room logic's poster: no more lines on their way than it lets wait for the window.
            auto pending = std::make_shared<RoomLinePending>();
            std::atomic<int64_t> last{0};
            HWND hwnd = ui.GetHWND();
            std::thread poster([&] {
                for (int i = 0; i < row.lines; ++i) {
                    auto line = std::make_unique<RoomChatLine>();
                    line->flags = CHAT_VIEW_PUBLIC;
                    line->html = lineAt(i);
                    while (!pending->HasRoom(line->html.size()))
                        usleep(100);  // the window frees lines as it takes them
                    line->token.Count(pending, line->html.size());
                    if (!PostRoomNotify(hwnd, ROOM_NOTIFY_CHAT_LINE, std::move(line))) return;
                }
                last = NowMs();
            });
            PumpUntil([&] { return last.load() != 0; }, 120000);
            poster.join();
            arrived = last;
            ASSERT_NE(arrived, 0) << "the window took not every line";
        }
        std::string landed;
        ASSERT_TRUE(PumpUntil(
            [&] {
                landed = Eval(web->View(), "String(window.floodLanded||'')");
                return !landed.empty();
            },
            30000))
            << "the last line never showed";
        ASSERT_TRUE(PumpUntil([&] { return counting.sent == counting.answered; }, 20000));
        EXPECT_LE(counting.mostWaiting, 1);
        EXPECT_LE(counting.mostLines, kBound);
        EXPECT_LE(mostCached, kBound);
        EXPECT_LE(size_t(web->NodeCount()), kBound);
        const int64_t lag = atoll(landed.c_str()) - arrived;
        printf("%s loading: %d lines of 1 KiB, %d batches, last line shown %lld ms after it arrived", row.name,
               row.lines, counting.sent, (long long)lag);
        if (ready) printf(" (%lld ms after the page loaded)", (long long)(atoll(landed.c_str()) - ready));
        printf("\n");
        RecordProperty(std::string(row.name) + "_lag_ms", int(lag));
        desktoptest::Shot(ui, desktoptest::ScreenshotDir() + "/chat_flood_" + row.name + ".png");
        ui.CloseRoomWindow();
        PumpMessagesFor(50);
    }
}

// Killed under an open room, the web process takes every pane's page with it: each pane comes back with its
// lines and the one that came meanwhile, says so once, and shows the lines that follow.
TEST_F(ChatFloodXvfb, PanesComeBackAfterTheWebProcessEnds) {
    const uint32_t room = 8132;
    CRoomInfoMgr::GetInstance().RemoveRoom(room);
    CRoomInfoMgr::GetInstance().InsertRoom(room, ChatServerInfo{});
    roomui::CRoomUI ui;
    ui.SetRoomID(room);
    ASSERT_TRUE(ui.CreateRoomWindow("room(8132)"));
    struct Pane {
        const char* name;
        roomui::CWebChatView* web;
    } panes[] = {{"public", ui.PublicWebPane()},
                 {"own", dynamic_cast<roomui::CWebChatView*>(&ui.OwnPane())},
                 {"trumpet", ui.TrumpetWebPane()}};
    for (const Pane& p : panes) ASSERT_NE(p.web, nullptr) << p.name;
    auto send = [&](const std::string& marker) {
        ui.OnRoomNotify(ROOM_NOTIFY_CHAT_LINE,
                        reinterpret_cast<LPARAM>(new RoomChatLine{CHAT_VIEW_PUBLIC | CHAT_VIEW_OWN | CHAT_VIEW_TRUMPET,
                                                                  "<div>" + marker + "</div>", RoomLineToken{}}));
    };
    // How often each text shows in a pane's page; -1 when the page does not answer.
    auto count = [&](const Pane& p, const std::string& text) {
        const std::string js =
            "(function(t){var b=document.body;return b?String(b.textContent.split(t).length-1):'';})('";
        std::string n = Eval(p.web->View(), js + text + "')");
        return n.empty() ? -1 : atoi(n.c_str());
    };
    auto showAll = [&](const std::string& text, int times) {
        for (const Pane& p : panes)
            EXPECT_TRUE(PumpUntil([&] { return count(p, text) == times; }, 30000))
                << p.name << ": " << text << " shown " << count(p, text) << " times";
    };
    for (const Pane& p : panes) ASSERT_TRUE(PumpUntil([&] { return p.web->IsReady(); }, 30000)) << p.name;
    for (int i = 0; i < 5; ++i) send("before-" + std::to_string(i));
    showAll("before-4", 1);
    const std::vector<pid_t> killed = testsupport::WebProcesses();
    ASSERT_FALSE(killed.empty());
    for (pid_t pid : killed) kill(pid, SIGKILL);
    send("meanwhile");
    const std::string notice = Charset::GbkToUtf8("聊天窗口出错，已重新载入");
    showAll(notice, 1);
    for (const char* text : {"before-0", "before-4", "meanwhile"}) showAll(text, 1);
    send("after");
    showAll("after", 1);
    showAll(notice, 1);
    for (const Pane& p : panes) EXPECT_LE(size_t(p.web->NodeCount()), kBound) << p.name;
    desktoptest::Shot(ui, desktoptest::ScreenshotDir() + "/chat_panes_restored.png");
    // Killed again and the room closed before its panes are back: the engine's late answers find no pane.
    for (pid_t pid : testsupport::WebProcesses()) kill(pid, SIGKILL);
    send("last");
    PumpMessagesFor(20);
    ui.CloseRoomWindow();
    PumpMessagesFor(500);
}

}  // namespace
