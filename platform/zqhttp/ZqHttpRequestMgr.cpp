// The request manager: kept request results, and one thread per running transfer.
#include "ZqHttpRequestMgrImpl.h"

#include <sys/stat.h>

#include <cstring>

#include "ZqHttpCurl.h"
#include "ZqHttpTransfer.h"
#include "ZqLog.h"

namespace {
constexpr const char* kLogFile = "ZqHttp.txt";

// True when the text holds a CR or LF; such a param is left out of the header, since it would end
// the header line early.
bool HasLineBreak(const char* s) {
    return std::strpbrk(s, "\r\n") != nullptr;
}
}  // namespace

ZqHttpRequestMgr::ZqHttpRequestMgr() = default;

ZqHttpRequestMgr::~ZqHttpRequestMgr() {
    Shutdown();
}

// Any value at or below zero falls back to its default; Start copies the connect and stall values
// into each task, so transfers already accepted keep theirs.
void ZqHttpRequestMgr::SetTimeouts(int connectMs, int stallMs, int requestMs) {
    connectMs_ = connectMs > 0 ? connectMs : kDefaultConnectMs;
    stallMs_ = stallMs > 0 ? stallMs : kDefaultStallMs;
    requestMs_ = requestMs > 0 ? requestMs : kDefaultRequestMs;
}

void ZqHttpRequestMgr::Shutdown() {
    {
        varnet::MutexLock lock(mutex_);
        // Set under the same lock Start checks, so no new transfer can begin while the running
        // ones are being stopped.
        closing_ = true;
        for (auto& [id, task] : running_) task->stop = true;
        // A transfer notices the stop within a second (curl's progress callback) and then reports Stopped.
        while (!running_.empty()) taskEnded_.wait(lock.Native());
        // Kept Request bodies go as well, so GetResult knows no id after a shutdown.
        results_.clear();
    }
    // Runs after the lock is released; a second call, as from the destructor after
    // AfxReleaseHttpRequestMgr, finds nothing running and nothing to join.
    JoinEnded();
}

int ZqHttpRequestMgr::NextId() {
    // Ids start at 1. When the atomic counter wraps negative, the loop puts it back to 0 (only if
    // no other thread moved it meanwhile) and draws again, so every id returned is above 0.
    int id = ++lastId_;
    while (id <= 0) {  // wrapped: start again at 1
        int expected = id;
        lastId_.compare_exchange_strong(expected, 0);
        id = ++lastId_;
    }
    return id;
}

// Reaps threads whose Run has finished: the list is taken under the lock and joined after it, so
// other callers are not held during the joins.
void ZqHttpRequestMgr::JoinEnded() {
    std::vector<std::shared_ptr<zqhttp::Task>> ended;
    {
        varnet::MutexLock lock(mutex_);
        ended.swap(ended_);
    }
    for (auto& task : ended) {
        // std::thread refuses to join its own thread, so that case takes the detach branch.
        if (task->thread.joinable() && task->thread.get_id() != std::this_thread::get_id()) {
            task->thread.join();
        } else if (task->thread.joinable()) {
            task->thread.detach();  // only when a task's own callback ends the manager; it is finishing
        }
    }
}

