// The request log of "serve": one line per request, "<UTC time> <client> <host>:<port> "<method
// target>" <status> <bytes> <time taken>", written by spdlog to standard error, or to a file that
// is rotated by size and keeps a few older files, or nowhere.
#pragma once

#include "http/Server.h"

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace spdlog {
class logger;
}

namespace kestrova::services {

struct RequestLogSettings
{
    std::string where = "-";              // "-" standard error, "off", or a file
    std::size_t maxFileBytes = 64u << 20; // a file is rotated when it would grow past this
    std::size_t keptFiles = 4;            // older files kept: FILE.1.ext ... FILE.N.ext
};

// "64M", "512K", "1048576": a size in bytes; nullopt when it is none.
std::optional<std::size_t> parseByteSize(std::string_view text);

class RequestLog
{
public:
    // console: where "-" writes (the process's standard error as it was at start). nullptr with
    // a reason in error when the file cannot be opened.
    static std::unique_ptr<RequestLog> open(const RequestLogSettings& settings, std::FILE* console,
                                            std::string& error);
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    // The transport's sink; empty when the log is off.
    LogSink sink() const;
    // Pushes buffered lines out (the file sink buffers; the stack flushes every second).
    void flush();

private:
    explicit RequestLog(std::shared_ptr<spdlog::logger> logger);
    std::shared_ptr<spdlog::logger> m_logger;
};

// From here to the end of the process, whatever C code writes to the stdio stream stderr goes to
// /dev/null instead; file descriptor 2, std::cerr and sinks opened before are untouched. The
// speech library reports its troubles there ("espeak: No envelope"), which would otherwise fill
// the request log. Called before any other thread runs; never undone, so no thread can see the
// stream change under it.
void silenceCStderr();

} // namespace kestrova::services
