// The account service on account.kestrova.test under the path segment the profile page
// publishes: login with a session cookie, the notice pages, registration and the three steps of
// password recovery. Pages are GBK; the texts and markers the client searches for are exact.
#pragma once

#include "Passwords.h"
#include "http/Http.h"
#include "store/Store.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

namespace kestrova::services {

struct AccountOptions
{
    HashCost cost = HashCost::interactive();
    // Every refused login or recovery answer is held back this long.
    std::chrono::milliseconds refusalDelay{1000};
    // Failures are counted per name from each address and per address. After freeFailures
    // failures of one name from one address, that name is refused unchecked from that address
    // for a time that doubles with every further failure, up to maxLock; an address with
    // addressFreeFailures failures is refused likewise whatever the name. The owner at another
    // address is never locked out by either.
    int freeFailures = 5;
    // High enough for a school's or a family's NAT, where many learners share one address.
    int addressFreeFailures = 200;
    // Failures of one name from every address together: beyond this many each refusal of that name
    // is held back twice as long as the one before (from refusalDelay up to maxAccountDelay). The
    // right password is always checked and accepted at once, so nobody is locked out by it.
    int accountFreeFailures = 10;
    std::chrono::milliseconds maxAccountDelay{std::chrono::seconds(30)};
    std::chrono::milliseconds firstLock{2000};
    std::chrono::milliseconds maxLock{std::chrono::minutes(5)};
    // A failure older than this is forgotten: the next one counts from one again.
    std::chrono::milliseconds failureMemory{std::chrono::minutes(15)};
    std::chrono::milliseconds sessionLifetime{std::chrono::hours(12)};
    // A user's older sessions end when a login makes more than this many.
    int sessionsPerUser = 8;
    // How long after a passed recovery step two the new password may be set.
    std::chrono::milliseconds recoveryWindow{std::chrono::minutes(5)};
    // Requests of recovery steps (all three together) and registrations counted per client address
    // and per name within throttleWindow; beyond these the page answers 429 with Retry-After.
    std::chrono::milliseconds throttleWindow{std::chrono::minutes(10)};
    int recoveryStepsPerAddress = 60;
    int recoveryStepsPerName = 20;
    int registrationsPerAddress = 60;
    int registrationsPerName = 10;
};

// The fewest characters a new password (registration, recovery) may have.
inline constexpr std::size_t kMinNewPasswordChars = 6;

// A new account's texts, UTF-8.
struct NewAccount
{
    std::string name;
    std::string password;
    std::string question;
    std::string answer;
    std::string fullName;
};

// Why a new account cannot be made (a sentence for the user, UTF-8), or nullopt when it can.
// withRecovery: the hint question, its answer and the full name are required too.
std::optional<std::string> accountProblem(const NewAccount& account, bool withRecovery);
std::optional<std::string> passwordProblem(const std::string& password);
// passwordProblem and, for a password chosen on the pages, at least kMinNewPasswordChars characters.
std::optional<std::string> newPasswordProblem(const std::string& password);

// The notice items the service has: 1 and 7 to 13.
bool isNewsItem(int id);
// Item 11 is made per session and cannot be set.
bool isSettableNewsItem(int id);
// What an item says until it is set.
std::string defaultNews(int id);
// Why a text cannot be a notice item, or nullopt.
std::optional<std::string> newsProblem(const std::string& utf8);

// Makes an account (CLI and registration), its password, answer and full name hashed. An error
// sentence, or nullopt on success.
std::optional<std::string> createAccount(Store& store, const NewAccount& account, bool withRecovery,
                                         bool chatAdmin, HashCost cost);

// Hashes the recovery answers and full names still stored as plain text (accounts made before
// they were hashed). Returns how many accounts it changed.
int upgradeRecoveryDetails(Store& store, HashCost cost);

// What a login came to: the user and the new session's token, or why not (a sentence, UTF-8) and
// how long the refusal is held back.
struct LoginOutcome
{
    std::optional<UserRecord> user;
    std::string token;
    std::string refusal;
    std::chrono::milliseconds delay{0};
    Millis lockedFor = 0; // the name or the address is locked this long (the refusal says so)
};

// What a registration came to: nothing when the account was made, else the sentence, the status
// of the refusal (400 details, 409 name taken, 429 too many) and how long it is held back.
struct RegistrationRefusal
{
    std::string problem;
    int status = 400;
    std::chrono::milliseconds delay{0};
    Millis retryAfter = 0; // for 429
};

class AccountService
{
public:
    AccountService(Store& store, const Clock& clock, AccountOptions options = {});

    Response handle(const Request& request);

    // The login's rules, for the pages and the web study centre alike: locks, failure counts, the
    // session it starts. peer: the client's address.
    LoginOutcome logIn(const std::string& name, const std::string& password, const std::string& peer);
    // Starts a session for a user (a redeemed log-in link); its token.
    std::string startSession(std::int64_t userId);
    // Registration's rules: the throttles, the repeated password, the account's details.
    std::optional<RegistrationRefusal> registerAccount(const NewAccount& account, const std::string& repeated,
                                                       const std::string& peer);
    std::chrono::milliseconds sessionLifetime() const { return m_options.sessionLifetime; }

    static constexpr std::string_view kSessionCookie = "KestrovaSession";
    // Set by a passed recovery step two; step three works only with it, for that user, once.
    static constexpr std::string_view kRecoveryCookie = "KestrovaRecovery";

private:
    Response login(const Request& request);
    Response logout(const Request& request);
    Response notice(const Request& request);
    Response registration(const Request& request);
    Response recoveryStepOne(const Request& request);
    Response recoveryStepTwo(const Request& request);
    Response recoveryStepThree(const Request& request);

    // Milliseconds the key is still locked for, 0 when it is not.
    Millis lockedFor(const FailureCount& count, int freeFailures, Millis now) const;

    // The failure counts of one kind of attempt ("login", "recover") for a name from an address.
    struct Attempt
    {
        std::string pairKey;    // the name from this address
        std::string addressKey; // this address, whatever the name
        std::string group;      // every count about the name
        std::string nameKey;    // the name from every address
    };
    static Attempt attempt(std::string_view kind, const std::string& name, const std::string& address);
    // Milliseconds to wait and whether it is the address (not the name) that is locked; 0 when free.
    std::pair<Millis, bool> lockOf(const Attempt& attempt, Millis now) const;
    // Records the failure and gives how long its refusal is held back: refusalDelay, longer while
    // the name fails from many addresses.
    std::chrono::milliseconds recordFailure(const Attempt& attempt, Millis now);
    // Counts one request of `kind` from the address and for the name; the seconds to wait when either
    // passed its limit, 0 when the request may go on.
    Millis throttled(std::string_view kind, const std::string& name, const std::string& address,
                     int perAddress, int perName, Millis now);

    Store& m_store;
    const Clock& m_clock;
    AccountOptions m_options;
};

} // namespace kestrova::services
