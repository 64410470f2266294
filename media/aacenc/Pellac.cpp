/*
 * Wraps an fdk-aac encoder that turns 16-bit interleaved PCM into ADTS AAC frames, with the
 * library's entry points routed through VARNET_FDK_CALL. Init closes any earlier encoder, checks
 * the format, sets the parameters, finishes set-up and reports the stream's configuration.
 * EncodeFrame then adds each call's samples to a leftover store and encodes from that store.
 * UnInit, which the destructor and Init also run, closes the handle and empties the store.
 */
#include "Pellac.h"

#include <fdk-aac/aacenc_lib.h>

#include "FdkLibrary.h"

#include <algorithm>
#include <cstring>

#include "DebugLog.h"

#define aacEncClose VARNET_FDK_CALL(aacEncClose)
#define aacEncEncode VARNET_FDK_CALL(aacEncEncode)
#define aacEncInfo VARNET_FDK_CALL(aacEncInfo)
#define aacEncOpen VARNET_FDK_CALL(aacEncOpen)
#define aacEncoder_SetParam VARNET_FDK_CALL(aacEncoder_SetParam)

namespace {
HANDLE_AACENCODER H(void* p) {
    return static_cast<HANDLE_AACENCODER>(p);
}
}  // namespace

Pellac::Pellac() : m_handle(nullptr) {}

Pellac::~Pellac() {
    UnInit();
}

// Fails for anything but 16-bit mono or stereo at a positive rate and 0..2000 kbps, or when the
// library cannot be opened. A failure after the encoder opened closes it again, so the object
// stays uninitialised.
bool Pellac::Init(int sampleRate, int bitrateKbps, int channels, int bitsPerSample, int objectType, AEncInfo* info) {
    UnInit();
    if (bitsPerSample != 16 || channels < 1 || channels > 2 || sampleRate <= 0 || bitrateKbps < 0 ||
        bitrateKbps > 2000 || !media::FdkLibrary::Get().Open())
        return false;
    // Object type 29 adds parametric stereo, which needs a stereo input, so mono input asks for
    // type 5 instead.
    if (channels == 1 && objectType == 29) objectType = 5;
    HANDLE_AACENCODER h = nullptr;
    if (aacEncOpen(&h, 0, UINT(channels)) != AACENC_OK) return false;
    const struct {
        AACENC_PARAM param;
        UINT value;
    } params[] = {
        {AACENC_AOT, UINT(objectType)},
        {AACENC_SAMPLERATE, UINT(sampleRate)},
        {AACENC_CHANNELMODE, UINT(channels)},
        {AACENC_CHANNELORDER, 1},  // WAV order
        {AACENC_BITRATE, UINT(bitrateKbps) * 1000},
        {AACENC_BITRATEMODE, 3},
        {AACENC_TRANSMUX, TT_MP4_ADTS},
        {AACENC_AFTERBURNER, 1},
    };
    for (const auto& p : params) {
        if (aacEncoder_SetParam(h, p.param, p.value) != AACENC_OK) {
            varnet::DebugLog("Pellac", m_debugId.c_str(), "parameter %d = %u refused", int(p.param), p.value);
            aacEncClose(&h);
            return false;
        }
    }
    AACENC_InfoStruct encInfo;
    std::memset(&encInfo, 0, sizeof(encInfo));
    // Encoding with every argument null applies the parameters. Two config bytes are read below,
    // hence the check that confSize is at least 2.
    if (aacEncEncode(h, nullptr, nullptr, nullptr, nullptr) != AACENC_OK || aacEncInfo(h, &encInfo) != AACENC_OK ||
        encInfo.confSize < 2) {
        varnet::DebugLog("Pellac", m_debugId.c_str(), "encoder set-up failed (%d Hz, %d ch, type %d)", sampleRate,
                         channels, objectType);
        aacEncClose(&h);
        return false;
    }
    if (info) {
        // The first two config bytes hold a 5-bit object type, a 4-bit sampling frequency index
        // and a 4-bit channel configuration; profile is the object type minus one. Example: 0x12
        // 0x10 gives type 2 and so profile 1, index ((0x12 << 1) & 0x0F) | (0x10 >> 7) = 4, and
        // channels (0x10 >> 3) & 0x0F = 2.
        info->profile = (encInfo.confBuf[0] >> 3) - 1;
        info->samplingFrequencyIndex = ((encInfo.confBuf[0] << 1) & 0x0F) | (encInfo.confBuf[1] >> 7);
        info->channelConfiguration = (encInfo.confBuf[1] >> 3) & 0x0F;
        info->frameLength = int(encInfo.frameLength);
        info->maxOutputBytes = int(encInfo.maxOutBufBytes);
    }
    m_handle = h;
    m_channels = channels;
    m_frameLength = int(encInfo.frameLength);
    return true;
}

int Pellac::EncodeFrame(void* pcm, int pcmBytes, void* out, int outBytes) {
    // Returns the ADTS bytes written. It returns 0 for invalid arguments, for an encoder error, or
    // when no frame came out yet. An odd pcmBytes drops its last byte.
    if (!m_handle || !out || outBytes <= 0 || pcmBytes < 0 || (pcmBytes > 0 && !pcm)) return 0;
    try {
        // Earlier leftovers go first; the leftover store holds at most a few frames.
        const size_t given = size_t(pcmBytes) / 2;
        // The limit is four frames of interleaved samples: 1024-sample frames in stereo give 1024
        // * 2 * 4 = 8192 shorts, and beyond that the oldest samples are dropped.
        const size_t maxCarry = size_t(m_frameLength) * size_t(m_channels) * 4;
        m_carry.insert(m_carry.end(), static_cast<const short*>(pcm), static_cast<const short*>(pcm) + given);
        if (m_carry.size() > maxCarry) m_carry.erase(m_carry.begin(), m_carry.end() - std::ptrdiff_t(maxCarry));

        void* inPtr = m_carry.data();
        INT inId = IN_AUDIO_DATA, inSize = INT(m_carry.size() * 2), inElSize = 2;
        void* outPtr = out;
        INT outId = OUT_BITSTREAM_DATA, outSize = outBytes, outElSize = 1;
        AACENC_BufDesc inDesc = {1, &inPtr, &inId, &inSize, &inElSize};
        AACENC_BufDesc outDesc = {1, &outPtr, &outId, &outSize, &outElSize};
        AACENC_InArgs inArgs = {INT(m_carry.size()), 0};
        AACENC_OutArgs outArgs;
        std::memset(&outArgs, 0, sizeof(outArgs));
        const AACENC_ERROR err = aacEncEncode(H(m_handle), &inDesc, &outDesc, &inArgs, &outArgs);
        if (err != AACENC_OK) {
            // On an error the store is emptied, so the next call starts from fresh samples.
            m_carry.clear();
            return 0;
        }
        // Only the samples the encoder reports as consumed leave the store, clamped to its size;
        // the rest wait for the next call.
        const size_t taken = std::min(m_carry.size(), size_t(std::max(outArgs.numInSamples, 0)));
        m_carry.erase(m_carry.begin(), m_carry.begin() + std::ptrdiff_t(taken));
        return std::min(outArgs.numOutBytes, outBytes);
    } catch (...) {
        m_carry.clear();
        return 0;
    }
}

void Pellac::UnInit() {
    if (m_handle) {
        HANDLE_AACENCODER h = H(m_handle);
        aacEncClose(&h);
        m_handle = nullptr;
    }
    // Resetting the store and the sizes means a later Init starts with no leftovers.
    m_carry.clear();
    m_channels = 0;
    m_frameLength = 0;
}
