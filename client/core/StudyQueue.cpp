#include "StudyQueue.h"

#include <algorithm>
#include <ascii/Ascii.h>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace kestrova::core {
namespace {

namespace fs = std::filesystem;

bool syncDirectory(const fs::path& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Writes bytes to a temporary file beside path (mode 0600), syncs it and renames it over path.
bool writeAtomically(const fs::path& path, const std::string& bytes)
{
    const fs::path dir = path.parent_path();
    std::error_code error;
    if (!fs::exists(dir, error)) {
        fs::create_directories(dir, error);
        if (error)
            return false;
        ::chmod(dir.c_str(), 0700);
    }
    const fs::path temporary = fs::path(path).concat(".tmp-" + std::to_string(::getpid()));
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::fchmod(fd, 0600);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    const bool complete = written == bytes.size() && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!complete || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    syncDirectory(dir);
    return true;
}

} // namespace

StudyQueue::StudyQueue(fs::path file, std::size_t maxRecords)
    : m_path(std::move(file)), m_maxRecords(std::max<std::size_t>(maxRecords, 1))
{
    std::ifstream in(m_path, std::ios::binary);
    if (!in)
        return;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::optional<std::vector<StudyRecord>> loaded = recordsFromJson(bytes);
    if (!loaded) {
        // Set aside for a person to look at; the queue goes on without it.
        std::error_code ignored;
        fs::rename(m_path, fs::path(m_path).concat(".damaged"), ignored);
        return;
    }
    std::unordered_set<std::string> keys;
    for (StudyRecord& record : *loaded) {
        if (keys.insert(record.key).second)
            m_records.push_back(std::move(record));
    }
}

fs::path StudyQueue::dataDirectory()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    fs::path base;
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
    if (known)
        return true;
    if (m_records.size() >= m_maxRecords) {
        const auto oldestAnswer =
            std::find_if(m_records.begin(), m_records.end(),
                         [](const StudyRecord& queued) { return queued.kind == StudyRecord::Kind::Answer; });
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

bool StudyQueue::saveLocked() const
{
    return writeAtomically(m_path, recordsToJson(m_records));
}

} // namespace kestrova::core
