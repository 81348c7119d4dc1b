// libcurl, loaded when the first HTTP request is set up.
#include <curl/curl.h>

#include <cstdarg>

#include "bin/marlinde/lazy/lazy_symbol.hpp"

namespace {
constexpr const char* kCurl = "libcurl.so.4";
}

// curl_slist_append returns the head of the list, or null on failure with the old list left
// intact, so its result must be checked before it replaces the caller's pointer. An easy handle
// has to leave its multi handle through curl_multi_remove_handle before either is cleaned up.
MARLINDE_LAZY_FORWARD(kCurl, CURLcode, curl_global_init, (long flags), (flags))
MARLINDE_LAZY_FORWARD(kCurl, CURL*, curl_easy_init, (), ())
MARLINDE_LAZY_FORWARD(kCurl, void, curl_easy_cleanup, (CURL * curl), (curl))
MARLINDE_LAZY_FORWARD(kCurl, const char*, curl_easy_strerror, (CURLcode code), (code))
MARLINDE_LAZY_FORWARD(kCurl, CURLM*, curl_multi_init, (), ())
MARLINDE_LAZY_FORWARD(kCurl, CURLMcode, curl_multi_cleanup, (CURLM * multi), (multi))
MARLINDE_LAZY_FORWARD(kCurl, CURLMcode, curl_multi_add_handle, (CURLM * multi, CURL* easy), (multi, easy))
MARLINDE_LAZY_FORWARD(kCurl, CURLMcode, curl_multi_remove_handle, (CURLM * multi, CURL* easy), (multi, easy))
MARLINDE_LAZY_FORWARD(kCurl, CURLMcode, curl_multi_perform, (CURLM * multi, int* running), (multi, running))
MARLINDE_LAZY_FORWARD(kCurl, CURLMcode, curl_multi_poll,
                      (CURLM * multi, struct curl_waitfd extra_fds[], unsigned int extra_nfds, int timeout_ms,
                       int* ret),
                      (multi, extra_fds, extra_nfds, timeout_ms, ret))
MARLINDE_LAZY_FORWARD(kCurl, CURLMsg*, curl_multi_info_read, (CURLM * multi, int* left), (multi, left))
MARLINDE_LAZY_FORWARD(kCurl, const char*, curl_multi_strerror, (CURLMcode code), (code))
MARLINDE_LAZY_FORWARD(kCurl, struct curl_slist*, curl_slist_append, (struct curl_slist * list, const char* data),
                      (list, data))
MARLINDE_LAZY_FORWARD(kCurl, void, curl_slist_free_all, (struct curl_slist * list), (list))
MARLINDE_LAZY_FORWARD(kCurl, CURLU*, curl_url, (), ())
MARLINDE_LAZY_FORWARD(kCurl, void, curl_url_cleanup, (CURLU * url), (url))
MARLINDE_LAZY_FORWARD(kCurl, CURLUcode, curl_url_set,
                      (CURLU * url, CURLUPart what, const char* part, unsigned int flags), (url, what, part, flags))
MARLINDE_LAZY_FORWARD(kCurl, const char*, curl_url_strerror, (CURLUcode code), (code))

// The two variadic calls take exactly one argument after the option, whose
// type the option's number range tells (as libcurl reads it itself).
extern "C" CURLcode(curl_easy_setopt)(CURL* curl, CURLoption option, ...) {
    auto real = ::marlinde::cli::lazy_function<&curl_easy_setopt>(kCurl, "curl_easy_setopt");
    va_list arguments;
    va_start(arguments, option);
    CURLcode code;
    // Option numbers start at 0 for long values, 10000 for object pointers, 20000 for function
    // pointers, 30000 for curl_off_t and 40000 for blobs. CURLOPT_WRITEFUNCTION, 20011, fails the
    // first two tests and is read as a function pointer in the third; CURLOPT_URL, 10002, fails
    // all three and reaches the last branch, which blobs share.
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        // va_arg must name the type that was really passed, so callers have to write 1L, not 1,
        // for such an option.
        code = real(curl, option, va_arg(arguments, long));
    } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
        code = real(curl, option, va_arg(arguments, curl_off_t));
    } else if (option >= CURLOPTTYPE_FUNCTIONPOINT && option < CURLOPTTYPE_OFF_T) {
        code = real(curl, option, va_arg(arguments, void (*)()));
    } else {
        code = real(curl, option, va_arg(arguments, void*));
    }
    va_end(arguments);
    return code;
}

// Every information item is written through a pointer.
extern "C" CURLcode(curl_easy_getinfo)(CURL* curl, CURLINFO info, ...) {
    auto real = ::marlinde::cli::lazy_function<&curl_easy_getinfo>(kCurl, "curl_easy_getinfo");
    va_list arguments;
    va_start(arguments, info);
    // The caller's pointer may be a long*, a char** or another type, depending on `info`. It is
    // only handed on here and never read through, so one void* serves for all of them.
    void* target = va_arg(arguments, void*);
    va_end(arguments);
    return real(curl, info, target);
}
