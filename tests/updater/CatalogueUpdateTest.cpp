// The catalogue update against the local update service, ending with the plug-in's reload by mask.
#include <gtest/gtest.h>

#include "FakeHttp.h"
#include "Halvec.h"
#include "ResUpdate.h"
#include "UpdaterTestEnv.h"
#include "UpdaterUtil.h"

using namespace updtest;

namespace {

// Each test starts from the sample catalogue served by the local update service, with the
// installed tree in its state from UpdaterTest.
class CatalogueTest : public UpdaterTest {
protected:
    void SetUp() override {
        UpdaterTest::SetUp();
        ServeSampleCatalogue();
        config_->SetString("ZqServerList", "ResUpdateVersionUrl", service_.VersionUrl().c_str(), 1);
        config_->SetInt("ResUpdate", "UpdateFailTryIntervalTime", 5);
    }
    // Changes a served JSON file.
    void Edit(const std::string& rel, const std::function<void(Json::Value&)>& change) {
        // A failed ASSERT here returns only from Edit, and the test goes on with the file
        // unchanged.
        std::string text = ReadText(Path("served/" + rel));
        Json::Value v;
        ASSERT_TRUE(ParseJson(text.data(), text.size(), v)) << rel;
        change(v);
        WriteText(Path("served/" + rel), Json::writeString(Json::StreamWriterBuilder(), v));
    }
    void Raise(const char* type) {
        // Bumping a catalogue's version in the served version file is what makes a run fetch that
        // catalogue; an edited conf whose version is not raised stays as installed.
        Edit("version.conf", [&](Json::Value& v) { v[type]["version"] = v[type]["version"].asUInt() + 1; });
    }
    // When no item has the id, the result is a shared static value, so writes to it are lost from
    // the catalogue and remain in that value for later calls.
    Json::Value& Item(Json::Value& gift, unsigned id) {
        for (Json::Value& g : gift["giftlist"])
            for (Json::Value& item : g["list"])
                if (item["id"].asUInt() == id) return item;
        static Json::Value none;
        return none;
    }
    int Update() {
        // A fresh manager for each run; its LastMask is the set of catalogue bits that run
        // installed (0x2 gift, 0x100 rights table).
        CResUpdateMgr mgr(env_);
        Run([&] { mgr.Update(); });
        return mgr.LastMask();
    }
    int PictureRequests() {
        int n = 0;
        for (const auto& r : service_.Http().Requests())
            n += r.path.rfind("/res/", 0) == 0 && r.path.find(".conf") == std::string::npos;
        return n;
    }
    int64_t NextUpdateTime() {
        int64_t v = 0;
        // Stays 0 when the key is absent or was cleared.
        config_->GetInt64("ResUpdate", "NextUpdateTime", v);
        return v;
    }
    // The midnight after kStartTime. For example, kStartTime 100000 gives 100000 − 13600 + 86400 =
    // 172800.
    static constexpr int64_t kNextMidnight = kStartTime - kStartTime % 86400 + 86400;
};

}  // namespace

TEST_F(CatalogueTest, FirstRunInstallsEveryCatalogue) {
    // With nothing installed, every catalogue is new, hence the full mask.
    fs::remove_all(Path("install/res"));
    PublishMainWindow();
    EXPECT_EQ(Update(), 0xFFF);
    for (const char* conf : {"face.conf", "gift.conf", "power.conf", "city.conf", "colorbar.conf", "version.conf"})
        EXPECT_TRUE(fs::exists(Path(std::string("install/res/") + conf))) << conf;
    EXPECT_EQ(ReadText(Path("install/res/gift/10001.png")), ReadText(Path("served/gift/10001.png")));
    EXPECT_TRUE(fs::exists(Path("install/res/face/1.gif")));
    // The staging folder is gone once the change is installed.
    EXPECT_FALSE(fs::exists(Path("data/update/res")));
    EXPECT_EQ(NextUpdateTime(), kNextMidnight);
    // The main window gets a single reload message, whose wParam is the installed mask.
    ASSERT_EQ(main_.Count(WM_RES_CHANGED), 1);
    EXPECT_EQ(main_.got[0].w, 0xFFFu);

    size_t requests = service_.Http().Requests().size();
    // NextUpdateTime now lies at midnight, so a second run that day makes no request at all.
    EXPECT_EQ(Update(), 0);  // same day: nothing asked
    EXPECT_EQ(service_.Http().Requests().size(), requests);
}

