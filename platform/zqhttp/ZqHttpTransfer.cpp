// Downloads and uploads over libcurl. A download's bound on its body lives in the write callback (the one
// place where bytes are stored); cancellation and stall detection live in the xferinfo callback,
// which curl calls at least once a second, also while connecting.
#include "ZqHttpTransfer.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>  // std::chrono clocks; the full <chrono> does not build with a GBK execution charset
#include <vector>

#include "ZqHttpCurl.h"
#include "ZqLog.h"

namespace zqhttp {
namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kLogFile = "ZqHttp.txt";
// 200 ms between reports gives at most five progress callbacks a second.
constexpr int kProgressIntervalMs = 200;

// curl reports -1 for an unknown length; negatives become 0 and values past INT_MAX are capped.
int ClampInt(curl_off_t v) {
    if (v < 0) return 0;
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

long long MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Calls an observer operation; an exception thrown by it never reaches curl or the thread's end.
void Notify(const Task& task, const std::function<void()>& call) {
    try {
        call();
    } catch (...) {
        PJ_Log(kLogFile, LOG_IMPOSSIBLE, "ZqHttpRequestMgr::Notify", "observer of task %d threw", task.id);
    }
}

// State shared by the callbacks of one transfer.
struct Transfer {
    // The task outlives this object, which lives on the stack of RunDownload or RunUpload.
    Task& task;
    CURL* easy = nullptr;
    Clock::time_point started = Clock::now();
    // The stall clock starts at construction, so time spent connecting counts toward stallMs.
    Clock::time_point lastMove = Clock::now();
    Clock::time_point lastReport{};
    // Starts at -1 so the first callback, even with 0 bytes, counts as movement.
    curl_off_t lastBytes = -1;
    // Starts at -1 so the first nonzero count is always reported.
    curl_off_t reportedBytes = -1;
    bool stalled = false;
    // Download state.
    std::FILE* file = nullptr;
    std::string data;  // the body of a download into memory
    BodyLimit limit;   // every body byte of a download passes it before it is stored
    bool begun = false;
    // Nonzero only for a non-2xx answer, which FailureCode then reports as that status.
    long badStatus = 0;
    bool writeFailed = false;
    curl_off_t written = 0;
    // Upload state.
    MemoryBody reply;

    // A memory download always gets MemoryBound(maxBytes); a file download uses maxBytes when
    // positive, else INT64_MAX, which no body reaches.
    explicit Transfer(Task& t)
        : task(t),
          limit(t.nativePath.empty() ? MemoryBound(t.maxBytes)
                : t.maxBytes > 0     ? t.maxBytes
                                     : INT64_MAX) {}

    // Average since the start: 500000 bytes after 250 ms gives 2000000 B/s; before the first
    // millisecond the byte count itself is returned.
    int Speed(curl_off_t bytes) const {
        long long ms = MsSince(started);
        return ClampInt(ms > 0 ? bytes * 1000 / ms : bytes);
    }
};

// Common xferinfo: stop flag, stall time-out, throttled progress reports.
int OnXferInfo(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(user);
    // A nonzero return makes curl abort the perform; the stop flag then turns the outcome into
    // Stopped.
    if (t->task.stop.load()) return 1;
    curl_off_t bytes = dlnow + ulnow;
    // Both directions are summed, so movement either way resets the stall clock; with stallMs
    // 30000, 30 s of an unchanged sum sets stalled, reported as ZQHTTP_ERR_TIMEOUT.
    if (bytes != t->lastBytes) {
        t->lastBytes = bytes;
        t->lastMove = Clock::now();
    } else if (MsSince(t->lastMove) >= t->task.stallMs) {
        t->stalled = true;
        return 1;
    }
    bool up = t->task.upload;
    curl_off_t total = up ? ultotal : dltotal;
    curl_off_t now = up ? ulnow : dlnow;
    // A download reports nothing before BeginDownload has passed and sent Begin; zero and
    // unchanged counts are skipped.
    if ((!up && !t->begun) || now <= 0 || now == t->reportedBytes) return 0;
    // The throttle is skipped when the count reaches the total: with total 1000, now 1000 is
    // reported even 50 ms after the last report.
    if (now != total && Clock::now() - t->lastReport < std::chrono::milliseconds(kProgressIntervalMs)) return 0;
    t->lastReport = Clock::now();
    t->reportedBytes = now;
    IZqHttpRequestObserver* ob = t->task.observer;
    int id = t->task.id, tot = ClampInt(total), cur = ClampInt(now), speed = t->Speed(now);
    if (up) {
        Notify(t->task, [&] { ob->HttpRequestOb_UploadProgress(id, tot, cur, speed); });
    } else {
        Notify(t->task, [&] { ob->HttpRequestOb_DownloadProgress(id, tot, cur, speed); });
    }
    return 0;
}

// First body bytes of a download: check the status, then report the beginning with the announced size.
bool BeginDownload(Transfer& t) {
    // Runs from the first body write, or from EndDownload when a 2xx answer had no body; begun
    // keeps Begin to one call.
    if (t.begun) return true;
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    // A non-2xx answer is refused at its first body byte; e.g. 404 becomes the reported error.
    if (status < 200 || status > 299) {
        t.badStatus = status;
        return false;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // The announced length (-1 when none) goes to the limit, which may refuse the body before any
    // byte is stored.
    if (!t.limit.Announce(length)) return false;
    t.begun = true;
    Task& task = t.task;
    Notify(task, [&] { task.observer->HttpRequestOb_DownloadBegin(task.id, task.path, ClampInt(length)); });
    return true;
}

size_t OnDownloadData(char* ptr, size_t size, size_t nmemb, void* user) {
    auto* t = static_cast<Transfer*>(user);
    // Returning anything other than n makes curl fail the perform with a write error.
    size_t n = size * nmemb;
    // The one gate of the body: a write that would pass the bound is refused whole and ends the transfer.
    if (!BeginDownload(*t) || !t->limit.Admit(n)) return 0;
    if (t->file == nullptr) {
        t->data.append(ptr, n);
        return n;
    }
    // A short write sets writeFailed, which EndDownload reports as ZQHTTP_ERR_FILE.
    if (std::fwrite(ptr, 1, n, t->file) != n) {
        t->writeFailed = true;
        return 0;
    }
    t->written += n;
    return n;
}

void SetCommon(Transfer& t) {
    // curl calls the xferinfo function only when NOPROGRESS is off.
    curl_easy_setopt(t.easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(t.easy, CURLOPT_XFERINFOFUNCTION, OnXferInfo);
    curl_easy_setopt(t.easy, CURLOPT_XFERINFODATA, &t);
}

// The layer's error for a failed perform.
int FailureCode(const Transfer& t, CURLcode rc) {
    // Each cause set by this layer's own callbacks is checked before the mapped curl error, since
    // those aborts also leave a curl error code.
    if (t.stalled) return ZQHTTP_ERR_TIMEOUT;
    if (t.badStatus != 0) return static_cast<int>(t.badStatus);
    if (t.limit.passed || t.reply.limit.passed) return ZQHTTP_ERR_TOO_LARGE;
    if (t.writeFailed) return ZQHTTP_ERR_FILE;
    return ErrorFromCurl(rc);
}

Outcome EndDownload(Transfer& t, CURLcode rc, const std::string& tempPath) {
    Task& task = t.task;
    IZqHttpRequestObserver* ob = task.observer;
    std::error_code ec;
    // A 2xx answer with an empty body never reached the write callback, so its status check and
    // Begin happen here.
    bool ok = rc == CURLE_OK && (t.begun || BeginDownload(t));
    if (t.file != nullptr) {
        bool closed = std::fclose(t.file) == 0;
        t.file = nullptr;
        // A failed close turns a download that had succeeded into a file error.
        if (ok && !closed) {
            t.writeFailed = true;
            ok = false;
        }
    }
    // Stop wins over every other outcome and is checked before the rename, so a stopped download
    // is never put under the final name.
    if (task.stop.load()) {
        if (!tempPath.empty()) std::filesystem::remove(tempPath, ec);
        Notify(task, [&] { ob->HttpRequestOb_DownloadStopped(task.id); });
        return Outcome::Stopped;
    }
    // Only a complete download is renamed to the final path; a failed rename counts as a file
    // error.
    if (ok && !tempPath.empty()) {
        std::filesystem::rename(tempPath, task.nativePath, ec);
        if (ec) {
            t.writeFailed = true;
            ok = false;
        }
    }
    if (!ok) {
        if (!tempPath.empty()) std::filesystem::remove(tempPath, ec);
        // writeFailed wins here because fclose and rename failures set it after the perform had
        // succeeded.
        int err = t.writeFailed ? ZQHTTP_ERR_FILE : FailureCode(t, rc);
        PJ_Log(kLogFile, LOG_FAILURE, "ZqHttpRequestMgr::Download", "task %d %s failed, err=%d (%s)", task.id,
               UrlForLog(task.url.c_str()).c_str(), err, CurlError(rc));
        Notify(task, [&] { ob->HttpRequestOb_DownloadFailed(task.id, err); });
        return Outcome::Failed;
    }
    if (tempPath.empty()) {
        std::string& data = t.data;
        int len = static_cast<int>(data.size());
        // data belongs to this Transfer and is valid only during the callback.
        Notify(task, [&] { ob->HttpRequestOb_DownloadDataFinished(task.id, data.c_str(), len); });
    } else {
        int size = ClampInt(t.written);
        Notify(task, [&] { ob->HttpRequestOb_DownloadFileFinished(task.id, task.path, size); });
    }
    return Outcome::Finished;
}

}  // namespace

Outcome RunDownload(Task& task) {
    Transfer t(task);
    std::string tempPath;
    if (!task.nativePath.empty()) {
        std::filesystem::path final(task.nativePath);
        std::error_code ec;
        // Errors are ignored here; a folder that could not be made shows up as the fopen failure
        // below.
        if (final.has_parent_path()) std::filesystem::create_directories(final.parent_path(), ec);
        // The task id keeps two downloads to one path apart, e.g. "a.zip.7.part" for task 7.
        tempPath = task.nativePath + "." + std::to_string(task.id) + ".part";
        t.file = std::fopen(tempPath.c_str(), "wb");
        if (t.file == nullptr) {
            PJ_Log(kLogFile, LOG_FAILURE, "ZqHttpRequestMgr::Download", "task %d cannot write %s", task.id,
                   tempPath.c_str());
            // A stop asked for before the file opened still ends in Stopped rather than Failed.
            if (task.stop.load()) {
                Notify(task, [&] { task.observer->HttpRequestOb_DownloadStopped(task.id); });
                return Outcome::Stopped;
            }
            Notify(task, [&] { task.observer->HttpRequestOb_DownloadFailed(task.id, ZQHTTP_ERR_FILE); });
            return Outcome::Failed;
        }
    }
    t.easy = NewEasy(task.url.c_str(), task.connectMs);
    // Stays CURLE_OUT_OF_MEMORY when no handle could be made, and EndDownload reports that as a
    // failure.
    CURLcode rc = CURLE_OUT_OF_MEMORY;
    if (t.easy != nullptr) {
        SetCommon(t);
        RefuseAnnouncedOver(t.easy, t.limit);
        curl_easy_setopt(t.easy, CURLOPT_WRITEFUNCTION, OnDownloadData);
        curl_easy_setopt(t.easy, CURLOPT_WRITEDATA, &t);
        rc = curl_easy_perform(t.easy);
    }
    // Called before cleanup, since BeginDownload inside it may still read from the handle.
    Outcome outcome = EndDownload(t, rc, tempPath);
    if (t.easy != nullptr) curl_easy_cleanup(t.easy);
    return outcome;
}

Outcome RunUpload(Task& task) {
    Transfer t(task);
    IZqHttpRequestObserver* ob = task.observer;
    // Begin is sent before any handle exists, so even an upload whose request cannot start reports
    // Begin before Failed.
    Notify(task, [&] { ob->HttpRequestOb_UploadBegin(task.id); });
    t.easy = NewEasy(task.url.c_str(), task.connectMs);
    CURLcode rc = CURLE_OUT_OF_MEMORY;
    curl_mime* mime = nullptr;
    if (t.easy != nullptr) {
        mime = curl_mime_init(t.easy);
        curl_mimepart* part = curl_mime_addpart(mime);
        curl_mime_name(part, "file");
        // A file that became unreadable after Upload's check fails here; the perform is skipped
        // and this code is reported.
        rc = curl_mime_filedata(part, task.nativePath.c_str());
        curl_mime_type(part, "application/octet-stream");
        if (rc == CURLE_OK) {
            SetCommon(t);
            curl_easy_setopt(t.easy, CURLOPT_MIMEPOST, mime);
            curl_easy_setopt(t.easy, CURLOPT_WRITEFUNCTION, WriteToMemory);
            curl_easy_setopt(t.easy, CURLOPT_WRITEDATA, &t.reply);
            rc = curl_easy_perform(t.easy);
        }
        // Read even after a failed perform: no answer leaves 0 and a 2xx is cleared to 0, so a
        // nonzero value means a non-2xx answer.
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &t.badStatus);
        if (t.badStatus >= 200 && t.badStatus <= 299) t.badStatus = 0;
    }
    if (mime != nullptr) curl_mime_free(mime);
    if (t.easy != nullptr) curl_easy_cleanup(t.easy);

    // As with downloads, stop wins over both a failure and a reply.
    if (task.stop.load()) {
        Notify(task, [&] { ob->HttpRequestOb_UploadStopped(task.id); });
        return Outcome::Stopped;
    }
    if (rc != CURLE_OK || t.badStatus != 0) {
        int err = FailureCode(t, rc);
        PJ_Log(kLogFile, LOG_FAILURE, "ZqHttpRequestMgr::Upload", "task %d %s failed, err=%d (%s)", task.id,
               UrlForLog(task.url.c_str()).c_str(), err, CurlError(rc));
        Notify(task, [&] { ob->HttpRequestOb_UploadFailed(task.id, err); });
        return Outcome::Failed;
    }
    // The observer may store a NUL at [len]: hand it a copy with one spare byte.
    std::vector<char> reply(t.reply.data.begin(), t.reply.data.end());
    // len counts the reply without the NUL pushed next.
    int len = static_cast<int>(reply.size());
    reply.push_back('\0');
    Notify(task, [&] { ob->HttpRequestOb_UploadFinished(task.id, reply.data(), len); });
    return Outcome::Finished;
}

}  // namespace zqhttp
