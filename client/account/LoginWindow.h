// The first window: the user's credentials, the notice line, the links to registration and
// password recovery, and the help menu. It logs the user in against the account service and hands
// over to the next window through onLoginAccepted.
#pragma once

#include <QByteArray>
#include <core/AccountClient.h>
#include <core/LoginMemory.h>
#include <core/Registry.h>
#include <functional>
#include <ui/Controls.h>
#include <ui/Window.h>

namespace kestrova::account {

using ui::Text;

// The light grey of the account windows' edit boxes.
inline constexpr std::uint32_t kEditBoxGrey = 15066597;

// How a window of this folder reaches the account service: the exchange (the client's HTTP client
// unless a test gives another) and the service's root as the start-up found it.
core::AccountClient accountClient(const core::WebExchange& exchange);

class LoginWindow final : public ui::Window
{
public:
    LoginWindow();

    ui::PictureBox* bannerPicture; // 图片框3
    ui::Label* noticeLabel;
    ui::GroupBox* credentialsGroup;
    ui::Label* userNameLabel;
    ui::EditBox* userNameBox;
    ui::Label* passwordLabel;
    ui::EditBox* passwordBox;
    ui::CheckBox* rememberCheck;
    ui::Button* loginButton;
    ui::Button* cancelButton;
    ui::HyperlinkLabel* registerLink;
    ui::HyperlinkLabel* forgotPasswordLink;

    // The single-instance guard the creation runs before anything reaches the network; false
    // ends the creation (a second copy). Set by the program; unset, there is no guard.
    std::function<bool()> guardInstance;
    // After a successful login: opens the next window (SubjectWindow). Set by the program.
    std::function<void()> onLoginAccepted;
    // The banner drawn at creation (a PNG; the program hands in its own picture).
    QByteArray banner;
    // The service-path lookup the creation ends with (tests replace it).
    std::function<Text()> lookUpServicePath;
    // Where the remembered login is kept (tests use a file of their own): the user name and the
    // choice in the settings file, the password in the desktop's keyring (null: there is none).
    core::SettingsFile settings;
    std::shared_ptr<core::PasswordKeyring> keyring;
    // How requests reach the account service; the windows opened from here use it too.
    core::WebExchange exchange = core::httpExchange();

    // The login, as the button and Enter in the password box run it. Its requests run off the UI
    // thread; the window's controls stay disabled until the answer is in.
    void logIn();
    // True while the service path is looked up or a login is out (tests wait for it to end).
    bool busy() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The service path is looked up a moment after the window is first drawn, so the display
    // server can show it before loading the network library takes a core; or after the latest
    // of these, for a window that is not drawn.
    static constexpr int kLookUpAfterDrawing = 150; // milliseconds
    static constexpr int kLookUpAtTheLatest = 250;  // milliseconds
    bool created();
    void startLookUp();
    void firstActivated();
    void startAnnouncementsWhenReady();
    void loadAnnouncements();
    void loginAnswered(const Text& userName, const Text& password,
                       const core::AccountClient::LoginCheck& check, const core::LoginValues& values);
    void setControlsEnabled(bool enabled);
    void showHelpEntry(int entry);

    bool m_lookingUpPath = false;
    bool m_lookUpStarted = false;
    bool m_loggingIn = false;
    bool m_activated = false;
    bool m_announcementsStarted = false;
};

// The caption of every message about the account service.
const Text& accountCaption();
// What the account windows say (exclamation icon) when an answer was not the service's own.
const Text& unreachableMessage();
const Text& busyMessage();

} // namespace kestrova::account
