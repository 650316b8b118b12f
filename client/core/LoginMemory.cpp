#include "LoginMemory.h"

namespace kestrova::core {

std::optional<Text> keyringUserToRead(const RememberedLogin& file)
{
    if (file.remember == "0" || file.userName.empty() || !file.password.empty())
        return std::nullopt;
    return file.userName;
}

RememberedLogin fileEntryAtLogin(const RememberedLogin& before, bool remember, const Text& userName,
                                 const Text& password)
{
    if (!remember)
        return {"", "", "0"};
    const bool waitingToMove = before.userName == userName && before.password == password;
    return {userName, waitingToMove ? password : Text(), "1"};
}

std::optional<RememberedLogin> fileEntryAfterKeyring(const RememberedLogin& now, const Text& userName,
                                                     const Text& password, KeyringAnswer answer)
{
    // A later login may have changed the file meanwhile: its own answer settles it.
    if (now.userName != userName || now.remember == "0")
        return std::nullopt;
    switch (answer) {
    case KeyringAnswer::Done:
        if (now.password.empty())
            return std::nullopt;
        return RememberedLogin{userName, "", now.remember};
    case KeyringAnswer::NoKeyring:
        if (now.password == password)
            return std::nullopt;
        return RememberedLogin{userName, password, now.remember};
    case KeyringAnswer::Missing:
    case KeyringAnswer::Failed:
        break;
    }
    return std::nullopt;
}

std::vector<Text> keyringUsersToForget(const RememberedLogin& before, bool remember, const Text& userName)
{
    std::vector<Text> users;
    if (!before.userName.empty() && (!remember || before.userName != userName))
        users.push_back(before.userName);
    if (!remember && !userName.empty() && userName != before.userName)
        users.push_back(userName);
    return users;
}

void recallPassword(const RememberedLogin& file, const std::shared_ptr<PasswordKeyring>& keyring,
                    std::function<void(const Text& userName, const Text& password)> fillPassword)
{
    const std::optional<Text> user = keyringUserToRead(file);
    if (!user || !keyring)
        return;
    keyring->read(*user,
                  [user = *user, fill = std::move(fillPassword)](KeyringAnswer answer, const Text& password) {
                      if (answer == KeyringAnswer::Done && fill)
                          fill(user, password);
                  });
}

void rememberLogin(const SettingsFile& file, const std::shared_ptr<PasswordKeyring>& keyring, bool remember,
                   const Text& userName, const Text& password, std::function<void(KeyringAnswer)> done)
{
    const RememberedLogin before = readRememberedLogin(file);
    // A file that cannot be written is not reported and does not stop the login.
    writeRememberedLogin(fileEntryAtLogin(before, remember, userName, password), file);
    if (keyring)
        for (const Text& user : keyringUsersToForget(before, remember, userName))
            keyring->remove(user, [](KeyringAnswer, const Text&) {});
    if (!remember) {
        if (done)
            done(KeyringAnswer::Done);
        return;
    }
    auto settle = [file, userName, password, done = std::move(done)](KeyringAnswer answer, const Text&) {
        if (const auto entry = fileEntryAfterKeyring(readRememberedLogin(file), userName, password, answer))
            writeRememberedLogin(*entry, file);
        if (done)
            done(answer);
    };
    if (keyring)
        keyring->write(userName, password, std::move(settle));
    else
        settle(KeyringAnswer::NoKeyring, {});
}

} // namespace kestrova::core
