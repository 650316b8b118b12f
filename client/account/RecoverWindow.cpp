#include "RecoverWindow.h"

#include "LoginWindow.h"

#include <core/SessionState.h>
#include <ui/Async.h>
#include <ui/Platform.h>

namespace kestrova::account {
namespace {

// Tells the user about an answer that was not the service's own; false when there was none.
bool reportDeliveryProblem(core::AccountOutcome outcome)
{
    if (outcome == core::AccountOutcome::Unreachable)
        ui::messageBox(unreachableMessage(), ui::kIconExclamation, accountCaption());
    else if (outcome == core::AccountOutcome::Busy)
        ui::messageBox(busyMessage(), ui::kIconExclamation, accountCaption());
    else
        return false;
    return true;
}

} // namespace

RecoverWindow::RecoverWindow(LoginWindow& login)
    : Window("RecoverWindow", GBK("找回密码中心"), 50, 50, 384, 275), m_login(login)
{
    recoverGroup = new ui::GroupBox(client(), "recoverGroup", 11, 8, 352, 232, GBK("找回密码"));
    ui::GroupBox* g = recoverGroup;
    recUserNameLabel = new ui::Label(g, "recUserNameLabel", 27, 38, 69, 24, GBK("您的用户名："));
    recUserNameBox = new ui::EditBox(g, "recUserNameBox", 107, 35, 184, 24);
    checkUserButton = new ui::Button(g, "checkUserButton", 293, 35, 48, 24, GBK("验证"));
    // Step two sends the answer and the full name; the labels say so.
    recAnswerLabel = new ui::Label(g, "recAnswerLabel", 39, 68, 56, 24, GBK("问题答案："));
    recAnswerBox = new ui::EditBox(g, "recAnswerBox", 107, 65, 184, 24);
    recFullNameLabel = new ui::Label(g, "recFullNameLabel", 39, 97, 56, 24, GBK("真实姓名："));
    recFullNameBox = new ui::EditBox(g, "recFullNameBox", 107, 95, 184, 24);
    checkAnswerButton = new ui::Button(g, "checkAnswerButton", 293, 64, 48, 56, GBK("验证"));
    newPasswordLabel = new ui::Label(g, "newPasswordLabel", 15, 157, 80, 24, GBK("请输入新密码："));
    newPasswordBox = new ui::EditBox(g, "newPasswordBox", 107, 156, 184, 24);
    newPasswordBox->setPasswordMode(true);
    resetButton = new ui::Button(g, "resetButton", 106, 188, 90, 32, GBK("重置密码"));
    recCancelButton = new ui::Button(g, "recCancelButton", 201, 188, 90, 32, GBK("取 消"));

    for (QWidget* later :
         std::initializer_list<QWidget*>{recAnswerLabel, recAnswerBox, recFullNameLabel, recFullNameBox,
                                         checkAnswerButton, newPasswordLabel, newPasswordBox})
        later->hide();
    resetButton->setDisabled(true);

    onCreate = [this] {
        for (ui::EditBox* box : {recUserNameBox, recAnswerBox, recFullNameBox, newPasswordBox})
            box->setBackgroundColour(kEditBoxGrey);
        return true;
    };
    checkUserButton->onClick = [this] { checkUser(); };
    checkAnswerButton->onClick = [this] { checkAnswer(); };
    resetButton->onClick = [this] { resetPassword(); };
    recCancelButton->onClick = [this] { destroyWindow(); };
}

// Each step's request runs off the UI thread; the window's controls wait for its answer, which a
// window closed meanwhile never sees.
template <typename Work, typename Done> void RecoverWindow::ask(Work work, Done done)
{
    m_asking = true;
    client()->setEnabled(false);
    ui::runInBackground(this, std::move(work), [this, done = std::move(done)](auto answer) mutable {
        m_asking = false;
        client()->setEnabled(true);
        done(std::move(answer));
    });
}

void RecoverWindow::checkUser()
{
    const Text userName = recUserNameBox->caption();
    const core::AccountClient client = accountClient(m_login.exchange);
    ask([client, userName] { return client.recoveryStepOne(userName); },
        [this, userName](auto step) { userChecked(userName, step); });
}

void RecoverWindow::userChecked(const Text& userName, const core::AccountClient::StepOne& step)
{
    if (reportDeliveryProblem(step.outcome))
        return;
    if (step.outcome != core::AccountOutcome::Accepted) {
        ui::messageBox(GBK("对不起，您输入的用户不存在！"), ui::kIconExclamation, accountCaption());
        return;
    }
    for (QWidget* shown : std::initializer_list<QWidget*>{recAnswerLabel, recFullNameLabel, recAnswerBox,
                                                          recFullNameBox, checkAnswerButton})
        shown->show();
    recUserNameLabel->hide();
    recUserNameBox->setEnabled(false);
    core::session().recoveryUserName = userName;
    checkUserButton->hide();
    // From now on the box shows the hint question instead of the user name.
    recUserNameBox->setCaption(GBK("问题：") + step.question);
}

void RecoverWindow::checkAnswer()
{
    const core::AccountClient client = accountClient(m_login.exchange);
    ask([client, userName = core::session().recoveryUserName, answer = recAnswerBox->caption(),
         fullName = recFullNameBox->caption()] { return client.recoveryStepTwo(userName, answer, fullName); },
        [this](core::AccountOutcome outcome) { answerChecked(outcome); });
}

void RecoverWindow::answerChecked(core::AccountOutcome outcome)
{
    if (reportDeliveryProblem(outcome))
        return;
    if (outcome != core::AccountOutcome::Accepted) {
        ui::messageBox(GBK("对不起，您输入的答案或者真实姓名错误！"), ui::kIconExclamation, accountCaption());
        return;
    }
    for (QWidget* hidden :
         std::initializer_list<QWidget*>{recAnswerLabel, recFullNameLabel, recAnswerBox, recFullNameBox,
                                         checkAnswerButton, recUserNameLabel})
        hidden->hide();
    recUserNameBox->setEnabled(false);
    recUserNameBox->hide();
    checkUserButton->hide();
    newPasswordLabel->show();
    newPasswordBox->show();
    resetButton->setEnabled(true);
    newPasswordBox->setFocus();
}

void RecoverWindow::resetPassword()
{
    const Text newPassword = newPasswordBox->caption();
    if (newPassword.empty()) {
        ui::messageBox(GBK("请输入新密码！"), ui::kIconExclamation, accountCaption());
        return;
    }
    const Text userName = core::session().recoveryUserName;
    const core::AccountClient client = accountClient(m_login.exchange);
    ask([client, userName, newPassword] { return client.recoveryStepThree(userName, newPassword); },
        [this, userName](core::AccountOutcome outcome) { passwordReset(userName, outcome); });
}

void RecoverWindow::passwordReset(const Text& userName, core::AccountOutcome outcome)
{
    if (reportDeliveryProblem(outcome))
        return;
    if (outcome != core::AccountOutcome::Accepted) {
        ui::messageBox(GBK("对不起，密码重置失败，请重新找回密码。"), ui::kIconExclamation, accountCaption());
        return;
    }
    ui::messageBox(GBK("密码已重置，请用新密码登录。"), ui::kIconInformation, accountCaption());
    m_login.userNameBox->setCaption(userName);
    m_login.passwordBox->setCaption({});
    destroyWindow();
}

} // namespace kestrova::account
