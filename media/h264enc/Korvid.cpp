/*
 * Wraps x264 as a single-threaded H.264 baseline encoder whose library is loaded on first use.
 * Initialize checks the size, opens the library and builds parameters from the veryfast preset,
 * using CRF quality capped by a VBV rate limit. It then opens the encoder and allocates one I420
 * input picture that every EncodeFrame overwrites. EncodeHeader and EncodeFrame return x264's NAL
 * units as heap copies made by CopyOut, which the caller releases with CleanNAL. m_frameCounter
 * counts both kinds of call and supplies each frame's pts; Destroy releases the picture, the
 * encoder and the parameters, and Initialize calls it before reopening.
 */
#include "Korvid.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

extern "C" {
#include <x264.h>
}

#include "DebugLog.h"
#include "LazyLibrary.h"

namespace {

// x264, opened with the first encoder, not at start-up. The encoder's constructor carries the build number in
// its name (x264.h's macro x264_encoder_open gives it).
#define VARNET_X264_FUNCTIONS(F)   \
    F(x264_encoder_close)          \
    F(x264_encoder_delayed_frames) \
    F(x264_encoder_encode)         \
    F(x264_encoder_headers)        \
    F(x264_param_apply_profile)    \
    F(x264_param_default_preset)   \
    F(x264_picture_alloc)          \
    F(x264_picture_clean)          \
    F(x264_encoder_open)
// The soname carries the X264_BUILD number from the compiled-in header, so the loaded library is
// the one built against the same structures.
VARNET_LAZY_LIBRARY(X264Library, "libx264.so." VARNET_LAZY_STRING(X264_BUILD), "camera video is not published",
                    VARNET_X264_FUNCTIONS)

}  // namespace

// Each x264 call below goes through the lazily opened library. x264_encoder_open is left out
// because x264.h already defines it as a macro, so Initialize calls it explicitly through
// VARNET_LAZY_CALL.
#define x264_encoder_close VARNET_LAZY_CALL(X264Library, x264_encoder_close)
#define x264_encoder_delayed_frames VARNET_LAZY_CALL(X264Library, x264_encoder_delayed_frames)
#define x264_encoder_encode VARNET_LAZY_CALL(X264Library, x264_encoder_encode)
#define x264_encoder_headers VARNET_LAZY_CALL(X264Library, x264_encoder_headers)
#define x264_param_apply_profile VARNET_LAZY_CALL(X264Library, x264_param_apply_profile)
#define x264_param_default_preset VARNET_LAZY_CALL(X264Library, x264_param_default_preset)
#define x264_picture_alloc VARNET_LAZY_CALL(X264Library, x264_picture_alloc)
#define x264_picture_clean VARNET_LAZY_CALL(X264Library, x264_picture_clean)

void Korvid::EncoderClose::operator()(x264_t* encoder) const {
    x264_encoder_close(encoder);
}

// x264_picture_clean frees only the planes that x264_picture_alloc made; the struct itself came
// from new, so delete must follow.
void Korvid::PictureFree::operator()(x264_picture_t* picture) const {
    x264_picture_clean(picture);
    delete picture;
}

Korvid::Korvid() = default;

Korvid::~Korvid() {
    Destroy();
}

int Korvid::Initialize(int width, int height, int bitrateKbps, int fps, int keyint) {
    if (m_encoder) Destroy();
    // Sizes must be even because the I420 chroma planes are half size in both directions, which
    // EncodeFrame's copy relies on. The library is opened last, so bad arguments fail without
    // loading it.
    if (width <= 0 || height <= 0 || (width & 1) || (height & 1) || width > 4096 || height > 4096 || fps <= 0 ||
        bitrateKbps <= 0 || keyint <= 0 || !X264Library::Get().Open())
        return -1;
    m_param.reset(new (std::nothrow) x264_param_t);
    if (!m_param) return -1;
    x264_param_t* p = m_param.get();
    if (x264_param_default_preset(p, "veryfast", nullptr) < 0) {
        Destroy();
        return -1;
    }
    // One thread and no threaded lookahead; with scene-cut detection off, keyframes are placed
    // only by keyint.
    p->i_threads = 1;
    p->i_sync_lookahead = 0;
    p->i_width = width;
    p->i_height = height;
    p->i_fps_num = uint32_t(fps);
    p->i_fps_den = 1;
    p->i_keyint_max = keyint;
    p->i_scenecut_threshold = 0;
    // SPS and PPS are not repeated in keyframes, so the caller must send EncodeHeader's output
    // first; annexb gives start-code-prefixed NAL units.
    p->b_repeat_headers = 0;
    p->b_annexb = 1;
    p->i_log_level = X264_LOG_NONE;
    // Quality aims at CRF 26 and is never allowed worse than 45, while VBV caps the rate. For
    // example, 1000 kbit/s gives a 700 kbit buffer that starts half full.
    p->rc.i_rc_method = X264_RC_CRF;
    p->rc.f_rf_constant = 26;
    p->rc.f_rf_constant_max = 45;
    p->rc.i_vbv_max_bitrate = bitrateKbps;
    p->rc.i_vbv_buffer_size = (int)(0.7 * bitrateKbps);
    p->rc.f_vbv_buffer_init = 0.5f;
    // The baseline profile is applied after every setting, since it adjusts the parameters already
    // set.
    x264_param_apply_profile(p, "baseline");
    m_encoder.reset(VARNET_LAZY_CALL(X264Library, x264_encoder_open)(p));
    if (!m_encoder) {
        Destroy();
        std::fprintf(stderr, "x264 [error]: x264_encoder_open failed\n");
        return -1;
    }
    // The picture stays with the default deleter until x264_picture_alloc succeeds, so a failed
    // allocation never runs x264_picture_clean on planes that were never made.
    std::unique_ptr<x264_picture_t> picture(new (std::nothrow) x264_picture_t);
    if (!picture || x264_picture_alloc(picture.get(), X264_CSP_I420, width, height) < 0) {
        Destroy();
        return -1;
    }
    m_picture.reset(picture.release());
    m_frameCounter = 0;
    varnet::DebugLog("Korvid", m_debugId.c_str(), "encoder open %dx%d %d fps %d kbit/s key %d", width, height, fps,
                     bitrateKbps, keyint);
    return 0;
}

