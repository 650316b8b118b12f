#include "Server.h"

#include "ClientAddress.h"
#include "Pages.h"

#include <array>
#include <ascii/Ascii.h>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <charconv>
#include <climits>
#include <csignal>
#include <linux/sockios.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace kestrova::services {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
// Connections are bound to their network thread's io_context by type, not through a type-erased
// executor, which would cost a copy and a virtual call on every operation.
using Executor = asio::io_context::executor_type;
using Socket = tcp::socket::rebind_executor<Executor>::other;
using Stream = beast::basic_stream<tcp, Executor>;

namespace {

// Room the read buffer has beyond the header limit. Everything the parser must see whole (the
// request line and headers, a chunk's size line with its extensions, the trailers) has to fit in
// the buffer, so the buffer's own bound is what bounds them.
constexpr std::size_t kBufferSlack = 4096;

// Request targets go into the log as printable ASCII: control and non-ASCII bytes as %XX, so a
// crafted target cannot forge log lines.
std::string printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F || c == '"') {
            ascii::appendPercentByte(out, byte);
        } else {
            out += c;
        }
    }
    return out;
}

// Host header without its port, lower case.
std::string hostName(std::string_view hostHeader)
{
    const std::size_t colon = hostHeader.rfind(':');
    if (colon != std::string_view::npos && hostHeader.find(']', colon) == std::string_view::npos)
        hostHeader = hostHeader.substr(0, colon);
    return ascii::toLower(hostHeader);
}

// A Host value: a name or address with an optional port, or empty (allowed when the target has
// no authority). Nothing that could make one request look like another.
bool validHost(std::string_view host)
{
    for (char c : host) {
        const auto byte = static_cast<unsigned char>(c);
        const bool ok = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                        (byte >= '0' && byte <= '9') || c == '.' || c == '-' || c == '_' || c == ':' ||
                        c == '[' || c == ']' || c == '~';
        if (!ok)
            return false;
    }
    return true;
}

Response busyPage(std::chrono::seconds retryAfter, std::string_view message)
{
    Response response = errorPage(503, message);
    response.headers.push_back({"Retry-After", std::to_string(retryAfter.count())});
    return response;
}

// The whole answer to a connection refused for the address's cap, written without a session.
std::string connectionCapAnswer(std::chrono::seconds retryAfter, std::string_view text)
{
    const Response page = busyPage(retryAfter, text);
    http::response<http::string_body> message(http::status::service_unavailable, 11);
    message.set(http::field::server, "kestrova-services");
    message.set(http::field::content_type, page.contentType);
    for (const auto& header : page.headers)
        message.insert(header.name, header.value);
    message.keep_alive(false);
    message.body() = page.body;
    message.prepare_payload();
    std::ostringstream out;
    out << message;
    return out.str();
}

// The status line and header block of an answer, byte for byte as Beast's serializer writes them:
// the fields in order, then Connection as keep-alive asks for it and Content-Length last. Written
// straight into one reused buffer, so an answer costs no allocation per field and goes out in one
// gathered write with its body. The transport alone decides Connection and Content-Length.
void writeHeaderBlock(std::string& out, const Response& response, unsigned version, bool keepAlive,
                      std::size_t contentLength)
{
    const auto field = [&out](std::string_view name, std::string_view value) {
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    };
    const unsigned code = static_cast<unsigned>(response.status);
    out.clear();
    out += "HTTP/";
    out += static_cast<char>('0' + version / 10);
    out += '.';
    out += static_cast<char>('0' + version % 10);
    out += ' ';
    out += static_cast<char>('0' + code / 100 % 10);
    out += static_cast<char>('0' + code / 10 % 10);
    out += static_cast<char>('0' + code % 10);
    out += ' ';
    const auto reason = http::obsolete_reason(static_cast<http::status>(code));
    out.append(reason.data(), reason.size());
    out += "\r\n";
    field("Server", "kestrova-services");
    field("Content-Type", response.contentType);
    // No answer is to be read as another type than it says, nor shown inside another site's page
    // (unless the handler gives a policy of its own, which then is the only one).
    field("X-Content-Type-Options", "nosniff");
    if (response.contentType.starts_with("text/html") &&
        std::none_of(response.headers.begin(), response.headers.end(),
                     [](const Header& h) { return beast::iequals(h.name, "Content-Security-Policy"); }))
        field("Content-Security-Policy", "frame-ancestors 'self'");
    for (const auto& header : response.headers) {
        if (!beast::iequals(header.name, "Connection") && !beast::iequals(header.name, "Content-Length"))
            field(header.name, header.value);
    }
    if (version >= 11 && !keepAlive)
        field("Connection", "close");
    else if (version < 11 && keepAlive)
        field("Connection", "keep-alive");
    char length[24];
    const auto [end, error] = std::to_chars(length, length + sizeof length, contentLength);
    (void)error;
    field("Content-Length", std::string_view(length, static_cast<std::size_t>(end - length)));
    out += "\r\n";
}

