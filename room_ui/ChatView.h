// What the chat column needs of a chat pane: append one GBK HTML line at the end of the page, count and trim
// the page's top-level nodes, clear it, scroll it to the bottom. Each line is one top-level node of the page,
// whatever its markup, so the nodes counted and trimmed are lines. CWebChatView puts it on a view of the web
// view layer; CHeadlessChatView keeps the page as the layer's document model (tests, and the room window when it
// is not on the desktop). UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ChatBridge.h"
#include "RoomModalHost.h"
#include "UIMenu.h"
#include "DocModel.h"
#include "WebView.h"

namespace roomui {

// A pane keeps everything for 200 inserts; the next one trims it to its last 20 nodes (lines). A pane therefore
// never holds more than kTrimAfterInserts + kKeepNodesOnTrim nodes.
constexpr int kTrimAfterInserts = 200;
constexpr int kKeepNodesOnTrim = 20;

class IChatView {
public:
    virtual ~IChatView() = default;
    // True once the page has loaded; before that the view takes nothing.
    virtual bool IsReady() const = 0;
    virtual void AppendHtml(const std::string& gbkHtml) = 0;
    virtual int NodeCount() const = 0;
    // Removes whole first nodes while more than `keep` remain; 0 empties the page.
    virtual void RemoveOldNodes(int keep) = 0;
    virtual void ScrollToBottom() = 0;
    // Lines appended in order; after line `trimAfter` (none when negative) the last `keep` nodes stay; then
    // the pane scrolls to the bottom when `scroll` is set. `landed` (may be empty) runs once the page has taken
    // them: here at once, on a web pane when its page answers (later), never once that pane is gone.
    virtual void AppendBatch(const std::vector<std::string>& lines, int trimAfter, int keep, bool scroll,
                             std::function<void()> landed);
    bool IsAutoScroll() const { return m_autoScroll; }
    void SetAutoScroll(bool on) { m_autoScroll = on; }
    // Runs when the page came back, its lines put back, after the engine's web process ended under it (set by
    // the pane's feed, which then says so in the pane).
    std::function<void()> OnRestored;

private:
    bool m_autoScroll = true;
};

class CHeadlessChatView : public IChatView {
public:
    bool IsReady() const override { return m_ready; }
    void SetReady(bool ready) { m_ready = ready; }
    void AppendHtml(const std::string& gbkHtml) override;
    int NodeCount() const override { return m_doc.ChildCount(); }
    void RemoveOldNodes(int keep) override;
    void ScrollToBottom() override { ++m_scrolls; }

    // The markup of each top-level node, and of the whole body.
    std::vector<std::string> Nodes() const;
    std::string Text() const { return m_doc.BodyHtml(); }
    int Scrolls() const { return m_scrolls; }

private:
    bool m_ready = false;
    webview::CDocModel m_doc;
    int m_scrolls = 0;
};

// A chat pane on a view of the web view layer: ready once its document has loaded (then OnReady runs).
// Takes the view and closes it when destroyed; the view's events stop reaching this object then. As a local
// page it shows its own context menu (on the room window's modal stack) and ignores the reload keys.
class CWebChatView : public IChatView, private webview::IWebViewEvents {
public:
    explicit CWebChatView(webview::IWebView* view);
    ~CWebChatView() override;
    CWebChatView(const CWebChatView&) = delete;
    CWebChatView& operator=(const CWebChatView&) = delete;

    void Navigate(const std::string& url);
    // Makes the view a local page whose window.external calls reach `target` (null: they reach nothing).
    // The pane keeps one reference to its bridge and clears the target before letting go.
    void SetCallBack(IWebCallBack* target);
    bool IsReady() const override { return m_ready; }
    void AppendHtml(const std::string& gbkHtml) override;
    int NodeCount() const override;
    void RemoveOldNodes(int keep) override;
    void ScrollToBottom() override;
    // One step of the engine for the whole batch; a pane not ready drops it and answers at once.
    void AppendBatch(const std::vector<std::string>& lines, int trimAfter, int keep, bool scroll,
                     std::function<void()> landed) override;
    webview::IWebView* View() const { return m_view; }
    // Asks the page how wide its laid-out content is and how wide it shows it (its width less a scroll bar),
    // in pixels; `done` runs later, and not at all when the pane goes first or the page cannot answer.
    void MeasureWidth(std::function<void(int content, int shown)> done);
    // The modal stack the pane's context menu joins (the room window's).
    void SetModalHost(IRoomModalHost* host) { m_modal = host; }

