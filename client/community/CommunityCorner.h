// The community corner beside the questions: posting chat lines, clearing the community views for
// users who hold the right, and the background music switch. It works on controls another window
// owns; the program ties it to ExamWindow's when it makes that window.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <ui/BrowserView.h>
#include <ui/Controls.h>

namespace kestrova::community {

using ui::Text;

struct CommunityControls
{
    ui::MultiLineEditBox* entry = nullptr;     // 编辑框3
    ui::Button* sendButton = nullptr;          // 按钮6
    ui::BrowserView* chatView = nullptr;       // 聊天超文本浏览框
    ui::Button* clearChatButton = nullptr;     // 按钮8
    ui::BrowserView* messagesView = nullptr;   // 聊天超文本浏览框1
    ui::Button* clearMessagesButton = nullptr; // 按钮9
    ui::CheckBox* musicBox = nullptr;          // 选择框5
    ui::BrowserView* musicView = nullptr;      // 超文本浏览框1
};

class CommunityCorner final : public QObject
{
public:
    // Wires the controls; the corner goes with the widget that holds them (owner).
    CommunityCorner(const CommunityControls& controls, QObject* owner);

    // Posts the entry's text on a thread of its own; the entry is emptied once the post is done,
    // unless the user has typed something else meanwhile.
    void send();
    // Clicks the "textarea" element of a view's page, for users with the chat right.
    void clear(ui::BrowserView* view);
    // Music on (the player page) or off (an empty page), after the switch.
    void switchMusic();

    // How a post is made (tests watch it); the client's HTTP client by default.
    std::function<void(const std::string& url, const std::string& body)> post;

private:
    CommunityControls m_controls;
};

} // namespace kestrova::community