std::vector<std::unique_ptr<asio::io_context>> makeContexts(int count)
{
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    for (int i = 0; i < count; ++i)
        contexts.push_back(std::make_unique<asio::io_context>(1));
    return contexts;
}

} // namespace

class Session;

// A lane of slow work: its threads and how many of its requests are waiting or running.
struct Lane
{
    std::string name;
    std::size_t capacity;   // threads plus the most that may wait
    std::size_t perAddress; // the most one client address may have inside
    std::unique_ptr<asio::thread_pool> pool;
    std::atomic<std::size_t> inside{0};
    std::mutex addressesMutex;
    std::unordered_map<std::string, std::size_t> insideFrom;

    enum class Entry
    {
        Entered,
        LaneFull,  // no place for anyone
        ShareFull, // the address holds its share already
    };
    // Takes a place for a request of the address.
    Entry enter(const std::string& address)
    {
        std::scoped_lock lock(addressesMutex);
        if (inside.load() >= capacity)
            return Entry::LaneFull;
        std::size_t& mine = insideFrom[address];
        if (mine >= perAddress)
            return Entry::ShareFull;
        ++mine;
        ++inside;
        return Entry::Entered;
    }
    void leave(const std::string& address)
    {
        std::scoped_lock lock(addressesMutex);
        const auto found = insideFrom.find(address);
        if (found != insideFrom.end() && --found->second == 0)
            insideFrom.erase(found);
        --inside;
    }
};

// A lane's thread lowers its own CPU priority once, on its first request.
void lowerThreadPriority(int niceness)
{
    thread_local bool lowered = false;
    if (lowered || niceness <= 0)
        return;
    lowered = true;
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), niceness);
}

std::size_t descriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 1 << 20;
    return static_cast<std::size_t>(limit.rlim_cur);
}

struct Server::Impl
{
    Handler handler;
    ServerOptions options;
    AddressSet trusted;
    std::function<int(const Request&)> laneOf;
    std::vector<std::unique_ptr<Lane>> lanes;
    std::string capAnswer;   // an address over its cap
    std::string fullAnswer;  // everyone together over the global cap
    std::size_t largestBody; // the most any request may bring: maxBodyBytes or a larger allowance
    std::atomic<bool> stopping{false};
    // Declared before the io_context: sessions still queued in it when it is destroyed unregister
    // themselves here.
    std::mutex sessionsMutex;
    std::unordered_map<Session*, std::weak_ptr<Session>> sessions;
    // Connections held per client address (direct peers that are not trusted proxies).
    std::mutex addressesMutex;
    // Atomic counts: a connection keeps a pointer to its own address's count and reads it without
    // the lock on every answer (the entry lives while any connection of the address does).
    std::unordered_map<std::string, std::atomic<std::size_t>> connectionsFrom;
    // Connections held from everyone, and the most there may be.
    std::atomic<std::size_t> connections{0};
    std::size_t connectionCap = 0;
    mutable std::mutex lifecycleMutex;
    bool started = false;
    bool stopped = false;
    // One io_context per network thread, each run by that thread alone: a connection lives on
    // one of them, so its handlers never race and need no strand or lock.
    std::vector<std::unique_ptr<asio::io_context>> contexts;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::atomic<std::size_t> nextContext{0};
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
    std::vector<unsigned short> bound;
    std::vector<std::thread> threads;

    Impl(Handler h, ServerOptions o)
        : handler(std::move(h)), options(std::move(o)),
          capAnswer(connectionCapAnswer(options.retryAfter, "来自您的地址的连接太多，请稍后再试。")),
          fullAnswer(connectionCapAnswer(options.retryAfter, "服务器的连接已满，请稍后再试。")),
          largestBody(options.maxBodyBytes), contexts(makeContexts(std::max(1, options.threads)))
    {
        for (const BodyAllowance& allowance : options.largerBodies)
            largestBody = std::max(largestBody, allowance.maxBodyBytes);
        std::vector<WorkLane> wanted = options.lanes;
        if (options.laneOf) {
            laneOf = options.laneOf;
        } else if (options.isSlow) {
            wanted = {WorkLane{"slow", options.slowThreads, 64}};
            laneOf = [isSlow = options.isSlow](const Request& request) { return isSlow(request) ? 0 : -1; };
        }
        for (const WorkLane& lane : wanted) {
            const auto laneThreads = static_cast<std::size_t>(std::max(1, lane.threads));
            auto state = std::make_unique<Lane>();
            state->name = lane.name;
            state->capacity = laneThreads + lane.maxWaiting;
            state->perAddress =
                lane.maxPerAddress > 0 ? lane.maxPerAddress : std::max<std::size_t>(1, state->capacity / 4);
            state->pool = std::make_unique<asio::thread_pool>(laneThreads);
            lanes.push_back(std::move(state));
        }
    }

