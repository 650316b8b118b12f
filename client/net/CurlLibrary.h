// libcurl's entry points, resolved from the library when the first request needs them instead of
// linked into the program: libcurl and the TLS, Kerberos, SSH and LDAP libraries it is built with
// cost the program's start a good part of its time, and the first window draws before it asks
// anything of the network.
#pragma once

#include <curl/curl.h>
#include <string>

namespace kestrova::net {

struct CurlLibrary
{
    decltype(&::curl_global_init) globalInit = nullptr;
    decltype(&::curl_easy_init) easyInit = nullptr;
    decltype(&::curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&::curl_easy_setopt) easySetopt = nullptr;
    decltype(&::curl_easy_perform) easyPerform = nullptr;
    decltype(&::curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&::curl_multi_init) multiInit = nullptr;
    decltype(&::curl_multi_cleanup) multiCleanup = nullptr;
    decltype(&::curl_multi_add_handle) multiAddHandle = nullptr;
    decltype(&::curl_multi_remove_handle) multiRemoveHandle = nullptr;
    decltype(&::curl_multi_perform) multiPerform = nullptr;
    decltype(&::curl_multi_poll) multiPoll = nullptr;
    decltype(&::curl_multi_info_read) multiInfoRead = nullptr;
    decltype(&::curl_multi_wakeup) multiWakeup = nullptr;
    decltype(&::curl_slist_append) slistAppend = nullptr;
    decltype(&::curl_slist_free_all) slistFreeAll = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_cleanup) urlCleanup = nullptr;
    decltype(&::curl_url_set) urlSet = nullptr;
    decltype(&::curl_url_get) urlGet = nullptr;
    decltype(&::curl_free) free = nullptr;
    decltype(&::curl_getdate) getdate = nullptr;
    // The TLS library's end of a thread's state (OpenSSL's OPENSSL_thread_stop); null where libcurl
    // is built on a TLS library without one.
    void (*tlsThreadStop)() = nullptr;
};

// libcurl, loaded and initialised once, from any thread; null when it cannot be loaded or lacks an
// entry point, and then the reason in *error.
const CurlLibrary* curlLibrary(std::string* error = nullptr);

} // namespace kestrova::net
