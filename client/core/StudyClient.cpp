/*
 * Records made by the record methods pass through keep, which queues them, tells the listeners and
 * wakes the sender; senderLoop sleeps on m_wakeUp until woken or until a retry is due, then runs
 * sendPending, which posts batches from the queue's front and removes whatever the answer accounts
 * for. m_passMutex keeps passes from overlapping, and m_passes with m_lastOutcome let
 * waitUntilSent tell when a pass has ended and how. The destructor clears the lease's client under
 * its exclusive lock, then stops and joins the sender. The reads build an address under the
 * account host and parse the exchange's answer.
 */
#include "StudyClient.h"

#include <algorithm>

namespace kestrova::core {

// Doubling from the first wait gives 2000, 4000, 8000 and so on up to 256000 ms, after which every
// wait is capped at 300000; a zero or negative previous wait starts over at kFirstRetry.
std::chrono::milliseconds StudyClient::nextRetry(std::chrono::milliseconds previous)
{
    if (previous <= std::chrono::milliseconds::zero())
        return kFirstRetry;
    return std::min(previous * 2, kLongestRetry);
}

StudyClient::StudyClient(StudyClientOptions options)
    : m_options(std::move(options)), m_queue(m_options.queueFile)
{
    // Without a sessionToken, m_session stays empty and sendPending never compares sessions.
    if (m_options.sessionToken)
        m_session = m_options.sessionToken();
    m_lease->m_client = this;
    if (m_options.sendInBackground)
        m_sender = std::thread([this] { senderLoop(); });
}

StudyClient::~StudyClient()
{
    {
        // The exclusive lock waits until every with() call holding the shared lock has returned,
        // so no lease work runs on a client that is being destroyed; later with() calls find null.
        std::unique_lock lease(m_lease->m_mutex);
        m_lease->m_client = nullptr;
    }
    {
        // m_stopping is set under m_wakeMutex, so the sender cannot test its wait predicate
        // between the set and the notify and then sleep through the stop.
        std::scoped_lock lock(m_wakeMutex);
        m_stopping = true;
    }
    m_wakeUp.notify_all();
    // m_sender is not joinable when sendInBackground was off.
    if (m_sender.joinable())
        m_sender.join();
}

std::string StudyClient::newKey() const
{
    return makeRecordKey(m_options.random);
}

std::optional<StudyRecord> StudyClient::keep(std::optional<StudyRecord> record)
{
    if (!record)
        return record;
    m_queue.append(*record); // a failed write keeps it in memory; the next change writes it
    // Listeners hear Recorded on the recording thread before the sender is woken.
    tell({StudyChange::Kind::Recorded, {*record}});
    wake();
    return record;
}

int StudyClient::addListener(StudyListener listener)
{
    std::scoped_lock lock(m_listenerMutex);
    // Ids start at 1 and are not reused while the counter grows, so removing an old id cannot
    // remove a newer listener.
    const int id = ++m_nextListener;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void StudyClient::removeListener(int id)
{
    std::scoped_lock lock(m_listenerMutex);
    m_listeners.erase(id);
}

void StudyClient::tell(const StudyChange& change)
{
    // The mutex is held while listeners run, which is why removeListener blocks until a running
    // listener returns, and why a listener must not add or remove one: its thread would take a
    // mutex it already holds.
    std::scoped_lock lock(m_listenerMutex);
    for (const auto& [id, listener] : m_listeners)
        listener(change);
}

std::optional<StudyRecord> StudyClient::recordAnswer(const CheckedAnswer& answer)
{
    return keep(answerRecord(answer, newKey(), m_options.clock()));
}

std::optional<StudyRecord> StudyClient::recordPractice(int subject, int index, const Text& chosen,
                                                       const Text& right, bool correct, StudyMode mode)
{
    return keep(answerRecord(subject, index, chosen, right, correct, mode, newKey(), m_options.clock()));
}

std::optional<StudyRecord> StudyClient::recordExam(const EndedExam& exam)
{
    return keep(examRecord(exam, newKey(), m_options.clock()));
}

std::optional<StudyRecord> StudyClient::recordFavourite(int subject, int index, bool on)
{
    return keep(favouriteRecord(subject, index, on, newKey(), m_options.clock()));
}

std::optional<StudyRecord> StudyClient::recordDismissal(int subject, int index)
{
    return keep(dismissRecord(subject, index, newKey(), m_options.clock()));
}

StudyClient::SendOutcome StudyClient::sendPending()
{
    // The sender thread and a direct caller cannot run passes at the same time, so no batch is
    // posted twice at once.
    std::scoped_lock pass(m_passMutex);
    SendOutcome outcome = SendOutcome::Sent;
    // A batch refused for its size (by the stack or a balancer in front) goes again in halves.
    std::size_t batchSize = kBatchSize;
    while (true) {
        const std::vector<StudyRecord> batch = m_queue.front(batchSize);
        if (batch.empty())
            break;
        // The session is checked before every batch, so after a login change the pass stops, and
        // batches already posted stay removed.
        if (m_options.sessionToken && m_options.sessionToken() != m_session) {
            outcome = SendOutcome::SessionChanged;
            break;
        }
        const StudyAnswer answer =
            m_options.exchange(studyAddress(m_options.accountHostUrl, "records"), true, recordsToJson(batch));
        // A refused batch of 500 is retried as 250, then 125, then 63; a short batch of 5 becomes
        // 3. The smaller size holds for the rest of the pass, and a single record refused this way
        // falls through to readPostAnswer.
        if (answer.status == 413 && batch.size() > 1) {
            batchSize = (batch.size() + 1) / 2;
            continue;
        }
        // Anything else that is not an answer about the records (a 429 for too many, a busy
        // service) keeps them all queued for a later pass.
        const PostOutcome posted = readPostAnswer(answer);
        if (posted.status == StudyStatus::NotLoggedIn) {
            outcome = SendOutcome::NotLoggedIn;
            break;
        }
        // Every record of the batch must be accounted for: stored, already there, or refused for
        // good. An answer that says less is not trusted with the queue.
        const std::size_t accounted = static_cast<std::size_t>(posted.stored) +
                                      static_cast<std::size_t>(posted.duplicates) + posted.rejected.size();
        // For a batch of 10, an answer of 7 stored, 2 duplicates and 1 rejected accounts for all
        // 10 and they leave the queue; 7 and 2 with no rejection counts 9, so the pass fails and
        // all ten stay queued.
        if (posted.status != StudyStatus::Ok || accounted != batch.size()) {
            outcome = SendOutcome::Failed;
            break;
        }
        std::vector<std::string> keys;
        keys.reserve(batch.size());
        for (const StudyRecord& record : batch)
            keys.push_back(record.key);
        // Rejected records leave the queue as well, since they are refused for good; they are only
        // kept out of the Stored change.
        m_queue.remove(keys);
        StudyChange stored{StudyChange::Kind::Stored, {}};
        for (const StudyRecord& record : batch) {
            if (std::none_of(posted.rejected.begin(), posted.rejected.end(),
                             [&record](const auto& rejected) { return rejected.first == record.key; }))
                stored.records.push_back(record);
        }
        tell(stored);
    }
    // The outcome is stored before the pass count grows, so a waiter that sees the new count also
    // sees this pass's outcome.
    m_lastOutcome = outcome;
    ++m_passes;
    return outcome;
}

void StudyClient::wake()
{
    {
        std::scoped_lock lock(m_wakeMutex);
        m_woken = true;
    }
    m_wakeUp.notify_all();
}

bool StudyClient::waitUntilSent(std::chrono::milliseconds limit, const std::function<void()>& pump)
{
    if (!m_sender.joinable())
        return sendPending() == SendOutcome::Sent;
    // A pass already running at the call may have started before the newest records, so an empty
    // queue is only trusted after a second finished pass, while a failed pass ends the wait as
    // soon as it is seen.
    const int passesBefore = m_passes.load();
    wake();
    const auto end = std::chrono::steady_clock::now() + limit;
    while (m_queue.size() > 0) {
        if (m_passes.load() > passesBefore + 1 ||
            (m_passes.load() > passesBefore && m_lastOutcome.load() != SendOutcome::Sent))
            return m_queue.size() == 0;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        if (pump)
            pump();
        // The queue is polled every 5 ms, with pump called between polls, until it is empty, a
        // pass settles the wait, or the limit passes.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void StudyClient::senderLoop()
{
    std::chrono::milliseconds retry = kFirstRetry;
    std::chrono::steady_clock::time_point due{};
    bool retrying = false; // a retry is due at due
    while (true) {
        {
            std::unique_lock lock(m_wakeMutex);
            const auto ready = [this] { return m_stopping || m_woken; };
            // While a retry is due, wait_until returns at due even without a wake; otherwise only
            // a wake or the stop ends the wait. A new record's wake can start a pass before due,
            // and the grown retry wait is kept.
            if (retrying)
                m_wakeUp.wait_until(lock, due, ready);
            else
                m_wakeUp.wait(lock, ready);
            if (m_stopping)
                return;
            // m_woken is cleared before the pass, so a record queued during the pass wakes a
            // further one.
            m_woken = false;
        }
        switch (sendPending()) {
        case SendOutcome::Sent:
        case SendOutcome::SessionChanged: // nothing to retry for this user: new records still wake it
            retry = kFirstRetry;
            retrying = false;
            break;
        case SendOutcome::Failed:
        case SendOutcome::NotLoggedIn:
            // The first failure waits 2000 ms and the next one 4000, until a pass that sends or
            // finds another session resets the wait.
            due = std::chrono::steady_clock::now() + retry;
            retrying = true;
            retry = nextRetry(retry);
            break;
        }
    }
}

StudyRead<std::vector<BookEntry>> StudyClient::book(int subject) const
{
    return readBook(m_options.exchange(studyAddress(m_options.accountHostUrl, "book", subject), false, {}));
}

StudyRead<std::vector<Chapter>> StudyClient::chapters(int subject) const
{
    return readChapters(
        m_options.exchange(studyAddress(m_options.accountHostUrl, "chapters", subject), false, {}));
}

StudyRead<std::vector<TopicAccuracy>> StudyClient::accuracy(int subject) const
{
    return readAccuracy(
        m_options.exchange(studyAddress(m_options.accountHostUrl, "accuracy", subject), false, {}));
}

StudyRead<std::vector<ExamEntry>> StudyClient::exams(int subject) const
{
    return readExams(m_options.exchange(studyAddress(m_options.accountHostUrl, "exams", subject), false, {}));
}

} // namespace kestrova::core

namespace kestrova::core {

// Shared by every read that sends no body; parameters end up in the address that studyAddress
// builds.
StudyAnswer StudyClient::get(std::string_view path, int subject,
                             const std::vector<std::pair<std::string, std::string>>& parameters) const
{
    return m_options.exchange(studyAddress(m_options.accountHostUrl, path, subject, parameters), false, {});
}

StudyRead<WalkProgress> StudyClient::progress(int subject) const
{
    return readProgress(get("progress", subject));
}

StudyRead<std::vector<DrillQuestion>> StudyClient::drill(int subject, DrillKind kind) const
{
    return readDrill(get("drill", subject, {{"kind", std::string(drillKindName(kind))}}));
}

StudyRead<std::vector<FavouriteEntry>> StudyClient::favourites(int subject) const
{
    return readFavourites(get("favourites", subject));
}

StudyRead<std::vector<SearchHit>> StudyClient::search(const Text& query, int subject) const
{
    // The service wants q first; the subject is optional.
    std::string address = studyAddress(m_options.accountHostUrl, "search", 0, {{"q", queryValue(query)}});
    // Subject 0 adds no subject parameter, so the search covers both subjects.
    if (subject != 0)
        address += "&subject=" + std::to_string(subject);
    return readSearch(m_options.exchange(address, false, {}));
}

StudyRead<MockPaper> StudyClient::mock(int subject, std::uint32_t seed) const
{
    return readMock(get("mock", subject, {{"seed", std::to_string(seed)}}));
}

StudyRead<ReviewSchedule> StudyClient::review(int subject) const
{
    return readReview(get("review", subject));
}

StudyRead<Readiness> StudyClient::readiness(int subject) const
{
    return readReadiness(get("readiness", subject));
}

StudyRead<std::vector<AtlasGroup>> StudyClient::atlas() const
{
    return readAtlas(get("atlas", 0));
}

StudyRead<std::vector<SprintQuestion>> StudyClient::sprint(int subject) const
{
    return readSprint(get("sprint", subject));
}

StudyRead<PhoneLink> StudyClient::phoneLink() const
{
    return readPhoneLinkAnswer(
        m_options.exchange(studyAddress(m_options.accountHostUrl, "phone-link"), true, "{}"));
}

} // namespace kestrova::core
