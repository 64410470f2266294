#include <random>

#include "ZqLib.h"

namespace OwnHandlers {

const std::string& Mark() {
    static const std::string mark = [] {
        std::random_device rd;
        std::string s;
        for (int i = 0; i < 4; ++i) s += StringUtility::Format("%08x", static_cast<unsigned>(rd()));
        return s;
    }();
    return mark;
}

std::string MarkAttribute() {
    return std::string(" ") + kAttribute + "=\"" + Mark() + "\"";
}

}  // namespace OwnHandlers