    void accept(tcp::acceptor& acceptor, unsigned short port);
    void admit(Socket socket, unsigned short port);
    void closeIdleSessions(const std::string* peer = nullptr, const Session* except = nullptr);
    std::size_t sessionCount()
    {
        std::scoped_lock lock(sessionsMutex);
        return sessions.size();
    }

    std::size_t nearCap() const
    {
        const std::size_t cap = options.maxConnectionsPerAddress;
        return cap - cap / 4;
    }
    // True when the address holds so many connections that its idle ones should not linger.
    bool crowded(const std::atomic<std::size_t>* held) const
    {
        return options.maxConnectionsPerAddress != 0 && held &&
               held->load(std::memory_order_relaxed) > nearCap();
    }
    void forget(const std::string& peer)
    {
        std::scoped_lock lock(addressesMutex);
        const auto found = connectionsFrom.find(peer);
        if (found != connectionsFrom.end() && --found->second == 0)
            connectionsFrom.erase(found);
    }
};

class Session : public std::enable_shared_from_this<Session>
{
public:
    // heldFromPeer: the count of the address's connections when this one is counted against its cap.
    Session(Socket&& socket, Server::Impl& server, unsigned short port, std::string peer,
            const std::atomic<std::size_t>* heldFromPeer)
        : m_stream(std::move(socket)), m_server(server), m_port(port), m_peer(std::move(peer)),
          m_counted(heldFromPeer != nullptr), m_heldFromPeer(heldFromPeer),
          m_buffer(server.options.maxHeaderBytes + kBufferSlack)
    {
        // The kernel takes no more unsent answer bytes than the bound, so a write waits for the
        // peer to read instead of piling bytes up in the socket.
        if (const std::size_t bound = server.options.maxUnsentBytes; bound > 0) {
            const int lowWater = static_cast<int>(std::min<std::size_t>(bound, INT_MAX));
            m_unsentBounded = ::setsockopt(m_stream.socket().native_handle(), IPPROTO_TCP, TCP_NOTSENT_LOWAT,
                                           &lowWater, sizeof lowWater) == 0;
        }
        m_onChunkHeader = [this](std::uint64_t, std::string_view extensions, beast::error_code& ec) {
            m_extensionBytes += extensions.size();
            if (m_extensionBytes > m_server.options.maxChunkExtensionBytes)
                ec = http::error::bad_chunk_extension;
        };
    }

    ~Session()
    {
        --m_server.connections;
        if (m_counted)
            m_server.forget(m_peer);
        std::scoped_lock lock(m_server.sessionsMutex);
        m_server.sessions.erase(this);
    }

    const std::string& peer() const { return m_peer; }

    void start()
    {
        {
            std::scoped_lock lock(m_server.sessionsMutex);
            m_server.sessions.emplace(this, weak_from_this());
        }
        asio::dispatch(m_stream.get_executor(), [self = shared_from_this()] { self->readNext(); });
    }

    // Called at shutdown and when the address is near its cap: a connection waiting for its next
    // request is closed now; one whose request is being read or answered closes after the answer.
    void closeIfIdle()
    {
        asio::post(m_stream.get_executor(), [self = shared_from_this()] {
            const bool midRequest =
                self->m_busy || (self->m_parser && self->m_parser->got_some()) || self->m_buffer.size() > 0;
            if (!midRequest)
                self->close();
        });
    }

private:
    // What the answer and its log line need to know about the request.
    struct Exchange
    {
        unsigned version;
        bool keepAlive;
        bool head;
        std::string host;
        std::string client;
        std::string what;
    };

    void readNext()
    {
        m_answering = false;
        m_parser.emplace();
        m_parser->header_limit(static_cast<std::uint32_t>(m_server.options.maxHeaderBytes));
        // The largest body any request may bring; onHeader narrows it once the target is known.
        m_parser->body_limit(m_server.largestBody);
        m_extensionBytes = 0;
        m_parser->on_chunk_header(m_onChunkHeader);
        setDeadline(std::chrono::steady_clock::now() + m_server.options.idleTimeout);
        http::async_read_header(m_stream, m_buffer, *m_parser,
                                beast::bind_front_handler(&Session::onHeader, shared_from_this()));
    }

    // Framing the parser accepts but this server must not: anything that could make the body of
    // one request read as another request here or at a proxy in front. nullopt when the header is
    // fine.
    std::optional<std::string_view> framingProblem() const
    {
        const auto& header = m_parser->get();
        int hosts = 0;
        int encodings = 0;
        std::string_view host;
        std::string_view encoding;
        for (const auto& field : header) {
            if (field.name() == http::field::host) {
                ++hosts;
                host = field.value();
            } else if (field.name() == http::field::transfer_encoding) {
                ++encodings;
                encoding = field.value();
            }
        }
        if (hosts > 1)
            return "请求中有不止一个 Host。";
        if (hosts == 0 && header.version() >= 11)
            return "HTTP/1.1 请求必须带 Host。";
        if (!validHost(host))
            return "Host 的值无效。";
        // Only "chunked" on its own is understood; a coding we cannot undo would leave the body
        // to be taken for the next request. HTTP/1.0 has no transfer codings at all.
        if (encodings > 0 &&
            (encodings > 1 || header.version() < 11 || !beast::iequals(ascii::trimmed(encoding), "chunked")))
            return "不支持的 Transfer-Encoding。";
        return std::nullopt;
    }

