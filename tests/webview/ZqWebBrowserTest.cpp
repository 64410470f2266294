// The small browser control on the headless engine: the page's window.external, event filtering, hostile
// page calls, and an owner that ends the control from inside a page call.
#include <gtest/gtest.h>

#include <memory>

#include "HeadlessWebView.h"
#include "ZqWebBrowser.h"

namespace {

using webview::CHeadlessWebView;

// Records every owner callback in its own vector, in arrival order. Web_CallMusic writes `answer`
// into `out` before it runs the optional `onCall` hook, so a hook that navigates or deletes the
// browser still leaves the reply set for the page.
struct Owner : IZqWebAction {
    std::vector<std::string> calls, failed, completed, documents;
    std::string answer = "ans";
    // Runs inside the page call, after the reply is written. It lets a test re-enter the browser
    // from within window.external.
    std::function<void(const std::string&)> onCall;
    void Web_CallMusic(const std::string& cmd, std::string& out) override {
        calls.push_back(cmd);
        out = answer;
        if (onCall) onCall(cmd);
    }
    void Web_NavigateFailed(const std::string& url) override { failed.push_back(url); }
    void Web_NavigateComplete(const std::string& url) override { completed.push_back(url); }
    void Web_DocumentComplete(const std::string& url) override { documents.push_back(url); }
};

class ZqWebBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        browser = new CZqWebBrowser();
        browser->SetOwner(&owner);
        browser->SetTrustedHosts({"127.0.0.1"});
        browser->Navigate2("http://127.0.0.1/home");
        view = static_cast<CHeadlessWebView*>(browser->GetWebBrowser2());
        ASSERT_NE(nullptr, view);
    }
    // A test that deleted the browser sets the pointer to nullptr, so this delete does nothing.
    void TearDown() override { delete browser; }
    Owner owner;
    CZqWebBrowser* browser = nullptr;
    CHeadlessWebView* view = nullptr;
};

// The control loads about:blank before the requested page, so two navigations are recorded. Events
// for about:blank reach neither the owner nor the current URL. A 404 and the name-not-resolved
// status both count as failures, kept in order. FinishLoad completes only the pending home page,
// which fires both completion callbacks and moves the current URL from the last errored address to
// the home page.
TEST_F(ZqWebBrowserTest, StartsBlankAndReportsOnlyRealPages) {
    ASSERT_EQ(2u, view->Navigations().size());
    EXPECT_EQ("about:blank", view->Navigations()[0]);
    view->FireNavigateComplete("about:blank");
    view->FireDocumentComplete("about:blank");
    view->FireNavigateError("about:blank", 404);
    EXPECT_TRUE(owner.completed.empty() && owner.documents.empty() && owner.failed.empty());
    EXPECT_EQ("", browser->GetCurrentUrl());

    view->FireNavigateError("http://h/a", 200);  // remembered, not a failure
    EXPECT_EQ("http://h/a", browser->GetCurrentUrl());
    EXPECT_TRUE(owner.failed.empty());
    view->FireNavigateError("http://h/missing", 404);
    view->FireNavigateError("http://nohost/", webview::kStatusNameNotResolved);
    EXPECT_EQ((std::vector<std::string>{"http://h/missing", "http://nohost/"}), owner.failed);
    view->FinishLoad();
    EXPECT_EQ(std::vector<std::string>{"http://127.0.0.1/home"}, owner.completed);
    EXPECT_EQ(std::vector<std::string>{"http://127.0.0.1/home"}, owner.documents);
    EXPECT_EQ("http://127.0.0.1/home", browser->GetCurrentUrl());
}

