#include "AccountService.h"

#include "http/Pages.h"

#include <array>
#include <ascii/Ascii.h>
#include <charconv>
#include <deployment/DeploymentDefaults.h>

namespace kestrova::services {

namespace stack = kestrova::deployment::stack;

namespace {

constexpr std::size_t kMaxNameBytes = 20;     // GBK bytes: ten Chinese characters
constexpr std::size_t kMaxPasswordBytes = 64; // GBK bytes
constexpr std::size_t kMaxDetailBytes = 60;   // question, answer, full name
constexpr std::size_t kMaxNewsBytes = 2000;

// The client cuts notice values between these (the left one ends in CR LF).
constexpr std::string_view kNoticeLeft = "<td style=\"word-wrap:break-word\"><br>\r\n";
constexpr std::string_view kNoticeRight = "    <br></td></tr>";

// Refusal text the client looks for after a login; every refused login page carries it.
constexpr std::string_view kLoginRefused = "请输入正确的用户名和密码";

std::size_t gbkLength(const std::string& utf8)
{
    const auto gbk = utf8ToGbk(utf8);
    return gbk ? gbk->size() : utf8.size();
}

bool representable(const std::string& utf8)
{
    return isValidUtf8(utf8) && utf8ToGbk(utf8).has_value();
}

bool hasControl(std::string_view text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    return false;
}

// Form values the client sends unencoded are GBK as typed; nullopt when they are not GBK.
std::optional<std::string> typedValue(const std::string& raw)
{
    return gbkToUtf8(raw);
}

// Form values the client percent-encodes byte by byte (recovery steps two and three).
std::optional<std::string> encodedValue(const std::string& raw)
{
    const auto bytes = percentDecode(raw);
    if (!bytes)
        return std::nullopt;
    return gbkToUtf8(*bytes);
}

std::optional<std::string> userNameFromQuery(const Request& request)
{
    const auto raw = queryValue(request.query, "xusername");
    if (!raw)
        return std::nullopt;
    // The client puts the name in unencoded; a browser would percent-encode it. Names hold no
    // "%" (see accountProblem), so decoding both is safe.
    const auto bytes = percentDecode(*raw, false);
    if (!bytes)
        return std::nullopt;
    return gbkToUtf8(*bytes);
}

std::string serviceRoot()
{
    return "/" + std::string(stack::kServicePath);
}

std::size_t utf8Characters(std::string_view text)
{
    std::size_t count = 0;
    for (char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// Too many requests of one kind: a page the client reports as a busy service, to try again later.
Response throttledPage(std::string_view title, Millis wait)
{
    Response response = pageResponse(
        title, "<p>请求太频繁，请 " + std::to_string((wait + 999) / 1000) + "秒后再试。</p>", 429);
    response.headers.push_back({"Retry-After", std::to_string(std::max<Millis>(1, (wait + 999) / 1000))});
    return response;
}

Response refusedLogin(std::string_view reason, std::chrono::milliseconds delay)
{
    Response response = pageResponse(
        "会员登录",
        "<p><font color=\"red\">" + std::string(kLoginRefused) + "！</font></p>\r\n<p>" + htmlEscape(reason) +
            "</p>\r\n<p><a href=\"javascript:history.back()\">点击这里返回重新输入！</a></p>",
        403);
    response.delay = delay;
    return response;
}

} // namespace

// --- shared rules ------------------------------------------------------------------------------

std::optional<std::string> passwordProblem(const std::string& password)
{
    if (password.empty())
        return "密码不能为空。";
    if (!representable(password) || hasControl(password))
        return "密码中含有无法使用的字符。";
    if (gbkLength(password) > kMaxPasswordBytes)
        return "密码太长，最多 64 个字节。";
    return std::nullopt;
}

std::optional<std::string> newPasswordProblem(const std::string& password)
{
    if (auto problem = passwordProblem(password))
        return problem;
    if (utf8Characters(password) < kMinNewPasswordChars)
        return "密码太短，至少要 " + std::to_string(kMinNewPasswordChars) + " 个字符。";
    return std::nullopt;
}

std::optional<std::string> accountProblem(const NewAccount& account, bool withRecovery)
{
    if (account.name.empty())
        return "用户名不能为空。";
    if (!representable(account.name) || hasControl(account.name))
        return "用户名中含有无法使用的字符。";
    if (gbkLength(account.name) > kMaxNameBytes)
        return "用户名太长，最多 20 个字节（10 个汉字）。";
    if (account.name.find_first_of(" %&=+#?\"'<>\\/;,") != std::string::npos)
        return "用户名不能包含空格和 % & = + # ? \" ' < > \\ / ; , 这些符号。";
    if (auto problem = passwordProblem(account.password))
        return problem;
    const std::array<const std::string*, 3> details{&account.question, &account.answer, &account.fullName};
    for (const std::string* detail : details) {
        if (detail->empty()) {
            if (withRecovery)
                return "提示问题、问题答案和真实姓名都不能为空，找回密码时要用到它们。";
            continue;
        }
        if (!representable(*detail) || hasControl(*detail))
            return "提示问题、问题答案或真实姓名中含有无法使用的字符。";
        if (gbkLength(*detail) > kMaxDetailBytes)
            return "提示问题、问题答案和真实姓名每项最多 60 个字节。";
    }
    if (account.question.find_first_of("<>&\"") != std::string::npos)
        return "提示问题不能包含 < > & \" 这些符号。";
    return std::nullopt;
}

bool isNewsItem(int id)
{
    return id == 1 || (id >= 7 && id <= 13);
}

bool isSettableNewsItem(int id)
{
    return isNewsItem(id) && id != 11;
}

std::string defaultNews(int id)
{
    switch (id) {
    case 1:
        return std::string(stack::kCommunityLabel);
    case 7:
        return "欢迎使用 Kestrova 驾考理论练习！科目一、科目四题库在线练习，真人语音读题，祝您一次通过考试。";
    case 8:
        return std::string(stack::kSpeechLabel);
    case 9:
        return std::string(stack::kBankLabel);
    case 10:
        return "1.0";
    case 11:
        return "0";
    case 12:
        return "1";
    case 13:
        return "Kestrova 驾考理论练习 1.0：科目一、科目四理论题库，顺序、随机、考试三种模式，语音读题和讲解，"
               "考友在线交流。题库依据现行道路交通安全法律法规编写。";
    default:
        return {};
    }
}

std::optional<std::string> newsProblem(const std::string& utf8)
{
    if (!representable(utf8))
        return "notice text must be UTF-8 whose characters all exist in GBK";
    if (hasControl(utf8))
        return "notice text may not contain control characters or line breaks";
    if (utf8.find_first_of("<>") != std::string::npos)
        return "notice text may not contain < or >";
    if (gbkLength(utf8) > kMaxNewsBytes)
        return "notice text is longer than 2000 bytes";
    return std::nullopt;
}

std::optional<std::string> createAccount(Store& store, const NewAccount& account, bool withRecovery,
                                         bool chatAdmin, HashCost cost)
{
    if (auto problem = accountProblem(account, withRecovery))
        return problem;
    if (store.findUser(account.name))
        return "对不起，您需要的用户名已经被别人捷足先登了！另选一个吧。";
    const auto hash = hashPassword(account.password, cost);
    // A missing detail stays empty: such an account cannot be recovered.
    const auto answer =
        account.answer.empty() ? std::optional<std::string>("") : hashDetail(account.answer, cost);
    const auto fullName =
        account.fullName.empty() ? std::optional<std::string>("") : hashDetail(account.fullName, cost);
    if (!hash || !answer || !fullName)
        return "服务器忙，请稍后再试。";
    NewUser user{account.name, *hash, account.question, *answer, *fullName, chatAdmin};
    if (!store.addUser(user))
        return "对不起，您需要的用户名已经被别人捷足先登了！另选一个吧。";
    return std::nullopt;
}

int upgradeRecoveryDetails(Store& store, HashCost cost)
{
    int upgraded = 0;
    for (;;) {
        const auto users = store.usersWithPlainRecoveryDetails(100);
        int changed = 0;
        for (const UserRecord& user : users) {
            const auto hashed = [cost](const std::string& detail) -> std::optional<std::string> {
                if (detail.empty() || isHashedDetail(detail))
                    return detail;
                return hashDetail(detail, cost);
            };
            const auto answer = hashed(user.answer);
            const auto fullName = hashed(user.fullName);
            if (answer && fullName &&
                store.replaceRecoveryDetails(user.id, user.answer, user.fullName, *answer, *fullName))
                ++changed;
        }
        upgraded += changed;
        // Another instance may be upgrading the same rows; a round without progress ends it.
        if (users.empty() || changed == 0)
            return upgraded;
    }
}

// --- the service -------------------------------------------------------------------------------

AccountService::AccountService(Store& store, const Clock& clock, AccountOptions options)
    : m_store(store), m_clock(clock), m_options(options)
{
    initialiseCrypto();
}

Response AccountService::handle(const Request& request)
{
    const std::string path = ascii::toLower(request.path);
    const std::string root = serviceRoot();
    const std::string action = ascii::toLower(queryValue(request.query, "xAction").value_or(std::string()));
    const bool post = request.method == "POST";

    if (path == root + "/oth1.asp") {
        if (action == "xchklogin")
            return post ? login(request) : errorPage(405, "登录请用 POST 提交。");
        if (action == "adduser2")
            return post ? registration(request) : errorPage(405, "注册请用 POST 提交。");
        // A link or an image elsewhere must not end a session: logging out is a POST.
        if (action == "xlogout")
            return post ? logout(request) : errorPage(405, "退出请用 POST 提交。");
    } else if (path == root + "/index.asp") {
        if (action == "xreadnews")
            return notice(request);
        if (action == "getpwd2")
            return post ? recoveryStepOne(request) : errorPage(405, "请用 POST 提交。");
        if (action == "getpwd3")
            return post ? recoveryStepTwo(request) : errorPage(405, "请用 POST 提交。");
        if (action == "getpwd4")
            return post ? recoveryStepThree(request) : errorPage(405, "请用 POST 提交。");
    }
    return errorPage(404, "没有这个页面。");
}

Millis AccountService::lockedFor(const FailureCount& count, int freeFailures, Millis now) const
{
    if (count.failures < freeFailures)
        return 0;
    Millis lock = m_options.firstLock.count();
    for (int i = freeFailures; i < count.failures && lock < m_options.maxLock.count(); ++i)
        lock *= 2;
    lock = std::min<Millis>(lock, m_options.maxLock.count());
    const Millis until = count.lastFailureAt + lock;
    return until > now ? until - now : 0;
}

AccountService::Attempt AccountService::attempt(std::string_view kind, const std::string& name,
                                                const std::string& address)
{
    // An address holds no space, so the pair key splits unambiguously at its first one.
    const std::string from = address.empty() ? std::string("-") : address;
    return {std::string(kind) + ":" + from + " " + name, std::string(kind) + "-from:" + from,
            std::string(kind) + ":" + name, std::string(kind) + "-name:" + name};
}

std::pair<Millis, bool> AccountService::lockOf(const Attempt& attempt, Millis now) const
{
    const Millis byAddress =
        lockedFor(m_store.failures(attempt.addressKey), m_options.addressFreeFailures, now);
    if (byAddress > 0)
        return {byAddress, true};
    return {lockedFor(m_store.failures(attempt.pairKey), m_options.freeFailures, now), false};
}

std::chrono::milliseconds AccountService::recordFailure(const Attempt& attempt, Millis now)
{
    const Millis forgetBefore = now - m_options.failureMemory.count();
    m_store.recordFailure(attempt.pairKey, attempt.group, now, forgetBefore);
    m_store.recordFailure(attempt.addressKey, "", now, forgetBefore);
    const FailureCount acrossAddresses =
        m_store.recordFailure(attempt.nameKey, attempt.group, now, forgetBefore);
    // Guessing one name from many addresses gets slower and slower answers; the owner's right
    // password is never refused for it.
    auto delay = m_options.refusalDelay;
    for (int i = m_options.accountFreeFailures;
         i < acrossAddresses.failures && delay < m_options.maxAccountDelay; ++i)
        delay *= 2;
    return std::max(m_options.refusalDelay, std::min(delay, m_options.maxAccountDelay));
}

Millis AccountService::throttled(std::string_view kind, const std::string& name, const std::string& address,
                                 int perAddress, int perName, Millis now)
{
    const Millis window = m_options.throttleWindow.count();
    const std::string from = address.empty() ? std::string("-") : address;
    // A request refused for its address does not count against the name as well.
    if (perAddress > 0 && m_store.countEvent(std::string(kind) + "-from:" + from, now, window) > perAddress)
        return window;
    if (perName > 0 && !name.empty() &&
        m_store.countEvent(std::string(kind) + "-name:" + name, now, window) > perName)
        return window;
    return 0;
}

LoginOutcome AccountService::logIn(const std::string& name, const std::string& password,
                                   const std::string& peer)
{
    LoginOutcome outcome;
    const Millis now = m_clock.now();
    const Attempt tried = attempt("login", name, peer);
    if (const auto [wait, byAddress] = lockOf(tried, now); wait > 0) {
        outcome.refusal = std::string(byAddress ? "您的网络地址" : "该用户名") + "登录失败次数过多，请 " +
                          std::to_string((wait + 999) / 1000) + " 秒后再试。";
        outcome.delay = m_options.refusalDelay;
        outcome.lockedFor = wait;
        return outcome;
    }

    const auto user = name.empty() ? std::nullopt : m_store.findUser(name);
    if (!user)
        spendVerificationTime(m_options.cost);
    if (!user || !verifyPassword(user->passwordHash, password)) {
        outcome.refusal = "用户名或密码错误。";
        outcome.delay = recordFailure(tried, now);
        return outcome;
    }
    m_store.clearFailures(tried.pairKey);
    outcome.token = startSession(user->id);
    outcome.user = user;
    return outcome;
}

std::string AccountService::startSession(std::int64_t userId)
{
    const Millis now = m_clock.now();
    const std::string token = randomToken();
    m_store.createSession(tokenDigest(token), userId, now, now + m_options.sessionLifetime.count());
    // Logging in again and again makes no more than a few live sessions.
    m_store.limitSessions(userId, m_options.sessionsPerUser);
    return token;
}

Response AccountService::login(const Request& request)
{
    static constexpr std::string_view kKeys[] = {"UserName", "Passwd", "Submit"};
    const auto values = orderedFormValues(request.body, kKeys);
    if (!values)
        return refusedLogin("提交的表单不完整。", m_options.refusalDelay);
    const auto name = typedValue((*values)[0]);
    const auto password = typedValue((*values)[1]);
    if (!name || !password)
        return refusedLogin("提交的文字不是有效的 GBK 编码。", m_options.refusalDelay);

    const LoginOutcome outcome = logIn(*name, *password, request.peer);
    if (!outcome.user)
        return refusedLogin(outcome.refusal, outcome.delay);
    Response response =
        pageResponse("会员登录", "<p>登录成功！欢迎您，" + htmlEscape(outcome.user->name) + "。</p>");
    const auto maxAge = std::chrono::duration_cast<std::chrono::seconds>(m_options.sessionLifetime).count();
    response.headers.push_back({"Set-Cookie", std::string(kSessionCookie) + "=" + outcome.token +
                                                  "; Path=/; Max-Age=" + std::to_string(maxAge) +
                                                  "; HttpOnly; SameSite=Lax"});
    return response;
}

Response AccountService::logout(const Request& request)
{
    const std::string token = cookieValue(request.header("Cookie"), kSessionCookie);
    if (!token.empty())
        m_store.deleteSession(tokenDigest(token));
    Response response = pageResponse("会员登录", "<p>您已安全退出。</p>");
    response.headers.push_back(
        {"Set-Cookie", std::string(kSessionCookie) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax"});
    return response;
}

Response AccountService::notice(const Request& request)
{
    const std::string rawId = queryValue(request.query, "NewsID").value_or(std::string());
    int id = 0;
    const auto [end, error] = std::from_chars(rawId.data(), rawId.data() + rawId.size(), id);
    if (rawId.empty() || error != std::errc() || end != rawId.data() + rawId.size() || !isNewsItem(id))
        return errorPage(404, "没有这条公告。");

    std::string value;
    if (id == 11) {
        // The chat-clearing right of whoever holds the session; "0" without one.
        const std::string token = cookieValue(request.header("Cookie"), kSessionCookie);
        std::optional<UserRecord> user;
        if (!token.empty())
            user = m_store.touchSession(tokenDigest(token), m_clock.now());
        value = user && user->chatAdmin ? "1" : "0";
    } else {
        // Reading notices counts as activity of a logged-in session (the online count).
        const std::string token = cookieValue(request.header("Cookie"), kSessionCookie);
        if (!token.empty())
            m_store.touchSession(tokenDigest(token), m_clock.now());
        value = m_store.news(id).value_or(defaultNews(id));
    }

    if (id == 7) {
        return pageResponse("公告",
                            "<table width=\"100%\"><tr><td><marquee scrollamount=\"3\"><FONT color=>" +
                                value + "</font></marquee></td></tr></table>");
    }
    return pageResponse("公告", "<table width=\"100%\"><tr>" + std::string(kNoticeLeft) + value +
                                    std::string(kNoticeRight) + "</table>");
}

Response AccountService::registration(const Request& request)
{
    static constexpr std::string_view kKeys[] = {"username", "passwd", "passwd2",   "question",   "answer",
                                                 "fullname", "sex",    "birthyear", "birthmonth", "birthday",
                                                 "tel",      "email",  "content",   "cmdOk"};
    // Refusals are held back like a refused password, so a taken name is told no faster.
    const auto failure = [this](std::string_view message, int status) {
        Response response =
            pageResponse("会员注册",
                         "<p><font color=\"red\">注册失败：</font>" + htmlEscape(message) +
                             "</p>\r\n<p><a href=\"javascript:history.back()\">返回修改</a></p>",
                         status);
        response.delay = m_options.refusalDelay;
        return response;
    };
    const auto values = orderedFormValues(request.body, kKeys);
    if (!values)
        return failure("提交的表单不完整。", 400);
    NewAccount account;
    std::string repeated;
    const std::array<std::string*, 6> targets{&account.name,     &account.password, &repeated,
                                              &account.question, &account.answer,   &account.fullName};
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const auto value = typedValue((*values)[i]);
        if (!value)
            return failure("提交的文字不是有效的 GBK 编码。", 400);
        *targets[i] = *value;
    }
    if (const auto refused = registerAccount(account, repeated, request.peer)) {
        if (refused->status == 429)
            return throttledPage("会员注册", refused->retryAfter);
        return failure(refused->problem, refused->status);
    }
    return pageResponse("会员注册", "<p>恭喜您！会员注册成功！现在您可以从首页的会员登录处登录。</p>");
}

std::optional<RegistrationRefusal> AccountService::registerAccount(const NewAccount& account,
                                                                   const std::string& repeated,
                                                                   const std::string& peer)
{
    const auto refuse = [this](std::string problem, int status) {
        return RegistrationRefusal{std::move(problem), status, m_options.refusalDelay, 0};
    };
    if (const Millis wait = throttled("register", account.name, peer, m_options.registrationsPerAddress,
                                      m_options.registrationsPerName, m_clock.now()))
        return RegistrationRefusal{"请求太频繁，请 " + std::to_string((wait + 999) / 1000) + "秒后再试。",
                                   429, std::chrono::milliseconds(0), wait};
    if (repeated != account.password)
        return refuse("两次输入的密码不一致。", 400);
    if (auto problem = newPasswordProblem(account.password))
        return refuse(*problem, 400);
    if (auto problem = createAccount(m_store, account, true, false, m_options.cost))
        return refuse(*problem, 409);
    return std::nullopt;
}

Response AccountService::recoveryStepOne(const Request& request)
{
    static constexpr std::string_view kKeys[] = {"username", "submit"};
    const auto values = orderedFormValues(request.body, kKeys);
    if (!values)
        return errorPage(400, "提交的表单不完整：应为 username=用户名&submit=…");
    const auto name = typedValue((*values)[0]);
    if (!name)
        return errorPage(400, "提交的用户名不是有效的 GBK 编码。");
    if (const Millis wait = throttled("recover-step", *name, request.peer, m_options.recoveryStepsPerAddress,
                                      m_options.recoveryStepsPerName, m_clock.now()))
        return throttledPage("找回密码", wait);
    // Every answer, found or not, takes as long as a refused password: probing who exists is slow.
    const auto held = [this](Response response) {
        response.delay = m_options.refusalDelay;
        return response;
    };
    const auto user = name->empty() ? std::nullopt : m_store.findUser(*name);
    if (!user)
        return held(
            pageResponse("找回密码", "<p><font color=\"red\">对不起，您输入的用户不存在！</font></p>", 404));
    if (user->question.empty() || user->answer.empty())
        return held(pageResponse("找回密码",
                                 "<p>对不起，该用户没有设置提示问题，无法找回密码，请联系管理员。</p>", 409));
    // The hint question must be the page's first red text: the client cuts it from there.
    return held(pageResponse(
        "找回密码",
        "<p>第二步：回答提示问题。</p>\r\n<p>您的用户名：" + htmlEscape(user->name) +
            "</p>\r\n<p>提示问题：<font color=\"red\">" + user->question +
            "</font></p>\r\n<form method=\"post\" action=\"index.asp?xAction=getpwd3&amp;xusername=" +
            htmlEscape(user->name) +
            "\">\r\n<p>问题答案：<input name=\"answer\"></p>\r\n<p>您的真实姓名：<input "
            "name=\"fullname\"></p>\r\n<p><input type=\"submit\" name=\"submit\" value=\" 到下一步 "
            "\"></p>\r\n</form>"));
}

Response AccountService::recoveryStepTwo(const Request& request)
{
    static constexpr std::string_view kKeys[] = {"answer", "fullname", "submit"};
    const auto refuse = [this](std::string_view why, std::chrono::milliseconds delay = {}) {
        Response response =
            pageResponse("找回密码",
                         "<p><font color=\"red\">对不起，您输入的答案或者真实姓名错误！</font></p>\r\n<p>" +
                             htmlEscape(why) + "</p>",
                         403);
        response.delay = std::max(delay, m_options.refusalDelay);
        return response;
    };
    const auto name = userNameFromQuery(request);
    const auto values = orderedFormValues(request.body, kKeys);
    if (!name || !values)
        return refuse("提交的内容不完整或编码无效。");
    const auto answer = encodedValue((*values)[0]);
    const auto fullName = encodedValue((*values)[1]);
    if (!answer || !fullName)
        return refuse("提交的内容编码无效。");

    const Millis now = m_clock.now();
    if (const Millis wait = throttled("recover-step", *name, request.peer, m_options.recoveryStepsPerAddress,
                                      m_options.recoveryStepsPerName, now))
        return throttledPage("找回密码", wait);
    const Attempt tried = attempt("recover", *name, request.peer);
    if (const auto [wait, byAddress] = lockOf(tried, now); wait > 0)
        return refuse("尝试次数过多，请 " + std::to_string((wait + 999) / 1000) + " 秒后再试。");
    const auto user = m_store.findUser(*name);
    // Both details are always checked, and a missing user costs the same time, so timing tells
    // nothing. A user without recovery details can never pass, not even with empty answers.
    bool passed = false;
    if (user && !user->answer.empty() && !user->fullName.empty()) {
        const bool answerMatches = verifyDetail(user->answer, *answer);
        const bool nameMatches = verifyDetail(user->fullName, *fullName);
        passed = answerMatches && nameMatches;
    } else {
        spendVerificationTime(m_options.cost);
        spendVerificationTime(m_options.cost);
    }
    if (!passed)
        return refuse("请检查后重新输入。", recordFailure(tried, now));
    m_store.clearFailures(tried.pairKey);
    // Step three is for this client only: the token goes back in a cookie and the database keeps
    // its digest.
    const std::string token = randomToken();
    m_store.grantRecovery(user->id, tokenDigest(token), now);
    Response response = pageResponse(
        "找回密码", "<p>第三步：重新设置密码。</p>\r\n<form method=\"post\" "
                    "action=\"index.asp?xAction=getpwd4&amp;xusername=" +
                        htmlEscape(user->name) +
                        "\">\r\n<p>请输入新密码：<input type=\"password\" name=\"passwd\"></p>\r\n"
                        "<p><input type=\"submit\" name=\"submit\" value=\" 到下一步 \"></p>\r\n</form>");
    const auto maxAge = std::chrono::duration_cast<std::chrono::seconds>(m_options.recoveryWindow).count();
    response.headers.push_back({"Set-Cookie", std::string(kRecoveryCookie) + "=" + token +
                                                  "; Path=/; Max-Age=" + std::to_string(maxAge) +
                                                  "; HttpOnly; SameSite=Lax"});
    return response;
}

Response AccountService::recoveryStepThree(const Request& request)
{
    static constexpr std::string_view kKeys[] = {"passwd", "submit"};
    const auto failure = [](std::string_view message, int status) {
        return pageResponse("找回密码",
                            "<p><font color=\"red\">密码没有修改：</font>" + htmlEscape(message) + "</p>",
                            status);
    };
    // Everything cheap first: the form, the limits and the grant. The new password is hashed only
    // for a request that will succeed.
    const auto name = userNameFromQuery(request);
    const auto values = orderedFormValues(request.body, kKeys);
    if (!name || !values)
        return failure("提交的内容不完整或编码无效。", 400);
    const auto password = encodedValue((*values)[0]);
    if (!password)
        return failure("提交的内容编码无效。", 400);
    const Millis now = m_clock.now();
    if (const Millis wait = throttled("recover-step", *name, request.peer, m_options.recoveryStepsPerAddress,
                                      m_options.recoveryStepsPerName, now))
        return throttledPage("找回密码", wait);
    if (auto problem = newPasswordProblem(*password))
        return failure(*problem, 400);
    static constexpr std::string_view kNoGrant = "请先回答提示问题（第二步），并在五分钟内设置新密码。";
    const std::string token = cookieValue(request.header("Cookie"), kRecoveryCookie);
    const Millis since = now - m_options.recoveryWindow.count();
    if (token.empty() || !m_store.hasRecoveryGrant(*name, tokenDigest(token), since)) {
        Response refused = failure(kNoGrant, 403);
        refused.delay = m_options.refusalDelay;
        return refused;
    }
    const auto hash = hashPassword(*password, m_options.cost);
    if (!hash)
        return failure("服务器忙，请稍后再试。", 503);
    if (!m_store.completeRecovery(*name, tokenDigest(token), *hash, since))
        return failure(kNoGrant, 403);
    // The owner starts afresh: whatever failed before under this name is forgotten.
    m_store.clearFailureGroup(attempt("login", *name, {}).group);
    m_store.clearFailureGroup(attempt("recover", *name, {}).group);
    Response response = pageResponse("找回密码", "<p>密码重置成功！请用新密码登录。</p>");
    response.headers.push_back(
        {"Set-Cookie", std::string(kRecoveryCookie) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax"});
    return response;
}

} // namespace kestrova::services
