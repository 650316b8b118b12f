// What the account windows ask of the account service, without a window: the addresses and form
// bodies, the markers the answers are cut with, and the verdict on each answer. The windows only
// wire their controls to this.
//
// Every page is ServiceRoot + a path; ServiceRoot is the service's host URL followed by the path
// segment the profile page gave at start. Typed values go into the bodies as typed (GBK, not
// encoded) except where a step percent-encodes them.
#pragma once

#include <functional>
#include <string>
#include <text/TextOps.h>

namespace kestrova::core {

using Text = text::Text;

// One answer of the account service: its body as text and its HTTP status (0 when no answer came:
// no connection, or the time limit passed).
struct WebAnswer
{
    Text body;
    int status = 0;
};

// Sends one request to url: a POST of body when post is true, else a GET.
using WebExchange = std::function<WebAnswer(const std::string& url, bool post, const Text& body)>;
// The real one: the client's HTTP client with its cookie store and 60-second limit.
WebExchange httpExchange();

enum class AccountOutcome
{
    Accepted,
    Refused,     // the service said no (wrong credentials, name taken, wrong answer, ...)
    Maintenance, // notice 12 is "0"
    Unreachable, // no service path, no answer, an empty answer or the time-out text
    Busy,        // the server is in trouble or busy (5xx, 429), or a success came with an error status
};

// Unreachable or Busy when the answer is not one the service meant (see AccountOutcome); Accepted
// when it is, whatever it says. The service's refusals come with 4xx statuses and are its answers.
AccountOutcome deliveryOf(const WebAnswer& answer);

// The service's root: host URL + service path; empty when the path is (no service was found).
std::string serviceRoot(const std::string& hostUrl, const Text& servicePath);

// --- form bodies ------------------------------------------------------------------------------
Text loginBody(const Text& userName, const Text& password);

struct Registration
{
    Text userName;
    Text password;
    Text question;
    Text answer;
    Text fullName;
};
Text registrationBody(const Registration& registration, const std::string& placeholderEmail);

Text recoveryStepOneBody(const Text& userName);
Text recoveryStepTwoBody(const Text& answer, const Text& fullName);
Text recoveryStepThreeBody(const Text& newPassword);

// --- values cut from pages --------------------------------------------------------------------
// A notice page's value (every notice page but the marquee page 7).
Text noticeValue(const Text& page);
// The marquee page's value.
Text marqueeValue(const Text& page);
// The hint question on recovery step one's answer.
Text hintQuestion(const Text& page);
// Only the single character 0 closes the service.
bool isMaintenanceNotice(const Text& serviceNotice);

// The values a successful login reads, in the order of the pages 1, 8, 9, 10, 11.
struct LoginValues
{
    Text remoteValue1;
    Text remoteValue8;
    Text remoteValue9;
    Text remoteValue10;
    Text remoteValue11;
};

class AccountClient
{
public:
    AccountClient(std::string serviceRoot, WebExchange exchange = httpExchange());

    const std::string& root() const { return m_root; }

    struct LoginCheck
    {
        AccountOutcome outcome = AccountOutcome::Unreachable;
        // Notice page 12, read once the credentials were accepted.
        Text serviceNotice;
        bool noticeRead = false;
    };
    // Posts the credentials and, when the service takes them, reads notice page 12.
    LoginCheck checkLogin(const Text& userName, const Text& password) const;
    // Notice pages 1, 8 (action in lower case), 9, 10 and 11, in this order.
    LoginValues readLoginValues() const;

    // Marquee page 7 and about page 13 (read by the announcement thread).
    Text marqueeNotice() const;
    Text aboutText() const;

    AccountOutcome registerUser(const Registration& registration, const std::string& placeholderEmail) const;
    // The same; when the service refused the form itself (status 400: a password too short, say)
    // rather than the name, reason receives the service's own words (the page's first paragraph).
    AccountOutcome registerUser(const Registration& registration, const std::string& placeholderEmail,
                                Text& reason) const;

    struct StepOne
    {
        AccountOutcome outcome = AccountOutcome::Unreachable;
        Text question;
    };
    StepOne recoveryStepOne(const Text& userName) const;
    AccountOutcome recoveryStepTwo(const Text& userName, const Text& answer, const Text& fullName) const;
    AccountOutcome recoveryStepThree(const Text& userName, const Text& newPassword) const;

    // Exact paths after the root.
    static const std::string& loginPath();
    static std::string noticePath(int id);
    static const std::string& registrationPath();
    static const std::string& recoveryStepOnePath();
    static std::string recoveryStepTwoPath(const Text& userName);
    static std::string recoveryStepThreePath(const Text& userName);

private:
    // The delivery problem of the answer, if any; else Accepted when the presence of marker is
    // markerMeansAccepted, Refused otherwise.
    AccountOutcome judge(const WebAnswer& answer, const Text& marker, bool markerMeansAccepted) const;
    Text noticePage(int id) const;

    std::string m_root;
    WebExchange m_exchange;
};

} // namespace kestrova::core
