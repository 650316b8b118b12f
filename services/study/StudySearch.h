// What a search of the bank shows, as pure functions: the learner's text checked and trimmed,
// and for a question found, the field the text was found in and a short piece of that field
// around it. The store finds the questions; these decide what each hit shows, and drop a hit the
// store found only across two fields or by a wider case folding than ours.
#pragma once

#include "store/Store.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::services {

// A search text holds at most this many characters ...
constexpr std::size_t kMaxSearchCharacters = 40;
// ... and a search answers at most this many questions.
constexpr int kMaxSearchResults = 50;

// The text as it is searched for: spaces (ASCII and the full-width U+3000) trimmed at both ends.
// Empty error on success; otherwise why the text cannot be searched for (empty, too long,
// control characters). The text must be valid UTF-8 already.
struct SearchText
{
    std::string text;
    std::string error;
};
SearchText readSearchText(std::string_view raw);

// ASCII letters compared without case; every other character as it is.
std::optional<std::size_t> findIgnoringAsciiCase(std::string_view haystack, std::string_view needle);

struct SearchHit
{
    std::string field;   // "question", "option" or "explanation": the first that holds the text
    std::string snippet; // that field's text (an option's alone) around the text, "…" where cut

    friend bool operator==(const SearchHit&, const SearchHit&) = default;
};
// nullopt when none of the question's fields holds the text.
std::optional<SearchHit> placeHit(const Question& question, std::string_view text);

// The piece of field around the bytes [at, at + length): up to `before` characters before it and
// up to `after` characters after it, "…" where the field goes on.
std::string snippetAround(std::string_view field, std::size_t at, std::size_t length, std::size_t before = 12,
                          std::size_t after = 24);

} // namespace kestrova::services
