#include "PrivateKeyring.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;

bool onPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && ::access((fs::path(folder) / program).c_str(), X_OK) == 0)
            return true;
    return false;
}

// Starts a program with the given environment, its stderr into log, ended with the test process.
// input goes to its stdin, which is then closed; the first line of its stdout lands in firstLine.
int spawn(const std::vector<std::string>& command, const std::vector<std::string>& environment,
          const std::string& log, const std::string* input, std::string* firstLine)
{
    int in[2];
    int out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        if (FILE* err = std::fopen(log.c_str(), "a"))
            ::dup2(::fileno(err), 2);
        ::close(in[1]);
        ::close(out[0]);
        std::vector<char*> argv;
        for (const std::string& word : command)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& entry : environment)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (input && !input->empty())
        (void)!::write(in[1], input->data(), input->size());
    ::close(in[1]);
    if (firstLine) {
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            firstLine->push_back(c);
    }
    ::close(out[0]);
    return pid;
}

void stop(int& pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

// What a shell command prints on its standard output.
std::string output(const std::string& command)
{
    std::string printed;
    if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[512];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            printed.append(buffer, n);
        ::pclose(pipe);
    }
    return printed;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

bool PrivateKeyring::installed()
{
    return onPath("dbus-daemon") && onPath("gnome-keyring-daemon");
}

PrivateKeyring& PrivateKeyring::instance()
{
    static PrivateKeyring keyring;
    return keyring;
}

PrivateKeyring::PrivateKeyring()
{
    m_ready = start();
}

bool PrivateKeyring::start()
{
    char pattern[] = "/tmp/kestrova-keyring-XXXXXX";
    if (!::mkdtemp(pattern)) {
        m_why = "no temporary folder";
        return false;
    }
    m_dir = pattern;
    const fs::path dir = m_dir;
    for (const char* sub : {"home", "run", "data", "config", "cache"})
        fs::create_directories(dir / sub);
    fs::permissions(dir / "run", fs::perms::owner_all);
    const std::string log = (dir / "daemons.log").string();

    // A bus that starts nothing on demand: the only Secret Service on it is the one started here.
    const fs::path config = dir / "bus.conf";
    std::ofstream(config)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:dir="
        << m_dir
        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/></policy></busconfig>\n";
    std::vector<std::string> environment{"HOME=" + (dir / "home").string(),
                                         "XDG_RUNTIME_DIR=" + (dir / "run").string(),
                                         "XDG_DATA_HOME=" + (dir / "data").string(),
                                         "XDG_CONFIG_HOME=" + (dir / "config").string(),
                                         "XDG_CACHE_HOME=" + (dir / "cache").string(),
                                         std::string("PATH=") +
                                             (std::getenv("PATH") ? std::getenv("PATH") : "")};
    m_busPid = spawn({"dbus-daemon", "--nofork", "--print-address", "--config-file=" + config.string()},
                     environment, log, nullptr, &m_busAddress);
    if (m_busPid <= 0 || m_busAddress.empty()) {
        m_why = "dbus-daemon did not start: " + readFile(log);
        return false;
    }
    environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + m_busAddress);
    // gnome-keyring makes its login keyring only for a non-empty password; this one is the test's.
    const std::string password = "kestrova-test-keyring";
    m_keyringPid = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                         environment, log, &password, nullptr);
    if (m_keyringPid <= 0) {
        m_why = "gnome-keyring-daemon did not start";
        return false;
    }

    // Ready once the service owns its name and its default collection (the login keyring) exists.
    const std::string send = "dbus-send --bus='" + m_busAddress + "' --print-reply --type=method_call ";
    const std::string owned = send + "--dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner "
                                     "string:org.freedesktop.secrets";
    const std::string alias = send + "--dest=org.freedesktop.secrets /org/freedesktop/secrets "
                                     "org.freedesktop.Secret.Service.ReadAlias string:default";
    bool ready = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ready && std::chrono::steady_clock::now() < deadline) {
        ready = output(owned).find("boolean true") != std::string::npos &&
                output(alias).find("/org/freedesktop/secrets/collection/") != std::string::npos;
        if (!ready)
            ::usleep(50 * 1000);
    }
    if (!ready) {
        m_why = "the private keyring did not come up: " + readFile(log);
        return false;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", m_busAddress.c_str(), 1);
    return true;
}

PrivateKeyring::~PrivateKeyring()
{
    stop(m_keyringPid);
    stop(m_busPid);
    if (!m_dir.empty()) {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
}

} // namespace kestrova::test
