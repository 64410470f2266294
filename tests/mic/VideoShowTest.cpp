// Video views: the scaler against a reference, the frame buffer rules, routing into a destroyed view,
// the meter, the overlay placement, the strip's hit test and the settings preview's level.
#include "MicLink.h"
#include "UIControls.h"
#include "VideoDataCB.h"
#include "VideoShowVoiceWnd.h"
#include "Win32Window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace {

// PresentArea copies only `area` of the new picture into `last`, so the rest of `last` keeps the
// earlier full picture. The meter test depends on that to see the meter and the picture side by
// side. It is locked because the tests read it while the view may be presenting.
struct MemoryPresenter : IVideoPresenter {
    std::mutex m;
    mic::Image32 last;
    std::vector<mic::Rect> areas;  // the parts presented alone
    void Present(const mic::Image32& p) override {
        std::lock_guard<std::mutex> lock(m);
        last = p;
    }
    void PresentArea(const mic::Image32& p, const mic::Rect& area) override {
        std::lock_guard<std::mutex> lock(m);
        mic::CopyArea(p, last, area);
        areas.push_back(area);
    }
    size_t Areas() {
        std::lock_guard<std::mutex> lock(m);
        return areas.size();
    }
    uint32_t At(int x, int y) {
        std::lock_guard<std::mutex> lock(m);
        // Rows are stored top to bottom with a stride of `width`. It gives 0 until something has
        // been presented.
        return last.Empty() ? 0 : last.pixels[y * last.width + x];
    }
};

// The scaler's rule computed independently, in double.
int Reference(const std::vector<uint8_t>& src, int sw, int sh, int i, int j, int H, int W, int c) {
    // Target row i maps to source row (sh - 1) * i / H. For sh = 5, H = 3, i = 2 that is about
    // 2.667, weighting rows 2 and 3 by 0.333 and 0.667. The min calls keep a one-pixel source on
    // its only row or column.
    double y = double(sh - 1) * i / H, x = double(sw - 1) * j / W;
    int y0 = int(y), x0 = int(x), y1 = std::min(y0 + 1, sh - 1), x1 = std::min(x0 + 1, sw - 1);
    double fy = y - y0, fx = x - x0;
    auto p = [&](int yy, int xx) { return double(src[(yy * sw + xx) * 3 + c]); };
    // The result is truncated toward zero, and the test allows a difference of 1 for the scaler's
    // own rounding.
    return int((p(y0, x0) * (1 - fx) + p(y0, x1) * fx) * (1 - fy) + (p(y1, x0) * (1 - fx) + p(y1, x1) * fx) * fy);
}

TEST(MicVideo, BilinearScalingMatchesTheReferenceForOddSizes) {
    // The last ones run the vector passes too (rows of 16 values and more, 8 target pixels and more).
    const int sizes[][4] = {{1, 1, 4, 4}, {1, 5, 3, 7}, {5, 1, 7, 3},     {3, 3, 5, 3},
                            {7, 5, 2, 9}, {2, 2, 1, 1}, {37, 29, 45, 23}, {320, 240, 246, 185}};
    for (const auto& s : sizes) {
        int sw = s[0], sh = s[1];
        std::vector<uint8_t> src(sw * sh * 3);
        // `k * 37 + 11` wraps modulo 256, so neighbouring bytes and channels differ and a swapped
        // channel or neighbour shows.
        for (size_t k = 0; k < src.size(); ++k) src[k] = static_cast<uint8_t>(k * 37 + 11);
        mic::Image32 dst;
        dst.Create(s[2], s[3]);
        // The row stride is exactly `sw * 3`: the source rows have no padding.
        mic::ScaleBilinear(src.data(), sw, sh, sw * 3, dst);
        for (int i = 0; i < dst.height; ++i) {
            for (int j = 0; j < dst.width; ++j) {
                uint32_t px = dst.pixels[i * dst.width + j];
                EXPECT_EQ(0xFFu, px >> 24);
                for (int c = 0; c < 3; ++c) {
                    // Channel c of the source's 3-byte pixel lands at bits 8 * c of the 32-bit
                    // pixel, and the top byte is always fully opaque.
                    EXPECT_NEAR(Reference(src, sw, sh, i, j, dst.height, dst.width, c), int((px >> (8 * c)) & 0xFF), 1)
                        << sw << "x" << sh << " -> " << dst.width << "x" << dst.height << " at " << i << "," << j;
                }
            }
        }
    }
}