TEST_F(CatalogueTest, ChangedGiftsAreAddedReplacedAndRemovedThenReloaded) {
    Raise("gift");
    Edit("gift.conf", [&](Json::Value& gift) {
        Item(gift, 10001)["version"] = 2;                    // replaced picture
        Item(gift, 10003)["fname"] = "10003_renamed.png";    // version kept: untouched
        Item(gift, 10004)["swffname"] = "10002_effect.gif";  // still used when 10002 goes
        Json::Value& list = gift["giftlist"][0]["list"];
        Json::Value removed;
        // Index 1 of the first list is gift 10002.
        list.removeIndex(1, &removed);  // 10002 goes
        Json::Value added = list[0];
        added["id"] = 10099;
        added["version"] = 1;
        added["fname"] = "10099.png";
        added["smallfname"] = "10099.png";  // the same file twice
        added["swffname"] = "10099_effect.gif";
        list.append(added);
        added["id"] = 10098;
        added["fname"] = "10098.png";
        added["smallfname"] = "";
        list.append(added);  // shares 10099_effect.gif
    });
    WriteText(Path("served/gift/10001.png"), "new picture of 10001");
    WriteText(Path("served/gift/10099.png"), "picture of 10099");
    WriteText(Path("served/gift/10098.png"), "picture of 10098");
    WriteText(Path("served/gift/10099_effect.gif"), "effect of 10099");
    // Changed but not raised, so face.conf must stay as installed.
    Edit("face.conf", [](Json::Value& face) { face["facelist"][0]["list"][0]["version"] = 9; });  // not raised
    std::string oldFace = ReadText(Path("install/res/face.conf"));

    CHalvec halvec;
    // Loaded from the install before the update, so 10002 is still known.
    halvec.Attach(Folder("install"));
    ::GiftItem before;
    ASSERT_TRUE(halvec.GetGift(-1, 10002, before));
    int reloaded = 0;
    // Reloads the catalogues named by the message mask, as the program does on the same message.
    main_.onMessage = [&](const MainWindow::Msg& m) {
        if (m.msg == WM_RES_CHANGED) {
            reloaded = static_cast<int>(m.w);
            halvec.Reload(reloaded);
        }
    };
    PublishMainWindow();
    EXPECT_EQ(Update(), 0x2);
    EXPECT_EQ(reloaded, 0x2);
    EXPECT_EQ(main_.Count(WM_RES_CHANGED), 1);

    EXPECT_EQ(ReadText(Path("install/res/gift/10001.png")), "new picture of 10001");
    EXPECT_EQ(ReadText(Path("install/res/gift/10099.png")), "picture of 10099");
    EXPECT_EQ(ReadText(Path("install/res/gift/10099_effect.gif")), "effect of 10099");
    EXPECT_EQ(ReadText(Path("install/res/gift/10098.png")), "picture of 10098");
    for (const char* gone : {"10002.png", "10002_s.png"})
        EXPECT_FALSE(fs::exists(Path(std::string("install/res/gift/") + gone))) << gone;
    // Kept because 10004 now names it, although its own gift 10002 is gone.
    EXPECT_TRUE(fs::exists(Path("install/res/gift/10002_effect.gif")));
    EXPECT_TRUE(fs::exists(Path("install/res/gift/10003.png")));
    // 10003's version is unchanged, so its new file name is never requested.
    EXPECT_EQ(service_.Http().Count("/res/gift/10003_renamed.png"), 0);
    EXPECT_EQ(ReadText(Path("install/res/face.conf")), oldFace);
    EXPECT_EQ(ReadText(Path("install/res/version.conf")), AsServed(ReadText(Path("served/version.conf"))));

    ::GiftItem item;
    // After the reload, the added gifts are found and the removed one is not.
    EXPECT_TRUE(halvec.GetGift(-1, 10099, item));
    EXPECT_TRUE(halvec.GetGift(-1, 10098, item));
    EXPECT_FALSE(halvec.GetGift(-1, 10002, item));
}

TEST_F(CatalogueTest, RaisedRightsTableFetchesNoPicture) {
    Raise("power");
    // The rights table is tab-separated text, not JSON, and lists no pictures.
    WriteText(Path("served/power.conf"), "1\t1300\t-1\n");
    EXPECT_EQ(Update(), 0x100);
    EXPECT_EQ(PictureRequests(), 0);
    EXPECT_EQ(ReadText(Path("install/res/power.conf")), "1\t1300\t-1\n");
}

