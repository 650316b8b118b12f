/*
 * A loopback HTTP server for tests. The constructor binds an ephemeral port and starts an accept
 * thread. Each accepted connection gets its own thread, which reads one request, records it under
 * the mutex, asks the responder for a reply and sends it. A reply that starts with one of the
 * marker prefixes is acted out instead: a trickling body, an endless body, or silence for a set
 * time. The destructor sets the stop flag and joins every thread; each loop polls with a short
 * timeout so that it sees the flag.
 */
#include "RecordingServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrova::test {
namespace {

// Each prefix starts with a control byte, so no reply beginning with a status line can be taken
// for a marker.
constexpr std::string_view kSlowPrefix = "\x01slow:";
constexpr std::string_view kEndlessPrefix = "\x01endless:";
constexpr std::string_view kSilentPrefix = "\x01silent:";

// Loops over partial sends. MSG_NOSIGNAL makes a closed peer give an error instead of SIGPIPE; any
// error or zero-byte send returns false.
bool sendAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

// The cast to unsigned char keeps tolower defined for bytes above 0x7F.
std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

bool RawRequest::hasHeaderNamed(const std::string& name) const
{
    // Case-insensitive. The leading CRLF matches names only at a line start, so the request line
    // is never matched, and the colon keeps "Accept" from matching "Accept-Language".
    return lower(head).find("\r\n" + lower(name) + ":") != std::string::npos;
}

RecordingServer::RecordingServer(Responder responder) : m_responder(std::move(responder))
{
    // A null responder falls back to a plain "ok" answer.
    if (!m_responder)
        m_responder = [](const RawRequest&) { return answer("ok"); };
    m_listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the kernel for a free port, read back through getsockname.
    addr.sin_port = 0;
    ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_listenFd, 16);
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

RecordingServer::~RecordingServer()
{
    // The flag is set and the listening socket shut and closed before the joins, so the accept
    // loop's poll wakes and exits. It is joined before the connections because it is the thread
    // that appends to m_connections.
    m_stopping = true;
    ::shutdown(m_listenFd, SHUT_RDWR);
    ::close(m_listenFd);
    m_acceptThread.join();
    for (std::thread& connection : m_connections)
        connection.join();
}

// Returns a copy taken under the lock, so the caller gets a snapshot while connection threads keep
// appending.
std::vector<RawRequest> RecordingServer::requests() const
{
    std::scoped_lock lock(m_mutex);
    return m_requests;
}

std::string RecordingServer::answer(const std::string& body, const std::string& headerLines)
{
    return "HTTP/1.1 200 OK\r\n" + headerLines + "Content-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

std::string RecordingServer::slowMarker(int seconds)
{
    return std::string(kSlowPrefix) + std::to_string(seconds);
}

std::string RecordingServer::endlessMarker(long long contentLength)
{
    return std::string(kEndlessPrefix) + std::to_string(contentLength);
}

std::string RecordingServer::silentMarker(int seconds)
{
    return std::string(kSilentPrefix) + std::to_string(seconds);
}

// The 100 ms poll timeout lets the loop recheck the stop flag; new connection threads are added
// under the same mutex as the requests.
void RecordingServer::acceptLoop()
{
    while (!m_stopping) {
        pollfd p{m_listenFd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int fd = ::accept(m_listenFd, nullptr, nullptr);
        if (fd < 0)
            continue;
        std::scoped_lock lock(m_mutex);
        m_connections.emplace_back([this, fd] { serve(fd); });
    }
}

void RecordingServer::serve(int fd)
{
    std::string data;
    char buffer[4096];
    size_t headEnd = std::string::npos;
    size_t bodyLength = 0;
    // Reads until the head plus Content-Length bytes have arrived: with headEnd 100 and a length
    // of 20, it stops once 124 bytes are held.
    while (!m_stopping) {
        if (headEnd != std::string::npos && data.size() >= headEnd + 4 + bodyLength)
            break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        data.append(buffer, static_cast<size_t>(got));
        // The head is searched for only until it is found; 17 is the length of
        // "\r\ncontent-length:", and stoul skips the space after it.
        if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
            const std::string head = lower(data.substr(0, headEnd + 2));
            const size_t at = head.find("\r\ncontent-length:");
            if (at != std::string::npos)
                bodyLength = std::stoul(head.substr(at + 17));
        }
    }
    // A connection that closes before a full head is dropped without being recorded.
    if (headEnd == std::string::npos) {
        ::close(fd);
        return;
    }
    // The body is cut to the announced length; without Content-Length it is empty.
    RawRequest request{data.substr(0, headEnd + 4), data.substr(headEnd + 4, bodyLength)};
    {
        std::scoped_lock lock(m_mutex);
        m_requests.push_back(request);
    }
    const std::string response = m_responder(request);
    if (response.starts_with(kSlowPrefix)) {
        const int seconds = std::stoi(response.substr(kSlowPrefix.size()));
        // The head announces 100000 bytes, then one 'x' goes out per loop, with up to 50 ms of
        // polling between bytes. A readable socket whose recv returns 0 means the client hung up.
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!m_stopping && std::chrono::steady_clock::now() < until) {
            if (!sendAll(fd, "x")) {
                m_clientHungUp = true;
                break;
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0 && ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) == 0) {
                m_clientHungUp = true;
                break;
            }
        }
    } else if (response.starts_with(kEndlessPrefix)) {
        // A negative length sends no Content-Length, so the body ends only with the connection. 64
        // KiB blocks are sent until a send fails, and each block counts towards bytesSent.
        const long long length = std::stoll(response.substr(kEndlessPrefix.size()));
        std::string head = "HTTP/1.1 200 OK\r\n";
        if (length >= 0)
            head.append("Content-Length: ").append(std::to_string(length)).append("\r\n");
        head.append("Connection: close\r\n\r\n");
        sendAll(fd, head);
        const std::string block(64 * 1024, 'a');
        while (!m_stopping && sendAll(fd, block))
            m_bytesSent += static_cast<long long>(block.size());
        // A failed send while the server is not stopping means the client went away.
        m_clientHungUp = !m_stopping.load();
    } else if (response.starts_with(kSilentPrefix)) {
        // Sends nothing at all; it only watches for the client hanging up until the time runs out.
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::seconds(std::stoi(response.substr(kSilentPrefix.size())));
        while (!m_stopping && std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0 && ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) == 0) {
                m_clientHungUp = true;
                break;
            }
        }
    } else {
        sendAll(fd, response);
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

} // namespace kestrova::test
