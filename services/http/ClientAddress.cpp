#include "ClientAddress.h"

#include <ascii/Ascii.h>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/network_v4.hpp>
#include <boost/asio/ip/network_v6.hpp>
#include <charconv>

namespace kestrova::services {

namespace ip = boost::asio::ip;

namespace {

std::optional<ip::address> parseAddress(std::string_view text)
{
    boost::system::error_code ec;
    auto address = ip::make_address(std::string(text), ec);
    if (ec)
        return std::nullopt;
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return ip::make_address_v4(ip::v4_mapped, address.to_v6());
    return address;
}

bool prefixMatches(const std::string& a, const std::string& b, unsigned prefix)
{
    const unsigned whole = prefix / 8;
    if (a.compare(0, whole, b, 0, whole) != 0)
        return false;
    const unsigned rest = prefix % 8;
    if (rest == 0)
        return true;
    const auto mask = static_cast<unsigned char>(0xFF << (8 - rest));
    return (static_cast<unsigned char>(a[whole]) & mask) == (static_cast<unsigned char>(b[whole]) & mask);
}

} // namespace

std::optional<AddressSet> AddressSet::parse(const std::vector<std::string>& entries, std::string& error)
{
    AddressSet set;
    for (const std::string& entry : entries) {
        const std::size_t slash = entry.find('/');
        const auto address = parseAddress(std::string_view(entry).substr(0, slash));
        unsigned prefix = address && address->is_v4() ? 32 : 128;
        bool ok = address.has_value();
        if (ok && slash != std::string::npos) {
            const char* first = entry.data() + slash + 1;
            const char* last = entry.data() + entry.size();
            unsigned bits = 0;
            const auto [end, ec] = std::from_chars(first, last, bits);
            ok = first != last && ec == std::errc() && end == last && bits <= prefix;
            prefix = bits;
        }
        if (!ok) {
            error = "\"" + entry + "\" is neither an address nor a network such as 10.0.0.0/8";
            return std::nullopt;
        }
        if (address->is_v4()) {
            const unsigned long mask = prefix == 0 ? 0 : (0xFFFFFFFFul << (32 - prefix)) & 0xFFFFFFFFul;
            set.m_v4.push_back({address->to_v4().to_ulong() & mask, prefix});
        } else {
            const auto bytes = address->to_v6().to_bytes();
            set.m_v6.push_back({std::string(bytes.begin(), bytes.end()), prefix});
        }
    }
    return set;
}

bool AddressSet::contains(std::string_view text) const
{
    const auto address = parseAddress(text);
    if (!address)
        return false;
    if (address->is_v4()) {
        const unsigned long value = address->to_v4().to_ulong();
        for (const V4& net : m_v4) {
            const unsigned long mask =
                net.prefix == 0 ? 0 : (0xFFFFFFFFul << (32 - net.prefix)) & 0xFFFFFFFFul;
            if ((value & mask) == net.base)
                return true;
        }
        return false;
    }
    const auto raw = address->to_v6().to_bytes();
    const std::string bytes(raw.begin(), raw.end());
    for (const V6& net : m_v6)
        if (prefixMatches(bytes, net.bytes, net.prefix))
            return true;
    return false;
}

std::string normalAddress(std::string_view text)
{
    const auto address = parseAddress(ascii::trimmed(text));
    return address ? address->to_string() : std::string(text);
}

std::string clientAddress(std::string_view peer, std::string_view forwardedFor, const AddressSet& trusted)
{
    if (trusted.empty() || !trusted.contains(peer))
        return normalAddress(peer);
    // Each proxy appends the address it was reached from, so the right end was written by the
    // proxy we trust and the left end by whoever sent the request: read from the right and stop
    // at the first address no trusted proxy stands for.
    std::string_view rest = forwardedFor;
    std::string client = normalAddress(peer);
    while (!rest.empty()) {
        const std::size_t comma = rest.rfind(',');
        const std::string_view entry =
            ascii::trimmed(comma == std::string_view::npos ? rest : rest.substr(comma + 1));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(0, comma);
        if (entry.empty())
            continue;
        if (!parseAddress(entry))
            break; // not an address: nothing to its left can be believed either
        client = normalAddress(entry);
        if (!trusted.contains(entry))
            break;
    }
    return client;
}

} // namespace kestrova::services
