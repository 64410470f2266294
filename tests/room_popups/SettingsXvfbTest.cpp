// The settings dialog as a real window on the test display; screenshots under the build folder.
// Skipped without VARNET_TEST_DISPLAY.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "GlobalData.h"
#include "RoomConfigSetDlg.h"
#include "SettingsPreview.h"
#include "CameraSource.h"
#include "SyntheticCamera.h"
#include "UiTestSupport.h"
#include "UIBackendGtk.h"
#include "Win32.h"
#include "WindowShot.h"
#include "ZqLib.h"
#include "ZqModConfig.h"
#include "NullHalvec.h"
#include "TestUtil.h"
#include "XvfbDesktop.h"
#include "ZqMusicCore.h"

using namespace DuiLib;

namespace {
struct NoCameras : capture::CameraStandIn {
    std::vector<capture::CameraInfo> List() override { return {}; }
    std::unique_ptr<capture::CameraSource> Create(int) override { return nullptr; }
};
}  // namespace

using desktoptest::Shot;

TEST(SettingsXvfb, PersonalAndVideoPagesScreenshot) {
    if (std::string why = testsupport::UseTestDisplay(); !why.empty()) GTEST_SKIP() << why;
    capture::SelectSyntheticCamera(1);
    ASSERT_TRUE(desktoptest::OpenWindowLibrary("room_popups_xvfb")) << "cannot open display " << getenv("DISPLAY");
    const std::string dir = desktoptest::ScreenshotDir();
    CGlobalDataApp::GetInstance().UpdateAccount([](UserAccount& a) {
        a.uid = 1001;
        a.level = 200;
        a.nickname = "爱丽丝";
        a.sex = 2;
        a.birth = "2000-02-15";
    });
    {
        CRoomConfigSetDlg dlg;
        ASSERT_NE(dlg.Create(nullptr, "房间设置对话框", UI_WS_POPUP, 0, 0, 0, 500, 373), nullptr);
        dlg.CenterWindow();
        CControlUI* noCamera = dlg.m_PaintManager.FindControl("NoCameraTipLabel");
        ASSERT_NE(noCamera, nullptr);
        CControlUI* photoPage = dlg.m_PaintManager.FindControl("PhotoSetingBTN");
        ASSERT_NE(photoPage, nullptr);
        for (int page : {0, 1, 3}) {
            dlg.OpenPage(page);
            dlg.ShowWindow(true);
            Shot(dlg, dir + "/settings_page" + std::to_string(page) + ".png");
            EXPECT_EQ(photoPage->GetBkColor() != 0, page == 0) << "the photo page is marked only when open";
        }
        // The catalogue's six pictures of each list: one row each, not five and one.
        dlg.OpenPage(0);
        for (int i = 1; i <= 6; ++i)
            dlg.m_PaintManager.FindControl(("SelMenPhotoBTN" + std::to_string(i)).c_str())->SetVisible(true);
        dlg.m_PaintManager.UpdateLayout();
        EXPECT_EQ(dlg.m_PaintManager.FindControl("SelMenPhotoBTN6")->GetPos().top,
                  dlg.m_PaintManager.FindControl("SelMenPhotoBTN1")->GetPos().top);
        EXPECT_FALSE(noCamera->IsVisible());
        CControlUI* quality = dlg.m_PaintManager.FindControl("ImageQualityRegulateBTN");
        ASSERT_NE(quality, nullptr);
        EXPECT_TRUE(quality->IsEnabled());
        // Without a camera the video page says so, and offers no picture settings.
        NoCameras none;
        capture::SetCameraStandIn(&none);
        dlg.OpenPage(3);
        EXPECT_TRUE(noCamera->IsVisible());
        EXPECT_FALSE(quality->IsEnabled());
        EXPECT_EQ(static_cast<CComboUI*>(dlg.m_PaintManager.FindControl("SelVideoDeviceCombo"))->GetCount(), 0);
        Shot(dlg, dir + "/settings_no_camera.png");
        capture::SelectSyntheticCamera(1);
        dlg.CloseDialog(2);
        ::DestroyWindow(dlg.GetHWND());
    }
    SetWindowBackendFactory(nullptr);
}

