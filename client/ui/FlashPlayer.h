// Flash files played in the browser views through Ruffle (a flash player in WebAssembly), served
// by the program itself under a URL scheme of its own, never by a remote host:
//
//   kestrova-flash://player/clip/<n>/            a page of our own that plays clip n, filling the view
//   kestrova-flash://player/clip/<n>/movie.swf   the clip's bytes, as fetched by the view
//   kestrova-flash://player/ruffle/<file>        the player's script and WebAssembly files, read
//                                                from the program's data (share/kestrova/ruffle)
//
// Everything the page needs comes from that one origin. Only the program's own navigation and the
// scheme's own pages are answered; a page from elsewhere gets nothing from it.
#pragma once

#include <QUrl>
#include <cstddef>
#include <string>
#include <utility>

class QWebEngineProfile;

namespace kestrova::ui {

inline constexpr char kFlashScheme[] = "kestrova-flash";

// Tells the engine about the scheme. Must run before the engine starts (its first profile or
// view); prepareWebEngineEnvironment and the windows module's entry call it. Running it again does
// nothing.
void registerFlashScheme();
// Serves the scheme for the views of profile (a no-op when the scheme was not registered in time).
void installFlashPlayer(QWebEngineProfile* profile);

// The folder with Ruffle's files: share/kestrova/ruffle beside the program's bin/ folder, else the
// build's data folder. Empty when neither holds ruffle.js; the player page then says so.
std::string ruffleDirectory();

// One clip's bytes kept for the player: its page and bytes are served while the clip lives. One
// owner: moving hands the clip over, destruction stops serving it.
class FlashClip
{
public:
    FlashClip() = default;
    explicit FlashClip(std::string bytes);
    FlashClip(FlashClip&& other) noexcept;
    FlashClip& operator=(FlashClip&& other) noexcept;
    FlashClip(const FlashClip&) = delete;
    FlashClip& operator=(const FlashClip&) = delete;
    ~FlashClip();

    bool empty() const { return m_number == 0; }
    // The address of the page that plays it.
    QUrl playerUrl() const;

private:
    int m_number = 0;
};

// How many clips are being served (tests).
std::size_t flashClipsKept();

// An address of the player scheme (a player page or one of its files).
bool isFlashPlayerUrl(const QUrl& url);

// The player page (UTF-8 HTML): loads Ruffle from the scheme and plays "movie.swf" beside the
// page's own address, autoplaying, without a splash screen or an unmute overlay.
const std::string& flashPlayerPage();

} // namespace kestrova::ui
