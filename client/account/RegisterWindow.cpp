#include "RegisterWindow.h"

#include "LoginWindow.h"

#include <net/Deployment.h>
#include <ui/Async.h>
#include <ui/Platform.h>

namespace kestrova::account {

RegisterWindow::RegisterWindow(LoginWindow& login)
    : Window("RegisterWindow", GBK("用户注册中心"), 50, 50, 389, 281), m_login(login)
{
    registerGroup = new ui::GroupBox(client(), "registerGroup", 16, 13, 352, 232, GBK("用户注册"));
    ui::GroupBox* g = registerGroup;
    regUserNameLabel = new ui::Label(g, "regUserNameLabel", 51, 38, 56, 24, GBK("用户名："));
    regUserNameBox = new ui::EditBox(g, "regUserNameBox", 107, 35, 184, 24);
    regPasswordLabel = new ui::Label(g, "regPasswordLabel", 51, 67, 56, 24, GBK("密　码："));
    regPasswordBox = new ui::EditBox(g, "regPasswordBox", 107, 65, 184, 24);
    regQuestionLabel = new ui::Label(g, "regQuestionLabel", 39, 99, 56, 24, GBK("提示问题："));
    regQuestionBox = new ui::EditBox(g, "regQuestionBox", 107, 96, 184, 24);
    regAnswerLabel = new ui::Label(g, "regAnswerLabel", 39, 128, 56, 24, GBK("问题答案："));
    regAnswerBox = new ui::EditBox(g, "regAnswerBox", 107, 126, 184, 24);
    regRealNameLabel = new ui::Label(g, "regRealNameLabel", 39, 160, 56, 24, GBK("真实姓名："));
    regRealNameBox = new ui::EditBox(g, "regRealNameBox", 107, 157, 184, 24);
    registerButton = new ui::Button(g, "registerButton", 106, 188, 90, 32, GBK("注册账号"));
    regCancelButton = new ui::Button(g, "regCancelButton", 201, 188, 90, 32, GBK("取 消"));

    onCreate = [this] {
        for (ui::EditBox* box :
             {regUserNameBox, regPasswordBox, regQuestionBox, regAnswerBox, regRealNameBox})
            box->setBackgroundColour(kEditBoxGrey);
        return true;
    };
    registerButton->onClick = [this] { registerUser(); };
    regCancelButton->onClick = [this] { destroyWindow(); };
}

void RegisterWindow::registerUser()
{
    // The request runs off the UI thread; the form waits for its answer, which a window closed
    // meanwhile never sees.
    registerGroup->setEnabled(false);
    m_asking = true;
    const core::Registration typed{regUserNameBox->caption(), regPasswordBox->caption(),
                                   regQuestionBox->caption(), regAnswerBox->caption(),
                                   regRealNameBox->caption()};
    const core::AccountClient client = accountClient(m_login.exchange);
    ui::runInBackground(
        this,
        [client, typed, email = net::deployment().placeholderEmail] {
            std::pair<core::AccountOutcome, Text> answer;
            answer.first = client.registerUser(typed, email, answer.second);
            return answer;
        },
        [this, typed](std::pair<core::AccountOutcome, Text> answer) {
            m_asking = false;
            registered(typed, answer.first, answer.second);
        });
}

void RegisterWindow::registered(const core::Registration& typed, core::AccountOutcome outcome,
                                const Text& reason)
{
    const Text& caption = accountCaption();
    switch (outcome) {
    case core::AccountOutcome::Accepted:
        ui::messageBox(GBK("恭喜您！会员注册成功！现在您可以从首页的会员登录处登录发表您的文章！"),
                       ui::kIconInformation, caption);
        m_login.userNameBox->setCaption(typed.userName);
        m_login.passwordBox->setCaption({});
        destroyWindow();
        return;
    case core::AccountOutcome::Unreachable:
        registerGroup->setEnabled(true);
        ui::messageBox(unreachableMessage(), ui::kIconExclamation, caption);
        return;
    case core::AccountOutcome::Busy:
        registerGroup->setEnabled(true);
        ui::messageBox(busyMessage(), ui::kIconExclamation, caption);
        return;
    default:
        registerGroup->setEnabled(true);
        // A form the service itself refused (a password too short, say) is said in its own words;
        // any other refusal is the name.
        ui::messageBox(reason.empty() ? GBK("对不起，您需要的用户名已经被别人捷足先登了！另选一个吧。")
                                      : reason,
                       ui::kIconInformation, caption);
        return;
    }
}

} // namespace kestrova::account
