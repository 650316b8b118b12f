// ASCII helpers both programs use on protocol texts (header names, hosts, actions, %XX escapes).
// They work byte by byte: bytes outside A-Z are left alone, so UTF-8 passes through unchanged, but
// a GBK character's second byte may be a letter. Page texts are searched with text::findText,
// which knows where GBK characters start.
#pragma once

#include <string>
#include <string_view>

namespace kestrova::ascii {

constexpr char toLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string toLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = toLower(c);
    return out;
}

constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (toLower(a[i]) != toLower(b[i]))
            return false;
    }
    return true;
}

// The text without the spaces and tabs around it (header values, list items).
constexpr std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

constexpr bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// The value of one hex digit (either case), or -1.
constexpr int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The upper-case hex digit of a value 0-15.
constexpr char hexDigit(unsigned value)
{
    return "0123456789ABCDEF"[value & 0x0F];
}

// "%" and the two upper-case hex digits of a byte.
inline void appendPercentByte(std::string& out, unsigned char byte)
{
    out += '%';
    out += hexDigit(byte >> 4);
    out += hexDigit(byte);
}

} // namespace kestrova::ascii
