// Everything the services keep: users, sessions, news items, the question bank and its pictures,
// chat lines, failed-attempt and rate counters. Sessions and all other state live here and never
// in a process, so several instances of the stack can serve one database. The services see only
// this interface; SQLite is the embedded default, PostgreSQL serves several instances at once.
//
// Times are milliseconds since the Unix epoch, always passed in by the caller, so no backend's
// clock or date functions enter the services' logic. Texts are UTF-8.
//
// Every operation is atomic. An unexpected backend failure (disk full, corrupt file) throws
// StoreError; the router turns it into a 500 page.
#pragma once

#include "clock/Clock.h"
#include "store/StudyProgress.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::services {

struct StoreError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// The answer and the full name are argon2id hashes of their normalised text, like the password;
// rows written before they were hashed hold plain text until upgraded (see
// usersWithPlainRecoveryDetails).
struct UserRecord
{
    std::int64_t id = 0;
    std::string name;
    std::string passwordHash;
    std::string question;
    std::string answer;
    std::string fullName;
    bool chatAdmin = false;
};

struct NewUser
{
    std::string name;
    std::string passwordHash;
    std::string question;
    std::string answer;
    std::string fullName;
    bool chatAdmin = false;
};

// Failed attempts counted for one key (a name from an address, an address).
struct FailureCount
{
    int failures = 0;
    Millis lastFailureAt = 0;
};

// What maintenance removes: rows that no longer decide anything.
struct PruneHorizon
{
    Millis now = 0;            // sessions that expired by now
    Millis failuresBefore = 0; // failure counts whose last failure is older
    Millis countersBefore = 0; // event counters whose window started earlier
    Millis grantsBefore = 0;   // recovery grants made earlier
    Millis chatBefore = 0;     // chat lines posted earlier (0: none)
};

struct Question
{
    int index = 0;
    std::string subject; // "科目一" or "科目四"
    std::string text;
    std::array<std::string, 4> options;
    std::string answer;  // digits 1-4, ascending
    std::string picture; // "<folder>/<name>.svg" or empty
    std::string explanation;
    std::string topic;
};

struct Picture
{
    std::string name; // "<folder>/<name>.svg"
    std::string svg;  // source, kept for export
    std::string png;  // rendered at import
};

// What one import replaces: the listed subjects lose all their questions and get these.
struct BankReplacement
{
    struct Source
    {
        std::string subject;
        std::string digest; // of the imported file, to notice a changed file at start
    };
    std::vector<Source> sources;
    std::vector<Question> questions;
    std::vector<Picture> pictures;
};

struct ChatLine
{
    std::int64_t id = 0;
    int room = 0; // 1 or 4, the subject
    std::string message;
    std::string sender;
    Millis postedAt = 0;
};

// One entry of a user's study record, as the client made it: an answer it checked, an exam it
// finished, or a question starred or unstarred. Answers fill index to mode, exams score to seconds
// and mock, favourites index and on; the other fields stay empty.
enum class StudyKind
{
    Answer,
    Exam,
    Favourite,
    Dismiss // a question taken out of the wrong-question book (index), or the whole book (index 0)
};

struct StudyRecord
{
    std::string key; // the client's idempotency key, unique per user
    StudyKind kind = StudyKind::Answer;
    int subject = 0; // 1 or 4
    Millis time = 0; // when the client made it, by the client's clock
    int index = 0;   // the bank index answered
    std::string chosen;
    std::string right;
    bool correct = false;
    std::string mode;
    int score = 0;
    bool passed = false;
    int seconds = 0;       // time the exam took
    bool mock = false;     // the exam was the study centre's mock exam
    bool finished = true;  // an exam: false when it was left before its end
    int answered = 0;      // an exam: the questions answered in it
    bool on = false;       // a favourite: starred (true) or unstarred (false)
    Millis receivedAt = 0; // when the stack stored it (filled in on reading)
};

// How often the learners of the deployment, all of them together, answered one question and how
// often wrongly; kept up to date as answers are stored, never tied to a user.
struct QuestionStats
{
    int subject = 0;
    int index = 0;
    std::int64_t answers = 0;
    std::int64_t wrong = 0;

    friend bool operator==(const QuestionStats&, const QuestionStats&) = default;
};

struct StudyAddResult
{
    int stored = 0;
    int duplicates = 0;
};

// A learner as the instructors' pages list them: every user who is not an instructor.
struct LearnerActivity
{
    std::int64_t id = 0;
    std::string name;
    std::optional<Millis> lastActivity; // when the stack last received a record of theirs
};

