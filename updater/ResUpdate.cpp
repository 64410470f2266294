/*
 * Downloads and installs catalogue updates for one catalogue type each. Text catalogues only fetch
 * their conf and save it. Picture catalogues compare the new conf with the installed one by item
 * id. They download the added or newer pictures into a temporary folder within the run's shared
 * budget, then delete, move and finally save the conf in CopyTempFile. Download callbacks arrive
 * on another thread and meet the updater thread only through m_lock, the task id and the shared
 * event.
 */
#include "ResUpdate.h"

#include <algorithm>
#include <cstring>

#include "CatalogRecords.h"

#include "UpdaterUtil.h"
#include "ZqLib.h"
#include "ZqLog.h"

// ---- CResUpdate ----

void CResUpdate::ClearTempFile() {
    // Text catalogues stage nothing, so the base version only logs.
    TRENBY_LOG(0, "CResUpdate::ClearTempFile", "%s类型的资源不需要临时目录存储下载文件", TypeName());
}

// Fetches the conf once. On success m_confText holds the exact bytes received and m_bHaveConf is
// set, which SaveWebConifgFile requires.
bool CResUpdate::LoadWebConfigFile() {
    const char* kModule = "CResUpdate::LoadWebConfigFile";
    int id = 0, err = 0;
    std::string param = MakeHttpParam(kModule, 0);
    // Only what the catalogue plug-in will read replaces a catalogue: within its size and a text without NUL.
    const size_t limit = TypeBit() == RES_WORDFILTER ? kWordFilterMaxFileBytes : kCatalogueMaxFileBytes;
    if (!m_env.http->RequestAtMost(m_strConfUrl.c_str(), 1, "", param.c_str(), &id, &err, 0,
                                   static_cast<int64_t>(limit))) {
        TRENBY_LOG(2, kModule, "GLOBAL_HTTPMGR->OpenSession失败（%s,errorid=%d）", m_strConfUrl.c_str(), err);
        return false;
    }
    char* data = nullptr;
    int len = 0;
    // The buffer is read before the request is released, and it is freed with delete[] at the end
    // on every branch.
    m_env.http->GetResult(id, &data, &len, &err);
    m_env.http->ReleaseRequest(id);
    bool ok = data && len > 0;
    // A single NUL rejects the whole conf: ten bytes with a 0 at index 4 leave m_confText and
    // m_bHaveConf as they were and return false.
    if (ok && memchr(data, 0, static_cast<size_t>(len)) != nullptr) {
        TRENBY_LOG(2, kModule, "配置文件不可用(%d字节)", len);
        ok = false;
    } else if (ok) {
        m_confText.assign(data, static_cast<size_t>(len));
        m_bHaveConf = true;
    } else {
        TRENBY_LOG(2, kModule, "GetFullContent读取内容失败 errorid=%d", err);
    }
    delete[] data;
    return ok;
}

bool CResUpdate::TryLoadWebConfigFile() {
    // Up to m_tries.count fetches, with a pause after each failure, including the last one; a stop
    // ends the loop with false. The logged try number starts at 0.
    for (int i = 0; i < m_tries.count && !m_env.Stopping(); ++i) {
        if (LoadWebConfigFile()) {
            TRENBY_LOG(0, "CResUpdate::TryLoadWebConfigFile", "从%s下载配置文件成功", m_strConfUrl.c_str());
            return true;
        }
        TRENBY_LOG(2, "CResUpdate::TryLoadWebConfigFile", "第%d次下载失败，最多试%d次", i, m_tries.count);
        m_env.Pause(static_cast<DWORD>(m_tries.intervalMs));
    }
    return false;
}

bool CResUpdate::SaveWebConifgFile() {
    const char* kModule = "CResUpdate::SaveWebConifgFile";
    std::string path = ResFolder() + ConfName();
    if (!m_bHaveConf) {
        TRENBY_LOG(3, kModule, "内部逻辑错误，保存文件时发现m_pBufTypeConf为空");
        return false;
    }
    // The whole file is replaced with the conf text as downloaded; nothing is parsed or rewritten.
    if (!ReplaceFile(m_env, path, m_confText)) {
        TRENBY_LOG(2, kModule, "调用WriteFile写入本地%s文件失败", path.c_str());
        return false;
    }
    TRENBY_LOG(0, kModule, "将从%s下载的内容保存到%s成功", m_strConfUrl.c_str(), path.c_str());
    return true;
}

