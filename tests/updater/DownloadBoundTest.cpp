// Every bounded download of the updater against a server with an endless body at loopback speed, or one that
// announces a length over the bound: through the real jobs and the real request manager, the file never
// passes the bound, each try ends once as too large, and nothing of it stays.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "CatalogRecords.h"
#include "ClientDataUpdate.h"
#include "DownloadSoftware.h"
#include "FakeHttp.h"
#include "ResUpdate.h"
#include "SocketFaults.h"
#include "UpdaterTestEnv.h"
#include "UpdaterUtil.h"

using namespace updtest;

namespace {

// While it lives, no file of this process can grow past `bytes`: a write beyond fails (EFBIG) instead.
class FileSizeCap {
public:
    explicit FileSizeCap(int64_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit cap = old_;
        cap.rlim_cur = static_cast<rlim_t>(bytes);
        ok_ = setrlimit(RLIMIT_FSIZE, &cap) == 0;
    }
    ~FileSizeCap() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, oldHandler_);
    }
    bool Ok() const { return ok_; }

private:
    rlimit old_{};
    sighandler_t oldHandler_ = SIG_DFL;
    bool ok_ = false;
};

class DownloadBoundTest : public UpdaterTest {
protected:
    void SetUp() override {
        UpdaterTest::SetUp();
        ServeSampleCatalogue();
        config_->SetString("config", "version", "Varnet_1.0.0.1_release", 1);
        config_->SetInt("ResUpdate", "UpdateFailTryIntervalTime", 5);
    }
    void EditServed(const std::string& rel, const std::function<void(Json::Value&)>& change) {
        std::string text = ReadText(Path("served/" + rel));
        Json::Value v;
        ASSERT_TRUE(ParseJson(text.data(), text.size(), v)) << rel;
        change(v);
        WriteText(Path("served/" + rel), Json::writeString(Json::StreamWriterBuilder(), v));
    }
    // The gift catalogue raised with a new picture for 10001; its pictures, or with `confUrl` its conf, come
    // from `server`.
    void GiftFrom(const std::string& server, bool confUrl) {
        EditServed("version.conf", [&](Json::Value& v) {
            v["gift"]["version"] = v["gift"]["version"].asUInt() + 1;
            if (confUrl) v["gift"]["base"] = server + "/gift.conf";
        });
        EditServed("gift.conf", [&](Json::Value& g) {
            g["giftlist"][0]["base"] = server + "/gift/";
            for (Json::Value& item : g["giftlist"][0]["list"])
                if (item["id"].asUInt() == 10001) item["version"] = 5;
        });
    }
    // Files under the update folder (the installer, part files, pictures) but the version file kept for the
    // next run.
    std::string Leftovers() {
        std::string s;
        for (const auto& e : fs::recursive_directory_iterator(Path("data/update")))
            if (e.is_regular_file() && e.path().filename() != "version.conf") s += e.path().filename().string() + " ";
        return s;
    }
};

}  // namespace

