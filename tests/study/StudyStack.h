// The stack the study tests run against, in-process on 127.0.0.1: the real stack with the shipped
// question bank, started once before the application object so the browser engine sends every host
// to it too. Users are made here and logged in through the account service, so the client's cookie
// store holds their session as after a real login.
#pragma once

#include "../services/StackFixture.h"

#include <string>

namespace kestrova::test {

class StudyStack
{
public:
    static StudyStack& instance();
    static void shutDown();

    std::string gateway() const { return "127.0.0.1:" + std::to_string(m_stack.port()); }
    TestStack& stack() { return m_stack; }

    // Makes the account (once) and logs in as it: the session cookie is in the client's store.
    // False when the service did not take the login.
    bool logIn(const std::string& name, const std::string& password = "secret123");
    // Sends the client's connections to the stack again, or to a port where nothing listens.
    void connectClient() const;
    void disconnectClient() const;

private:
    StudyStack();
    TestStack m_stack;
};

} // namespace kestrova::test
