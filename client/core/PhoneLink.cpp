#include "PhoneLink.h"

#include <nlohmann/json.hpp>

namespace kestrova::core {

std::optional<PhoneLink> parsePhoneLink(std::string_view body)
{
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    const auto url = json.find("url");
    if (url == json.end() || !url->is_string())
        return std::nullopt;
    PhoneLink link;
    link.url = url->get<std::string>();
    if (link.url.empty() || link.url.size() > kMaxPhoneLinkBytes)
        return std::nullopt;
    if (!link.url.starts_with("http://") && !link.url.starts_with("https://"))
        return std::nullopt;
    // Only printable ASCII: the address is drawn into a code a phone opens as it reads it.
    for (const char c : link.url)
        if (c <= ' ' || c > '~')
            return std::nullopt;
    const auto expires = json.find("expiresIn");
    if (expires != json.end()) {
        if (!expires->is_number_integer() || expires->get<long long>() <= 0 ||
            expires->get<long long>() > 3600)
            return std::nullopt;
        link.expiresInSeconds = expires->get<int>();
    }
    return link;
}

StudyRead<PhoneLink> readPhoneLinkAnswer(const StudyAnswer& answer)
{
    StudyRead<PhoneLink> read;
    read.status = studyStatusOf(answer);
    if (read.status != StudyStatus::Ok)
        return read;
    if (auto link = parsePhoneLink(answer.body))
        read.value = std::move(*link);
    else
        read.status = StudyStatus::BadAnswer;
    return read;
}

const Text& phoneLinkFailure(StudyStatus status)
{
    switch (status) {
    case StudyStatus::NotLoggedIn:
        return GBK("登录已失效，请重新登录后再试。");
    case StudyStatus::Unreachable:
        return GBK("暂时连不上服务器，请稍后再试。");
    default:
        return GBK("服务器没有给出登录链接，请稍后再试。");
    }
}

} // namespace kestrova::core
