// Replies parsed (enter-room reply and user list of a room of 1,000 users) beside jsoncpp parsing the same
// bytes alone (the anchor: the reply readers should cost no more than the library); room-service requests
// through the request worker against the local room service beside bare libcurl GETs of the same query
// (the anchor): one request at a time, and batches of 1,500.
#include <benchmark/benchmark.h>

#include <curl/curl.h>
#include <json/reader.h>

#include <condition_variable>
#include <memory>
#include <cstdlib>
#include <mutex>
#include <unistd.h>

#include "BenchFigures.h"
#include "GlobalData.h"
#include "MsgClientThread.h"
#include "RoomService.h"
#include "TestKeys.h"
#include "ZQCommands.h"
#include "ZQMsgFactory.h"
#include "ZqLog.h"

namespace {

// Runs its body once, through a static local initialised on first call. mkdtemp writes the made
// name into the writable static buffer in place of the XXXXXX, and the data folder and log folder
// point there only if that succeeds. The sign keys are set either way.
void Init() {
    static bool done = [] {
        static char folder[] = "/tmp/varnet-bench-XXXXXX";
        if (mkdtemp(folder)) {
            setenv("VARNET_DATA_DIR", folder, 1);
            LogSetFolder(std::string(folder) + "/log");
        }
        CGlobalDataApp::GetInstance().SetSignKeys(testenv::kRoomServiceKeyA, testenv::kRoomServiceKeyB);
        return true;
    }();
    (void)done;
}

// One user object with ids derived from i. For example, User(7) gives uid 100007, beautyid 900007
// and chatid "chat_7". The escaped nickname prefix gets the decimal i appended.
std::string User(int i) {
    return "{\"uid\":" + std::to_string(100000 + i) + ",\"nickname\":\"%D3%C3%BB%A7" + std::to_string(i) +
           "\",\"level\":5,\"beautyid\":" + std::to_string(900000 + i) +
           ",\"photoid\":31001,\"camera\":0,\"role\":0,\"chatid\":\"chat_" + std::to_string(i) +
           "\",\"mic\":0,\"hide\":0,\"tagid\":0}";
}

// An enter-room reply naming 1,000 users: 3 microphones, 500 gift-history entries (two users each).
std::string EnterRoomReply() {
    std::string s =
        "{\"cmd\":\"enterroom\",\"status\":1,\"role\":1,\"level\":5,\"chatid\":\"c\",\"msg1\":\"%D6%D0\",\"miclist\":[";
    // Three microphone entries for users 0 to 2, each with idx and a stream URL ending in its own
    // index. Only entries after the first get a leading comma.
    for (int i = 0; i < 3; ++i) {
        if (i) s += ",";
        s += "{\"user\":" + User(i) + ",\"live\":{\"type\":1,\"micattr\":0,\"url\":\"rtmp://127.0.0.1/vstar/" +
             std::to_string(i) + "\",\"op\":\"play\",\"tm\":1700000000,\"md5\":\"abc\",\"idx\":" + std::to_string(i) +
             "}}";
    }
    s += "],\"chatroom\":{\"ip\":\"127.0.0.1\",\"port\":1,\"channel\":{\"login\":{\"id\":1,\"sig\":2},\"join\":{\"id\":"
         "3,\"sig\":4}}},";
    s += "\"sendgiftlist\":[";
    // Entry i has fid i and tid i+500, so the 500 entries name the 1,000 ids 0 to 999 between
    // them. For example, i=0 pairs 0 with 500, and i=499 pairs 499 with 999.
    for (int i = 0; i < 500; ++i) {
        if (i) s += ",";
        s += "{\"fid\":" + std::to_string(i) + ",\"fname\":\"%D6%D0" + std::to_string(i) +
             "\",\"fbeautyid\":1,\"flevel\":2,\"tid\":" + std::to_string(i + 500) +
             ",\"tname\":\"%D6%D0\",\"tbeautyid\":3,\"tlevel\":4,\"gid\":5,\"cnt\":6,\"hiscnt\":6,\"tm\":7}";
    }
    // The empty wellist array closes the reply's top-level object.
    s += "],\"wellist\":[]}";
    return s;
}

std::string UserListReply() {
    std::string s = "{\"cmd\":\"getroomuser\",\"status\":1,\"userlist\":[";
    // The same user objects as User gives, 1,000 of them, so both replies carry comparable user
    // records.
    for (int i = 0; i < 1000; ++i) {
        if (i) s += ",";
        s += User(i);
    }
    return s + "]}";
}

// Times the program's own reader from bytes to a built message. Each message is deleted inside the
// loop, so freeing it is part of the measured cost. Items and bytes are counted per iteration,
// giving replies and bytes per second.
void ParseBody(benchmark::State& state, const std::string& body) {
    Init();
    for (auto _ : state) {
        CZQMessage* m =
            CZQMsgFactory::BuildFromString(body.data(), CZQMsgFactory::GetRegistry(), static_cast<int>(body.size()));
        benchmark::DoNotOptimize(m);
        delete m;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}

void BM_EnterRoomReply1000Users(benchmark::State& state) {
    ParseBody(state, EnterRoomReply());
}
void BM_UserListReply1000Users(benchmark::State& state) {
    ParseBody(state, UserListReply());
}

// The anchor: jsoncpp alone parsing the same bytes into its values, with its default reader.
void JsoncppOnly(benchmark::State& state, const std::string& body) {
    // The reader is built once outside the loop, so only parsing is timed. A fresh root each
    // iteration makes every parse start from an empty value.
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    for (auto _ : state) {
        Json::Value root;
        benchmark::DoNotOptimize(reader->parse(body.data(), body.data() + body.size(), &root, nullptr));
        benchmark::DoNotOptimize(root);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
void BM_AnchorJsoncppEnterRoomReply1000Users(benchmark::State& state) {
    JsoncppOnly(state, EnterRoomReply());
}
void BM_AnchorJsoncppUserListReply1000Users(benchmark::State& state) {
    JsoncppOnly(state, UserListReply());
}

// Counts every message the worker notifies, under the lock, and wakes any WaitFor.
class Counter : public CZQEventListener {
public:
    void OnZQMessageNotify(CZQMessage*, CZQEventSource*) override {
        std::lock_guard<std::mutex> g(lock);
        ++count;
        cv.notify_all();
    }
    // False when the replies do not come within a minute.
    bool WaitFor(long n) {
        std::unique_lock<std::mutex> lk(lock);
        // The predicate form returns at once when count already reaches n. On timeout it returns
        // the predicate's value, which is false if replies are still short.
        return cv.wait_for(lk, std::chrono::minutes(1), [&] { return count >= n; });
    }
    std::mutex lock;
    std::condition_variable cv;
    long count = 0;
};

// One room service for every benchmark; the worker and the anchor ask it the same question.
testenv::RoomService& Service() {
    // Built on first use and never deleted, so it lives until the process exits and every
    // benchmark talks to the same endpoint. Init runs first so the data folder is set before the
    // service starts.
    static testenv::RoomService* service = [] {
        Init();
        auto* s = new testenv::RoomService;
        s->Start();
        return s;
    }();
    return *service;
}

std::string RequestUrl() {
    // The worker is only used to build the send data for a category-list request, never started,
    // so the libcurl anchors request exactly the URL the worker would. An empty string comes back
    // when no send data is produced.
    CMsgClientThread worker;
    worker.SetEndpoint(Service().Endpoint());
    CZQGetCateListMsg m;
    std::unique_ptr<MsgSendData> d(worker.GetSendDataFromMsgClass(&m));
    return d ? d->url : std::string();
}

constexpr int kBatch = 1500;

// Requests through the worker: `batch` posted at once, then every reply awaited.
void WorkerRequests(benchmark::State& state, int batch) {
    Service();
    CMsgClientThread worker;
    worker.SetEndpoint(Service().Endpoint());
    Counter counter;
    // The listener is attached before Start so no reply can be notified before it is counted.
    worker.EventSource().AddListener(&counter);
    worker.Start();
    {
        CZQGetCateListMsg first;  // the worker's start-up pause and the first connection stay out
        worker.PostRequest(&first);
        counter.WaitFor(1);
    }
    // The target is cumulative: it starts from the replies already seen and grows by batch each
    // iteration. For example, after one warm-up reply and batches of 1,500, the waits are for
    // 1,501, then 3,001.
    long expected = counter.count;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) {
            CZQGetCateListMsg m;
            worker.PostRequest(&m);
        }
        expected += batch;
        // A missing reply ends the run with an error instead of blocking later iterations.
        if (!counter.WaitFor(expected)) {
            state.SkipWithError("replies missing");
            break;
        }
    }
    // Each iteration counts batch items, so the rate reads as requests per second.
    state.SetItemsProcessed(state.iterations() * batch);
    worker.Stop();
    worker.EventSource().RemoveListener(&counter);
}

// Returning size*n tells libcurl every byte was taken; any smaller value would make it abort the
// transfer.
size_t Discard(char*, size_t size, size_t n, void*) {
    return size * n;
}

// All options are set again on each call. NOPROXY "*" keeps loopback requests off any configured
// proxy, and NOSIGNAL keeps libcurl from using signals. Success needs both a completed transfer
// and HTTP status 200.
bool CurlGet(CURL* easy, const std::string& url) {
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Discard);
    long status = 0;
    return curl_easy_perform(easy) == CURLE_OK &&
           curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
}

void BM_WorkerOneRequest(benchmark::State& state) {
    WorkerRequests(state, 1);
}

// The anchor: a bare libcurl GET of the same query on one kept-alive handle.
void BM_CurlKeptAliveRequest(benchmark::State& state) {
    const std::string url = RequestUrl();
    CURL* easy = curl_easy_init();
    // An untimed first GET, whose result is ignored, opens the connection the handle then reuses
    // in the timed loop.
    CurlGet(easy, url);
    for (auto _ : state) {
        if (!CurlGet(easy, url)) {
            state.SkipWithError("request failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    curl_easy_cleanup(easy);
}

void BM_WorkerBatch(benchmark::State& state) {
    WorkerRequests(state, kBatch);
}

// The anchor: the same batch with a new libcurl handle (and connection) per request.
void BM_CurlNewHandleBatch(benchmark::State& state) {
    const std::string url = RequestUrl();
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            // Creating and cleaning up a handle per request makes each one open its own
            // connection. One failure returns from both loops at once.
            CURL* easy = curl_easy_init();
            const bool ok = CurlGet(easy, url);
            curl_easy_cleanup(easy);
            if (!ok) {
                state.SkipWithError("request failed");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

}  // namespace

BENCHMARK(BM_EnterRoomReply1000Users);
BENCHMARK(BM_UserListReply1000Users);
BENCHMARK(BM_AnchorJsoncppEnterRoomReply1000Users);
BENCHMARK(BM_AnchorJsoncppUserListReply1000Users);
// The network benchmarks use wall-clock time, since most of each request is spent waiting on other
// threads and the service.
BENCHMARK(BM_WorkerOneRequest)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CurlKeptAliveRequest)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_WorkerBatch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlNewHandleBatch)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    // libcurl's global setup runs once, before any handle is created by the anchors.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchfig::Figure one{"one room-service request at a time over loopback (anchor: libcurl, kept-alive handle)",
                         "BM_WorkerOneRequest/real_time", "BM_CurlKeptAliveRequest/real_time"};
    benchfig::Figure batch{
        "requests per second through the worker, batches of 1,500 (anchor: libcurl, new handle each)",
        "BM_WorkerBatch/real_time", "BM_CurlNewHandleBatch/real_time", true};
    benchfig::Figure enter{"enter-room reply of a 1,000-user room parsed and read (anchor: jsoncpp parsing it alone)",
                           "BM_EnterRoomReply1000Users",
                           "BM_AnchorJsoncppEnterRoomReply1000Users",
                           false,
                           1e3,
                           "ms"};
    benchfig::Figure users{"user-list reply of 1,000 users parsed and read (anchor: jsoncpp parsing it alone)",
                           "BM_UserListReply1000Users",
                           "BM_AnchorJsoncppUserListReply1000Users",
                           false,
                           1e3,
                           "ms"};
    // The figures are passed in the order enter-room, user list, one request, batch.
    return benchfig::Main(argc, argv, {enter, users, one, batch});
}
