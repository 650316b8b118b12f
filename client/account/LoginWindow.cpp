#include "LoginWindow.h"

#include "RecoverWindow.h"
#include "RegisterWindow.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <array>
#include <core/SessionState.h>
#include <keyring/DesktopKeyring.h>
#include <net/Deployment.h>
#include <net/ServicePath.h>
#include <ui/Async.h>
#include <ui/HelpPage.h>
#include <ui/Platform.h>
#include <ui/PngControl.h>
#include <ui/Skin.h>

namespace kestrova::account {

const Text& accountCaption()
{
    return GBK("温馨提示");
}

const Text& unreachableMessage()
{
    return GBK("无法连接帐号服务器，请检查网络后重试！");
}

const Text& busyMessage()
{
    return GBK("服务器繁忙，请稍后再试！");
}

core::AccountClient accountClient(const core::WebExchange& exchange)
{
    return core::AccountClient(
        core::serviceRoot(net::deployment().accountHostUrl, core::session().servicePath), exchange);
}

LoginWindow::LoginWindow()
    : Window("LoginWindow", GBK("KestrovaV1.0【用户登陆】"), 50, 50, 428, 370),
      keyring(kestrova::keyring::desktopKeyring())
{
    ui::Menu help = addMenu(GBK("帮助中心"));
    help.addEntry(GBK("使用教程"), [this] { showHelpEntry(0); });
    help.addSeparator();
    help.addEntry(GBK("客服中心"), [this] { showHelpEntry(1); });
    help.addSeparator();
    help.addEntry(GBK("官方"), [this] { showHelpEntry(2); });
    help.addSeparator();
    help.addEntry(GBK("关于"), [this] { showHelpEntry(3); });

    QWidget* area = client();
    bannerPicture = new ui::PictureBox(area, "图片框3", 44, 3, 356, 97);
    noticeLabel = new ui::Label(area, "noticeLabel", 8, 104, 408, 40, GBK("正在加载公告..."),
                                ui::Label::Kind::Transparent);
    credentialsGroup = new ui::GroupBox(area, "credentialsGroup", 3, 142, 416, 170);
    userNameLabel = new ui::Label(credentialsGroup, "userNameLabel", 62, 34, 56, 24, GBK("用户名："));
    userNameBox = new ui::EditBox(credentialsGroup, "userNameBox", 118, 31, 184, 24);
    passwordLabel = new ui::Label(credentialsGroup, "passwordLabel", 62, 63, 56, 24, GBK("密　码："));
    passwordBox = new ui::EditBox(credentialsGroup, "passwordBox", 118, 61, 184, 24);
    passwordBox->setPasswordMode(true);
    rememberCheck =
        new ui::CheckBox(credentialsGroup, "rememberCheck", 118, 96, 118, 16, GBK("记住帐号和密码"));
    loginButton = new ui::Button(credentialsGroup, "loginButton", 117, 117, 90, 32, GBK("登 陆"));
    cancelButton = new ui::Button(credentialsGroup, "cancelButton", 212, 117, 90, 32, GBK("取 消"));
    registerLink = new ui::HyperlinkLabel(credentialsGroup, "registerLink", 305, 31, 64, 24, GBK("注册用户"));
    forgotPasswordLink =
        new ui::HyperlinkLabel(credentialsGroup, "forgotPasswordLink", 305, 64, 64, 24, GBK("忘记密码"));

    lookUpServicePath = [] { return net::lookUpServicePath(net::deployment().profileNumber); };
    onCreate = [this] { return created(); };
    onActivate = [this](bool first) {
        if (first)
            firstActivated();
    };
    loginButton->onClick = [this] { logIn(); };
    passwordBox->onKeyDown = [this](int keyCode) {
        if (keyCode != 13)
            return false; // other keys are the box's own
        logIn();
        return true;
    };
    cancelButton->onClick = [] { ui::platform().terminateOwnProcess(); };
    registerLink->onLeftRelease = [this] { (new RegisterWindow(*this))->openModal(); };
    forgotPasswordLink->onLeftRelease = [this] { (new RecoverWindow(*this))->openModal(); };

    // The keyboard reaches everything in reading order: the two boxes, the check box, the buttons,
    // then the two links, which Enter or Space opens as a click does (a dotted frame shows the focus).
    for (ui::HyperlinkLabel* link : {registerLink, forgotPasswordLink}) {
        link->setFocusPolicy(Qt::StrongFocus);
        link->setStyleSheet(QStringLiteral("QLabel:focus { border: 1px dotted #1d5fa8; }"));
        link->installEventFilter(this);
    }
    const std::array<QWidget*, 7> order{userNameBox,  passwordBox,  rememberCheck,     loginButton,
                                        cancelButton, registerLink, forgotPasswordLink};
    for (std::size_t i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

bool LoginWindow::created()
{
    userNameBox->setBackgroundColour(kEditBoxGrey);
    passwordBox->setBackgroundColour(kEditBoxGrey);
    // A second copy ends here, before anything reaches the network.
    if (guardInstance && !guardInstance())
        return false;
    // Every window from here on wears the program's skin; this one has its menu in the title strip.
    // Applying a style sheet resets the palettes of the widgets that exist: colour the boxes again.
    if (ui::attachSkin(ui::programSkinData(), this)) {
        userNameBox->setBackgroundColour(kEditBoxGrey);
        passwordBox->setBackgroundColour(kEditBoxGrey);
    }
    if (!banner.isEmpty())
        ui::showPngPicture(bannerPicture, banner);
    if (lookUpServicePath) {
        // The lookup reads the profile page: it runs off the UI thread, and the login waits for it.
        // It starts a moment after the window has been drawn (or after a moment, for a window kept
        // hidden), so loading the network library does not hold up the window's showing.
        m_lookingUpPath = true;
        loginButton->setEnabled(false);
        installEventFilter(this);
        QTimer::singleShot(kLookUpAtTheLatest, this, [this] { startLookUp(); });
    }
    return true;
}

bool LoginWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && (watched == registerLink || watched == forgotPasswordLink)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        auto* link = static_cast<ui::HyperlinkLabel*>(watched);
        if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && link->onLeftRelease) {
            link->onLeftRelease();
            return true;
        }
    }
    if (watched == this && event->type() == QEvent::Paint && !m_lookUpStarted)
        QTimer::singleShot(kLookUpAfterDrawing, this, [this] { startLookUp(); });
    return ui::Window::eventFilter(watched, event);
}