// ---- CResUpdateHaveImage ----

bool CResUpdateHaveImage::Update() {
    // Fetches and parses the new conf, which must be a JSON object. It then reads the installed
    // conf if there is one, lets CmpConfigFile plan the work and UpdateItems download it.
    const char* kModule = "CResUpdateHaveImage::Update";
    Json::Value newConf, oldConf;
    std::string error;
    if (!TryLoadWebConfigFile()) {
        TRENBY_LOG(2, kModule, "获取新的配置文件失败");
        return false;
    }
    if (!ParseJson(m_confText.data(), m_confText.size(), newConf, &error) || !newConf.isObject()) {
        TRENBY_LOG(2, kModule, "解析返回的json串失败(%s)", error.c_str());
        TRENBY_LOG(2, kModule, "获取新的配置文件失败");
        return false;
    }
    std::string oldPath = ResFolder() + ConfName();
    std::string oldText;
    // A missing or unparsable installed conf is not an error: oldConf stays null, LoadFromJson
    // reads no items from it, and every item of the new conf counts as added.
    if (!Dir::ReadFile(oldPath, oldText)) {
        TRENBY_LOG(1, kModule, "调用CreateFile打开本地%s文件失败", oldPath.c_str());
    } else if (!ParseJson(oldText.data(), oldText.size(), oldConf, &error)) {
        TRENBY_LOG(1, kModule, "json解析失败（%s）", error.c_str());
    }
    if (!CmpConfigFile(oldConf, newConf)) return false;
    return UpdateItems();
}

// Keys that are absent, null or an empty text are skipped. A non-text value or an unsafe name
// fails the whole item, and the names already collected are left in `names`.
bool CResUpdateHaveImage::LoadItemFromJson(const Json::Value& item, std::vector<std::string>& names) {
    for (const char* key : FileKeys()) {
        const Json::Value* v = item.find(key, key + std::char_traits<char>::length(key));
        if (!v || v->isNull()) continue;
        if (!v->isString()) {
            TRENBY_LOG(2, "CResUpdateHaveImage::LoadItemFromJson", "%s is not a text", key);
            return false;
        }
        std::string name = v->asString();
        if (name.empty()) continue;
        if (!IsSafeFileName(name)) {
            TRENBY_LOG(2, "CResUpdateHaveImage::LoadItemFromJson", "refused file name %s", name.c_str());
            return false;
        }
        names.push_back(name);
    }
    return true;
}

// Groups that are not objects, or that lack a non-empty list or a base, are skipped silently. An
// item without id or version, or with a bad name, turns the result false while reading goes on. A
// later item with the same id replaces an earlier one.
bool CResUpdateHaveImage::LoadFromJson(const Json::Value& conf, ResItemMap& out) {
    const char* kModule = "CResUpdateHaveImage::LoadFromJson";
    const char* key = ListKey();
    const Json::Value* groups = conf.isObject() ? conf.find(key, key + std::char_traits<char>::length(key)) : nullptr;
    if (!groups || !groups->isArray()) {
        TRENBY_LOG(2, kModule, "解析json文件失败");
        return false;
    }
    bool ok = true;
    for (const Json::Value& group : *groups) {
        if (!group.isObject()) continue;
        static const char kList[] = "list";
        // 4 is the length of "list".
        const Json::Value* list = group.find(kList, kList + 4);
        std::string base;
        if (!list || !list->isArray() || list->empty() || !JsonString(group, "base", base)) continue;
        std::replace(base.begin(), base.end(), '\\', '/');
        if (base.empty() || base.back() != '/') base += '/';
        for (const Json::Value& item : *list) {
            unsigned id = 0, version = 0;
            if (!JsonUInt(item, "id", id) || !JsonUInt(item, "version", version)) {
                ok = false;
                continue;
            }
            std::vector<std::string> names;
            if (!LoadItemFromJson(item, names)) {
                TRENBY_LOG(2, kModule, "LoadItemFromJson失败");
                ok = false;
                continue;
            }
            // An item naming no files adds nothing and is not an error.
            if (names.empty()) continue;
            auto info = std::make_unique<STRU_RESUPDATE_ITEM_INFO>();
            info->version = version;
            for (const std::string& n : names) info->urls.push_back(base + n);
            out[id] = std::move(info);
        }
    }
    return ok;
}

