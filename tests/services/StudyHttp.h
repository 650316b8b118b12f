// The study service as a client reaches it in the tests: one request per connection to the
// account host with the session cookie, JSON both ways.
#pragma once

#include "StackFixture.h"
#include "clock/Clock.h"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace kestrova::test {

struct StudyReply
{
    int status = 0;
    nlohmann::json body; // discarded when the answer is not JSON
};

StudyReply studyCall(const TestStack& stack, const std::string& method, const std::string& target,
                     const std::string& token, const std::string& body = {},
                     std::string_view contentType = "application/json; charset=utf-8");
StudyReply studyGet(const TestStack& stack, const std::string& token, const std::string& target);
StudyReply studyPost(const TestStack& stack, const std::string& token, const nlohmann::json& records);

// Logs in through the account service as the client does; the session token, or empty.
std::string studyLogin(const TestStack& stack, const std::string& name, const std::string& password);

// An answer record as the client sends it.
nlohmann::json answerRecord(const std::string& key, int index, services::Millis time, bool correct,
                            int subject = 1, const std::string& mode = "sequential");

} // namespace kestrova::test
