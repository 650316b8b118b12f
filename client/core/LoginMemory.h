// The remembered login across its two stores. The user name and the choice to be remembered stay in
// the settings file; the password goes to the desktop's keyring when one answers, and stays in the
// settings file (mode 0600) only when there is none. A password an older version left in the file
// moves into the keyring at the next login and leaves the file once the keyring holds it.
//
// The keyring answers later (its requests run over D-Bus): the file's values are shown at once and
// recallPassword hands the keyring's password over through a callback; rememberLogin writes the file at once
// and finishes the file's part when the keyring has answered. The decisions are the pure functions below, so
// they are tested without a keyring.
#pragma once

#include <core/Registry.h>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestrova::core {

// What a keyring request came to.
enum class KeyringAnswer
{
    Done,      // read, written or removed
    Missing,   // no entry for that user
    NoKeyring, // no keyring service answers on this desktop
    Failed,    // a keyring answered but refused (locked, denied, broken)
};

// The desktop's keyring as the login needs it: one password per user name. Every request answers
// exactly once through its callback, on the thread that made it; an implementation may answer
// before the call returns. The password is handed over only with Done on a read.
class PasswordKeyring
{
public:
    using Answer = std::function<void(KeyringAnswer answer, const Text& password)>;
    virtual ~PasswordKeyring() = default;
    virtual void read(const Text& userName, Answer done) = 0;
    virtual void write(const Text& userName, const Text& password, Answer done) = 0;
    virtual void remove(const Text& userName, Answer done) = 0;
};

// The user whose password first activation asks the keyring for: the remembered user when the file
// holds no password for them; nullopt when the file's values are all there is.
std::optional<Text> keyringUserToRead(const RememberedLogin& file);

// What the login's remember step writes to the file at once. Remembering keeps the file's password
// only when it is the one just used for the same user (an entry still waiting to move into the
// keyring); any other password in the file is stale and goes.
RememberedLogin fileEntryAtLogin(const RememberedLogin& before, bool remember, const Text& userName,
                                 const Text& password);

// The file's entry once the keyring answered the write of userName's password, or nullopt when the
// file stays as it is: Done clears a password left in the file, NoKeyring puts the password there,
// Failed leaves the file alone. Only while the file still remembers that user.
std::optional<RememberedLogin> fileEntryAfterKeyring(const RememberedLogin& now, const Text& userName,
                                                     const Text& password, KeyringAnswer answer);

// The keyring entries the remember step removes: when the login forgets, the previously remembered
// user's and the one just logged in; when another user is remembered now, the previous one's.
std::vector<Text> keyringUsersToForget(const RememberedLogin& before, bool remember, const Text& userName);

// First activation, once the file's values (readRememberedLogin) are shown: when the password lives
// in the keyring, asks it, and fillPassword(userName, password) runs with its answer (not at all
// when it has none). A null keyring means there is none.
void recallPassword(const RememberedLogin& file, const std::shared_ptr<PasswordKeyring>& keyring,
                    std::function<void(const Text& userName, const Text& password)> fillPassword);

// The login's remember step (after the service accepted the login). Writes the file at once; the
// keyring's part, and the file's update after it, follow when the keyring answers. done (optional)
// runs once everything is settled, with the keyring's answer to the write (Done without a keyring
// request when forgetting, NoKeyring with a null keyring).
void rememberLogin(const SettingsFile& file, const std::shared_ptr<PasswordKeyring>& keyring, bool remember,
                   const Text& userName, const Text& password,
                   std::function<void(KeyringAnswer)> done = nullptr);

} // namespace kestrova::core