    // Sets the body limit of this request's host and path (no body has been parsed yet); false
    // when its declared length is already beyond it.
    bool narrowBodyLimit()
    {
        const auto& header = m_parser->get();
        std::size_t limit = m_server.options.maxBodyBytes;
        if (!m_server.options.largerBodies.empty()) {
            const std::string host = hostName(header[http::field::host]);
            const std::string_view target = header.target();
            const std::string_view path = target.substr(0, target.find('?'));
            for (const BodyAllowance& allowance : m_server.options.largerBodies) {
                if (allowance.host == host && path.starts_with(allowance.pathPrefix))
                    limit = std::max(limit, allowance.maxBodyBytes);
            }
        }
        if (limit >= m_server.largestBody)
            return true;
        if (const auto length = m_parser->content_length(); length && *length > limit)
            return false;
        m_parser->body_limit(limit);
        return true;
    }

    // A client that asks "Expect: 100-continue" waits for the go-ahead before sending its body.
    void onHeader(beast::error_code ec, std::size_t bytes)
    {
        if (ec)
            return onRead(ec, bytes);
        if (const auto problem = framingProblem())
            return answerAndClose(errorPage(400, *problem), "-");
        if (!narrowBodyLimit())
            return answerAndClose(errorPage(413, "请求内容超过了允许的长度。"), "-");
        if (m_parser->is_done())
            return onRead(ec, bytes);
        // A body is read only for a request that may have it (a session, say): others are refused
        // before it costs memory.
        if (m_server.options.beforeBody) {
            const Request header = requestOfHeader();
            std::optional<Response> refusal;
            try {
                refusal = m_server.options.beforeBody(header);
            } catch (const std::exception& error) {
                if (m_server.options.log)
                    m_server.options.log("handler failed: " + printable(error.what()));
                refusal = errorPage(500, "处理请求时出错，请稍后再试。");
            }
            if (refusal)
                return answerAndClose(std::move(*refusal), header.method + " " + header.target);
        }
        const auto readBody = [self = shared_from_this()] {
            http::async_read(self->m_stream, self->m_buffer, *self->m_parser,
                             beast::bind_front_handler(&Session::onRead, self));
        };
        if (!beast::iequals(m_parser->get()[http::field::expect], "100-continue"))
            return readBody();
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        asio::async_write(m_stream, asio::buffer(kContinue.data(), kContinue.size()),
                          [self = shared_from_this(), readBody](beast::error_code error, std::size_t) {
                              if (error)
                                  return self->close();
                              readBody();
                          });
    }

    void onRead(beast::error_code ec, std::size_t)
    {
        if (m_server.options.log)
            m_started = std::chrono::steady_clock::now();
        if (ec == http::error::body_limit)
            return answerAndClose(errorPage(413, "请求内容超过了允许的长度。"), "-");
        if (ec == http::error::header_limit ||
            (ec == http::error::buffer_overflow && !m_parser->is_header_done()))
            return answerAndClose(errorPage(431, "请求头超过了允许的长度。"), "-");
        if (ec == http::error::buffer_overflow || ec == http::error::bad_chunk_extension)
            return answerAndClose(errorPage(400, "分块的附加信息或尾部字段超过了允许的长度。"), "-");
        if (ec) {
            // A broken request earns an answer; a connection that simply ended or idled out does not.
            const bool gotSome = m_parser && m_parser->got_some();
            if (gotSome && ec != beast::error::timeout && ec != asio::error::operation_aborted &&
                ec != asio::error::connection_reset && ec != http::error::partial_message)
                return answerAndClose(errorPage(400, "无法解析的 HTTP 请求。"), "-");
            return close();
        }
        m_busy = true;
        // The request is whole: its handler's time is not the client's, and its answer gets a
        // watch of its own once it is written.
        m_deadline = std::chrono::steady_clock::time_point::max();

        auto& message = m_parser->get();
        Request request = requestOfHeader();
        request.body = std::move(message.body());

        const bool head = message.method() == http::verb::head;
        const bool keepAlive = message.keep_alive();
        const unsigned version = message.version();
        if (head)
            request.method = "GET";
        Exchange exchange{version, keepAlive, head, {}, {}, {}};
        // What only the log line needs is made only when there is a log.
        if (m_server.options.log) {
            exchange.host = request.host;
            exchange.client = request.peer;
            exchange.what = request.method + " " + request.target;
        }
        if (request.target.size() > m_server.options.maxTargetBytes)
            return send(errorPage(414, "请求地址超过了允许的长度。"), std::move(exchange));

        const int lane = m_server.laneOf ? m_server.laneOf(request) : -1;
        if (lane >= 0 && static_cast<std::size_t>(lane) < m_server.lanes.size()) {
            Lane& work = *m_server.lanes[static_cast<std::size_t>(lane)];
            if (const Lane::Entry entry = work.enter(request.peer); entry != Lane::Entry::Entered) {
                Response busy = busyPage(m_server.options.retryAfter, "服务器忙，请稍后再试。");
                if (entry == Lane::Entry::ShareFull)
                    busy.delay = m_server.options.shareRefusalDelay;
                return send(std::move(busy), std::move(exchange));
            }
            auto shared = std::make_shared<Request>(std::move(request));
            asio::post(*work.pool, [self = shared_from_this(), shared, &work,
                                    exchange = std::move(exchange)]() mutable {
                lowerThreadPriority(self->m_server.options.laneNiceness);
                Response response = self->runHandler(*shared);
                work.leave(shared->peer);
                asio::post(self->m_stream.get_executor(),
                           [self, response = std::move(response), exchange = std::move(exchange)]() mutable {
                               self->send(std::move(response), std::move(exchange));
                           });
            });
            return;
        }
        Response response = runHandler(request);
        send(std::move(response), std::move(exchange));
    }