TEST_F(CatalogueTest, HostileAnswersChangeNothing) {
    // ok: the run is accepted, so NextUpdateTime moves to midnight and the served version file is
    // installed. mask: what that run installs.
    struct Row {
        const char* what;
        std::function<void()> serve;
        bool ok;
        int mask = 0;
    } rows[] = {
        {"../x", [&] { Edit("gift.conf", [&](Json::Value& g) { Item(g, 10001)["fname"] = "../x"; }); }, false},
        {"/etc/x", [&] { Edit("gift.conf", [&](Json::Value& g) { Item(g, 10001)["fname"] = "/etc/x"; }); }, false},
        {"a/../../b", [&] { Edit("gift.conf", [&](Json::Value& g) { Item(g, 10001)["smallfname"] = "a/../../b"; }); },
         false},
        {".", [&] { Edit("gift.conf", [&](Json::Value& g) { Item(g, 10001)["fname"] = "."; }); }, false},
        {"query", [&] { Edit("gift.conf", [&](Json::Value& g) { Item(g, 10001)["fname"] = "a.png?v=2"; }); }, false},
        {"empty name", [&] { Edit("gift.conf", [&](Json::Value& g) { Item(g, 10001)["swffname"] = ""; }); }, true, 0x2},
        {"id text", [&] { Edit("gift.conf", [&](Json::Value& g) { Item(g, 10001)["id"] = "x"; }); }, false},
        {"name number", [&] { Edit("gift.conf", [&](Json::Value& g) { Item(g, 10001)["fname"] = 7; }); }, false},
        {"truncated conf",
         [&] {
             // Half the file leaves the JSON unfinished.
             std::string t = ReadText(Path("served/gift.conf"));
             WriteText(Path("served/gift.conf"), t.substr(0, t.size() / 2));
         },
         false},
        {"truncated picture", [&] { service_.Http().Drop("/res/gift/10001.png", 5000, 100); }, false},
        {"stalled picture", [&] { service_.Http().Stall("/res/gift/10001.png", 3000); }, false},
        {"version text", [&] { Edit("version.conf", [](Json::Value& v) { v["gift"]["version"] = "7"; }); }, true},
        {"no base", [&] { Edit("version.conf", [](Json::Value& v) { v["gift"].removeMember("base"); }); }, true},
        {"version file not JSON", [&] { WriteText(Path("served/version.conf"), "{\"gift\": "); }, false},
        {"version file an array", [&] { WriteText(Path("served/version.conf"), "[1,2]"); }, false},
    };
    std::string oldGift = ReadText(Path("install/res/gift.conf"));
    std::string oldVersion = ReadText(Path("install/res/version.conf"));
    std::string oldPicture = ReadText(Path("install/res/gift/10001.png"));
    // Keeps the truncated and stalled picture rows short.
    env_.downloadWaitMs = 300;
    PublishMainWindow();
    for (Row& r : rows) {
        // Each row starts from the source tree, with gift raised and 10001 at version 5, so
        // 10001's picture would be fetched before the row's own change.
        fs::remove_all(Path("served"));
        fs::copy(fs::path(VARNET_SOURCE_DIR) / "res", Path("served"), fs::copy_options::recursive);
        Raise("gift");
        Edit("gift.conf", [&](Json::Value& g) { Item(g, 10001)["version"] = 5; });
        r.serve();
        // Clears the time set by an earlier accepted row, so this row runs at all.
        config_->SetString("ResUpdate", "NextUpdateTime", nullptr, 1);
        EXPECT_EQ(Update(), r.mask) << r.what;
        EXPECT_EQ(NextUpdateTime(), r.ok ? kNextMidnight : 0) << r.what;
        // No row, even an accepted one, replaces 10001's picture.
        EXPECT_EQ(ReadText(Path("install/res/gift/10001.png")), oldPicture) << r.what;
        if (r.mask == 0) {
            EXPECT_EQ(ReadText(Path("install/res/gift.conf")), oldGift) << r.what;
        }
        // None of the traversal names may have created a file inside or outside the test folders.
        EXPECT_FALSE(fs::exists(Path("install/x")) || fs::exists(Path("x")) || fs::exists(Path("data/b")) ||
                     fs::exists(Path("b")))
            << r.what;
        if (r.ok) {
            // Accepted: the served version file is now the installed one; put the old one back for the next row.
            WriteText(Path("install/res/version.conf"), oldVersion);
            WriteText(Path("install/res/gift.conf"), oldGift);
        } else {
            // A refused run keeps the old version file, so the same change is tried again.
            EXPECT_EQ(ReadText(Path("install/res/version.conf")), oldVersion) << r.what;
        }
        EXPECT_FALSE(fs::exists(Path("data/update/res"))) << r.what;
    }
    // Only the "empty name" row installs anything.
    EXPECT_EQ(main_.Count(WM_RES_CHANGED), 1);  // the accepted change only
}

