// Speech: every spoken text becomes the query of a text-to-speech page that a hidden browser view
// loads and plays. Here are the request address, the text's encoding, the texts of the
// explanation, the speech switch, and the browser's navigation click setting, which the exam
// window mutes at its creation and each spoken text restores.
#pragma once

#include "Registry.h"
#include "SessionState.h"

#include <string>
#include <string_view>

namespace kestrova::core {

// The value of the request's "text" key: the text converted to UTF-8, every byte of it written as
// "%" and two upper-case hex digits. Empty when the text cannot be converted.
Text encodeSpeechText(const Text& text);

// "http://" + head + hostPiece + tail + the fixed path and query with the account id + the
// encoded text. An empty host piece gives a host name that is no speech service: nothing is heard.
std::string speechAddress(std::string_view hostHead, std::string_view hostPiece, std::string_view hostTail,
                          std::string_view accountId, const Text& text);

// The address for text with the deployment's speech host and account and the session's host piece
// (remoteValue8), as every window that speaks builds it.
std::string programSpeechAddress(const Text& text);

// "为你解释本题##因为：" + the explanation.
Text explanationSpeech(const Text& explanation);

// The part of text after the last separator; empty when the separator does not occur.
Text textAfterLast(const Text& text, const Text& separator);

// The navigation click: the default value of this key names the sound file the browser views play
// when they start to navigate. A "1" appended to it names no file and so mutes it.
const Text& navigationClickKey();

// Mutes (true) or restores (false) the click. 0 when the setting is empty or missing (nothing
// changed), 1 when it already was as asked, otherwise the result of the write (1 or 0).
int setNavigationClick(const RegistryHelper& registry, bool mute);

// The sound file the setting names now (muted or not), up to its first zero byte.
Text navigationClickSound(const RegistryHelper& registry);

// On the program's first start the setting does not exist yet: it is made to name soundFile. A
// setting that exists, empty or muted included, is left alone. True when it was written.
bool seedNavigationClick(const RegistryHelper& registry, const std::string& soundFile);

// The speech switch: a checked box means speech on. Switching off keeps remoteValue8 in the box's
// tag and empties it; switching on puts it back.
void switchSpeech(bool on, Text& remoteValue8, Text& tag);

} // namespace kestrova::core