namespace {
// The provinces of the shipped catalogue file (its first column).
struct ShippedProvinces : testsupport::NullHalvec {
    void GetCityList(std::vector<CityInfo*>& out) override {
        std::ifstream f(VARNET_SOURCE_DIR "/res/city.conf");
        for (std::string line; std::getline(f, line);)
            if (size_t end = line.find('"', 1); line.size() > 1 && line[0] == '"' && end != std::string::npos)
                out.push_back(new CityInfo{Charset::Utf8ToGbk(line.substr(1, end - 1)), {}});
    }
};

void Xdo(const std::string& args) {
    EXPECT_EQ(system(("xdotool " + args + " >/dev/null 2>&1").c_str()), 0) << args;
}
std::string At(int x, int y) {
    return std::to_string(x) + " " + std::to_string(y);
}
}  // namespace

// The province and birth-year lists are taller than the room under their box: they open on the screen and
// scroll, and the last item is chosen by the wheel and by the keys, with the pointer and keyboard of the X
// server.
TEST(SettingsXvfb, LongListsScrollToTheirLastItem) {
    if (std::string why = testsupport::UseTestDisplay({"xdotool"}); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(desktoptest::OpenWindowLibrary("room_popups_lists")) << "cannot open display " << getenv("DISPLAY");
    const std::string dir = desktoptest::ScreenshotDir();
    ShippedProvinces catalogue;
    AfxGetDataManager()->RegisterModule(HALVEC_MODULE_NAME, &catalogue);
    CGlobalDataApp::GetInstance().UpdateAccount([](UserAccount& a) {
        a.uid = 1001;
        a.level = 200;
        a.birth = "1990-02-15";
        a.province = "";
    });
    CRoomConfigSetDlg dlg;
    ASSERT_NE(dlg.Create(nullptr, "房间设置对话框", UI_WS_POPUP, 0, 0, 0, 500, 373), nullptr);
    dlg.CenterWindow();
    dlg.OpenPage(1);
    dlg.ShowWindow(true);
    struct Row {
        const char* combo;
        bool wheel;  // else the keys
    } rows[] = {{"AddressProvinceCombo", true},
                {"AddressProvinceCombo", false},
                {"BirthdayYearCombo", true},
                {"BirthdayYearCombo", false}};
    for (const Row& r : rows) {
        const std::string what = std::string(r.combo) + (r.wheel ? " by the wheel" : " by the keys");
        auto* combo = static_cast<CComboUI*>(dlg.m_PaintManager.FindControl(r.combo));
        ASSERT_NE(combo, nullptr);
        ASSERT_GT(combo->GetCount(), 30) << what;
        const int last = combo->GetCount() - 1, from = combo->GetCurSel();
        combo->SelectItem(-1);
        if (r.wheel) combo->SelectItem(from < 0 ? 0 : from);
        Shot(dlg, dir + "/settings_lists_before.png");
        const RECT wnd = dlg.GetWindowRect(), box = combo->GetPos();
        // The list's own loop runs inside the click: the steps run from there, once its window is up.
        RECT list{};
        int tries = 0;
        std::function<void()> step = [&] {
            if (!desktoptest::FindWindow("^ZqMenu$", list)) {
                if (++tries < 400) duitest::RunLater(50, step);
                return;
            }
            gdk_display_sync(gdk_display_get_default());
            PumpMessagesFor(200);
            const int x = (list.left + list.right) / 2;
            if (r.wheel) {
                Xdo("mousemove " + At(x, (list.top + list.bottom) / 2) + " click --repeat 120 --delay 5 5");
            } else {
                const int sel = combo->GetCurSel();
                Xdo("key --repeat " + std::to_string(sel < 0 ? last + 1 : last - sel) + " --delay 5 Down");
            }
            PumpMessagesFor(600);
            gdk_display_sync(gdk_display_get_default());
            desktoptest::Screenshot(list, dir + "/settings_list_" + r.combo + (r.wheel ? "_wheel" : "_keys") + ".png");
            if (r.wheel) Xdo("mousemove " + At(x, list.bottom - 3 - CZqMenuUI::kItemHeight / 2) + " click 1");
            else Xdo("key Return");
        };
        duitest::RunLater(50, step);
        Xdo("mousemove " + At(wnd.left + (box.left + box.right) / 2, wnd.top + (box.top + box.bottom) / 2) +
            " click 1");
        EXPECT_TRUE(desktoptest::WaitFor([&] {
            PumpMessagesFor(20);
            return combo->GetCurSel() == last && !desktoptest::FindWindow("^ZqMenu$", list);
        })) << what
            << ": chose " << combo->GetCurSel() << " of " << last + 1;
        // The list lay on the screen.
        EXPECT_GE(list.top, 0) << what;
        EXPECT_LE(list.bottom, 1024) << what;
        EXPECT_GT(list.right - list.left, 0) << what;
    }
    Shot(dlg, dir + "/settings_lists_after.png");
    dlg.CloseDialog(2);
    ::DestroyWindow(dlg.GetHWND());
    AfxGetDataManager()->UnregisterModule(HALVEC_MODULE_NAME);
    SetWindowBackendFactory(nullptr);
}

namespace {
// The RGB bytes of a picture file, row by row; "" when it cannot be read.
std::string FilePixels(const std::string& path) {
    return desktoptest::TakePixels(gdk_pixbuf_new_from_file(path.c_str(), nullptr));
}

// The mean difference of two pictures of the same size per colour byte (255 when the sizes differ).
int MeanDifference(const std::string& a, const std::string& b) {
    if (a.empty() || a.size() != b.size()) return 255;
    uint64_t sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(uint8_t(a[i])) - int(uint8_t(b[i])));
    return int(sum / a.size());
}
}  // namespace

