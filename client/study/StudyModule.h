// The learner's record of the user logged in now, one for the program: made at the login, with the
// user's own queue in the data directory, the client's HTTP client and the login's session cookie,
// and handed to the windows that record answers or show the record.
#pragma once

#include <core/StudyClient.h>
#include <memory>

namespace kestrova::study {

using Text = text::Text;

// The real set-up for a user: the queue file under the XDG data directory, requests to the account
// host through the HTTP client with its cookie store, the session cookie it holds for that host.
core::StudyClientOptions programStudyOptions(const Text& userName);

// Owns the program's StudyClient while it lives (main makes one); at most one ProgramStudy at a time.
class ProgramStudy
{
public:
    ProgramStudy();
    ~ProgramStudy();
    ProgramStudy(const ProgramStudy&) = delete;
    ProgramStudy& operator=(const ProgramStudy&) = delete;

    // The record of userName from now on, with the session of the login that just succeeded. The
    // previous sender stops first, so no record goes out with another login's session.
    core::StudyClient* startFor(const Text& userName);
    // Starts with the given options instead of the real ones (tests).
    core::StudyClient* startWith(core::StudyClientOptions options);
    void stop();
    core::StudyClient* client() const { return m_client.get(); }

private:
    std::unique_ptr<core::StudyClient> m_client;
};

// The program's ProgramStudy (nullptr when there is none) and its client (nullptr before a login).
ProgramStudy* programStudy();
core::StudyClient* programStudyClient();

} // namespace kestrova::study
