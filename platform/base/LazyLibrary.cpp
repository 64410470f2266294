/*
 * Opens the library on the first Open() and resolves every listed function into a table; on any
 * failure it closes the handle, keeps the reason and writes one line. Success is published by a
 * release store after the table is complete, so Function()'s acquire load sees every entry.
 */
#include "LazyLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace varnet {

LazyLibrary::LazyLibrary(const char* soname, const char* loss, const char* const* names, size_t count)
    : m_soname(soname), m_loss(loss), m_names(names), m_count(count) {}

bool LazyLibrary::Open() {
    // call_once runs Load once even with concurrent callers; later calls only read m_open.
    std::call_once(m_once, [this] { Load(); });
    return IsOpen();
}

void LazyLibrary::Load() {
    void* handle = dlopen(m_soname, RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
        const char* why = dlerror();
        m_failure = why ? why : std::string(m_soname) + ": cannot be opened";
    } else {
        std::unique_ptr<void*[]> functions(new void*[m_count]);
        // Stops at the first missing function, so Failure() names that one.
        for (size_t i = 0; i < m_count && m_failure.empty(); ++i) {
            functions[i] = dlsym(handle, m_names[i]);
            if (!functions[i]) m_failure = std::string(m_soname) + " has no " + m_names[i];
        }
        if (m_failure.empty()) {
            m_functions = std::move(functions);
            m_open.store(true, std::memory_order_release);
            return;
        }
        // A library missing a function is closed again; no entry is handed out.
        dlclose(handle);
    }
    std::fprintf(stderr, "[library] %s unavailable (%s): %s\n", m_soname, m_failure.c_str(), m_loss);
}

void LazyLibrary::CalledUnopened(size_t index) const {
    // An index past the list prints "?".
    std::fprintf(stderr, "[library] %s called while %s is not open\n", index < m_count ? m_names[index] : "?",
                 m_soname);
    std::abort();
}

}  // namespace varnet