    // The request as far as its header goes: everything but the body.
    Request requestOfHeader() const
    {
        const auto& message = m_parser->get();
        Request request;
        request.method = std::string(message.method_string());
        request.target = std::string(message.target());
        const std::size_t question = request.target.find('?');
        request.path = request.target.substr(0, question);
        request.query = question == std::string::npos ? std::string() : request.target.substr(question + 1);
        request.host = hostName(message[http::field::host]);
        request.port = m_port;
        std::string forwardedFor;
        for (const auto& field : message) {
            request.headers.push_back({std::string(field.name_string()), std::string(field.value())});
            if (beast::iequals(field.name_string(), "X-Forwarded-For"))
                forwardedFor += (forwardedFor.empty() ? "" : ",") + std::string(field.value());
        }
        request.peer = clientAddress(m_peer, forwardedFor, m_server.trusted);
        return request;
    }

    Response runHandler(const Request& request)
    {
        try {
            return m_server.handler(request);
        } catch (const std::exception& error) {
            if (m_server.options.log)
                m_server.options.log("handler failed: " + printable(error.what()));
            return errorPage(500, "处理请求时出错，请稍后再试。");
        }
    }

    // For requests refused before their body was read: after the answer the rest of the body is
    // read and dropped for a moment, so closing does not reset the connection and lose the answer.
    void answerAndClose(Response response, std::string what)
    {
        m_busy = true;
        m_linger = true;
        send(std::move(response), Exchange{11, false, false, "-", m_peer, std::move(what)});
    }

    void drainThenClose()
    {
        m_stream.async_read_some(asio::buffer(m_drain),
                                 [self = shared_from_this()](beast::error_code error, std::size_t) {
                                     if (error)
                                         return self->m_stream.close();
                                     self->drainThenClose();
                                 });
    }

    void send(Response response, Exchange exchange)
    {
        // An address near its connection cap gets no idle keep-alive connections.
        const bool keepAlive = exchange.keepAlive && !m_server.stopping && !m_server.crowded(m_heldFromPeer);
        // A large body that never changes stays where it is, shared by every answer.
        m_sharedBody = std::move(response.sharedBody);
        m_body = m_sharedBody ? std::string() : std::move(response.body);
        const std::size_t length = m_sharedBody ? m_sharedBody->size() : m_body.size();
        writeHeaderBlock(m_head, response, exchange.version, keepAlive, length);
        if (exchange.head) {
            // Content-Length stays that of the full answer
            m_sharedBody.reset();
            m_body.clear();
        }
        m_status = static_cast<unsigned>(response.status);
        m_keepAlive = keepAlive;
        m_exchange = std::move(exchange);
        m_answerBytes = m_head.size() + (m_sharedBody ? m_sharedBody->size() : m_body.size());
        m_answerWritten = 0;
        auto write = [self = shared_from_this()] {
            self->watchAnswer();
            self->writeRest();
        };
        if (response.delay.count() > 0) {
            auto timer = std::make_shared<asio::steady_timer>(m_stream.get_executor(), response.delay);
            timer->async_wait([timer, write = std::move(write)](beast::error_code) { write(); });
        } else {
            write();
        }
    }

