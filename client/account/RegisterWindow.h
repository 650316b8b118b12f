// New users register here; opened modally over LoginWindow, into which a registered user name is
// copied so that the user can log in at once.
#pragma once

#include <core/AccountClient.h>
#include <ui/Controls.h>
#include <ui/Window.h>

namespace kestrova::account {

class LoginWindow;

class RegisterWindow final : public ui::Window
{
public:
    explicit RegisterWindow(LoginWindow& login);

    ui::GroupBox* registerGroup;
    ui::Label* regUserNameLabel;
    ui::EditBox* regUserNameBox;
    ui::Label* regPasswordLabel;
    ui::EditBox* regPasswordBox;
    ui::Label* regQuestionLabel;
    ui::EditBox* regQuestionBox;
    ui::Label* regAnswerLabel;
    ui::EditBox* regAnswerBox;
    ui::Label* regRealNameLabel;
    ui::EditBox* regRealNameBox;
    ui::Button* registerButton;
    ui::Button* regCancelButton;

    // The registration, as registerButton runs it; its request runs off the UI thread.
    void registerUser();
    // True while the answer is awaited (tests wait for it to end).
    bool busy() const { return m_asking; }

private:
    void registered(const core::Registration& typed, core::AccountOutcome outcome, const ui::Text& reason);

    LoginWindow& m_login;
    bool m_asking = false;
};

} // namespace kestrova::account
