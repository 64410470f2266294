// One reference-counted SDL audio subsystem for every library of the process. The lock is an inline
// function's static, so the dynamic linker gives all shared libraries the same one: these functions
// stay visible also in libraries that hide their other symbols. SDL's library is opened with the first
// acquisition, not at start-up (the program starts without it and the sound libraries it brings); nothing calls
// its functions before an acquisition succeeded.
#pragma once

#include <SDL2/SDL.h>

#include <mutex>

#include "LazyLibrary.h"

#pragma GCC visibility push(default)

// SDL's library and every function of it the program calls.
#define VARNET_SDL_FUNCTIONS(F) \
    F(SDL_CloseAudioDevice)     \
    F(SDL_GetAudioDeviceName)   \
    F(SDL_GetAudioDeviceStatus) \
    F(SDL_GetError)             \
    F(SDL_GetNumAudioDevices)   \
    F(SDL_InitSubSystem)        \
    F(SDL_OpenAudioDevice) F(SDL_PauseAudioDevice) F(SDL_QuitSubSystem) F(SDL_SetHint) F(SDL_TLSCleanup) F(SDL_memset)
VARNET_LAZY_LIBRARY(SdlLibrary, "libSDL2-2.0.so.0", "sound plays silently and the microphone is unavailable",
                    VARNET_SDL_FUNCTIONS)

#define SDL_CloseAudioDevice VARNET_LAZY_CALL(SdlLibrary, SDL_CloseAudioDevice)
#define SDL_GetAudioDeviceName VARNET_LAZY_CALL(SdlLibrary, SDL_GetAudioDeviceName)
#define SDL_GetAudioDeviceStatus VARNET_LAZY_CALL(SdlLibrary, SDL_GetAudioDeviceStatus)
#define SDL_GetError VARNET_LAZY_CALL(SdlLibrary, SDL_GetError)
#define SDL_GetNumAudioDevices VARNET_LAZY_CALL(SdlLibrary, SDL_GetNumAudioDevices)
#define SDL_InitSubSystem VARNET_LAZY_CALL(SdlLibrary, SDL_InitSubSystem)
#define SDL_OpenAudioDevice VARNET_LAZY_CALL(SdlLibrary, SDL_OpenAudioDevice)
#define SDL_PauseAudioDevice VARNET_LAZY_CALL(SdlLibrary, SDL_PauseAudioDevice)
#define SDL_QuitSubSystem VARNET_LAZY_CALL(SdlLibrary, SDL_QuitSubSystem)
#define SDL_SetHint VARNET_LAZY_CALL(SdlLibrary, SDL_SetHint)
#define SDL_TLSCleanup VARNET_LAZY_CALL(SdlLibrary, SDL_TLSCleanup)
#define SDL_memset VARNET_LAZY_CALL(SdlLibrary, SDL_memset)

inline std::mutex& SdlAudioMutex() {
    static std::mutex m;
    return m;
}

// SDL keeps an error buffer for every thread that calls it and frees it only for threads it started:
// a thread of ours that called it frees its own when it ends.
inline void SdlAudioNoteThread() {
    struct Cleanup {
        ~Cleanup() {
            if (SdlLibrary::Get().IsOpen()) SDL_TLSCleanup();
        }
    };
    static thread_local Cleanup cleanup;
    (void)cleanup;
}

// Starts the audio subsystem (or adds a reference); false when SDL cannot (SdlAudioError says why).
inline bool SdlAudioAcquire() {
    if (!SdlLibrary::Get().Open()) return false;
    SdlAudioNoteThread();
    std::lock_guard<std::mutex> lock(SdlAudioMutex());
    // SIGINT and SIGTERM stay the program's: SDL would turn them into quit events that nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

inline void SdlAudioRelease() {
    if (!SdlLibrary::Get().IsOpen()) return;
    SdlAudioNoteThread();
    std::lock_guard<std::mutex> lock(SdlAudioMutex());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// Why SDL's last call on this thread failed, or why its library is unavailable.
inline const char* SdlAudioError() {
    return SdlLibrary::Get().IsOpen() ? SDL_GetError() : SdlLibrary::Get().Failure();
}

#pragma GCC visibility pop
