#include "Cli.h"

#include "RequestLog.h"
#include "Router.h"
#include "bank/BankImport.h"
#include "http/ClientAddress.h"
#include "http/Server.h"
#include "web/WebAddress.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deployment/DeploymentDefaults.h>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace kestrova::services {

namespace fs = std::filesystem;
namespace stack = kestrova::deployment::stack;

namespace {

constexpr std::string_view kUsage = R"(Usage: kestrova-services <command> [options]
       kestrova-services --version

Commands:
  serve                       run the stack (all virtual hosts) until SIGINT or SIGTERM
  user add NAME               create an account
  user admin NAME on|off      grant or take back the right to clear the chat views
  user instructor NAME on|off grant or take back the right to read every learner's progress
  news set ID TEXT            set notice item ID (1, 7, 8, 9, 10, 12, 13)
  bank import FILE...         replace the question bank of the subjects in FILE(s)
  bank export DIR             write the question bank as JSON files and SVG pictures

Every command takes --db PATH or --db postgresql://... (default: $XDG_DATA_HOME/kestrova/stack.sqlite,
that is ~/.local/share/kestrova/stack.sqlite): a file path is an SQLite database, a libpq connection
URI a PostgreSQL one. Run "kestrova-services <command> --help" for details.
)";

constexpr std::string_view kServeUsage = R"(Usage: kestrova-services serve [options]

Serves every host of the deployment by its Host header on the main port, and the music host
also on the music port. Stops gracefully on SIGINT or SIGTERM.

Options:
  --db PATH|URI        database file, or postgresql://... for PostgreSQL (several instances may
                       share one); created and migrated on first start
  --bank DIR           import DIR/subject1.json, DIR/subject4.json (pictures in DIR/pictures)
                       at start whenever they differ from the bank in the database
  --address ADDR       listen address (default 127.0.0.1; 0.0.0.0 opens the stack, and the web
                       study centre, to the school's network)
  --web DIR            the built web study centre, served for every host name the other services
                       do not claim (default: share/kestrova-services/web beside the program, or
                       the build's share/kestrova/web)
  --public-url URL     where phones reach the stack, as the QR log-in links start (default:
                       http://<listen address, or the first network address for 0.0.0.0>:<port>/)
  --port N             main port (default 8460)
  --music-port N       music port (default 8888)
  --threads N          network threads (default: number of processors, at least 2)
  --access-log WHERE   "-" for standard error (default), "off", or a file to append to
  --access-log-size S  rotate the access log file when it reaches S bytes (K and M allowed;
                       default 64M)
  --access-log-files N older access log files kept (default 4)
  --trusted-proxy NET  a load balancer whose X-Forwarded-For names the client: an address or a
                       network such as 10.0.0.0/8 (may be given several times)
  --max-connections-per-address N
                       connections one client address may hold (default 128, 0: no cap)
  --max-connections N  connections from everyone together (default 0: the descriptor limit less
                       256 kept for listeners, database and logs)
  --max-unsent S       answer bytes one connection may have waiting unsent before its next
                       request is read (K and M allowed; default 64K, 0: no bound)
  --write-stall N      seconds an answer may go out no further before its connection is dropped
                       (default 10)
  --min-write-rate S   bytes a second an answer must go out at on average, beyond one stall
                       time (K and M allowed; default 4K, 0: no minimum)
  --chat-limit N       chat posts one client address may make per minute (default 20, 0: none)
  --chat-days N        chat lines are removed after N days (default 30, 0: kept for ever)
  --no-speech          do not start the speech synthesiser
)";

constexpr std::string_view kUserUsage = R"(Usage:
  kestrova-services user add NAME [--password PW | --password-stdin] [--question Q --answer A
                                  --full-name F] [--admin] [--db PATH]
  kestrova-services user admin NAME on|off [--db PATH]
  kestrova-services user instructor NAME on|off [--db PATH]

"user add" creates an account the client can log in with. Without --password the password is read
from the first line of standard input. The hint question, its answer and the full name are needed
for password recovery; an account made without them cannot be recovered. --admin grants the right
to clear the chat views (notice item 11 shows "1" for its sessions). "user instructor" grants the
right to read every learner's progress in the web study centre (each read is logged).
)";

constexpr std::string_view kNewsUsage = R"(Usage: kestrova-services news set ID TEXT [--db PATH]

Sets a notice item of the account service. Items: 1 community host label, 7 marquee text,
8 speech host label, 9 question-bank host label, 10 free text, 12 "0" for maintenance (anything
else: open), 13 about text. Item 11 is made per session from the user's chat right.
)";

