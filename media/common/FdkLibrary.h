// fdk-aac, opened with the first encoder or decoder rather than at start-up, with every function the encoder
// and the decoder call in it. Nothing calls one before FdkLibrary::Get().Open() succeeded.
#pragma once

#include "LazyLibrary.h"

namespace media {

#define VARNET_FDK_FUNCTIONS(F) \
    F(aacDecoder_Close)         \
    F(aacDecoder_DecodeFrame)   \
    F(aacDecoder_Fill)          \
    F(aacDecoder_GetStreamInfo) \
    F(aacDecoder_Open)          \
    F(aacEncClose)              \
    F(aacEncEncode)             \
    F(aacEncInfo)               \
    F(aacEncOpen)               \
    F(aacEncoder_SetParam)
VARNET_LAZY_LIBRARY(FdkLibrary, "libfdk-aac.so.2", "no sound is played or published", VARNET_FDK_FUNCTIONS)

}  // namespace media

#define VARNET_FDK_CALL(name) VARNET_LAZY_CALL(::media::FdkLibrary, name)
