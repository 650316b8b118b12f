// The HTTP/1.1 transport of the stack: Boost.Beast with an asynchronous accept/read/write loop on a
// few threads. It only turns bytes into a Request and a Response back into bytes; what a request
// means is the handler's business.
#pragma once

#include "Http.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::services {

using Handler = std::function<Response(const Request&)>;
// Receives one line per request (and one per handler failure), without a time stamp: the sink
// adds its own.
using LogSink = std::function<void(const std::string& line)>;

// Threads of their own for one kind of slow work, with a bounded queue.
struct WorkLane
{
    std::string name;
    int threads = 2;
    std::size_t maxWaiting = 64; // requests waiting beyond those running; more are answered 503 at once
    // The most one client address may have waiting or running in the lane, so that one address can
    // fill only its own share; 0: a quarter of threads plus maxWaiting (at least one).
    std::size_t maxPerAddress = 0;
};

// Requests of one host under one path prefix that may bring a larger body than the usual limit.
struct BodyAllowance
{
    std::string host; // lower case, without port
    std::string pathPrefix;
    std::size_t maxBodyBytes = 0;
};

struct ServerOptions
{
    std::string address = "127.0.0.1";
    std::vector<unsigned short> ports; // 0 = any free port
    int threads = 2;
    // Slow work (password hashing, speech, database writes) runs in lanes of its own so that it
    // never holds up the quick requests on the network threads: laneOf gives a request's lane as
    // an index into lanes, or -1 for the network threads.
    std::vector<WorkLane> lanes;
    std::function<int(const Request&)> laneOf;
    // The single-lane form: requests for which isSlow answers true run in one lane of slowThreads
    // threads. Used when laneOf is not set.
    std::function<bool(const Request&)> isSlow;
    int slowThreads = 2;
    std::chrono::seconds retryAfter{2}; // sent with every 503 for a full lane or too many connections
    // The lanes' threads run this much nicer than the network threads (0: the same), so that slow
    // work competing for the cores never takes them from the quick requests.
    int laneNiceness = 10;
    // A request refused because its address already fills its share of a lane is answered after
    // this (without holding a thread), so a flood from one address gets few answers a second per
    // connection and takes little of the network threads. A lane that is full for everyone
    // answers at once.
    std::chrono::milliseconds shareRefusalDelay{1000};
    std::size_t maxBodyBytes = 64 * 1024;      // larger bodies: 413
    std::vector<BodyAllowance> largerBodies;   // exceptions to maxBodyBytes, by host and path
    std::size_t maxTargetBytes = 4 * 1024;     // longer request targets: 414
    std::size_t maxHeaderBytes = 16 * 1024;    // larger request line and header blocks: 431; trailers too
    std::size_t maxChunkExtensionBytes = 1024; // all chunk extensions of one request together: 400
    // Asked once a request's header is in, before its body is read (only for requests that bring a
    // body): an answer refuses the request unread, e.g. one that needs a session it does not have.
    // The Request has everything but the body.
    std::function<std::optional<Response>(const Request&)> beforeBody;
    // Connections held at once from all addresses together; beyond it new ones get a 503 and are
    // closed. 0: the descriptor limit less descriptorReserve (for the listeners, the database, logs).
    std::size_t maxConnections = 0;
    std::size_t descriptorReserve = 256;
    // Connections one client address may hold at once (0: no cap); beyond it new ones get a 503.
    // When an address comes near its cap, its idle connections are closed early.
    std::size_t maxConnectionsPerAddress = 128;
    // Proxies (addresses or networks) whose X-Forwarded-For names the client; they are exempt
    // from the connection cap, which they enforce themselves.
    std::vector<std::string> trustedProxies;
    std::chrono::seconds idleTimeout{30}; // a request must arrive whole within this; idle keep-alive closes
    // Answer bytes one connection may have waiting unsent: the socket takes no more than about this
    // from the server (TCP_NOTSENT_LOWAT), and the connection's next request is read only once no
    // more than this waits. For a client that sends requests without reading the answers, no
    // more answers are made than fit this and the client's window, never a pile. 0: no bound.
    std::size_t maxUnsentBytes = 64 * 1024;
    // An answer that goes out no further for this long (the peer reads nothing) drops the
    // connection and the bytes still waiting for it.
    std::chrono::milliseconds writeStallTimeout{10000};
    // Beyond one stall time, an answer must go out at least this fast on average (bytes a
    // second), so a reader that takes a piece now and then cannot hold a connection for ever.
    // 0: no minimum.
    std::size_t minWriteRate = 4 * 1024;
    std::chrono::seconds shutdownGrace{10}; // requests still running at stop get this long
    LogSink log;                            // one line per request; none when empty
};

class Server
{
public:
    Server(Handler handler, ServerOptions options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds every port and starts the threads. Returns an error text, empty on success (a bad
    // trusted proxy entry or listen address, a port in use).
    std::string start();
    // The ports actually bound, in the order of ServerOptions::ports.
    std::vector<unsigned short> ports() const;
    // Stops accepting, lets requests in flight finish (up to the grace time), closes idle
    // connections and joins the threads. Safe to call more than once.
    void stop();

    struct Impl; // the transport's insides, defined in Server.cpp only

private:
    std::unique_ptr<Impl> m_impl;
};

// Catches SIGINT and SIGTERM from its construction on (so a signal that comes early is not
// lost and does not kill the process) until wait() has seen one.
class StopSignals
{
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Blocks until SIGINT or SIGTERM has arrived (at once if one came already).
    void wait();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace kestrova::services