constexpr std::string_view kBankUsage = R"(Usage:
  kestrova-services bank import [--pictures DIR] FILE... [--db PATH]
  kestrova-services bank export DIR [--db PATH]

import: checks every file completely (format: services/bank/README.md) and replaces the questions
of the subjects the files hold, all in one transaction; a bad file changes nothing. Pictures are
looked up under --pictures (default: the "pictures" folder beside the first file) and rendered
to PNG. export: writes subject1.json, subject4.json and pictures/ into DIR.
)";

// The words of one command after its name: options for CLI11, the rest positional.
struct Parsed
{
    bool help = false;
    std::string db;
    std::vector<std::string> words;
};

// Options a command does not know are an error, not silently ignored; CLI11 leaves them over and
// this says so in the program's own words.
bool noUnknownOptions(const std::vector<std::string>& leftOver, std::ostream& err)
{
    for (const std::string& word : leftOver) {
        if (word.starts_with("-") && word != "--") {
            err << "kestrova-services: unknown option " << word.substr(0, word.find('='))
                << " (see --help)\n";
            return false;
        }
    }
    return true;
}

// Parses args with app. An exit status when they do not fit, nullopt when they do.
std::optional<int> parseWith(CLI::App& app, const std::vector<std::string>& args, std::ostream& err)
{
    std::vector<std::string> reversed(args.rbegin(), args.rend()); // CLI11 takes them last first
    try {
        app.parse(reversed);
    } catch (const CLI::ArgumentMismatch& mismatch) {
        // "--db: 1 required TEXT missing": an option given no value.
        const std::string what = mismatch.what();
        err << "kestrova-services: " << what.substr(0, what.find(':')) << " needs a value\n";
        return 2;
    } catch (const CLI::ParseError& failure) {
        err << "kestrova-services: " << failure.what() << "\n";
        return 2;
    }
    return std::nullopt;
}

// A parser with what every command and verb has: --help, --db and positional words; options it
// does not know are left over for noUnknownOptions.
void addCommon(CLI::App& app, Parsed& parsed)
{
    app.set_help_flag();
    app.allow_extras();
    app.add_flag("-h,--help", parsed.help);
    app.add_option("--db", parsed.db)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("words", parsed.words);
}

CLI::Option* addValue(CLI::App& app, const std::string& name, std::string& value)
{
    return app.add_option(name, value)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

std::string defaultDatabase()
{
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return (fs::path(data) / "kestrova" / "stack.sqlite").string();
    if (const char* home = std::getenv("HOME"); home && *home)
        return (fs::path(home) / ".local" / "share" / "kestrova" / "stack.sqlite").string();
    return "stack.sqlite";
}

std::string databaseOf(const Parsed& parsed)
{
    return parsed.db.empty() ? defaultDatabase() : parsed.db;
}

std::optional<int> number(std::string_view text, int low, int high)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
        value > high)
        return std::nullopt;
    return value;
}

// connections: how many threads may use the database at once (PostgreSQL's pool size).
std::unique_ptr<Store> openStore(const Parsed& parsed, int connections, std::ostream& err)
{
    std::string error;
    auto store = services::openStore(databaseOf(parsed), connections, error);
    if (!store)
        err << "kestrova-services: " << error << "\n";
    return store;
}

// A database URI in messages without its password.
std::string shownDatabase(const std::string& location)
{
    if (!isPostgresLocation(location))
        return location;
    const std::size_t scheme = location.find("://") + 3;
    const std::size_t at = location.find('@', scheme);
    const std::size_t colon = location.find(':', scheme);
    if (at == std::string::npos || colon == std::string::npos || colon > at)
        return location;
    return location.substr(0, colon + 1) + "***" + location.substr(at);
}

std::string timestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// A busy stack holds many connections; the soft limit on descriptors is raised as far as allowed.
void raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

