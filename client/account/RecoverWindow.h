// Password recovery in steps; opened modally over LoginWindow. The controls of the later steps
// stay hidden until the step before has succeeded: the user name, then the hint question's answer
// and the full name, then a new password, after which the user name goes back to LoginWindow.
#pragma once

#include <core/AccountClient.h>
#include <ui/Controls.h>
#include <ui/Window.h>

namespace kestrova::account {

class LoginWindow;

class RecoverWindow final : public ui::Window
{
public:
    explicit RecoverWindow(LoginWindow& login);

    ui::GroupBox* recoverGroup;
    ui::Label* recUserNameLabel;
    ui::EditBox* recUserNameBox;
    ui::Button* checkUserButton;
    ui::Label* recAnswerLabel;
    ui::EditBox* recAnswerBox;
    ui::Label* recFullNameLabel;
    ui::EditBox* recFullNameBox;
    ui::Button* checkAnswerButton;
    ui::Label* newPasswordLabel;
    ui::EditBox* newPasswordBox;
    ui::Button* resetButton;
    ui::Button* recCancelButton;

    // The three steps, as checkUserButton, checkAnswerButton and resetButton run them. Each step's
    // request runs off the UI thread; the controls wait for its answer.
    void checkUser();
    void checkAnswer();
    void resetPassword();
    // True while a step's answer is awaited (tests wait for it to end).
    bool busy() const { return m_asking; }

private:
    template <typename Work, typename Done> void ask(Work work, Done done);
    void userChecked(const ui::Text& userName, const core::AccountClient::StepOne& step);
    void answerChecked(core::AccountOutcome outcome);
    void passwordReset(const ui::Text& userName, core::AccountOutcome outcome);

    LoginWindow& m_login;
    bool m_asking = false;
};

} // namespace kestrova::account
