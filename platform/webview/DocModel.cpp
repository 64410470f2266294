/*
 * Trims a chat body to its newest lines and joins all lines' markup in order.
 */
#include "DocModel.h"

namespace webview {

void CDocModel::KeepLast(int keep) {
    if (keep < 0) keep = 0;
    while (static_cast<int>(m_lines.size()) > keep) m_lines.pop_front();
}

std::string CDocModel::BodyHtml() const {
    std::string s;
    for (const auto& l : m_lines) s += l;
    return s;
}

}  // namespace webview
