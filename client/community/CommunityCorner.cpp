#include "CommunityCorner.h"

#include <core/Chat.h>
#include <core/SessionState.h>
#include <net/Deployment.h>
#include <net/HttpClient.h>
#include <ui/BrowserDocument.h>
#include <ui/Platform.h>

namespace kestrova::community {

CommunityCorner::CommunityCorner(const CommunityControls& controls, QObject* owner)
    : QObject(owner), m_controls(controls)
{
    post = [](const std::string& url, const std::string& body) { net::httpRequest(url, 1, body); };
    if (m_controls.entry) {
        m_controls.entry->onKeyDown = [this](int keyCode) {
            if (keyCode != 13)
                return false;
            send();
            return true; // the line goes out instead of a line break in the box
        };
    }
    if (m_controls.sendButton)
        m_controls.sendButton->onClick = [this] { send(); };
    if (m_controls.clearChatButton)
        m_controls.clearChatButton->onClick = [this] { clear(m_controls.chatView); };
    if (m_controls.clearMessagesButton)
        m_controls.clearMessagesButton->onClick = [this] { clear(m_controls.messagesView); };
    if (m_controls.musicBox)
        m_controls.musicBox->onClick = [this] { switchMusic(); };
    if (m_controls.musicView)
        m_controls.musicView->onNewWindow = [](const Text&) { return false; }; // the player opens no pop-ups
}

void CommunityCorner::send()
{
    const core::SessionState& session = core::session();
    const std::optional<std::string> address = core::chatPostAddress(session.subject, session.remoteValue1);
    if (!address || !m_controls.entry)
        return;
    const Text message = m_controls.entry->caption();
    const ui::LocalTime now = ui::platform().now();
    const Text sender =
        core::senderLine(session.userName, {now.month, now.day, now.hour, now.minute, now.second});
    const std::string body = core::chatPostBody(message, sender);
    QPointer<ui::MultiLineEditBox> entry = m_controls.entry;
    ui::startThread([post = post, url = *address, body, message, entry] {
        post(url, body); // its answer, a time-out included, is not looked at
        ui::runOnUiThread([entry, message] {
            // What the user typed after pressing Enter is not thrown away with the sent line.
            if (entry && entry->caption() == message)
                entry->setCaption({});
        });
    });
}

void CommunityCorner::clear(ui::BrowserView* view)
{
    if (!core::mayClearChat(core::session().remoteValue11)) {
        ui::messageBox(GBK("你没有权限该操作！"), ui::kIconExclamation, GBK("失败"));
        return;
    }
    ui::BrowserDocument document;
    document.attachToWindow(nullptr, view);
    document.clickInput("textarea", 1, true);
}

void CommunityCorner::switchMusic()
{
    if (!m_controls.musicBox || !m_controls.musicView)
        return;
    m_controls.musicView->setAddress(m_controls.musicBox->isChecked() ? net::deployment().musicUrl
                                                                      : Text("about:blank"));
}

} // namespace kestrova::community