class MicVideoWnd : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Win32Init()); }

    // `view` made at `rc`, drawing into a new memory presenter, its 3x3 RGB24 format taken.
    static void Open(CVideoShowWnd& view, std::shared_ptr<MemoryPresenter>& presenter, DuiLib::RECT rc) {
        // The presenter is set before Create so the first picture reaches it. The wait ends when
        // the format pass has cleared kRedrawFormat, and only then do frames have a buffer.
        presenter = std::make_shared<MemoryPresenter>();
        view.SetPresenter(presenter);
        ASSERT_EQ(1, view.Create(nullptr, &rc, ""));
        ASSERT_TRUE(view.SetFrameFormat(3, 3, 24));
        ASSERT_TRUE(PumpUntil([&] { return (view.GetRedraw() & CVideoShowWnd::kRedrawFormat) == 0; }, 5000));
    }
    // A 3x3 RGB24 frame of one colour: 200 in the given byte of each pixel (0 blue, 2 red).
    static std::vector<BYTE> Solid(size_t byte) {
        // 200 is 0xC8, so a red frame is presented as 0xFFC80000 and a blue one as 0xFF0000C8.
        std::vector<BYTE> frame(3 * 3 * 3, 0);
        for (size_t k = 0; k < frame.size(); k += 3) frame[k + byte] = 200;
        return frame;
    }
};

TEST_F(MicVideoWnd, FramesNeedTheFormatPassAndClearingShowsTheBackground) {
    CVideoShowWnd view;
    auto presenter = std::make_shared<MemoryPresenter>();
    view.SetPresenter(presenter);
    DuiLib::RECT rc;
    rc.left = 0, rc.top = 0, rc.right = 9, rc.bottom = 5;
    ASSERT_EQ(1, view.Create(nullptr, &rc, ""));
    // Creating an already made view again still reports 1.
    EXPECT_EQ(1, view.Create(nullptr, &rc, ""));

    const std::vector<BYTE> frame = Solid(2);                        // red
    view.InputFrame(static_cast<long>(frame.size()), frame.data());  // before any format, so no buffer: dropped
    EXPECT_TRUE(view.IsShowingBackground());
    ASSERT_TRUE(view.SetFrameFormat(3, 3, 24));
    // Setting the same format a second time reports false.
    EXPECT_FALSE(view.SetFrameFormat(3, 3, 24));
    ASSERT_TRUE(PumpUntil([&] { return (view.GetRedraw() & CVideoShowWnd::kRedrawFormat) == 0; }, 5000));
    // 48 bytes against the 27 that a 3x3 RGB24 buffer holds.
    std::vector<BYTE> big(4 * 4 * 3, 0);
    view.InputFrame(static_cast<long>(big.size()), big.data());  // larger than the buffer: dropped
    EXPECT_TRUE(view.IsShowingBackground());
    view.InputFrame(static_cast<long>(frame.size()), frame.data());
    EXPECT_FALSE(view.IsShowingBackground());
    // (4, 2) is the middle pixel of the 9 by 5 view.
    EXPECT_TRUE(PumpUntil([&] { return presenter->At(4, 2) == 0xFFC80000u; }, 5000)) << std::hex << presenter->At(4, 2);

    view.ClearFrame();
    EXPECT_TRUE(view.IsShowingBackground());
    EXPECT_TRUE(PumpUntil([&] { return presenter->At(4, 2) == 0xFFFFFFFFu; }, 5000));  // no picture: white
    view.Destroy();
    view.InputFrame(static_cast<long>(frame.size()), frame.data());  // after Destroy: dropped, no crash
}