// The short name of each URL becomes both the temporary file and the final file. m_downloads is
// keyed by temporary path, so a name shared by two items downloads once, from the URL seen last.
void CResUpdateHaveImage::SaveNeed(const STRU_RESUPDATE_ITEM_INFO& item, std::vector<std::string>& list,
                                   const char* what) {
    for (const std::string& url : item.urls) {
        std::string name = Dir::GetShortFileName(url);
        if (!IsSafeFileName(name)) continue;
        std::string local = TempFolder() + name;
        if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
        m_downloads[local] = url;
        TRENBY_LOG(1, "CResUpdateHaveImage::SaveNeed", "%s %s <- %s", what, local.c_str(), url.c_str());
    }
}

// Fails only when the new conf cannot be read; items of the old conf are used as far as they
// parse. Each call rebuilds all planning state from scratch, and an item whose version stays equal
// or drops needs nothing.
bool CResUpdateHaveImage::CmpConfigFile(const Json::Value& oldConf, const Json::Value& newConf) {
    const char* kModule = "CResUpdateHaveImage::CmpConfigFile";
    ResItemMap n, o;
    if (!LoadFromJson(newConf, n)) {
        TRENBY_LOG(2, kModule, "LoadFromJson失败, 停止更新");
        return false;
    }
    LoadFromJson(oldConf, o);
    m_downloads.clear();
    m_add.clear();
    m_overlay.clear();
    m_delete.clear();
    m_keep.clear();
    for (const auto& [id, item] : n) {
        // m_keep gathers every name of the new conf, unchanged items included, so the delete pass
        // below never removes a file still in use.
        for (const std::string& url : item->urls) m_keep.insert(Dir::GetShortFileName(url));
        auto it = o.find(id);
        if (it == o.end()) SaveNeed(*item, m_add, "新添加了图片");
        else if (it->second->version < item->version) SaveNeed(*item, m_overlay, "图片更新了");
    }
    for (const auto& [id, item] : o) {
        // Only ids gone from the new conf are deleted: if old id 5 and new id 7 both use a.png,
        // a.png stays.
        if (n.count(id)) continue;
        for (const std::string& url : item->urls) {
            std::string name = Dir::GetShortFileName(url);
            // A picture another item still uses stays.
            if (!IsSafeFileName(name) || m_keep.count(name)) continue;
            if (std::find(m_delete.begin(), m_delete.end(), name) == m_delete.end()) m_delete.push_back(name);
            TRENBY_LOG(1, kModule, "删除图片%s", name.c_str());
        }
    }
    TRENBY_LOG(0, kModule, "本地需要删除%d个文件，增加%d个文件，覆盖%d个文件", static_cast<int>(m_delete.size()),
               static_cast<int>(m_add.size()), static_cast<int>(m_overlay.size()));
    return true;
}

// Downloads in m_downloads' key order, that is by temporary path. A file already staged within the
// size bound is skipped and costs no budget. Otherwise the budget is checked first, and setting
// exhausted tells the manager to keep the staging folder.
bool CResUpdateHaveImage::UpdateItems() {
    const char* kModule = "CResUpdateHaveImage::UpdateItems";
    Dir::CreateDirectories(TempFolder());
    for (const auto& [local, url] : m_downloads) {
        // Arrived in an earlier run of this version file that reached its bounds.
        if (IsRegularFile(local) && Dir::GetFileSize(local) <= kMaxPictureBytes) continue;
        if (m_env.Stopping()) return false;
        if (m_budget.pictures <= 0 || m_budget.bytes <= 0) {
            TRENBY_LOG(0, kModule, "this run's bounds reached before %s", url.c_str());
            m_budget.exhausted = true;
            return false;
        }
        // The picture count is charged before the try, so a failed picture still uses one.
        --m_budget.pictures;
        if (!TryUpdateItem(local, url)) {
            TRENBY_LOG(2, kModule, "下载失败，停止更新");
            return false;
        }
        TRENBY_LOG(0, kModule, "下载成功（localpath=%s，url=%s）", local.c_str(), url.c_str());
    }
    return true;
}

