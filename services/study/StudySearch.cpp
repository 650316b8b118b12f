#include "StudySearch.h"

namespace kestrova::services {

namespace {

constexpr std::string_view kIdeographicSpace = "\u3000";
constexpr std::string_view kEllipsis = "…";

bool isContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::size_t characters(std::string_view text)
{
    std::size_t count = 0;
    for (char c : text)
        count += isContinuation(c) ? 0 : 1;
    return count;
}

char foldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

SearchText readSearchText(std::string_view raw)
{
    std::string_view text = raw;
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        while (!text.empty() && text.front() == ' ') {
            text.remove_prefix(1);
            trimmed = true;
        }
        while (!text.empty() && text.back() == ' ') {
            text.remove_suffix(1);
            trimmed = true;
        }
        if (text.starts_with(kIdeographicSpace)) {
            text.remove_prefix(kIdeographicSpace.size());
            trimmed = true;
        }
        if (text.ends_with(kIdeographicSpace)) {
            text.remove_suffix(kIdeographicSpace.size());
            trimmed = true;
        }
    }
    SearchText out;
    if (text.empty()) {
        out.error = "nothing to search for: q is empty";
        return out;
    }
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            out.error = "q holds a control character";
            return out;
        }
    }
    if (characters(text) > kMaxSearchCharacters) {
        out.error = "q is longer than " + std::to_string(kMaxSearchCharacters) + " characters";
        return out;
    }
    out.text = std::string(text);
    return out;
}

std::optional<std::size_t> findIgnoringAsciiCase(std::string_view haystack, std::string_view needle)
{
    if (needle.empty())
        return 0;
    if (needle.size() > haystack.size())
        return std::nullopt;
    for (std::size_t at = 0; at + needle.size() <= haystack.size(); ++at) {
        std::size_t i = 0;
        while (i < needle.size() && foldAscii(haystack[at + i]) == foldAscii(needle[i]))
            ++i;
        if (i == needle.size())
            return at;
    }
    return std::nullopt;
}

std::string snippetAround(std::string_view field, std::size_t at, std::size_t length, std::size_t before,
                          std::size_t after)
{
    std::size_t start = at;
    for (std::size_t taken = 0; start > 0 && taken < before;) {
        --start;
        if (!isContinuation(field[start]))
            ++taken;
    }
    std::size_t end = std::min(field.size(), at + length);
    for (std::size_t taken = 0; end < field.size() && taken < after;) {
        ++end;
        while (end < field.size() && isContinuation(field[end]))
            ++end;
        ++taken;
    }
    std::string out;
    if (start > 0)
        out += kEllipsis;
    out += field.substr(start, end - start);
    if (end < field.size())
        out += kEllipsis;
    return out;
}

std::optional<SearchHit> placeHit(const Question& question, std::string_view text)
{
    if (const auto at = findIgnoringAsciiCase(question.text, text))
        return SearchHit{"question", snippetAround(question.text, *at, text.size())};
    for (const std::string& option : question.options) {
        if (const auto at = findIgnoringAsciiCase(option, text))
            return SearchHit{"option", snippetAround(option, *at, text.size())};
    }
    if (const auto at = findIgnoringAsciiCase(question.explanation, text))
        return SearchHit{"explanation", snippetAround(question.explanation, *at, text.size())};
    return std::nullopt;
}

} // namespace kestrova::services