// The video page's preview on the screen: the no-camera picture whenever no camera is there (the first opening,
// after 刷新, after a camera was shown in an earlier opening), the camera's pictures when one is.
TEST(SettingsXvfb, PreviewShowsTheNoCameraPictureOrTheCamera) {
    if (std::string why = testsupport::UseTestDisplay({"xdotool"}); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(desktoptest::OpenWindowLibrary("room_popups_preview")) << "cannot open display " << getenv("DISPLAY");
    const std::string dir = desktoptest::ScreenshotDir();
    roomui::UseVideoShowPreview();
    const std::string noCamera = FilePixels(VARNET_BINARY_DIR "/bin/image/VideoAdjustPlayWnd.png");
    ASSERT_FALSE(noCamera.empty());
    NoCameras none;
    CRoomConfigSetDlg dlg;
    ASSERT_NE(dlg.Create(nullptr, "房间设置对话框", UI_WS_POPUP, 0, 0, 0, 500, 373), nullptr);
    dlg.CenterWindow();
    const struct Row {
        const char* what;
        bool camera;
        bool refresh;  // 刷新 clicked once the page is open
    } rows[] = {
        {"no camera", false, false},
        {"no camera, opened again", false, false},
        {"no camera, 刷新", false, true},
        {"the camera", true, false},
        {"no camera after the camera", false, false},
        {"no camera after the camera, 刷新", false, true},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.camera) capture::SelectSyntheticCamera(1);
        else capture::SetCameraStandIn(&none);
        // As the room opens it: on the personal page, then the page's option clicked.
        dlg.OpenPage(1);
        dlg.ShowWindow(true, true);
        desktoptest::Settle();
        const RECT wnd = dlg.GetWindowRect();
        auto clickAt = [&](const char* name) {
            CControlUI* c = dlg.m_PaintManager.FindControl(name);
            ASSERT_NE(c, nullptr) << name;
            const RECT pos = c->GetPos();
            desktoptest::Click(wnd, {(pos.left + pos.right) / 2, (pos.top + pos.bottom) / 2});
        };
        clickAt("VideoAdjustOption");
        if (r.refresh) {
            ASSERT_TRUE(desktoptest::WaitFor([&] {
                PumpMessagesFor(20);
                return dlg.Preview() && dlg.Preview()->HasWindow();
            }));
            clickAt("VideoRefreshBTN");
        }
        const RECT view{wnd.left + 217, wnd.top + 65, wnd.left + 411, wnd.top + 211};
        std::string shown;
        const bool seen = desktoptest::WaitFor(
            [&] {
                PumpMessagesFor(20);
                shown = desktoptest::ScreenPixels(view);
                const int diff = MeanDifference(shown, noCamera);
                // The camera's colour bars: far from the dark no-camera picture, and not black either.
                return r.camera ? diff > 40 && MeanDifference(shown, std::string(shown.size(), '\0')) > 60 : diff < 4;
            },
            10000);
        Shot(dlg, dir + "/settings_preview_" + std::to_string(n++) + ".png");
        EXPECT_TRUE(seen) << "differs from the no-camera picture by " << MeanDifference(shown, noCamera);
        dlg.CloseDialog(2);
        desktoptest::Settle();
    }
    ::DestroyWindow(dlg.GetHWND());
    capture::SelectSyntheticCamera(-1);
    SetWindowBackendFactory(nullptr);
}
