// The client's side of the learner's record for one logged-in user: records are made, put in the
// user's local queue and handed to a sender thread that posts them to the stack in batches, in the
// background, so no window handler ever waits for the network. What the stack stored, already had
// or refused leaves the queue; on any failure (no answer, the service in trouble, no live session)
// everything stays and the sender tries again later, sooner when a new record comes (so a user's
// full day, 429, waits in the queue); a batch refused for its size (413) goes again in halves. The
// reads of the study pages (book, chapters, accuracy, exams, the walk's progress, drills, favourites,
// search, mock papers, today's review, readiness) go to the stack directly; windows make them off
// the UI thread, through the client's lease.
//
// The sender never touches a window. It sends only with the session the client started with:
// after another login it stops, and that user's records wait in their own queue for their next
// login.
#pragma once

#include "PhoneLink.h"
#include "StudyApi.h"
#include "StudyQueue.h"
#include "StudyRecord.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace kestrova::core {

struct StudyClientOptions
{
    std::filesystem::path queueFile;
    std::string accountHostUrl; // the study service lives under <host>/study/
    StudyExchange exchange;
    MillisecondClock clock = systemMilliseconds();
    RandomWords random = systemRandom();
    // The login's session as the requests will carry it, read at the start and again before every
    // post; empty: not checked.
    std::function<std::string()> sessionToken;
    // A sender thread of the client's own; without it sendPending is called by the owner (tests).
    bool sendInBackground = true;
};

// A change of the learner's record: records just made here (queued, not yet at the stack), or
// records the stack now holds (sent from the queue, stored now or before; refused ones are not
// among them, so a batch the stack refused whole tells that the queue moved on with none).
struct StudyChange
{
    enum class Kind
    {
        Recorded,
        Stored,
    };
    Kind kind = Kind::Recorded;
    std::vector<StudyRecord> records;
};
using StudyListener = std::function<void(const StudyChange& change)>;

class StudyClient;

// How work on other threads reaches a StudyClient that may end before the work does (a window's
// read still out when the user logs in again, or when the program ends): through a lease that
// outlives the client. While a use is under way the client waits in its destructor; afterwards
// every use finds no client and returns nothing.
class StudyClientLease
{
public:
    template <class Work> auto with(Work work) -> std::optional<std::invoke_result_t<Work, StudyClient&>>
    {
        std::shared_lock lock(m_mutex);
        if (!m_client)
            return std::nullopt;
        return work(*m_client);
    }

private:
    friend class StudyClient;
    std::shared_mutex m_mutex;
    StudyClient* m_client = nullptr;
};

class StudyClient
{
public:
    // The stack takes at most this many records a request.
    static constexpr std::size_t kBatchSize = 500;
    // The wait before the first retry after a failure, doubled after each further one up to the last.
    static constexpr std::chrono::milliseconds kFirstRetry{2000};
    static constexpr std::chrono::milliseconds kLongestRetry{300000};
    static std::chrono::milliseconds nextRetry(std::chrono::milliseconds previous);

    // Loads the queue and, in the background mode, starts sending what it holds.
    explicit StudyClient(StudyClientOptions options);
    // Ends the lease (a use under way is finished first) and stops the sender (an exchange under way
    // is finished first); the queue keeps what was not sent.
    ~StudyClient();
    StudyClient(const StudyClient&) = delete;
    StudyClient& operator=(const StudyClient&) = delete;

    // Make a record with a fresh key and the clock's time, queue it (on disk before returning) and
    // wake the sender. Nothing when the event cannot be recorded (see answerRecord, examRecord).
    std::optional<StudyRecord> recordAnswer(const CheckedAnswer& answer);
    std::optional<StudyRecord> recordPractice(int subject, int index, const Text& chosen, const Text& right,
                                              bool correct, StudyMode mode);
    std::optional<StudyRecord> recordExam(const EndedExam& exam);
    // A question starred (on) or unstarred.
    std::optional<StudyRecord> recordFavourite(int subject, int index, bool on);
    // A question taken out of the wrong-question book, or the whole book (index 0).
    std::optional<StudyRecord> recordDismissal(int subject, int index);

