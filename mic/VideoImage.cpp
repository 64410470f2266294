/*
 * Creates, clips, scales, copies and blends 32-bit pixel images. An image owns a flat row-major
 * vector that every routine indexes as y * width + x, and copies and blends are clipped to both
 * images first. ScaleBilinear turns B, G, R camera frames into an image using integer fixed point.
 * When the CPU has AVX2, vector helpers compute the bulk of each row with the same sums, and the
 * plain loop finishes the tail. Picture files come in through gdk-pixbuf and are stretched onto a
 * canvas with cairo.
 */
#include "VideoImage.h"

#include "ZqLib.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <immintrin.h>

#include <algorithm>

namespace mic {

// A non-positive size gives an empty image with its memory returned; otherwise every pixel is set
// to fill, so Create(2, 3) makes 6 zero pixels.
void Image32::Create(int w, int h, uint32_t fill) {
    if (w <= 0 || h <= 0) {
        Release();
        return;
    }
    width = w;
    height = h;
    pixels.assign(static_cast<size_t>(w) * h, fill);
}

void Image32::Release() {
    width = height = 0;
    pixels.clear();
    pixels.shrink_to_fit();
}

// Bits per row are rounded up to whole 32-bit words, then turned into bytes: width 641 at 24 bits
// gives (15384 + 31) / 32 = 481 words, 1924 bytes.
int FrameStride(int width, int bits) {
    return ((width * bits + 31) / 32) * 4;
}

namespace {

// Fixed point with 11 fraction bits: the weighted sums of 255 stay below 2^31.
constexpr int kScaleBits = 11;
// kScaleOne (2048) is a weight of 1.0; kScaleMask keeps the fraction of a scaled position.
constexpr uint32_t kScaleOne = 1u << kScaleBits, kScaleMask = kScaleOne - 1;

// The two source rows blended, 16 values at a time (exactly the plain loop's sums); returns the values done.
__attribute__((target("avx2"))) size_t BlendRowsAvx2(const uint8_t* r0, const uint8_t* r1, uint32_t wy0, uint32_t wy1,
                                                     uint32_t* b, size_t n) {
    // Each 32-bit lane holds the pair (wy0 low, wy1 high) that madd multiplies against; each
    // weight is at most 2048, so it fits a signed 16-bit lane.
    const __m256i w = _mm256_set1_epi32(int(wy0 | (wy1 << 16)));
    size_t k = 0;
    // Only whole blocks of 16 are done here; the caller's plain loop continues from the returned
    // k, so n need not be a multiple of 16.
    for (; k + 16 <= n; k += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + k));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + k));
        // Pairs (r0[k], r1[k]) as 16-bit values, each pair times (wy0, wy1) summed into 32 bits.
        const __m256i lo = _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(a, c));
        const __m256i hi = _mm256_cvtepu8_epi16(_mm_unpackhi_epi8(a, c));
        // madd leaves r0[k] * wy0 + r1[k] * wy1 in each 32-bit lane, the same sum the scalar loop
        // stores; lo covers values k to k+7 and hi covers k+8 to k+15.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(b + k), _mm256_madd_epi16(lo, w));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(b + k + 8), _mm256_madd_epi16(hi, w));
    }
    return k;
}

// Eight target pixels at a time from the blended row; returns the pixels done.
__attribute__((target("avx2"))) int PixelsAvx2(const uint32_t* b, const int32_t* x0, const int32_t* x1,
                                               const int32_t* wx, uint32_t* out, int width) {
    // alpha puts 0xFF in the top byte of every result, as the scalar loop does by ORing
    // 0xFF000000.
    const __m256i one = _mm256_set1_epi32(int(kScaleOne)), alpha = _mm256_set1_epi32(int(0xFF000000u));
    const int* base = reinterpret_cast<const int*>(b);
    int j = 0;
    for (; j + 8 <= width; j += 8) {
        const __m256i i0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x0 + j));
        const __m256i i1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x1 + j));
        const __m256i w1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wx + j));
        const __m256i w0 = _mm256_sub_epi32(one, w1);
        __m256i px = alpha;
        for (int c = 0; c < 3; ++c) {
            // The offsets are already value indices (column times 3), and scale 4 turns them into
            // bytes, so this gathers b[x0 * 3 + c]. Channel c ends at bits 8c, blue first.
            const __m256i p = _mm256_i32gather_epi32(base + c, i0, 4);
            const __m256i q = _mm256_i32gather_epi32(base + c, i1, 4);
            // Each product is at most 255 * 2048 * 2048, below 2^31, so the low 32 bits are exact;
            // the shift by 22 removes both scales.
            const __m256i v = _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(p, w0), _mm256_mullo_epi32(q, w1)),
                                                2 * kScaleBits);
            px = _mm256_or_si256(px, _mm256_slli_epi32(v, 8 * c));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), px);
    }
    return j;
}

bool ScaleWithAvx2() {
    // Checked once by the static initialiser; later calls only read the cached answer.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

}  // namespace

