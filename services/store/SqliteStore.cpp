// The SQLite backend: one database file in WAL mode, a small pool of connections with prepared
// statements kept per connection, every write in its own transaction, schema changes as numbered
// migrations applied at open.
#include "Store.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <sqlite3.h>

namespace kestrova::services {

namespace {

// Numbered schema steps. A step never changes once released; new needs get a new step.
constexpr std::string_view kMigrations[] = {
    // 1: the first schema.
    R"sql(
CREATE TABLE users (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    question TEXT NOT NULL,
    answer TEXT NOT NULL,
    full_name TEXT NOT NULL,
    chat_admin INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE sessions (
    token_digest TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    created_at INTEGER NOT NULL,
    last_seen INTEGER NOT NULL,
    expires_at INTEGER NOT NULL
);
CREATE INDEX sessions_last_seen ON sessions(last_seen);
CREATE INDEX sessions_user ON sessions(user_id);
CREATE TABLE failures (
    key TEXT PRIMARY KEY,
    failures INTEGER NOT NULL,
    last_failure_at INTEGER NOT NULL
);
CREATE TABLE recovery_grants (
    user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
    granted_at INTEGER NOT NULL
);
CREATE TABLE news (
    id INTEGER PRIMARY KEY,
    body TEXT NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE TABLE questions (
    idx INTEGER PRIMARY KEY,
    subject TEXT NOT NULL,
    question TEXT NOT NULL,
    option_a TEXT NOT NULL,
    option_b TEXT NOT NULL,
    option_c TEXT NOT NULL,
    option_d TEXT NOT NULL,
    answer TEXT NOT NULL,
    picture TEXT NOT NULL,
    explanation TEXT NOT NULL,
    topic TEXT NOT NULL
);
CREATE INDEX questions_subject ON questions(subject, idx);
CREATE TABLE pictures (
    name TEXT PRIMARY KEY,
    svg BLOB NOT NULL,
    png BLOB NOT NULL
);
CREATE TABLE bank_sources (
    subject TEXT PRIMARY KEY,
    digest TEXT NOT NULL,
    imported_at INTEGER NOT NULL
);
CREATE TABLE bank_state (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    version INTEGER NOT NULL
);
INSERT INTO bank_state (id, version) VALUES (1, 0);
CREATE TABLE chat_lines (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    room INTEGER NOT NULL,
    message TEXT NOT NULL,
    sender TEXT NOT NULL,
    posted_at INTEGER NOT NULL
);
CREATE INDEX chat_lines_room ON chat_lines(room, id);
)sql",
    // 2: failure counts grouped by name, recovery grants bound to a client's token, event counters
    // for rate limits, indexes for pruning. Grants pending at the upgrade are dropped: their
    // clients pass step two again.
    R"sql(
ALTER TABLE failures ADD COLUMN grp TEXT NOT NULL DEFAULT '';
CREATE INDEX failures_group ON failures(grp);
CREATE INDEX failures_last ON failures(last_failure_at);
DROP TABLE recovery_grants;
CREATE TABLE recovery_grants (
    token_digest TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    granted_at INTEGER NOT NULL
);
CREATE INDEX recovery_grants_user ON recovery_grants(user_id);
CREATE INDEX recovery_grants_time ON recovery_grants(granted_at);
CREATE TABLE event_counts (
    key TEXT PRIMARY KEY,
    window_start INTEGER NOT NULL,
    hits INTEGER NOT NULL
);
CREATE INDEX event_counts_start ON event_counts(window_start);
CREATE INDEX sessions_expires ON sessions(expires_at);
)sql",
    // 3: the users' study records (answers checked, exams finished), each key once per user; read
    // per user, kind and subject in record order.
    R"sql(
CREATE TABLE study_records (
    id INTEGER PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    record_key TEXT NOT NULL,
    kind TEXT NOT NULL,
    subject INTEGER NOT NULL,
    idx INTEGER NOT NULL,
    chosen TEXT NOT NULL,
    right_answer TEXT NOT NULL,
    correct INTEGER NOT NULL,
    mode TEXT NOT NULL,
    made_at INTEGER NOT NULL,
    score INTEGER NOT NULL,
    passed INTEGER NOT NULL,
    seconds INTEGER NOT NULL,
    received_at INTEGER NOT NULL,
    UNIQUE (user_id, record_key)
);
CREATE INDEX study_records_read ON study_records(user_id, kind, subject, made_at, id);
)sql",
    // 4: mock exams and favourites among the study records; every learner's answers counted per
    // question as they arrive (the counts of the records already there filled in once); a
    // trigram index over each question's texts, kept in step with the questions by triggers, so
    // a bank import needs nothing more.
    R"sql(
ALTER TABLE study_records ADD COLUMN mock INTEGER NOT NULL DEFAULT 0;
ALTER TABLE study_records ADD COLUMN starred INTEGER NOT NULL DEFAULT 0;
CREATE TABLE question_stats (
    subject INTEGER NOT NULL,
    idx INTEGER NOT NULL,
    answers INTEGER NOT NULL,
    wrong INTEGER NOT NULL,
    PRIMARY KEY (subject, idx)
);
INSERT INTO question_stats (subject, idx, answers, wrong)
    SELECT subject, idx, COUNT(*), SUM(1 - correct) FROM study_records WHERE kind = 'answer' GROUP BY subject, idx;
CREATE VIRTUAL TABLE question_search USING fts5(question, options, explanation, tokenize = 'trigram');
INSERT INTO question_search (rowid, question, options, explanation)
    SELECT idx, question, option_a || char(10) || option_b || char(10) || option_c || char(10) || option_d,
           explanation FROM questions;
CREATE TRIGGER question_search_add AFTER INSERT ON questions BEGIN
    INSERT INTO question_search (rowid, question, options, explanation)
        VALUES (new.idx, new.question,
                new.option_a || char(10) || new.option_b || char(10) || new.option_c || char(10) || new.option_d,
                new.explanation);
END;
CREATE TRIGGER question_search_drop AFTER DELETE ON questions BEGIN
    DELETE FROM question_search WHERE rowid = old.idx;
END;
CREATE TRIGGER question_search_change AFTER UPDATE ON questions BEGIN
    DELETE FROM question_search WHERE rowid = old.idx;
    INSERT INTO question_search (rowid, question, options, explanation)
        VALUES (new.idx, new.question,
                new.option_a || char(10) || new.option_b || char(10) || new.option_c || char(10) || new.option_d,
                new.explanation);
END;
)sql",
    // 5: each user's progress per question, kept as records arrive, so the study pages read one row
    // per question instead of every record; records found per question and counted per day.
    R"sql(
CREATE TABLE study_progress (
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    subject INTEGER NOT NULL,
    idx INTEGER NOT NULL,
    answered INTEGER NOT NULL,
    correct INTEGER NOT NULL,
    wrong INTEGER NOT NULL,
    last_wrong INTEGER NOT NULL,
    last_wrong_row INTEGER NOT NULL,
    right_since_wrong INTEGER NOT NULL,
    PRIMARY KEY (user_id, subject, idx)
);
CREATE INDEX study_records_question ON study_records(user_id, kind, subject, idx, made_at);
CREATE INDEX study_records_received ON study_records(user_id, received_at);
CREATE INDEX chat_lines_posted ON chat_lines(posted_at);
INSERT INTO study_progress
    SELECT user_id, subject, idx, COUNT(*), SUM(correct), SUM(1 - correct), 0, 0, 0
    FROM study_records WHERE kind = 'answer' GROUP BY user_id, subject, idx;
UPDATE study_progress SET last_wrong_row = (
    SELECT r.id FROM study_records r WHERE r.user_id = study_progress.user_id AND r.kind = 'answer'
        AND r.subject = study_progress.subject AND r.idx = study_progress.idx AND r.correct = 0
    ORDER BY r.made_at DESC, r.id DESC LIMIT 1) WHERE wrong > 0;
UPDATE study_progress SET last_wrong = (SELECT made_at FROM study_records WHERE id = last_wrong_row)
    WHERE wrong > 0;
UPDATE study_progress SET right_since_wrong = (
    SELECT COUNT(*) FROM study_records r WHERE r.user_id = study_progress.user_id AND r.kind = 'answer'
        AND r.subject = study_progress.subject AND r.idx = study_progress.idx AND r.correct = 1
        AND (r.made_at > study_progress.last_wrong
             OR (r.made_at = study_progress.last_wrong AND r.id > study_progress.last_wrong_row)))
    WHERE wrong > 0;
)sql",
    // 6: the web study centre: the instructors' right, their reads, and single-use log-in links.
    R"sql(
