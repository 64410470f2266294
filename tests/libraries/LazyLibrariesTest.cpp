// The libraries the programs open with their first use: the loader's own rules, and every such library refused
// (by a dlopen of this test that refuses it) while the feature that uses it runs through the real classes and
// ends as a failure, with no crash.
#include "FakeFerrel.h"
#include "FlvBody.h"
#include "LazyLibrary.h"
#include "Microphone.h"
#include "Rondel.h"
#include "SecretStore.h"
#include "StreamHelpers.h"
#include "Tesmar.h"
#include "TestUtil.h"
#include "Tovel.h"
#include "TrayIcon.h"
#include "WebView.h"
#include "ZqHttp.h"
#include "ZqHttpRequestMgr.h"
#include "ZqLog.h"
#include "../zqhttp/RecordingObserver.h"

#include <dlfcn.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

std::atomic<const char*> g_refused{nullptr};  // a file name's start that dlopen refuses
std::atomic<int> g_refusals{0};

}  // namespace

// Every dlopen of the process comes here first (the test exports its symbols).
extern "C" void* dlopen(const char* file, int mode) {
    static const auto next = reinterpret_cast<void* (*)(const char*, int)>(dlsym(RTLD_NEXT, "dlopen"));
    const char* refused = g_refused.load();
    if (file && refused) {
        const char* base = std::strrchr(file, '/');
        if (std::strncmp(base ? base + 1 : file, refused, std::strlen(refused)) == 0) {
            ++g_refusals;
            return nullptr;
        }
    }
    return next(file, mode);
}

namespace {

using namespace streams_test;

TEST(LazyLibrary, OpensWholeOrNotAtAllAndNamesWhy) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* soname;
        std::vector<const char*> names;
        bool opens;
        const char* failure;  // what Failure() holds when it does not open
    };
    const Case cases[] = {
        {"libm.so.6", {"cos", "sin"}, true, ""},
        {"libm.so.6", {"cos", "varnet_no_such_function"}, false, "libm.so.6 has no varnet_no_such_function"},
        {"libvarnet-none.so.0", {"cos"}, false, "libvarnet-none.so.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.soname) + " " + c.names.back());
        varnet::LazyLibrary library(c.soname, "nothing", c.names.data(), c.names.size());
        EXPECT_FALSE(library.IsOpen());  // nothing is opened before the first use
        EXPECT_EQ(c.opens, library.Open());
        EXPECT_EQ(c.opens, library.Open());  // the same answer later
        EXPECT_EQ(c.opens, library.IsOpen());
        EXPECT_NE(nullptr, std::strstr(library.Failure(), c.failure)) << library.Failure();
        if (c.opens) {
            EXPECT_EQ(1.0, reinterpret_cast<double (*)(double)>(library.Function(0))(0.0));
        } else {
            EXPECT_DEATH(library.Function(0), std::string("cos called while ") + c.soname + " is not open");
        }
    }
}

// One session of the publisher: its result, with the tone microphone or the real one, the synthetic camera.
int Publish(bool toneMicrophone) {
    TesmarFactories f;
    if (toneMicrophone) f.microphone = [] { return publish::CreateToneMicrophone(); };
    TesmarSetFactories(f);
    capture::SelectSyntheticCamera(1);
    ZQPublishParam p;
    snprintf(p.url, sizeof(p.url), "rtmp://127.0.0.1:1/vstar/lazy");
    p.timeout = 2;
    Tesmar publisher;
    PublishRecorder rec;
    const int result = publisher.Init(&p, &rec);
    publisher.Uint();
    TesmarSetFactories({});
    capture::SelectSyntheticCamera(-1);
    return result;
}

// The player's Init over the real RTMP client (no bytes: null), or a fake one replaying `bytes`; with
// `waitStatus`, true when that status came while the stream was held open.
int Replay(const std::vector<uint8_t>* bytes, int waitStatus = 0) {
    RondelFactories f;
    if (bytes) {
        const std::vector<uint8_t> b = *bytes;
        f.client = [b] { return std::make_unique<FakeFerrel>(b, std::vector<int>{4096}, true); };
    }
    RondelSetFactories(f);
    ZQReplayParam p;
    snprintf(p.url, sizeof(p.url), "rtmp://127.0.0.1:1/vstar/lazy");
    p.timeout = 2;
    p.bufferTime = 1;
    p.videoEnable = false;
    Rondel player;
    ReplayRecorder rec;
    int result = player.Init(&p, &rec);
    if (result == REPLAY_SUCCESS && waitStatus)
        result = WaitFor([&] { return rec.StatusCount(waitStatus) > 0; }, 10000) ? waitStatus : REPLAY_SUCCESS;
    player.Uint();
    RondelSetFactories({});
    return result;
}

// An FLV stream of AAC: its configuration, then frames.
std::vector<uint8_t> AacStream() {
    std::vector<uint8_t> flv = {'F', 'L', 'V', 1, 4, 0, 0, 0, 9, 0, 0, 0, 0};
    auto add = [&](unsigned ts, const std::vector<uint8_t>& body) {
        std::vector<uint8_t> tag(body.size() + 15);
        tag.resize(size_t(std::max(0, FlvWriteTag(8, ts, body.data(), int(body.size()), tag.data(), int(tag.size())))));
        flv.insert(flv.end(), tag.begin(), tag.end());
    };
    add(0, {0xAF, 0x00, 0x12, 0x10});  // AAC-LC, 44.1 kHz, stereo
    for (unsigned ts = 0; ts < 1000; ts += 23) add(ts, std::vector<uint8_t>{0xAF, 0x01, 0x21, 0x10, 0x04, 0x60, 0x8C});
    return flv;
}

