// The body of a chat page as the view writes it: each line one top-level node, an element whose children the page
// parsed from the line's markup on its own. The page and this list therefore count alike, whatever the markup
// (unclosed, mis-nested, stray end tags): the page's count is the number of lines it holds.
#pragma once

#include <deque>
#include <string>

namespace webview {

class CDocModel {
public:
    void Append(std::string html) { m_lines.push_back(std::move(html)); }
    int ChildCount() const { return static_cast<int>(m_lines.size()); }
    // Drops the first lines while more than `keep` remain (0 empties it).
    void KeepLast(int keep);
    void Clear() { m_lines.clear(); }
    const std::deque<std::string>& Lines() const { return m_lines; }
    // The markup of the whole body's lines, one after another.
    std::string BodyHtml() const;

private:
    std::deque<std::string> m_lines;
};

}  // namespace webview