int ZqHttpRequestMgr::RequestAtMost(const char* url, int /*flag*/, const char* postData, const char* param,
                                    int* requestId, int* errorCode, int timeoutMs, int64_t maxBytes) {
    // Null output pointers are pointed at locals so every later write has a target.
    int dummyId = 0, dummyErr = 0;
    if (requestId == nullptr) requestId = &dummyId;
    if (errorCode == nullptr) errorCode = &dummyErr;
    *requestId = 0;
    *errorCode = ZQHTTP_ERR_ARGUMENT;
    // A refused URL or a handle that cannot be made returns 0 with ZQHTTP_ERR_ARGUMENT.
    if (!zqhttp::IsHttpUrl(url)) return 0;
    CURL* easy = zqhttp::NewEasy(url, connectMs_.load());
    if (easy == nullptr) return 0;
    zqhttp::MemoryBody body;
    // body.limit bounds what is kept; when it was passed, the failure below is reported as
    // ZQHTTP_ERR_TOO_LARGE.
    body.limit.max = zqhttp::MemoryBound(maxBytes);
    zqhttp::RefuseAnnouncedOver(easy, body.limit);
    curl_slist* headers = nullptr;
    // An empty param sends no header; a param with a line break is dropped and the request still
    // goes out.
    if (param != nullptr && *param != '\0' && !HasLineBreak(param)) {
        headers = curl_slist_append(headers, (std::string("X-Zq-Param: ") + param).c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    }
    if (postData != nullptr && *postData != '\0') {
        // The size is set before the copy, so curl copies exactly strlen bytes and postData need
        // not outlive this call.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(std::strlen(postData)));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, postData);
    }
    // timeoutMs <= 0 takes the manager's total time-out, 15000 ms unless SetTimeouts changed it.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs > 0 ? timeoutMs : requestMs_.load()));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, zqhttp::WriteToMemory);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    CURLcode rc = curl_easy_perform(easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    // The header list is freed only after the handle that refers to it is gone.
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
    // A curl error wins over the status; a completed non-2xx answer reports the status itself, so
    // a 404 gives *errorCode 404.
    if (rc != CURLE_OK || status < 200 || status > 299) {
        *errorCode = rc != CURLE_OK ? (body.limit.passed ? ZQHTTP_ERR_TOO_LARGE : zqhttp::ErrorFromCurl(rc))
                                    : static_cast<int>(status);
        PJ_Log(kLogFile, LOG_FAILURE, "ZqHttpRequestMgr::Request", "%s failed, err=%d", zqhttp::UrlForLog(url).c_str(),
               *errorCode);
        return 0;
    }
    // An id is drawn only for a kept body, so a failure uses no id and leaves nothing to release.
    int id = NextId();
    {
        varnet::MutexLock lock(mutex_);
        results_[id] = std::move(body.data);
    }
    *requestId = id;
    *errorCode = ZQHTTP_OK;
    return 1;
}

int ZqHttpRequestMgr::GetResult(int requestId, char* buffer, int* length, int* errorCode) {
    int dummyErr = 0;
    if (errorCode == nullptr) errorCode = &dummyErr;
    *errorCode = ZQHTTP_ERR_ARGUMENT;
    // At least one byte is needed for the terminating NUL.
    if (buffer == nullptr || length == nullptr || *length <= 0) return 0;
    varnet::MutexLock lock(mutex_);
    auto it = results_.find(requestId);
    if (it == results_.end()) {
        *length = 0;
        buffer[0] = '\0';
        return 0;
    }
    // Room is left for the NUL: a 10-byte body with *length 8 copies 7 bytes, writes NUL at [7]
    // and sets *length 7. The body stays kept for later calls.
    size_t n = std::min(it->second.size(), static_cast<size_t>(*length - 1));
    std::memcpy(buffer, it->second.data(), n);
    buffer[n] = '\0';
    *length = static_cast<int>(n);
    *errorCode = ZQHTTP_OK;
    return 1;
}

int ZqHttpRequestMgr::GetResult(int requestId, char** data, int* length, int* errorCode) {
    int dummyErr = 0;
    if (errorCode == nullptr) errorCode = &dummyErr;
    *errorCode = ZQHTTP_ERR_ARGUMENT;
    if (data == nullptr || length == nullptr) return 0;
    *data = nullptr;
    *length = 0;
    varnet::MutexLock lock(mutex_);
    auto it = results_.find(requestId);
    if (it == results_.end()) return 0;
    const std::string& body = it->second;
    *data = new char[body.size() + 1];
    std::memcpy(*data, body.data(), body.size());
    (*data)[body.size()] = '\0';
    *length = static_cast<int>(body.size());
    *errorCode = ZQHTTP_OK;
    return 1;
}

void ZqHttpRequestMgr::ReleaseRequest(int requestId) {
    // Declared before the lock, so it is destroyed after the lock is released and the body is
    // freed outside the mutex.
    std::string doomed;
    varnet::MutexLock lock(mutex_);
    auto it = results_.find(requestId);
    if (it == results_.end()) return;
    doomed.swap(it->second);
    results_.erase(it);
}

int ZqHttpRequestMgr::DownloadAtMost(const char* url, IZqHttpRequestObserver* observer, const char* localPath,
                                     int /*flags*/, int64_t maxBytes) {
    // A negative bound is refused; 0 means no bound of the caller's.
    if (!zqhttp::IsHttpUrl(url) || observer == nullptr || maxBytes < 0) return -1;
    auto task = std::make_shared<zqhttp::Task>();
    task->url = url;
    task->observer = observer;
    task->maxBytes = maxBytes;
    if (localPath != nullptr && *localPath != '\0') {
        task->path = localPath;
        task->nativePath = zqhttp::NativePath(localPath);
        // A null or empty path leaves nativePath empty, which RunDownload takes as a download into
        // memory.
        if (task->nativePath.back() == '/') return -1;  // a folder, not a file
    }
    return Start(std::move(task));
}

int ZqHttpRequestMgr::Upload(const char* url, IZqHttpRequestObserver* observer, const char* localPath, int /*flags*/) {
    if (!zqhttp::IsHttpUrl(url) || observer == nullptr || localPath == nullptr || *localPath == '\0') return -1;
    auto task = std::make_shared<zqhttp::Task>();
    task->upload = true;
    task->url = url;
    task->observer = observer;
    task->path = localPath;
    task->nativePath = zqhttp::NativePath(localPath);
    struct stat st {};
    // Checked here so a missing or non-regular file returns -1 with no callback.
    if (::stat(task->nativePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        PJ_Log(kLogFile, LOG_FAILURE, "ZqHttpRequestMgr::Upload", "cannot read %s", task->nativePath.c_str());
        return -1;
    }
    return Start(std::move(task));
}

int ZqHttpRequestMgr::Start(std::shared_ptr<zqhttp::Task> task) {
    // Reaps finished threads first, so ended_ does not grow from one start to the next.
    JoinEnded();
    task->connectMs = connectMs_.load();
    task->stallMs = stallMs_.load();
    varnet::MutexLock lock(mutex_);
    // Only transfers still in running_ count toward kMaxTasks.
    if (closing_ || static_cast<int>(running_.size()) >= kMaxTasks) {
        PJ_Log(kLogFile, LOG_FAILURE, "ZqHttpRequestMgr::Start", "refused: %s",
               closing_ ? "shutting down" : "too many transfers");
        return -1;
    }
    // Id and thread are made under the lock, so Run's first lock waits until the task is in
    // running_.
    task->id = NextId();
    // std::thread throws when no thread can be started; the task is then never published.
    try {
        task->thread = std::thread([this, task] { Run(task); });
    } catch (...) {
        return -1;
    }
    // StopTask compares this with its caller's thread to detect a call from inside a callback.
    task->threadId = task->thread.get_id();
    running_[task->id] = task;
    return task->id;
}

void ZqHttpRequestMgr::Run(std::shared_ptr<zqhttp::Task> task) {
    {
        // Start() publishes the task under this lock; wait for it so StopTask always finds a running task.
        varnet::MutexLock lock(mutex_);
    }
    // Stays Failed when the transfer throws.
    zqhttp::Outcome outcome = zqhttp::Outcome::Failed;
    try {
        outcome = task->upload ? zqhttp::RunUpload(*task) : zqhttp::RunDownload(*task);
    } catch (...) {
        PJ_Log(kLogFile, LOG_IMPOSSIBLE, "ZqHttpRequestMgr::Run", "task %d threw", task->id);
    }
    // In one locked step the task moves from running_ to ended_ and both Shutdown's and StopTask's
    // waits are woken; another caller joins this thread later.
    varnet::MutexLock lock(mutex_);
    task->outcome = outcome;
    task->ended = true;
    running_.erase(task->id);
    ended_.push_back(task);
    taskEnded_.notify_all();
}

int ZqHttpRequestMgr::StopTask(int taskId, int* out) {
    int dummy = 0;
    if (out == nullptr) out = &dummy;
    *out = 0;
    std::shared_ptr<zqhttp::Task> task;
    {
        varnet::MutexLock lock(mutex_);
        auto it = running_.find(taskId);
        // Ended and unknown ids are not told apart: both give 0.
        if (it == running_.end()) return 0;
        task = it->second;
        task->stop = true;
        if (task->threadId == std::this_thread::get_id()) {
            *out = 1;  // from the task's own callback: Stopped follows when it returns
            return 1;
        }
        // The copied shared_ptr keeps the task alive after Run erases it; ended is set only after
        // the task's last callback has returned.
        taskEnded_.wait(lock.Native(), [&] { return task->ended; });
    }
    // This joins the task's thread, now in ended_. *out is 1 only for a Stopped outcome: a
    // transfer that finished or failed before it saw the flag gives 0.
    JoinEnded();
    *out = task->outcome == zqhttp::Outcome::Stopped ? 1 : 0;
    return *out;
}

IZqHttpRequestMgr* AfxGetHttpRequestMgr() {
    // A function-local static is built once, on the first call, even when several threads call at
    // the same time.
    static ZqHttpRequestMgr mgr;  // its destructor stops and joins what is still running at exit
    return &mgr;
}

void AfxReleaseHttpRequestMgr() {
    // After this, the destructor's own Shutdown at exit finds nothing left to stop.
    static_cast<ZqHttpRequestMgr*>(AfxGetHttpRequestMgr())->Shutdown();
}