// Catalogues the plug-in would refuse (over its size, or cut short by a NUL) replace nothing: the program keeps
// its rights table and gifts.
TEST_F(CatalogueTest, CataloguesThePlugInRefusesAreNotInstalled) {
    // Each row serves one raised catalogue that the plug-in would refuse, and expects it not to be
    // installed.
    PublishMainWindow();
    struct Row {
        const char* type;
        const char* conf;
        std::string served;
    } rows[] = {
        {"power", "power.conf", std::string(kCatalogueMaxFileBytes + 1, ' ')},
        {"gift", "gift.conf", ReadText(Path("served/gift.conf")) + std::string(kCatalogueMaxFileBytes, ' ')},
        {"city", "city.conf", std::string("1 a\0", 4) + "2 b\n"},
    };
    for (const Row& r : rows) {
        std::string old = ReadText(Path(std::string("install/res/") + r.conf));
        Raise(r.type);
        WriteText(Path(std::string("served/") + r.conf), r.served);
        config_->SetString("ResUpdate", "NextUpdateTime", nullptr, 1);
        // Expects no installed bit and the old file in place.
        EXPECT_EQ(Update(), 0) << r.conf;
        EXPECT_EQ(ReadText(Path(std::string("install/res/") + r.conf)), old) << r.conf;
        // The served tree is reset, so the next row's raise starts from the source versions.
        fs::remove_all(Path("served"));
        fs::copy(fs::path(VARNET_SOURCE_DIR) / "res", Path("served"), fs::copy_options::recursive);
    }
}

TEST_F(CatalogueTest, PictureObserverTakesOnlyItsOwnTask) {
    Raise("gift");
    Edit("gift.conf", [&](Json::Value& g) { Item(g, 10001)["version"] = 5; });
    struct Row {
        const char* what;
        DWORD waitMs;
        ScriptedHttp::Script script;
    };
    ScriptedHttp* fake = nullptr;
    // Script per row: "refused" declines each request (returns 0); "stopped" reports a stop for
    // its own call; "late", from the second call on, writes a file and reports the previous call
    // as finished, a task that is no longer current.
    Row rows[] = {
        {"refused", 600000, [](int, IZqHttpRequestObserver*, const std::string&) { return 0; }},
        {"stopped", 600000,
         [&](int call, IZqHttpRequestObserver* ob, const std::string&) {
             // Captured by reference: fake is set to this row's ScriptedHttp before any request is
             // made.
             fake->Later(0, [ob, call] { ob->HttpRequestOb_DownloadStopped(call); });
             return call;
         }},
        {"late", 150,
         [&](int call, IZqHttpRequestObserver* ob, const std::string& path) {
             if (call > 1)
                 fake->Later(0, [ob, call, path] {
                     WriteText(path, "stray");
                     ob->HttpRequestOb_DownloadFileFinished(call - 1, path, 5);
                 });
             return call;
         }},
    };
    for (Row& r : rows) {
        ScriptedHttp http(r.script, http_.get());
        fake = &http;
        env_.http = &http;
        env_.downloadWaitMs = r.waitMs;
        CResUpdateMgr mgr(env_);
        // Must end within 5000 ms although two rows wait 600000 ms per download, so refusals and
        // stops end each try without waiting.
        EXPECT_TRUE(Run([&] { mgr.Update(); }, 5000)) << r.what;
        // Waits for the queued Later callbacks before the counts are read.
        http.JoinAll();
        EXPECT_EQ(http.Calls(), 3) << r.what;  // three tries of the first picture
        // None of these answers may count as the picture, so nothing is installed and the next run
        // is not postponed.
        EXPECT_EQ(mgr.LastMask(), 0) << r.what;
        EXPECT_EQ(NextUpdateTime(), 0) << r.what;
    }
}

