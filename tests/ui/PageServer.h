// Pages for the browser tests, served on 127.0.0.1 so that frames and forms have a real origin.
#pragma once

#include "../net/RecordingServer.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kestrova::test {

class PageServer final
{
public:
    PageServer() = default;
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    // Serves body as UTF-8 HTML at path (the query is not looked at), with extra header lines.
    void put(const std::string& path, const std::string& body, const std::string& headerLines = {})
    {
        putRaw(path,
               RecordingServer::answer(body, "Content-Type: text/html; charset=utf-8\r\n" + headerLines));
    }
    // Answers path with these raw bytes (or one of RecordingServer's markers).
    void putRaw(const std::string& path, const std::string& response)
    {
        std::scoped_lock lock(m_mutex);
        m_responses[path] = response;
    }
    std::string origin() const { return "http://" + m_server.address(); }
    std::string url(const std::string& path) const { return origin() + path; }
    // The request lines received so far ("GET /path?query HTTP/1.1").
    std::vector<std::string> requestLines() const
    {
        std::vector<std::string> lines;
        for (const RawRequest& request : m_server.requests())
            lines.push_back(request.requestLine());
        return lines;
    }

private:
    std::string respond(const RawRequest& request)
    {
        const std::string line = request.requestLine();
        const size_t start = line.find(' ') + 1;
        std::string path = line.substr(start, line.find(' ', start) - start);
        path = path.substr(0, path.find('?'));
        std::scoped_lock lock(m_mutex);
        const auto found = m_responses.find(path);
        if (found == m_responses.end())
            return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        return found->second;
    }

    std::mutex m_mutex;
    std::map<std::string, std::string> m_responses;
    // Last: its threads stop before the responses go.
    RecordingServer m_server{[this](const RawRequest& request) { return respond(request); }};
};

} // namespace kestrova::test
