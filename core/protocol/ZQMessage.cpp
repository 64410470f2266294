/*
 * Implements the shared request/reply base. Each new object takes the configured version and a
 * fresh sequence number. Replies are read either from a parsed tree (Parse, ParseValue,
 * ParseBytes) or from the base-key scalars that the one-pass byte reader collects (SetBase).
 * Requests build their query from one of the head builders. Every failure path sets status 2 and
 * the fixed failure text, so listeners always get a reply they can report. CopyBase, which Clone
 * uses, copies only base fields, not the sequence number or ctxText.
 */
#include "ZQMessage.h"

#include <new>
#include <vector>

#include "GlobalData.h"
#include "JsonSafe.h"
#include "ZqLib.h"
#include "ZqLog.h"
#include "ZqModConfig.h"

// Starts at 1, so the first message made gets sequence 1.
std::atomic<int> CZQMessage::s_sequence{1};
CZQMessage* CZQMessage::MsgFactoryUnit::Create() {
    return new (std::nothrow) CZQMessage();
}
CZQMessage::MsgFactoryUnit CZQMessage::s_factoryUnit;

// Lock-free. It reads the counter, picks the value to hand out and stores that value plus one with
// a compare-exchange. When another thread wins the race, compare_exchange_weak reloads v and the
// loop retries. Any value above 2147483632 hands out 1 instead, so take + 1 can never overflow
// int. For example, v = 2147483633 hands out 1 and leaves the counter at 2.
int CZQMessage::NextSequence() {
    int v = s_sequence.load();
    for (;;) {
        int take = v > 2147483632 ? 1 : v;
        if (s_sequence.compare_exchange_weak(v, take + 1)) return take;
    }
}

// Stores the value without the wrap check. The next NextSequence applies the check, so even
// INT_MAX here hands out 1 next.
void CZQMessage::SetSequenceCounter(int next) {
    s_sequence.store(next);
}

const char* CZQMessage::ParseFailureText() {
    return "消息字符串解析失败，请查看网络是否正常或者服务器是否开起!";
}

// The version is read on every construction, with "" passed as the fallback, so each message
// carries the configured value at the time it is made.
CZQMessage::CZQMessage() : src("Varnet"), classTag("ZQ_Message") {
    AfxGetConfigManager()->GetString("config", "version", ver, "");
    seq = NextSequence();
}

CZQMessage::~CZQMessage() = default;

int CZQMessage::BuildSendString(std::string& out) {
    out = HeadPlain();
    return 1;
}

// A zero or negative length never reaches the JSON parser. It goes straight to the failure branch
// of ParseValue.
int CZQMessage::Parse(const char* text, int len) {
    Json::Value root;
    bool ok = len > 0 && JsonSafe::Parse(text, static_cast<size_t>(len), root);
    return ParseValue(ok, root);
}

int CZQMessage::ParseValue(bool ok, const Json::Value& root) {
    if (ok) {
        JsonSafe::ReadString(root, "cmd", cmd);
        JsonSafe::ReadInt(root, "status", status);
        JsonSafe::ReadUInt(root, "systm", systm);
        JsonSafe::ReadDecoded(root, "statusdesc", 250, statusdesc);
        try {
            ReadOwn(root);
        } catch (...) {
            // Readers never throw; an allocation failure on a huge reply lands here.
            SetReadFailure();
        }
    } else {
        // systm is zeroed here but not in SetReadFailure, which keeps whatever systm the reply
        // gave.
        status = 2;
        systm = 0;
        statusdesc = ParseFailureText();
    }
    return IsCommand() ? 1 : 0;
}

void CZQMessage::ReadOwn(const Json::Value&) {}

// command is filled only when the text parses. ParseValue then also overwrites cmd, so both hold
// the reply's "cmd".
bool CZQMessage::ParseBytes(const char* text, size_t len, std::string& command) {
    Json::Value root;
    const bool ok = len > 0 && JsonSafe::Parse(text, len, root);
    if (ok) JsonSafe::ReadString(root, "cmd", command);
    ParseValue(ok, root);
    return ok;
}

