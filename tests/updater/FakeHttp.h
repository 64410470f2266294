// Request managers for the observer tests: one that records the calls of the real manager, and a scripted
// one whose transfers end as a test says (never, stopped, a late callback of an earlier task).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ZqHttpRequestMgr.h"

namespace updtest {

// Passes every call to `real` and records "D<id>" for each download start and "S<id>" for each stop. The
// observer of each download is reached through a relay that also records its begin and end (Events).
class RecordingHttp final : public IZqHttpRequestMgr {
public:
    explicit RecordingHttp(IZqHttpRequestMgr* real) : real_(real) {}
    int RequestAtMost(const char* url, int flag, const char* post, const char* param, int* id, int* err, int ms,
                      int64_t maxBytes) override {
        int dummy = 0;
        if (err == nullptr) err = &dummy;
        int ok = real_->RequestAtMost(url, flag, post, param, id, err, ms, maxBytes);
        if (!ok) Event("request " + std::to_string(*err));
        return ok;
    }
    int GetResult(int id, char* buf, int* len, int* err) override { return real_->GetResult(id, buf, len, err); }
    int GetResult(int id, char** data, int* len, int* err) override { return real_->GetResult(id, data, len, err); }
    void ReleaseRequest(int id) override { real_->ReleaseRequest(id); }
    int DownloadAtMost(const char* url, IZqHttpRequestObserver* ob, const char* path, int flags,
                       int64_t maxBytes) override {
        Relay* relay = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_);
            relays_.push_back(std::make_unique<Relay>(this, ob));
            relay = relays_.back().get();
        }
        int id = real_->DownloadAtMost(url, relay, path, flags, maxBytes);
        Add("D" + std::to_string(id));
        return id;
    }
    int Upload(const char* url, IZqHttpRequestObserver* ob, const char* path, int flags) override {
        return real_->Upload(url, ob, path, flags);
    }
    int StopTask(int id, int* out) override {
        Add("S" + std::to_string(id));
        return real_->StopTask(id, out);
    }
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(m_);
        return calls_;
    }
    // In order: "begin" and the last callback of every download ("failed <error>", "stopped", "finished"),
    // and "request <error>" for each failed request.
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> lock(m_);
        return events_;
    }

private:
    class Relay final : public IZqHttpRequestObserver {
    public:
        Relay(RecordingHttp* owner, IZqHttpRequestObserver* ob) : owner_(owner), ob_(ob) {}
        void HttpRequestOb_DownloadBegin(int id, std::string path, int size) override {
            owner_->Event("begin");
            ob_->HttpRequestOb_DownloadBegin(id, path, size);
        }
        void HttpRequestOb_DownloadProgress(int id, int total, int cur, int speed) override {
            ob_->HttpRequestOb_DownloadProgress(id, total, cur, speed);
        }
        void HttpRequestOb_DownloadStopped(int id) override {
            owner_->Event("stopped");
            ob_->HttpRequestOb_DownloadStopped(id);
        }
        void HttpRequestOb_DownloadFileFinished(int id, std::string path, int size) override {
            owner_->Event("finished");
            ob_->HttpRequestOb_DownloadFileFinished(id, path, size);
        }
        void HttpRequestOb_DownloadDataFinished(int id, const char* data, int len) override {
            owner_->Event("finished");
            ob_->HttpRequestOb_DownloadDataFinished(id, data, len);
        }
        void HttpRequestOb_DownloadFailed(int id, int error) override {
            owner_->Event("failed " + std::to_string(error));
            ob_->HttpRequestOb_DownloadFailed(id, error);
        }

    private:
        RecordingHttp* owner_;
        IZqHttpRequestObserver* ob_;
    };
    void Add(const std::string& s) {
        std::lock_guard<std::mutex> lock(m_);
        calls_.push_back(s);
    }
    void Event(const std::string& s) {
        std::lock_guard<std::mutex> lock(m_);
        events_.push_back(s);
    }
    IZqHttpRequestMgr* real_;
    std::mutex m_;
    std::vector<std::string> calls_, events_;
    std::vector<std::unique_ptr<Relay>> relays_;
};

// Downloads answer through the script (call number from 1, the observer, the local path); it returns the
// task id and may start callbacks on threads through Later. Requests go to `requests`, or are refused.
class ScriptedHttp final : public IZqHttpRequestMgr {
public:
    using Script = std::function<int(int call, IZqHttpRequestObserver* ob, const std::string& path)>;
    explicit ScriptedHttp(Script s, IZqHttpRequestMgr* requests = nullptr)
        : script_(std::move(s)), requests_(requests) {}
    ~ScriptedHttp() override { JoinAll(); }
    int RequestAtMost(const char* url, int flag, const char* post, const char* param, int* id, int* err, int ms,
                      int64_t maxBytes) override {
        if (requests_) return requests_->RequestAtMost(url, flag, post, param, id, err, ms, maxBytes);
        if (err) *err = 2;
        return 0;
    }
    int GetResult(int id, char* b, int* l, int* e) override {
        return requests_ ? requests_->GetResult(id, b, l, e) : 0;
    }
    int GetResult(int id, char** d, int* l, int* e) override {
        return requests_ ? requests_->GetResult(id, d, l, e) : 0;
    }
    void ReleaseRequest(int id) override {
        if (requests_) requests_->ReleaseRequest(id);
    }
    int DownloadAtMost(const char*, IZqHttpRequestObserver* ob, const char* path, int, int64_t) override {
        int call;
        {
            std::lock_guard<std::mutex> lock(m_);
            call = ++calls_;
        }
        return script_(call, ob, path ? path : "");
    }
    int Upload(const char*, IZqHttpRequestObserver*, const char*, int) override { return -1; }
    int StopTask(int, int* out) override {
        if (out) *out = 0;
        return 0;
    }
    // Runs `f` on a thread of its own after `ms`.
    void Later(int ms, std::function<void()> f) {
        std::lock_guard<std::mutex> lock(m_);
        threads_.emplace_back([ms, f] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            f();
        });
    }
    void JoinAll() {
        std::vector<std::thread> ts;
        {
            std::lock_guard<std::mutex> lock(m_);
            ts.swap(threads_);
        }
        for (auto& t : ts) t.join();
    }
    int Calls() {
        std::lock_guard<std::mutex> lock(m_);
        return calls_;
    }

private:
    Script script_;
    IZqHttpRequestMgr* requests_;
    std::mutex m_;
    int calls_ = 0;
    std::vector<std::thread> threads_;
};

}  // namespace updtest
