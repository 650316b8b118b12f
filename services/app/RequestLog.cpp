#include "RequestLog.h"

#include <charconv>
#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace kestrova::services {

namespace {

// The time stamp the log has always had: UTC, milliseconds, "Z".
constexpr const char* kPattern = "%Y-%m-%dT%H:%M:%S.%eZ %v";

} // namespace

std::optional<std::size_t> parseByteSize(std::string_view text)
{
    std::size_t unit = 1;
    if (!text.empty() && (text.back() == 'K' || text.back() == 'k'))
        unit = 1024;
    else if (!text.empty() && (text.back() == 'M' || text.back() == 'm'))
        unit = 1024 * 1024;
    if (unit != 1)
        text.remove_suffix(1);
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0 ||
        value > (std::size_t{1} << 40) / unit)
        return std::nullopt;
    return value * unit;
}

std::unique_ptr<RequestLog> RequestLog::open(const RequestLogSettings& settings, std::FILE* console,
                                             std::string& error)
{
    if (settings.where == "off")
        return std::unique_ptr<RequestLog>(new RequestLog(nullptr));
    spdlog::sink_ptr sink;
    try {
        if (settings.where == "-")
            sink = std::make_shared<spdlog::sinks::stdout_sink_base<spdlog::details::console_mutex>>(console);
        else
            sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
                settings.where, settings.maxFileBytes, settings.keptFiles);
    } catch (const std::exception& e) {
        error = "cannot open the access log " + settings.where + ": " + e.what();
        return nullptr;
    }
    auto logger = std::make_shared<spdlog::logger>("requests", std::move(sink));
    logger->set_formatter(
        std::make_unique<spdlog::pattern_formatter>(kPattern, spdlog::pattern_time_type::utc));
    // A line is pushed out at once only where someone may be watching; the file is flushed by
    // the stack every second and when it stops.
    if (settings.where == "-")
        logger->flush_on(spdlog::level::info);
    return std::unique_ptr<RequestLog>(new RequestLog(std::move(logger)));
}

RequestLog::RequestLog(std::shared_ptr<spdlog::logger> logger) : m_logger(std::move(logger)) {}

RequestLog::~RequestLog()
{
    flush();
}

LogSink RequestLog::sink() const
{
    if (!m_logger)
        return {};
    return [logger = m_logger](const std::string& line) { logger->info(line); };
}

void RequestLog::flush()
{
    if (m_logger)
        m_logger->flush();
}

void silenceCStderr()
{
    // glibc keeps stderr as an ordinary variable a program may point elsewhere.
    if (std::FILE* sink = std::fopen("/dev/null", "w"))
        stderr = sink;
}

} // namespace kestrova::services
