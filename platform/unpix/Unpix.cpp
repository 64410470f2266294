/*
 * Decodes H.264 Annex B data into 4:2:0 pictures through libavcodec, whose library is opened only
 * when the first decoder needs it. Initialize builds the decoder context, one reusable frame and
 * one packet. Decode and DecodeInPlace both pass their input through Run, which drains every
 * finished frame into a callback. Decode copies each accepted picture's three planes into the
 * caller's buffer, while DecodeInPlace hands out plane pointers into kept_, a frame that holds the
 * picture until the next call. Destroy frees every object and resets the size, so Initialize can
 * start over afterwards.
 */
#include "Unpix.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <cstring>
#include <mutex>

#include "LazyLibrary.h"

namespace {

// The codec library, opened with the first decoder, not at start-up: the program starts without it and the many
// codec libraries it brings.
#define VARNET_CODEC_FUNCTIONS(F) \
    F(av_frame_alloc)             \
    F(av_frame_free)              \
    F(av_frame_move_ref)          \
    F(av_frame_unref)             \
    F(av_log_set_level)           \
    F(av_new_packet)              \
    F(av_packet_alloc)            \
    F(av_packet_free)             \
    F(av_packet_unref)            \
    F(avcodec_alloc_context3)     \
    F(avcodec_find_decoder)       \
    F(avcodec_free_context)       \
    F(avcodec_open2)              \
    F(avcodec_receive_frame)      \
    F(avcodec_send_packet)
// The soname's suffix is the major version of the headers this file is compiled against, so the
// opened library matches the declarations the calls use.
VARNET_LAZY_LIBRARY(CodecLibrary, "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR), "video is not shown",
                    VARNET_CODEC_FUNCTIONS)

}  // namespace

// These defines come after the libavcodec includes, so the headers still declare the real names
// and only this file's calls are routed through the lazily opened library.
#define av_frame_alloc VARNET_LAZY_CALL(CodecLibrary, av_frame_alloc)
#define av_frame_free VARNET_LAZY_CALL(CodecLibrary, av_frame_free)
#define av_frame_move_ref VARNET_LAZY_CALL(CodecLibrary, av_frame_move_ref)
#define av_frame_unref VARNET_LAZY_CALL(CodecLibrary, av_frame_unref)
#define av_log_set_level VARNET_LAZY_CALL(CodecLibrary, av_log_set_level)
#define av_new_packet VARNET_LAZY_CALL(CodecLibrary, av_new_packet)
#define av_packet_alloc VARNET_LAZY_CALL(CodecLibrary, av_packet_alloc)
#define av_packet_free VARNET_LAZY_CALL(CodecLibrary, av_packet_free)
#define av_packet_unref VARNET_LAZY_CALL(CodecLibrary, av_packet_unref)
#define avcodec_alloc_context3 VARNET_LAZY_CALL(CodecLibrary, avcodec_alloc_context3)
#define avcodec_find_decoder VARNET_LAZY_CALL(CodecLibrary, avcodec_find_decoder)
#define avcodec_free_context VARNET_LAZY_CALL(CodecLibrary, avcodec_free_context)
#define avcodec_open2 VARNET_LAZY_CALL(CodecLibrary, avcodec_open2)
#define avcodec_receive_frame VARNET_LAZY_CALL(CodecLibrary, avcodec_receive_frame)
#define avcodec_send_packet VARNET_LAZY_CALL(CodecLibrary, avcodec_send_packet)

// The log level is set once per process, and only if the library opens; a failed open here is
// reported later by Initialize returning -1.
Unpix::Unpix() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (CodecLibrary::Get().Open()) av_log_set_level(AV_LOG_QUIET);
    });
}

Unpix::~Unpix() {
    Destroy();
}

// Returns 0 when a decoder is ready, which includes one that already was. Returns -1 when the
// library, the H.264 decoder or any allocation is missing; every failure after allocation leaves
// the object empty through Destroy.
int Unpix::Initialize() {
    if (ctx_) {
        return 0;
    }
    if (!CodecLibrary::Get().Open()) {
        return -1;
    }
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec) {
        return -1;
    }
    ctx_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!ctx_ || !frame_ || !packet_) {
        Destroy();
        return -1;
    }
    // One decoding thread, so libavcodec starts no worker threads of its own.
    ctx_->thread_count = 1;
    // The picture size is taken from the parameter set without cropping; deliver the coded size.
    ctx_->apply_cropping = 0;
    if (avcodec_open2(ctx_, codec, nullptr) < 0) {
        Destroy();
        return -1;
    }
    return 0;
}

// Returns -1 when no decoder is ready or the input is empty, and otherwise length, even when the
// packet could not be allocated or the decoder refused it: the whole buffer counts as used. take
// sees each frame before it is unreferenced, so it must copy or move the data out during the call.
template <class Take>
int Unpix::Run(const uint8_t* annexB, int length, Take take) {
    if (!ctx_ || !annexB || length <= 0) {
        return -1;
    }
    // When allocation fails, the input is dropped and still reported as used.
    if (av_new_packet(packet_, length) < 0) {
        return length;
    }
    memcpy(packet_->data, annexB, static_cast<size_t>(length));
    int rc = avcodec_send_packet(ctx_, packet_);
    if (rc == AVERROR(EAGAIN)) {
        // Output is pending: take it first, then the input goes in.
        while (avcodec_receive_frame(ctx_, frame_) == 0) {
            av_frame_unref(frame_);
        }
        // Frames drained just above are discarded and never reach take; the result of this second
        // send is not checked.
        avcodec_send_packet(ctx_, packet_);
    }
    av_packet_unref(packet_);
    // The loop ends when the decoder needs more input or reports any error, so one packet can hand
    // take zero, one or several frames.
    while (avcodec_receive_frame(ctx_, frame_) == 0) {
        take(frame_);
        av_frame_unref(frame_);
    }
    return length;
}