int serve(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    CLI::App app;
    Parsed parsed;
    addCommon(app, parsed);
    std::string bank, address, port, musicPort, threadCount,
        accessLog = "-", accessLogSize = "64M", accessLogFiles = "4", perAddress = "128", chatLimit = "20",
        chatDays = "30", totalConnections = "0", maxUnsent = "64K", writeStall = "10", minWriteRate = "4K";
    std::vector<std::string> trustedProxies;
    bool noSpeech = false;
    std::string webDirectory, publicUrl;
    addValue(app, "--web", webDirectory);
    addValue(app, "--public-url", publicUrl);
    addValue(app, "--bank", bank);
    addValue(app, "--address", address);
    addValue(app, "--port", port);
    addValue(app, "--music-port", musicPort);
    addValue(app, "--threads", threadCount);
    addValue(app, "--access-log", accessLog);
    addValue(app, "--access-log-size", accessLogSize);
    addValue(app, "--access-log-files", accessLogFiles);
    addValue(app, "--max-connections-per-address", perAddress);
    addValue(app, "--chat-limit", chatLimit);
    addValue(app, "--chat-days", chatDays);
    addValue(app, "--max-connections", totalConnections);
    addValue(app, "--max-unsent", maxUnsent);
    addValue(app, "--write-stall", writeStall);
    addValue(app, "--min-write-rate", minWriteRate);
    app.add_option("--trusted-proxy", trustedProxies)->allow_extra_args(false);
    app.add_flag("--no-speech", noSpeech);
    if (const auto status = parseWith(app, args, err))
        return *status;
    if (parsed.help) {
        out << kServeUsage;
        return 0;
    }
    if (!noUnknownOptions(app.remaining(), err))
        return 2;
    if (!parsed.words.empty()) {
        err << "kestrova-services: serve takes no arguments besides options (got \"" << parsed.words.front()
            << "\")\n";
        return 2;
    }
    const auto listenPort = number(port.empty() ? std::to_string(stack::kMainPort) : port, 0, 65535);
    const auto listenMusicPort =
        number(musicPort.empty() ? std::to_string(stack::kMusicPort) : musicPort, 0, 65535);
    const int cores = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    const auto threads = number(threadCount.empty() ? std::to_string(cores) : threadCount, 1, 256);
    if (!listenPort || !listenMusicPort || !threads) {
        err << "kestrova-services: --port and --music-port take 0 to 65535, --threads 1 to 256\n";
        return 2;
    }
    const auto logBytes = parseByteSize(accessLogSize);
    const auto logFiles = number(accessLogFiles, 0, 1000);
    const auto connectionCap = number(perAddress, 0, 1'000'000);
    const auto postsPerMinute = number(chatLimit, 0, 1'000'000);
    const auto chatRetentionDays = number(chatDays, 0, 100'000);
    const auto connectionTotal = number(totalConnections, 0, 100'000'000);
    if (!logBytes || !logFiles || !connectionCap || !postsPerMinute || !chatRetentionDays ||
        !connectionTotal) {
        err << "kestrova-services: --access-log-size takes a size such as 64M, --access-log-files 0 to 1000, "
               "--max-connections(-per-address), --chat-limit and --chat-days a number (0: none)\n";
        return 2;
    }

    // A size where 0 means none.
    const auto sizeOrNone = [](const std::string& text) {
        return text == "0" ? std::optional<std::size_t>(0) : parseByteSize(text);
    };
    const auto unsentBound = sizeOrNone(maxUnsent);
    const auto writeRate = sizeOrNone(minWriteRate);
    const auto stallSeconds = number(writeStall, 1, 3600);
    if (!unsentBound || !writeRate || !stallSeconds) {
        err << "kestrova-services: --max-unsent and --min-write-rate take a size such as 64K (0: none), "
               "--write-stall 1 to 3600 seconds\n";
        return 2;
    }

    if (std::string problem; !AddressSet::parse(trustedProxies, problem)) {
        err << "kestrova-services: --trusted-proxy " << problem << "\n";
        return 2;
    }

    // The pool holds a connection for every thread that may reach the database at once, and no
    // more: the network threads (notices, sessions), the lanes that read or write it (accounts,
    // writes, study reads; speech never does) and the maintenance thread. Connections open as they
    // are first needed, so a quiet instance holds few; a busy one never makes a thread wait for
    // another's connection, and the database sees at most this many sessions per instance (plus
    // the notice listener's own).
    const auto lanes = stackLanes();
    int connections = *threads + 1;
    for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
        if (lane != static_cast<std::size_t>(StackLane::Speech))
            connections += lanes[lane].threads;
    }
    auto store = openStore(parsed, connections, err);
    if (!store)
        return 1;
    store->purgeExpiredSessions(systemClock().now());
    if (const int upgraded = upgradeRecoveryDetails(*store, HashCost::interactive()); upgraded > 0)
        err << timestamp() << " hashed the recovery answers and full names of " << upgraded << " users\n";

    if (!bank.empty())
        err << timestamp() << " bank: " << syncBank(*store, systemClock(), bank) << "\n";

    RequestLogSettings logSettings{accessLog, *logBytes, static_cast<std::size_t>(*logFiles)};
    std::string error;
    // "-" is the standard error as it is now, before the speech library's chatter is turned away.
    auto requestLog = RequestLog::open(logSettings, stderr, error);
    if (!requestLog) {
        err << "kestrova-services: " << error << "\n";
        return 1;
    }
    if (!noSpeech)
        silenceCStderr();

    RouterOptions routerOptions;
    routerOptions.withSpeech = !noSpeech;
    routerOptions.community.postsPerWindow = *postsPerMinute;
    routerOptions.community.postWindow = std::chrono::minutes(1);
    routerOptions.community.retention = std::chrono::days(*chatRetentionDays);
    const std::string listenAddress = address.empty() ? std::string(stack::kListenAddress) : address;
    std::error_code programError;
    routerOptions.web.directory = webDirectory.empty()
                                      ? defaultWebDirectory(fs::read_symlink("/proc/self/exe", programError))
                                      : fs::path(webDirectory);
    if (!webDirectory.empty() &&
        !fs::is_regular_file(routerOptions.web.directory / "index.html", programError))
        err << timestamp() << " web study centre: no index.html in " << webDirectory << "\n";
    routerOptions.web.publicUrl =
        publicUrl.empty() ? defaultPublicUrl(listenAddress, static_cast<unsigned short>(*listenPort))
                          : publicUrl;
    Router router(*store, systemClock(), routerOptions);
    ServerOptions serverOptions;
    serverOptions.address = listenAddress;
    serverOptions.ports = {static_cast<unsigned short>(*listenPort),
                           static_cast<unsigned short>(*listenMusicPort)};
    serverOptions.threads = *threads;
    serverOptions.lanes = lanes;
    serverOptions.laneOf = laneOf;
    serverOptions.beforeBody = [&router](const Request& request) { return router.beforeBody(request); };
    serverOptions.largerBodies = stackLargerBodies();
    serverOptions.maxConnectionsPerAddress = static_cast<std::size_t>(*connectionCap);
    serverOptions.maxConnections = static_cast<std::size_t>(*connectionTotal);
    serverOptions.maxUnsentBytes = *unsentBound;
    serverOptions.writeStallTimeout = std::chrono::seconds(*stallSeconds);
    serverOptions.minWriteRate = *writeRate;
    serverOptions.trustedProxies = trustedProxies;
    serverOptions.log = requestLog->sink();
    raiseDescriptorLimit();
    StopSignals signals; // from here on SIGINT and SIGTERM mean a graceful stop
    Server server([&router](const Request& request) { return router.handle(request); }, serverOptions);
    if (const std::string failure = server.start(); !failure.empty()) {
        err << "kestrova-services: " << failure << "\n";
        return 1;
    }
    const auto bound = server.ports();
    router.setMusicPort(bound[1]);
    err << timestamp() + " serving on " + serverOptions.address + ":" + std::to_string(bound[0]) +
               " (music also on port " + std::to_string(bound[1]) + "), database " +
               shownDatabase(databaseOf(parsed)) + "\n"
        << timestamp() + " web study centre for phones at " + routerOptions.web.publicUrl +
               (routerOptions.web.directory.empty()
                    ? " (app not built: API only)"
                    : " (files from " + routerOptions.web.directory.string() + ")") +
               "\n"
        << std::flush;

    // The log is pushed out every second; the database is tidied every minute.
    std::jthread upkeep([&](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any wake;
        auto lastMaintenance = std::chrono::steady_clock::now();
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait_for(lock, stop, std::chrono::seconds(1), [] { return false; });
            if (stop.stop_requested())
                return;
            requestLog->flush();
            if (std::chrono::steady_clock::now() - lastMaintenance < std::chrono::minutes(1))
                continue;
            lastMaintenance = std::chrono::steady_clock::now();
            try {
                router.maintain();
            } catch (const StoreError& failure) {
                if (const auto sink = requestLog->sink())
                    sink(std::string("maintenance failed: ") + failure.what());
            }
        }
    });
    signals.wait();
    server.stop();
    upkeep.request_stop();
    upkeep.join();
    requestLog->flush();
    err << timestamp() << " stopped" << std::endl;
    return 0;
}