TEST_F(CatalogueTest, StalledPictureIsStoppedBeforeTheNextTry) {
    Raise("gift");
    Edit("gift.conf", [&](Json::Value& g) { Item(g, 10001)["version"] = 5; });
    // Stalls 4000 ms, well past the 150 ms wait.
    service_.Http().Stall("/res/gift/10001.png", 4000);
    RecordingHttp rec(http_.get());
    env_.http = &rec;
    env_.downloadWaitMs = 150;
    EXPECT_EQ(Update(), 0);
    auto calls = rec.Calls();
    // Three tries, each a download followed by a stop.
    ASSERT_EQ(calls.size(), 6u);
    // Each stop must name the download just before it: the same text with S in place of its first
    // letter.
    for (size_t i = 0; i < calls.size(); i += 2) EXPECT_EQ(calls[i + 1], "S" + calls[i].substr(1));
}

// One run downloads within its bounds of pictures and bytes: a change larger than that installs nothing yet,
// keeps what arrived, and the following runs go on from there until the whole change is installed at once.
// A new version file in between starts over.
TEST_F(CatalogueTest, OneRunDownloadsWithinItsBounds) {
    struct Row {
        int pictures;
        int64_t bytes;
        std::vector<int> requestsPerRun;  // the last run installs
    } rows[] = {
        {2, 1 << 20, {2, 2, 1}},
        {100, 2500, {3, 3, 1}},  // two pictures of 1,000 bytes a run, the third cut at the bound
        {5, 5000, {5}},
    };
    Raise("gift");
    Edit("gift.conf", [&](Json::Value& gift) {
        Json::Value& list = gift["giftlist"][0]["list"];
        for (int i = 1; i <= 5; ++i) {
            Json::Value item = list[0];
            item["id"] = 30000 + i;
            item["version"] = 1;
            item["fname"] = "3000" + std::to_string(i) + ".png";
            item["smallfname"] = "";
            item["swffname"] = "";
            list.append(item);
            // Five pictures of 1000 bytes, filled with 'b' to 'f'.
            WriteText(Path("served/gift/3000" + std::to_string(i) + ".png"), std::string(1000, 'a' + i));
        }
    });
    const std::string oldGift = ReadText(Path("install/res/gift.conf"));
    const std::string oldVersion = ReadText(Path("install/res/version.conf"));
    for (const Row& r : rows) {
        env_.maxPicturesPerRun = r.pictures;
        env_.maxPictureBytesPerRun = r.bytes;
        for (size_t run = 0; run < r.requestsPerRun.size(); ++run) {
            bool last = run + 1 == r.requestsPerRun.size();
            int before = PictureRequests();
            EXPECT_EQ(Update(), last ? 0x2 : 0) << r.pictures << " " << r.bytes << " run " << run;
            EXPECT_EQ(PictureRequests() - before, r.requestsPerRun[run])
                << r.pictures << " " << r.bytes << " run " << run;
            // Runs before the last keep what arrived in the staging folder and leave
            // NextUpdateTime at 0.
            EXPECT_EQ(fs::exists(Path("data/update/res")), !last) << run;
            EXPECT_EQ(NextUpdateTime(), last ? kNextMidnight : 0) << run;
            if (!last) {
                EXPECT_TRUE(ReadText(Path("install/res/gift.conf")) == oldGift) << "installed before the end";
            }
        }
        for (int i = 1; i <= 5; ++i)
            EXPECT_EQ(ReadText(Path("install/res/gift/3000" + std::to_string(i) + ".png")), std::string(1000, 'a' + i));
        // Back to before the change for the next row.
        WriteText(Path("install/res/gift.conf"), oldGift);
        WriteText(Path("install/res/version.conf"), oldVersion);
        config_->SetString("ResUpdate", "NextUpdateTime", nullptr, 1);
    }

    // Pictures kept from a cut run are dropped when the version file has changed since.
    env_.maxPicturesPerRun = 2;
    int before = service_.Http().Count("/res/gift/30001.png");
    EXPECT_EQ(Update(), 0);
    Raise("power");
    EXPECT_EQ(Update(), 0);
    EXPECT_EQ(service_.Http().Count("/res/gift/30001.png") - before, 2);
}