void ScaleBilinear(const uint8_t* src, int srcW, int srcH, int srcRowBytes, Image32& dst) {
    // A null source, a non-positive source size or an empty target leaves dst untouched; dst's own
    // size chooses the scale.
    if (!src || srcW <= 0 || srcH <= 0 || dst.Empty()) return;
    const int W = dst.width, H = dst.height;
    constexpr int kBits = kScaleBits;
    constexpr uint32_t kOne = kScaleOne, kMask = kScaleMask;
    // Each target column's two source value offsets and weight (the exact position, truncated).
    // Kept by the thread from call to call: a view scales every frame to the same size.
    thread_local std::vector<int32_t> col0, col1, colW;
    thread_local std::vector<uint32_t> blend;
    col0.resize(static_cast<size_t>(W));
    col1.resize(static_cast<size_t>(W));
    colW.resize(static_cast<size_t>(W));
    for (int j = 0; j < W; ++j) {
        // The position is in source columns times 2048, computed in 64 bits so the shift cannot
        // overflow. For srcW 640, W 320 and j 1: x = 639 * 2048 / 320 = 4089, so x0 = 1, x1 = 2,
        // the weight is 4089 & 2047 = 2041, and the offsets stored are 3 and 6.
        const uint64_t x = (static_cast<uint64_t>(srcW - 1) * static_cast<uint64_t>(j) << kBits) / uint64_t(W);
        const uint32_t x0 = std::min<uint32_t>(uint32_t(x >> kBits), uint32_t(srcW - 1));
        // The right neighbour is clamped to the last column; with srcW 1 both neighbours are
        // column 0.
        const uint32_t x1 = std::min<uint32_t>(x0 + 1, uint32_t(srcW - 1));
        col0[size_t(j)] = int32_t(x0 * 3);
        col1[size_t(j)] = int32_t(x1 * 3);
        colW[size_t(j)] = int32_t(uint32_t(x) & kMask);
    }
    // The two source rows blended first, then each target pixel from its two columns of that blend; with
    // AVX2 both passes run eight or sixteen at a time with the same integer sums.
    const bool avx2 = ScaleWithAvx2();
    const size_t rowValues = static_cast<size_t>(srcW) * 3;
    blend.resize(rowValues);
    for (int i = 0; i < H; ++i) {
        const uint64_t y = (static_cast<uint64_t>(srcH - 1) * static_cast<uint64_t>(i) << kBits) / uint64_t(H);
        const int y0 = std::min(static_cast<int>(y >> kBits), srcH - 1);
        const int y1 = std::min(y0 + 1, srcH - 1);
        // wy0 is the complement of the fraction wy1, so the two row weights always sum to 2048.
        const uint32_t wy1 = uint32_t(y) & kMask, wy0 = kOne - wy1;
        // Rows are located by srcRowBytes, but each row reads only srcW * 3 values.
        const uint8_t* r0 = src + static_cast<size_t>(y0) * srcRowBytes;
        const uint8_t* r1 = src + static_cast<size_t>(y1) * srcRowBytes;
        uint32_t* b = blend.data();
        size_t k = avx2 ? BlendRowsAvx2(r0, r1, wy0, wy1, b, rowValues) : 0;
        for (; k < rowValues; ++k) b[k] = r0[k] * wy0 + r1[k] * wy1;
        uint32_t* out = dst.pixels.data() + static_cast<size_t>(i) * W;
        int j = avx2 ? PixelsAvx2(b, col0.data(), col1.data(), colW.data(), out, W) : 0;
        for (; j < W; ++j) {
            const uint32_t *p = b + col0[size_t(j)], *q = b + col1[size_t(j)];
            const uint32_t wx1 = uint32_t(colW[size_t(j)]), wx0 = kOne - wx1;
            // Shifting by 22 removes both 2048 scales. With equal rows holding 100 and 200 and wx1
            // = 1024: (204800 * 1024 + 409600 * 1024) >> 22 = 150.
            const uint32_t blue = (p[0] * wx0 + q[0] * wx1) >> (2 * kBits);
            const uint32_t green = (p[1] * wx0 + q[1] * wx1) >> (2 * kBits);
            const uint32_t red = (p[2] * wx0 + q[2] * wx1) >> (2 * kBits);
            out[j] = 0xFF000000u | (red << 16) | (green << 8) | blue;
        }
    }
}

Rect Rect::Intersect(const Rect& o) const {
    const int l = std::max(x, o.x), t = std::max(y, o.y);
    const int r = std::min(x + w, o.x + o.w), b = std::min(y + h, o.y + o.h);
    // Right and bottom edges are exclusive. A zero or negative overlap gives the default empty
    // Rect, never a negative size.
    return r > l && b > t ? Rect{l, t, r - l, b - t} : Rect{};
}

Rect Rect::Unite(const Rect& o) const {
    if (o.Empty()) return *this;
    if (Empty()) return o;
    const int l = std::min(x, o.x), t = std::min(y, o.y);
    return {l, t, std::max(x + w, o.x + o.w) - l, std::max(y + h, o.y + o.h) - t};
}

