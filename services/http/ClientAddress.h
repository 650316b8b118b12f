// Which address a request comes from. Behind a load balancer every connection comes from the
// balancer, which names the client in X-Forwarded-For; that header is believed only from the
// proxies an instance is told to trust, since any client can send one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::services {

// A set of addresses and networks ("127.0.0.1", "10.0.0.0/8", "::1", "fd00::/8").
class AddressSet
{
public:
    // nullopt with the offending entry in error when one is neither an address nor a network.
    static std::optional<AddressSet> parse(const std::vector<std::string>& entries, std::string& error);

    bool contains(std::string_view address) const;
    bool empty() const { return m_v4.empty() && m_v6.empty(); }

private:
    struct V4
    {
        unsigned long base;
        unsigned prefix;
    };
    struct V6
    {
        std::string bytes; // 16 bytes
        unsigned prefix;
    };
    std::vector<V4> m_v4;
    std::vector<V6> m_v6;
};

// The address in its usual text form, IPv4-mapped IPv6 addresses as plain IPv4; the text itself
// when it is not an address.
std::string normalAddress(std::string_view address);

// The client of a request that reached us from peer: when the peer is a trusted proxy, the
// nearest address in X-Forwarded-For (read from the right) that is not a trusted proxy itself;
// otherwise the peer. forwardedFor holds every X-Forwarded-For value, joined by commas.
std::string clientAddress(std::string_view peer, std::string_view forwardedFor, const AddressSet& trusted);

} // namespace kestrova::services