// Retries a picture with pauses. Running out of bytes stops at once without a pause and marks the
// budget exhausted, so the manager treats it as a cut rather than a failure.
bool CResUpdateHaveImage::TryUpdateItem(const std::string& localPath, const std::string& url) {
    for (int i = 0; i < m_tries.count && !m_env.Stopping(); ++i) {
        TryResult r = DownloadOne(localPath, url);
        if (r == TryResult::kOk) return true;
        if (r == TryResult::kOverBudget || m_budget.bytes <= 0) {
            m_budget.exhausted = true;
            return false;
        }
        TRENBY_LOG(2, "CResUpdateHaveImage::TryUpdateItem", "第%d次下载失败(localpath=%s, url=%s)，最多试%d次", i,
                   localPath.c_str(), url.c_str(), m_tries.count);
        m_env.Pause(static_cast<DWORD>(m_tries.intervalMs));
    }
    return false;
}

// The cap is the smaller of 8 MiB and what the run has left. With 3 MiB left, a transfer stopped
// at its bound gives kOverBudget; with 20 MiB left the cap is 8 MiB, and a stop there is the
// picture's own size, so kFailed.
CResUpdateHaveImage::TryResult CResUpdateHaveImage::DownloadOne(const std::string& localPath, const std::string& url) {
    // The event is manual-reset and shared, so it must be reset before this task starts, or an
    // earlier task's signal would end this wait at once.
    m_event.Reset();
    int id = 0;
    const int64_t cap = std::min<int64_t>(kMaxPictureBytes, m_budget.bytes);
    if (cap <= 0) return TryResult::kOverBudget;
    {
        varnet::MutexLock lock(m_lock);  // a callback waits until the id is known
        m_bResult = false;
        m_bOversize = false;
        m_received = 0;
        // The transfer itself refuses the bytes past the bound, and ends.
        id = m_env.http->DownloadAtMost(url.c_str(), this, localPath.c_str(), 0, cap);
        // The id is stored while the lock is held, so a callback that runs before DownloadAtMost
        // returns waits and then matches it.
        m_nTaskId = id > 0 ? id : 0;
    }
    if (id <= 0) return TryResult::kFailed;
    // The wait is bounded both by the environment and by 120 seconds per try.
    DWORD wait = m_event.Wait(std::min<DWORD>(m_env.downloadWaitMs, kPictureWaitMs));
    bool ok = false, oversize = false;
    int64_t received = 0;
    {
        varnet::MutexLock lock(m_lock);
        oversize = m_bOversize;
        ok = wait == WAIT_OBJECT_0 && m_bResult && !oversize;
        received = m_received;
        m_nTaskId = 0;  // later callbacks of this task are not taken for another
    }
    if (oversize) {
        TRENBY_LOG(2, "CResUpdateHaveImage::DownloadOne", "下载的文件过大，停止下载");
        received = cap;  // the transfer ended at its bound
    }
    if (wait == WAIT_TIMEOUT) {
        TRENBY_LOG(2, "CResUpdateHaveImage::DownloadOne", "下载超时，停止下载");
        int out = 0;
        m_env.http->StopTask(id, &out);
        // A timed-out task is stopped and its partial file removed, so the skip check in
        // UpdateItems never takes it for a finished picture.
        RemoveTree(localPath);
    }
    ok = ok && IsRegularFile(localPath);
    // A finished file is charged its size on disk; otherwise the progress bytes, or the cap after
    // an oversize stop, are charged.
    if (ok) received = Dir::GetFileSize(localPath);
    // The charge is clamped so bytes never go below 0: with 2 MiB left and 2.5 MiB received, 0
    // remains.
    m_budget.bytes -= std::min(received, m_budget.bytes);
    if (ok) return TryResult::kOk;
    // Cut by what the run had left, not by the picture's own bound: the picture waits for the next run.
    return oversize && cap < kMaxPictureBytes ? TryResult::kOverBudget : TryResult::kFailed;
}

