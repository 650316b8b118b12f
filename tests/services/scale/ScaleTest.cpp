// The stack as it is deployed at scale, all on loopback: one PostgreSQL database, two instances of
// the real program, and nginx in front with the shipped configuration (deploy/nginx.conf, only
// its addresses changed). The client logs in through the balancer, reads notices, and posts chat
// lines from several threads while one instance is killed with SIGKILL. Every post that was
// acknowledged is on the chat page afterwards, and every request made after the kill is answered,
// by the survivor.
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
            std::vector<std::string>{KESTROVA_SERVICES_BIN, "serve", "--db", database, "--port", "0", "--music-port", "0",
                                     "--threads", "2", "--no-speech", "--trusted-proxy", "127.0.0.1", "--chat-limit", "0"},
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

// deploy/nginx.conf with the two instances in its upstream blocks and loopback ports to listen on.
std::string balancerSite(const Instance& first, const Instance& second, unsigned short port, unsigned short musicPort)
{
    std::istringstream shipped(readFile(fs::path(KESTROVA_DEPLOY_DIR) / "nginx.conf"));
    const std::regex mainServer(R"(^(\s*)server \S+:8460 (.*)$)");
    const std::regex musicServer(R"(^(\s*)server \S+:8888 (.*)$)");
    std::string out;
    bool mainDone = false;
    bool musicDone = false;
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
        line = std::regex_replace(line, std::regex(R"(listen 80 )"), "listen 127.0.0.1:" + std::to_string(port) + " ");
        line = std::regex_replace(line, std::regex(R"(listen 8888;)"),
                                  "listen 127.0.0.1:" + std::to_string(musicPort) + ";");
        out += line + "\n";
    }
    EXPECT_TRUE(mainDone && musicDone) << "deploy/nginx.conf lost its upstream servers";
    return out;
}

std::string nginxBinary()
{
    for (const char* candidate : {"/usr/sbin/nginx", "/usr/bin/nginx", "/usr/local/sbin/nginx"})
        if (::access(candidate, X_OK) == 0)
            return candidate;
    return {};
}

bool contains(const std::string& page, const std::string& utf8Marker)
{
    return text::findText(page, gbk(utf8Marker)) > 0;
}

TEST(Scale, TwoInstancesBehindNginxLoseNothingWhenOneIsKilled)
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
    writeFile(dir.path() / "kestrova.conf", balancerSite(first, second, port, musicPort));
    const std::string temp = dir.path().string();
    writeFile(dir.path() / "nginx.conf",
              std::string(::geteuid() == 0 ? "user root;\n" : "") + "worker_processes 1;\ndaemon off;\npid " + temp +
                  "/nginx.pid;\nerror_log " + temp + "/nginx-error.log;\nevents { worker_connections 1024; }\n" +
                  "http {\n access_log off;\n client_body_temp_path " + temp + ";\n proxy_temp_path " + temp +
                  ";\n fastcgi_temp_path " + temp + ";\n uwsgi_temp_path " + temp + ";\n scgi_temp_path " + temp +
                  ";\n include " + temp + "/kestrova.conf;\n}\n");
    Child balancer({nginx, "-c", (dir.path() / "nginx.conf").string(), "-p", temp}, dir.path() / "nginx.log");
    for (int i = 0; i < 200 && !answers(port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(answers(port)) << readFile(dir.path() / "nginx.log") << readFile(dir.path() / "nginx-error.log");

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
        const std::string page =
            httpRequest(kAccount + "/index.asp?xAction=xReadNews&NewsID=" + std::to_string(id) + extra, options);
        return std::make_pair(status, text::textBetween(page, "break-word\"><br>\r\n", "    <br></td></tr>"));
    };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(notice(11).second, "1") << "the session is known to every instance";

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
        EXPECT_NE(page.find(message + "<"), std::string::npos) << message << " was acknowledged but is missing";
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
