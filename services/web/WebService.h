// The web study centre: the app's built files and its same-origin JSON API, on every host the
// stack's other services do not claim (a school's domain, the server's address). The API logs in
// with the account service's rules and hands /study/ to the study service, so the phone and the
// desktop share accounts, sessions and records. web/API.md is the contract.
#pragma once

#include "StaticFiles.h"
#include "WebBank.h"
#include "account/AccountService.h"
#include "bank/BankService.h"
#include "http/Http.h"
#include "store/Store.h"
#include "study/StudyService.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kestrova::services {

struct WebOptions
{
    // The built app (index.html, assets/, sw.js, ...); empty: no files, only the API.
    std::filesystem::path directory;
    // Where a phone reaches this stack, as the log-in links start ("http://192.168.1.20:8460/");
    // empty: http://127.0.0.1 on the port the desktop's request came in on.
    std::string publicUrl;
    std::chrono::milliseconds linkLifetime{std::chrono::minutes(2)};
};

// Whether a state-changing request comes from a page of the host it is sent to: its Origin names
// that host (and the port, when the Host header has one), or, without an Origin, the browser says
// Sec-Fetch-Site: same-origin.
bool isSameOrigin(const Request& request);

class WebService
{
public:
    // speech answers a request for the speech host's WAV path (/sockets/tts.wav?text=...).
    WebService(Store& store, const Clock& clock, AccountService& accounts, StudyService& study,
               BankService& bank, std::function<Response(const Request&)> speech, WebOptions options = {});

    // Every request of the web host; every answer carries the page's security policy.
    Response handle(const Request& request);
    // Before a body is read: a POST from another origin, or one that needs a session without one,
    // is refused unread.
    std::optional<Response> beforeBody(const Request& request);
    // POST /study/phone-link on the account host, with the desktop's session: a single-use log-in
    // link for a phone.
    Response phoneLink(const Request& request);

    static constexpr std::string_view kApiPrefix = "/web/";
    static constexpr std::string_view kPhoneLinkPath = "/study/phone-link";
    // Requests that hash a password (the accounts lane runs them).
    static bool isPasswordRequest(const Request& request);

private:
    Response dispatch(const Request& request);
    Response api(const Request& request);
    Response login(const Request& request);
    Response registration(const Request& request);
    Response logout(const Request& request);
    Response me(const Request& request);
    Response question(const Request& request);
    Response wholeBank(const Request& request);
    Response picture(const Request& request);
    Response speech(const Request& request);
    Response redeemLink(const Request& request);
    Response instructor(const Request& request, std::string_view page);

    std::optional<UserRecord> sessionUser(const Request& request);
    std::string sessionCookie(const Request& request, const std::string& token) const;
    std::shared_ptr<const WebBank> bank();
    // The answer gzipped when the browser takes it and it is worth it.
    Response compressed(const Request& request, Response response);

    Store& m_store;
    const Clock& m_clock;
    AccountService& m_accounts;
    StudyService& m_study;
    BankService& m_bankService;
    std::function<Response(const Request&)> m_speech;
    WebOptions m_options;
    StaticFiles m_files;
    std::mutex m_bankMutex;
    std::shared_ptr<const WebBank> m_bank;
    // Kept bodies (the app's files) gzipped once: by the kept bytes, which stay alive with them.
    struct Gzipped
    {
        std::shared_ptr<const std::string> source;
        std::shared_ptr<const std::string> gzipped;
    };
    std::mutex m_gzipMutex;
    std::unordered_map<const std::string*, Gzipped> m_gzipped;
};

} // namespace kestrova::services