// The method name matches without regard to case but must be exact, so "CallZqmusic2" fails. Too
// many arguments, or one longer than the byte limit, are refused before the owner is called, and
// the page gets "". `reached` is the number of owner calls the row should cause.
TEST_F(ZqWebBrowserTest, PageCallsReachTheOwnerWithTheirAnswer) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        const char* result;
        size_t reached;
    } rows[] = {
        {"CallZqmusic", {"ParamReturn"}, "ans", 1},
        {"callzqmusic", {"x"}, "ans", 1},
        {"CALLZQMUSIC", {"first", "last"}, "ans", 1},  // the last argument is the one taken
        {"CallZqmusic", {}, "", 0},                    // no argument: "" and no call
        {"OtherName", {"x"}, "", 0},
        {"CallZqmusic2", {"x"}, "", 0},
        {"CallZqmusic", std::vector<std::string>(webview::kMaxExternalArgs + 1, "x"), "", 0},
        {"CallZqmusic", {std::string(webview::kMaxExternalArgBytes + 1, 'a')}, "", 0},
    };
    for (const auto& r : rows) {
        // Cleared per row so `reached` counts only this row's call.
        owner.calls.clear();
        EXPECT_EQ(r.result, view->PageCall(r.name, r.args)) << r.name;
        EXPECT_EQ(r.reached, owner.calls.size()) << r.name;
    }
    // The table only counts calls; this checks that the owner received the last argument rather
    // than the first.
    owner.calls.clear();
    view->PageCall("CallZqmusic", {"first", "last"});
    EXPECT_EQ(std::vector<std::string>{"last"}, owner.calls);
    // Texts cross as GBK on the program's side and UTF-8 on the page's.
    owner.answer = "中文";
    owner.calls.clear();
    EXPECT_EQ("\xE4\xB8\xAD\xE6\x96\x87", view->PageCall("CallZqmusic", {"\xE6\xB5\x8B"}));
    EXPECT_EQ(std::vector<std::string>{"测"}, owner.calls);
}

// window.external answers the trusted hosts' pages and file: pages; any other page gets "" and reaches nothing.
TEST_F(ZqWebBrowserTest, OnlyTrustedPagesReachTheOwner) {
    // `url` is the page the view shows when the call arrives. Trust is judged on its parsed host
    // and scheme only: case of the scheme, the port, the path, the query and the user part are
    // ignored. A trusted name used as a prefix, inside the query, as the user part, or after a
    // backslash does not count. Only http, https and file pages are answered.
    struct Row {
        const char* url;
        bool reached;
    } rows[] = {
        {"http://127.0.0.1/home", true},
        {"HTTPS://127.0.0.1:8443/x?y", true},
        {"http://user@127.0.0.1/x", true},
        {"file:///opt/varnet/html/error.html", true},
        {"http://127.0.0.1.evil.example/", false},
        {"http://evil.example/?h=127.0.0.1", false},
        {"http://127.0.0.1@evil.example/", false},
        {"http://evil.example\\@127.0.0.1/", false},
        {"ftp://127.0.0.1/", false},
        {"about:blank", false},
        {"data:text/html,x", false},
        {"", false},
    };
    for (const Row& r : rows) {
        // Navigates the view directly rather than through the browser, so the check uses whatever
        // URL the view reports at call time.
        view->Navigate(r.url);
        owner.calls.clear();
        EXPECT_EQ(r.reached ? "ans" : "", view->PageCall("CallZqmusic", {"ParamReturn"})) << r.url;
        EXPECT_EQ(r.reached ? 1u : 0u, owner.calls.size()) << r.url;
    }
    // HttpHostOf strips IPv6 brackets and the port, and lowercases the host.
    EXPECT_EQ(webview::HttpHostOf("http://[::1]:80/"), "::1");
    EXPECT_EQ(webview::HttpHostOf("HTTP://Web.Test:81"), "web.test");
}

// GetExternal hands out a reference the test must Release. Name lookup ignores case and maps the
// one method to DISPID 0; an unknown name gets DISPID_UNKNOWN while the call as a whole still
// returns S_OK. Invoke refuses null parameters with E_INVALIDARG and any other DISPID with
// DISP_E_PARAMNOTFOUND.
TEST_F(ZqWebBrowserTest, DispatchTableOfTheExternalObject) {
    IDispatch* ext = nullptr;
    ASSERT_EQ(S_OK, browser->GetExternal(&ext));
    EXPECT_EQ(E_POINTER, browser->GetExternal(nullptr));
    std::u16string a = u"callZQmusic", b = u"navigate";
    OLECHAR* names[] = {a.data(), b.data()};
    DISPID ids[2];
    EXPECT_EQ(S_OK, ext->GetIDsOfNames(IID_IDispatch, names, 2, 0, ids));
    EXPECT_EQ(0, ids[0]);
    EXPECT_EQ(DISPID_UNKNOWN, ids[1]);
    VARIANT result;
    EXPECT_EQ(E_INVALIDARG, ext->Invoke(0, IID_IDispatch, 0, DISPATCH_METHOD, nullptr, &result, nullptr, nullptr));
    DISPPARAMS none;
    EXPECT_EQ(DISP_E_PARAMNOTFOUND,
              ext->Invoke(1, IID_IDispatch, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr));
    ext->Release();

    // SetScrollBars(false) both adds DOCHOSTUIFLAG_SCROLL_NO to the host info and turns off the
    // view's scroll bars. A null info pointer still gives S_OK.
    DOCHOSTUIINFO info{};
    browser->GetHostInfo(&info);
    EXPECT_EQ(0u, info.dwFlags & DOCHOSTUIFLAG_SCROLL_NO);
    browser->SetScrollBars(false);
    browser->GetHostInfo(&info);
    EXPECT_NE(0u, info.dwFlags & DOCHOSTUIFLAG_SCROLL_NO);
    EXPECT_FALSE(view->ScrollBars());
    EXPECT_EQ(S_OK, browser->GetHostInfo(nullptr));
}

