#include "AccountClient.h"

#include <net/HttpClient.h>

namespace kestrova::core {
namespace {

using text::findText;
using text::percentEncode;
using text::textBetween;

// "到下一步" with a space before and after, form-encoded: the submit value of every recovery step.
constexpr std::string_view kStepSubmit = "+%B5%BD%CF%C2%D2%BB%B2%BD+";

bool contains(const Text& page, const Text& marker)
{
    return findText(page, marker) > 0;
}

} // namespace

WebExchange httpExchange()
{
    return [](const std::string& url, bool post, const Text& body) {
        net::HttpOptions options;
        options.method = post ? 1 : 0;
        options.postData = body;
        const net::HttpResult result = net::httpExchange(url, options);
        // No answer (no connection, the limit, a cut-off body) is status 0: the service is unreachable.
        WebAnswer answer;
        answer.status = result.ok() ? result.status : 0;
        answer.body = text::bytesToText(result.ok() ? result.body : std::string());
        return answer;
    };
}

AccountOutcome deliveryOf(const WebAnswer& answer)
{
    if (answer.status == 0)
        return AccountOutcome::Unreachable;
    if (answer.status == 429 || answer.status >= 500)
        return AccountOutcome::Busy;
    if (answer.body.empty() || answer.body == net::timeoutBody())
        return AccountOutcome::Unreachable;
    return AccountOutcome::Accepted;
}

std::string serviceRoot(const std::string& hostUrl, const Text& servicePath)
{
    if (servicePath.empty())
        return {};
    return hostUrl + servicePath;
}

Text loginBody(const Text& userName, const Text& password)
{
    return "UserName=" + userName + "&Passwd=" + password + "&Submit=%B5%C7%C2%BC";
}

Text registrationBody(const Registration& r, const std::string& placeholderEmail)
{
    return "username=" + r.userName + "&passwd=" + r.password + "&passwd2=" + r.password +
           "&question=" + r.question + "&answer=" + r.answer + "&fullname=" + r.fullName +
           "&sex=%CF%C8%C9%FA&birthyear=000&birthmonth=1&birthday=1&tel=000&email=" + placeholderEmail +
           "&content=&cmdOk=+%C8%B7+%B6%A8+";
}

Text recoveryStepOneBody(const Text& userName)
{
    return "username=" + userName + "&submit=" + std::string(kStepSubmit);
}

Text recoveryStepTwoBody(const Text& answer, const Text& fullName)
{
    return "answer=" + percentEncode(answer) + "&fullname=" + percentEncode(fullName) +
           "&submit=" + std::string(kStepSubmit);
}

Text recoveryStepThreeBody(const Text& newPassword)
{
    return "passwd=" + percentEncode(newPassword) + "&submit=" + std::string(kStepSubmit);
}

Text noticeValue(const Text& page)
{
    static const Text left = "break-word\"><br>\r\n";
    static const Text right = "    <br></td></tr>";
    return textBetween(page, left, right);
}

Text marqueeValue(const Text& page)
{
    return textBetween(page, "<FONT color=>", "</font></marquee></td>");
}

Text hintQuestion(const Text& page)
{
    return textBetween(page, "<font color=\"red\">", "</font>");
}

bool isMaintenanceNotice(const Text& serviceNotice)
{
    return serviceNotice == "0";
}

AccountClient::AccountClient(std::string serviceRoot, WebExchange exchange)
    : m_root(std::move(serviceRoot)), m_exchange(std::move(exchange))
{}

const std::string& AccountClient::loginPath()
{
    static const std::string path = "/oth1.asp?xAction=xChklogin";
    return path;
}

std::string AccountClient::noticePath(int id)
{
    // Page 8 is asked for with the action in lower case; the service takes both.
    return std::string(id == 8 ? "/index.asp?xAction=xreadnews&NewsID="
                               : "/index.asp?xAction=xReadNews&NewsID=") +
           std::to_string(id);
}

const std::string& AccountClient::registrationPath()
{
    static const std::string path = "/oth1.asp?xAction=adduser2";
    return path;
}

const std::string& AccountClient::recoveryStepOnePath()
{
    static const std::string path = "/index.asp?xAction=getpwd2";
    return path;
}

std::string AccountClient::recoveryStepTwoPath(const Text& userName)
{
    return "/index.asp?xAction=getpwd3&xusername=" + userName;
}

std::string AccountClient::recoveryStepThreePath(const Text& userName)
{
    return "/index.asp?xAction=getpwd4&xusername=" + userName;
}

AccountOutcome AccountClient::judge(const WebAnswer& answer, const Text& marker,
                                    bool markerMeansAccepted) const
{
    if (const AccountOutcome delivery = deliveryOf(answer); delivery != AccountOutcome::Accepted)
        return delivery;
    const bool accepted = contains(answer.body, marker) == markerMeansAccepted;
    // A page the service did not mean as a success (an error page without the refusal text) is not
    // taken as one.
    if (accepted && (answer.status < 200 || answer.status > 299))
        return AccountOutcome::Busy;
    return accepted ? AccountOutcome::Accepted : AccountOutcome::Refused;
}

Text AccountClient::noticePage(int id) const
{
    if (m_root.empty())
        return {};
    return m_exchange(m_root + noticePath(id), false, {}).body;
}

AccountClient::LoginCheck AccountClient::checkLogin(const Text& userName, const Text& password) const
{
    LoginCheck check;
    if (m_root.empty())
        return check; // no account service was found at start: nothing to post to
    const WebAnswer answer = m_exchange(m_root + loginPath(), true, loginBody(userName, password));
    check.outcome = judge(answer, GBK("请输入正确的用户名和密码"), false);
    if (check.outcome != AccountOutcome::Accepted)
        return check;
    check.serviceNotice = noticeValue(noticePage(12));
    check.noticeRead = true;
    if (isMaintenanceNotice(check.serviceNotice))
        check.outcome = AccountOutcome::Maintenance;
    return check;
}

LoginValues AccountClient::readLoginValues() const
{
    LoginValues values;
    values.remoteValue1 = noticeValue(noticePage(1));
    values.remoteValue8 = noticeValue(noticePage(8));
    values.remoteValue9 = noticeValue(noticePage(9));
    values.remoteValue10 = noticeValue(noticePage(10));
    values.remoteValue11 = noticeValue(noticePage(11));
    return values;
}

Text AccountClient::marqueeNotice() const
{
    return marqueeValue(noticePage(7));
}

Text AccountClient::aboutText() const
{
    return noticeValue(noticePage(13));
}

AccountOutcome AccountClient::registerUser(const Registration& registration,
                                           const std::string& placeholderEmail) const
{
    Text reason;
    return registerUser(registration, placeholderEmail, reason);
}

AccountOutcome AccountClient::registerUser(const Registration& registration,
                                           const std::string& placeholderEmail, Text& reason) const
{
    reason.clear();
    if (m_root.empty())
        return AccountOutcome::Unreachable;
    const WebAnswer answer =
        m_exchange(m_root + registrationPath(), true, registrationBody(registration, placeholderEmail));
    const AccountOutcome outcome = judge(answer, GBK("会员注册成功"), true);
    if (outcome == AccountOutcome::Refused && answer.status == 400) {
        // The refusal's paragraph: a red heading ("注册失败：") and then the reason.
        const Text paragraph = textBetween(answer.body, "<p>", "</p>");
        const Text afterHeading = textBetween(paragraph + "</p>", "</font>", "</p>");
        reason = afterHeading.empty() ? paragraph : afterHeading;
    }
    return outcome;
}

AccountClient::StepOne AccountClient::recoveryStepOne(const Text& userName) const
{
    StepOne step;
    if (m_root.empty())
        return step;
    const WebAnswer answer = m_exchange(m_root + recoveryStepOnePath(), true, recoveryStepOneBody(userName));
    step.outcome = judge(answer, GBK("您的真实姓名："), true);
    if (step.outcome == AccountOutcome::Accepted)
        step.question = hintQuestion(answer.body);
    return step;
}

AccountOutcome AccountClient::recoveryStepTwo(const Text& userName, const Text& answer,
                                              const Text& fullName) const
{
    if (m_root.empty())
        return AccountOutcome::Unreachable;
    const WebAnswer reply =
        m_exchange(m_root + recoveryStepTwoPath(userName), true, recoveryStepTwoBody(answer, fullName));
    return judge(reply, GBK("第三步：重新设置密码。"), true);
}

AccountOutcome AccountClient::recoveryStepThree(const Text& userName, const Text& newPassword) const
{
    if (m_root.empty())
        return AccountOutcome::Unreachable;
    const WebAnswer reply =
        m_exchange(m_root + recoveryStepThreePath(userName), true, recoveryStepThreeBody(newPassword));
    return judge(reply, GBK("密码重置成功"), true);
}

} // namespace kestrova::core
