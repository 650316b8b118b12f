// The desktop's keyring for the remembered password: the Secret Service (gnome-keyring, KeePassXC,
// KWallet's bridge ...) through QtKeychain, one entry per user name under the program's own service
// name. Requests run as QtKeychain jobs and answer on the asking thread through its event loop;
// nobody waits for them.
#pragma once

#include <core/LoginMemory.h>
#include <memory>
#include <string>

namespace kestrova::keyring {

class DesktopKeyring final : public core::PasswordKeyring
{
public:
    // service: the entries' service name (tests use one of their own).
    explicit DesktopKeyring(std::string service = "Kestrova");

    void read(const core::Text& userName, Answer done) override;
    void write(const core::Text& userName, const core::Text& password, Answer done) override;
    void remove(const core::Text& userName, Answer done) override;

private:
    std::string m_service;
};

// The program's keyring (shared by its windows).
std::shared_ptr<core::PasswordKeyring> desktopKeyring();

} // namespace kestrova::keyring