bool PlayerOutputFails() {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = 44100;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = 44100 * 4;
    Tovel out;
    return out.Init(
               0, &f, [](void*, void*, int, unsigned) {}, nullptr) != 0 &&
           Tovel::GetWaveOutDevNums() == 0;
}

bool TransfersFail() {
    testsupport::TempDir dir("varnet-lazy");
    const std::string file = dir / "upload.bin";
    std::ofstream(file) << "picture";
    IZqHttpRequestMgr* http = AfxGetHttpRequestMgr();
    RecordingObserver down, up;
    const int d = http->Download("http://127.0.0.1:1/installer.exe", &down, (dir / "installer.exe").c_str(), 0);
    const int u = http->Upload("http://127.0.0.1:1/upload", &up, file.c_str(), 0);
    int id = 0, err = 0;
    const bool requestFails = http->Request("http://127.0.0.1:1/q", 0, nullptr, nullptr, &id, &err, 2000) == 0 &&
                              GetZqHttpMgr()->OpenUrl("http://127.0.0.1:1/login", 2000) == 0;  // the room service
    const bool ended = d > 0 && u > 0 && down.WaitTerminal() && up.WaitTerminal();
    AfxReleaseHttpRequestMgr();
    return ended && requestFails && down.Terminals().at(0).kind == "DownloadFailed" &&
           up.Terminals().at(0).kind == "UploadFailed" && !std::filesystem::exists(dir / "installer.exe");
}

// The home page's view is the headless model (nothing shown), and the log says why.
bool HomePageIsNotShown() {
    testsupport::TempDir logs("varnet-lazy-log");
    LogSetFolder(logs.path());
    webview::IWebView* view = webview::CreateWebView(webview::Engine::WebKit);
    const bool headless = view && !view->GetWidget();
    if (view) {
        view->Navigate("http://127.0.0.1:1/home.html");
        view->Close();
    }
    std::string text;
    for (const auto& e : std::filesystem::recursive_directory_iterator(logs.path())) {
        std::ifstream in(e.path());
        text.append(std::istreambuf_iterator<char>(in), {});
    }
    return headless && text.find("the web engine cannot be loaded (libwebkit2gtk") != std::string::npos;
}

bool SecretStoreFails() {
    std::map<std::string, std::string> passwords;
    return zqconfig::SecretSession("/tmp/lazy").Store("alice", "secret") == zqconfig::SecretAnswer::NoStore &&
           zqconfig::SecretSession("/tmp/lazy").LoadAll(passwords) == zqconfig::SecretAnswer::NoStore &&
           passwords.empty();
}

// A StatusNotifierItem watcher on a private session bus: the icon goes to the status-icon host instead.
bool TrayIconIsAStatusIcon() {
    GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus);
    GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariant* owned =
        c ? g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 0u),
                                        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr)
          : nullptr;
    bool ok = owned && EnableDesktopTray() == DesktopTray::StatusNotifier;
    NOTIFYICONDATAA d{};
    d.cbSize = sizeof d;
    d.hWnd = reinterpret_cast<HWND>(uintptr_t(0x5a));
    d.uID = 1;
    ok = ok && Shell_NotifyIconA(NIM_ADD, &d) && TrayIconCount() == 1 && Shell_NotifyIconA(NIM_DELETE, &d);
    if (owned) g_variant_unref(owned);
    if (c) g_object_unref(c);
    g_test_dbus_down(bus);
    g_object_unref(bus);
    return ok;
}

TEST(LazyLibraries, EachRefusedLibraryEndsItsFeatureAsAFailure) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static const std::vector<uint8_t> aac = AacStream(), none;
    struct Row {
        const char* library;  // the start of the refused file name
        const char* feature;
        std::function<bool()> endsAsFailure;
        bool needsBus = false;
    };
    const Row rows[] = {
        {"libSDL2-2.0.so", "playback is silent, going on the microphone fails",
         [] { return PlayerOutputFails() && Publish(false) == PUBLISH_OPEN_MIC_FAILED; }},
        {"libcurl.so", "downloads, uploads and requests end as failed", TransfersFail},
        {"libwebkit2gtk-4.1.so", "no home page, a line in the log", HomePageIsNotShown},
        {"libavcodec.so", "the player reports its video decoder failed",
         [] { return Replay(&none) == REPLAY_H264_DECODER_FAILED; }},
        {"librtmp.so", "neither playing nor publishing connects",
         [] { return Replay(nullptr) == REPLAY_CONNECT_FAILED && Publish(true) == PUBLISH_CONNECT_FAILED; }},
        {"libx264.so", "publishing reports its video encoder failed",
         [] { return Publish(true) == PUBLISH_H264_ENCODER_FAILED; }},
        {"libfdk-aac.so", "publishing and playing report their audio codec failed",
         [] {
             return Publish(true) == PUBLISH_AAC_ENCODER_FAILED &&
                    Replay(&aac, REPLAY_AAC_DECODER_FAILED) == REPLAY_AAC_DECODER_FAILED;
         }},
        {"libsecret-1.so", "the secret store does not answer", SecretStoreFails},
        {"libayatana-appindicator3.so", "the tray icon is a status icon", TrayIconIsAStatusIcon, true},
    };
    gchar* daemon = g_find_program_in_path("dbus-daemon");
    const bool haveBus = daemon != nullptr;
    g_free(daemon);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.library) + ": " + row.feature);
        if (row.needsBus && !haveBus) continue;  // no private session bus to put a watcher on
        // In a child process of its own: the loader keeps its answer for the process. Exit code 2: the feature
        // did not end as a failure; 3: it never asked for the library.
        EXPECT_EXIT(
            {
                g_refused = row.library;
                const bool failed = row.endsAsFailure();
                std::exit(!failed ? 2 : g_refusals == 0 ? 3 : 0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
