// The records waiting to reach the stack, kept in one file per user in the user's data directory
// so that none is lost while the stack cannot be reached or the program ends before they are sent.
//
// One StudyQueue object owns its file: the UI thread appends while the sender thread reads the
// front and removes what the stack took, both under one mutex, and every change rewrites the whole
// file atomically (temporary file, fsync, rename; mode 0600 in a folder of mode 0700). A record is
// on disk before append returns.
#pragma once

#include "StudyRecord.h"

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace kestrova::core {

class StudyQueue
{
public:
    // Past this many waiting records the oldest answer records make room (an exam record is kept):
    // the file is rewritten on every change and must stay small.
    static constexpr std::size_t kMaxRecords = 10000;

    // Loads the file. A file that cannot be read back whole is renamed to <file>.damaged and the
    // queue starts empty; a record whose key is already queued is taken once.
    explicit StudyQueue(std::filesystem::path file, std::size_t maxRecords = kMaxRecords);
    StudyQueue(const StudyQueue&) = delete;
    StudyQueue& operator=(const StudyQueue&) = delete;

    // $XDG_DATA_HOME/kestrova, or ~/.local/share/kestrova.
    static std::filesystem::path dataDirectory();
    // The queue file of a user: the name's bytes in hex, so any name makes one plain file name.
    static std::filesystem::path fileFor(const Text& userName,
                                         const std::filesystem::path& directory = dataDirectory());

    const std::filesystem::path& path() const { return m_path; }

    // Adds a record at the back (a key already queued is ignored). False when the file could not be
    // written; the record then waits in memory and the next change writes it.
    bool append(const StudyRecord& record);
    // The first count records, oldest first.
    std::vector<StudyRecord> front(std::size_t count) const;
    // Removes the records with these keys; returns how many went. False in *saved when the file
    // could not be written.
    std::size_t remove(const std::vector<std::string>& keys, bool* saved = nullptr);
    std::size_t size() const;
    std::vector<StudyRecord> records() const;

private:
    bool saveLocked() const;

    std::filesystem::path m_path;
    std::size_t m_maxRecords;
    mutable std::mutex m_mutex;
    std::vector<StudyRecord> m_records;
};

} // namespace kestrova::core
