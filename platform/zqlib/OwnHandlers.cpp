#include <random>

#include "ZqLib.h"

namespace OwnHandlers {

const std::string& Mark() {
    // Never destroyed: a room's thread may write a line while the process ends.
    static const std::string* mark = [] {
        std::random_device rd;
        std::string s;
        for (int i = 0; i < 4; ++i) s += StringUtility::Format("%08x", static_cast<unsigned>(rd()));
        return new std::string(s);
    }();
    return *mark;
}

std::string MarkAttribute() {
    return std::string(" ") + kAttribute + "=\"" + Mark() + "\"";
}

std::string Masked(std::string html) {
    const std::string& mark = Mark();
    for (size_t at = html.find(mark); at != std::string::npos; at = html.find(mark, at + 3))
        html.replace(at, mark.size(), "***");
    return html;
}

}  // namespace OwnHandlers
