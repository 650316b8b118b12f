#include "net/CurlLibrary.h"

#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

using namespace kestrova::net;

namespace {

std::string mappedFiles()
{
    std::ifstream maps("/proc/self/maps");
    return {std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
}

// Exits 0 when libcurl loaded and OpenSSL, if it came in under it, was left unset-up; 1 when
// OpenSSL's engines were loaded (its full set-up ran); 2 when libcurl did not load; 3 when the
// libcurl found is the OpenSSL build, which sets OpenSSL up for its own TLS.
[[noreturn]] void loadCurlAndExit()
{
    if (!curlLibrary())
        std::_Exit(2);
    if (mappedFiles().find("libcurl-gnutls") == std::string::npos)
        std::_Exit(3);
    void* crypto = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_NOLOAD);
    if (!crypto)
        std::_Exit(0);
    using FirstEngine = void* (*)();
    const auto firstEngine = reinterpret_cast<FirstEngine>(::dlsym(crypto, "ENGINE_get_first"));
    std::_Exit(firstEngine && firstEngine() ? 1 : 0);
}

// libcurl's set-up starts libssh2, which would set OpenSSL up (ciphers, configuration, engines)
// for SSH, a protocol the client never speaks.
TEST(CurlLibrary, LoadingLibcurlLeavesOpenSslUnsetUp)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    void* gnutlsBuild = ::dlopen("libcurl-gnutls.so.4", RTLD_LAZY | RTLD_LOCAL);
    if (!gnutlsBuild)
        GTEST_SKIP() << "libcurl's GnuTLS build is not installed";
    ::dlclose(gnutlsBuild);
    EXPECT_EXIT(loadCurlAndExit(), testing::ExitedWithCode(0), "");
}

} // namespace