void CopyArea(const Image32& src, Image32& dst, const Rect& area) {
    // Clipping to both images keeps every row and the run of r.w pixels inside both buffers; an
    // empty intersection copies no rows.
    const Rect r = area.Intersect(Rect::Of(src)).Intersect(Rect::Of(dst));
    for (int y = r.y; y < r.y + r.h; ++y)
        std::copy_n(src.pixels.data() + static_cast<size_t>(y) * src.width + r.x, r.w,
                    dst.pixels.data() + static_cast<size_t>(y) * dst.width + r.x);
}

void BlendOnto(const Image32& src, Image32& dst, int col, int row, const Rect* clip) {
    if (src.Empty() || dst.Empty()) return;
    // Pixels are tested against bounds one by one, so src may lie partly off dst or outside clip.
    const Rect bounds = clip ? clip->Intersect(Rect::Of(dst)) : Rect::Of(dst);
    for (int y = 0; y < src.height; ++y) {
        int ty = row + y;
        if (ty < bounds.y || ty >= bounds.y + bounds.h) continue;
        for (int x = 0; x < src.width; ++x) {
            int tx = col + x;
            if (tx < bounds.x || tx >= bounds.x + bounds.w) continue;
            uint32_t s = src.pixels[static_cast<size_t>(y) * src.width + x];
            uint32_t& t = dst.pixels[static_cast<size_t>(ty) * dst.width + tx];
            uint32_t a = s >> 24;
            if (a == 0) continue;
            if (a == 255) {
                t = s;
                continue;
            }
            // The target's alpha is kept; only the three colour channels mix.
            uint32_t out = t & 0xFF000000u;
            for (int c = 0; c < 3; ++c) {
                uint32_t sc = (s >> (8 * c)) & 0xFF, tc = (t >> (8 * c)) & 0xFF;
                // For a = 128, target 200 and source 100: (127 * 201) >> 8 = 99, plus 100 * 128 /
                // 256 = 50, gives 149.
                uint32_t v = (((255 - a) * (tc + 1)) >> 8) + sc * a / 256;
                out |= std::min<uint32_t>(v, 255) << (8 * c);
            }
            t = out;
        }
    }
}

bool LoadImageFile(const std::string& gbkPath, Image32& out) {
    // out is emptied first, so every failing path leaves it empty and the return below false.
    out.Release();
    if (gbkPath.empty()) return false;
    std::string path = Charset::GbkToUtf8(gbkPath);
    GdkPixbuf* pb = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    if (!pb) return false;
    int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    int n = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
    bool alpha = gdk_pixbuf_get_has_alpha(pb);
    const guchar* px = gdk_pixbuf_read_pixels(pb);
    // Pictures over 8192 on a side, or with fewer than three channels, leave out empty; the pixbuf
    // is still released below.
    if (w > 0 && h > 0 && w <= 8192 && h <= 8192 && n >= 3) {
        out.Create(w, h);
        for (int y = 0; y < h; ++y) {
            const guchar* p = px + static_cast<size_t>(y) * stride;
            for (int x = 0; x < w; ++x, p += n) {
                // gdk-pixbuf bytes come as R, G, B (then A), so p[0] goes to bits 16-23; a picture
                // without alpha becomes opaque.
                uint32_t a = alpha ? p[3] : 255;
                out.pixels[static_cast<size_t>(y) * w + x] =
                    (a << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
            }
        }
    }
    g_object_unref(pb);
    return !out.Empty();
}

void StretchImage(const Image32& src, Image32& dst) {
    if (dst.Empty()) return;
    // The target is filled with white first, so an empty source leaves dst white. Painting over
    // opaque white gives opaque pixels, which read the same straight or premultiplied.
    std::fill(dst.pixels.begin(), dst.pixels.end(), 0xFFFFFFFFu);
    if (src.Empty()) return;
    // cairo wants premultiplied pixels.
    std::vector<uint32_t> pre(src.pixels.size());
    for (size_t i = 0; i < pre.size(); ++i) {
        uint32_t p = src.pixels[i], a = p >> 24;
        // Premultiplying truncates: red 200 at alpha 128 becomes 200 * 128 / 255 = 100.
        uint32_t r = ((p >> 16) & 0xFF) * a / 255, g = ((p >> 8) & 0xFF) * a / 255, b = (p & 0xFF) * a / 255;
        pre[i] = (a << 24) | (r << 16) | (g << 8) | b;
    }
    // Both surfaces wrap the vectors' own memory, so pre and dst.pixels must not be resized while
    // the surfaces live; both are destroyed before returning.
    cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pre.data()),
                                                             CAIRO_FORMAT_ARGB32, src.width, src.height, src.width * 4);
    cairo_surface_t* d = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(dst.pixels.data()),
                                                             CAIRO_FORMAT_ARGB32, dst.width, dst.height, dst.width * 4);
    cairo_t* cr = cairo_create(d);
    // The scale maps the source's size onto dst's, so the source painted at (0, 0) covers the
    // whole target.
    cairo_scale(cr, static_cast<double>(dst.width) / src.width, static_cast<double>(dst.height) / src.height);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Flush makes cairo finish writing into dst.pixels before the surface goes.
    cairo_surface_flush(d);
    cairo_surface_destroy(d);
    cairo_surface_destroy(s);
}

}  // namespace mic