    void onWrite(beast::error_code ec, std::size_t bytes)
    {
        if (m_server.options.log) {
            const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - m_started)
                                    .count();
            char timing[32];
            std::snprintf(timing, sizeof timing, "%.1fms", static_cast<double>(micros) / 1000.0);
            m_server.options.log((m_exchange.client.empty() ? "-" : printable(m_exchange.client)) + " " +
                                 printable(m_exchange.host) + ":" + std::to_string(m_port) + " \"" +
                                 printable(m_exchange.what) + "\" " + std::to_string(m_status) + " " +
                                 std::to_string(bytes) + " " + timing);
        }
        m_busy = false;
        if (ec || !m_keepAlive || m_server.stopping)
            return close();
        m_parser.reset(); // the request is done: while its answer drains the connection counts as idle
        readWhenDrained();
    }

    // Writes the rest of the answer (header block, then body) a piece at a time from the same
    // buffers, counting what the socket took: with the unsent bound the socket takes a piece when
    // the peer makes room for it.
    void writeRest()
    {
        const std::string_view body =
            m_sharedBody ? std::string_view(*m_sharedBody) : std::string_view(m_body);
        std::array<asio::const_buffer, 2> buffers;
        if (m_answerWritten < m_head.size()) {
            buffers = {asio::buffer(m_head) + m_answerWritten, asio::buffer(body.data(), body.size())};
        } else {
            buffers = {asio::buffer(body.data(), body.size()) + (m_answerWritten - m_head.size()),
                       asio::const_buffer()};
        }
        m_stream.async_write_some(buffers,
                                  [self = shared_from_this()](beast::error_code ec, std::size_t bytes) {
                                      self->m_written += bytes;
                                      self->m_answerWritten += bytes;
                                      if (ec || self->m_answerWritten >= self->m_answerBytes)
                                          return self->onWrite(ec, self->m_answerWritten);
                                      self->writeRest();
                                  });
    }

    // Answer bytes the kernel holds for this connection and has not sent yet.
    std::size_t unsentBytes()
    {
        int unsent = 0;
        if (::ioctl(m_stream.socket().native_handle(), SIOCOUTQNSD, &unsent) != 0 || unsent < 0)
            return 0;
        return static_cast<std::size_t>(unsent);
    }

    // Everything written to this connection that has gone out on the wire: it grows only while
    // the peer takes bytes.
    std::size_t sentBytes() { return m_written - std::min(m_written, unsentBytes()); }

    // The next request is read only once the answers before it wait no longer beyond the bound:
    // a client that does not read gets nothing more done for it. The socket reports room once
    // less than the bound waits.
    void readWhenDrained()
    {
        if (m_unsentBounded) {
            const std::size_t unsent = unsentBytes();
            if (unsent > m_server.options.maxUnsentBytes) {
                return m_stream.socket().async_wait(tcp::socket::wait_write,
                                                    [self = shared_from_this()](beast::error_code ec) {
                                                        if (ec || self->m_server.stopping)
                                                            return self->close();
                                                        self->readWhenDrained();
                                                    });
            }
            // Nothing is written until the next answer, so what has gone out by then is at least
            // this; when nothing waits it is exactly this, and the next answer need not ask again.
            m_sentSeen = m_written - std::min(m_written, unsent);
        }
        readNext();
    }

    // One timer per connection watches both ways a peer can hold it. While a request is awaited
    // it is a deadline: the request must be whole by then. While an answer goes out (and until the
    // next request may be read) it looks every stall time whether the peer took any of the
    // connection's bytes since the last look, and drops the connection when it took none, or when
    // the answer's time at the minimum rate is up.
    void watchAnswer()
    {
        const ServerOptions& options = m_server.options;
        const auto now = std::chrono::steady_clock::now();
        m_answerDeadline = std::chrono::steady_clock::time_point::max();
        if (options.minWriteRate > 0)
            m_answerDeadline = now + options.writeStallTimeout +
                               std::chrono::milliseconds(m_answerBytes * 1000 / options.minWriteRate);
        // Asked of the kernel only when bytes may still have been waiting at the last look.
        if (m_sentSeen != m_written)
            m_sentSeen = sentBytes();
        m_answering = true;
        setDeadline(std::min(now + options.writeStallTimeout, m_answerDeadline));
    }

    // Deadlines cost no timer operation per request: reading and writing only move m_deadline,
    // and the timer, waiting for the soonest deadline it was set to, looks again when it wakes:
    // before the deadline it waits on for it; past it, it closes a connection whose request is
    // late (the pending read then ends with an error) or looks at an answer's progress.
    void setDeadline(std::chrono::steady_clock::time_point deadline)
    {
        m_deadline = deadline;
        if (deadline < m_armedFor)
            watch(); // setting the timer anew ends its pending wait
    }

    void watch()
    {
        m_armedFor = m_deadline;
        m_watchdog.expires_at(m_deadline);
        // Only a weak reference: the watchdog alone keeps no connection alive.
        m_watchdog.async_wait([weak = weak_from_this()](beast::error_code ec) {
            const auto self = weak.lock();
            if (!self || ec == asio::error::operation_aborted)
                return;
            self->onWatchdog();
        });
    }

    void onWatchdog()
    {
        const auto now = std::chrono::steady_clock::now();
        if (now < m_deadline)
            return watch();
        if (!m_answering) {
            m_armedFor = std::chrono::steady_clock::time_point::max();
            beast::error_code ignored;
            m_stream.socket().close(ignored);
            return;
        }
        const std::size_t sent = sentBytes();
        if (sent > m_sentSeen && now < m_answerDeadline) {
            m_sentSeen = sent;
            m_deadline = std::min(now + m_server.options.writeStallTimeout, m_answerDeadline);
            return watch();
        }
        dropStalled();
    }

    // Ends the connection with a reset rather than a close, so the kernel throws away what the peer
    // never took instead of trying to deliver it for minutes.
    void dropStalled()
    {
        if (m_server.options.log)
            m_server.options.log(printable(m_peer) + " answer not taken: connection dropped");
        m_answering = false;
        m_armedFor = std::chrono::steady_clock::time_point::max();
        beast::error_code ec;
        m_stream.socket().set_option(asio::socket_base::linger(true, 0), ec);
        m_stream.close();
    }

    void close()
    {
        m_answering = false;
        if (m_linger && !m_server.stopping) {
            m_linger = false;
            beast::error_code ec;
            m_stream.socket().shutdown(tcp::socket::shutdown_send, ec);
            setDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(2));
            return drainThenClose();
        }
        m_watchdog.cancel();
        m_armedFor = std::chrono::steady_clock::time_point::max();
        beast::error_code ec;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        m_stream.close();
    }

    Stream m_stream;
    Server::Impl& m_server;
    unsigned short m_port;
    const std::string m_peer;                       // the connection's own remote address
    const bool m_counted;                           // counted against the address's connection cap
    const std::atomic<std::size_t>* m_heldFromPeer; // that address's count, when counted
    // The answer being written (one at a time): its header block, reused from answer to answer,
    // its body, owned or shared, its size and how much of it the socket took, and what its log
    // line and the keep-alive decision need.
    std::string m_head;
    std::string m_body;
    std::shared_ptr<const std::string> m_sharedBody;
    std::size_t m_answerBytes = 0;
    std::size_t m_answerWritten = 0;
    unsigned m_status = 0;
    bool m_keepAlive = false;
    Exchange m_exchange{};
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    // The parser keeps a reference to its chunk callback, so the callback lives here.
    std::function<void(std::uint64_t, std::string_view, beast::error_code&)> m_onChunkHeader;
    std::size_t m_extensionBytes = 0;
    bool m_busy = false;
    bool m_linger = false;
    std::array<char, 4096> m_drain{};
    // The connection's one timer, the deadline it watches for and the one it is set to wake at.
    asio::steady_timer m_watchdog{m_stream.get_executor()};
    std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::time_point::max();
    std::chrono::steady_clock::time_point m_armedFor = std::chrono::steady_clock::time_point::max();
    std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    // Answers going out: whether the socket bounds its unsent bytes, every byte it took, whether
    // an answer is being watched, what had gone out at the watchdog's last look, and when the
    // answer must be out at the minimum rate.
    bool m_unsentBounded = false;
    bool m_answering = false;
    std::size_t m_written = 0;
    std::size_t m_sentSeen = 0;
    std::chrono::steady_clock::time_point m_answerDeadline;
};

