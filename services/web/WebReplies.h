// The web study centre's answers: JSON in UTF-8, short UTF-8 texts, and the headers every answer
// of the web host carries. Internal to the web study centre.
#pragma once

#include "http/Http.h"
#include "study/StudyReplies.h"

#include <algorithm>
#include <ascii/Ascii.h>
#include <nlohmann/json.hpp>
#include <string_view>

namespace kestrova::services::webreply {

// What the page may load and run: its own files only, no inline script or style, pictures also
// from data: and blob: addresses (drawn or cached ones), no frames around it.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
    "media-src 'self' blob:; connect-src 'self'; font-src 'self'; worker-src 'self'; manifest-src 'self'; "
    "object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

// What a drawing of the bank may do when opened by itself: nothing but draw, with its own style
// attributes; no script, no loads, no origin of its own.
inline constexpr std::string_view kDrawingSecurityPolicy =
    "default-src 'none'; style-src 'unsafe-inline'; sandbox";

// Adds the policy headers: the page's policy unless the answer carries one of its own (the
// transport adds X-Content-Type-Options: nosniff to every answer).
inline Response withPolicy(Response response)
{
    const bool ownPolicy = std::any_of(response.headers.begin(), response.headers.end(), [](const Header& h) {
        return ascii::equalsIgnoringCase(h.name, "Content-Security-Policy");
    });
    if (!ownPolicy)
        response.headers.push_back({"Content-Security-Policy", std::string(kContentSecurityPolicy)});
    response.headers.push_back({"Referrer-Policy", "same-origin"});
    return response;
}

// JSON answers as the study service gives them: one user's own, never stored by a cache.
using studyreply::jsonError;
using studyreply::jsonResponse;

inline Response textError(int status, std::string_view message)
{
    return Response::bytes(std::string(message), "text/plain; charset=utf-8", status);
}

} // namespace kestrova::services::webreply
