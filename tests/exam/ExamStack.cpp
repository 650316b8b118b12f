/*
 * Builds one in-process test service stack and serves it behind a recording front. The constructor
 * imports the shipped question bank into the stack's store. It then starts a front server on a
 * free port and points the deployment's gateway at it. The front logs each request's host and
 * target under a mutex, answers a few fixed test hosts itself, and passes everything else to the
 * stack's router. bankAnswer calls the router directly, so its reads never appear in the log.
 */
#include "ExamStack.h"

#include "account/AccountService.h"
#include "bank/BankImport.h"

#include <core/AccountClient.h>
#include <filesystem>
#include <net/Deployment.h>
#include <stdexcept>
#include <thread>

namespace kestrova::test {
namespace {

// Created on the first instance() call; shutDown deletes it and nulls it, so a later instance()
// builds a fresh stack.
ExamStack* g_stack = nullptr;

} // namespace

ExamStack& ExamStack::instance()
{
    if (!g_stack)
        g_stack = new ExamStack;
    return *g_stack;
}

void ExamStack::shutDown()
{
    delete g_stack;
    g_stack = nullptr;
}

ExamStack::ExamStack()
{
    const std::filesystem::path bank = KESTROVA_SHIPPED_BANK_DIR;
    // If the import fails, the constructor throws and g_stack stays null, so the next instance()
    // tries again.
    const std::string error =
        services::importBank(m_stack.store(), m_stack.clock(),
                             {bank / "subject1.json", bank / "subject4.json"}, bank / "pictures", nullptr);
    if (!error.empty())
        throw std::runtime_error("bank import: " + error);

    services::ServerOptions options;
    // Port 0 lets the system pick a free port; the port actually bound is read back after start().
    options.ports = {0};
    options.threads = 2;
    options.isSlow = services::isSlowRequest;
    options.shutdownGrace = std::chrono::seconds(2);
    m_front =
        std::make_unique<services::Server>([this](const services::Request& r) { return handle(r); }, options);
    const std::string started = m_front->start();
    if (!started.empty())
        throw std::runtime_error(started);
    m_port = m_front->ports()[0];

    // The client's requests go to the front too.
    net::Deployment values = net::Deployment::defaults();
    // This must come after m_port is set, because gateway() formats the port into the address.
    values.gateway = gateway();
    net::setDeployment(values);
}

services::Response ExamStack::handle(const services::Request& request)
{
    {
        std::scoped_lock lock(m_mutex);
        // The request is logged before any delay or canned reply, so the 503 and 404 answers also
        // show up in requests().
        m_requests.push_back(request.host + " " + request.target);
    }
    // Server threads load the atomic delay on each request, so setBankDelay takes effect for the
    // next bank page.
    if (request.host.rfind("tiku.", 0) == 0 && request.path == "/test/2013abcd/ajax.asp" && m_bankDelayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(m_bankDelayMs.load()));
    if (request.host == std::string("www.") + kCountingCommunity + ".com")
        return services::Response::page(
            "<html><body><p>在线：<span id=\"OnlineUser_count_span\">25</span> 人</p></body></html>");
    if (request.host == std::string("tiku.") + kBankDown + ".test")
        return services::Response::page("", 503);
    if (request.host == std::string("tiku.") + kBankOfClips + ".test") {
        if (request.path != "/test/2013abcd/ajax.asp")
            return services::Response::page("", 404);
        // The choice follows the parity of the query's last character: "index=1537" ends in '7'
        // (odd), which gives the clip; "1538" gives the missing picture.
        const bool clip = request.query.back() % 2 == 1;
        const std::string picture =
            clip ? "http://tiku.clips.test/clips/turn.swf" : "http://tiku.clips.test/gone.png";
        return services::Response::page(
            R"({"id":"1","question":"Q","A":"a","B":"b","C":"c","D":"d","answer":"1","picture":")" + picture +
            R"(","explain":"E"})");
    }
    return m_stack.router().handle(request);
}

bool ExamStack::logIn(const std::string& name)
{
    services::createAccount(m_stack.store(), {name, "secret123", "您的驾校？", "城东驾校", "驾考学员"}, true,
                            false, services::HashCost::minimal());
    const core::AccountClient account(
        core::serviceRoot(net::deployment().accountHostUrl, std::string(deployment::stack::kServicePath)));
    return account.checkLogin(name, "secret123").outcome == core::AccountOutcome::Accepted;
}

std::string ExamStack::bankAnswer(int index)
{
    services::Request request;
    request.method = "GET";
    request.host = "tiku.kestrova.test";
    request.path = "/test/2013abcd/ajax.asp";
    request.query = "r=&index=" + std::to_string(index);
    request.target = request.path + "?" + request.query;
    request.peer = "127.0.0.1";
    return std::string(m_stack.router().handle(request).content());
}

std::vector<std::string> ExamStack::requests() const
{
    std::scoped_lock lock(m_mutex);
    return m_requests;
}

std::vector<std::string> ExamStack::requestsTo(const std::string& host) const
{
    std::vector<std::string> matching;
    // requests() returns a copy taken under the lock, so the filtering below runs without holding
    // the mutex.
    for (const std::string& line : requests()) {
        // The host is matched together with its trailing space, so "tiku.x" never matches
        // "tiku.xy"; the substr then keeps only the target.
        if (line.rfind(host + " ", 0) == 0)
            matching.push_back(line.substr(host.size() + 1));
    }
    return matching;
}

void ExamStack::clearRequests()
{
    std::scoped_lock lock(m_mutex);
    m_requests.clear();
}

} // namespace kestrova::test
