/*
 * Carries chat lines from the room to a chat pane. A CPaneBacklog holds lines not yet sent and
 * applies the page's trim rule in advance, so lines the page would drop are never sent.
 * CChatPaneFeed hands the backlog to an IChatView as one batch and sends nothing more until that
 * view answers; it numbers each batch so that a late answer from a replaced or reset pane is
 * ignored. CWebChatView passes work to the web view only after the document has loaded, and
 * CHeadlessChatView keeps the page in a document model. Callbacks that may outlive their object
 * check a shared flag or a weak pointer first.
 */
#include "ChatView.h"

#include <cstdio>

#include "ChatHtml.h"

namespace roomui {

void IChatView::AppendBatch(const std::vector<std::string>& lines, int trimAfter, int keep, bool scroll,
                            std::function<void()> landed) {
    // The trim comes right after line trimAfter, so the lines after it go on top of the kept
    // nodes; a negative trimAfter never matches i.
    for (size_t i = 0; i < lines.size(); ++i) {
        AppendHtml(lines[i]);
        if (int(i) == trimAfter) RemoveOldNodes(keep);
    }
    if (scroll) ScrollToBottom();
    if (landed) landed();
}

bool CPaneBacklog::Push(std::string gbkHtml) {
    m_lines.push_back(std::move(gbkHtml));
    // Example: with 20 lines waiting and 200 inserts counted, the 201st push makes the count 201,
    // so Trim keeps the last 20 lines (the new one among them) and marks the trim after it.
    if (++m_inserts > kTrimAfterInserts) Trim();
    // Checked after any trim, which keeps at least the new line, so this is true only when the
    // backlog was empty before the push.
    return m_lines.size() == 1;
}

void CPaneBacklog::Trim() {
    m_inserts = 0;
    // Nothing before the last lines survives on the page, nor in the page's nodes before them.
    if (m_lines.size() > size_t(kKeepNodesOnTrim)) m_lines.erase(m_lines.begin(), m_lines.end() - kKeepNodesOnTrim);
    // When fewer than kKeepNodesOnTrim lines wait because earlier ones were taken, nothing is
    // erased, but the trim is still marked at the last line, since the page holds the earlier
    // ones.
    m_trimAfter = int(m_lines.size()) - 1;
}

void CPaneBacklog::Append(CPaneBacklog&& later) {
    for (size_t i = 0; i < later.m_lines.size(); ++i) {
        Push(std::move(later.m_lines[i]));
        // Repeats the trim that later made at this line, on top of any trim Push made from this
        // backlog's own count.
        if (int(i) == later.m_trimAfter) Trim();
    }
    later.Reset();
}

std::vector<std::string> CPaneBacklog::Take(int& trimAfter) {
    trimAfter = m_trimAfter;
    // m_inserts is left alone because the page keeps counting the taken lines towards its next
    // trim.
    m_trimAfter = -1;
    std::vector<std::string> out;
    out.swap(m_lines);
    return out;
}

void CPaneBacklog::Reset() {
    m_lines.clear();
    m_trimAfter = -1;
    m_inserts = 0;
}

std::string PaneRestoredLine() {
    return BuildTipHtml("聊天窗口出错，已重新载入");
}

void CChatPaneFeed::SetView(IChatView* view) {
    if (view == m_view) return;
    // The queued lines reach the old pane before the switch; the batch increment below makes its
    // answer stale.
    if (!m_queued.Empty()) Send();
    if (m_view) m_view->OnRestored = nullptr;
    m_view = view;
    m_waiting = m_flushWanted = false;
    ++m_batch;
    if (!m_view) return;
    std::weak_ptr<char> alive = m_alive;
    // The weak pointer expires with the feed, so a restore after the feed is gone appends nothing.
    m_view->OnRestored = [this, alive] {
        if (!alive.expired()) Append(PaneRestoredLine());
    };
}

bool CChatPaneFeed::Queue(std::string gbkHtml) {
    return m_queued.Push(std::move(gbkHtml));
}

void CChatPaneFeed::Queue(CPaneBacklog&& lines) {
    m_queued.Append(std::move(lines));
}

void CChatPaneFeed::Append(std::string gbkHtml) {
    Queue(std::move(gbkHtml));
    Flush();
}

void CChatPaneFeed::Flush() {
    if (m_queued.Empty()) return;
    if (m_waiting) {
        m_flushWanted = true;
        return;
    }
    Send();
}

void CChatPaneFeed::Send() {
    int trimAfter = -1;
    // Taken even with no view, so with a null pane the queued lines are dropped.
    std::vector<std::string> lines = m_queued.Take(trimAfter);
    m_flushWanted = false;
    if (!m_view) return;
    // Set before AppendBatch because a headless pane, or one that is not ready, calls landed
    // inside the call, and Landed only clears a wait that is already set.
    m_waiting = true;
    const unsigned batch = ++m_batch;
    std::weak_ptr<char> alive = m_alive;
    // A headless pane answers inside the call.
    m_view->AppendBatch(lines, trimAfter, kKeepNodesOnTrim, m_view->IsAutoScroll(), [this, alive, batch] {
        if (!alive.expired()) Landed(batch);
    });
}

void CChatPaneFeed::Landed(unsigned batch) {
    // A different number means SetView, Reset or a newer batch came since, so the answer is
    // ignored.
    if (batch != m_batch || !m_waiting) return;
    m_waiting = false;
    if (m_flushWanted) Flush();
}

void CChatPaneFeed::Clear() {
    // m_waiting stays as it is: the batch already sent still lands and ends the wait.
    int trimAfter;
    m_queued.Take(trimAfter);
    m_flushWanted = false;
    if (m_view) m_view->RemoveOldNodes(0);
}

void CChatPaneFeed::Reset() {
    m_queued.Reset();
    m_waiting = m_flushWanted = false;
    ++m_batch;
}

void CHeadlessChatView::AppendHtml(const std::string& gbkHtml) {
    if (m_ready) m_doc.Append(gbkHtml);
}

void CHeadlessChatView::RemoveOldNodes(int keep) {
    if (m_ready) m_doc.KeepLast(keep);
}

std::vector<std::string> CHeadlessChatView::Nodes() const {
    return std::vector<std::string>(m_doc.Lines().begin(), m_doc.Lines().end());
}

CWebChatView::CWebChatView(webview::IWebView* view) : m_view(view) {
    if (m_view) m_view->SetEvents(this);
}

// m_alive is cleared first so that a MeasureWidth answer or a context menu returning later sees
// the pane gone.
CWebChatView::~CWebChatView() {
    *m_alive = false;
    if (m_bridge) {
        // The view or a page call running now may still hold it: only this reference goes.
        m_bridge->SetTarget(nullptr);
        if (m_view) m_view->SetExternal(nullptr, {});
        m_bridge->Release();
        m_bridge = nullptr;
    }
    if (m_view) {
        m_view->SetEvents(nullptr);
        m_view->Close();
    }
}

void CWebChatView::Navigate(const std::string& url) {
    // Until OnDocumentComplete for the new page, every append, trim and scroll is ignored.
    m_ready = false;
    if (m_view) m_view->Navigate(url);
}

void CWebChatView::SetCallBack(IWebCallBack* target) {
    if (!m_view) return;
    // The bridge is created once per pane; later calls only change its target.
    if (!m_bridge) {
        m_bridge = CWBExtDispatch::CreateInstance();
        m_view->SetLocalPage(true);
        m_view->SetExternal(m_bridge, CWBExtDispatch::Names());
    }
    m_bridge->SetTarget(target);
}

void CWebChatView::OnDocumentComplete(const std::string&) {
    m_ready = true;
    if (OnReady) OnReady();
}

void CWebChatView::AppendHtml(const std::string& gbkHtml) {
    if (m_ready && m_view) m_view->InsertAdjacentHTML("beforeEnd", gbkHtml);
}

int CWebChatView::NodeCount() const {
    return m_ready && m_view ? m_view->GetBodyChildCount() : 0;
}

void CWebChatView::RemoveOldNodes(int keep) {
    if (m_ready && m_view) m_view->KeepLastBodyChildren(keep);
}

void CWebChatView::ScrollToBottom() {
    if (m_ready && m_view) m_view->ScrollToBottom();
}

void CWebChatView::AppendBatch(const std::vector<std::string>& lines, int trimAfter, int keep, bool scroll,
                               std::function<void()> landed) {
    // A pane that is not ready answers at once, so the feed does not wait for a page that will
    // never answer.
    if (m_ready && m_view) m_view->AppendHtmlBatch(lines, trimAfter, keep, scroll, std::move(landed));
    else if (landed) landed();
}

void CWebChatView::MeasureWidth(std::function<void(int content, int shown)> done) {
    if (!m_ready || !m_view || !done) return;
    // The widest of the document's scroll width, the body's and the right edge of everything in it.
    static const char* const kScript =
        "(function(){var b=document.body,d=document.documentElement;if(!b||!d)return '';"
        "var r=document.createRange();r.selectNodeContents(b);"
        "return Math.max(d.scrollWidth,b.scrollWidth,Math.ceil(r.getBoundingClientRect().right),"
        "Math.ceil(b.getBoundingClientRect().right))+' '+d.clientWidth;})()";
    std::shared_ptr<bool> alive = m_alive;
    m_view->EvalScript(kScript, [alive, done = std::move(done)](const std::string& answer) {
        int content = 0, shown = 0;
        // The script returns an empty string when there is no body or root element; sscanf then
        // finds no numbers and done is not called.
        if (*alive && sscanf(answer.c_str(), "%d %d", &content, &shown) == 2) done(content, shown);
    });
}

}  // namespace roomui

