// A desktop keyring of the test's own: a private D-Bus session bus and a gnome-keyring-daemon on
// it, both started headless with HOME and XDG_RUNTIME_DIR in a temporary folder, so no test reaches
// the user's session or keyring. The first use starts them, for the rest of the process; the
// process's DBUS_SESSION_BUS_ADDRESS then names the private bus. Each ctest test runs in a process
// of its own, so a test without a keyring never meets a bus another test started.
#pragma once

#include <string>

namespace kestrova::test {

class PrivateKeyring
{
public:
    // Started once per process; ready() false when it could not start (why() says why).
    static PrivateKeyring& instance();

    // Whether the programs it needs are installed (the only reason a test may skip).
    static bool installed();

    bool ready() const { return m_ready; }
    const std::string& why() const { return m_why; }
    const std::string& busAddress() const { return m_busAddress; }

    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

private:
    PrivateKeyring();
    bool start();

    std::string m_dir;
    std::string m_busAddress;
    int m_busPid = -1;
    int m_keyringPid = -1;
    bool m_ready = false;
    std::string m_why;
};

} // namespace kestrova::test
