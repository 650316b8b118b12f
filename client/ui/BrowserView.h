// A browser view (超文本浏览框) over QtWebEngine. All views share one profile. The engine starts
// only when a view first needs a page: a view whose address is still "about:blank" holds no
// engine view at all, so windows without pages start as fast as plain Qt windows.
//
// A view whose answer turns out to be a flash file plays it through Ruffle (FlashPlayer.h): the
// engine hands over what it cannot show (a flash content type, bytes it does not know), and a
// flash file sent as text shows up as a document whose first characters are a flash signature.
// Either way the view reads the address again through the client's web access, decides by the
// bytes and the content type (FlashContent.h), and shows the player page with those bytes.
#pragma once

#include "Controls.h"
#include "EngineEnvironment.h"
#include "FlashPlayer.h"

#include <QWidget>
#include <cstdint>

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace kestrova::ui {

// The engine's environment (EngineEnvironment.h) and the flash player's scheme, in one call for
// programs that link the engine from the start. Must run before the application object is created.
void prepareWebEngineEnvironment(const std::string& gateway);

// The sound file every view plays when it starts to navigate (the browser's navigation click).
// The program hands it in; an empty path or one that names no readable file plays nothing, which
// is how the click is muted.
void setNavigationSound(const std::string& path);
const std::string& navigationSound();

// The one profile every view uses (created on first use).
QWebEngineProfile* sharedProfile();
// How many engine views the program has created so far.
int engineViewsCreated();

class BrowserView final : public Control<QWidget>
{
public:
    BrowserView(QWidget* parent, const char* name, int x, int y, int w, int h, const Text& address = {});

    // The address shown: the one the program (or the page) went to; while a flash file plays,
    // the flash file's address, not the player's.
    Text address() const;
    // Navigates to address; "about:blank" empties the view. Returns at once.
    void setAddress(const Text& address);
    // Whether the view shows a flash file through the player.
    bool showsFlash() const;

    bool silent() const { return m_silent; }
    // Silent: the page's script dialogs (alert, confirm, prompt) are answered without showing.
    void setSilent(bool on);
    bool offline() const { return m_offline; }
    // Offline: loads prefer cached copies; a page not in the cache still loads from the network.
    void setOffline(bool on);

    // A new-window request (target=_blank, window.open) with the requested address: true lets the
    // address open in the desktop's browser, false (and no handler) refuses it.
    std::function<bool(const Text& url)> onNewWindow;

    bool hasEngineView() const { return m_view != nullptr; }
    // The engine view and its page, created on demand; later layers read the document through them.
    QWebEngineView* engineView();
    QWebEnginePage* page();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Looks at a loaded document that may be a flash file sent as text.
    void lookForFlashText();
    // Reads url again through the web access, on a worker; shows the player when it is flash.
    void fetchIfFlash(const QUrl& url);
    void showFlash(const Text& address, std::string bytes);

    QWebEngineView* m_view = nullptr;
    Text m_address;
    bool m_silent = false;
    bool m_offline = false;
    // Grows with every navigation, so a flash check that comes back late is dropped.
    std::uint64_t m_navigation = 0;
    FlashClip m_clip;
    Text m_flashAddress;
    bool m_enteringPlayer = false;
};

} // namespace kestrova::ui
