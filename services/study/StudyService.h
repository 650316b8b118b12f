// The study service on the account host under /study/: the client posts the answers it checked,
// the exams it finished, the questions it starred and those it took out of the wrong-question book,
// and reads back the wrong-question book, the
// chapters with the user's counts, the accuracy per chapter, the exam history, the walk's
// progress, drills, favourites, search results, mock papers, today's review and a readiness
// estimate. JSON in UTF-8; every endpoint
// needs the login's session cookie, and a user sees and changes only their own records.
#pragma once

#include "http/Http.h"
#include "store/Store.h"
#include "study/StudyBook.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace kestrova::services {

// How much one user may store: records received in one day (UTC) and in all. A batch that would
// pass either is refused whole with 429 and Retry-After; the client keeps it queued.
struct StudyLimits
{
    std::int64_t recordsPerDay = 5000;
    std::int64_t recordsPerUser = 100000;
};

class StudyService
{
public:
    StudyService(Store& store, const Clock& clock, StudyLimits limits = {});

    Response handle(const Request& request);
    // Before a body is read: a request that brings one needs a live session, else 401 unread.
    std::optional<Response> beforeBody(const Request& request);

    static constexpr std::string_view kPathPrefix = "/study/";
    // A batch of records: at most this many bytes (the transport lets these requests bring that
    // much) and this many records.
    static constexpr std::size_t kMaxBodyBytes = 1024 * 1024;
    static constexpr std::size_t kMaxRecords = 500;

private:
    // The subjects' questions and chapters as the bank in the store has them, kept until the
    // bank is imported anew.
    struct BankSnapshot;

    Response postRecords(const Request& request, const UserRecord& user);
    Response book(int subject, const UserRecord& user);
    Response chapters(int subject, const UserRecord& user, bool weakestOnly);
    Response exams(int subject, const UserRecord& user);
    // The study centre's reads (StudyReads.cpp).
    Response progress(int subject, const UserRecord& user);
    Response drill(const Request& request, int subject, const UserRecord& user);
    Response favourites(int subject, const UserRecord& user);
    Response search(const Request& request);
    Response mock(const Request& request, int subject);
    Response review(int subject, const UserRecord& user);
    Response readiness(int subject, const UserRecord& user);
    // The atlas of the bank's pictures (StudyAtlas.cpp) and the sprint set (StudySprint.cpp).
    Response atlas();
    Response sprint(int subject, const UserRecord& user);

    std::shared_ptr<const BankSnapshot> bank();

    Store& m_store;
    const Clock& m_clock;
    StudyLimits m_limits;
    std::mutex m_bankMutex;
    std::shared_ptr<const BankSnapshot> m_bank;
};

} // namespace kestrova::services