// Deep-copies x264's NAL array, since x264 reuses its own buffers on the next call. A count of
// zero or less succeeds with null and 0. If a payload allocation fails, CleanNAL frees the first i
// entries, which are the only ones holding data.
int Korvid::CopyOut(void* x264Nals, int n, TNAL*& nals, int& count) {
    const x264_nal_t* src = static_cast<const x264_nal_t*>(x264Nals);
    nals = nullptr;
    count = 0;
    if (n <= 0) return 0;
    TNAL* out = new (std::nothrow) TNAL[size_t(n)];
    if (!out) return -1;
    for (int i = 0; i < n; ++i) {
        out[i].type = src[i].i_type;
        out[i].data = new (std::nothrow) BYTE[size_t(src[i].i_payload)];
        if (!out[i].data) {
            CleanNAL(out, i);
            return -1;
        }
        out[i].size = src[i].i_payload;
        std::memcpy(out[i].data, src[i].p_payload, size_t(src[i].i_payload));
    }
    nals = out;
    count = n;
    return 0;
}

int Korvid::EncodeHeader(TNAL*& nals, int& count) {
    nals = nullptr;
    count = 0;
    if (!m_encoder) return -1;
    x264_nal_t* xn = nullptr;
    int n = 0;
    if (x264_encoder_headers(m_encoder.get(), &xn, &n) < 0) return -1;
    if (CopyOut(xn, n, nals, count) < 0) return -1;
    // The header counts as a frame, so a header followed by two frames gives those frames pts 1
    // and 2.
    ++m_frameCounter;
    return 0;
}

int Korvid::EncodeFrame(BYTE* i420, TNAL*& nals, int& count) {
    nals = nullptr;
    count = 0;
    if (!m_encoder || !m_picture || !i420) return -1;
    const int w = m_param->i_width;
    const int h = m_param->i_height;
    m_picture->i_pts = int64_t(m_frameCounter) * m_param->i_fps_den;
    // Plane by plane, honouring the picture's strides.
    const BYTE* src = i420;
    // The input is packed I420: Y is w by h, then U and V are each w/2 by h/2. For 640x480 that is
    // 307200, 76800 and 76800 bytes, copied row by row because the picture's strides may exceed
    // the width.
    for (int plane = 0; plane < 3; ++plane) {
        const int pw = plane == 0 ? w : w / 2;
        const int ph = plane == 0 ? h : h / 2;
        BYTE* dst = m_picture->img.plane[plane];
        const int stride = m_picture->img.i_stride[plane];
        for (int row = 0; row < ph; ++row) {
            std::memcpy(dst + size_t(row) * size_t(stride), src, size_t(pw));
            src += pw;
        }
    }
    x264_nal_t* xn = nullptr;
    int n = 0;
    x264_picture_t picOut;
    if (x264_encoder_encode(m_encoder.get(), &xn, &n, m_picture.get(), &picOut) < 0) {
        std::fprintf(stderr, "x264 [error]: x264_encoder_encode failed\n");
        return -1;
    }
    // x264 may hold frames back and return no NAL units; CopyOut then reports success with a count
    // of 0.
    if (CopyOut(xn, n, nals, count) < 0) return -1;
    ++m_frameCounter;
    return 0;
}

// The count must not exceed the entries whose data was allocated, as CopyOut's own failure path
// ensures.
void Korvid::CleanNAL(TNAL*& nals, int count) {
    if (!nals) return;
    for (int i = 0; i < count; ++i) delete[] nals[i].data;
    delete[] nals;
    nals = nullptr;
}

int Korvid::GetCurrentDelayedFrames() {
    return m_encoder ? x264_encoder_delayed_frames(m_encoder.get()) : 0;
}

int Korvid::Destroy() {
    m_picture.reset();
    m_encoder.reset();
    m_param.reset();
    m_frameCounter = 0;
    return 0;
}