    enum class SendOutcome
    {
        Sent,           // the queue is empty (also when there was nothing to send)
        Failed,         // no answer, or not one that says what was stored: everything stays
        NotLoggedIn,    // the stack knows no live session
        SessionChanged, // another login since the start: nothing was sent
    };
    // One sending pass on the caller's thread: batches go out until the queue is empty or one fails.
    // Passes never overlap.
    SendOutcome sendPending();
    // Asks the sender for a pass now.
    void wake();
    // Wakes the sender and waits, calling pump meanwhile, until the queue is empty (true) or a pass
    // that started after the call failed or limit passed (false). Without a sender thread it makes
    // the pass itself.
    bool waitUntilSent(std::chrono::milliseconds limit, const std::function<void()>& pump);

    // Whoever shows the record hears here of every change to it, whichever window made it. A
    // listener is called on the thread of the change (the recording window's for Recorded, the
    // sender's for Stored), must return quickly and must not add or remove listeners; a window
    // passes the change on to its own thread. Once removeListener returns, its listener is not
    // running and is not called again.
    int addListener(StudyListener listener);
    void removeListener(int id);

    // The lease through which work on other threads uses this client.
    std::shared_ptr<StudyClientLease> lease() const { return m_lease; }

    std::size_t pendingCount() const { return m_queue.size(); }
    std::vector<StudyRecord> pending() const { return m_queue.records(); }
    const std::filesystem::path& queueFile() const { return m_queue.path(); }

    // The study pages' reads, for subject 1 or 4 (exams: 0 for both).
    StudyRead<std::vector<BookEntry>> book(int subject) const;
    StudyRead<std::vector<Chapter>> chapters(int subject) const;
    StudyRead<std::vector<TopicAccuracy>> accuracy(int subject) const;
    StudyRead<std::vector<ExamEntry>> exams(int subject = 0) const;
    StudyRead<WalkProgress> progress(int subject) const;
    StudyRead<std::vector<DrillQuestion>> drill(int subject, DrillKind kind) const;
    StudyRead<std::vector<FavouriteEntry>> favourites(int subject) const;
    // Questions whose text, options or explanation hold query (GBK); subject 0 searches both.
    StudyRead<std::vector<SearchHit>> search(const Text& query, int subject = 0) const;
    StudyRead<MockPaper> mock(int subject, std::uint32_t seed) const;
    StudyRead<ReviewSchedule> review(int subject) const;
    StudyRead<Readiness> readiness(int subject) const;
    // Every sign, marking, signal, gesture and dashboard picture of the bank, by group.
    StudyRead<std::vector<AtlasGroup>> atlas() const;
    // The sprint set of a subject: the learner's weakest and the deployment's most missed.
    StudyRead<std::vector<SprintQuestion>> sprint(int subject) const;
    // A single-use link that logs a phone in as this user in the web study centre (POST: each call
    // makes a new one).
    StudyRead<PhoneLink> phoneLink() const;

private:
    std::optional<StudyRecord> keep(std::optional<StudyRecord> record);
    void tell(const StudyChange& change);
    std::string newKey() const;
    StudyAnswer get(std::string_view path, int subject,
                    const std::vector<std::pair<std::string, std::string>>& parameters = {}) const;
    void senderLoop();

    StudyClientOptions m_options;
    std::string m_session;
    StudyQueue m_queue;
    std::mutex m_passMutex; // one sending pass at a time
    std::atomic<int> m_passes{0};
    std::atomic<SendOutcome> m_lastOutcome{SendOutcome::Sent};
    std::mutex m_wakeMutex;
    std::condition_variable m_wakeUp;
    bool m_woken = true; // the first pass sends what the queue loaded
    bool m_stopping = false;
    std::mutex m_listenerMutex; // held while listeners are called
    std::map<int, StudyListener> m_listeners;
    int m_nextListener = 0;
    std::shared_ptr<StudyClientLease> m_lease = std::make_shared<StudyClientLease>();
    std::thread m_sender; // last: started when everything above is ready
};

} // namespace kestrova::core