// One read of an instructor's, as logged.
struct InstructorRead
{
    std::string instructor;
    std::string what; // the page, and the learner when it was about one
    Millis at = 0;
};

class Store
{
public:
    virtual ~Store() = default;

    // --- users ---
    virtual std::optional<UserRecord> findUser(std::string_view name) = 0;
    // false when the name is taken.
    virtual bool addUser(const NewUser& user) = 0;
    // false when there is no such user.
    virtual bool setChatAdmin(std::string_view name, bool admin) = 0;
    virtual bool setPassword(std::string_view name, std::string_view passwordHash) = 0;

    // Users whose recovery answer or full name is still plain text, at most limit of them.
    virtual std::vector<UserRecord> usersWithPlainRecoveryDetails(int limit) = 0;
    // Replaces the answer and full name, only while they still hold the given old values (so a
    // concurrent change is never overwritten). false when they did not.
    virtual bool replaceRecoveryDetails(std::int64_t userId, std::string_view oldAnswer,
                                        std::string_view oldFullName, std::string_view answer,
                                        std::string_view fullName) = 0;

    // --- failed attempts ---
    // A key belongs to a group (the name it is about, or none) so that every count about one name
    // can be cleared at once.
    virtual FailureCount failures(std::string_view key) = 0;
    // Counts one more failure now; a count whose last failure is older than forgetBefore starts
    // again at one.
    virtual FailureCount recordFailure(std::string_view key, std::string_view group, Millis now,
                                       Millis forgetBefore) = 0;
    virtual void clearFailures(std::string_view key) = 0;
    virtual void clearFailureGroup(std::string_view group) = 0;

    // --- rate counters ---
    // Counts one event for key in a fixed window that opens with the first event and lasts
    // `window`; returns the events in the current window, this one included.
    virtual int countEvent(std::string_view key, Millis now, Millis window) = 0;

    // --- sessions (keyed by a digest of the cookie token, never the token itself) ---
    virtual void createSession(std::string_view tokenDigest, std::int64_t userId, Millis now,
                               Millis expiresAt) = 0;
    // Keeps the user's `keep` newest sessions and ends the others.
    virtual void limitSessions(std::int64_t userId, int keep) = 0;
    // The session's user when it exists and has not expired; marks the session as seen now. The
    // mark is written at most once per kTouchInterval, so reading pages stays a read.
    virtual std::optional<UserRecord> touchSession(std::string_view tokenDigest, Millis now) = 0;
    virtual void deleteSession(std::string_view tokenDigest) = 0;
    // Users with an unexpired session seen at or after `since` (each user once, however many
    // sessions they hold).
    virtual int countActiveSessions(Millis since, Millis now) = 0;
    virtual void purgeExpiredSessions(Millis now) = 0;

    static constexpr Millis kTouchInterval = 60'000;

    // --- password recovery (keyed by a digest of the token the client holds) ---
    virtual void grantRecovery(std::int64_t userId, std::string_view tokenDigest, Millis now) = 0;
    // Whether completeRecovery would find the grant, without using it: a cheap check before the new
    // password is hashed.
    virtual bool hasRecoveryGrant(std::string_view name, std::string_view tokenDigest,
                                  Millis grantedSince) = 0;
    // Sets the new password only when the grant of that token is for the named user and was made
    // at or after grantedSince; consumes every grant of the user and ends the user's sessions.
    // false when there was no such grant.
    virtual bool completeRecovery(std::string_view name, std::string_view tokenDigest,
                                  std::string_view passwordHash, Millis grantedSince) = 0;

    // --- news items ---
    virtual std::optional<std::string> news(int id) = 0;
    virtual void setNews(int id, std::string_view text, Millis now) = 0;

    // --- question bank ---
    // All or nothing: either every question and picture is in place afterwards, or nothing changed.
    virtual void replaceBank(const BankReplacement& replacement, Millis now) = 0;
    virtual std::optional<Question> question(int index) = 0;
    virtual std::vector<Question> questions(std::string_view subject) = 0;
    virtual std::optional<Picture> picture(std::string_view name) = 0;
    virtual std::optional<std::string> picturePng(std::string_view name) = 0;
    // Grows with every replaceBank, so caches notice a new bank.
    virtual std::int64_t bankVersion() = 0;
    virtual std::optional<std::string> bankDigest(std::string_view subject) = 0;

    // --- chat ---
    // Ids follow the order in which the lines were committed.
    virtual std::int64_t addChatLine(int room, std::string_view message, std::string_view sender,
                                     Millis now) = 0;
    // Newest first, only lines with an id above afterId.
    virtual std::vector<ChatLine> recentChatLines(int room, std::int64_t afterId, int limit) = 0;