void LoginWindow::startLookUp()
{
    if (m_lookUpStarted)
        return;
    m_lookUpStarted = true;
    removeEventFilter(this);
    ui::runInBackground(this, lookUpServicePath, [this](Text path) {
        core::session().servicePath = std::move(path);
        m_lookingUpPath = false;
        if (!m_loggingIn)
            loginButton->setEnabled(true);
        startAnnouncementsWhenReady();
    });
}

void LoginWindow::firstActivated()
{
    const core::RememberedLogin remembered = core::readRememberedLogin(settings);
    userNameBox->setCaption(remembered.userName);
    passwordBox->setCaption(remembered.password);
    // Only an explicit "0" clears the box: a first start remembers by default.
    rememberCheck->setChecked(remembered.remember != "0");
    // A password kept in the keyring arrives later; what the user typed meanwhile stays.
    QPointer<ui::EditBox> nameBox = userNameBox;
    QPointer<ui::EditBox> box = passwordBox;
    core::recallPassword(remembered, keyring, [nameBox, box](const Text& userName, const Text& password) {
        if (nameBox && box && nameBox->caption() == userName && !box->isModified() && box->caption().empty())
            box->setCaption(password);
    });
    m_activated = true;
    startAnnouncementsWhenReady();
}

// The announcements are read from the account service once the window was first activated and
// the service's path is known, whichever comes last.
void LoginWindow::startAnnouncementsWhenReady()
{
    if (!m_activated || m_lookingUpPath || m_announcementsStarted)
        return;
    m_announcementsStarted = true;
    loadAnnouncements();
}

bool LoginWindow::busy() const
{
    return m_lookingUpPath || m_loggingIn;
}

void LoginWindow::loadAnnouncements()
{
    // The pages are read on a thread of their own so the window is usable at once; the results
    // go to the UI thread, which alone touches the label (the window may be hidden or gone by then).
    const core::AccountClient client = accountClient(exchange);
    QPointer<ui::Label> label = noticeLabel;
    ui::startThread([client, label] {
        const Text notice = client.marqueeNotice();
        ui::runOnUiThread([label, notice] {
            if (label)
                label->setCaption(notice);
        });
        const Text about = client.aboutText();
        ui::runOnUiThread([about] { core::session().announcementText = about; });
    });
}

void LoginWindow::setControlsEnabled(bool enabled)
{
    if (!enabled) {
        setEnabled(false);
        for (QWidget* control : std::initializer_list<QWidget*>{
                 loginButton, userNameBox, passwordBox, rememberCheck, registerLink, forgotPasswordLink})
            control->setEnabled(false);
        return;
    }
    for (QWidget* control :
         std::initializer_list<QWidget*>{loginButton, userNameBox, passwordBox, rememberCheck,
                                         credentialsGroup, registerLink, forgotPasswordLink})
        control->setEnabled(true);
    setEnabled(true);
}

