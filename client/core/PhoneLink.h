// The link that carries a learner from the desktop to the phone: the study service makes a
// single-use log-in address for the user of the session (valid two minutes), the study centre shows
// it as a QR code, and the phone that opens it is logged in as the same learner.
#pragma once

#include "StudyApi.h"

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::core {

struct PhoneLink
{
    std::string url;            // http:// or https://, printable ASCII only
    int expiresInSeconds = 120; // how long the link stays valid from when it was made
};

// The longest address a link may have: a QR code of the lowest error correction holds about 2,900
// bytes, and a code that large cannot be scanned from a screen anyway.
inline constexpr std::size_t kMaxPhoneLinkBytes = 512;

// The service's answer to POST /study/phone-link; nothing for anything but a well-formed link.
std::optional<PhoneLink> parsePhoneLink(std::string_view body);
// The whole read: the status of the answer, then the link in its body.
StudyRead<PhoneLink> readPhoneLinkAnswer(const StudyAnswer& answer);

// What the study centre says when no link could be made.
const Text& phoneLinkFailure(StudyStatus status);

} // namespace kestrova::core
