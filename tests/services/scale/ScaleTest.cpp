// The stack as it is deployed at scale, all on loopback: one PostgreSQL database, two instances of
// the real program, and nginx in front with the shipped configuration (deploy/nginx.conf, only
// its addresses changed). The client logs in through the balancer, reads notices, and posts chat
// lines from several threads while one instance is killed with SIGKILL. Every post that was
// acknowledged is on the chat page afterwards, and every request made after the kill is answered,
// by the survivor. Before that, one address opens hundreds of connections that never finish their
// header (slowloris): the front holds only its share and another address is answered meanwhile;
// and a full batch of study records passes the balancer.
#include "../ScratchDatabase.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <deployment/DeploymentDefaults.h>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <net/Deployment.h>
#include <net/HttpClient.h>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <text/TextOps.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;
using net::httpRequest;

const std::string kAccount = "http://account.kestrova.test/" + std::string(deployment::stack::kServicePath);
const std::string kCommunity = "http://www.kestrova-community.com";

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

unsigned short freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

bool answers(unsigned short port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// A child process whose standard output and error go to a file.
class Child
{
public:
    Child(const std::vector<std::string>& args, const fs::path& output)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<std::string> copy = args;
        std::vector<char*> argv;
        for (auto& arg : copy)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() { stop(SIGKILL); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool running() const { return m_pid > 0; }

    // Signals and waits; the exit status, or -1 when it did not exit normally.
    int stop(int signal)
    {
        if (m_pid <= 0)
            return -1;
        ::kill(m_pid, signal);
        return wait();
    }

    int wait()
    {
        if (m_pid <= 0)
            return -1;
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
};

// A running "kestrova-services serve" and the port it reported.
struct Instance
{
    fs::path log;
    std::unique_ptr<Child> process;
    unsigned short port = 0;
    unsigned short musicPort = 0;

    Instance(const std::string& database, const fs::path& dir, const std::string& name)
        : log(dir / (name + ".log"))
    {
        process = std::make_unique<Child>(
            std::vector<std::string>{KESTROVA_SERVICES_BIN, "serve", "--db", database, "--port", "0",
                                     "--music-port", "0", "--threads", "2", "--no-speech", "--trusted-proxy",
                                     "127.0.0.1", "--chat-limit", "0"},
            log);
        const std::regex serving(R"(serving on 127\.0\.0\.1:(\d+) \(music also on port (\d+)\))");
        for (int i = 0; i < 300 && port == 0; ++i) {
            std::smatch found;
            const std::string text = readFile(log);
            if (std::regex_search(text, found, serving)) {
                port = static_cast<unsigned short>(std::stoi(found[1]));
                musicPort = static_cast<unsigned short>(std::stoi(found[2]));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }
};

// deploy/nginx.conf as a test runs it: the two instances in its upstream blocks, loopback ports
// for the front and the HTTP layer, files in the test's folder, no TLS entrance (no certificate).
std::string balancerConfig(const Instance& first, const Instance& second, const fs::path& dir,
                           unsigned short port, unsigned short musicPort)
{
    std::istringstream shipped(readFile(fs::path(KESTROVA_DEPLOY_DIR) / "nginx.conf"));
    const std::regex mainServer(R"(^(\s*)server \S+:8460 (.*)$)");
    const std::regex musicServer(R"(^(\s*)server \S+:8888 (.*)$)");
    const std::string temp = dir.string();
    const std::string inner = "127.0.0.1:" + std::to_string(freePort());
    const std::string innerMusic = "127.0.0.1:" + std::to_string(freePort());
    std::string out;
    bool mainDone = false;
    bool musicDone = false;
    bool frontDone = false;
    std::string line;
    std::smatch found;
    while (std::getline(shipped, line)) {
        if (std::regex_match(line, found, mainServer)) {
            if (!std::exchange(mainDone, true))
                for (const Instance* instance : {&first, &second})
                    out += found[1].str() + "server 127.0.0.1:" + std::to_string(instance->port) + " " +
                           found[2].str() + "\n";
            continue;
        }
        if (std::regex_match(line, found, musicServer)) {
            if (!std::exchange(musicDone, true))
                for (const Instance* instance : {&first, &second})
                    out += found[1].str() + "server 127.0.0.1:" + std::to_string(instance->musicPort) + " " +
                           found[2].str() + "\n";
            continue;
        }
        if (line.find("443") != std::string::npos || line.find("ssl_") != std::string::npos)
            continue;
        if (line.starts_with("include /etc/nginx/modules-enabled/")) {
            line = "load_module /usr/lib/nginx/modules/ngx_stream_module.so;";
        } else if (line.starts_with("user ")) {
            line = ::geteuid() == 0 ? "user root;" : "";
        } else if (line.starts_with("pid ")) {
            line = "pid " + temp + "/nginx.pid;\ndaemon off;";
        } else if (line.starts_with("error_log ")) {
            line = "error_log " + temp + "/nginx-error.log;";
        } else if (line.find("access_log ") != std::string::npos) {
            line = "    access_log off;\n    client_body_temp_path " + temp + ";\n    proxy_temp_path " +
                   temp + ";\n    fastcgi_temp_path " + temp + ";\n    uwsgi_temp_path " + temp +
                   ";\n    scgi_temp_path " + temp + ";";
        } else if (line.find("worker_processes ") != std::string::npos) {
            line = "worker_processes 1;";
        }
        frontDone = frontDone || line.find("listen 80;") != std::string::npos;
        line = std::regex_replace(line, std::regex(R"(listen 80;)"),
                                  "listen 127.0.0.1:" + std::to_string(port) + ";");
        line = std::regex_replace(line, std::regex(R"(listen 8888;)"),
                                  "listen 127.0.0.1:" + std::to_string(musicPort) + ";");
        line = std::regex_replace(line, std::regex(R"(127\.0\.0\.1:8081)"), inner);
        line = std::regex_replace(line, std::regex(R"(127\.0\.0\.1:8889)"), innerMusic);
        out += line + "\n";
    }
    EXPECT_TRUE(mainDone && musicDone) << "deploy/nginx.conf lost its upstream servers";
    EXPECT_TRUE(frontDone) << "deploy/nginx.conf lost its front on port 80";
    return out;
}

std::string nginxBinary()
{
    for (const char* candidate : {"/usr/sbin/nginx", "/usr/bin/nginx", "/usr/local/sbin/nginx"})
        if (::access(candidate, X_OK) == 0)
            return candidate;
    return {};
}

// A connection from a loopback address of our choice (the whole 127/8 is this machine), so that
// clients at different addresses can be played; -1 when it cannot be made.
int connectFrom(const char* source, unsigned short port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
}

// Sends a whole request from `source` and reads the answer until the server closes.
std::string exchangeFrom(const char* source, unsigned short port, const std::string& request)
{
    const int fd = connectFrom(source, port);
    if (fd < 0)
        return {};
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return answer;
}

int statusIn(const std::string& answer)
{
    return answer.starts_with("HTTP/1.") && answer.size() >= 12 ? std::stoi(answer.substr(9, 3)) : 0;
}

bool contains(const std::string& page, const std::string& utf8Marker)
{
    return text::findText(page, gbk(utf8Marker)) > 0;
}

TEST(Scale, TwoInstancesBehindNginxHoldAgainstSlowlorisAndLoseNothingWhenOneIsKilled)
{
    ScratchDatabase database(Backend::Postgres);
    KESTROVA_NEED_DATABASE(database);
    const std::string nginx = nginxBinary();
    if (nginx.empty()) {
        if (postgresRequired())
            GTEST_FAIL() << "nginx is not installed";
        GTEST_SKIP() << "nginx is not installed";
    }
    TempDir dir;

    // The deployment is seeded with the same command line as a single instance.
    const auto runCommand = [&](std::vector<std::string> args) {
        args.insert(args.begin(), KESTROVA_SERVICES_BIN);
        args.insert(args.end(), {"--db", database.location()});
        Child command(args, dir.path() / "command.log");
        return command.wait() == 0 ? std::string() : readFile(dir.path() / "command.log");
    };
    ASSERT_EQ(runCommand({"user", "add", "scaler", "--password", "pw", "--admin"}), "");
    writeFile(dir.path() / "bank" / "subject1.json",
              R"({"subject": "科目一", "questions": [{"index": 1, "question": "实习期是多长时间？",
                 "options": ["6个月", "12个月", "16个月", "18个月"], "answer": "2", "picture": "",
                 "explanation": "初次申领的，实习期为12个月。", "topic": "licence"}]})");
    ASSERT_EQ(runCommand({"bank", "import", (dir.path() / "bank" / "subject1.json").string()}), "");

    Instance first(database.location(), dir.path(), "first");
    Instance second(database.location(), dir.path(), "second");
    ASSERT_NE(first.port, 0) << readFile(first.log);
    ASSERT_NE(second.port, 0) << readFile(second.log);

    const unsigned short port = freePort();
    const unsigned short musicPort = freePort();
    const std::string temp = dir.path().string();
    writeFile(dir.path() / "nginx.conf", balancerConfig(first, second, dir.path(), port, musicPort));
    Child balancer({nginx, "-c", (dir.path() / "nginx.conf").string(), "-p", temp}, dir.path() / "nginx.log");
    for (int i = 0; i < 200 && !answers(port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(answers(port)) << readFile(dir.path() / "nginx.log")
                               << readFile(dir.path() / "nginx-error.log");

    net::Deployment values = net::Deployment::defaults();
    values.gateway = "127.0.0.1:" + std::to_string(port);
    net::setDeployment(values);
    net::clearCookies();

    // Log in through the balancer and read the notices, whichever instance answers each.
    ASSERT_FALSE(contains(httpRequest(kAccount + "/oth1.asp?xAction=xChklogin", 1,
                                      "UserName=scaler&Passwd=pw&Submit=%B5%C7%C2%BC"),
                          "请输入正确的用户名和密码"));
    const auto notice = [](int id, const std::string& extra = {}) {
        int status = 0;
        net::HttpOptions options;
        options.status = &status;
        const std::string page = httpRequest(
            kAccount + "/index.asp?xAction=xReadNews&NewsID=" + std::to_string(id) + extra, options);
        return std::make_pair(status, text::textBetween(page, "break-word\"><br>\r\n", "    <br></td></tr>"));
    };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(notice(11).second, "1") << "the session is known to every instance";

    // Slowloris from one address: connections that send part of a header and then nothing. The
    // front counts them from the accept on, so beyond the address's 128 they are closed at once,
    // and a client at another address is answered while the rest are held.
    const std::string accountHost(deployment::stack::kAccountHost);
    constexpr int kSlow = 400;
    std::vector<pollfd> slow;
    for (int i = 0; i < kSlow; ++i) {
        const int fd = connectFrom("127.0.0.3", port);
        ASSERT_GE(fd, 0) << i;
        const std::string start = "GET / HTTP/1.1\r\nHost: " + accountHost + "\r\nX-Slow: ";
        ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
        slow.push_back({fd, POLLIN, 0});
    }
    // nginx may let one connection past the count while another is being closed.
    constexpr int kHeldAtMost = 128 + 2;
    int closed = 0;
    // Closed ones leave the set, so each poll waits for news of the ones still held.
    for (int quiet = 0; quiet < 100 && closed < kSlow - kHeldAtMost;) {
        if (::poll(slow.data(), slow.size(), 50) <= 0) {
            ++quiet;
            continue;
        }
        std::erase_if(slow, [&](const pollfd& p) {
            if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                return false;
            ::close(p.fd);
            ++closed;
            return true;
        });
    }
    EXPECT_GE(closed, kSlow - kHeldAtMost) << "the slow connections of one address were not capped\n"
                                           << readFile(dir.path() / "nginx-error.log").substr(0, 2000);
    const std::string noticeRequest =
        "GET /" + std::string(deployment::stack::kServicePath) +
        "/index.asp?xAction=xReadNews&NewsID=12 HTTP/1.1\r\nHost: " + accountHost +
        "\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(statusIn(exchangeFrom("127.0.0.2", port, noticeRequest)), 200);
    for (const pollfd& p : slow)
        ::close(p.fd);

    // A full batch of study records (larger than the usual 64 KiB) reaches the stack, which
    // answers it (here: no session) instead of the balancer refusing its size.
    const std::string batch = R"({"records":[)" + std::string(100000, ' ') + "]}";
    const std::string posted =
        exchangeFrom("127.0.0.2", port,
                     "POST /study/records HTTP/1.1\r\nHost: " + accountHost +
                         "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " +
                         std::to_string(batch.size()) + "\r\n\r\n" + batch);
    EXPECT_EQ(statusIn(posted), 401) << posted.substr(0, 300);

    // Chat posts from several threads; one instance dies in the middle.
    constexpr int kThreads = 8;
    constexpr int kPosts = 12; // 96 lines: all fit on one chat page
    std::mutex mutex;
    std::vector<std::string> acknowledged;
    std::vector<std::string> refusedAfterKill;
    std::atomic<bool> killed{false};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPosts; ++i) {
                const bool afterKill = killed;
                const std::string message = "scale-" + std::to_string(t) + "-" + std::to_string(i);
                int status = 0;
                net::HttpOptions options;
                options.method = 1;
                options.postData = "id=" + message + "&us=scaler[1-1-1:1:1]\r\n";
                options.status = &status;
                const bool ok = contains(httpRequest(kCommunity + "/ke1/lt/asp.asp", options), "发送成功");
                std::scoped_lock lock(mutex);
                if (ok)
                    acknowledged.push_back(message);
                else if (afterKill)
                    refusedAfterKill.push_back(message + " (" + std::to_string(status) + ")");
            }
        });
    for (int i = 0; i < 2000; ++i) {
        {
            std::scoped_lock lock(mutex);
            if (acknowledged.size() >= kThreads * kPosts / 3)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    first.process->stop(SIGKILL);
    killed = true;
    for (auto& poster : posters)
        poster.join();
    EXPECT_TRUE(refusedAfterKill.empty()) << ::testing::PrintToString(refusedAfterKill);
    // Both instances took posts before one died.
    EXPECT_NE(readFile(first.log).find("\"POST /ke1/lt/asp.asp\" 200"), std::string::npos);
    EXPECT_NE(readFile(second.log).find("\"POST /ke1/lt/asp.asp\" 200"), std::string::npos);

    // Everything acknowledged is on the page, read through the balancer.
    const std::string page = utf8(httpRequest(kCommunity + "/ke1/sxqk/"));
    for (const std::string& message : acknowledged)
        EXPECT_NE(page.find(message + "<"), std::string::npos)
            << message << " was acknowledged but is missing";
    EXPECT_GE(acknowledged.size(), static_cast<std::size_t>(kThreads * kPosts * 3 / 4));

    // After the kill every request is answered, and by the survivor.
    for (int i = 0; i < 20; ++i) {
        const auto [status, value] = notice(11, "&probe=" + std::to_string(i));
        EXPECT_EQ(status, 200) << i;
        EXPECT_EQ(value, "1") << i;
    }
    EXPECT_EQ(second.process->stop(SIGTERM), 0);
    const std::string survivorLog = readFile(second.log);
    for (int i = 0; i < 20; ++i)
        EXPECT_NE(survivorLog.find("NewsID=11&probe=" + std::to_string(i) + "\""), std::string::npos) << i;
    balancer.stop(SIGQUIT);
}

} // namespace
} // namespace kestrova::test
