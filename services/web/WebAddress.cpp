/*
 * Works out, when serve is not told them, the address phones reach the study centre at and the
 * folder its built web files live in. firstLanAddress walks the operating system's interface list.
 * defaultPublicUrl turns a listen address and port into a log-in link's base, asking the
 * lanAddress function only when the stack listens on every address. defaultWebDirectory looks
 * beside the program for an installed layout first, then a build layout.
 */
#include "WebAddress.h"

#include <arpa/inet.h>
#include <cstring>
#include <ifaddrs.h>
#include <memory>
#include <net/if.h>
#include <netinet/in.h>

namespace kestrova::services {

namespace fs = std::filesystem;

std::optional<std::string> firstLanAddress()
{
    ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0)
        return std::nullopt;
    // The list is freed on every return, including the early return from inside the loop.
    const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> all(raw, &::freeifaddrs);
    for (const ifaddrs* entry = raw; entry; entry = entry->ifa_next) {
        // Skips interfaces without an address, non-IPv4 ones, loopback ones and ones that are
        // down; the first that remains and converts to text wins.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_LOOPBACK) ||
            !(entry->ifa_flags & IFF_UP))
            continue;
        sockaddr_in address{};
        // The family is already known to be AF_INET, so the bytes are copied into a sockaddr_in
        // rather than read through a cast pointer.
        std::memcpy(&address, entry->ifa_addr, sizeof address);
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text))
            return std::string(text);
    }
    return std::nullopt;
}

std::string defaultPublicUrl(const std::string& listenAddress, unsigned short port,
                             const std::function<std::optional<std::string>()>& lanAddress)
{
    std::string host = listenAddress;
    if (host == "0.0.0.0" || host == "::" || host.empty())
        host = lanAddress().value_or("127.0.0.1");
    else if (host.starts_with("127.") || host == "::1" || host == "localhost")
        host = "127.0.0.1";
    else if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    return "http://" + host + (port == 80 ? std::string() : ":" + std::to_string(port)) + "/";
}

fs::path defaultWebDirectory(const fs::path& program)
{
    // For a program in <prefix>/bin, this is the prefix.
    const fs::path prefix = program.parent_path().parent_path();
    for (const fs::path& candidate :
         {prefix / "share" / "kestrova-services" / "web", prefix / "share" / "kestrova" / "web"}) {
        // The error_code form makes a missing or unreadable candidate count as absent instead of
        // throwing.
        std::error_code ec;
        if (fs::is_regular_file(candidate / "index.html", ec))
            return candidate;
    }
    return {};
}

} // namespace kestrova::services