TEST_F(DownloadBoundTest, EveryBoundedDownloadEndsAtItsBound) {
    const std::string installer = "Varnet_1.0.0.2_FORCE.bin";
    const int64_t kMiB = 1 << 20, kInstaller = CDownloadSoftware::kMaxInstallerBytes,
                  kPicture = CResUpdateHaveImage::kMaxPictureBytes, kConf = int64_t(kCatalogueMaxFileBytes),
                  kConfig = CClientDataUpdate::kMaxAnswerBytes;
    const std::vector<std::string> kEndless = {"begin", "failed 6"}, kRefused = {"failed 6"}, kRequest = {"request 6"};
    enum Via { kSoftware, kPictures, kConfs, kServerConfig };
    struct Row {
        const char* what;
        Via via;
        int64_t bound;      // what the path may store
        int64_t announced;  // a Content-Length the server gives before it closes; 0: an endless body; < 0: the
                            // length and as many bytes
        std::vector<std::string> events;  // of each try
        int tries;
    } rows[] = {
        {"installer, bound from the configuration", kSoftware, kMiB, 0, kEndless, 4},
        {"installer, configured bound announced over", kSoftware, kMiB, kMiB + 1, kRefused, 4},
        {"installer, own bound announced over", kSoftware, kInstaller, kInstaller + 1, kRefused, 4},
        {"installer of exactly the configured size", kSoftware, kMiB, -kMiB, {"begin", "finished"}, 1},
        {"picture, own bound", kPictures, kPicture, 0, kEndless, 3},
        {"picture, what the run has left", kPictures, kMiB, 0, kEndless, 1},
        {"picture, own bound announced over", kPictures, kPicture, kPicture + 1, kRefused, 3},
        {"catalogue conf", kConfs, kConf, 0, kRequest, 3},
        {"catalogue conf announced over", kConfs, kConf, kConf + 1, kRequest, 3},
        {"server configuration", kServerConfig, kConfig, 0, kRequest, 1},
        {"server configuration announced over", kServerConfig, kConfig, kConfig + 1, kRequest, 1},
    };
    http_->SetTimeouts(2000, 3000, 60000);  // a request's whole time: ample for the bound of a loaded machine
    const std::string oldGift = ReadText(Path("install/res/gift.conf"));
    const std::string oldPicture = ReadText(Path("install/res/gift/10001.png"));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
        if (r.announced != 0) head += "Content-Length: " + std::to_string(std::abs(r.announced)) + "\r\n\r\n";
        if (r.announced < 0) head += std::string(-r.announced, 'z');
        // An announced length over the bound comes without its body: only a refusal of the announcement ends it
        // as too large.
        testenv::RawTcpServer server(r.announced != 0 ? head : head + "\r\n",
                                     r.announced != 0 ? "" : std::string(64 << 10, 'z'));
        ASSERT_TRUE(server.Start());
        const std::string url = "http://127.0.0.1:" + std::to_string(server.Port());
        RecordingHttp rec(http_.get());
        env_.http = &rec;
        // A bound below a picture's own is what the run has left.
        env_.maxPictureBytesPerRun = r.bound < kPicture ? r.bound : int64_t(64) << 20;
        fs::remove_all(Path("served"));
        fs::copy(fs::path(VARNET_SOURCE_DIR) / "res", Path("served"), fs::copy_options::recursive);
        config_->SetString("ResUpdate", "NextUpdateTime", nullptr, 1);
        {
            FileSizeCap cap(r.bound);
            ASSERT_TRUE(cap.Ok());
            if (r.via == kSoftware) {
                UseServiceConfig("Varnet_1.0.0.2_release", installer);
                config_->SetString("Update", "HttpDownLoadSvr0", url.c_str(), 1);
                if (r.bound < kInstaller) config_->SetInt("Update", "filesize", static_cast<int>(r.bound));
                CDownloadSoftware job(env_);
                Run([&] { job.Update(); });
            } else if (r.via == kServerConfig) {
                config_->SetString("ZqServerList", "ConfigSvrUrl", url.c_str(), 1);
                config_->SetInt("UpdateData", "LastUpdateDay", 0);
                const std::string before = ReadText(Path("data/config.ini"));
                CClientDataUpdate job(env_);
                int written = -1;
                Run([&] { written = job.CheckDownloadConfig() ? job.DownloadServerConfig() : -1; });
                EXPECT_EQ(written, 0);
                EXPECT_EQ(ReadText(Path("data/config.ini")), before);
            } else {
                GiftFrom(url, r.via == kConfs);
                config_->SetString("ZqServerList", "ResUpdateVersionUrl", service_.VersionUrl().c_str(), 1);
                CResUpdateMgr mgr(env_);
                Run([&] { mgr.Update(); });
                EXPECT_EQ(mgr.LastMask(), 0);
            }
        }
        std::vector<std::string> expected;
        for (int i = 0; i < r.tries; ++i) expected.insert(expected.end(), r.events.begin(), r.events.end());
        EXPECT_EQ(rec.Events(), expected);
        for (const std::string& call : rec.Calls()) EXPECT_EQ(call[0], 'D') << "a bound needs no stop: " << call;
        const bool kept = r.announced < 0;
        EXPECT_EQ(Leftovers(), kept ? installer + " " : "");
        EXPECT_EQ(Get("UpdateData", "InstallSoftware"), kept ? installer : "");
        if (kept) EXPECT_EQ(fs::file_size(Path("data/update/" + installer)), uint64_t(r.bound));
        fs::remove_all(Path("data/update"));
        fs::create_directories(Path("data/update"));
        config_->SetString("UpdateData", "InstallSoftware", "", 1);
        EXPECT_EQ(ReadText(Path("install/res/gift.conf")), oldGift);
        EXPECT_EQ(ReadText(Path("install/res/gift/10001.png")), oldPicture);
        env_.http = http_.get();
    }
    EXPECT_EQ(Launched().size(), 1u);  // the installer of exactly its size only
}
