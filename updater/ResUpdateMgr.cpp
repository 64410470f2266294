/*
 * Drives the daily catalogue update over twelve updaters. Update reads the retry settings, checks
 * NextUpdateTime, fetches the version file, and asks each catalogue in turn whether its version
 * rose and runs its Update. Only when every run succeeded does it call CopyTempFile for the
 * flagged ones and save the version file last. The picture updaters hold m_tries, m_event and
 * m_budget by reference, so these are set here before any of them runs. NextUpdateTime advances
 * only after the version file was saved; every failure leaves it, and the next call tries again.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>

#include "ResUpdate.h"
#include "ResUpdateTypes.h"
#include "UpdaterUtil.h"
#include "ZqLib.h"
#include "ZqLog.h"
#include "ZqModConfig.h"

namespace {
const char kDefaultVersionUrl[] = "http://stat.varnet.test/conf/version.conf";
// Configured tries are clamped to 1..10 and pauses to 0..10000 ms: a UpdateFailTryNum of 50 gives
// 10, and 0 gives 1.
constexpr int kMaxTries = 10;
constexpr int kMaxIntervalMs = 10000;
}  // namespace

// The push order is the order of both the update and the copy phase.
CResUpdateMgr::CResUpdateMgr(UpdaterEnv& env) : m_env(env) {
    m_updaters.push_back(std::make_unique<CResUpdateFace>(env, m_tries, m_event, m_budget));
    m_updaters.push_back(std::make_unique<CResUpdateGift>(env, m_tries, m_event, m_budget));
    m_updaters.push_back(std::make_unique<CResUpdateIcon>(env, m_tries, m_event, m_budget));
    m_updaters.push_back(std::make_unique<CResUpdateLevel>(env, m_tries, m_event, m_budget));
    m_updaters.push_back(std::make_unique<CResUpdateRole>(env, m_tries, m_event, m_budget));
    m_updaters.push_back(std::make_unique<CResUpdateUserPhoto>(env, m_tries, m_event, m_budget));
    m_updaters.push_back(std::make_unique<CResUpdateEnterShow>(env, m_tries, m_event, m_budget));
    m_updaters.push_back(std::make_unique<CResUpdatePower>(env, m_tries));
    m_updaters.push_back(std::make_unique<CResUpdateWordFilter>(env, m_tries));
    m_updaters.push_back(std::make_unique<CResUpdateCity>(env, m_tries));
    m_updaters.push_back(std::make_unique<CResUpdateTag>(env, m_tries, m_event, m_budget));
    m_updaters.push_back(std::make_unique<CResUpdateColorBar>(env, m_tries, m_event, m_budget));
}

CResUpdateMgr::~CResUpdateMgr() = default;

void CResUpdateMgr::Update() {
    const char* kModule = "CResUpdateMgr::Update";
    m_nLastMask = 0;
    int v = 0;
    // Reset to defaults first, so a key removed from the configuration stops applying.
    m_tries = ResTries();
    if (m_env.config->GetInt("ResUpdate", "UpdateFailTryNum", v)) m_tries.count = std::clamp(v, 1, kMaxTries);
    if (m_env.config->GetInt("ResUpdate", "UpdateFailTryIntervalTime", v))
        m_tries.intervalMs = std::clamp(v, 0, kMaxIntervalMs);

    if (!CheckNeedUpdateVersion()) return;
    if (!TryGetNewVersion()) {
        TRENBY_LOG(2, kModule, "获取最新的版本文件失败，退出更新");
        ChangeNextUpdateTime(false);
        return;
    }
    GetOldVeision();
    std::string temp = m_env.downloadDir + "res/";
    // The staging folder survives only when it holds the same version text as this run; otherwise
    // the run starts empty.
    if (!KeepsEarlierPictures(temp)) RemoveTree(temp);
    m_budget = ResBudget();
    // Negative bounds become 0, which stops the first picture download that is needed.
    m_budget.pictures = std::max(m_env.maxPicturesPerRun, 0);
    m_budget.bytes = std::max<int64_t>(m_env.maxPictureBytesPerRun, 0);

    int mask = 0;
    bool ok = true;
    for (auto& u : m_updaters) {
        if (m_env.Stopping()) ok = false;
        // After a failure or a stop, the remaining catalogues are not even checked.
        if (!ok || !IsNeedUpdate(*u)) continue;
        mask |= u->TypeBit();
        ok = u->Update();
    }
    // Cut short by the run's bounds or a stop: what arrived is kept for the next run of this version file.
    if (!ok && (m_budget.exhausted || m_env.Stopping()) && Dir::CreateDirectories(temp) &&
        ReplaceFile(m_env, temp + "version.conf", m_versionText)) {
        TRENBY_LOG(0, kModule, "run cut short (%s): the rest comes next run",
                   m_env.Stopping() ? "stopped" : "bounds reached");
        ChangeNextUpdateTime(false);
        return;
    }
    if (!ok) {
        TRENBY_LOG(2, kModule, "更新失败，退出更新流程");
        RemoveTree(temp);
        ChangeNextUpdateTime(false);
        return;
    }
    for (auto& u : m_updaters) {
        if (!u->NeedUpdate()) continue;
        ok = u->CopyTempFile();
        if (!ok) break;
    }
    // Staging is removed after the copy phase either way; a copy failure leaves NextUpdateTime
    // unchanged.
    RemoveTree(temp);
    if (!ok) {
        TRENBY_LOG(2, kModule, "CopyTempFile失败");
        TRENBY_LOG(2, kModule, "更新失败");
        return;
    }
    bool saved = SaveVersionConfig();
    ChangeNextUpdateTime(saved);
    if (saved) NotifyVarnetResChange(mask);
}

// lstat does not follow links, so a link in place of the folder counts as no earlier pictures. The
// stored text must match byte for byte.
bool CResUpdateMgr::KeepsEarlierPictures(const std::string& temp) const {
    std::string kept;
    std::string native = Dir::ToNativePath(temp);
    struct stat st {};
    if (lstat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return IsRegularFile(temp + "version.conf") && Dir::ReadFile(temp + "version.conf", kept) && kept == m_versionText;
}

bool CResUpdateMgr::CheckNeedUpdateVersion() {
    int64_t next = 0;
    // A missing key leaves next at 0, so the update runs.
    m_env.config->GetInt64("ResUpdate", "NextUpdateTime", next);
    int64_t now = m_env.Now();
    TRENBY_LOG(0, "CResUpdateMgr::CheckNeedUpdateVersion", "当前时间%" PRId64 ", 下一次更新起始时间%" PRId64, now,
               next);
    if (now < next) {
        TRENBY_LOG(0, "CResUpdateMgr::CheckNeedUpdateVersion", "没到下一次更新时间，退出资源更新流程");
        return false;
    }
    return true;
}

bool CResUpdateMgr::TryGetNewVersion() {
    for (int i = 0; i < m_tries.count && !m_env.Stopping(); ++i) {
        if (GetNewVersion()) return true;
        TRENBY_LOG(2, "CResUpdateMgr::TryGetNewVersion", "第%d次下载失败, 最多试%d次", i, m_tries.count);
        m_env.Pause(static_cast<DWORD>(m_tries.intervalMs));
    }
    return false;
}

bool CResUpdateMgr::GetNewVersion() {
    const char* kModule = "CResUpdateMgr::GetNewVersion";
    std::string url = kDefaultVersionUrl;
    // The configured ResUpdateVersionUrl replaces the default when present.
    m_env.config->GetString("ZqServerList", "ResUpdateVersionUrl", url);
    int id = 0, err = 0;
    std::string param = MakeHttpParam(kModule, 0);
    if (!m_env.http->Request(url.c_str(), 1, "", param.c_str(), &id, &err, 0)) {
        TRENBY_LOG(2, kModule, "GLOBAL_HTTPMGR->OpenSession失败（%s, errorid=%d）", url.c_str(), err);
        return false;
    }
    char* data = nullptr;
    int len = 0;
    m_env.http->GetResult(id, &data, &len, &err);
    m_env.http->ReleaseRequest(id);
    if (!data || len <= 0) {
        delete[] data;
        TRENBY_LOG(2, kModule, "读取内容失败 errorid=%d", err);
        return false;
    }
    // The exact text is kept for SaveVersionConfig and for the staging marker comparison.
    m_versionText.assign(data, static_cast<size_t>(len));
    delete[] data;
    std::string error;
    if (!ParseJson(m_versionText.data(), m_versionText.size(), m_newVersion, &error) || !m_newVersion.isObject()) {
        TRENBY_LOG(2, kModule, "解析返回的json串失败(%s)", error.c_str());
        m_newVersion = Json::Value();
        return false;
    }
    return true;
}

void CResUpdateMgr::GetOldVeision() {
    m_oldVersion = Json::Value();
    std::string text;
    if (!Dir::ReadFile(m_env.installDir + "res/version.conf", text)) return;
    // An unreadable or non-object installed version file leaves m_oldVersion null, so every
    // catalogue with a valid entry needs an update.
    if (!ParseJson(text.data(), text.size(), m_oldVersion) || !m_oldVersion.isObject()) m_oldVersion = Json::Value();
}

// An entry needs a version and a non-empty base, which becomes the catalogue's conf URL. An update
// is needed when the old entry or its version is missing or lower: old 3 and new 4 updates, old 5
// and new 4 does not.
bool CResUpdateMgr::IsNeedUpdate(CResUpdate& updater) {
    const char* kModule = "CResUpdateMgr::IsNeedUpdate";
    const char* t = updater.TypeName();
    updater.SetNeedUpdate(false);
    const Json::Value* entry = m_newVersion.find(t, t + std::char_traits<char>::length(t));
    unsigned newVersion = 0;
    std::string base;
    if (!entry || !JsonUInt(*entry, "version", newVersion)) {
        TRENBY_LOG(2, kModule, "解析类型失败，不更新了，version.conf中version字段位空(type=%s)", t);
        return false;
    }
    if (!JsonString(*entry, "base", base) || base.empty()) {
        TRENBY_LOG(2, kModule, "解析类型失败，不更新了，version.conf中base字段位空(type=%s)", t);
        return false;
    }
    updater.SetConfUrl(base);
    const Json::Value* old =
        m_oldVersion.isObject() ? m_oldVersion.find(t, t + std::char_traits<char>::length(t)) : nullptr;
    unsigned oldVersion = 0;
    bool need = !old || !JsonUInt(*old, "version", oldVersion) || oldVersion < newVersion;
    TRENBY_LOG(0, kModule, "%s类型的资源%s更新", t, need ? "需要" : "不需要");
    updater.SetNeedUpdate(need);
    return need;
}

bool CResUpdateMgr::SaveVersionConfig() {
    std::string path = m_env.installDir + "res/version.conf";
    if (!ReplaceFile(m_env, path, m_versionText)) {
        TRENBY_LOG(2, "CResUpdateMgr::SaveVersionConfig", "调用WriteFile写入本地%s文件失败", path.c_str());
        return false;
    }
    TRENBY_LOG(0, "CResUpdateMgr::SaveVersionConfig", "将下载的%s保存到%s成功", "version.conf", path.c_str());
    return true;
}

void CResUpdateMgr::ChangeNextUpdateTime(bool success) {
    if (!success) {
        TRENBY_LOG(2, "CResUpdateMgr::ChangeNextUpdateTime", "更新失败");
        return;
    }
    int64_t now = m_env.Now();
    // Next UTC midnight: now 90000 gives 90000 - 3600 + 86400 = 172800.
    int64_t next = now - now % 86400 + 86400;
    m_env.config->SetInt64("ResUpdate", "NextUpdateTime", next);
    TRENBY_LOG(0, "CResUpdateMgr::ChangeNextUpdateTime", "更新成功，下次最早更新时间%" PRId64, next);
}

void CResUpdateMgr::NotifyVarnetResChange(int mask) {
    const char* kModule = "CResUpdateMgr::NotifyVarnetResChange";
    // The mask is recorded even when it is 0, and even when the main window is not reached.
    m_nLastMask = mask;
    if (mask == 0) {
        TRENBY_LOG(0, kModule, "更新完成后发现什么都没变");
        return;
    }
    if (m_env.mainWindow && m_env.mainWindow->Find() &&
        m_env.mainWindow->Post(WM_RES_CHANGED, static_cast<WPARAM>(mask), 0)) {
        TRENBY_LOG(0, kModule, "找到主窗口句柄%s，发送%d消息通知更新", kMainWndProperty, WM_RES_CHANGED);
        return;
    }
    TRENBY_LOG(2, kModule, "更新完成后没找到主窗口");
}