void LoginWindow::logIn()
{
    if (busy())
        return; // the service path is still being looked up, or a login is out
    setControlsEnabled(false);
    m_loggingIn = true;
    const Text userName = userNameBox->caption();
    const Text password = passwordBox->caption();
    struct Answers
    {
        Text servicePath;
        core::AccountClient::LoginCheck check;
        core::LoginValues values;
    };
    // The check and, once it accepted, the pages with the login's values, in their order, off the
    // UI thread; the window takes the answers back on its own thread. A service path that could not
    // be looked up at the start (the service was not up yet, the network was down) is looked up
    // again first, so the login works without a restart once the service answers.
    const std::function<Text()> lookUp = lookUpServicePath;
    const Text knownPath = core::session().servicePath;
    const std::string hostUrl = net::deployment().accountHostUrl;
    const core::WebExchange web = exchange;
    ui::runInBackground(
        this,
        [lookUp, knownPath, hostUrl, web, userName, password] {
            Answers answers;
            answers.servicePath = knownPath.empty() && lookUp ? lookUp() : knownPath;
            const core::AccountClient client(core::serviceRoot(hostUrl, answers.servicePath), web);
            answers.check = client.checkLogin(userName, password);
            if (answers.check.outcome == core::AccountOutcome::Accepted)
                answers.values = client.readLoginValues();
            return answers;
        },
        [this, userName, password](Answers answers) {
            m_loggingIn = false;
            if (core::session().servicePath.empty() && !answers.servicePath.empty()) {
                core::session().servicePath = answers.servicePath;
                m_announcementsStarted = false; // they failed without the path; read them now
                startAnnouncementsWhenReady();
            }
            loginAnswered(userName, password, answers.check, answers.values);
        });
}

void LoginWindow::loginAnswered(const Text& userName, const Text& password,
                                const core::AccountClient::LoginCheck& check, const core::LoginValues& values)
{
    if (check.noticeRead)
        core::session().serviceNotice = check.serviceNotice;

    const Text* refusal = nullptr;
    switch (check.outcome) {
    case core::AccountOutcome::Accepted:
        break;
    case core::AccountOutcome::Refused:
        refusal = &GBK("请输入正确的用户名和密码！点击这里返回重新输入！");
        break;
    case core::AccountOutcome::Maintenance:
        refusal = &GBK("很抱歉！系统维护中，请稍后再试，给您带来不便敬请谅解！");
        break;
    case core::AccountOutcome::Unreachable:
        refusal = &unreachableMessage();
        break;
    case core::AccountOutcome::Busy:
        refusal = &busyMessage();
        break;
    }
    if (refusal) {
        setControlsEnabled(true);
        ui::messageBox(*refusal, ui::kIconExclamation, accountCaption());
        return;
    }

    // Accepted and open: only now is the choice to remember written (the keyring's part finishes
    // on its own, after the window has handed over).
    core::rememberLogin(settings, keyring, rememberCheck->isChecked(), userName, password);

    core::SessionState& session = core::session();
    session.remoteValue1 = values.remoteValue1;
    session.remoteValue8 = values.remoteValue8;
    session.remoteValue9 = values.remoteValue9;
    session.remoteValue10 = values.remoteValue10;
    session.remoteValue11 = values.remoteValue11;
    session.userName = userName;
    hide();
    if (onLoginAccepted)
        onLoginAccepted();
    hide();
}

void LoginWindow::showHelpEntry(int entry)
{
    const net::Deployment& values = net::deployment();
    switch (entry) {
    case 0:
        ui::openHelpPage(values.tutorialUrl);
        break;
    case 1:
        ui::platform().openUrl(values.messengerScheme + "message/?uin=" + values.serviceNumber +
                               "&Site=" + GBK("Kestrova客服") + "&Menu=yes");
        ui::messageBox(GBK("开通连接已经复制剪切板！请粘贴使用。"), ui::kIconInformation, accountCaption());
        ui::platform().setClipboardText(GBK("客服QQ：") + values.serviceNumber);
        break;
    case 2:
        ui::openHelpPage(values.makerSiteUrl);
        ui::messageBox(GBK("官方连接已经复制剪切板！请粘贴使用。"), ui::kIconInformation, accountCaption());
        ui::platform().setClipboardText(values.makerSiteUrl);
        break;
    default:
        ui::messageBox(core::session().announcementText, ui::kIconInformation, GBK("信息："));
        break;
    }
}

} // namespace kestrova::account