void Server::Impl::accept(tcp::acceptor& acceptor, unsigned short port)
{
    auto& context = *contexts[nextContext++ % contexts.size()];
    acceptor.async_accept(context.get_executor(), [this, &acceptor, port](beast::error_code ec,
                                                                          Socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open())
            return;
        if (ec) {
            // Out of descriptors or the like: wait a little instead of spinning.
            auto pause =
                std::make_shared<asio::steady_timer>(acceptor.get_executor(), std::chrono::milliseconds(50));
            pause->async_wait([this, &acceptor, port, pause](beast::error_code) {
                if (acceptor.is_open())
                    accept(acceptor, port);
            });
            return;
        }
        if (!stopping)
            admit(std::move(socket), port);
        accept(acceptor, port);
    });
}

// Counts the connection against its address's cap: over the cap it is answered 503 and closed;
// near the cap the address's idle connections are closed to make room.
void Server::Impl::admit(Socket socket, unsigned short port)
{
    beast::error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    const std::string peer = ec ? std::string() : normalAddress(remote.address().to_string());
    const std::size_t cap = options.maxConnectionsPerAddress;
    const bool counted = cap > 0 && !peer.empty() && !trusted.contains(peer);
    const auto refuse = [](Socket connection, const std::string& answer) {
        auto refused = std::make_shared<Socket>(std::move(connection));
        asio::async_write(*refused, asio::buffer(answer), [refused](beast::error_code, std::size_t) {
            beast::error_code ignored;
            refused->shutdown(tcp::socket::shutdown_both, ignored);
            refused->close(ignored);
        });
    };
    // Everyone together stays below the descriptor limit, with room left for the listeners, the
    // database and the logs; the refused connection holds its descriptor only while told so.
    if (connections.fetch_add(1) >= connectionCap) {
        --connections;
        return refuse(std::move(socket), fullAnswer);
    }
    bool near = false;
    const std::atomic<std::size_t>* heldFromPeer = nullptr;
    if (counted) {
        std::scoped_lock lock(addressesMutex);
        std::atomic<std::size_t>& held = connectionsFrom[peer];
        if (held >= cap) {
            --connections;
            return refuse(std::move(socket), capAnswer);
        }
        near = ++held > nearCap();
        heldFromPeer = &held;
    }
    auto session = std::make_shared<Session>(std::move(socket), *this, port, peer, heldFromPeer);
    session->start();
    if (near)
        closeIdleSessions(&peer, session.get());
}

