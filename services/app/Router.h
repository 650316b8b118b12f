// The stack's virtual hosts: every request goes to the service of its Host header, and any host
// none of them claims (a school's domain, the server's address) to the web study centre. The music
// host is answered on its own port (8888) and on the main port; on the music port nothing else is.
#pragma once

#include "account/AccountService.h"
#include "bank/BankService.h"
#include "community/CommunityService.h"
#include "http/Http.h"
#include "http/Server.h"
#include "profile/ProfileService.h"
#include "store/Store.h"
#include "study/StudyService.h"
#include "web/WebService.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace kestrova::services {

class SpeechService;
class MediaService;

struct RouterOptions
{
    AccountOptions account;
    CommunityOptions community;
    StudyLimits study;
    bool withSpeech = true; // the speech engine is started only when wanted (tests of other services skip it)
    bool withMedia = true;
    WebOptions web;
};

// Requests whose handling hashes a password (the account service's form posts): the transport
// runs them apart from the quick ones.
bool isSlowRequest(const Request& request);

// Requests whose body may pass the transport's usual limit: batches of study records.
std::vector<BodyAllowance> stackLargerBodies();

// The lanes of slow work the stack's transport runs apart from the network threads, each with a
// bounded queue and a bounded share per client address: password hashing, speech synthesis,
// database writes of the pages (chat posts, logouts, study records) and the study reads, whose
// cost grows with what a user stored. laneOf gives a request's lane as an index into
// stackLanes(), or -1 for the quick requests (bank, notices, pages), which are answered on the
// network threads and never wait behind slow work.
enum class StackLane : int
{
    Accounts = 0,
    Speech = 1,
    Writes = 2,
    StudyReads = 3
};
std::vector<WorkLane> stackLanes(unsigned cores = std::thread::hardware_concurrency());
int laneOf(const Request& request);

class Router
{
public:
    // Every service of the stack takes "now" from clock.
    Router(Store& store, const Clock& clock, RouterOptions options = {});
    ~Router();
    Router(const Router&) = delete;
    Router& operator=(const Router&) = delete;

    // The port the music host has to itself (the port actually bound when 0 was asked for).
    void setMusicPort(unsigned short port) { m_musicPort = port; }

    Response handle(const Request& request);
    // Asked before a request's body is read: refuses a study post without a live session (401)
    // before its up to 1 MiB are read. nullopt: read on.
    std::optional<Response> beforeBody(const Request& request);

    // Removes what no longer decides anything: expired sessions, forgotten failure counts, old
    // rate counters and recovery grants. The stack runs it every minute.
    void maintain();

private:
    Response dispatch(const Request& request);
    // The speech service's answers for the web study centre's reading aloud.
    std::function<Response(const Request&)> speechHandler();

    Store& m_store;
    const Clock& m_clock;
    RouterOptions m_options;
    ProfileService m_profile;
    AccountService m_account;
    BankService m_bank;
    CommunityService m_community;
    StudyService m_study;
    WebService m_web;
    std::unique_ptr<SpeechService> m_speech;
    std::unique_ptr<MediaService> m_media;
    std::atomic<unsigned short> m_musicPort{0};
};

} // namespace kestrova::services