void CResUpdateHaveImage::Finish(int taskId, bool ok, bool oversize) {
    varnet::MutexLock lock(m_lock);
    // Task id 0 and any id other than the current one are ignored, so a late callback of an
    // earlier try cannot end the next one.
    if (taskId == 0 || taskId != m_nTaskId) return;
    m_bResult = ok;
    m_bOversize = oversize;
    m_event.Set();
}

void CResUpdateHaveImage::HttpRequestOb_DownloadProgress(int taskId, int, int curSize, int) {
    varnet::MutexLock lock(m_lock);
    if (taskId == 0 || taskId != m_nTaskId) return;
    // The maximum keeps the count from going down when progress reports arrive out of order.
    m_received = std::max<int64_t>(m_received, curSize);
}

void CResUpdateHaveImage::HttpRequestOb_DownloadStopped(int taskId) {
    Finish(taskId, false);
}

void CResUpdateHaveImage::HttpRequestOb_DownloadFileFinished(int taskId, std::string, int) {
    Finish(taskId, true);
}

void CResUpdateHaveImage::HttpRequestOb_DownloadFailed(int taskId, int errorCode) {
    TRENBY_LOG(2, "CResUpdateHaveImage::HttpRequestOb_DownloadFailed", "下载失败nErrCode=%d", errorCode);
    // Only ZQHTTP_ERR_TOO_LARGE marks the stop as the bound being reached; other errors are plain
    // failures.
    Finish(taskId, false, errorCode == ZQHTTP_ERR_TOO_LARGE);
}

// Deletes first, then moves added and then replaced pictures, and writes the conf last, so the
// conf is replaced only after every move succeeded. A missing staged file or a failed move stops
// it with the conf untouched; moves already done stay. Deletions are not checked.
bool CResUpdateHaveImage::CopyTempFile() {
    const char* kModule = "CResUpdateHaveImage::CopyTempFile";
    std::string target = ResFolder() + ImageFolder();
    Dir::CreateDirectories(target);
    TRENBY_LOG(0, kModule, "开始删除程序目录中的图片文件");
    for (const std::string& name : m_delete) {
        if (Dir::FileExists(target + name)) {
            Dir::RemoveFile(target + name);
            TRENBY_LOG(0, kModule, "删除文件%s", (target + name).c_str());
        } else {
            TRENBY_LOG(0, kModule, "文件%s不存在，不需要删除", (target + name).c_str());
        }
    }
    // A name listed twice (two items, or two keys of one item) is moved once.
    std::set<std::string> moved;
    auto move = [&](const std::vector<std::string>& names, bool overlay) {
        for (const std::string& name : names) {
            // The shared set also skips a name that appears in both m_add and m_overlay.
            if (!moved.insert(name).second) continue;
            std::string from = TempFolder() + name;
            if (!IsRegularFile(from)) {
                if (overlay) TRENBY_LOG(2, kModule, "移动需要覆盖的文件时没找到对应的文件(%s)", from.c_str());
                else TRENBY_LOG(2, kModule, "移动新添加的文件时没找到对应的文件(%s)", from.c_str());
                return false;
            }
            if (!MoveFileReplace(from, target + name)) {
                TRENBY_LOG(2, kModule, "move failed %s", from.c_str());
                return false;
            }
            TRENBY_LOG(0, kModule, "将文件%s移动到%s", from.c_str(), (target + name).c_str());
        }
        return true;
    };
    TRENBY_LOG(0, kModule, "开始移动新添加的图片");
    if (!move(m_add, false)) return false;
    TRENBY_LOG(0, kModule, "开始覆盖改变的图片");
    if (!move(m_overlay, true)) return false;
    return SaveWebConifgFile();
}

void CResUpdateHaveImage::ClearTempFile() {
    // The whole staging folder of this catalogue's pictures goes, whether or not it was used.
    RemoveTree(TempFolder());
}