CREATE TABLE instructors (
    user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE
);
CREATE TABLE instructor_reads (
    id INTEGER PRIMARY KEY,
    instructor_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    what TEXT NOT NULL,
    read_at INTEGER NOT NULL
);
CREATE TABLE login_links (
    token_digest TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    expires_at INTEGER NOT NULL
);
CREATE INDEX login_links_expires ON login_links(expires_at);
)sql",
    // 7: exams left before their end, and how many questions each exam had answered (an exam
    // stored before this step was finished; its count is not known).
    R"sql(
ALTER TABLE study_records ADD COLUMN finished INTEGER NOT NULL DEFAULT 1;
ALTER TABLE study_records ADD COLUMN answered INTEGER NOT NULL DEFAULT 0;
)sql",
};

struct DatabaseCloser
{
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer
{
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using DatabaseHandle = std::unique_ptr<sqlite3, DatabaseCloser>;
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// The answers of a batch counted per question (subject, index): answers and wrong ones.
class QuestionTally
{
public:
    void count(const StudyRecord& record)
    {
        if (record.kind != StudyKind::Answer)
            return;
        auto& counts = m_counts[{record.subject, record.index}];
        ++counts.first;
        counts.second += record.correct ? 0 : 1;
    }
    const std::map<std::pair<int, int>, std::pair<std::int64_t, std::int64_t>>& counts() const
    {
        return m_counts;
    }

private:
    std::map<std::pair<int, int>, std::pair<std::int64_t, std::int64_t>> m_counts;
};

std::size_t utf8Length(std::string_view text)
{
    std::size_t characters = 0;
    for (char c : text)
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return characters;
}

std::string asciiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return out;
}

// The text as one FTS5 phrase: in double quotes, its own double quotes doubled, so that no
// character of it (*, ^, NEAR, AND, column names, parentheses) reaches the query syntax.
std::string ftsPhrase(std::string_view text)
{
    std::string phrase = "\"";
    for (char c : text) {
        phrase += c;
        if (c == '"')
            phrase += '"';
    }
    phrase += '"';
    return phrase;
}

[[noreturn]] void fail(sqlite3* db, std::string_view what)
{
    throw StoreError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

// One connection and its prepared statements.
class Connection
{
public:
    explicit Connection(DatabaseHandle db) : m_db(std::move(db)) {}

    sqlite3* db() const { return m_db.get(); }

    sqlite3_stmt* prepare(std::string_view sql)
    {
        auto found = m_statements.find(sql);
        if (found != m_statements.end())
            return found->second.get();
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v3(m_db.get(), sql.data(), static_cast<int>(sql.size()),
                               SQLITE_PREPARE_PERSISTENT, &raw, nullptr) != SQLITE_OK)
            fail(m_db.get(), "prepare");
        return m_statements.emplace(std::string(sql), StatementHandle(raw)).first->second.get();
    }

private:
    DatabaseHandle m_db;
    std::map<std::string, StatementHandle, std::less<>> m_statements;
};

// A prepared statement in use: binds by position from 1, resets itself when done.
class Query
{
public:
    Query(Connection& connection, std::string_view sql)
        : m_db(connection.db()), m_statement(connection.prepare(sql))
    {}
    ~Query()
    {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Query& bind(int position, std::string_view text)
    {
        // An empty view may point nowhere; SQLite would bind that as NULL, not as ''.
        check(sqlite3_bind_text(m_statement, position, text.data() ? text.data() : "",
                                static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Query& bindBlob(int position, std::string_view bytes)
    {
        check(sqlite3_bind_blob(m_statement, position, bytes.data(), static_cast<int>(bytes.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    Query& bind(int position, std::int64_t value)
    {
        check(sqlite3_bind_int64(m_statement, position, value));
        return *this;
    }
    Query& bind(int position, int value) { return bind(position, static_cast<std::int64_t>(value)); }

    // true while there is a row.
    bool step()
    {
        const int rc = sqlite3_step(m_statement);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        fail(m_db, "step");
    }
    // Runs a statement that returns no rows; the number of rows it changed.
    int run()
    {
        while (step()) {
        }
        return sqlite3_changes(m_db);
    }

    std::int64_t integer(int column) const { return sqlite3_column_int64(m_statement, column); }
    bool isNull(int column) const { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }
    std::string text(int column) const
    {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
        const int size = sqlite3_column_bytes(m_statement, column);
        return bytes ? std::string(bytes, static_cast<std::size_t>(size)) : std::string();
    }

private:
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            fail(m_db, "bind");
    }

    sqlite3* m_db;
    sqlite3_stmt* m_statement;
};

// BEGIN IMMEDIATE takes the write lock at once, so two writers never deadlock upgrading a read.
class Transaction
{
public:
    explicit Transaction(Connection& connection) : m_connection(connection)
    {
        Query(m_connection, "BEGIN IMMEDIATE").run();
    }
    ~Transaction()
    {
        if (!m_done)
            sqlite3_exec(m_connection.db(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit()
    {
        Query(m_connection, "COMMIT").run();
        m_done = true;
    }

private:
    Connection& m_connection;
    bool m_done = false;
};

DatabaseHandle openDatabase(const std::string& path, std::string& error)
{
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    DatabaseHandle db(raw);
    if (rc != SQLITE_OK) {
        error = "cannot open database " + path + ": " + (raw ? sqlite3_errmsg(raw) : "out of memory");
        return {};
    }
    sqlite3_busy_timeout(db.get(), 10000);
    sqlite3_extended_result_codes(db.get(), 1);
    return db;
}

// Runs every statement of a fixed script (migrations and connection settings only, never data).
void runScript(sqlite3* db, std::string_view script)
{
    const char* next = script.data();
    const char* end = script.data() + script.size();
    while (next < end) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db, next, static_cast<int>(end - next), &raw, &tail) != SQLITE_OK)
            fail(db, "prepare script");
        StatementHandle statement(raw);
        next = tail;
        if (!statement)
            continue; // only white space or comments were left
        int rc;
        while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE)
            fail(db, "run script");
    }
}

class SqliteStore final : public Store
{
public:
    explicit SqliteStore(std::string path) : m_path(std::move(path)) {}

    // Settings, WAL and migrations on the first connection.
    std::string initialise()
    {
        std::string error;
        DatabaseHandle db = openDatabase(m_path, error);
        if (!db)
            return error;
        try {
            runScript(db.get(), "PRAGMA journal_mode=WAL;");
            configure(db.get());
            migrate(db.get());
        } catch (const StoreError& e) {
            return "cannot prepare database " + m_path + ": " + e.what();
        }
        m_idle.push_back(std::make_unique<Connection>(std::move(db)));
        return {};
    }

    // The schema steps up to lastStep, on the file alone: no store is opened on it.
    static std::string migrateTo(const std::string& path, std::size_t lastStep)
    {
        std::string error;
        DatabaseHandle db = openDatabase(path, error);
        if (!db)
            return error;
        try {
            runScript(db.get(), "PRAGMA journal_mode=WAL;");
            configure(db.get());
            migrate(db.get(), lastStep);
        } catch (const StoreError& e) {
            return "cannot prepare database " + path + ": " + e.what();
        }
        return {};
    }

    // --- users ---
    std::optional<UserRecord> findUser(std::string_view name) override
    {
        Lease c(*this);
        Query q(*c, "SELECT id, name, password_hash, question, answer, full_name, chat_admin FROM users "
                    "WHERE name = ?");
        q.bind(1, name);
        if (!q.step())
            return std::nullopt;
        return readUser(q);
    }

    bool addUser(const NewUser& user) override
    {
        Lease c(*this);
        Transaction t(*c);
        {
            Query exists(*c, "SELECT 1 FROM users WHERE name = ?");
            exists.bind(1, user.name);
            if (exists.step())
                return false;
        }
        Query q(*c, "INSERT INTO users (name, password_hash, question, answer, full_name, chat_admin) "
                    "VALUES (?, ?, ?, ?, ?, ?)");
        q.bind(1, user.name).bind(2, user.passwordHash).bind(3, user.question).bind(4, user.answer);
        q.bind(5, user.fullName).bind(6, user.chatAdmin ? 1 : 0).run();
        t.commit();
        return true;
    }

    bool setChatAdmin(std::string_view name, bool admin) override
    {
        Lease c(*this);
        Transaction t(*c);
        Query q(*c, "UPDATE users SET chat_admin = ? WHERE name = ?");
        const int changed = q.bind(1, admin ? 1 : 0).bind(2, name).run();
        t.commit();
        return changed > 0;
    }

    bool setPassword(std::string_view name, std::string_view passwordHash) override
    {
        Lease c(*this);
        Transaction t(*c);
        const int changed = Query(*c, "UPDATE users SET password_hash = ? WHERE name = ?")
                                .bind(1, passwordHash)
                                .bind(2, name)
                                .run();
        if (changed > 0)
            Query(*c, "DELETE FROM sessions WHERE user_id = (SELECT id FROM users WHERE name = ?)")
                .bind(1, name)
                .run();
        t.commit();
        return changed > 0;
    }

    std::vector<UserRecord> usersWithPlainRecoveryDetails(int limit) override
    {
        Lease c(*this);
        // A detail that does not start like an argon2id hash is plain text from before hashing.
        Query q(*c, "SELECT id, name, password_hash, question, answer, full_name, chat_admin FROM users "
                    "WHERE (answer <> '' AND substr(answer, 1, 10) <> '$argon2id$') "
                    "OR (full_name <> '' AND substr(full_name, 1, 10) <> '$argon2id$') ORDER BY id LIMIT ?");
        q.bind(1, limit);
        std::vector<UserRecord> out;
        while (q.step())
            out.push_back(readUser(q));
        return out;
    }

    bool replaceRecoveryDetails(std::int64_t userId, std::string_view oldAnswer, std::string_view oldFullName,
                                std::string_view answer, std::string_view fullName) override
    {
        Lease c(*this);
        Transaction t(*c);
        const int changed =
            Query(*c,
                  "UPDATE users SET answer = ?, full_name = ? WHERE id = ? AND answer = ? AND full_name = ?")
                .bind(1, answer)
                .bind(2, fullName)
                .bind(3, userId)
                .bind(4, oldAnswer)
                .bind(5, oldFullName)
                .run();
        t.commit();
        return changed > 0;
    }

    // --- failed attempts ---
    FailureCount failures(std::string_view key) override
    {
        Lease c(*this);
        Query q(*c, "SELECT failures, last_failure_at FROM failures WHERE key = ?");
        q.bind(1, key);
        if (!q.step())
            return {};
        return {static_cast<int>(q.integer(0)), q.integer(1)};
    }

    FailureCount recordFailure(std::string_view key, std::string_view group, Millis now,
                               Millis forgetBefore) override
    {
        Lease c(*this);
        Transaction t(*c);
        Query(*c, "INSERT INTO failures (key, grp, failures, last_failure_at) VALUES (?, ?, 1, ?) "
                  "ON CONFLICT(key) DO UPDATE SET failures = CASE WHEN last_failure_at < ? THEN 1 "
                  "ELSE failures + 1 END, last_failure_at = excluded.last_failure_at")
            .bind(1, key)
            .bind(2, group)
            .bind(3, now)
            .bind(4, forgetBefore)
            .run();
        FailureCount count;
        {
            Query q(*c, "SELECT failures, last_failure_at FROM failures WHERE key = ?");
            q.bind(1, key);
            if (q.step())
                count = {static_cast<int>(q.integer(0)), q.integer(1)};
        }
        t.commit();
        return count;
    }

    void clearFailures(std::string_view key) override
    {
        Lease c(*this);
        Transaction t(*c);
        Query(*c, "DELETE FROM failures WHERE key = ?").bind(1, key).run();
        t.commit();
    }

    void clearFailureGroup(std::string_view group) override
    {
        Lease c(*this);
        Transaction t(*c);
        Query(*c, "DELETE FROM failures WHERE grp = ?").bind(1, group).run();
        t.commit();
    }

    // --- rate counters ---
    int countEvent(std::string_view key, Millis now, Millis window) override
    {
        Lease c(*this);
        Transaction t(*c);
        Query q(*c, "INSERT INTO event_counts (key, window_start, hits) VALUES (?, ?, 1) "
                    "ON CONFLICT(key) DO UPDATE SET "
                    "hits = CASE WHEN window_start <= ? THEN 1 ELSE hits + 1 END, "
                    "window_start = CASE WHEN window_start <= ? THEN excluded.window_start "
                    "ELSE window_start END "
                    "RETURNING hits");
        q.bind(1, key).bind(2, now).bind(3, now - window).bind(4, now - window);
        const int hits = q.step() ? static_cast<int>(q.integer(0)) : 1;
        while (q.step()) {
        }
        t.commit();
        return hits;
    }

    // --- sessions ---
    void createSession(std::string_view tokenDigest, std::int64_t userId, Millis now,
                       Millis expiresAt) override
    {
        Lease c(*this);
        Transaction t(*c);
        Query(*c, "INSERT INTO sessions (token_digest, user_id, created_at, last_seen, expires_at) VALUES "
                  "(?, ?, ?, ?, ?)")
            .bind(1, tokenDigest)
            .bind(2, userId)
            .bind(3, now)
            .bind(4, now)
            .bind(5, expiresAt)
            .run();
        t.commit();
    }

    void limitSessions(std::int64_t userId, int keep) override
    {
        Lease c(*this);
        Transaction t(*c);
        Query(*c, "DELETE FROM sessions WHERE user_id = ? AND token_digest NOT IN (SELECT token_digest "
                  "FROM sessions WHERE user_id = ? ORDER BY created_at DESC, rowid DESC LIMIT ?)")
            .bind(1, userId)
            .bind(2, userId)
            .bind(3, keep)
            .run();
        t.commit();
    }

    std::optional<UserRecord> touchSession(std::string_view tokenDigest, Millis now) override
    {
        Lease c(*this);
        std::optional<UserRecord> user;
        {
            Query q(*c, "SELECT u.id, u.name, u.password_hash, u.question, u.answer, u.full_name, "
                        "u.chat_admin FROM sessions s JOIN users u ON u.id = s.user_id "
                        "WHERE s.token_digest = ? AND s.expires_at > ?");
            q.bind(1, tokenDigest).bind(2, now);
            if (!q.step())
                return std::nullopt;
            user = readUser(q);
        }
        // One statement, so no transaction of its own; most reads find the mark fresh and write
        // nothing.
        Query(*c, "UPDATE sessions SET last_seen = ? WHERE token_digest = ? AND last_seen < ?")
            .bind(1, now)
            .bind(2, tokenDigest)
            .bind(3, now - kTouchInterval)
            .run();
        return user;
    }

    void deleteSession(std::string_view tokenDigest) override
    {
        Lease c(*this);
        Transaction t(*c);
        Query(*c, "DELETE FROM sessions WHERE token_digest = ?").bind(1, tokenDigest).run();
        t.commit();
    }

    int countActiveSessions(Millis since, Millis now) override
    {
        Lease c(*this);
        Query q(*c, "SELECT COUNT(DISTINCT user_id) FROM sessions WHERE last_seen >= ? AND expires_at > ?");
        q.bind(1, since).bind(2, now);
        return q.step() ? static_cast<int>(q.integer(0)) : 0;
    }

    void purgeExpiredSessions(Millis now) override
    {
        Lease c(*this);
        Transaction t(*c);
        Query(*c, "DELETE FROM sessions WHERE expires_at <= ?").bind(1, now).run();
        t.commit();
    }

    // --- password recovery ---
    void grantRecovery(std::int64_t userId, std::string_view tokenDigest, Millis now) override
    {
        Lease c(*this);
        Transaction t(*c);
        Query(*c, "INSERT INTO recovery_grants (token_digest, user_id, granted_at) VALUES (?, ?, ?)")
            .bind(1, tokenDigest)
            .bind(2, userId)
            .bind(3, now)
            .run();
        t.commit();
    }

    bool hasRecoveryGrant(std::string_view name, std::string_view tokenDigest, Millis grantedSince) override
    {
        Lease c(*this);
        Query q(*c, "SELECT 1 FROM recovery_grants g JOIN users u ON u.id = g.user_id "
                    "WHERE g.token_digest = ? AND u.name = ? AND g.granted_at >= ?");
        q.bind(1, tokenDigest).bind(2, name).bind(3, grantedSince);
        return q.step();
    }

    bool completeRecovery(std::string_view name, std::string_view tokenDigest, std::string_view passwordHash,
                          Millis grantedSince) override
    {
        Lease c(*this);
        Transaction t(*c);
        std::int64_t userId = 0;
        {
            Query q(*c, "SELECT u.id FROM recovery_grants g JOIN users u ON u.id = g.user_id "
                        "WHERE g.token_digest = ? AND u.name = ? AND g.granted_at >= ?");
            q.bind(1, tokenDigest).bind(2, name).bind(3, grantedSince);
            if (!q.step())
                return false;
            userId = q.integer(0);
        }
        Query(*c, "DELETE FROM recovery_grants WHERE user_id = ?").bind(1, userId).run();
        Query(*c, "UPDATE users SET password_hash = ? WHERE id = ?")
            .bind(1, passwordHash)
            .bind(2, userId)
            .run();
        Query(*c, "DELETE FROM sessions WHERE user_id = ?").bind(1, userId).run();
        t.commit();
        return true;
    }

    // --- news ---
    std::optional<std::string> news(int id) override
    {
        Lease c(*this);
        Query q(*c, "SELECT body FROM news WHERE id = ?");
        q.bind(1, id);
        if (!q.step())
            return std::nullopt;
        return q.text(0);
    }

    void setNews(int id, std::string_view text, Millis now) override
    {
        Lease c(*this);
        Transaction t(*c);
        Query(*c, "INSERT INTO news (id, body, updated_at) VALUES (?, ?, ?) "
                  "ON CONFLICT(id) DO UPDATE SET body = excluded.body, updated_at = excluded.updated_at")
            .bind(1, id)
            .bind(2, text)
            .bind(3, now)
            .run();
        t.commit();
    }

    // --- question bank ---
    void replaceBank(const BankReplacement& replacement, Millis now) override
    {
        Lease c(*this);
        Transaction t(*c);
        for (const auto& source : replacement.sources) {
            Query(*c, "DELETE FROM questions WHERE subject = ?").bind(1, source.subject).run();
            Query(*c, "INSERT INTO bank_sources (subject, digest, imported_at) VALUES (?, ?, ?) "
                      "ON CONFLICT(subject) DO UPDATE SET digest = excluded.digest, imported_at = "
                      "excluded.imported_at")
                .bind(1, source.subject)
                .bind(2, source.digest)
                .bind(3, now)
                .run();
        }
        for (const auto& picture : replacement.pictures) {
            Query(*c, "INSERT INTO pictures (name, svg, png) VALUES (?, ?, ?) "
                      "ON CONFLICT(name) DO UPDATE SET svg = excluded.svg, png = excluded.png")
                .bind(1, picture.name)
                .bindBlob(2, picture.svg)
                .bindBlob(3, picture.png)
                .run();
        }
        for (const auto& question : replacement.questions) {
            Query(*c, "INSERT INTO questions (idx, subject, question, option_a, option_b, option_c, "
                      "option_d, answer, "
                      "picture, explanation, topic) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                .bind(1, question.index)
                .bind(2, question.subject)
                .bind(3, question.text)
                .bind(4, question.options[0])
                .bind(5, question.options[1])
                .bind(6, question.options[2])
                .bind(7, question.options[3])
                .bind(8, question.answer)
                .bind(9, question.picture)
                .bind(10, question.explanation)
                .bind(11, question.topic)
                .run();
        }
        // Pictures no question points at any more go.
        Query(*c,
              "DELETE FROM pictures WHERE name NOT IN (SELECT picture FROM questions WHERE picture <> '')")
            .run();
        Query(*c, "UPDATE bank_state SET version = version + 1 WHERE id = 1").run();
        t.commit();
    }

    std::optional<Question> question(int index) override
    {
        Lease c(*this);
        Query q(*c, "SELECT idx, subject, question, option_a, option_b, option_c, option_d, answer, picture, "
                    "explanation, "
                    "topic FROM questions WHERE idx = ?");
        q.bind(1, index);
        if (!q.step())
            return std::nullopt;
        return readQuestion(q);
    }

    std::vector<Question> questions(std::string_view subject) override
    {
        Lease c(*this);
        Query q(*c, "SELECT idx, subject, question, option_a, option_b, option_c, option_d, answer, picture, "
                    "explanation, "
                    "topic FROM questions WHERE subject = ? ORDER BY idx");
        q.bind(1, subject);
        std::vector<Question> out;
        while (q.step())
            out.push_back(readQuestion(q));
        return out;
    }

    std::optional<Picture> picture(std::string_view name) override
    {
        Lease c(*this);
        Query q(*c, "SELECT name, svg, png FROM pictures WHERE name = ?");
        q.bind(1, name);
        if (!q.step())
            return std::nullopt;
        return Picture{q.text(0), q.text(1), q.text(2)};
    }

    std::optional<std::string> picturePng(std::string_view name) override
    {
        Lease c(*this);
        Query q(*c, "SELECT png FROM pictures WHERE name = ?");
        q.bind(1, name);
        if (!q.step())
            return std::nullopt;
        return q.text(0);
    }

    std::int64_t bankVersion() override
    {
        Lease c(*this);
        Query q(*c, "SELECT version FROM bank_state WHERE id = 1");
        return q.step() ? q.integer(0) : 0;
    }

    std::optional<std::string> bankDigest(std::string_view subject) override
    {
        Lease c(*this);
        Query q(*c, "SELECT digest FROM bank_sources WHERE subject = ?");
        q.bind(1, subject);
        if (!q.step())
            return std::nullopt;
        return q.text(0);
    }

    // --- chat ---
    std::int64_t addChatLine(int room, std::string_view message, std::string_view sender, Millis now) override
    {
        Lease c(*this);
        Transaction t(*c);
        Query(*c, "INSERT INTO chat_lines (room, message, sender, posted_at) VALUES (?, ?, ?, ?)")
            .bind(1, room)
            .bind(2, message)
            .bind(3, sender)
            .bind(4, now)
            .run();
        const std::int64_t id = sqlite3_last_insert_rowid(c->db());
        t.commit();
        return id;
    }

    std::vector<ChatLine> recentChatLines(int room, std::int64_t afterId, int limit) override
    {
        Lease c(*this);
        Query q(*c, "SELECT id, room, message, sender, posted_at FROM chat_lines WHERE room = ? AND id > ? "
                    "ORDER BY id DESC LIMIT ?");
        q.bind(1, room).bind(2, afterId).bind(3, limit);
        std::vector<ChatLine> out;
        while (q.step())
            out.push_back({q.integer(0), static_cast<int>(q.integer(1)), q.text(2), q.text(3), q.integer(4)});
        return out;
    }

    // --- study records ---
    StudyAddResult addStudyRecords(std::int64_t userId, const std::vector<StudyRecord>& records,
                                   Millis receivedAt) override
    {
        Lease c(*this);
        Transaction t(*c);
        StudyAddResult result;
        QuestionTally tally;
        for (const StudyRecord& r : records) {
            const int added =
                Query(*c,
                      "INSERT INTO study_records (user_id, record_key, kind, subject, idx, chosen, "
                      "right_answer, correct, mode, made_at, score, passed, seconds, received_at, mock, "
                      "starred, finished, answered) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                      "?, ?) ON CONFLICT(user_id, record_key) DO NOTHING")
                    .bind(1, userId)
                    .bind(2, r.key)
                    .bind(3, kindName(r.kind))
                    .bind(4, r.subject)
                    .bind(5, r.index)
                    .bind(6, r.chosen)
                    .bind(7, r.right)
                    .bind(8, r.correct ? 1 : 0)
                    .bind(9, r.mode)
                    .bind(10, r.time)
                    .bind(11, r.score)
                    .bind(12, r.passed ? 1 : 0)
                    .bind(13, r.seconds)
                    .bind(14, receivedAt)
                    .bind(15, r.mock ? 1 : 0)
                    .bind(16, r.on ? 1 : 0)
                    .bind(17, r.finished ? 1 : 0)
                    .bind(18, r.answered)
                    .run();
            if (added > 0) {
                ++result.stored;
                tally.count(r);
                if (r.kind == StudyKind::Answer)
                    addProgress(*c, userId, r, sqlite3_last_insert_rowid(c->db()));
            } else {
                ++result.duplicates;
            }
        }
        for (const auto& [question, counts] : tally.counts())
            Query(*c, "INSERT INTO question_stats (subject, idx, answers, wrong) VALUES (?, ?, ?, ?) "
                      "ON CONFLICT(subject, idx) DO UPDATE SET answers = answers + excluded.answers, "
                      "wrong = wrong + excluded.wrong")
                .bind(1, question.first)
                .bind(2, question.second)
                .bind(3, counts.first)
                .bind(4, counts.second)
                .run();
        t.commit();
        return result;
    }

    std::vector<QuestionProgress> studyProgress(std::int64_t userId, int subject) override
    {
        Lease c(*this);
        Query q(*c, "SELECT idx, answered, correct, wrong, last_wrong, last_wrong_row, right_since_wrong "
                    "FROM study_progress WHERE user_id = ? AND subject = ? ORDER BY idx");
        q.bind(1, userId).bind(2, subject);
        std::vector<QuestionProgress> out;
        while (q.step())
            out.push_back(progressOf(q));
        return out;
    }

    StudyCounts studyRecordCounts(std::int64_t userId, Millis since) override
    {
        Lease c(*this);
        StudyCounts counts;
        Query total(*c, "SELECT COUNT(*) FROM study_records WHERE user_id = ?");
        total.bind(1, userId);
        if (total.step())
            counts.total = total.integer(0);
        Query recent(*c, "SELECT COUNT(*) FROM study_records WHERE user_id = ? AND received_at >= ?");
        recent.bind(1, userId).bind(2, since);
        if (recent.step())
            counts.since = recent.integer(0);
        return counts;
    }

    std::vector<StudyRecord> studyRecords(std::int64_t userId, StudyKind kind, int subject) override
    {
        static constexpr std::string_view kColumns =
            "SELECT record_key, kind, subject, made_at, idx, "
            "chosen, right_answer, correct, mode, score, passed, "
            "seconds, received_at, mock, starred, finished, answered FROM study_records ";
        Lease c(*this);
        const std::string sql =
            std::string(kColumns) + (subject == 0 ? "WHERE user_id = ? AND kind = ? ORDER BY made_at, id"
                                                  : "WHERE user_id = ? AND kind = ? AND subject = ? "
                                                    "ORDER BY made_at, id");
        Query q(*c, sql);
        q.bind(1, userId).bind(2, kindName(kind));
        if (subject != 0)
            q.bind(3, subject);
        std::vector<StudyRecord> out;
        while (q.step()) {
            StudyRecord r;
            r.key = q.text(0);
            r.kind = kindOf(q.text(1));
            r.subject = static_cast<int>(q.integer(2));
            r.time = q.integer(3);
            r.index = static_cast<int>(q.integer(4));
            r.chosen = q.text(5);
            r.right = q.text(6);
            r.correct = q.integer(7) != 0;
            r.mode = q.text(8);
            r.score = static_cast<int>(q.integer(9));
            r.passed = q.integer(10) != 0;
            r.seconds = static_cast<int>(q.integer(11));
            r.receivedAt = q.integer(12);
            r.mock = q.integer(13) != 0;
            r.on = q.integer(14) != 0;
            r.finished = q.integer(15) != 0;
            r.answered = static_cast<int>(q.integer(16));
            out.push_back(std::move(r));
        }
        return out;
    }

    std::vector<QuestionStats> questionStats(int subject) override
    {
        Lease c(*this);
        Query q(*c, "SELECT subject, idx, answers, wrong FROM question_stats WHERE subject = ? ORDER BY idx");
        q.bind(1, subject);
        std::vector<QuestionStats> out;
        while (q.step())
            out.push_back(
                {static_cast<int>(q.integer(0)), static_cast<int>(q.integer(1)), q.integer(2), q.integer(3)});
        return out;
    }

    // --- search ---
    std::vector<int> searchQuestions(std::string_view text, std::string_view subject, int limit) override
    {
        Lease c(*this);
        std::vector<int> out;
        if (text.empty() || limit <= 0)
            return out;
        // The trigram index finds texts of three characters or more; shorter ones are looked for
        // in every question, which for a bank of this size is still quick.
        if (utf8Length(text) >= 3) {
            Query q(*c,
                    "SELECT s.rowid FROM question_search s JOIN questions q ON q.idx = s.rowid "
                    "WHERE question_search MATCH ? AND (? = '' OR q.subject = ?) ORDER BY s.rowid LIMIT ?");
            q.bind(1, ftsPhrase(text)).bind(2, subject).bind(3, subject).bind(4, limit);
            while (q.step())
                out.push_back(static_cast<int>(q.integer(0)));
            return out;
        }
        Query q(*c,
                "SELECT idx FROM questions WHERE (?1 = '' OR subject = ?1) AND "
                "(instr(lower(question), ?2) > 0 OR instr(lower(option_a), ?2) > 0 OR "
                "instr(lower(option_b), ?2) > 0 OR instr(lower(option_c), ?2) > 0 OR "
                "instr(lower(option_d), ?2) > 0 OR instr(lower(explanation), ?2) > 0) ORDER BY idx LIMIT ?3");
        q.bind(1, subject).bind(2, asciiLower(text)).bind(3, limit);
        while (q.step())
            out.push_back(static_cast<int>(q.integer(0)));
        return out;
    }

    // --- the web study centre ---
    bool setInstructor(std::string_view name, bool instructor) override
    {
        Lease c(*this);
        Transaction t(*c);
        std::int64_t id = 0;
        {
            Query q(*c, "SELECT id FROM users WHERE name = ?");
            q.bind(1, name);
            if (!q.step())
                return false;
            id = q.integer(0);
        }
        if (instructor)
            Query(*c, "INSERT OR IGNORE INTO instructors (user_id) VALUES (?)").bind(1, id).run();
        else
            Query(*c, "DELETE FROM instructors WHERE user_id = ?").bind(1, id).run();
        t.commit();
        return true;
    }

    bool isInstructor(std::int64_t userId) override
    {
        Lease c(*this);
        Query q(*c, "SELECT 1 FROM instructors WHERE user_id = ?");
        q.bind(1, userId);
        return q.step();
    }

    std::vector<LearnerActivity> learners() override
    {
        Lease c(*this);
        Query q(*c,
                "SELECT u.id, u.name, (SELECT MAX(received_at) FROM study_records r WHERE r.user_id = u.id) "
                "FROM users u WHERE u.id NOT IN (SELECT user_id FROM instructors) ORDER BY u.name");
        std::vector<LearnerActivity> out;
        while (q.step()) {
            LearnerActivity learner{q.integer(0), q.text(1), std::nullopt};
            if (!q.isNull(2))
                learner.lastActivity = q.integer(2);
            out.push_back(std::move(learner));
        }
        return out;
    }

    void logInstructorRead(std::int64_t instructorId, std::string_view what, Millis now) override
    {
        Lease c(*this);
        Transaction t(*c);
        Query(*c, "INSERT INTO instructor_reads (instructor_id, what, read_at) VALUES (?, ?, ?)")
            .bind(1, instructorId)
            .bind(2, what)
            .bind(3, now)
            .run();
        t.commit();
    }

    std::vector<InstructorRead> instructorReads(int limit) override
    {
        Lease c(*this);
        Query q(*c, "SELECT u.name, r.what, r.read_at FROM instructor_reads r JOIN users u ON u.id = "
                    "r.instructor_id ORDER BY r.read_at DESC, r.id DESC LIMIT ?");
        q.bind(1, limit);
        std::vector<InstructorRead> out;
        while (q.step())
            out.push_back({q.text(0), q.text(1), q.integer(2)});
        return out;
    }

    void createLoginLink(std::string_view tokenDigest, std::int64_t userId, Millis expiresAt) override
    {
        Lease c(*this);
        Transaction t(*c);
        Query(*c, "INSERT INTO login_links (token_digest, user_id, expires_at) VALUES (?, ?, ?)")
            .bind(1, tokenDigest)
            .bind(2, userId)
            .bind(3, expiresAt)
            .run();
        t.commit();
    }

    std::optional<std::int64_t> redeemLoginLink(std::string_view tokenDigest, Millis now) override
    {
        Lease c(*this);
        Transaction t(*c);
        std::optional<std::int64_t> user;
        {
            Query q(*c, "DELETE FROM login_links WHERE token_digest = ? RETURNING user_id, expires_at");
            q.bind(1, tokenDigest);
            if (q.step() && q.integer(1) > now)
                user = q.integer(0);
            while (q.step()) {
            }
        }
        t.commit();
        return user;
    }

    // --- maintenance ---
    void prune(const PruneHorizon& horizon) override
    {
        Lease c(*this);
        Transaction t(*c);
        Query(*c, "DELETE FROM sessions WHERE expires_at <= ?").bind(1, horizon.now).run();
        Query(*c, "DELETE FROM login_links WHERE expires_at <= ?").bind(1, horizon.now).run();
        Query(*c, "DELETE FROM failures WHERE last_failure_at < ?").bind(1, horizon.failuresBefore).run();
        Query(*c, "DELETE FROM event_counts WHERE window_start < ?").bind(1, horizon.countersBefore).run();
        Query(*c, "DELETE FROM recovery_grants WHERE granted_at < ?").bind(1, horizon.grantsBefore).run();
        Query(*c, "DELETE FROM chat_lines WHERE posted_at < ?").bind(1, horizon.chatBefore).run();
        t.commit();
    }

private:
    // A pooled connection, handed back when the lease ends.
    class Lease
    {
    public:
        explicit Lease(SqliteStore& store) : m_store(store), m_connection(store.acquire()) {}
        ~Lease() { m_store.release(std::move(m_connection)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Connection& operator*() const { return *m_connection; }
        Connection* operator->() const { return m_connection.get(); }

    private:
        SqliteStore& m_store;
        std::unique_ptr<Connection> m_connection;
    };

    std::unique_ptr<Connection> acquire()
    {
        {
            std::scoped_lock lock(m_mutex);
            if (!m_idle.empty()) {
                auto connection = std::move(m_idle.back());
                m_idle.pop_back();
                return connection;
            }
        }
        std::string error;
        DatabaseHandle db = openDatabase(m_path, error);
        if (!db)
            throw StoreError(error);
        configure(db.get());
        return std::make_unique<Connection>(std::move(db));
    }

    void release(std::unique_ptr<Connection> connection)
    {
        std::scoped_lock lock(m_mutex);
        if (m_idle.size() < kMaxIdle)
            m_idle.push_back(std::move(connection));
    }

    static void configure(sqlite3* db)
    {
        // FULL: a committed transaction survives a crash of the machine, not only of the process.
        runScript(db, "PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
    }

    // Applies the steps up to lastStep that the database lacks.
    static void migrate(sqlite3* db, std::size_t lastStep = std::size(kMigrations))
    {
        runScript(db, "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY);");
        for (std::size_t i = 0; i < std::min(lastStep, std::size(kMigrations)); ++i) {
            const auto version = static_cast<std::int64_t>(i + 1);
            runScript(db, "BEGIN IMMEDIATE;");
            try {
                sqlite3_stmt* raw = nullptr;
                const std::string_view check = "SELECT 1 FROM schema_migrations WHERE version = ?";
                if (sqlite3_prepare_v2(db, check.data(), static_cast<int>(check.size()), &raw, nullptr) !=
                    SQLITE_OK)
                    fail(db, "prepare");
                StatementHandle statement(raw);
                sqlite3_bind_int64(raw, 1, version);
                const bool applied = sqlite3_step(raw) == SQLITE_ROW;
                statement.reset();
                if (!applied) {
                    runScript(db, kMigrations[i]);
                    const std::string_view record = "INSERT INTO schema_migrations (version) VALUES (?)";
                    if (sqlite3_prepare_v2(db, record.data(), static_cast<int>(record.size()), &raw,
                                           nullptr) != SQLITE_OK)
                        fail(db, "prepare");
                    StatementHandle insert(raw);
                    sqlite3_bind_int64(raw, 1, version);
                    if (sqlite3_step(raw) != SQLITE_DONE)
                        fail(db, "record migration");
                }
                runScript(db, "COMMIT;");
            } catch (...) {
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                throw;
            }
        }
    }

    static std::string_view kindName(StudyKind kind)
    {
        return kind == StudyKind::Exam        ? "exam"
               : kind == StudyKind::Favourite ? "favourite"
               : kind == StudyKind::Dismiss   ? "dismiss"
                                              : "answer";
    }
    static StudyKind kindOf(std::string_view name)
    {
        return name == "exam"        ? StudyKind::Exam
               : name == "favourite" ? StudyKind::Favourite
               : name == "dismiss"   ? StudyKind::Dismiss
                                     : StudyKind::Answer;
    }

    static QuestionProgress progressOf(Query& q)
    {
        QuestionProgress p;
        p.index = static_cast<int>(q.integer(0));
        p.answered = static_cast<int>(q.integer(1));
        p.correct = static_cast<int>(q.integer(2));
        p.wrong = static_cast<int>(q.integer(3));
        p.lastWrong = q.integer(4);
        p.lastWrongRow = q.integer(5);
        p.rightSinceWrong = static_cast<int>(q.integer(6));
        return p;
    }

    // Counts a stored answer (row `row`) into the user's progress on its question, inside the
    // batch's transaction.
    static void addProgress(Connection& c, std::int64_t userId, const StudyRecord& r, std::int64_t row)
    {
        std::optional<QuestionProgress> before;
        {
            Query q(c, "SELECT idx, answered, correct, wrong, last_wrong, last_wrong_row, right_since_wrong "
                       "FROM study_progress WHERE user_id = ? AND subject = ? AND idx = ?");
            q.bind(1, userId).bind(2, r.subject).bind(3, r.index);
            if (q.step())
                before = progressOf(q);
        }
        const auto rightAfter = [&](Millis time) {
            Query q(
                c, "SELECT COUNT(*) FROM study_records WHERE user_id = ? AND kind = 'answer' AND subject = ? "
                   "AND idx = ? AND made_at > ? AND correct = 1");
            q.bind(1, userId).bind(2, r.subject).bind(3, r.index).bind(4, time);
            return q.step() ? static_cast<int>(q.integer(0)) : 0;
        };
        const QuestionProgress p = withAnswer(before, r.index, r.time, r.correct, row, rightAfter);
        Query(c, "INSERT INTO study_progress (user_id, subject, idx, answered, correct, wrong, last_wrong, "
                 "last_wrong_row, right_since_wrong) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
                 "ON CONFLICT(user_id, subject, idx) DO UPDATE SET answered = excluded.answered, "
                 "correct = excluded.correct, wrong = excluded.wrong, last_wrong = excluded.last_wrong, "
                 "last_wrong_row = excluded.last_wrong_row, right_since_wrong = excluded.right_since_wrong")
            .bind(1, userId)
            .bind(2, r.subject)
            .bind(3, p.index)
            .bind(4, p.answered)
            .bind(5, p.correct)
            .bind(6, p.wrong)
            .bind(7, p.lastWrong)
            .bind(8, p.lastWrongRow)
            .bind(9, p.rightSinceWrong)
            .run();
    }

    static UserRecord readUser(const Query& q)
    {
        return {q.integer(0), q.text(1), q.text(2), q.text(3), q.text(4), q.text(5), q.integer(6) != 0};
    }

    static Question readQuestion(const Query& q)
    {
        Question out;
        out.index = static_cast<int>(q.integer(0));
        out.subject = q.text(1);
        out.text = q.text(2);
        for (int i = 0; i < 4; ++i)
            out.options[static_cast<std::size_t>(i)] = q.text(3 + i);
        out.answer = q.text(7);
        out.picture = q.text(8);
        out.explanation = q.text(9);
        out.topic = q.text(10);
        return out;
    }

    static constexpr std::size_t kMaxIdle = 8;
    std::string m_path;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Connection>> m_idle;
};

} // namespace

bool isPostgresLocation(std::string_view location)
{
    return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

std::unique_ptr<Store> openStore(const std::string& location, int connections, std::string& error)
{
    if (isPostgresLocation(location))
        return openPostgresStore(location, connections, error);
    return openSqliteStore(location, error);
}

std::string migrateStoreTo(const std::string& location, int lastStep)
{
    if (isPostgresLocation(location))
        return migratePostgresTo(location, lastStep);
    std::error_code ec;
    if (const std::filesystem::path parent = std::filesystem::path(location).parent_path(); !parent.empty())
        std::filesystem::create_directories(parent, ec);
    return SqliteStore::migrateTo(location, static_cast<std::size_t>(std::max(0, lastStep)));
}

std::unique_ptr<Store> openSqliteStore(const std::string& path, std::string& error)
{
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);
    auto store = std::make_unique<SqliteStore>(path);
    error = store->initialise();
    if (!error.empty())
        return nullptr;
    return store;
}

} // namespace kestrova::services