namespace {

// The picture's I420 byte count when it can be handed out (4:2:0, even size), else 0.
long PictureBytes(const AVFrame* f) {
    // Example: 640x480 gives 640*480*3/2 = 460800 bytes. An odd size such as 641x480, or any other
    // pixel format, gives 0. The 0x7FFFFFFF bound keeps the count castable to the int that outSize
    // holds.
    const bool yuv420 = f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUVJ420P;
    const long need = static_cast<long>(f->width) * f->height * 3 / 2;
    return yuv420 && f->width > 0 && f->height > 0 && f->width % 2 == 0 && f->height % 2 == 0 && need <= 0x7FFFFFFF
               ? need
               : 0;
}

}  // namespace

// outSize is the capacity on entry (a value of 0 or less selects kDefaultCapacity). On return it
// holds the picture's bytes when one was copied, the needed size when a picture was too large, and
// 0 otherwise. Each accepted frame overwrites i420Out from its start.
int Unpix::Decode(const uint8_t* annexB, int length, uint8_t* i420Out, int& outSize, bool& gotPicture) {
    gotPicture = false;
    const int capacity = outSize > 0 ? outSize : kDefaultCapacity;
    outSize = 0;
    return Run(annexB, length, [&](AVFrame* f) {
        const long need = PictureBytes(f);
        if (need > 0 && i420Out && need <= capacity) {
            const int w = f->width;
            const int h = f->height;
            uint8_t* dst = i420Out;
            for (int plane = 0; plane < 3; ++plane) {
                // Planes are packed with no padding. For 640x480: Y is 640x480 at offset 0, U is
                // 320x240 at 307200, and V is 320x240 at 384000.
                const int pw = plane ? w / 2 : w;
                const int ph = plane ? h / 2 : h;
                const uint8_t* src = f->data[plane];
                for (int y = 0; y < ph; ++y) {
                    // Rows go one at a time because linesize can exceed the visible width.
                    memcpy(dst, src + static_cast<long>(y) * f->linesize[plane], static_cast<size_t>(pw));
                    dst += pw;
                }
            }
            width_ = w;
            height_ = h;
            outSize = static_cast<int>(need);
            gotPicture = true;
        } else if (need > capacity) {
            outSize = static_cast<int>(need);  // refused: the caller may say so
        }
    });
}

int Unpix::DecodeInPlace(const uint8_t* annexB, int length, UnpixPicture& picture, int& outSize, bool& gotPicture) {
    gotPicture = false;
    // The picture is reset first, so no pointer from an earlier call is returned when nothing
    // decodes.
    picture = UnpixPicture();
    if (!ctx_) {
        // A stood-in decoder: its Decode writes a packed picture.
        const int capacity = outSize > 0 ? outSize : kDefaultCapacity;
        // packed_ only grows, zero-filled, to the requested capacity; outSize is set to that
        // capacity so Decode applies the same limit.
        if (packed_.size() < static_cast<size_t>(capacity)) {
            packed_.assign(static_cast<size_t>(capacity), 0);
        }
        outSize = capacity;
        const int rc = Decode(annexB, length, packed_.data(), outSize, gotPicture);
        if (gotPicture) {
            picture.packed = packed_.data();
        }
        return rc;
    }
    // kept_ is allocated on the first in-place decode and lives until Destroy.
    if (!kept_ && !(kept_ = av_frame_alloc())) {
        return -1;
    }
    // The previous picture is released here, so pointers handed out by the last call become
    // invalid as soon as this runs.
    av_frame_unref(kept_);
    const int capacity = outSize > 0 ? outSize : kDefaultCapacity;
    outSize = 0;
    return Run(annexB, length, [&](AVFrame* f) {
        const long need = PictureBytes(f);
        if (need > 0 && need <= capacity) {
            av_frame_unref(kept_);
            // The buffers move to kept_ without copying and f is left blank, so Run's unref of f
            // afterwards frees nothing the picture uses.
            av_frame_move_ref(kept_, f);
            for (int plane = 0; plane < 3; ++plane) {
                picture.plane[plane] = kept_->data[plane];
                picture.stride[plane] = kept_->linesize[plane];
            }
            width_ = kept_->width;
            height_ = kept_->height;
            outSize = static_cast<int>(need);
            gotPicture = true;
        } else if (need > capacity) {
            outSize = static_cast<int>(need);
        }
    });
}

// Each free call nulls its pointer, so Destroy can run twice, for example explicitly and again
// from the destructor. packed_ keeps its memory.
void Unpix::Destroy() {
    if (ctx_) {
        avcodec_free_context(&ctx_);
    }
    if (frame_) {
        av_frame_free(&frame_);
    }
    if (kept_) {
        av_frame_free(&kept_);
    }
    if (packet_) {
        av_packet_free(&packet_);
    }
    width_ = height_ = 0;
}