// A presenter shows the view's picture however late it comes, and a view made again starts from its background
// (white here: no picture file), whatever frames it showed before.
TEST_F(MicVideoWnd, APresenterGetsThePictureOfTheViewAsItIsNow) {
    const struct Row {
        const char* what;
        bool remade;  // the view showed a red frame, was destroyed and made again
    } rows[] = {{"a presenter set after the first picture", false}, {"a view made again", true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        CVideoShowWnd view;
        DuiLib::RECT rc{0, 0, 9, 5};
        ASSERT_EQ(1, view.Create(nullptr, &rc, ""));
        if (r.remade) {
            std::shared_ptr<MemoryPresenter> first;
            view.Destroy();
            // Open recreates the destroyed view with `first` as its presenter and the 3x3 format.
            Open(view, first, rc);
            const std::vector<BYTE> red = Solid(2);
            view.InputFrame(static_cast<long>(red.size()), red.data());
            ASSERT_TRUE(PumpUntil([&] { return first->At(4, 2) == 0xFFC80000u; }, 5000));
            // The presenter is removed before the second Destroy, so the remade view's first
            // picture goes nowhere.
            view.SetPresenter(nullptr);
            view.Destroy();
            ASSERT_EQ(1, view.Create(nullptr, &rc, ""));
        }
        // The first picture went to no presenter.
        ASSERT_TRUE(PumpUntil([&] { return view.PresentCount() > 0 && view.GetRedraw() == 0; }, 5000));
        auto presenter = std::make_shared<MemoryPresenter>();
        view.SetPresenter(presenter);
        EXPECT_TRUE(PumpUntil([&] { return presenter->At(4, 2) == 0xFFFFFFFFu; }, 5000))
            << std::hex << presenter->At(4, 2);
        view.Destroy();
    }
}

// A view draws when something comes and not otherwise; a resize scales the newest frame again.
TEST_F(MicVideoWnd, DrawsOnlyWhatComesAndAResizeShowsTheNewestFrame) {
    CVideoShowWnd view;
    std::shared_ptr<MemoryPresenter> presenter;
    DuiLib::RECT rc{0, 0, 9, 5};
    ASSERT_NO_FATAL_FAILURE(Open(view, presenter, rc));
    const std::vector<BYTE> red = Solid(2), blue = Solid(0);
    view.InputFrame(long(red.size()), red.data());
    ASSERT_TRUE(PumpUntil([&] { return presenter->At(4, 2) == 0xFFC80000u; }, 5000));
    view.InputFrame(long(blue.size()), blue.data());
    ASSERT_TRUE(PumpUntil([&] { return presenter->At(4, 2) == 0xFF0000C8u; }, 5000));
    // Quiet once what came is drawn: no picture for a second.
    unsigned long count = view.PresentCount();
    // Returns false and takes the new count as soon as a present happens within `ms`. The outer
    // wait first needs a quiet half second; after that, a full second must pass with no picture.
    auto quiet = [&](unsigned ms) {
        for (auto start = std::chrono::steady_clock::now();
             std::chrono::steady_clock::now() - start < std::chrono::milliseconds(ms);) {
            PumpMessagesFor(20);
            if (view.PresentCount() != count) return count = view.PresentCount(), false;
        }
        return true;
    };
    ASSERT_TRUE(PumpUntil([&] { return quiet(500); }, 10000));
    EXPECT_TRUE(quiet(1000)) << "pictures drawn with nothing new";
    // At 12 by 6, pixel (6, 3), index 3 * 12 + 6, must be blue: the newest frame scaled again,
    // with no new frame sent.
    rc.right = 12, rc.bottom = 6;
    view.SetWindowRect(&rc);
    EXPECT_TRUE(PumpUntil(
        [&] {
            std::lock_guard<std::mutex> lock(presenter->m);
            return presenter->last.width == 12 && presenter->last.pixels[3 * 12 + 6] == 0xFF0000C8u;
        },
        5000));
    view.Destroy();
}

// A new level redraws the meter's corner alone, over the picture; hiding the meter clears that corner.
TEST_F(MicVideoWnd, ALevelRedrawsTheMeterCornerAlone) {
    CVideoShowVoiceWnd view;
    std::shared_ptr<MemoryPresenter> presenter;
    ASSERT_NO_FATAL_FAILURE(Open(view, presenter, {0, 0, 60, 40}));
    const std::vector<BYTE> red = Solid(2);
    view.InputFrame(long(red.size()), red.data());
    ASSERT_TRUE(PumpUntil([&] { return presenter->At(30, 20) == 0xFFC80000u; }, 5000));

    const short loud[9] = {32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767};
    // A 26 by 18 meter placed 5 pixels from the left and bottom of the 60 by 40 view, so its top
    // is at y 17.
    const mic::Rect corner{5, 40 - 18 - 5, 26, 18};
    struct Step {
        bool visible;
        // Row 34 is 17 + 17, the meter's bottom row, and column 5 is its first column.
        uint32_t barBottom;                                   // the first bar's lowest pixel (5, 34) afterwards
    } steps[] = {{true, 0xFF0EFF00u}, {false, 0xFFC80000u}};  // the meter's green bottom, then the picture
    for (const Step& step : steps) {
        const size_t before = presenter->Areas();
        view.SetMeterVisible(step.visible);
        view.SetVoiceSamples(loud);
        ASSERT_TRUE(PumpUntil([&] { return presenter->Areas() > before; }, 5000)) << step.visible;
        std::lock_guard<std::mutex> lock(presenter->m);
        const mic::Rect& area = presenter->areas.back();
        EXPECT_TRUE(area.x == corner.x && area.y == corner.y && area.w == corner.w && area.h == corner.h)
            << area.x << "," << area.y << " " << area.w << "x" << area.h;
        EXPECT_EQ(step.barBottom, presenter->last.pixels[34 * 60 + 5]) << step.visible;
        // Column 50 lies beyond the meter's columns 5 to 30, so it must keep the red picture.
        EXPECT_EQ(0xFFC80000u, presenter->last.pixels[34 * 60 + 50]);  // beside the meter: the picture
    }
    view.Destroy();
}

TEST_F(MicVideoWnd, FramesRoutedWhileTheViewIsDestroyedAndRecreatedAreSafe) {
    CVideoShowVoiceWnd view;
    DuiLib::RECT rc;
    rc.right = 32, rc.bottom = 24;
    ASSERT_EQ(1, view.Create(nullptr, &rc, ""));
    std::atomic<bool> run{true};
    std::thread media([&] {
        std::vector<BYTE> frame(16 * 12 * 3, 90);
        BITMAPINFOHEADER h;
        h.biWidth = 16, h.biHeight = 12, h.biBitCount = 24;
        short samples[9] = {100, 2000, 30000, 0, 1, 2, 3, 4, 5};
        while (run) {
            // The frame goes through the link's routing with a pointer to a view that the main
            // thread destroys and recreates 20 times. The test asks only that nothing crashes. The
            // thread is joined before the last Destroy.
            CMicLink::RouteVideo(frame.data(), &h, &view);
            view.SetVoiceSamples(samples);
        }
    });
    for (int i = 0; i < 20; ++i) {
        PumpMessagesFor(5);
        view.Destroy();
        ASSERT_EQ(1, view.Create(nullptr, &rc, ""));
    }
    run = false;
    media.join();
    view.Destroy();
}

TEST(MicVideo, MeterBarsFollowTheLevels) {
    struct Row {
        short sample;
        int height;
    } rows[] = {{32767, 17}, {-32768, 18}, {0, 0}, {16384, 16}, {1, 1}};
    for (const Row& r : rows) {
        short s[9];
        for (short& v : s) v = r.sample;
        mic::Image32 meter;
        CVideoShowVoiceWnd::PaintMeter(s, meter);
        for (int bar = 0; bar < 9; ++bar) {
            int h = 0;
            // Bars are 3 pixels apart, and nine of them make the meter 9 * 3 - 1 = 26 wide. A
            // pixel counts toward a bar when its alpha is not zero.
            for (int y = 0; y < 18; ++y) h += (meter.pixels[y * 26 + 3 * bar] >> 24) != 0;
            EXPECT_EQ(r.height, h) << r.sample;
            if (bar < 8) EXPECT_EQ(0u, meter.pixels[17 * 26 + 3 * bar + 2]);  // the gap stays transparent
        }
    }
}

TEST(MicVideo, OverlaysAreClippedToTheView) {
    mic::Image32 icon, target;
    icon.Create(10, 10, 0xFF112233u);
    target.Create(6, 6, 0xFF000000u);
    // The 10 by 10 icon at (-3, -4) covers target (0, 0). At (4, 4) it covers (5, 5), index 5 * 6
    // + 5 = 35, with the rest clipped.
    mic::BlendOnto(icon, target, -3, -4);  // overlapping the top-left corner
    mic::BlendOnto(icon, target, 4, 4);
    EXPECT_EQ(0xFF112233u, target.pixels[0]);
    EXPECT_EQ(0xFF112233u, target.pixels[35]);
    mic::Image32 half;
    half.Create(1, 1, 0x80FFFFFFu);
    mic::Image32 one;
    one.Create(1, 1, 0xFF000000u);
    mic::BlendOnto(half, one, 0, 0);
    EXPECT_EQ(0xFF7F7F7Fu, one.pixels[0]);  // ((127 * 1) >> 8) + 255 * 128 / 256
}

TEST(MicVideo, StripButtonsAreCountedFromTheRight) {
    // For a 236 by 240 view with 3 buttons, the buttons are counted from the right: x 230 is
    // button 0, 207 button 1 and 184 button 2. x 233, 240 and 150 fall between or beyond the
    // buttons, and y 100 lies above the strip.
    const int rows[][3] = {{230, 230, 0},  {233, 230, -1}, {207, 230, 1}, {150, 230, -1},
                           {230, 100, -1}, {240, 230, -1}, {184, 230, 2}};
    for (const auto& r : rows)
        EXPECT_EQ(r[2], CVideoShowControlWnd::HitTest(r[0], r[1], 236, 240, 3)) << r[0] << "," << r[1];
}

// The level rule alone; the settings dialog's meter takes it through the real capture path
// (SettingsTest.DeviceListsAndStoredNames).
TEST(MicVideo, PreviewLevelIsTheMeanOfTheFirstHundredSamples) {
    std::vector<short> pcm(2048, 0);
    // The first 100 of the 2048 samples hold 50 at 32767 and 50 at 0. The loud samples after them
    // must not count, and the result 49, not 50, shows the level is rounded down.
    for (int i = 0; i < 100; ++i) pcm[i] = i < 50 ? 32767 : 0;  // 50 samples of ~100, 50 of 0
    for (int i = 100; i < 2048; ++i) pcm[i] = 32767;
    EXPECT_EQ(49, CVideoDataCB::ChunkLevel(reinterpret_cast<BYTE*>(pcm.data()), 4096));
    // One byte is less than one sample, which gives -1.
    EXPECT_EQ(-1, CVideoDataCB::ChunkLevel(reinterpret_cast<BYTE*>(pcm.data()), 1));
}

struct StripOwner : IVideoShowControlCallBack {
    std::vector<int> clicks;
    // Only buttons 0 and 1 are active.
    bool IsControlActive(int index) override { return index == 0 || index == 1; }
    void OnClickControl(int index) override { clicks.push_back(index); }
    void OnDblClickControl(int) override {}
    void OnPaintControl(DuiLib::HDC, int, int, int, bool) override {}
};

TEST_F(MicVideoWnd, StripFollowsTheMouseAndClicksActiveButtons) {
    CVideoShowControlWnd view;
    StripOwner owner;
    view.SetCallBack(&owner);
    DuiLib::RECT rc;
    rc.right = 236, rc.bottom = 180;
    ASSERT_EQ(1, view.Create(nullptr, &rc, "", 3));
    HWND h = view.GetHWND();
    // The whole window answers as client area.
    EXPECT_EQ(HTCLIENT, SendMessage(h, WM_NCHITTEST, 0, 0));
    SendMessage(h, WM_MOUSEMOVE, 0, MAKELPARAM(230, 170));
    // Mouse moves are ignored until the strip is enabled.
    EXPECT_FALSE(view.IsMouseInside());  // the strip is off
    view.SetStripEnabled(true);
    SendMessage(h, WM_MOUSEMOVE, 0, MAKELPARAM(230, 170));
    EXPECT_TRUE(view.IsMouseInside());
    // (230, 170) is 10 pixels above the bottom of the 180-high view, the same spot as (230, 230)
    // in a 240-high one, so it hits button 0.
    EXPECT_EQ(0, view.GetHoverIndex());
    SendMessage(h, WM_SETCURSOR, 0, MAKELPARAM(230, 170));
    EXPECT_EQ(1, view.GetCursor());
    SendMessage(h, WM_LBUTTONDOWN, 0, MAKELPARAM(230, 170));
    SendMessage(h, WM_LBUTTONUP, 0, MAKELPARAM(230, 170));
    // Button 2 is inactive: the cursor falls back to 0, and a press followed by leaving records no
    // click. Only the full press and release on button 0 is recorded.
    SendMessage(h, WM_MOUSEMOVE, 0, MAKELPARAM(184, 170));  // button 2: not active
    SendMessage(h, WM_SETCURSOR, 0, MAKELPARAM(184, 170));
    EXPECT_EQ(0, view.GetCursor());
    SendMessage(h, WM_LBUTTONDOWN, 0, MAKELPARAM(184, 170));
    SendMessage(h, WM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(view.IsMouseInside());
    EXPECT_EQ(std::vector<int>{0}, owner.clicks);
    view.Destroy();
}

}  // namespace
