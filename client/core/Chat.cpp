#include "Chat.h"

namespace kestrova::core {

std::optional<std::string> chatPostAddress(const Text& subject, const Text& communityLabel)
{
    const char* room = subject == GBK("科目一") ? "ke1" : subject == GBK("科目四") ? "ke4" : nullptr;
    if (!room)
        return std::nullopt;
    return "http://www." + communityLabel + ".com/" + room + "/lt/asp.asp";
}

Text senderLine(const Text& userName, const SendTime& when)
{
    return userName + "[" + std::to_string(when.month) + "-" + std::to_string(when.day) + "-" +
           std::to_string(when.hour) + ":" + std::to_string(when.minute) + ":" + std::to_string(when.second) +
           "]\r\n";
}

std::string chatPostBody(const Text& message, const Text& sender)
{
    return "id=" + text::fromGbk(message) + "&us=" + text::fromGbk(sender);
}

bool mayClearChat(const Text& chatRight)
{
    return chatRight == "1";
}

} // namespace kestrova::core
