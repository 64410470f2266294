/*
 * Runs the host-name pre-resolution on a worker thread: Start stops any earlier thread and
 * launches one that calls Lookup with the shared run flag, and Stop clears the flag and joins.
 * Lookup reads the URL from the configuration and fetches it through the HTTP manager while the
 * flag stays set. It hands the body of a 200 reply to ApplyReply. ApplyReply parses the JSON,
 * keeps only well-formed host/address pairs and replaces the DnsLookup section with them in one
 * edit; every failure path returns 0 and writes nothing.
 */
#include "RoomChatIPCheck.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <json/value.h>

#include <utility>
#include <vector>

#include "JsonSafe.h"
#include "ZqHttp.h"
#include "ZqLib.h"
#include "ZqModConfig.h"

CRoomChatIPCheck* CRoomChatIPCheck::GetInstance() {
    // Created on first call; its destructor's Stop joins any lookup still running when the program
    // exits.
    static CRoomChatIPCheck instance;
    return &instance;
}

CRoomChatIPCheck::~CRoomChatIPCheck() {
    Stop();
}

void CRoomChatIPCheck::Start() {
    // Joining first keeps one lookup thread at a time; assigning a new thread to a still-joinable
    // m_thread would call std::terminate.
    Stop();
    m_run = true;
    m_thread = std::thread([this] {
        Lookup(AfxGetConfigManager(), GetZqHttpMgr(), m_run);
        // The pages freed meanwhile (the HTTP and TLS libraries' set-up among them, at start-up) go back to the
        // system, from every thread's heap.
        malloc_trim(0);
    });
}

void CRoomChatIPCheck::Stop() {
    // Cleared before the join, so OpenUrlWhile and ApplyReply, which watch this flag, return early
    // instead of the join waiting out the request.
    m_run = false;
    if (m_thread.joinable()) m_thread.join();
}

bool CRoomChatIPCheck::IsHostName(const std::string& s) {
    // 253 is the longest DNS name. A leading '.' or '-', a trailing '.' and (below) an empty label
    // such as "a..b" are refused.
    if (s.empty() || s.size() > 253 || s.front() == '.' || s.front() == '-' || s.back() == '.') return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
            return false;
    return s.find("..") == std::string::npos;
}

bool CRoomChatIPCheck::IsIpAddress(const std::string& s) {
    unsigned char buf[16];
    // A text of 46 bytes or more cannot be a textual IPv4/IPv6 address; buf holds the 16 bytes of
    // an IPv6 address. Names such as "localhost" fail both parses.
    return s.size() < 46 && (inet_pton(AF_INET, s.c_str(), buf) == 1 || inet_pton(AF_INET6, s.c_str(), buf) == 1);
}

int CRoomChatIPCheck::ApplyReply(IConfigManager* config, const char* body, int len, const std::atomic<bool>* run) {
    Json::Value v;
    if (!config || !body || len <= 0 || !JsonSafe::Parse(body, static_cast<size_t>(len), v)) return 0;
    std::string cmd;
    int32_t status = 0;
    if (!JsonSafe::ReadString(v, "cmd", cmd) || cmd != "getip") return 0;
    if (!JsonSafe::ReadInt(v, "status", status) || status != 1) return 0;
    const Json::Value& list = JsonSafe::Get(v, "domainlist");
    std::vector<std::pair<std::string, std::string>> entries;
    const Json::ArrayIndex size = JsonSafe::ArraySize(list);
    for (Json::ArrayIndex i = 0; i < size; ++i) {
        if (run && !*run) return 0;
        // The bound counts kept entries only; skipped elements do not use it up.
        if (entries.size() >= kMaxEntries) break;
        const Json::Value& e = JsonSafe::At(list, i);
        std::string domain, addr;
        JsonSafe::ReadString(e, "domain", domain);
        JsonSafe::ReadString(e, "ip", addr);
        if (domain.empty() || addr.empty() || !IsHostName(domain) || !IsIpAddress(addr)) continue;
        entries.emplace_back(std::move(domain), std::move(addr));
    }
    // An empty or cancelled result leaves the section as it was.
    if (entries.empty() || (run && !*run)) return 0;
    // The section holds this list only, in one save; a later entry of the same host wins.
    return config->EditSection("DnsLookup",
                               [&](std::vector<std::pair<std::string, std::string>>& pairs) { pairs = entries; })
               ? int(entries.size())
               : 0;
}

int CRoomChatIPCheck::Lookup(IConfigManager* config, IZqHttpMgr* http, const std::atomic<bool>& run) {
    if (!config || !http) return 0;
    std::string url;
    if (!config->GetString("ZqServerList", "DnsLookup", url) || url.empty() || !run) return 0;
    int session = http->OpenUrlWhile(url.c_str(), kTimeoutMs, run);
    int written = 0;
    const char* data = nullptr;
    int len = 0;
    // Only a 200 reply with a non-empty body is applied.
    if (session && run && http->GetStatusCode(session) == 200 && http->GetData(session, &data, &len) && len > 0)
        written = ApplyReply(config, data, len, &run);
    http->CloseSession(session);
    return written;
}
