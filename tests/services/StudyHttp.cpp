#include "StudyHttp.h"

#include "account/AccountService.h"

#include <deployment/DeploymentDefaults.h>

namespace kestrova::test {

using nlohmann::json;
namespace stack = kestrova::deployment::stack;

StudyReply studyCall(const TestStack& stack, const std::string& method, const std::string& target,
                     const std::string& token, const std::string& body, std::string_view contentType)
{
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: " + std::string(stack::kAccountHost) +
                          "\r\nConnection: close\r\n";
    if (!token.empty())
        request += "Cookie: " + std::string(services::AccountService::kSessionCookie) + "=" + token + "\r\n";
    if (method == "POST") {
        if (!contentType.empty())
            request += "Content-Type: " + std::string(contentType) + "\r\n";
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    request += "\r\n" + body;
    const std::string raw = rawExchange(stack.port(), request);
    StudyReply reply;
    reply.status = statusOf(raw);
    const std::size_t start = raw.find("\r\n\r\n");
    if (start != std::string::npos)
        reply.body = json::parse(raw.substr(start + 4), nullptr, false);
    return reply;
}

StudyReply studyGet(const TestStack& stack, const std::string& token, const std::string& target)
{
    return studyCall(stack, "GET", target, token);
}

StudyReply studyPost(const TestStack& stack, const std::string& token, const json& records)
{
    return studyCall(stack, "POST", "/study/records", token, json{{"records", records}}.dump());
}

std::string studyLogin(const TestStack& stack, const std::string& name, const std::string& password)
{
    const std::string body = "UserName=" + name + "&Passwd=" + password + "&Submit=%B5%C7%C2%BC";
    const std::string raw = rawExchange(
        stack.port(),
        "POST /" + std::string(stack::kServicePath) +
            "/oth1.asp?xAction=xChklogin HTTP/1.1\r\nHost: " + std::string(stack::kAccountHost) +
            "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    const std::string marker = std::string(services::AccountService::kSessionCookie) + "=";
    const std::size_t start = raw.find(marker);
    if (start == std::string::npos)
        return {};
    return raw.substr(start + marker.size(), raw.find(';', start) - start - marker.size());
}

json answerRecord(const std::string& key, int index, services::Millis time, bool correct, int subject,
                  const std::string& mode)
{
    return {{"key", key},   {"kind", "answer"},   {"subject", subject},
            {"time", time}, {"index", index},     {"chosen", correct ? "A" : "B"},
            {"right", "A"}, {"correct", correct}, {"mode", mode}};
}

} // namespace kestrova::test
