#include "Passwords.h"

#include <mutex>
#include <sodium.h>

namespace kestrova::services {

HashCost HashCost::interactive()
{
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

HashCost HashCost::minimal()
{
    return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

bool initialiseCrypto()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<std::string> hashPassword(std::string_view password, HashCost cost)
{
    if (!initialiseCrypto())
        return std::nullopt;
    char encoded[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(encoded, password.data(), password.size(), cost.opsLimit, cost.memLimit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        return std::nullopt; // out of memory
    return std::string(encoded);
}

bool verifyPassword(std::string_view encodedHash, std::string_view password)
{
    if (!initialiseCrypto() || encodedHash.size() >= crypto_pwhash_STRBYTES)
        return false;
    const std::string terminated(encodedHash); // the library wants a C string
    return crypto_pwhash_str_verify(terminated.c_str(), password.data(), password.size()) == 0;
}

void spendVerificationTime(HashCost cost)
{
    static std::once_flag once;
    static std::string dummy;
    std::call_once(once,
                   [cost] { dummy = hashPassword("kestrova-no-such-user", cost).value_or(std::string()); });
    if (!dummy.empty())
        verifyPassword(dummy, "a password that is not it");
}

std::string normaliseDetail(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(utf8[at]); };
        if (i + 2 < utf8.size() && byte(i) == 0xE3 && byte(i + 1) == 0x80 && byte(i + 2) == 0x80) {
            out += ' '; // U+3000 ideographic space
            i += 2;
        } else if (i + 2 < utf8.size() && byte(i) == 0xEF && byte(i + 1) == 0xBC && byte(i + 2) >= 0x81 &&
                   byte(i + 2) <= 0xBF) {
            out += static_cast<char>(byte(i + 2) - 0x81 + 0x21); // U+FF01..U+FF3F
            i += 2;
        } else if (i + 2 < utf8.size() && byte(i) == 0xEF && byte(i + 1) == 0xBD && byte(i + 2) >= 0x80 &&
                   byte(i + 2) <= 0x9E) {
            out += static_cast<char>(byte(i + 2) - 0x80 + 0x60); // U+FF40..U+FF5E
            i += 2;
        } else {
            out += utf8[i];
        }
    }
    const std::size_t first = out.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const std::size_t last = out.find_last_not_of(" \t\r\n");
    return out.substr(first, last - first + 1);
}

namespace {
constexpr std::string_view kHashPrefix = "$argon2id$";
}

bool isHashedDetail(std::string_view stored)
{
    return stored.starts_with(kHashPrefix);
}

std::optional<std::string> hashDetail(std::string_view utf8, HashCost cost)
{
    return hashPassword(normaliseDetail(utf8), cost);
}

bool verifyDetail(std::string_view stored, std::string_view typed)
{
    if (isHashedDetail(stored))
        return verifyPassword(stored, normaliseDetail(typed));
    return !stored.empty() && normaliseDetail(stored) == normaliseDetail(typed);
}

std::string randomToken()
{
    initialiseCrypto();
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

std::string tokenDigest(std::string_view token)
{
    initialiseCrypto();
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(token.data()),
                       token.size(), nullptr, 0);
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

} // namespace kestrova::services
