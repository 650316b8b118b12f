#include "StudyModule.h"

#include <net/Deployment.h>
#include <net/HttpClient.h>

namespace kestrova::study {
namespace {

ProgramStudy* g_programStudy = nullptr;

// A post or a read of the study service waits this long at most; the sender waits it on its own
// thread, a study page's read with the window still answering.
constexpr int kStudyRequestSeconds = 15;

} // namespace

core::StudyClientOptions programStudyOptions(const Text& userName)
{
    const std::string accountHostUrl = net::deployment().accountHostUrl;
    core::StudyClientOptions options;
    options.queueFile = core::StudyQueue::fileFor(userName);
    options.accountHostUrl = accountHostUrl;
    options.exchange = core::studyHttpExchange(kStudyRequestSeconds);
    const net::UrlParts host = net::splitUrl(core::studyAddress(accountHostUrl, "records"));
    options.sessionToken = [host] { return core::sessionCookieValue(net::cookiesFor(host.host, host.path)); };
    return options;
}

ProgramStudy::ProgramStudy()
{
    g_programStudy = this;
}

ProgramStudy::~ProgramStudy()
{
    stop();
    if (g_programStudy == this)
        g_programStudy = nullptr;
}

core::StudyClient* ProgramStudy::startFor(const Text& userName)
{
    return startWith(programStudyOptions(userName));
}

core::StudyClient* ProgramStudy::startWith(core::StudyClientOptions options)
{
    stop(); // the previous sender is gone before the next one starts
    m_client = std::make_unique<core::StudyClient>(std::move(options));
    return m_client.get();
}

void ProgramStudy::stop()
{
    m_client.reset();
}

ProgramStudy* programStudy()
{
    return g_programStudy;
}

core::StudyClient* programStudyClient()
{
    return g_programStudy ? g_programStudy->client() : nullptr;
}

} // namespace kestrova::study