int user(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, std::istream& in)
{
    CLI::App app;
    Parsed top;
    app.set_help_flag();
    app.allow_extras();
    app.add_flag("-h,--help", top.help);
    app.add_option("--db", top.db)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

    Parsed adding;
    std::string password, question, answer, fullName;
    bool passwordStdin = false, admin = false;
    CLI::App* add = app.add_subcommand("add");
    addCommon(*add, adding);
    const CLI::Option* passwordGiven = addValue(*add, "--password", password);
    addValue(*add, "--question", question);
    addValue(*add, "--answer", answer);
    addValue(*add, "--full-name", fullName);
    add->add_flag("--password-stdin", passwordStdin);
    add->add_flag("--admin", admin);

    Parsed granting;
    CLI::App* grant = app.add_subcommand("admin");
    addCommon(*grant, granting);

    Parsed teaching;
    CLI::App* teach = app.add_subcommand("instructor");
    addCommon(*teach, teaching);

    app.require_subcommand(0, 1); // so that a user named "admin" can be added
    if (const auto status = parseWith(app, args, err))
        return *status;
    const bool isAdd = add->parsed();
    const bool isAdmin = grant->parsed();
    const bool isInstructor = teach->parsed();
    const Parsed& parsed = isAdd ? adding : isAdmin ? granting : isInstructor ? teaching : top;
    if (top.help || parsed.help) {
        out << kUserUsage;
        return 0;
    }
    if (!isAdd && !isAdmin && !isInstructor) {
        // A verb without a name gets the usage; a verb it does not know with one, that word.
        std::vector<std::string> words;
        for (const std::string& word : app.remaining())
            if (!word.starts_with("-"))
                words.push_back(word);
        if (words.size() < 2) {
            err << kUserUsage;
            return 2;
        }
        err << "kestrova-services: unknown user command \"" << words.front() << "\"\n" << kUserUsage;
        return 2;
    }
    Parsed located = parsed;
    if (located.db.empty())
        located.db = top.db;
    if (located.words.empty()) {
        err << kUserUsage;
        return 2;
    }
    const std::string& name = located.words[0];
    if (isAdd) {
        if (!noUnknownOptions(add->remaining(), err) || !noUnknownOptions(app.remaining(), err))
            return 2;
        if (located.words.size() != 1) {
            err << "kestrova-services: user add takes one NAME\n";
            return 2;
        }
        NewAccount account;
        account.name = name;
        if (passwordGiven->count() > 0) {
            account.password = password;
        } else {
            std::getline(in, account.password);
            if (!account.password.empty() && account.password.back() == '\r')
                account.password.pop_back();
        }
        account.question = question;
        account.answer = answer;
        account.fullName = fullName;
        auto store = openStore(located, 1, err);
        if (!store)
            return 1;
        if (auto problem = createAccount(*store, account, false, admin, HashCost::interactive())) {
            err << "kestrova-services: cannot add user " << name << ": " << *problem << "\n";
            return 1;
        }
        out << "user " << name << " added" << (admin ? " (chat admin)" : "") << "\n";
        return 0;
    }
    if (!noUnknownOptions((isInstructor ? teach : grant)->remaining(), err) ||
        !noUnknownOptions(app.remaining(), err))
        return 2;
    if (located.words.size() != 2 || (located.words[1] != "on" && located.words[1] != "off")) {
        err << "kestrova-services: usage: user " << (isInstructor ? "instructor" : "admin")
            << " NAME on|off\n";
        return 2;
    }
    auto store = openStore(located, 1, err);
    if (!store)
        return 1;
    if (isInstructor) {
        if (!store->setInstructor(name, located.words[1] == "on")) {
            err << "kestrova-services: no user named " << name << "\n";
            return 1;
        }
        out << "user " << name << ": instructor " << located.words[1] << "\n";
        return 0;
    }
    if (!store->setChatAdmin(name, located.words[1] == "on")) {
        err << "kestrova-services: no user named " << name << "\n";
        return 1;
    }
    out << "user " << name << ": chat admin " << located.words[1] << "\n";
    return 0;
}

