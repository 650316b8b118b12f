// The real kestrova-services program: "serve" answers on the port it reports, stops cleanly on
// SIGTERM, a kill -9 loses nothing that was answered as stored, the request log keeps its line
// format, rotates by size and carries nothing but requests.
#include "StackFixture.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <regex>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// environ is handed to posix_spawn so that the child gets the test's environment.
extern char** environ;

namespace kestrova::test {
namespace {

using namespace kestrova::services;

// A running "kestrova-services serve" with its standard error read through a pipe.
class ServeProcess
{
public:
    // Port 0 for both listeners lets the operating system pick free ports. extra defaults to
    // --no-speech, and passing {} leaves speech on.
    explicit ServeProcess(const std::string& db, std::vector<std::string> extra = {"--no-speech"})
    {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child, the pipe's write end becomes standard error, and the read end is closed
        // there so that only the test reads it.
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        std::vector<std::string> args = {KESTROVA_SERVICES_BIN, "serve", "--db", db, "--port", "0",
                                         "--music-port",        "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // If spawning fails, m_pid is -1, the read loop below never runs, and port() stays 0,
        // which the tests assert against.
        if (posix_spawn(&m_pid, KESTROVA_SERVICES_BIN, &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        // The parent closed its write end just above, so read returns 0 once the child has exited,
        // and that ends readSome loops.
        m_stderr = pipeFds[0];
        // The program names its port once it listens.
        const std::string marker = "serving on 127.0.0.1:";
        // Reading continues until a space follows the marker, so the port digits are complete
        // before stoi parses them. It gives up after 5 s with no output.
        while (m_pid > 0 && m_port == 0 && readSome(5000)) {
            const std::size_t at = m_output.find(marker);
            if (at != std::string::npos && m_output.find(' ', at + marker.size()) != std::string::npos)
                m_port = static_cast<unsigned short>(std::stoi(m_output.substr(at + marker.size())));
        }
    }

    // Kills and reaps any child still running, so a failed test leaves no process behind.
    ~ServeProcess()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_stderr >= 0)
            ::close(m_stderr);
    }

    unsigned short port() const { return m_port; }

    // Sends the signal and waits for the exit; the exit status, or -1.
    int signalAndWait(int signal)
    {
        ::kill(m_pid, signal);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        // Setting m_pid to -1 stops the destructor from signalling a pid that has already been
        // reaped.
        m_pid = -1;
        // Drains what the process wrote before it exited, until end of file or a second with
        // nothing.
        while (readSome(1000)) {
        }
        // The result is -1 when the process ended by a signal, as it does after SIGKILL.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const std::string& output() const { return m_output; }

private:
    // Does one poll and one read. It returns false on timeout, error or end of file, and true once
    // bytes were appended to m_output.
    bool readSome(int timeoutMs)
    {
        pollfd p{m_stderr, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        char buffer[1024];
        const ssize_t n = ::read(m_stderr, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        m_output.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t m_pid = -1;
    int m_stderr = -1;
    unsigned short m_port = 0;
    std::string m_output;
};

std::string chatPost(const std::string& message)
{
    const std::string body = "id=" + message + "&us=proc[1-1-1:1:1]\r\n";
    return "POST /ke1/lt/asp.asp HTTP/1.1\r\nHost: www.kestrova-community.com\r\nConnection: "
           "close\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(ServeProcess, AnswersLogsAndStopsCleanlyOnSigterm)
{
    TempDir dir;
    ServeProcess serve((dir.path() / "s.sqlite").string());
    ASSERT_NE(serve.port(), 0) << serve.output();
    EXPECT_EQ(
        statusOf(rawExchange(
            serve.port(), "GET /8016 HTTP/1.1\r\nHost: profile.kestrova.test\r\nConnection: close\r\n\r\n")),
        200);
    // SIGTERM must give exit status 0, and only after that is the whole log output checked.
    EXPECT_EQ(serve.signalAndWait(SIGTERM), 0);
    EXPECT_NE(serve.output().find("profile.kestrova.test"), std::string::npos) << serve.output();
    EXPECT_NE(serve.output().find("stopped"), std::string::npos) << serve.output();
}

TEST(ServeProcess, KillNineLosesNoStoredLine)
{
    TempDir dir;
    const std::string db = (dir.path() / "s.sqlite").string();
    {
        ServeProcess serve(db);
        ASSERT_NE(serve.port(), 0) << serve.output();
        // Each line is answered 200 before the next is sent. After SIGKILL, reopening the file
        // directly must show all 20 lines.
        for (int i = 0; i < 20; ++i)
            ASSERT_EQ(statusOf(rawExchange(serve.port(), chatPost("line" + std::to_string(i)))), 200);
        serve.signalAndWait(SIGKILL);
    }
    std::string error;
    auto store = openSqliteStore(db, error);
    ASSERT_TRUE(store) << error;
    EXPECT_EQ(store->recentChatLines(1, 0, 100).size(), 20u);
}

// The speech library complains on the C stderr stream about some texts ("espeak: No envelope" for
// this one); none of that may reach the request log on standard error.
TEST(ServeProcess, TheSpeechLibrarysMessagesStayOutOfTheLog)
{
    TempDir dir;
    ServeProcess serve((dir.path() / "s.sqlite").string(), {});
    ASSERT_NE(serve.port(), 0) << serve.output();
    // With speech on, the request must be logged while the library's text stays out of the output.
    const std::string target = "/sockets/tts.asp?text=%E5%9B%A6W%E0%A6%A4";
    EXPECT_EQ(statusOf(rawExchange(serve.port(),
                                   "GET " + target +
                                       " HTTP/1.1\r\nHost: tts.kestrova.test\r\nConnection: close\r\n\r\n")),
              200);
    EXPECT_EQ(serve.signalAndWait(SIGTERM), 0);
    EXPECT_NE(serve.output().find(target), std::string::npos) << serve.output();
    EXPECT_EQ(serve.output().find("espeak"), std::string::npos) << serve.output();
}

TEST(ServeProcess, TheRequestLogKeepsItsLineAndRotatesBySize)
{
    TempDir dir;
    const auto log = dir.path() / "access.log";
    ServeProcess serve(
        (dir.path() / "s.sqlite").string(),
        {"--no-speech", "--access-log", log.string(), "--access-log-size", "8K", "--access-log-files", "2"});
    ASSERT_NE(serve.port(), 0) << serve.output();
    std::string requests;
    // Sends 401 requests on one connection, the last closing it. That is far past 8K of log lines,
    // so rotation with two kept files must leave exactly three files, each at most 8 KiB.
    for (int i = 0; i < 400; ++i)
        requests += "GET /8016?n=" + std::to_string(i) + " HTTP/1.1\r\nHost: profile.kestrova.test\r\n\r\n";
    requests += "GET /8016?n=last HTTP/1.1\r\nHost: profile.kestrova.test\r\nConnection: close\r\n\r\n";
    rawExchange(serve.port(), requests);
    EXPECT_EQ(serve.signalAndWait(SIGTERM), 0);

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename().string().starts_with("access"))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"access.1.log", "access.2.log", "access.log"}));
    for (const auto& name : names)
        EXPECT_LE(std::filesystem::file_size(dir.path() / name), 8u * 1024u) << name;

    std::ifstream current(log);
    std::string line, last;
    // Each line holds a UTC timestamp with milliseconds, the client address, the host with its
    // port, the quoted request line, the status, a number, and a duration in ms.
    const std::regex format(
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z 127\.0\.0\.1 profile\.kestrova\.test:\d+ "GET /8016\?n=\w+" 200 \d+ [\d.]+ms)");
    while (std::getline(current, line)) {
        EXPECT_TRUE(std::regex_match(line, format)) << line;
        last = line;
    }
    // The final request must be the last line of the current file.
    EXPECT_NE(last.find("n=last"), std::string::npos) << last;
}

} // namespace
} // namespace kestrova::test
