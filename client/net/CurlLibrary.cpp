#include "CurlLibrary.h"

#include <dlfcn.h>

namespace kestrova::net {
namespace {

constexpr const char* kCurlLibraries[] = {"libcurl-gnutls.so.4", "libcurl.so.4"};

struct Loaded
{
    CurlLibrary library;
    bool ok = false;
    std::string error;
};

template <class Function> bool resolve(void* handle, const char* name, Function& entry, std::string& error)
{
    void* symbol = ::dlsym(handle, name);
    if (!symbol) {
        error = std::string("libcurl has no ") + name;
        return false;
    }
    entry = reinterpret_cast<Function>(symbol);
    return true;
}

Loaded load()
{
    Loaded loaded;
    // Kept loaded for good: workers that were given up may still be inside it when the program ends.
    // libcurl's GnuTLS build first: the OpenSSL build loads GnuTLS as well (for RTMP) and sets up both
    // TLS libraries at its first use, half a megabyte more for a login that speaks plain HTTP.
    void* handle = nullptr;
    for (const char* name : kCurlLibraries) {
        if ((handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL)))
            break;
    }
    if (!handle) {
        const char* why = ::dlerror();
        loaded.error = std::string("cannot load libcurl (") + kCurlLibraries[0] + " or " + kCurlLibraries[1] +
                       "): " + (why ? why : "unknown reason");
        return loaded;
    }
    CurlLibrary& c = loaded.library;
    std::string& e = loaded.error;
    loaded.ok =
        resolve(handle, "curl_global_init", c.globalInit, e) &&
        resolve(handle, "curl_easy_init", c.easyInit, e) &&
        resolve(handle, "curl_easy_cleanup", c.easyCleanup, e) &&
        resolve(handle, "curl_easy_setopt", c.easySetopt, e) &&
        resolve(handle, "curl_easy_perform", c.easyPerform, e) &&
        resolve(handle, "curl_easy_getinfo", c.easyGetinfo, e) &&
        resolve(handle, "curl_multi_init", c.multiInit, e) &&
        resolve(handle, "curl_multi_cleanup", c.multiCleanup, e) &&
        resolve(handle, "curl_multi_add_handle", c.multiAddHandle, e) &&
        resolve(handle, "curl_multi_remove_handle", c.multiRemoveHandle, e) &&
        resolve(handle, "curl_multi_perform", c.multiPerform, e) &&
        resolve(handle, "curl_multi_poll", c.multiPoll, e) &&
        resolve(handle, "curl_multi_info_read", c.multiInfoRead, e) &&
        resolve(handle, "curl_multi_wakeup", c.multiWakeup, e) &&
        resolve(handle, "curl_slist_append", c.slistAppend, e) &&
        resolve(handle, "curl_slist_free_all", c.slistFreeAll, e) && resolve(handle, "curl_url", c.url, e) &&
        resolve(handle, "curl_url_cleanup", c.urlCleanup, e) &&
        resolve(handle, "curl_url_set", c.urlSet, e) && resolve(handle, "curl_url_get", c.urlGet, e) &&
        resolve(handle, "curl_free", c.free, e) && resolve(handle, "curl_getdate", c.getdate, e);
    if (!loaded.ok)
        return loaded;
    // Found among libcurl's own dependencies when they include OpenSSL (its TLS library, or libssh2's).
    if (void* stop = ::dlsym(handle, "OPENSSL_thread_stop"))
        c.tlsThreadStop = reinterpret_cast<void (*)()>(stop);
    // libcurl's set-up starts libssh2 where it is built with it, and libssh2 sets OpenSSL up (its
    // ciphers, configuration and engines: 1.5 MB of a login window's memory) for SSH, which the
    // client never speaks (requests are HTTP or HTTPS only, see HttpClient.cpp). Started first
    // without its crypto, libssh2 skips that set-up when libcurl starts it again.
    if (void* sshInit = ::dlsym(handle, "libssh2_init")) {
        constexpr int kNoCrypto = 0x0001; // LIBSSH2_INIT_NO_CRYPTO
        reinterpret_cast<int (*)(int)>(sshInit)(kNoCrypto);
    }
    if (c.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        loaded.ok = false;
        loaded.error = "libcurl could not be initialised";
    }
    // The set-up may have run OpenSSL on this thread (libcurl's OpenSSL build), which may be a pool
    // thread that never ends a request worker's way: its OpenSSL state goes now.
    if (c.tlsThreadStop)
        c.tlsThreadStop();
    return loaded;
}

} // namespace

const CurlLibrary* curlLibrary(std::string* error)
{
    // Never cleaned up: given-up workers may still be inside libcurl when the program exits.
    static const Loaded loaded = load();
    if (!loaded.ok && error)
        *error = loaded.error;
    return loaded.ok ? &loaded.library : nullptr;
}

} // namespace kestrova::net