    std::function<void()> OnReady;
    std::function<void()> OnPointerEnter;
    std::function<void()> OnPointerLeave;
    // The pane's context menu: "复制" (only with a selection), "全选", "清除所有内容". Runs the menu at a screen
    // point and returns the chosen index, -1 for none, -2 when dismissed; tests replace it.
    std::function<int(const std::vector<DuiLib::ZqMenuItem>& items, DuiLib::POINT at)> RunMenu;

private:
    void OnNavigateError(const std::string&, int) override {}
    void OnNavigateComplete(const std::string&) override {}
    void OnDocumentComplete(const std::string& url) override;
    void OnContextMenu(int x, int y, bool hasSelection) override;
    void OnMouseEnter() override {
        if (OnPointerEnter) OnPointerEnter();
    }
    void OnMouseLeave() override {
        if (OnPointerLeave) OnPointerLeave();
    }
    void OnPageRestored() override {
        if (OnRestored) OnRestored();
    }

    webview::IWebView* m_view;
    CWBExtDispatch* m_bridge = nullptr;
    IRoomModalHost* m_modal = nullptr;
    bool m_ready = false;
    // Cleared when the pane goes: a menu still running then does nothing afterwards.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The line a pane shows once its page has come back after the web process ended (GBK).
std::string PaneRestoredLine();

// Lines on their way to a pane, only those its trim leaves: each line counts as an insert, and once the count
// passes kTrimAfterInserts the page keeps its last kKeepNodesOnTrim nodes, so every line before the last
// kKeepNodesOnTrim up to there is dropped here (a line is at least one node). At most kTrimAfterInserts +
// kKeepNodesOnTrim lines wait, however many arrive. UI thread only.
class CPaneBacklog {
public:
    // True when it is the only line waiting.
    bool Push(std::string gbkHtml);
    // The lines of `later` after these, counted on as if pushed one by one, its trims kept; `later` is left empty.
    void Append(CPaneBacklog&& later);
    // Hands the lines over with the place of the trim among them (-1: none); the count goes on.
    std::vector<std::string> Take(int& trimAfter);
    size_t Size() const { return m_lines.size(); }
    bool Empty() const { return m_lines.empty(); }
    // Drops the lines and restarts the count (the page is new).
    void Reset();

private:
    void Trim();

    std::vector<std::string> m_lines;
    int m_trimAfter = -1;  // the page keeps its last nodes after this line
    int m_inserts = 0;     // counted since the last trim, taken lines included
};

// The line path of one pane: lines queued while the UI thread is busy go in as one batch when it next
// flushes, with the trim rule (CPaneBacklog) and one scroll (when the pane auto-scrolls). The pane gets no
// next batch before its page has answered the last one: meanwhile the lines wait, bounded by the trim, and go
// as one batch with the answer when a flush was asked for. Append puts a line in as soon as it may, after the
// queued ones. UI thread only.
class CChatPaneFeed {
public:
    CChatPaneFeed() = default;
    CChatPaneFeed(const CChatPaneFeed&) = delete;
    CChatPaneFeed& operator=(const CChatPaneFeed&) = delete;

    // What was queued for the old pane goes there first; the new one is not waited for. The feed says in its pane
    // when the pane's page came back after its web process ended (PaneRestoredLine).
    void SetView(IChatView* view);
    IChatView* View() const { return m_view; }
    // True when the line is the first one queued since the last flush (the caller then schedules one).
    bool Queue(std::string gbkHtml);
    // Lines kept for the pane before its page loaded, after the queued ones.
    void Queue(CPaneBacklog&& lines);
    void Append(std::string gbkHtml);
    void Flush();
    // Drops the queued lines and empties the pane (after what it was sent).
    void Clear();
    size_t Queued() const { return m_queued.Size(); }
    // A batch was sent and the page has not answered it yet.
    bool Waiting() const { return m_waiting; }
    // Drops the queued lines, stops waiting and restarts the trim count (the pane's page is new).
    void Reset();

private:
    void Send();
    void Landed(unsigned batch);

    IChatView* m_view = nullptr;
    CPaneBacklog m_queued;
    bool m_waiting = false;
    bool m_flushWanted = false;  // a flush came while waiting: the queued lines go with the answer
    unsigned m_batch = 0;        // of the batch waited for; an answer of another is stale
    // The answers' way back: gone with the feed.
    std::shared_ptr<char> m_alive = std::make_shared<char>();
};

}  // namespace roomui
