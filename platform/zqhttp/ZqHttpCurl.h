// libcurl helpers shared by the sessions and the request manager (internal to the layer).
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "LazyLibrary.h"

#undef curl_easy_setopt
#undef curl_easy_getinfo

namespace zqhttp {

// libcurl, opened with the first request, not at start-up: the program starts without it and the TLS and
// protocol libraries it brings. Nothing calls its functions before GlobalInit succeeded.
#define VARNET_CURL_FUNCTIONS(F) \
    F(curl_easy_cleanup)         \
    F(curl_easy_getinfo)         \
    F(curl_easy_init)            \
    F(curl_easy_perform)         \
    F(curl_easy_reset)           \
    F(curl_easy_setopt)          \
    F(curl_easy_strerror)        \
    F(curl_global_init)          \
    F(curl_mime_addpart)         \
    F(curl_mime_filedata)        \
    F(curl_mime_free)            \
    F(curl_mime_init)            \
    F(curl_mime_name)            \
    F(curl_mime_type)            \
    F(curl_slist_append)         \
    F(curl_slist_free_all)
VARNET_LAZY_LIBRARY(CurlLibrary, "libcurl.so.4", "downloads, uploads and web requests fail", VARNET_CURL_FUNCTIONS)

}  // namespace zqhttp

#define curl_easy_cleanup VARNET_LAZY_CALL(::zqhttp::CurlLibrary, curl_easy_cleanup)
#define curl_easy_getinfo VARNET_LAZY_CALL(::zqhttp::CurlLibrary, curl_easy_getinfo)
#define curl_easy_init VARNET_LAZY_CALL(::zqhttp::CurlLibrary, curl_easy_init)
#define curl_easy_perform VARNET_LAZY_CALL(::zqhttp::CurlLibrary, curl_easy_perform)
#define curl_easy_reset VARNET_LAZY_CALL(::zqhttp::CurlLibrary, curl_easy_reset)
#define curl_easy_setopt VARNET_LAZY_CALL(::zqhttp::CurlLibrary, curl_easy_setopt)
#define curl_easy_strerror VARNET_LAZY_CALL(::zqhttp::CurlLibrary, curl_easy_strerror)
#define curl_global_init VARNET_LAZY_CALL(::zqhttp::CurlLibrary, curl_global_init)
#define curl_mime_addpart VARNET_LAZY_CALL(::zqhttp::CurlLibrary, curl_mime_addpart)
#define curl_mime_filedata VARNET_LAZY_CALL(::zqhttp::CurlLibrary, curl_mime_filedata)
#define curl_mime_free VARNET_LAZY_CALL(::zqhttp::CurlLibrary, curl_mime_free)
#define curl_mime_init VARNET_LAZY_CALL(::zqhttp::CurlLibrary, curl_mime_init)
#define curl_mime_name VARNET_LAZY_CALL(::zqhttp::CurlLibrary, curl_mime_name)
#define curl_mime_type VARNET_LAZY_CALL(::zqhttp::CurlLibrary, curl_mime_type)
#define curl_slist_append VARNET_LAZY_CALL(::zqhttp::CurlLibrary, curl_slist_append)
#define curl_slist_free_all VARNET_LAZY_CALL(::zqhttp::CurlLibrary, curl_slist_free_all)

namespace zqhttp {

// Bodies kept in memory (sessions, request results, upload replies) are refused beyond this size.
constexpr size_t kMaxMemoryBody = 32u << 20;

// curl_global_init once per process (thread-safe); false when libcurl cannot be opened or initialised.
bool GlobalInit();

// curl's text for a result; when the library is unavailable, why.
const char* CurlError(CURLcode code);

// A new easy handle for `url` with the options every request shares: no signals, http/https only,
// redirects (5 at most), loopback never through a proxy, connect time-out. Null when curl fails.
CURL* NewEasy(const char* url, long connectMs);
// The same options on an existing handle (after curl_easy_reset, which keeps its open connections).
void SetCommonOptions(CURL* easy, const char* url, long connectMs);

// True when the URL is an http:// or https:// address.
bool IsHttpUrl(const char* url);

// The layer's error code for a curl result.
int ErrorFromCurl(CURLcode code);

// URL without its query, for logs (queries may carry signatures).
std::string UrlForLog(const char* url);

// A GBK path of the system ('\\' or '/' separators) as a native UTF-8 path.
std::string NativePath(const std::string& gbkPath);

// GBK text as UTF-8 for the terminal; invalid bytes become '?'.
std::string GbkToUtf8(const std::string& gbk);

// The bound on one transfer's body, kept where curl hands over the bytes: the write that would pass it is
// refused whole (nothing of it is stored) and curl then ends the transfer. Every bounded body of the layer
// (files, memory) goes through Admit.
struct BodyLimit {
    int64_t max = 0;  // bytes; > 0
    int64_t taken = 0;
    bool passed = false;  // a write or an announced length went past max

    explicit BodyLimit(int64_t maxBytes) : max(maxBytes) {}
    // True (and counted) when n more bytes stay within the bound.
    bool Admit(size_t n);
    // An announced length: false (passed) when it is over the bound. A negative length is unknown.
    bool Announce(int64_t length);
};

// The bound for a body kept in memory: the caller's when it is smaller than kMaxMemoryBody.
int64_t MemoryBound(int64_t maxBytes);

// Has curl refuse an answer whose announced length is over the bound before any body byte arrives.
void RefuseAnnouncedOver(CURL* easy, const BodyLimit& limit);

// Body collector for write callbacks: appends within its bound, then refuses.
struct MemoryBody {
    std::string data;
    BodyLimit limit{kMaxMemoryBody};
};
size_t WriteToMemory(char* ptr, size_t size, size_t nmemb, void* userdata);

}  // namespace zqhttp
