#include "Router.h"

#include "http/Pages.h"

#include <algorithm>
#include <ascii/Ascii.h>
#include <deployment/DeploymentDefaults.h>

#ifdef KESTROVA_HAVE_SPEECH
#include "speech/SpeechService.h"
#endif
#ifdef KESTROVA_HAVE_MEDIA
#include "media/MediaService.h"
#endif

namespace kestrova::services {

#ifndef KESTROVA_HAVE_SPEECH
class SpeechService
{
};
#endif
#ifndef KESTROVA_HAVE_MEDIA
class MediaService
{
};
#endif

namespace stack = kestrova::deployment::stack;

Router::Router(Store& store, const Clock& clock, RouterOptions options)
    : m_store(store), m_clock(clock), m_options(options), m_account(store, clock, options.account),
      m_bank(store), m_community(store, clock, options.community), m_study(store, clock, options.study),
      m_web(store, clock, m_account, m_study, m_bank, speechHandler(), options.web)
{
#ifdef KESTROVA_HAVE_SPEECH
    if (options.withSpeech)
        m_speech = std::make_unique<SpeechService>();
#endif
#ifdef KESTROVA_HAVE_MEDIA
    if (options.withMedia)
        m_media = std::make_unique<MediaService>();
#endif
    (void)options;
}

Router::~Router() = default;

namespace {

bool isStudyRequest(const Request& request)
{
    return request.host == stack::kAccountHost && request.path.starts_with(StudyService::kPathPrefix);
}

// The web study centre answers every host the other services do not claim.
bool isWebHost(std::string_view host)
{
    static constexpr std::string_view kClaimed[] = {
        stack::kAccountHost, stack::kBankHost,  stack::kProfileHost, stack::kCommunityHost,
        stack::kSpeechHost,  stack::kMusicHost, stack::kMakerHost,   stack::kImageHost};
    return !host.empty() && std::find(std::begin(kClaimed), std::end(kClaimed), host) == std::end(kClaimed);
}

} // namespace

std::function<Response(const Request&)> Router::speechHandler()
{
    return [this](const Request& request) -> Response {
#ifdef KESTROVA_HAVE_SPEECH
        if (m_speech)
            return m_speech->handle(request);
#endif
        (void)request;
        return errorPage(503, "语音服务没有启动。");
    };
}

bool isSlowRequest(const Request& request)
{
    if (isWebHost(request.host))
        return WebService::isPasswordRequest(request);
    return request.method == "POST" && request.host == stack::kAccountHost && !isStudyRequest(request);
}

std::vector<BodyAllowance> stackLargerBodies()
{
    return {BodyAllowance{std::string(stack::kAccountHost), std::string(StudyService::kPathPrefix),
                          StudyService::kMaxBodyBytes}};
}

std::vector<WorkLane> stackLanes(unsigned cores)
{
    // A password hash takes a core for a good part of a second: hashing gets at most half the
    // cores, so the pages keep the rest, and a short queue, so that a login either starts soon or
    // hears at once that the service is busy. Speech waits on one synthesiser, so its lane is
    // mostly waiting threads; page writes are short.
    // Each lane gives one client address at most a quarter of its places (behind a trusted proxy,
    // the forwarded address), so one address fills only its own share.
    const int hashing = static_cast<int>(std::max(1u, cores / 2));
    return {WorkLane{"accounts", hashing, 16}, WorkLane{"speech", 2, 32}, WorkLane{"writes", 2, 256},
            WorkLane{"study-reads", 2, 64}};
}

int laneOf(const Request& request)
{
    if (isSlowRequest(request))
        return static_cast<int>(StackLane::Accounts);
    if (request.host == stack::kSpeechHost)
        return static_cast<int>(StackLane::Speech);
    if (request.host == stack::kCommunityHost && request.method == "POST")
        return static_cast<int>(StackLane::Writes);
    // Study posts are batch writes; the study pages read what one user stored, so they have a lane
    // of their own rather than the network threads.
    if (isStudyRequest(request))
        return static_cast<int>(request.method == "POST" ? StackLane::Writes : StackLane::StudyReads);
    if (request.host == stack::kAccountHost &&
        ascii::toLower(queryValue(request.query, "xAction").value_or(std::string())) == "xlogout")
        return static_cast<int>(StackLane::Writes);
    if (isWebHost(request.host)) {
        // The web study centre: the study service's requests as on the account host, the speech
        // lane for reading aloud, the reads that grow with the bank or every learner's records
        // apart, and the session writes with the other writes. Files and questions are quick.
        const std::string_view path = request.path;
        if (path.starts_with(StudyService::kPathPrefix))
            return static_cast<int>(request.method == "POST" ? StackLane::Writes : StackLane::StudyReads);
        if (path == "/web/speech")
            return static_cast<int>(StackLane::Speech);
        if (path == "/web/bank" || path.starts_with("/web/instructor/"))
            return static_cast<int>(StackLane::StudyReads);
        if (path == "/web/logout" || path.starts_with("/web/link/"))
            return static_cast<int>(StackLane::Writes);
    }
    return -1;
}

void Router::maintain()
{
    const Millis now = m_clock.now();
    PruneHorizon horizon;
    horizon.now = now;
    horizon.failuresBefore = now - m_options.account.failureMemory.count();
    // Rate counters live as long as the longest window that counts them.
    horizon.countersBefore =
        now - std::max(m_options.community.postWindow.count(), m_options.account.throttleWindow.count());
    horizon.grantsBefore = now - m_options.account.recoveryWindow.count();
    if (m_options.community.retention.count() > 0)
        horizon.chatBefore = now - m_options.community.retention.count();
    m_store.prune(horizon);
}

std::optional<Response> Router::beforeBody(const Request& request)
{
    if (isStudyRequest(request))
        return m_study.beforeBody(request);
    if (isWebHost(request.host))
        return m_web.beforeBody(request);
    return std::nullopt;
}

// A failing database (StoreError) reaches the transport, which logs it and answers 500.
Response Router::handle(const Request& request)
{
    return dispatch(request);
}

Response Router::dispatch(const Request& request)
{
    const std::string_view host = request.host;
    const unsigned short musicPort = m_musicPort;
    if (musicPort != 0 && request.port == musicPort && host != stack::kMusicHost)
        return errorPage(404, "这个端口只提供音乐页面。");

    if (host == stack::kAccountHost) {
        if (request.path == WebService::kPhoneLinkPath)
            return m_web.phoneLink(request);
        if (request.path.starts_with(StudyService::kPathPrefix))
            return m_study.handle(request);
        return m_account.handle(request);
    }
    if (host == stack::kBankHost)
        return m_bank.handle(request);
    if (host == stack::kProfileHost)
        return m_profile.handle(request);
    if (host == stack::kCommunityHost)
        return m_community.handle(request);
    if (host == stack::kSpeechHost) {
#ifdef KESTROVA_HAVE_SPEECH
        if (m_speech)
            return m_speech->handle(request);
#endif
        return errorPage(503, "语音服务没有启动。");
    }
    if (host == stack::kMusicHost || host == stack::kMakerHost || host == stack::kImageHost) {
#ifdef KESTROVA_HAVE_MEDIA
        if (m_media)
            return m_media->handle(request);
#endif
        return errorPage(503, "这个站点的服务没有启动。");
    }
    if (isWebHost(host))
        return m_web.handle(request);
    return errorPage(404, "没有这个站点：(请求没有 Host)");
}

} // namespace kestrova::services
