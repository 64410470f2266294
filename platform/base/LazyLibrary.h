// A shared library opened with its first use rather than at start-up: the program starts without it and the
// libraries it brings. Open() opens it and resolves every function the program calls in it, all at once; when the
// library or any of those functions is missing the library is unavailable for the rest of the process, and one
// line on standard error names it, says why and what the program goes without. A function is handed out only
// while the library is open: a call that did not check Open() ends the program with a line naming the library
// and the function, never through a null pointer.
//
//   #define VARNET_SDL_FUNCTIONS(F) F(SDL_GetError) F(SDL_InitSubSystem)
//   VARNET_LAZY_LIBRARY(SdlLibrary, "libSDL2-2.0.so.0", "no sound, no microphone", VARNET_SDL_FUNCTIONS)
//   #define SDL_InitSubSystem VARNET_LAZY_CALL(SdlLibrary, SDL_InitSubSystem)   // after the declaration above
//   ...
//   if (!SdlLibrary::Get().Open()) return false;
//   SDL_InitSubSystem(SDL_INIT_AUDIO);
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

namespace varnet {

class LazyLibrary {
public:
    // `soname` as the dynamic linker finds it; `loss`, what the program lacks without it; `names`, every function
    // the program calls in it (`count` of them). The texts are the caller's and live as long as the process.
    LazyLibrary(const char* soname, const char* loss, const char* const* names, size_t count);
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    // Opens the library and resolves every function, the first time it is called; later calls give the same
    // answer. Any thread.
    bool Open();
    // Whether Open() has succeeded (never opens).
    bool IsOpen() const { return m_open.load(std::memory_order_acquire); }

    const char* Name() const { return m_soname; }
    // After Open() gave false: why ("<soname>: cannot open shared object file ...", "<soname> has no <function>").
    const char* Failure() const { return m_failure.c_str(); }

    // The function at `index` of the names; ends the program when the library is not open.
    void* Function(size_t index) const {
        if (!IsOpen()) CalledUnopened(index);
        return m_functions[index];
    }

private:
    [[noreturn]] void CalledUnopened(size_t index) const;
    void Load();

    const char* const m_soname;
    const char* const m_loss;
    const char* const* const m_names;
    const size_t m_count;
    std::once_flag m_once;
    std::atomic<bool> m_open{false};
    std::unique_ptr<void*[]> m_functions;  // every entry set once m_open is
    std::string m_failure;                 // written inside m_once only
};

}  // namespace varnet

// A macro's value as a string ("libx264.so." VARNET_LAZY_STRING(X264_BUILD)).
#define VARNET_LAZY_STRING(x) VARNET_LAZY_QUOTE(x)
#define VARNET_LAZY_QUOTE(x) #x
#define VARNET_LAZY_NAME(name) VARNET_LAZY_STRING(name),
#define VARNET_LAZY_INDEX(name) name,

// Declares the struct `Type`: Type::Get() is its loader of `soname` (one in each shared object that declares it),
// and Type::<function> the index of each function FUNCTIONS(F) lists as F(function). Declare it before the macros
// that name its functions. The loader is never destroyed: a call made while the program ends still finds its
// function.
#define VARNET_LAZY_LIBRARY(Type, soname, loss, FUNCTIONS)                                         \
    struct Type {                                                                                  \
        enum Index : size_t { FUNCTIONS(VARNET_LAZY_INDEX) kFunctionCount };                       \
        static ::varnet::LazyLibrary& Get() {                                                      \
            static const char* const names[] = {FUNCTIONS(VARNET_LAZY_NAME)};                      \
            static auto* library = new ::varnet::LazyLibrary(soname, loss, names, kFunctionCount); \
            return *library;                                                                       \
        }                                                                                          \
    };

// The function `name` of the library `Type`, typed as its header declares it.
#define VARNET_LAZY_CALL(Type, name) (reinterpret_cast<decltype(&::name)>(Type::Get().Function(Type::name)))