void Server::Impl::closeIdleSessions(const std::string* peer, const Session* except)
{
    std::vector<std::shared_ptr<Session>> live;
    {
        std::scoped_lock lock(sessionsMutex);
        for (auto& [raw, weak] : sessions)
            if (raw != except)
                if (auto session = weak.lock(); session && (!peer || session->peer() == *peer))
                    live.push_back(std::move(session));
    }
    for (auto& session : live)
        session->closeIfIdle();
}

Server::Server(Handler handler, ServerOptions options)
    : m_impl(std::make_unique<Impl>(std::move(handler), std::move(options)))
{}

Server::~Server()
{
    stop();
}

std::string Server::start()
{
    std::scoped_lock lock(m_impl->lifecycleMutex);
    if (m_impl->started)
        return "the server is already running";
    std::string error;
    auto trusted = AddressSet::parse(m_impl->options.trustedProxies, error);
    if (!trusted)
        return "trusted proxy " + error;
    m_impl->trusted = std::move(*trusted);
    const std::size_t descriptors = descriptorLimit();
    m_impl->connectionCap = m_impl->options.maxConnections > 0
                                ? m_impl->options.maxConnections
                                : (descriptors > 2 * m_impl->options.descriptorReserve
                                       ? descriptors - m_impl->options.descriptorReserve
                                       : descriptors / 2);
    beast::error_code ec;
    const auto address = asio::ip::make_address(m_impl->options.address, ec);
    if (ec)
        return "invalid listen address " + m_impl->options.address;
    if (m_impl->options.ports.empty())
        return "no port to listen on";
    for (unsigned short port : m_impl->options.ports) {
        auto acceptor = std::make_unique<tcp::acceptor>(*m_impl->contexts.front());
        const tcp::endpoint endpoint(address, port);
        acceptor->open(endpoint.protocol(), ec);
        if (!ec)
            acceptor->set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec)
            acceptor->bind(endpoint, ec);
        if (!ec)
            acceptor->listen(asio::socket_base::max_listen_connections, ec);
        if (ec)
            return "cannot listen on " + m_impl->options.address + ":" + std::to_string(port) + ": " +
                   ec.message();
        m_impl->bound.push_back(acceptor->local_endpoint().port());
        m_impl->acceptors.push_back(std::move(acceptor));
    }
    for (std::size_t i = 0; i < m_impl->acceptors.size(); ++i)
        m_impl->accept(*m_impl->acceptors[i], m_impl->bound[i]);
    for (auto& context : m_impl->contexts)
        m_impl->work.push_back(asio::make_work_guard(*context));
    for (int i = 0; i < std::max(1, m_impl->options.threads); ++i)
        m_impl->threads.emplace_back(
            [context = m_impl->contexts[static_cast<std::size_t>(i)].get()] { context->run(); });
    m_impl->started = true;
    return {};
}

std::vector<unsigned short> Server::ports() const
{
    std::scoped_lock lock(m_impl->lifecycleMutex);
    return m_impl->bound;
}

void Server::stop()
{
    std::scoped_lock lock(m_impl->lifecycleMutex);
    if (!m_impl->started || m_impl->stopped)
        return;
    m_impl->stopped = true;
    m_impl->stopping = true;
    for (auto& acceptor : m_impl->acceptors)
        asio::post(acceptor->get_executor(), [a = acceptor.get()] {
            beast::error_code ec;
            a->close(ec);
        });
    m_impl->work.clear();
    // Requests in flight finish and their connections close after the answer; idle keep-alive
    // connections are closed at once. Whatever still runs after the grace time is cut off.
    const auto deadline = std::chrono::steady_clock::now() + m_impl->options.shutdownGrace;
    m_impl->closeIdleSessions();
    while (m_impl->sessionCount() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        m_impl->closeIdleSessions();
    }
    for (auto& context : m_impl->contexts)
        context->stop();
    for (auto& lane : m_impl->lanes)
        lane->pool->join();
    for (auto& thread : m_impl->threads)
        thread.join();
    m_impl->threads.clear();
}

struct StopSignals::Impl
{
    asio::io_context context;
    asio::signal_set set{context, SIGINT, SIGTERM};
};

StopSignals::StopSignals() : m_impl(std::make_unique<Impl>()) {}

StopSignals::~StopSignals() = default;

void StopSignals::wait()
{
    m_impl->set.async_wait([](beast::error_code, int) {});
    m_impl->context.run();
}

} // namespace kestrova::services
