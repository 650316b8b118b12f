/*
 * Holds in memory the study records waiting to be sent and mirrors every change to one JSON file
 * through recordsToJson and writePrivateFile. The constructor loads the file and drops duplicates.
 * append, front, remove, size and records all take the one mutex, and append and remove rewrite
 * the whole file while holding it. Records are identified by key throughout: duplicates are
 * dropped on load and on append, and remove works by key.
 */
#include "StudyQueue.h"

#include "PrivateFile.h"

#include <algorithm>
#include <ascii/Ascii.h>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unordered_set>

namespace kestrova::core {
namespace fs = std::filesystem;

StudyQueue::StudyQueue(fs::path file, std::size_t maxRecords)
    : m_path(std::move(file)), m_maxRecords(std::max<std::size_t>(maxRecords, 1))
{
    std::ifstream in(m_path, std::ios::binary);
    // A missing or unreadable file means an empty queue.
    if (!in)
        return;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::optional<std::vector<StudyRecord>> loaded = recordsFromJson(bytes);
    // One bad record fails the whole file. Renaming the file keeps the next save from overwriting
    // it, and a failed rename is ignored.
    if (!loaded) {
        // Set aside for a person to look at; the queue goes on without it.
        std::error_code ignored;
        fs::rename(m_path, fs::path(m_path).concat(".damaged"), ignored);
        return;
    }
    std::unordered_set<std::string> keys;
    for (StudyRecord& record : *loaded) {
        // The first record with a key is kept, and later copies are dropped.
        if (keys.insert(record.key).second)
            m_records.push_back(std::move(record));
    }
}

fs::path StudyQueue::dataDirectory()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    fs::path base;
    // XDG_DATA_HOME is used only when it is an absolute path. Otherwise HOME is used, or /tmp when
    // HOME is unset or empty.
    if (data && *data == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home && *home ? home : "/tmp") / ".local" / "share";
    }
    return base / "kestrova";
}

fs::path StudyQueue::fileFor(const Text& userName, const fs::path& directory)
{
    std::string name = "study-";
    for (const char c : userName) {
        const auto b = static_cast<unsigned char>(c);
        // Each byte becomes two lowercase hex digits: "ab" becomes "study-6162.queue".
        name += ascii::toLower(ascii::hexDigit(b >> 4));
        name += ascii::toLower(ascii::hexDigit(b));
    }
    return directory / (name + ".queue");
}

bool StudyQueue::append(const StudyRecord& record)
{
    std::scoped_lock lock(m_mutex);
    const bool known = std::any_of(m_records.begin(), m_records.end(),
                                   [&record](const StudyRecord& queued) { return queued.key == record.key; });
    // Reported as success without a write, since the record is already held.
    if (known)
        return true;
    if (m_records.size() >= m_maxRecords) {
        const auto oldestAnswer =
            std::find_if(m_records.begin(), m_records.end(),
                         [](const StudyRecord& queued) { return queued.kind == StudyRecord::Kind::Answer; });
        // When only exam records remain, none is dropped and the queue grows past the limit.
        if (oldestAnswer != m_records.end())
            m_records.erase(oldestAnswer);
    }
    m_records.push_back(record);
    return saveLocked();
}

std::vector<StudyRecord> StudyQueue::front(std::size_t count) const
{
    std::scoped_lock lock(m_mutex);
    const std::size_t n = std::min(count, m_records.size());
    return {m_records.begin(), m_records.begin() + static_cast<std::ptrdiff_t>(n)};
}

std::size_t StudyQueue::remove(const std::vector<std::string>& keys, bool* saved)
{
    const std::unordered_set<std::string> gone(keys.begin(), keys.end());
    std::scoped_lock lock(m_mutex);
    const std::size_t removed =
        std::erase_if(m_records, [&gone](const StudyRecord& record) { return gone.count(record.key) > 0; });
    // Nothing is written when no key matched, and that counts as saved.
    const bool written = removed == 0 || saveLocked();
    if (saved)
        *saved = written;
    return removed;
}

std::size_t StudyQueue::size() const
{
    std::scoped_lock lock(m_mutex);
    return m_records.size();
}

std::vector<StudyRecord> StudyQueue::records() const
{
    std::scoped_lock lock(m_mutex);
    return m_records;
}

// Callers must hold m_mutex.
bool StudyQueue::saveLocked() const
{
    return writePrivateFile(m_path, recordsToJson(m_records));
}

} // namespace kestrova::core
