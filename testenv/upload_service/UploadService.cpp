/*
 * Runs a local HTTP service that keeps uploaded pictures in memory and serves them back, with
 * answers a test can script. The constructor registers two handlers on server_: POST at
 * kUploadPath goes to OnUpload, and GET under /pic/ looks a kept picture up by its full address.
 * Refuse, AnswerRaw and SetStallMs set counters and values under lock_ that OnUpload reads and
 * uses up per request. answering_ and idle_ let WaitIdle block until no upload is being answered.
 */
#include "UploadService.h"

#include <cctype>
#include <chrono>

#include "ZqLib.h"

namespace testenv {

namespace {
// Both text values are URL-encoded and stat goes in as a bare number, so a refusal gives an empty
// "pic".
std::string Json(int stat, const std::string& pic, const std::string& inf) {
    return "{\"stat\":" + std::to_string(stat) + ",\"pic\":\"" + UrlEncode::Encode(pic) + "\",\"inf\":\"" +
           UrlEncode::Encode(inf) + "\"}";
}
}  // namespace

UploadService::UploadService() {
    server_.Post(kUploadPath, [this](const httplib::Request& req, httplib::Response& res) { OnUpload(req, res); });
    server_.Get("/pic/.*", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> g(lock_);
        // A picture matches only when its stored full address equals the address built from the
        // request path. Otherwise the answer is 404.
        for (const Picture& p : pictures_)
            if (p.url == server_.Url(req.path)) {
                res.set_content(p.content, "application/octet-stream");
                return;
            }
        res.status = 404;
    });
}

bool UploadService::Start() {
    return server_.Start();
}

void UploadService::Refuse(int stat, const std::string& inf, int times) {
    std::lock_guard<std::mutex> g(lock_);
    refuseStat_ = stat;
    refuseInf_ = inf;
    refuseTimes_ = times;
}

void UploadService::AnswerRaw(const std::string& body, int times) {
    std::lock_guard<std::mutex> g(lock_);
    raw_ = body;
    rawTimes_ = times;
}

void UploadService::SetStallMs(int ms) {
    std::lock_guard<std::mutex> g(lock_);
    stallMs_ = ms;
}

std::vector<UploadService::Picture> UploadService::Pictures() const {
    std::lock_guard<std::mutex> g(lock_);
    return pictures_;
}

void UploadService::Forget() {
    std::lock_guard<std::mutex> g(lock_);
    pictures_.clear();
    // The pictures are cleared as well, so numbering in the addresses starts again at 1.
    refuseTimes_ = rawTimes_ = stallMs_ = 0;
}

bool UploadService::WaitIdle(int ms) {
    std::unique_lock<std::mutex> g(lock_);
    // With the predicate form, a spurious wake-up does not end the wait. The result is false only
    // when the time ran out with uploads still being answered.
    return idle_.wait_for(g, std::chrono::milliseconds(ms), [this] { return answering_ == 0; });
}

void UploadService::OnUpload(const httplib::Request& req, httplib::Response& res) {
    int stall;
    {
        std::lock_guard<std::mutex> g(lock_);
        stall = stallMs_;
        // Counted before the stall, so WaitIdle also waits for stalled uploads.
        ++answering_;
    }
    struct Done {
        UploadService* self;
        // The destructor runs on every return below, including the one after a failed Sleep. That
        // keeps answering_ balanced.
        ~Done() {
            std::lock_guard<std::mutex> g(self->lock_);
            if (--self->answering_ == 0) self->idle_.notify_all();
        }
    } done{this};
    if (stall > 0 && !server_.Sleep(stall)) return;
    std::lock_guard<std::mutex> g(lock_);
    // Raw answers take precedence over refusals, and refusals over the missing-file check; neither
    // keeps a picture.
    if (rawTimes_ > 0) {
        --rawTimes_;
        res.set_content(raw_, "application/json");
        return;
    }
    if (refuseTimes_ > 0) {
        --refuseTimes_;
        res.set_content(Json(refuseStat_, "", refuseInf_), "application/json");
        return;
    }
    if (!req.has_file("file")) {
        res.set_content(Json(400, "", "no file"), "application/json");
        return;
    }
    const auto file = req.get_file_value("file");
    // The stored name keeps only plain characters of the sent one.
    std::string name;
    for (char c : file.filename)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-') name += c;
    Picture p;
    p.fileName = file.filename;
    p.content = file.content;
    // The number is the count of pictures kept so far plus one. For example, a third upload named
    // "my pic!.png" gets /pic/3_mypic.png, and a name left empty after filtering gets
    // /pic/3_picture.
    p.url = server_.Url("/pic/" + std::to_string(pictures_.size() + 1) + "_" + (name.empty() ? "picture" : name));
    pictures_.push_back(p);
    res.set_content(Json(200, p.url, "上传成功"), "application/json");
}

}  // namespace testenv
