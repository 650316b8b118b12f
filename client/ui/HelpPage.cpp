/*
 * Sends help addresses either to a window the program has installed or to the desktop's handler.
 * The opener is kept in a function-local static that setHelpWindowOpener replaces.
 */
#include "HelpPage.h"

#include "Platform.h"

#include <net/Deployment.h>
#include <utility>

namespace kestrova::ui {
namespace {

std::function<void(const Text&)>& helpWindowOpener()
{
    static std::function<void(const Text&)> opener;
    return opener;
}

} // namespace

void setHelpWindowOpener(std::function<void(const Text&)> opener)
{
    helpWindowOpener() = std::move(opener);
}

void openHelpPage(const Text& address)
{
    const auto& opener = helpWindowOpener();
    // The installed opener is used only when a gateway is configured and an opener exists;
    // otherwise the desktop handles the address.
    if (net::deployment().gateway.empty() || !opener) {
        platform().openUrl(address);
        return;
    }
    opener(address);
}

} // namespace kestrova::ui