int news(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    CLI::App app;
    Parsed parsed;
    addCommon(app, parsed);
    if (const auto status = parseWith(app, args, err))
        return *status;
    if (parsed.help) {
        out << kNewsUsage;
        return 0;
    }
    if (!noUnknownOptions(app.remaining(), err))
        return 2;
    if (parsed.words.size() != 3 || parsed.words[0] != "set") {
        err << kNewsUsage;
        return 2;
    }
    const auto id = number(parsed.words[1], 0, 1000);
    if (!id || !isNewsItem(*id)) {
        err << "kestrova-services: there is no notice item \"" << parsed.words[1]
            << "\"; items are 1 and 7 to 13\n";
        return 2;
    }
    if (!isSettableNewsItem(*id)) {
        err << "kestrova-services: item 11 is made per session from the user's chat right; use \"user "
               "admin\"\n";
        return 2;
    }
    const std::string& text = parsed.words[2];
    if (auto problem = newsProblem(text)) {
        err << "kestrova-services: " << *problem << "\n";
        return 2;
    }
    auto store = openStore(parsed, 1, err);
    if (!store)
        return 1;
    store->setNews(*id, text, systemClock().now());
    out << "notice item " << *id << " set\n";
    return 0;
}

int bank(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    CLI::App app;
    Parsed parsed;
    addCommon(app, parsed);
    std::string picturesDir;
    const CLI::Option* picturesGiven = addValue(app, "--pictures", picturesDir);
    if (const auto status = parseWith(app, args, err))
        return *status;
    if (parsed.help || parsed.words.empty()) {
        (parsed.help ? out : err) << kBankUsage;
        return parsed.help ? 0 : 2;
    }
    if (!noUnknownOptions(app.remaining(), err))
        return 2;
    const std::string& verb = parsed.words[0];
    if (verb == "import") {
        if (parsed.words.size() < 2) {
            err << "kestrova-services: bank import needs at least one FILE\n";
            return 2;
        }
        std::vector<fs::path> files(parsed.words.begin() + 1, parsed.words.end());
        const fs::path pictures =
            picturesGiven->count() > 0 ? fs::path(picturesDir) : files.front().parent_path() / "pictures";
        auto store = openStore(parsed, 1, err);
        if (!store)
            return 1;
        BankSummary summary;
        if (const std::string error = importBank(*store, systemClock(), files, pictures, &summary);
            !error.empty()) {
            err << "kestrova-services: bank import refused, nothing was changed: " << error << "\n";
            return 1;
        }
        out << "imported " << summary.questions << " questions and " << summary.pictures << " pictures (";
        for (std::size_t i = 0; i < summary.subjects.size(); ++i)
            out << (i ? ", " : "") << summary.subjects[i];
        out << ")\n";
        return 0;
    }
    if (verb == "export") {
        if (picturesGiven->count() > 0) {
            err << "kestrova-services: unknown option --pictures (see --help)\n";
            return 2;
        }
        if (parsed.words.size() != 2) {
            err << "kestrova-services: bank export needs one DIR\n";
            return 2;
        }
        auto store = openStore(parsed, 1, err);
        if (!store)
            return 1;
        BankSummary summary;
        if (const std::string error = exportBank(*store, parsed.words[1], &summary); !error.empty()) {
            err << "kestrova-services: bank export failed: " << error << "\n";
            return 1;
        }
        out << "exported " << summary.questions << " questions and " << summary.pictures << " pictures to "
            << parsed.words[1] << "\n";
        return 0;
    }
    err << "kestrova-services: unknown bank command \"" << verb << "\"\n" << kBankUsage;
    return 2;
}

} // namespace

int runCli(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, std::istream& in)
{
    if (arguments.empty()) {
        err << kUsage;
        return 2;
    }
    const std::string& command = arguments.front();
    if (command == "--help" || command == "-h" || command == "help") {
        out << kUsage;
        return 0;
    }
    if (command == "--version") {
        out << "kestrova-services " << KESTROVA_VERSION << "\n";
        return 0;
    }
    const std::vector<std::string> args(arguments.begin() + 1, arguments.end());
    try {
        if (command == "serve")
            return serve(args, out, err);
        if (command == "user")
            return user(args, out, err, in);
        if (command == "news")
            return news(args, out, err);
        if (command == "bank")
            return bank(args, out, err);
    } catch (const StoreError& failure) {
        err << "kestrova-services: database error: " << failure.what() << "\n";
        return 1;
    }
    err << "kestrova-services: unknown command \"" << command << "\"\n\n" << kUsage;
    return 2;
}

} // namespace kestrova::services