    // --- study records ---
    // Adds a batch in one transaction. A record whose key the user already has (stored before, or
    // earlier in the same batch) is counted as a duplicate and not stored again.
    virtual StudyAddResult addStudyRecords(std::int64_t userId, const std::vector<StudyRecord>& records,
                                           Millis receivedAt) = 0;
    // The user's records of one kind in record order: by time, equal times in the order they
    // arrived. subject 0: every subject.
    virtual std::vector<StudyRecord> studyRecords(std::int64_t userId, StudyKind kind, int subject) = 0;
    // Every learner's answers counted per question of the subject (1 or 4), questions answered at
    // least once, by index.
    virtual std::vector<QuestionStats> questionStats(int subject) = 0;

    // --- search ---
    // The bank indexes, ascending, of the questions of the subject ("科目一", "科目四"; empty: every
    // subject) whose question, one of whose options or whose explanation contains text, ASCII
    // letters compared without case; at most limit of them. text is data only: no character of it
    // has a meaning to the search. A backend may return a few questions where the text spans two
    // of those fields or matches under a wider case folding; callers check the hits they show.
    virtual std::vector<int> searchQuestions(std::string_view text, std::string_view subject, int limit) = 0;

    // The user's answers per question of one subject, kept up to date by addStudyRecords: one row
    // per question answered, whatever the number of answers. In index order.
    virtual std::vector<QuestionProgress> studyProgress(std::int64_t userId, int subject) = 0;
    // How many records the user has, and how many were received at or after `since`.
    virtual StudyCounts studyRecordCounts(std::int64_t userId, Millis since) = 0;

    // --- the web study centre ---
    // The right to read every learner's progress. false when there is no such user.
    virtual bool setInstructor(std::string_view name, bool instructor) = 0;
    virtual bool isInstructor(std::int64_t userId) = 0;
    // Every user who is not an instructor, by name.
    virtual std::vector<LearnerActivity> learners() = 0;
    // Each instructor read is kept, so who looked at whose progress can be told afterwards.
    virtual void logInstructorRead(std::int64_t instructorId, std::string_view what, Millis now) = 0;
    // Newest first, at most limit.
    virtual std::vector<InstructorRead> instructorReads(int limit) = 0;
    // Single-use log-in links (the QR code a desktop session shows for a phone), keyed by a digest
    // of the token. Redeeming removes the link whatever it finds: the user when the link existed
    // and had not expired by now, else nullopt.
    virtual void createLoginLink(std::string_view tokenDigest, std::int64_t userId, Millis expiresAt) = 0;
    virtual std::optional<std::int64_t> redeemLoginLink(std::string_view tokenDigest, Millis now) = 0;

    // --- maintenance ---
    // Also removes log-in links that expired by horizon.now.
    virtual void prune(const PruneHorizon& horizon) = 0;
};

// Opens (creating and migrating when needed) the SQLite database at path. nullptr with a reason
// in error when that fails.
std::unique_ptr<Store> openSqliteStore(const std::string& path, std::string& error);

// Opens the PostgreSQL database of a libpq connection URI ("postgresql://..."), migrating it when
// needed, with a pool of at most `connections` connections. nullptr with a reason in error when
// that fails.
std::unique_ptr<Store> openPostgresStore(const std::string& uri, int connections, std::string& error);

struct PostgresOptions
{
    int connections = 4; // the pool's most connections, opened as they are needed
    // Notices are kept in each instance and dropped as the database announces a change (LISTEN on
    // a connection of its own). They are served from the instance only while its listener has
    // shown within this bound that it is in step; otherwise they are read from the database. So no
    // instance shows a notice older than this after its change committed, listener lost or not.
    std::chrono::milliseconds cacheBound{1000};
    // Monotonic milliseconds for that bound; the steady clock when empty (tests bring their own).
    std::function<std::int64_t()> monotonicMillis;
};
std::unique_ptr<Store> openPostgresStore(const std::string& uri, const PostgresOptions& options,
                                         std::string& error);

// Brings the database at location (either backend) to schema step lastStep and no further,
// without opening a store on it, so that a later step can be tried on a database as an older
// release left it. An error text, empty on success.
std::string migrateStoreTo(const std::string& location, int lastStep);
// The same for a PostgreSQL URI (migrateStoreTo picks it for one).
std::string migratePostgresTo(const std::string& uri, int lastStep);

// "postgresql://" and "postgres://" locations are PostgreSQL URIs; anything else is a file path.
bool isPostgresLocation(std::string_view location);
// Opens whichever backend the location names.
std::unique_ptr<Store> openStore(const std::string& location, int connections, std::string& error);

} // namespace kestrova::services
