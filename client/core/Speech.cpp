#include "Speech.h"

#include <net/Deployment.h>

namespace kestrova::core {
namespace {

int typeCodeOf(const RegistryHelper& registry)
{
    const Text code = textAfterLast(registry.valueTypeText(navigationClickKey(), ""), GBK("："));
    try {
        return code.empty() ? 0 : std::stoi(code);
    } catch (const std::exception&) {
        return 0;
    }
}

bool isBlank(const Text& text)
{
    return text.find_first_not_of(" \t") == Text::npos;
}

} // namespace

Text encodeSpeechText(const Text& text)
{
    // The program's texts are GBK; GBK holds every GB2312 text unchanged, and characters outside
    // GB2312 (瞭 in 瞭望, for one) are spoken too instead of silencing the whole text.
    const std::string utf8 = text::convertEncoding(text, "GBK", "UTF-8");
    return text::percentEncode(utf8);
}

std::string speechAddress(std::string_view hostHead, std::string_view hostPiece, std::string_view hostTail,
                          std::string_view accountId, const Text& text)
{
    std::string address = "http://";
    address += hostHead;
    address += hostPiece;
    address += hostTail;
    address += "/sockets/tts.asp?dir=zh&speed=0&B=1&ID=";
    address += accountId;
    address += "&chr=MiaHead&vc=VW%20Lily&text=";
    address += encodeSpeechText(text);
    return address;
}

std::string programSpeechAddress(const Text& text)
{
    const net::Deployment& values = net::deployment();
    return speechAddress(values.speechHostHead, session().remoteValue8, values.speechHostTail,
                         values.speechAccountId, text);
}

Text explanationSpeech(const Text& explanation)
{
    return GBK("为你解释本题##因为：") + explanation;
}

Text textAfterLast(const Text& text, const Text& separator)
{
    if (separator.empty())
        return {};
    int last = -1;
    for (int at = text::findText(text, separator); at > 0;
         at = text::findText(text, separator, at + static_cast<int>(separator.size())))
        last = at;
    if (last < 0)
        return {};
    return text.substr(static_cast<std::size_t>(last - 1) + separator.size());
}

const Text& navigationClickKey()
{
    static const Text key = "HKEY_CURRENT_USER\\AppEvents\\Schemes\\Apps\\Explorer\\Navigating\\.Current";
    return key;
}

Text navigationClickSound(const RegistryHelper& registry)
{
    return text::bytesToText(registry.readValue(navigationClickKey(), ""));
}

int setNavigationClick(const RegistryHelper& registry, bool mute)
{
    const Text sound = navigationClickSound(registry);
    if (isBlank(sound))
        return 0;
    const bool muted = sound.back() == '1';
    if (mute == muted)
        return 1;
    const Text changed = mute ? sound + "1" : sound.substr(0, sound.size() - 1);
    // The value keeps its type: string and expandable string alike.
    return registry.writeValue(navigationClickKey(), "", changed, typeCodeOf(registry)) ? 1 : 0;
}

bool seedNavigationClick(const RegistryHelper& registry, const std::string& soundFile)
{
    if (soundFile.empty())
        return false;
    std::vector<Text> names;
    std::vector<std::string> data;
    std::vector<int> types;
    if (registry.listValues(navigationClickKey(), names, data, types) > 0) {
        for (const Text& name : names) {
            if (name.empty())
                return false;
        }
    }
    return registry.writeValue(navigationClickKey(), "", soundFile, kRegSz);
}

void switchSpeech(bool on, Text& remoteValue8, Text& tag)
{
    if (on) {
        remoteValue8 = tag;
    } else {
        tag = remoteValue8;
        remoteValue8.clear();
    }
}

} // namespace kestrova::core