namespace roomui {

void CWebChatView::OnContextMenu(int x, int y, bool hasSelection) {
    std::vector<DuiLib::ZqMenuItem> items = {DuiLib::ZqMenuItem("复制", 0, false, !hasSelection),
                                             DuiLib::ZqMenuItem("全选", 1), DuiLib::ZqMenuItem("清除所有内容", 2)};
    DuiLib::POINT at{x, y};
    // The menu runs a nested loop during which the pane can be destroyed, so this flag is read
    // afterwards.
    std::shared_ptr<bool> alive = m_alive;
    // The pane is part of the room window: its menu is the room window's.
    CRoomLoop loop(m_modal, m_modal ? m_modal->LoopMark().window : HWND{});
    int r;
    if (RunMenu) {
        r = RunMenu(items, at);
    } else {
        DuiLib::CZqMenuUI menu;
        menu.SetMenuItem(items);
        HWND h = menu.CreateMenu(DuiLib::CPoint{x, y}, nullptr);
        // When the menu window cannot be made, nothing is shown and nothing is done.
        if (!h) return;
        loop.Join(h);
        r = menu.PopupMenuNoCreate();
        loop.Leave();
    }
    if (r == DuiLib::CZqMenuUI::kDismissed) {
        // A dismissal is handed on to the room's loop, and no item runs.
        loop.ContinueCancel();
        return;
    }
    // The pane went, or its room closed or was followed by another, under the menu.
    if (!*alive || !m_view || !loop.Alive()) return;
    // The indexes follow the items above. Index 2 clears the page directly, so lines still queued
    // in the pane's feed arrive afterwards.
    if (r == 0 && hasSelection) m_view->ExecEditCommand(webview::EditCommand::Copy);
    else if (r == 1) m_view->ExecEditCommand(webview::EditCommand::SelectAll);
    else if (r == 2) RemoveOldNodes(0);
}

}  // namespace roomui