// base holds the four scalars in the order of the kBase keys in ReadBytes: cmd, status, systm,
// statusdesc. cmd is replaced only when reading the first slot succeeds. statusdesc is decoded and
// cut at 250, the same as on the tree path.
bool CZQMessage::SetBase(bool ok, const JsonPass::Scalar* base, std::string& command) {
    if (!ok) {
        status = 2;
        systm = 0;
        statusdesc = ParseFailureText();
        return false;
    }
    if (JsonPass::ReadString(base[0], command)) cmd = command;
    JsonPass::ReadInt(base[1], status);
    JsonPass::ReadUInt(base[2], systm);
    JsonPass::ReadDecoded(base[3], 250, statusdesc);
    return true;
}

void CZQMessage::SetReadFailure() {
    status = 2;
    statusdesc = ParseFailureText();
}

// Always yields a plain CZQMessage, whatever the class of this object. Only the fields CopyBase
// copies carry over.
CZQMessage* CZQMessage::Clone() {
    CZQMessage* m = new (std::nothrow) CZQMessage();
    if (m) m->CopyBase(*this);
    return m;
}

// Copying onto itself does nothing. ctxInt[2], ctxText, seq and requestSid are not copied, so a
// copy keeps the sequence number its own constructor drew.
void CZQMessage::CopyBase(const CZQMessage& o) {
    if (this == &o) return;
    typeId = o.typeId;
    src = o.src;
    ver = o.ver;
    ctxInt[0] = o.ctxInt[0];
    ctxInt[1] = o.ctxInt[1];
    cmd = o.cmd;
    status = o.status;
    statusdesc = o.statusdesc;
    systm = o.systm;
    classTag = o.classTag;
    spare = o.spare;
}

std::string CZQMessage::HeadPlain() const {
    return StringUtility::Format("src=%s&ver=%s&cmd=%s", src.c_str(), ver.c_str(), cmd.c_str());
}

std::string CZQMessage::HeadPlainUser(uint32_t uid, uint32_t sid) const {
    return StringUtility::Format("src=%s&ver=%s&cmd=%s&uid=%u&sid=%u", src.c_str(), ver.c_str(), cmd.c_str(), uid, sid);
}

// The last byte of the 64-byte client-id buffer is forced to NUL, so Format stops inside the
// buffer even if GetClientID fills all of it.
static std::string PrefixPart() {
    std::string fromId;
    AfxGetConfigManager()->GetString("config", "FromID", fromId);
    char clientId[64] = {0};
    ClientID::GetClientID(clientId, sizeof clientId);
    clientId[sizeof clientId - 1] = 0;
    return StringUtility::Format("FromID=%s&ClientID=%s&", fromId.c_str(), clientId);
}

std::string CZQMessage::HeadPrefixed() const {
    return PrefixPart() + HeadPlain();
}

// mac, tm and token come from MakeRequestToken for tokenRoom. uid and sid are written with %u,
// after cmd.
std::string CZQMessage::HeadSigned(uint32_t tokenRoom, uint32_t uid, uint32_t sid, bool prefixed) const {
    std::string tm, mac, token;
    CGlobalDataApp::GetInstance().MakeRequestToken(tm, tokenRoom, mac, token);
    std::string head =
        StringUtility::Format("src=%s&ver=%s&mac=%s&tm=%s&token=%s&cmd=%s&uid=%u&sid=%u", src.c_str(), ver.c_str(),
                              mac.c_str(), tm.c_str(), token.c_str(), cmd.c_str(), uid, sid);
    return prefixed ? PrefixPart() + head : head;
}

// size must be at least 1, because buf[size - 1] is always written to end the string. For example,
// size 8 keeps at most 7 encoded bytes.
std::string CZQMessage::Enc(const std::string& text, size_t size) {
    std::vector<char> buf(size, 0);
    UrlEncode::EncodeEx(text.c_str(), buf.data(), static_cast<int>(size), 0);
    buf[size - 1] = 0;
    return std::string(buf.data());
}

// Unlike Enc, the result has no length limit.
std::string CZQMessage::EncAll(const std::string& text) {
    return UrlEncode::Encode(text);
}
