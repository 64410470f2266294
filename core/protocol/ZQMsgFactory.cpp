/*
 * Maps a reply's command to the class that reads it and builds that object from a response body.
 * The registry is filled once from the command table, plus the plain base under "ZQ_Message".
 * Every command containing "notify" shares the single "notify" key. BuildFromString takes the JSON
 * out of an optional "jsondata=...;" wrapper and tries the one-pass byte reader when the text
 * names a byte-reading command first. Otherwise it parses a tree, reads "cmd" and dispatches on
 * it.
 */
#include "ZQMsgFactory.h"

#include <cstring>
#include <string_view>
#include <type_traits>

#include "JsonSafe.h"
#include "ZQCommands.h"
#include "ZqLog.h"

namespace {
const char* kLog = "HttpRequest.txt";

// The static_assert stops the build for any table row whose class does not derive from CZQCommand
// of itself.
void RegisterAll(CZQMsgFactory::Registry& r) {
#define ZQ_REGISTER(Class, name, id)                                                          \
    static_assert(std::is_base_of_v<CZQCommand<Class>, Class>, #Class " is a command class"); \
    CZQMsgFactory::Register(name, &Class::s_factoryUnit, r);
    ZQ_COMMAND_TABLE(ZQ_REGISTER)
#undef ZQ_REGISTER
    CZQMsgFactory::Register("ZQ_Message", &CZQMessage::s_factoryUnit, r);
}

// Also filled before main, as the registry of a program is expected to be.
const bool s_registered = (CZQMsgFactory::GetRegistry(), true);
}  // namespace

// The function-local static guarantees the registry exists before its first use from any
// translation unit. The second static fills it exactly once, and C++ makes that first
// initialization thread-safe.
CZQMsgFactory::Registry& CZQMsgFactory::GetRegistry() {
    static Registry registry;
    static const bool filled = (RegisterAll(registry), true);
    (void)filled;
    (void)s_registered;
    return registry;
}

// An empty name or a null unit is refused with 0. A repeated name replaces the earlier unit.
int CZQMsgFactory::Register(const std::string& name, AbstractFactoryUnit* unit, Registry& registry) {
    if (name.empty() || !unit) return 0;
    registry[name] = unit;
    return 1;
}

CZQMessage* CZQMsgFactory::CreateMsg(const std::string& name) {
    Registry& r = GetRegistry();
    auto it = r.find(name);
    if (it == r.end() || !it->second) return nullptr;
    return it->second->Create();
}

// A command such as "usernotify" maps to the one "notify" entry. Any other command is its own key.
std::string CZQMsgFactory::GetFactoryKey(const std::string& command) {
    return command.find("notify") != std::string::npos ? std::string("notify") : command;
}

CZQMessage* CZQMsgFactory::BuildFromString(const char* body, Registry& registry, int len) {
    if (!body || len <= 0) {
        PJ_Log(kLog, 0, "CZQMsgFactory::BuildFromString", "pBuf=NULL");
        return nullptr;
    }
    // The whole body up to its first NUL, as a C string would give it; bodies are bulk, logged for debugging.
    if (LogDebugOn()) PJ_Log(kLog, 2, "CZQMsgFactory::BuildFromString", "pBuf=%.*s", len, body);

    // With a wrapper, the JSON runs from just after "jsondata=" to the first ';' in the whole
    // body. The body is rejected when there is no ';', when the first ';' comes before the
    // marker's end, or when the ';' directly follows the marker, leaving no JSON.
    static const char kMarker[] = "jsondata=";
    const size_t markerLen = sizeof kMarker - 1;
    std::string_view text(body, static_cast<size_t>(len));
    size_t begin = 0;
    size_t count = text.size();
    size_t at = text.find(kMarker);
    if (at != std::string_view::npos) {
        size_t semi = text.find(';');
        size_t start = at + markerLen;
        if (semi == std::string_view::npos || semi < start + 1) return nullptr;
        begin = start;
        count = semi - start;
    }

    const char* json = text.data() + begin;
    // A reply of a class that reads its bytes (long lists) naming its command first is read in one pass; the
    // command a later "cmd" would give instead is checked after.
    std::string named;
    // The byte reader's object is returned only when the command it read maps to the same registry
    // key. If the text parsed but named another command, the object is dropped and the tree path
    // below dispatches on the real command. If the text did not parse, the result is null.
    if (JsonPass::PeekCommand(json, count, named)) {
        auto it = registry.find(GetFactoryKey(named));
        if (it != registry.end() && it->second && it->second->ReadsBytes()) {
            CZQMessage* msg = it->second->Create();
            if (!msg) return nullptr;
            std::string command;
            const bool ok = msg->ParseBytes(json, count, command);
            if (ok && !command.empty() && GetFactoryKey(command) == it->first) return msg;
            delete msg;
            if (!ok || command.empty()) return nullptr;
        }
    }

    Json::Value root;
    bool ok = JsonSafe::Parse(json, count, root);
    std::string command;
    if (ok) JsonSafe::ReadString(root, "cmd", command);
    // Text that is not JSON also ends here, because command stays empty.
    if (command.empty()) return nullptr;

    std::string key = GetFactoryKey(command);
    auto it = registry.find(key);
    if (it == registry.end() || !it->second) return nullptr;
    CZQMessage* msg = it->second->Create();
    if (!msg) return nullptr;
    // A byte-reading class also reaches this branch when its command was not named first.
    // ParseBytes then parses the text again, and the object is returned even if that read fails,
    // with its failure status set.
    if (it->second->ReadsBytes()) {
        msg->ParseBytes(json, count, command);
    } else {
        msg->ParseValue(ok, root);
    }
    return msg;
}