// Deleting the browser inside the owner's callback does not destroy the view at once. The live
// count is unchanged inside the callback, the page still receives "ans", and the count drops by
// one only after the call has unwound.
TEST_F(ZqWebBrowserTest, OwnerMayEndTheControlOrNavigateInsideACall) {
    int live = CHeadlessWebView::LiveCount();
    owner.onCall = [&](const std::string& cmd) {
        if (cmd == "Navrefresh") browser->Navigate2("http://127.0.0.1/again");
        if (cmd == "CloseWindow") {
            delete browser;
            browser = nullptr;
            EXPECT_EQ(live, CHeadlessWebView::LiveCount());  // not yet: the call is running
        }
    };
    view->PageCall("CallZqmusic", {"Navrefresh"});
    // A navigation started inside the call becomes the view's requested URL.
    EXPECT_EQ("http://127.0.0.1/again", view->GetRequestedUrl());
    EXPECT_EQ("ans", view->PageCall("CallZqmusic", {"CloseWindow"}));
    EXPECT_EQ(live - 1, CHeadlessWebView::LiveCount());
}

TEST_F(ZqWebBrowserTest, BodyOperationsOfTheChatPanes) {
    // Each line one node, whatever its markup.
    view->InsertAdjacentHTML("beforeEnd", "<div>1</div>text<br>");
    view->InsertAdjacentHTML("beforeEnd", "<span>a<b>b</span>c</b>d");
    view->InsertAdjacentHTML("beforeEnd", "<i>2");
    view->InsertAdjacentHTML("afterBegin", "<div>ignored</div>");
    EXPECT_EQ(3, view->GetBodyChildCount());
    // Trimming drops the oldest children, leaving the last insert's text exactly as given.
    view->KeepLastBodyChildren(1);
    EXPECT_EQ(1, view->GetBodyChildCount());
    EXPECT_EQ("<i>2", view->Document().BodyHtml());
    view->ScrollToBottom();
    EXPECT_TRUE(view->IsScrolledToBottom());
    // A new navigation clears the body.
    browser->Navigate2("http://127.0.0.1/other");
    EXPECT_EQ(0, view->GetBodyChildCount());
}

// Holds each URL the opener receives. RecordOpen always reports success, so a false from
// OpenInDefaultBrowser comes from its own filter.
std::vector<std::string> g_opened;
bool RecordOpen(const std::string& url) {
    g_opened.push_back(url);
    return true;
}

// Only http and https addresses, in any case, reach the opener; the five rejected inputs never do,
// which leaves two records. The opener is put back to nullptr at the end.
TEST(DefaultBrowser, OnlyWebAddressesAreOpened) {
    webview::SetUrlOpener(RecordOpen);
    EXPECT_TRUE(webview::OpenInDefaultBrowser("http://127.0.0.1/ZeqaShow/Profile?uid=1"));
    EXPECT_TRUE(webview::OpenInDefaultBrowser("HTTPS://h/x"));
    for (const char* bad : {"file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)", "smb://h/s", ""})
        EXPECT_FALSE(webview::OpenInDefaultBrowser(bad)) << bad;
    EXPECT_EQ(2u, g_opened.size());
    webview::SetUrlOpener(nullptr);
}

}  // namespace
