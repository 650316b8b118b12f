// The service stack the exam window tests run against, in-process on 127.0.0.1: the real stack
// with the shipped question bank, behind a front that records every request (host and target) and
// answers a few hosts of its own — a community host whose count page says 25, and a question bank
// that is down. Both the client's HTTP requests and the browser engine's loads go to the front.
#pragma once

#include "../services/StackFixture.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace kestrova::test {

class ExamStack
{
public:
    // Started once, before the application object, so the engine's flags can name its port.
    static ExamStack& instance();
    static void shutDown();

    unsigned short port() const { return m_port; }
    std::string gateway() const { return "127.0.0.1:" + std::to_string(m_port); }

    // Makes the account (once) and logs in as it through the account service: the session cookie is
    // in the client's store, as after a real login. False when the service did not take the login.
    bool logIn(const std::string& name);

    // The bank's answer for an index, from the stack directly (not recorded).
    std::string bankAnswer(int index);

    // Requests seen so far, as "host target".
    std::vector<std::string> requests() const;
    std::vector<std::string> requestsTo(const std::string& host) const;
    void clearRequests();
    // The question bank's pages answer this much later (0: at once), as over a slow network.
    void setBankDelay(std::chrono::milliseconds delay) { m_bankDelayMs = static_cast<int>(delay.count()); }

    // The community label whose count page shows 25 users, the bank label that answers nothing,
    // and one whose questions are a flash clip (odd indexes) or a picture that is not there.
    static constexpr const char* kCountingCommunity = "count-25";
    static constexpr const char* kBankDown = "down";
    static constexpr const char* kBankOfClips = "clips";

private:
    ExamStack();
    services::Response handle(const services::Request& request);

    TestStack m_stack;
    std::unique_ptr<services::Server> m_front;
    unsigned short m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::atomic<int> m_bankDelayMs{0};
};

} // namespace kestrova::test
