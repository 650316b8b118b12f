// The chat corner's requests: where a line is posted, the body it goes in, and who may clear the
// community views.
#pragma once

#include <optional>
#include <string>
#include <text/TextOps.h>

namespace kestrova::core {

using Text = text::Text;

// The moment a line is sent, in local time.
struct SendTime
{
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The subject's chat page on the community host "www." + label + ".com"; nothing for a subject
// that is neither "科目一" nor "科目四".
std::optional<std::string> chatPostAddress(const Text& subject, const Text& communityLabel);
// userName + "[" + month-day-hour:minute:second + "]" + CR LF, numbers without leading zeros (GBK).
Text senderLine(const Text& userName, const SendTime& when);
// "id=" + the message + "&us=" + the sender line, both turned from GBK into UTF-8 and otherwise
// sent as they are.
std::string chatPostBody(const Text& message, const Text& sender);
// Only the chat right "1" from the account service lets a user clear the community views.
bool mayClearChat(const Text& chatRight);

} // namespace kestrova::core
